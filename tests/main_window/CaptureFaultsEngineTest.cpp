// The camera lost and the save folder failing, on the real main window with the real engine on
// the test pattern, the real clock and the real event loop: the device's message for every
// capture that could not be made, nothing announced that was not saved, nothing left half
// written, no crash, and the station usable again (frames, stills and movies) once the source
// or the folder is back.

#include "engine/AviFile.h"
#include "engine/GstCaptureDevice.h"
#include "main_window/Tavrelo_main.h"
#include "platform/BuildPaths.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/Platform.h"
#include "support/Controls.h"
#include "support/FakePlatform.h"
#include "support/GstCaptureDeviceTesting.h"
#include "support/JpegProbe.h"
#include "support/MainWindowAccess.h"
#include "support/MainWindowFixture.h"
#include "support/TempFolder.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

const QString kNoDevice = QStringLiteral("ビデオ取込装置の接続を確認下さい");
const QString kGrabFailed = QStringLiteral("ビデオ取込装置から画像を取り込めませんでした。");
const QString kMovieCaption = QStringLiteral("動画取込");
const QString kBurstCaption = QStringLiteral("連写取込");

class EngineFaults : public ::testing::Test {
protected:
    EngineFaults()
    {
        folder.write(QStringLiteral("capture.ini"), "[capture]\nsource=test\n");
        paths = stationPaths(folder, fake.codec->name());
        folder.write(QStringLiteral("output.csv"), "P000123,20240514,Yamada\r\n");
        QDir().mkpath(paths.defaultSaveFolder);
    }

    /// Starts the station with these settings and waits for the first frame.
    void start(const QByteArray &settings)
    {
        launch(settings);
        ASSERT_TRUE(waitForFrames());
        fake.messages.clear();
    }
    /// Starts the station with these settings, with `before` run on the device first.
    void launch(const QByteArray &settings, const std::function<void()> &before = {})
    {
        folder.write(QStringLiteral("tavrelo.ini"), "[Tavrelo]\r\n" + settings);
        device = std::make_unique<GstCaptureDevice>(paths, fake.clipboard);
        if (before)
            before();
        platform = std::make_unique<Platform>(
            Platform{clock, fake.messages, events, fake.instance, fake.launcher, fake.fileSystems,
                     fake.clipboard, fake.sound, *device, fake.process, *fake.codec, fake.handles});
        window = std::make_unique<Tavrelo_main>(*platform, paths);
        window->load();
    }

    bool present() { return device->formatAvailable() || device->sourceAvailable(); }
    /// The source delivers again: it answers and a fresh frame reaches the preview.
    bool waitForFrames()
    {
        if (!QTest::qWaitFor([&] { return present(); }, 15000))
            return false;
        int frames = 0;
        const auto connection =
            QObject::connect(device.get(), &CaptureDevice::previewFrameChanged, [&] { ++frames; });
        const bool arrived = QTest::qWaitFor([&] { return frames >= 3; }, 15000);
        QObject::disconnect(connection);
        return arrived && !device->previewFrame().isNull();
    }
    /// The camera comes back; the movie/burst command then captures again, in the mode in force,
    /// with no message.
    void captureAgainOnceTheCameraIsBack()
    {
        inside(*device).setTestPatternFailing(false);
        ASSERT_TRUE(waitForFrames());
        fake.messages.clear();
        named<QLineEdit>(*window, "Text11")->setText(QStringLiteral("1"));
        named<QPushButton>(*window, "Command1")->click();
        EXPECT_TRUE(fake.messages.texts().isEmpty())
            << fake.messages.texts().join('|').toStdString();
    }
    void loseCamera()
    {
        inside(*device).setTestPatternFailing(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !present(); }, 15000));
    }

    QStringList files(const QString &pattern) const
    {
        return QDir(paths.defaultSaveFolder).entryList({pattern}, QDir::Files, QDir::Name);
    }
    QByteArray read(const QString &name) const
    {
        return JpegProbe::readFile(paths.defaultSaveFolder + "/" + name);
    }

    TempFolder folder;
    BuildPaths paths;
    FakePlatform fake;
    SystemClock clock;
    QtEventPump events;
    std::unique_ptr<GstCaptureDevice> device;
    std::unique_ptr<Platform> platform;
    std::unique_ptr<Tavrelo_main> window;
};

