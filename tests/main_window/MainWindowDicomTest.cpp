// The filing of stills in the PACS as the main window starts it from the profile's [DICOM]
// section: off, nothing of it is seen or made; a wrong key is named at start-up; on, each still
// saved waits in the spool and the caption says where the sending stands.

#include "dicom/DicomObjects.h"
#include "side_windows/PacsFailureList.h"
#include "support/MainWindowFixture.h"
#include "support/SmallDisk.h"
#include "support/SyncRecorder.h"
#include "support/TestScp.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {

class MainWindowDicom : public MainWindowFixture {
protected:
    void startWithSection(const QByteArray &section, const QByteArray &keys = "jpeg_q=80\r\n")
    {
        QFile file(profilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Tavrelo]\r\n" + keys + "\r\n" + section);
        file.close();
        start();
    }
    // Movies on (the saved mode 0), the PACS not reached, the spool in the test's folder; the
    // closing pause's clock advanced by the events passes.
    void startForMovies()
    {
        startWithSection("[DICOM]\r\nEnabled=1\r\nHost=127.0.0.1\r\nPort=1\r\nCalledAE=PACS\r\n"
                         "Spool=" +
                             spool().toUtf8() + "\r\n",
                         "rensya=0\r\n");
        fake.events.onPass = [this] { fake.clock.advance(10); };
    }
    // On, to a PACS on the loopback at `port`.
    static QByteArray sectionFor(int port, const QString &spool)
    {
        return "[DICOM]\r\nEnabled=1\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(port) +
               "\r\nCalledAE=TESTPACS\r\nSpool=" + spool.toUtf8() + "\r\n";
    }
    // The number of refused objects the caption shows; -1 when it shows none.
    int failedInCaption()
    {
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("送信失敗 (\\d+)$")).match(window().windowTitle());
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }
    QString spool() const { return folder.file(QStringLiteral("spool")); }
    QStringList pending() const
    {
        return QDir(spool() + QStringLiteral("/pending"))
            .entryList({QStringLiteral("*.dcm")}, QDir::Files);
    }
    // Lets the window's events run until `done`, for at most ten seconds.
    template <typename Done> bool processEventsUntil(Done done)
    {
        for (int pass = 0; pass < 1000 && !done(); ++pass) {
            QCoreApplication::processEvents();
            QThread::msleep(10);
        }
        return done();
    }
    QString baseCaption() const
    {
        return QStringLiteral("Tavrelo (%1) %2").arg(paths.clinicName, paths.clinicUrl);
    }
    bool spoolMade() const
    {
        return QDir(paths.programFolder + QStringLiteral("/dicom-spool")).exists() ||
               QDir(folder.file(QStringLiteral("spool"))).exists();
    }
};

struct OffCase {
    const char *name;
    const char *section;
    const char *message; // a part of the one message shown, or none
};

class MainWindowDicomOff : public MainWindowDicom, public ::testing::WithParamInterface<OffCase> {};

TEST_P(MainWindowDicomOff, SendsNothingAndMakesNoSpool)
{
    startWithSection(GetParam().section);
    window().picture_take();
    window().waitForSaves();

    const QStringList texts = fake.messages.texts();
    if (GetParam().message) {
        ASSERT_EQ(texts.size(), 1) << texts.join(u'\n').toStdString();
        EXPECT_TRUE(texts[0].contains(QString::fromUtf8(GetParam().message)))
            << texts[0].toStdString();
    } else {
        EXPECT_TRUE(texts.isEmpty()) << texts.join(u'\n').toStdString();
    }
    EXPECT_EQ(window().windowTitle(), baseCaption());
    EXPECT_FALSE(spoolMade());
}

