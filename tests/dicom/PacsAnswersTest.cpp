#include "dicom/DicomOutbox.h"
#include "dicom/DicomSpool.h"
#include "dicom/DicomTesting.h"
#include "dicom/StoreSender.h"
#include "support/TempFolder.h"
#include "support/TestScp.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Association = TestScp::Association;
using Answer = TestScp::Answer;

// Where an object ends up.
enum class Place { Sent, Failed, Pending };

struct AnswerCase {
    const char *name;
    QList<TestScp::Store> stores;    // the PACS's answers to the C-STOREs in turn
    QList<Association> associations; // and to the association requests in turn
    QStringList classes;             // the classes it takes; empty: the station's four
    Place first;                     // where the first of two stills ends up
    const char *reason;              // for a failed one: a part of its reason
    const char *requests;            // the C-STOREs that came in: 'a' the first, 'b' the second
};

void PrintTo(const AnswerCase &c, std::ostream *out)
{
    *out << c.name;
}

TestScp::Store status(unsigned code)
{
    return {Answer::Status, code};
}

class PacsAnswers : public ::testing::TestWithParam<AnswerCase> {
protected:
    void SetUp() override { dicom::prepareProcessForSending(); }
    QStringList objectsIn(const QString &part) const
    {
        return QDir(spoolFolder.file(QStringLiteral("spool/") + part))
            .entryList({QStringLiteral("*.dcm")}, QDir::Files, QDir::Name);
    }
    QString reasonOf(const QString &name) const
    {
        QFile file(
            spoolFolder.file(QStringLiteral("spool/failed/") + name + QStringLiteral(".reason")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    TempFolder spoolFolder;
};

dicom::CaptureIdentity stillNumber(int number)
{
    dicom::CaptureIdentity id;
    id.patientId = QStringLiteral("000123");
    id.patientName = QStringLiteral("山田^太郎");
    id.studyUid = QStringLiteral("1.2.392.1");
    id.seriesUid = QStringLiteral("1.2.392.1.1");
    // Numbered so that the spool's oldest-first order is the order they were taken in.
    id.instanceUid = QStringLiteral("1.2.392.1.1.%1").arg(number);
    id.instanceNumber = number;
    id.contentTime = QDateTime(QDate(2027, 1, 4), QTime(9, 0, number));
    return id;
}

// Two stills go to a PACS that answers the first as the case says: each ends in sent/ or
// failed/ with its reason, what could not be sent for now is sent again until it goes, and
// nothing that was taken is sent again.
TEST_P(PacsAnswers, EachObjectEndsSentOrFailedAndIsStoredOnce)
{
    const AnswerCase &c = GetParam();
    TestScp pacs(c.classes);
    pacs.answerStores(c.stores);
    pacs.answerAssociations(c.associations);
    ASSERT_TRUE(pacs.start());
    dicom::DicomOutbox outbox(
        dicom_testing::loopbackSettings(pacs.port(), spoolFolder.file(QStringLiteral("spool"))),
        20ms);
    outbox.setSendLimits({5, 5, 1});
    // Both wait in the spool before the worker starts: the order the PACS sees is the
    // worker's alone, not that of the spooling's and the first send's race.
    ASSERT_TRUE(dicom::DicomSpool(spoolFolder.file(QStringLiteral("spool"))).open().ok());
    const dicom::CaptureIdentity a = stillNumber(1);
    const dicom::CaptureIdentity b = stillNumber(2);
    ASSERT_TRUE(outbox.addStill(a, dicom_testing::jpegOfLength(true)).ok());
    ASSERT_TRUE(outbox.addStill(b, dicom_testing::jpegOfLength(false)).ok());
    ASSERT_TRUE(outbox.start().ok());

    if (c.first == Place::Pending) {
        // Given time for a few tries, it has not given up on either.
        EXPECT_FALSE(outbox.waitUntilDrained(300ms));
        EXPECT_EQ(objectsIn(QStringLiteral("pending")).size(), 2);
        EXPECT_EQ(objectsIn(QStringLiteral("failed")).size(), 0);
        EXPECT_GT(pacs.associationRequests(), 1);
        return;
    }
    ASSERT_TRUE(outbox.waitUntilDrained(30s));

    const QString aName = a.instanceUid + QStringLiteral(".dcm");
    const QString bName = b.instanceUid + QStringLiteral(".dcm");
    if (c.first == Place::Sent) {
        EXPECT_EQ(objectsIn(QStringLiteral("sent")), (QStringList{aName, bName}));
        EXPECT_EQ(objectsIn(QStringLiteral("failed")), QStringList());
    } else {
        EXPECT_EQ(objectsIn(QStringLiteral("failed")).value(0), aName);
        EXPECT_TRUE(reasonOf(aName).contains(QString::fromUtf8(c.reason)))
            << reasonOf(aName).toStdString();
    }
    QString requests;
    for (const QString &uid : pacs.requests())
        requests += uid == a.instanceUid ? u'a' : u'b';
    EXPECT_EQ(requests, QString::fromLatin1(c.requests));
    QStringList stored = pacs.stored();
    stored.removeDuplicates();
    EXPECT_EQ(stored.size(), pacs.stored().size()) << "an object the PACS took was sent again";
    EXPECT_EQ(outbox.state().failed, int(objectsIn(QStringLiteral("failed")).size()));
}

const QStringList kOtherClassOnly{QString::fromLatin1(UID_VLEndoscopicImageStorage)};
const QStringList kNoStorageClass{QString::fromLatin1(UID_VerificationSOPClass)};

INSTANTIATE_TEST_SUITE_P(
    Answers, PacsAnswers,
    ::testing::Values(
        // Success and warnings: taken.
        AnswerCase{"Success", {status(0x0000)}, {}, {}, Place::Sent, "", "ab"},
        AnswerCase{"CoercedWarning", {status(0xb000)}, {}, {}, Place::Sent, "", "ab"},
        AnswerCase{"ElementsDiscarded", {status(0xb006)}, {}, {}, Place::Sent, "", "ab"},
        AnswerCase{"DataSetMismatchWarning", {status(0xb007)}, {}, {}, Place::Sent, "", "ab"},
        // Refused for good: the same object would be refused the same way.
        AnswerCase{"DataSetMismatch", {status(0xa900)}, {}, {}, Place::Failed, "0xa900", "ab"},
        AnswerCase{"CannotUnderstand", {status(0xc000)}, {}, {}, Place::Failed, "0xc000", "ab"},
        AnswerCase{"ClassNotSupported", {status(0x0122)}, {}, {}, Place::Failed, "0x0122", "ab"},
        AnswerCase{
            "ClassNotAccepted", {}, {}, kOtherClassOnly, Place::Failed, "受け付けません", ""},
        // A peer that takes none of the station's classes rejects the association: as any
        // rejection, it waits for the administrator.
        AnswerCase{"NoClassAccepted", {}, {}, kNoStorageClass, Place::Pending, "", ""},
        // For now: sent again until it is taken. The PACS answered: the second goes first.
        AnswerCase{"OutOfResources", {status(0xa700)}, {}, {}, Place::Sent, "", "aba"},
        AnswerCase{"OutOfResourcesOther", {status(0xa7ff)}, {}, {}, Place::Sent, "", "aba"},
        AnswerCase{"ProcessingFailure", {status(0x0110)}, {}, {}, Place::Sent, "", "aba"},
        // No answer, or the association gone: the second waits behind the first.
        AnswerCase{"NoAnswer", {{Answer::Silence}}, {}, {}, Place::Sent, "", "aab"},
        AnswerCase{"Aborted", {{Answer::Abort}}, {}, {}, Place::Sent, "", "aab"},
        AnswerCase{"ConnectionClosed", {{Answer::CloseConnection}}, {}, {}, Place::Sent, "", "aab"},
        AnswerCase{"RejectedForNow", {}, {Association::RejectTransient}, {}, Place::Sent, "", "ab"},
        // A wrong called AE title is the administrator's to mend; nothing is given up.
        AnswerCase{
            "RejectedForGood", {}, {Association::RejectPermanent}, {}, Place::Sent, "", "ab"},
        // On the kept association the second goes once more at once on a new one.
        AnswerCase{"AbortedOnKeptAssociation",
                   {status(0x0000), {Answer::Abort}},
                   {},
                   {},
                   Place::Sent,
                   "",
                   "abb"}),
    [](const ::testing::TestParamInfo<AnswerCase> &info) { return std::string(info.param.name); });

struct HeldBackCase {
    const char *name;
    int held;                      // the one object of five the PACS does not take at first
    QList<TestScp::Store> answers; // its answers to it in turn; success after them
    const char *requests;          // the C-STOREs that came in, by the objects' numbers
};

void PrintTo(const HeldBackCase &c, std::ostream *out)
{
    *out << c.name;
}

class OneObjectHeldBack : public ::testing::TestWithParam<HeldBackCase> {
protected:
    void SetUp() override { dicom::prepareProcessForSending(); }
    QString spool() const { return spoolFolder.file(QStringLiteral("spool")); }
    // The five stills waiting in the spool as a run that ended left them.
    QList<dicom::CaptureIdentity> spoolFive(dicom::DicomOutbox &outbox)
    {
        EXPECT_TRUE(dicom::DicomSpool(spool()).open().ok());
        QList<dicom::CaptureIdentity> stills;
        for (int number = 1; number <= 5; ++number) {
            stills << stillNumber(number);
            EXPECT_TRUE(
                outbox.addStill(stills.back(), dicom_testing::jpegOfLength(number % 2)).ok());
        }
        return stills;
    }
    static QString numbersOf(const QStringList &uids)
    {
        QString numbers;
        for (const QString &uid : uids)
            numbers += uid.section(u'.', -1);
        return numbers;
    }
    QStringList pendingObjects() const
    {
        return QDir(spool() + QStringLiteral("/pending"))
            .entryList({QStringLiteral("*.dcm")}, QDir::Files, QDir::Name);
    }

    TempFolder spoolFolder;
};

// Waits for `done`, at most some seconds; whether it came.
bool waitFor(const std::function<bool()> &done)
{
    for (int i = 0; i < 1000 && !done(); ++i)
        std::this_thread::sleep_for(10ms);
    return done();
}

// One object that the PACS answers with a failure for now holds back only itself: the later
// ones go on at once and it goes when its own pause ends. When the PACS gives no answer at all
// (the association is gone with it), the queue waits as a whole, the oldest first.
TEST_P(OneObjectHeldBack, OthersGoOnOnlyWhenThePacsAnswered)
{
    const HeldBackCase &c = GetParam();
    TestScp pacs;
    ASSERT_TRUE(pacs.start());
    dicom::DicomOutbox outbox(dicom_testing::loopbackSettings(pacs.port(), spool()), 20ms);
    outbox.setSendLimits({5, 5, 1});
    const QList<dicom::CaptureIdentity> stills = spoolFive(outbox);
    pacs.answerStoresOf(stills[c.held - 1].instanceUid, c.answers);
    ASSERT_TRUE(outbox.start().ok());

    ASSERT_TRUE(outbox.waitUntilDrained(30s));
    EXPECT_EQ(numbersOf(pacs.requests()).toStdString(), c.requests);
    QStringList stored = pacs.stored();
    stored.sort();
    EXPECT_EQ(stored.size(), 5);
    stored.removeDuplicates();
    EXPECT_EQ(stored.size(), 5) << "an object the PACS took was sent again";
    EXPECT_EQ(outbox.state().waiting, 0);
}

INSTANTIATE_TEST_SUITE_P(
    HeldBack, OneObjectHeldBack,
    ::testing::Values(
        // The PACS answered: that object waits its own pause, the others go at once.
        HeldBackCase{"ProcessingFailure", 1, {status(0x0110), status(0x0110)}, "1234511"},
        HeldBackCase{"OutOfResources", 1, {status(0xa700), status(0xa7ff)}, "1234511"},
        HeldBackCase{"OutOfResourcesInTheMiddle", 3, {status(0xa700), status(0xa700)}, "1234533"},
        // No answer: the association is aborted with it, and the PACS that did not answer
        // this one would keep each later one as long; everything waits.
        HeldBackCase{"NoAnswer", 1, {{Answer::Silence}}, "112345"},
        HeldBackCase{"Aborted", 1, {{Answer::Abort}}, "112345"},
        HeldBackCase{"ConnectionClosed", 1, {{Answer::CloseConnection}}, "112345"}),
    [](const ::testing::TestParamInfo<HeldBackCase> &info) {
        return std::string(info.param.name);
    });

// The object held back still counts as waiting while the later ones are gone, and its pause
// is the run's only: at the next start it is the first sent.
TEST_F(OneObjectHeldBack, HeldObjectCountsAsWaitingAndGoesFirstAtTheNextStart)
{
    TestScp pacs;
    ASSERT_TRUE(pacs.start());
    const dicom::DicomSettings settings = dicom_testing::loopbackSettings(pacs.port(), spool());
    QList<dicom::CaptureIdentity> stills;
    {
        // A pause that no test waits out: what goes in this run goes past the held object.
        dicom::DicomOutbox outbox(settings, std::chrono::hours(1));
        stills = spoolFive(outbox);
        pacs.answerStoresOf(stills[0].instanceUid, {status(0x0110)});
        ASSERT_TRUE(outbox.start().ok());
        ASSERT_TRUE(waitFor([&] {
            const dicom::OutboxState now = outbox.state();
            return pacs.stored().size() == 4 && !now.going && now.waiting == 1;
        })) << numbersOf(pacs.requests()).toStdString();
        EXPECT_TRUE(outbox.state().reached);
        EXPECT_EQ(pendingObjects(), QStringList{stills[0].instanceUid + QStringLiteral(".dcm")});
    }
    dicom::DicomOutbox again(settings, std::chrono::hours(1));
    ASSERT_TRUE(again.start().ok());
    ASSERT_TRUE(again.waitUntilDrained(30s));
    EXPECT_EQ(numbersOf(pacs.requests()).toStdString(), "123451");
}

// The sending's changes of state come several a still; the window is told once for those that
// come before it is, and reads the state as it is then: the last change is never left untold.
TEST(OutboxStateChanged, ComesOnceForChangesTogetherAndNeverMissesTheLast)
{
    dicom::prepareProcessForSending();
    TestScp pacs;
    ASSERT_TRUE(pacs.start());
    TempFolder spoolFolder;
    dicom::DicomOutbox outbox(
        dicom_testing::loopbackSettings(pacs.port(), spoolFolder.file(QStringLiteral("spool"))));
    QSignalSpy told(&outbox, &dicom::DicomOutbox::stateChanged);
    ASSERT_TRUE(outbox.start());
    const QByteArray jpeg = dicom_testing::jpegOfLength(false);
    for (int batch = 1; batch <= 2; ++batch) {
        for (int still = 1; still <= 5; ++still)
            ASSERT_TRUE(outbox.addStill(stillNumber(batch * 10 + still), jpeg));
        ASSERT_TRUE(outbox.waitUntilDrained(10s));
        // Nothing of this thread's events ran meanwhile: the changes wait as one.
        for (int pass = 0; pass < 5; ++pass) {
            std::this_thread::sleep_for(20ms);
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(told.size(), batch);
        const dicom::OutboxState state = outbox.state();
        EXPECT_TRUE(state.reached);
        EXPECT_EQ(state.waiting, 0);
        EXPECT_FALSE(state.going);
        EXPECT_EQ(pacs.stored().size(), batch * 5);
    }
}

} // namespace