TEST_F(EngineFaults, CameraLostDuringThePreviewRefusesEveryCaptureUntilItReturns)
{
    start("rensya=0\r\ncapture_time=1\r\nclip_open_on_off=0\r\nsound_off=1\r\n");
    loseCamera();
    const QString status = named<QLineEdit>(*window, "Text4")->text();

    named<QPushButton>(*window, "Command7")->click(); // a still
    named<QPushButton>(*window, "Command1")->click(); // a movie
    named<QCheckBox>(*window, "Check1")->click();     // burst mode
    named<QPushButton>(*window, "Command1")->click(); // a burst
    EXPECT_EQ(fake.messages.texts(), QStringList(3, kNoDevice));
    EXPECT_TRUE(files("*").isEmpty());
    EXPECT_EQ(named<QLineEdit>(*window, "Text4")->text(), status);
    EXPECT_EQ(window->douga, 0);
    EXPECT_EQ(settingsOf(*window).rensya, "1");
    EXPECT_EQ(named<QPushButton>(*window, "Command1")->text(), kBurstCaption);

    inside(*device).setTestPatternFailing(false);
    ASSERT_TRUE(waitForFrames());
    fake.messages.clear();
    named<QPushButton>(*window, "Command7")->click();
    window->waitForSaves();
    EXPECT_TRUE(fake.messages.texts().isEmpty()) << fake.messages.texts().join('|').toStdString();
    ASSERT_EQ(files("*.jpg").size(), 1);
    EXPECT_FALSE(JpegProbe::decode(read(files("*.jpg").first())).isNull());
}

TEST_F(EngineFaults, CameraLostDuringABurstFailsEachLaterStillAndTheBurstClosesAsUsual)
{
    start("rensya=1\r\ncapture_time=3\r\nclip_open_on_off=0\r\nsound_off=1\r\n");
    QStringList before;
    QString statusAtLoss;
    int messagesAtLoss = -1;
    QTimer::singleShot(1000, device.get(), [&] {
        before = files("*.jpg");
        statusAtLoss = named<QLineEdit>(*window, "Text4")->text();
        messagesAtLoss = static_cast<int>(fake.messages.shown().size());
        inside(*device).setTestPatternFailing(true);
    });
    named<QPushButton>(*window, "Command1")->click();

    ASSERT_EQ(messagesAtLoss, 0) << "the camera was not lost inside the burst";
    ASSERT_FALSE(before.isEmpty());
    // Every still after the loss said why: the device is gone, or it had no frame to give.
    const QStringList messages = fake.messages.texts();
    ASSERT_FALSE(messages.isEmpty());
    for (const QString &text : messages)
        EXPECT_TRUE(text == kNoDevice || text.startsWith(kGrabFailed)) << text.toStdString();
    // A still taken between the loss and its detection may have been saved; none was filed
    // from an old frame, and none of them is half-written.
    const QStringList after = files("*.jpg");
    for (const QString &name : before)
        EXPECT_TRUE(after.contains(name)) << name.toStdString();
    for (const QString &name : after)
        EXPECT_FALSE(JpegProbe::decode(read(name)).isNull()) << name.toStdString();
    EXPECT_LE(after.size(), before.size() + 1);
    // The status line may tell of the lost camera, but it names no still that was not saved.
    const QString status = named<QLineEdit>(*window, "Text4")->text();
    const qsizetype saved = status.indexOf(QStringLiteral("を保存しました。"));
    if (saved >= 0 && status != statusAtLoss) {
        const QString path = status.left(saved);
        EXPECT_TRUE(after.contains(QFileInfo(path).fileName())) << status.toStdString();
    }
    EXPECT_EQ(settingsOf(*window).rensya, "1");
    EXPECT_EQ(window->rensya_stop, 0);
    EXPECT_EQ(named<QPushButton>(*window, "Command1")->text(), kBurstCaption);

    captureAgainOnceTheCameraIsBack();
    EXPECT_GT(files("*.jpg").size(), after.size());
}

TEST_F(EngineFaults, CameraLostDuringARecordingSavesNothingAndTheNextMovieWorks)
{
    start("rensya=0\r\ncapture_time=3\r\nFrame_Rate=10\r\nclip_open_on_off=0\r\nsound_off=1\r\n");
    const QString status = named<QLineEdit>(*window, "Text4")->text();
    QTimer::singleShot(800, device.get(), [&] { inside(*device).setTestPatternFailing(true); });
    named<QPushButton>(*window, "Command1")->click();

    ASSERT_EQ(fake.messages.texts().size(), 1);
    EXPECT_TRUE(
        fake.messages.texts().first().startsWith(QStringLiteral("動画を録画できませんでした。")))
        << fake.messages.texts().first().toStdString();
    // Why, in Japanese first: the camera went away; the system's words come after.
    EXPECT_TRUE(fake.messages.texts().first().contains(
        QStringLiteral("は保存していません。\n（映像ソース test が外されました")))
        << fake.messages.texts().first().toStdString();
    EXPECT_TRUE(files("*").isEmpty());
    EXPECT_EQ(named<QLineEdit>(*window, "Text4")->text(), status);
    EXPECT_EQ(window->douga, 0);
    EXPECT_EQ(named<QPushButton>(*window, "Command1")->text(), kMovieCaption);

    captureAgainOnceTheCameraIsBack();
    const QStringList movies = files("*.avi");
    ASSERT_EQ(movies.size(), 1);
    EXPECT_EQ(readAviFile(paths.defaultSaveFolder + "/" + movies.first()).indexedFrames(), 10);
}