INSTANTIATE_TEST_SUITE_P(
    Sections, MainWindowDicomOff,
    ::testing::Values(
        OffCase{"none", "", nullptr}, OffCase{"off", "[DICOM]\r\nEnabled=0\r\nPort=x\r\n", nullptr},
        OffCase{"wrong", "[DICOM]\r\nEnabled=1\r\nHost=127.0.0.1\r\nCalledAE=PACS\r\nPort=10a\r\n",
                "[DICOM] の Port の値「10a」"},
        OffCase{"no_host", "[DICOM]\r\nEnabled=1\r\nCalledAE=PACS\r\n", "[DICOM] の Host"},
        OffCase{"tls_without_trust",
                "[DICOM]\r\nEnabled=1\r\nHost=127.0.0.1\r\nCalledAE=PACS\r\nTLS=1\r\n",
                "[DICOM] の TrustedCertificate"},
        OffCase{"tls_trust_missing",
                "[DICOM]\r\nEnabled=1\r\nHost=127.0.0.1\r\nCalledAE=PACS\r\nTLS=1\r\n"
                "TrustedCertificate=/nonexistent/ca.pem\r\n",
                "[DICOM] の TrustedCertificate のファイル「/nonexistent/ca.pem」を使えません"}),
    [](const auto &info) { return std::string(info.param.name); });

// A PACS that nobody answers for: the still is saved, waits in the spool, and the caption
// counts it as waiting with the PACS not reached.
TEST_F(MainWindowDicom, StillWaitsInTheSpoolWhileThePacsIsNotReached)
{
    const QString spool = folder.file(QStringLiteral("spool"));
    startWithSection("[DICOM]\r\nEnabled=1\r\nHost=127.0.0.1\r\nPort=1\r\nCalledAE=PACS\r\nSpool=" +
                     spool.toUtf8() + "\r\n");
    window().picture_take();
    window().waitForSaves();

    EXPECT_EQ(QDir(saveFolder()).entryList({QStringLiteral("*.jpg")}, QDir::Files).size(), 1);
    EXPECT_EQ(QDir(spool + QStringLiteral("/pending"))
                  .entryList({QStringLiteral("*.dcm")}, QDir::Files)
                  .size(),
              1);
    const QString expected =
        baseCaption() + QStringLiteral("  PACS: 未接続  送信待ち 1  送信失敗 0");
    for (int pass = 0; pass < 500 && window().windowTitle() != expected; ++pass) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    EXPECT_EQ(window().windowTitle(), expected);
    EXPECT_TRUE(fake.messages.texts().isEmpty()) << fake.messages.texts().join(u'\n').toStdString();
}

