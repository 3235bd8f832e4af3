// A station's sending alone, for the tests that kill it: it spools a burst of stills for one
// patient as fast as it can, sends them to the PACS at the port given, and then waits to be
// killed. Arguments: PACS port, spool folder, number of stills.
#include "dicom/DicomOutbox.h"
#include "dicom/DicomTesting.h"
#include "dicom/StoreSender.h"
#include "dicom/StudyGrouping.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    dicom::prepareProcessForSending();
    dicom::DicomOutbox outbox(dicom_testing::loopbackSettings(args[1].toInt(), args[2]));
    if (!outbox.start())
        return 1;
    dicom::StudyGrouping grouping;
    const QDateTime clock(QDate(2027, 1, 4), QTime(9, 0));
    const QByteArray jpeg = dicom_testing::jpegOfLength(true);
    for (int still = 0; still < args[3].toInt(); ++still) {
        if (!outbox.addStill(
                grouping.nextStill(QStringLiteral("000123"), QStringLiteral("山田^太郎"), clock),
                jpeg))
            return 1;
    }
    std::puts("spooled");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