// A camera that another program holds at start-up greys the format and source buttons; once it
// is free and sends frames, the buttons work without a restart.
TEST_F(EngineFaults, ACameraBusyAtStartEnablesTheDialogButtonsOnceItIsFree)
{
    folder.write(QStringLiteral("capture.ini"), "[capture]\nsource=test-camera\n");
    launch("rensya=0\r\nclip_open_on_off=0\r\nsound_off=1\r\n",
           [&] { inside(*device).setSourceFault(GstCaptureDeviceTesting::Fault::Busy); });
    EXPECT_FALSE(named<QPushButton>(*window, "Command3")->isEnabled());
    EXPECT_FALSE(named<QPushButton>(*window, "Command4")->isEnabled());
    EXPECT_TRUE(named<QLineEdit>(*window, "Text4")->text().contains(QStringLiteral("使用中")))
        << named<QLineEdit>(*window, "Text4")->text().toStdString();

    inside(*device).setSourceFault(GstCaptureDeviceTesting::Fault::None);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return named<QPushButton>(*window, "Command3")->isEnabled() &&
                   named<QPushButton>(*window, "Command4")->isEnabled();
        },
        15000));
    named<QPushButton>(*window, "Command7")->click();
    window->waitForSaves();
    EXPECT_TRUE(fake.messages.texts().isEmpty()) << fake.messages.texts().join('|').toStdString();
    EXPECT_EQ(files("*.jpg").size(), 1);
}

/// A save folder that goes while the movie records: the recording cannot be stored.
struct MovieFolderFault {
    const char *label;
    std::function<void(const QString &folder)> apply;
    std::function<void(const QString &folder)> lift;
};

void PrintTo(const MovieFolderFault &fault, std::ostream *os)
{
    *os << fault.label;
}

class MovieFolderFaults : public EngineFaults,
                          public ::testing::WithParamInterface<MovieFolderFault> {};

TEST_P(MovieFolderFaults, SayTheMovieWasNotSavedAndKeepTheEarlierOne)
{
    const MovieFolderFault &fault = GetParam();
    start("rensya=0\r\ncapture_time=1\r\nFrame_Rate=10\r\nclip_open_on_off=0\r\nsound_off=1\r\n");
    named<QPushButton>(*window, "Command1")->click();
    const QStringList earlier = files("*.avi");
    ASSERT_EQ(earlier.size(), 1);
    const QByteArray earlierBytes = read(earlier.first());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->douga == 0; }, 5000));
    const QString status = named<QLineEdit>(*window, "Text4")->text();
    QTest::qWait(1100); // the next movie starts in another clock second

    QTimer::singleShot(300, device.get(), [&] { fault.apply(paths.defaultSaveFolder); });
    named<QPushButton>(*window, "Command1")->click();
    const QStringList messages = fake.messages.texts();
    fault.lift(paths.defaultSaveFolder);

    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains(QStringLiteral("動画は保存していません。")))
        << messages.first().toStdString();
    // Back to what it said before the failed movie: no progress of a recording that ended.
    EXPECT_EQ(named<QLineEdit>(*window, "Text4")->text(), status);
    EXPECT_EQ(files("*"), earlier);
    EXPECT_EQ(read(earlier.first()), earlierBytes);
    EXPECT_EQ(window->douga, 0);
    EXPECT_EQ(named<QPushButton>(*window, "Command1")->text(), kMovieCaption);

    fake.messages.clear();
    named<QPushButton>(*window, "Command1")->click();
    EXPECT_TRUE(fake.messages.texts().isEmpty()) << fake.messages.texts().join('|').toStdString();
    EXPECT_EQ(files("*.avi").size(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MovieFolderFaults,
    ::testing::Values(MovieFolderFault{"moved away",
                                       [](const QString &folder) {
                                           QDir().rename(folder, folder + ".elsewhere");
                                       },
                                       [](const QString &folder) {
                                           QDir().rename(folder + ".elsewhere", folder);
                                       }},
                      MovieFolderFault{"replaced by a file",
                                       [](const QString &folder) {
                                           QDir().rename(folder, folder + ".elsewhere");
                                           QFile blocker(folder);
                                           if (blocker.open(QIODevice::WriteOnly))
                                               blocker.write("x");
                                       },
                                       [](const QString &folder) {
                                           QFile::remove(folder);
                                           QDir().rename(folder + ".elsewhere", folder);
                                       }}));

} // namespace