// A spool that cannot be written: every still is still saved, and the user is told once, not
// at every still of a burst.
TEST_F(MainWindowDicom, StillsAreSavedAndASpoolThatFailsIsToldOnce)
{
    const QString spool = folder.file(QStringLiteral("spool"));
    startWithSection("[DICOM]\r\nEnabled=1\r\nHost=127.0.0.1\r\nPort=1\r\nCalledAE=PACS\r\nSpool=" +
                     spool.toUtf8() + "\r\n");
    // The waiting folder replaced by a file: no object can be written into it, even by root.
    ASSERT_TRUE(QDir(spool + QStringLiteral("/pending")).removeRecursively());
    QFile blocker(spool + QStringLiteral("/pending"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    for (int still = 0; still < 3; ++still)
        window().picture_take();
    window().waitForSaves();

    EXPECT_EQ(QDir(saveFolder()).entryList({QStringLiteral("*.jpg")}, QDir::Files).size(), 3);
    const QStringList texts = fake.messages.texts();
    ASSERT_EQ(texts.size(), 1) << texts.join(u'\n').toStdString();
    EXPECT_TRUE(texts[0].contains(QStringLiteral("PACS へ送る準備ができませんでした")))
        << texts[0].toStdString();
}

// With the Japanese sets asked for, a patient whose name they cannot carry is filed in UTF-8,
// and the status line says so once a run, after the report of the still saved, which is
// left as it is.
TEST_F(MainWindowDicom, ANameSentAsUtf8IsToldOnceAfterTheSaveReport)
{
    const QString spool = folder.file(QStringLiteral("spool"));
    startWithSection("[DICOM]\r\nEnabled=1\r\nHost=127.0.0.1\r\nPort=1\r\nCalledAE=PACS\r\n"
                     "CharacterSet=ISO 2022 IR 87\r\nSpool=" +
                     spool.toUtf8() + "\r\n");
    const QString note = QStringLiteral("UTF-8 で送ります");
    const struct {
        const char *name;
        bool told;
    } stills[] = {{"山田^太郎", false}, {"髙橋^一郎", true}, {"髙橋^一郎", false}, {"﨑山", false}};
    for (const auto &still : stills) {
        child<QLineEdit>("Text3")->setText(QStringLiteral("000123"));
        child<QLineEdit>("Text8")->setText(QString::fromUtf8(still.name));
        window().picture_take();
        window().waitForSaves();
        const QString status = child<QLineEdit>("Text4")->text();
        const qsizetype report = status.indexOf(QStringLiteral("を保存しました。"));
        ASSERT_GT(report, 0) << status.toStdString();
        EXPECT_TRUE(QFile::exists(status.left(report))) << status.toStdString();
        EXPECT_EQ(status.contains(note), still.told) << still.name << ": " << status.toStdString();
    }
    EXPECT_TRUE(fake.messages.texts().isEmpty()) << fake.messages.texts().join(u'\n').toStdString();
}

// A saved movie is read and written into the spool off the window's thread, so that its
// report, sound and pause come as soon as without the PACS; it is in the spool soon after.
TEST_F(MainWindowDicom, MovieIsSpooledOffTheWindowsThread)
{
    startForMovies();
    QFile avi(QStringLiteral(TAVRELO_TEST_DATA_DIR "/movie/three_frames.avi"));
    ASSERT_TRUE(avi.open(QIODevice::ReadOnly));
    fake.device.setSavedMovie(avi.readAll());
    const SyncRecorder syncs;

    child<QPushButton>("Command1")->click();

    EXPECT_EQ(fake.device.savedPaths().size(), 1);
    ASSERT_TRUE(processEventsUntil([this] { return pending().size() == 1; }));
    const QString spoolPath = QFileInfo(spool()).canonicalFilePath();
    const auto inSpool = [&spoolPath](const QStringList &paths) { return paths.filter(spoolPath); };
    EXPECT_FALSE(inSpool(syncs.fullSyncs()).isEmpty());
    EXPECT_EQ(inSpool(syncs.fullSyncsBy(std::this_thread::get_id())), QStringList());
    EXPECT_TRUE(fake.messages.texts().isEmpty()) << fake.messages.texts().join(u'\n').toStdString();
}

// A movie that cannot go into the spool is still saved, and the user is told once it is known.
TEST_F(MainWindowDicom, MovieNotSpooledIsTold)
{
    startForMovies();
    fake.device.setSavedMovie("RIFF"); // no movie that can be read back

    child<QPushButton>("Command1")->click();

    ASSERT_EQ(fake.device.savedPaths().size(), 1);
    ASSERT_TRUE(processEventsUntil([this] { return !fake.messages.texts().isEmpty(); }));
    const QStringList texts = fake.messages.texts();
    ASSERT_EQ(texts.size(), 1) << texts.join(u'\n').toStdString();
    EXPECT_TRUE(texts[0].startsWith(fake.device.savedPaths()[0] +
                                    QStringLiteral("を PACS へ送る準備ができませんでした")))
        << texts[0].toStdString();
    EXPECT_TRUE(pending().isEmpty());
}

// A burst that the PACS refuses for good is told in one message with the reason once the burst
// is over and the sending has gone through it: no message for each still, and none inside the
// burst, which a modal message would hold.
TEST_F(MainWindowDicom, ABurstRefusedForGoodIsToldOnceAfterIt)
{
    TestScp pacs;
    pacs.answerStores(QList<TestScp::Store>(200, {TestScp::Answer::Status, 0xa900}));
    ASSERT_TRUE(pacs.start());
    startWithSection(sectionFor(pacs.port(), spool()), "rensya=1\r\n");
    child<QLineEdit>("Text11")->setText(QStringLiteral("1"));
    fake.events.realEvents = true;
    bool refusedInside = false;
    QStringList toldInside;
    fake.events.onPass = [&] {
        fake.clock.advance(10);
        window().waitForSaves();
        if (refusedInside || QDir(saveFolder()).entryList({QStringLiteral("*.jpg")}).isEmpty())
            return;
        // Inside the burst, the first refusal is seen by the window.
        refusedInside = processEventsUntil([this] { return failedInCaption() > 0; });
        toldInside = fake.messages.texts();
    };

    child<QPushButton>("Command1")->click();
    fake.events.onPass = nullptr;

    const int stills = int(QDir(saveFolder()).entryList({QStringLiteral("*.jpg")}).size());
    ASSERT_TRUE(refusedInside);
    EXPECT_EQ(toldInside, QStringList());
    ASSERT_TRUE(processEventsUntil([&] {
        return failedInCaption() == stills && !fake.messages.texts().isEmpty();
    })) << window().windowTitle().toStdString();
    for (int pass = 0; pass < 20; ++pass)
        QCoreApplication::processEvents();
    const QStringList texts = fake.messages.texts();
    ASSERT_EQ(texts.size(), 1) << texts.join(u'\n').toStdString();
    EXPECT_TRUE(texts[0].contains(QStringLiteral("%1 件").arg(stills))) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains(QStringLiteral("0xa900"))) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains(QStringLiteral("Ctrl+P"))) << texts[0].toStdString();
}

// Ctrl+P opens the list of what the PACS refused, this run's and an earlier run's, each with
// its reason; the earlier run's is not told again at the start.
TEST_F(MainWindowDicom, CtrlPListsTheRefusedObjectsWithTheirReasons)
{
    TestScp pacs;
    pacs.answerStores({{TestScp::Answer::Status, 0x0122}});
    ASSERT_TRUE(pacs.start());
    ASSERT_TRUE(QDir().mkpath(spool() + QStringLiteral("/failed")));
    dicom::CaptureIdentity earlier;
    earlier.patientId = QStringLiteral("P000999");
    earlier.studyUid = dicom::newUid();
    earlier.seriesUid = dicom::newUid();
    earlier.instanceUid = dicom::newUid();
    earlier.contentTime = QDateTime(QDate(2027, 1, 3), QTime(9, 30, 5));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(QImage(32, 24, QImage::Format_RGB32).save(&buffer, "JPG"));
    const QString earlierPath =
        spool() + QStringLiteral("/failed/") + earlier.instanceUid + QStringLiteral(".dcm");
    ASSERT_TRUE(dicom::writeStillObject({}, earlier, jpeg, earlierPath).ok());
    QFile reason(earlierPath + QStringLiteral(".reason"));
    ASSERT_TRUE(reason.open(QIODevice::WriteOnly));
    reason.write("前回の理由\n");
    reason.close();
    startWithSection(sectionFor(pacs.port(), spool()));
    ASSERT_TRUE(processEventsUntil([this] { return failedInCaption() == 1; }));

    window().picture_take();
    ASSERT_TRUE(processEventsUntil([this] { return !fake.messages.texts().isEmpty(); }));
    auto *id = child<QLineEdit>("Text3");
    const QString idBefore = id->text();
    QTest::keyClick(id, Qt::Key_P, Qt::ControlModifier);

    EXPECT_EQ(fake.messages.texts().size(), 1);
    EXPECT_EQ(failedInCaption(), 2);
    const auto *list = window().findChild<PacsFailureList *>(QStringLiteral("PacsFailureList"));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    const QStringList lines = list->lines();
    ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("2027/01/03 09:30:05\t静止画\tP000999\t前回の理由"));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("\t静止画\t") + idBefore + u'\t'))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("0x0122)"))) << lines[1].toStdString();
    EXPECT_EQ(id->text(), idBefore);
}

// A full spool disk: every still is still saved and the user is told once a run; nothing half
// written is left to fill the disk, and the stills taken once there is room again are spooled.
TEST_F(MainWindowDicom, AFullSpoolDiskKeepsTheStillsAndSpoolsAgainWhenThereIsRoom)
{
    const SmallDisk disk(256);
    if (!disk.problem().isEmpty())
        GTEST_SKIP() << disk.problem().toStdString();
    const QString spoolPath = disk.path() + QStringLiteral("/spool");
    startWithSection(sectionFor(1, spoolPath)); // a PACS that is not there: nothing leaves
    const QString filler = disk.fill(QStringLiteral("filler"));
    const auto inPending = [&spoolPath] {
        return QDir(spoolPath + QStringLiteral("/pending"))
            .entryList(QDir::Files | QDir::Hidden, QDir::Name);
    };

    for (int still = 0; still < 3; ++still)
        window().picture_take();
    window().waitForSaves();

    EXPECT_EQ(QDir(saveFolder()).entryList({QStringLiteral("*.jpg")}, QDir::Files).size(), 3);
    const QStringList texts = fake.messages.texts();
    ASSERT_EQ(texts.size(), 1) << texts.join(u'\n').toStdString();
    EXPECT_TRUE(texts[0].contains(QStringLiteral("PACS へ送る準備ができませんでした")))
        << texts[0].toStdString();
    EXPECT_EQ(inPending(), QStringList());

    ASSERT_TRUE(QFile::remove(filler));
    window().picture_take();
    window().picture_take();
    window().waitForSaves();

    EXPECT_EQ(QDir(saveFolder()).entryList({QStringLiteral("*.jpg")}, QDir::Files).size(), 5);
    EXPECT_EQ(inPending().size(), 2) << inPending().join(u' ').toStdString();
    EXPECT_EQ(fake.messages.texts().size(), 1);
}

// A refusal is told even while later objects cannot go (the PACS fails them for now, again and
// again): the message does not wait for a spool that is not emptied.
TEST_F(MainWindowDicom, ARefusalIsToldWhileLaterObjectsWaitForThePacs)
{
    TestScp pacs;
    QList<TestScp::Store> answers{{TestScp::Answer::Status, 0xc000}};
    answers += QList<TestScp::Store>(20, {TestScp::Answer::Abort});
    pacs.answerStores(answers);
    ASSERT_TRUE(pacs.start());
    startWithSection(sectionFor(pacs.port(), spool()));

    window().picture_take();
    window().picture_take();

    ASSERT_TRUE(processEventsUntil([this] { return !fake.messages.texts().isEmpty(); }))
        << window().windowTitle().toStdString();
    const QStringList texts = fake.messages.texts();
    ASSERT_EQ(texts.size(), 1) << texts.join(u'\n').toStdString();
    EXPECT_TRUE(texts[0].contains(QStringLiteral("1 件"))) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains(QStringLiteral("0xc000"))) << texts[0].toStdString();
    EXPECT_EQ(pending().size(), 1);
}

// Counts the changes of a window's caption.
class CaptionChanges : public QObject {
public:
    explicit CaptionChanges(QWidget &window) { window.installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowTitleChange)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

// The sending changes its state several times a still, and each caption shown is a round trip
// to the window manager: the count of what waits follows a few times a second, and ends on the
// count as it is. A PACS out of resources for now holds each still back: one more waits at
// every still.
TEST_F(MainWindowDicom, CaptionCountsWhatWaitsAFewTimesASecondAndEndsOnTheCount)
{
    constexpr int kStills = 30;
    TestScp pacs;
    pacs.answerStores(QList<TestScp::Store>(kStills, {TestScp::Answer::Status, 0xa700}));
    ASSERT_TRUE(pacs.start());
    startWithSection(sectionFor(pacs.port(), spool()));
    CaptionChanges changes(window());
    QElapsedTimer elapsed;
    elapsed.start();
    for (int still = 1; still <= kStills; ++still) {
        fake.clock.advance(1000);
        window().picture_take();
        ASSERT_TRUE(processEventsUntil([&] { return pacs.requests().size() == still; }));
        QThread::msleep(5);
        QCoreApplication::processEvents();
    }
    const qint64 quarters = elapsed.elapsed() / 250;
    const int whileTaking = changes.count;

    EXPECT_TRUE(processEventsUntil([this] {
        return window().windowTitle() ==
               baseCaption() + QStringLiteral("  PACS: 接続  送信待ち %1  送信失敗 0").arg(kStills);
    })) << window().windowTitle().toStdString();
    // One at once, then at most one at the end of each quarter of a second.
    EXPECT_LE(whileTaking, 2 + quarters) << whileTaking << " in " << elapsed.elapsed() << " ms";
}

} // namespace
