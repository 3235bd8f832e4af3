#include "engine/GstCaptureDevice.h"
#include "capture/VideoCap.h"
#include "engine/AviFile.h"
#include "platform/BuildPaths.h"
#include "platform/SignalFinisher.h"
#include "support/FakePlatform.h"
#include "support/FileSizeLimit.h"
#include "support/GstCaptureDeviceTesting.h"
#include "support/GstStartingElsewhere.h"
#include "support/TempFolder.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

/// True when GStreamer's AVI demuxer and JPEG decoder play the file to its end.
bool playsToTheEnd(const QString &path)
{
    QProcess player;
    player.start(QStringLiteral("gst-launch-1.0"),
                 {QStringLiteral("-q"), QStringLiteral("filesrc"),
                  QStringLiteral("location=") + path, QStringLiteral("!"),
                  QStringLiteral("avidemux"), QStringLiteral("!"), QStringLiteral("jpegdec"),
                  QStringLiteral("!"), QStringLiteral("fakesink")});
    return player.waitForFinished(30000) && player.exitStatus() == QProcess::NormalExit &&
           player.exitCode() == 0;
}

/// A program folder with its capture.ini, and a capture file in a folder not yet made.
class GstDevice : public ::testing::Test {
protected:
    explicit GstDevice(const QString &source = QStringLiteral("test"))
    {
        if (!source.isEmpty())
            folder.write(QStringLiteral("capture.ini"),
                         "[capture]\nsource=" + source.toUtf8() + "\n");
        paths.programFolder = folder.path();
        paths.captureFile = folder.file(QStringLiteral("cache/tavrelo/Tavrelo_temp.avi"));
    }

    GstCaptureDevice &device()
    {
        if (!m_device)
            m_device = std::make_unique<GstCaptureDevice>(paths, clipboard);
        return *m_device;
    }

    bool present() { return device().formatAvailable() && device().sourceAvailable(); }

    /// Sets the size, rate and time and records; the AVI is then at the capture file.
    bool record(const QString &rate, const QString &seconds, QSize size = {320, 240})
    {
        device().setCaptureWidth(QString::number(size.width()));
        device().setCaptureHeight(QString::number(size.height()));
        device().setFrameRate(rate);
        device().setCaptureTime(seconds);
        return device().record();
    }

    TempFolder folder;
    BuildPaths paths;
    FakeClipboard clipboard;
    WindowHandles handles;

private:
    std::unique_ptr<GstCaptureDevice> m_device;
};

struct RecordCase {
    QString rate;
    QString seconds;
    QSize size;
    int frames;
    quint32 rateNum; // the stream header's rate / scale, reduced
    quint32 rateDen;
};

void PrintTo(const RecordCase &c, std::ostream *os)
{
    *os << c.rate.toStdString() << " fps, " << c.seconds.toStdString() << " s, " << c.size.width()
        << "x" << c.size.height();
}

class GstRecording : public GstDevice, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(GstRecording, WritesExactlyRateTimesTimeFramesAtTheRateAndSize)
{
    const RecordCase &c = GetParam();
    ASSERT_TRUE(present());
    ASSERT_TRUE(record(c.rate, c.seconds, c.size)) << device().lastError().toStdString();

    const AviInfo avi = readAviFile(paths.captureFile);
    ASSERT_TRUE(avi.ok()) << avi.error.toStdString();
    EXPECT_EQ(avi.handler, "MJPG");
    EXPECT_EQ(avi.compression, "MJPG");
    EXPECT_EQ(avi.totalFrames, quint32(c.frames));
    EXPECT_EQ(avi.length, quint32(c.frames));
    EXPECT_EQ(avi.moviVideoChunks, c.frames);
    EXPECT_EQ(avi.idx1VideoEntries, c.frames);
    // avimux writes the OpenDML super index once a clip outgrows its first RIFF; below that
    // the OpenDML header still counts every frame.
    EXPECT_EQ(avi.odmlTotalFrames, c.frames);
    EXPECT_EQ(avi.indexedFrames(), c.frames);
    EXPECT_EQ(qint64(avi.rate) * c.rateDen, qint64(avi.scale) * c.rateNum);
    EXPECT_EQ(avi.width, quint32(c.size.width()));
    EXPECT_EQ(avi.height, quint32(c.size.height()));
    EXPECT_EQ(avi.bitmapWidth, c.size.width());
    EXPECT_EQ(avi.bitmapHeight, c.size.height());
    EXPECT_TRUE(playsToTheEnd(paths.captureFile));
}

INSTANTIATE_TEST_SUITE_P(RatesAndTimes, GstRecording,
                         ::testing::Values(RecordCase{"15", "2", {320, 240}, 30, 15, 1},
                                           RecordCase{"10", "2.5", {320, 240}, 25, 10, 1},
                                           RecordCase{"7.5", "1.2", {640, 480}, 9, 15, 2}));

TEST_F(GstDevice, RecordingShowsProgressAndKeepsThePreviewLive)
{
    QLineEdit status;
    VideoCap control(device(), handles);
    control.put(5, handles.handleOf(&status));
    QStringList texts;
    QObject::connect(&status, &QLineEdit::textChanged, [&](const QString &t) { texts << t; });
    int framesWhileRecording = 0;
    // `status` as the context: the device outlives this body and sends frames until the
    // fixture closes it.
    QObject::connect(&device(), &CaptureDevice::previewFrameChanged, &status,
                     [&] { ++framesWhileRecording; });

    ASSERT_TRUE(record("10", "2")) << device().lastError().toStdString();

    EXPECT_EQ(texts.value(0), QStringLiteral("動画取込中 0 / 2 秒"));
    EXPECT_TRUE(texts.contains(QStringLiteral("動画取込中 1 / 2 秒")));
    EXPECT_EQ(status.text(), QStringLiteral("動画取込中 2 / 2 秒"));
    // The test pattern runs at 30 frames a second; the preview went on during the 2 s.
    EXPECT_GT(framesWhileRecording, 20);
}

TEST_F(GstDevice, ThreeRecordingsInARowEachStoredUnderItsOwnName)
{
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(record("15", "1")) << i << device().lastError().toStdString();
        // Nothing of a movie's branch outlives it: kept, each would hold its buffers for good.
        EXPECT_EQ(GstCaptureDeviceTesting::recordingBranchesAlive(), 0) << i;
        const QString target = folder.file(QStringLiteral("clip%1.avi").arg(i));
        ASSERT_TRUE(device().saveRecording(target)) << device().lastError().toStdString();
        EXPECT_FALSE(QFile::exists(paths.captureFile));
        const AviInfo avi = readAviFile(target);
        EXPECT_TRUE(avi.ok()) << avi.error.toStdString();
        EXPECT_EQ(avi.indexedFrames(), 15) << i;
    }
}

TEST_F(GstDevice, SaveNeverReplacesAFileAndNeedsAFinishedRecording)
{
    const QString taken = folder.write(QStringLiteral("taken.avi"), "keep me");
    EXPECT_FALSE(device().saveRecording(folder.file(QStringLiteral("x.avi"))));
    EXPECT_FALSE(device().lastError().isEmpty());

    ASSERT_TRUE(record("10", "1")) << device().lastError().toStdString();
    EXPECT_FALSE(device().saveRecording(taken));
    EXPECT_FALSE(device().lastError().isEmpty());
    QFile kept(taken);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "keep me");

    // The recording is still there for a free name.
    const QString free = folder.file(QStringLiteral("free.avi"));
    EXPECT_TRUE(device().saveRecording(free)) << device().lastError().toStdString();
    EXPECT_EQ(readAviFile(free).indexedFrames(), 10);
    EXPECT_FALSE(device().saveRecording(folder.file(QStringLiteral("again.avi"))));
}

/// The capture file is opened once, with its checks: a link that someone able to write its
/// folder puts at its name right after that is never written through. The recording goes into
/// the file that was checked, and the save refuses what the name gives now.
TEST_F(GstDevice, ALinkPutAtTheCaptureFileAfterItsCheckIsNotWrittenThrough)
{
    const QString victim = folder.write(QStringLiteral("notes.txt"), "private notes");
    const QString captureFolder = QFileInfo(paths.captureFile).path();
    ASSERT_TRUE(QDir().mkpath(captureFolder));
    ASSERT_TRUE(QFile::setPermissions(captureFolder,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ASSERT_TRUE(present());
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(captureFolder).constData(), IN_OPEN), 0);
    const QByteArray captureName = QFileInfo(paths.captureFile).fileName().toUtf8();
    std::atomic<bool> done{false};
    std::atomic<bool> swapped{false};
    // At the first opening of the capture file, the swap, as fast as the kernel tells of it.
    std::thread swapper([&] {
        alignas(inotify_event) char buffer[4096];
        while (!done && !swapped) {
            pollfd ready{watch, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            const ssize_t got = ::read(watch, buffer, sizeof buffer);
            for (ssize_t at = 0; at < got && !swapped;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->len > 0 && captureName == event->name) {
                    const QByteArray capture = QFile::encodeName(paths.captureFile);
                    ::unlink(capture.constData());
                    ::symlink(QFile::encodeName(victim).constData(), capture.constData());
                    swapped = true;
                }
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    });
    const bool recorded = record("10", "1");
    done = true;
    swapper.join();
    ::close(watch);

    ASSERT_TRUE(swapped);
    QFile notes(victim);
    ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
    EXPECT_EQ(notes.readAll(), "private notes");
    if (recorded) {
        const QString target = folder.file(QStringLiteral("101530.avi"));
        EXPECT_FALSE(device().saveRecording(target));
        EXPECT_FALSE(device().lastError().isEmpty());
        EXPECT_FALSE(QFileInfo(target).exists() || QFileInfo(target).isSymLink());
    }
    EXPECT_EQ(QFileInfo(paths.captureFile).symLinkTarget(), victim);
}

TEST_F(GstDevice, SizeChangeTakesEffectForTheNextGrab)
{
    device().setCaptureWidth("320");
    device().setCaptureHeight("240");
    ASSERT_TRUE(device().grabFrame()) << device().lastError().toStdString();
    const QImage small = clipboard.image();
    EXPECT_EQ(small.size(), QSize(320, 240));

    device().setCaptureWidth("640");
    device().setCaptureHeight("480");
    EXPECT_EQ(device().captureWidth(), 640);
    EXPECT_EQ(device().captureHeight(), 480);
    ASSERT_TRUE(device().grabFrame()) << device().lastError().toStdString();
    EXPECT_EQ(clipboard.image().size(), QSize(640, 480));

    // Not a number: the size in force stays.
    device().setCaptureWidth("abc");
    device().setCaptureHeight("");
    EXPECT_EQ(device().captureWidth(), 640);
    EXPECT_EQ(device().captureHeight(), 480);
}

// The preview is scaled for the control in the pipeline; a grab still has the capture size.
TEST_F(GstDevice, PreviewHasTheControlsSizeWhileGrabsHaveTheCaptureSize)
{
    device().setCaptureWidth("640");
    device().setCaptureHeight("480");
    ASSERT_TRUE(device().grabFrame()) << device().lastError().toStdString();
    EXPECT_EQ(clipboard.image().size(), QSize(640, 480));
    EXPECT_TRUE(QTest::qWaitFor([&] { return device().previewFrame().size() == QSize(320, 240); }));

    device().putWidth(160);
    device().putHeight(120);
    EXPECT_TRUE(QTest::qWaitFor([&] { return device().previewFrame().size() == QSize(160, 120); }))
        << "the preview is " << device().previewFrame().width() << "x"
        << device().previewFrame().height();
    ASSERT_TRUE(device().grabFrame()) << device().lastError().toStdString();
    EXPECT_EQ(clipboard.image().size(), QSize(640, 480));
}

TEST_F(GstDevice, ConsecutiveStillsOfTheTestPatternDiffer)
{
    ASSERT_TRUE(device().grabFrame());
    const QImage first = clipboard.image();
    QTest::qWait(200);
    ASSERT_TRUE(device().grabFrame());
    EXPECT_NE(first, clipboard.image());
}

TEST_F(GstDevice, FailingSourceReadsAbsentAndIsReopenedWhenItReturns)
{
    ASSERT_TRUE(present());
    inside(device()).setTestPatternFailing(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !present(); }, 5000));
    EXPECT_FALSE(device().grabFrame());
    EXPECT_FALSE(device().lastError().isEmpty());
    EXPECT_TRUE(device().previewFrame().isNull());

    inside(device()).setTestPatternFailing(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return present(); }, 10000));
    EXPECT_TRUE(device().grabFrame()) << device().lastError().toStdString();
}

TEST_F(GstDevice, AnUnpluggedSourceIsToldInJapaneseFirstWithTheSystemsWordsAfter)
{
    ASSERT_TRUE(present());
    QStringList told;
    QObject::connect(&device(), &CaptureDevice::statusMessage,
                     [&](const QString &text) { told << text; });
    inside(device()).setTestPatternFailing(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !present(); }, 5000));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().startsWith(QStringLiteral("映像ソース test が外されました")))
        << told.first().toStdString();
    EXPECT_TRUE(told.first().endsWith(QStringLiteral("（Could not read from resource.）")))
        << told.first().toStdString();
    EXPECT_FALSE(device().grabFrame());
    EXPECT_TRUE(device().lastError().contains(QStringLiteral("外されました")))
        << device().lastError().toStdString();
}

// The file keeps the rate asked (the source's frames repeated); the status line says, while the
// movie records, how many frames a second the source gives.
TEST_F(GstDevice, AMovieFasterThanTheSourceKeepsItsRateAndTellsTheSourcesRate)
{
    QStringList told;
    QObject::connect(&device(), &CaptureDevice::statusMessage,
                     [&](const QString &text) { told << text; });
    ASSERT_TRUE(record("60", "2")) << device().lastError().toStdString();
    const AviInfo info = readAviFile(paths.captureFile);
    EXPECT_EQ(info.indexedFrames(), 120);
    EXPECT_EQ(info.rate, 60 * info.scale);
    const auto shortfall = [&] {
        return std::count_if(told.cbegin(), told.cend(), [](const QString &t) {
            return t.startsWith(QStringLiteral("動画取込中")) &&
                   t.contains(QStringLiteral("カメラからは毎秒 30 コマしか届きません"));
        });
    };
    EXPECT_GE(shortfall(), 2) << told.join('|').toStdString(); // from the start, and to the end
    EXPECT_TRUE(told.last().contains(QStringLiteral("毎秒 30 コマ"))) << told.last().toStdString();

    told.clear();
    ASSERT_TRUE(device().saveRecording(folder.file(QStringLiteral("first.avi"))));
    ASSERT_TRUE(record("15", "1")) << device().lastError().toStdString();
    EXPECT_EQ(shortfall(), 0) << told.join('|').toStdString();
    EXPECT_FALSE(told.join('|').contains(QStringLiteral("毎秒"))) << told.join('|').toStdString();
}

TEST_F(GstDevice, SourceFailingDuringARecordingFailsItAndTheNextOneWorks)
{
    QTimer::singleShot(500, &device(), [this] { inside(device()).setTestPatternFailing(true); });
    EXPECT_FALSE(record("10", "3"));
    EXPECT_FALSE(device().lastError().isEmpty());
    EXPECT_FALSE(QFile::exists(paths.captureFile));

    inside(device()).setTestPatternFailing(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return present(); }, 10000));
    EXPECT_TRUE(record("10", "1")) << device().lastError().toStdString();
    EXPECT_EQ(readAviFile(paths.captureFile).indexedFrames(), 10);
}

TEST_F(GstDevice, UnwritableCaptureFolderFailsWithAReasonAndTheNextRecordingWorks)
{
    // A file where the folder should be: refused also to root.
    const QString blocker = folder.write(QStringLiteral("blocker"), "x");
    device().setCaptureFile(blocker + QStringLiteral("/sub/Tavrelo_temp.avi"));
    EXPECT_FALSE(record("10", "1"));
    EXPECT_FALSE(device().lastError().isEmpty());

    device().setCaptureFile(paths.captureFile);
    EXPECT_TRUE(record("10", "1")) << device().lastError().toStdString();
    EXPECT_EQ(readAviFile(paths.captureFile).indexedFrames(), 10);
}

TEST_F(GstDevice, FullDiskFailsTheRecordingButNotThePreview)
{
    {
        // The disk fills up a little way into the recording.
        const FileSizeLimit diskFull(64 * 1024);
        EXPECT_FALSE(record("15", "2"));
        EXPECT_FALSE(device().lastError().isEmpty());
    }

    ASSERT_TRUE(QTest::qWaitFor([&] { return present(); }, 10000));
    EXPECT_TRUE(record("10", "1")) << device().lastError().toStdString();
    EXPECT_EQ(readAviFile(paths.captureFile).indexedFrames(), 10);
}

TEST_F(GstDevice, CaptureFolderIsMadePrivate)
{
    ASSERT_TRUE(record("10", "1")) << device().lastError().toStdString();
    const QFileInfo made(folder.file(QStringLiteral("cache")));
    EXPECT_EQ(made.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);
}

TEST_F(GstDevice, RejectsARateOrTimeThatIsNoNumber)
{
    EXPECT_FALSE(record("abc", "1"));
    EXPECT_FALSE(device().lastError().isEmpty());
    EXPECT_FALSE(record("10", "0"));
    EXPECT_FALSE(device().lastError().isEmpty());
}

class GstNoSource : public GstDevice {
protected:
    GstNoSource() : GstDevice(QStringLiteral("none")) {}
};

TEST_F(GstNoSource, ReadsAbsentAndFailsGrabAndRecordingWithAReason)
{
    EXPECT_EQ(inside(device()).source(), QStringLiteral("none"));
    EXPECT_FALSE(device().formatAvailable());
    EXPECT_FALSE(device().sourceAvailable());
    EXPECT_FALSE(device().grabFrame());
    EXPECT_FALSE(device().lastError().isEmpty());
    EXPECT_EQ(clipboard.sets, 0);
    EXPECT_FALSE(record("15", "1"));
    EXPECT_FALSE(device().lastError().isEmpty());
    EXPECT_FALSE(QFile::exists(paths.captureFile));
}

class GstMissingCamera : public GstDevice {
protected:
    GstMissingCamera() : GstDevice(QStringLiteral("v4l2:/dev/video-tavrelo-missing")) {}
};

TEST_F(GstMissingCamera, ReadsAbsentWithoutACrashAndKeepsTheChoice)
{
    EXPECT_EQ(inside(device()).source(), QStringLiteral("v4l2:/dev/video-tavrelo-missing"));
    EXPECT_FALSE(present());
    EXPECT_FALSE(device().grabFrame());
    EXPECT_FALSE(device().lastError().isEmpty());
    EXPECT_FALSE(record("15", "1"));
    QTest::qWait(1500); // a reopen attempt finds it still missing
    EXPECT_FALSE(present());
}

TEST_F(GstMissingCamera, FailsAheadAsItFailsWhenOpenedOnUse)
{
    // The same camera, opened when first used: the reason every caller reads afterwards.
    EXPECT_FALSE(device().grabFrame());
    const QString onUse = device().lastError();
    ASSERT_FALSE(onUse.isEmpty());

    GstCaptureDevice ahead(paths, clipboard);
    ahead.openAhead(QStringLiteral("640"), QStringLiteral("480"));
    EXPECT_FALSE(ahead.formatAvailable());
    EXPECT_FALSE(ahead.sourceAvailable());
    EXPECT_FALSE(ahead.grabFrame());
    EXPECT_EQ(ahead.lastError(), onUse);
    EXPECT_EQ(inside(ahead).sourceOpenings(), inside(device()).sourceOpenings());
}

struct AheadCase {
    QString width, height; // as the profile holds them
    QSize size;            // the capture size in force, and of a grab
};

class GstOpenedAhead : public GstDevice, public ::testing::WithParamInterface<AheadCase> {};

TEST_P(GstOpenedAhead, IsAdoptedAtTheProfilesSizeAsTheOneOpening)
{
    int firstRan = 0;
    device().openAhead(GetParam().width, GetParam().height, [&] { ++firstRan; });
    // What the start-up then does: the capture size from the same settings, then 18 and 19.
    device().setCaptureWidth(GetParam().width);
    device().setCaptureHeight(GetParam().height);
    EXPECT_EQ(device().captureWidth(), GetParam().size.width());
    EXPECT_EQ(device().captureHeight(), GetParam().size.height());
    ASSERT_TRUE(present());
    ASSERT_TRUE(device().grabFrame()) << device().lastError().toStdString();
    EXPECT_EQ(clipboard.image().size(), GetParam().size);
    QTest::qWait(50); // the size timer of the puts has fired meanwhile
    EXPECT_EQ(inside(device()).sourceOpenings(), 1);
    EXPECT_EQ(firstRan, 1);
    // A second request changes nothing: the source is open.
    device().openAhead(QStringLiteral("320"), QStringLiteral("240"));
    EXPECT_EQ(device().captureWidth(), GetParam().size.width());
    EXPECT_EQ(inside(device()).sourceOpenings(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, GstOpenedAhead,
    ::testing::Values(AheadCase{QStringLiteral("640"), QStringLiteral("480"), {640, 480}},
                      AheadCase{QStringLiteral("1280"), QStringLiteral("720"), {1280, 720}},
                      // a side that is not a size keeps the default, as put 22 or 23 does
                      AheadCase{QStringLiteral("abc"), QStringLiteral("240"), {640, 240}},
                      AheadCase{QStringLiteral("320"), QStringLiteral("99999"), {320, 480}}));

TEST_F(GstDevice, OpenedAheadAndDroppedAtOnceEndsCleanly)
{
    // A start-up that ends before the window used the device (a hand-off file missing, a
    // signal, a second instance that only got ready): the threads and the pipeline go with the
    // device.
    for (int i = 0; i < 3; ++i) {
        GstCaptureDevice ahead(paths, clipboard);
        ahead.openAhead(QStringLiteral("640"), QStringLiteral("480"));
    }
    for (int i = 0; i < 3; ++i) {
        GstCaptureDevice prepared(paths, clipboard);
        prepared.prepareAhead();
        if (i > 0)
            prepared.openAhead(QStringLiteral("640"), QStringLiteral("480"));
    }
    GstCaptureDevice ahead(paths, clipboard);
    ahead.prepareAhead();
    ahead.openAhead(QStringLiteral("640"), QStringLiteral("480"));
    EXPECT_TRUE(ahead.formatAvailable());
    EXPECT_EQ(inside(ahead).sourceOpenings(), 1);
}

TEST_F(GstDevice, FramesThatArriveBeforeTheAdoptionReachThePreview)
{
    // Counted past the device's end too: closing it says the preview went black.
    int changes = 0;
    GstCaptureDevice ahead(paths, clipboard);
    ahead.openAhead(QStringLiteral("640"), QStringLiteral("480"));
    // The window's event loop runs before the start-up first uses the device (a message of
    // the start-up is open): the frames that come meanwhile are painted.
    QObject::connect(&ahead, &CaptureDevice::previewFrameChanged, [&] { ++changes; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes > 0; }, 5000));
    EXPECT_EQ(ahead.previewFrame().size(), QSize(320, 240));
    EXPECT_TRUE(ahead.formatAvailable());
    EXPECT_EQ(inside(ahead).sourceOpenings(), 1);
}

/// Whether the engine is opened ahead on its own thread, or on its first use.
class GstStartingWhileOpened : public GstDevice, public ::testing::WithParamInterface<bool> {};

TEST_P(GstStartingWhileOpened, FindsThePipelinesElements)
{
    // The sound control starts GStreamer on the user-interface thread while the camera's
    // opening starts it on its own: the second to come waits until the plugins are known.
    GstStartingElsewhere starting;
    if (GetParam())
        device().openAhead(QStringLiteral("640"), QStringLiteral("480"));
    ASSERT_TRUE(present()) << device().lastError().toStdString();
    ASSERT_TRUE(device().grabFrame()) << device().lastError().toStdString();
    EXPECT_EQ(clipboard.image().size(), QSize(640, 480));
    EXPECT_EQ(inside(device()).sourceOpenings(), 1);
    if (!starting.caught())
        std::printf("GStreamer was up before this test: its start was not raced\n");
}

INSTANTIATE_TEST_SUITE_P(Openings, GstStartingWhileOpened, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Ahead" : "OnFirstUse"; });

class GstNoConfig : public GstDevice {
protected:
    GstNoConfig() : GstDevice(QString()) {}
};

TEST_F(GstNoConfig, NeverChoosesTheTestPatternByItself)
{
    EXPECT_NE(inside(device()).source(), QStringLiteral("test"));
}

/// Runs `act` on the next modal dialog as soon as it opens.
void onNextDialog(std::function<void(QDialog &)> act)
{
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(*dialog);
        }
    });
    timer->start(20);
}

QString iniValue(const QString &path, const QString &key)
{
    return QSettings(path, QSettings::IniFormat).value(QStringLiteral("capture/") + key).toString();
}

TEST_F(GstDevice, FormatDialogOffersTheTestPatternSizesAndKeepsTheChoice)
{
    QStringList offered;
    onNextDialog([&](QDialog &dialog) {
        auto *list = dialog.findChild<QListWidget *>(QStringLiteral("FormatList"));
        for (int i = 0; i < list->count(); ++i)
            offered << list->item(i)->text();
        list->setCurrentRow(offered.indexOf(QStringLiteral("1280 x 720, 30 fps, I420")));
        dialog.accept();
    });
    device().formatDialog();
    EXPECT_EQ(offered, QStringList({"320 x 240, 30 fps, I420", "640 x 480, 30 fps, I420",
                                    "800 x 600, 30 fps, I420", "1024 x 768, 30 fps, I420",
                                    "1280 x 720, 30 fps, I420", "1920 x 1080, 30 fps, I420"}));
    EXPECT_EQ(device().captureWidth(), 1280);
    EXPECT_EQ(device().captureHeight(), 720);
    // The size's home is the profile, which takes it from 22 and 23.
    EXPECT_FALSE(QSettings(folder.file("capture.ini"), QSettings::IniFormat)
                     .contains(QStringLiteral("capture/width")));
    ASSERT_TRUE(device().grabFrame());
    EXPECT_EQ(clipboard.image().size(), QSize(1280, 720));
}

TEST_F(GstDevice, SourceDialogChoosesNoneAndTheTestPatternAgain)
{
    QStringList offered;
    auto choose = [&](const QString &label) {
        onNextDialog([&, label](QDialog &dialog) {
            auto *list = dialog.findChild<QListWidget *>(QStringLiteral("SourceList"));
            offered.clear();
            for (int i = 0; i < list->count(); ++i)
                offered << list->item(i)->text();
            list->setCurrentRow(offered.indexOf(label));
            dialog.accept();
        });
        device().sourceDialog();
    };
    choose(QStringLiteral("なし"));
    EXPECT_TRUE(offered.contains(QStringLiteral("テストパターン")));
    EXPECT_EQ(iniValue(folder.file("capture.ini"), "source"), "none");
    EXPECT_FALSE(present());

    choose(QStringLiteral("テストパターン"));
    EXPECT_EQ(iniValue(folder.file("capture.ini"), "source"), "test");
    EXPECT_TRUE(present());
}

TEST_F(GstDevice, CompressionDialogKeepsTheQualityAndCancelKeepsTheOld)
{
    onNextDialog([](QDialog &dialog) {
        dialog.findChild<QSpinBox *>(QStringLiteral("QualityBox"))->setValue(42);
        dialog.accept();
    });
    device().compressionDialog();
    EXPECT_EQ(inside(device()).quality(), 42);
    EXPECT_EQ(iniValue(folder.file("capture.ini"), "quality"), "42");

    onNextDialog([](QDialog &dialog) {
        dialog.findChild<QSpinBox *>(QStringLiteral("QualityBox"))->setValue(90);
        dialog.reject();
    });
    device().compressionDialog();
    EXPECT_EQ(inside(device()).quality(), 42);
}

// A signal ends the program; the tests run it in a child process of their own.
class GstSignal : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

/// Who takes a termination signal during a recording: nobody else (the signal ends the process
/// once the file is finished), or the station's own finisher, which hands it to the window's close
/// (as in the program: the recording returns instead, and its file must stay).
enum class SignalTaker { Process, Station };

class GstSignalDuringRecording : public GstSignal,
                                 public ::testing::WithParamInterface<SignalTaker> {};

TEST_P(GstSignalDuringRecording, LeavesAFinishedFileThatPlays)
{
    // The child process runs this test body again: it finds the parent's folder in the
    // environment and records there.
    QTemporaryDir own;
    const QByteArray inherited = qgetenv("TAVRELO_TEST_SIGNAL_DIR");
    const QString dir = inherited.isEmpty() ? own.path() : QString::fromLocal8Bit(inherited);
    qputenv("TAVRELO_TEST_SIGNAL_DIR", QFile::encodeName(dir));
    const QString capture = dir + QStringLiteral("/Tavrelo_temp.avi");
    const bool station = GetParam() == SignalTaker::Station;
    const std::function<bool(int)> ended =
        station ? std::function<bool(int)>(::testing::ExitedWithCode(0))
                : std::function<bool(int)>(::testing::KilledBySignal(SIGTERM));

    EXPECT_EXIT(
        {
            TempFolder program;
            program.write(QStringLiteral("capture.ini"), "[capture]\nsource=test\n");
            BuildPaths paths;
            paths.programFolder = program.path();
            paths.captureFile = capture;
            FakeClipboard clipboard;
            SignalFinisher stationFinisher;
            bool closeAsked = false;
            QObject::connect(&stationFinisher, &SignalFinisher::signalled,
                             [&] { closeAsked = true; });
            if (station)
                stationFinisher.arm();
            GstCaptureDevice device(paths, clipboard);
            device.setFrameRate("15");
            device.setCaptureTime("20");
            QTimer::singleShot(1000, [] { ::kill(::getpid(), SIGTERM); });
            device.record();
            // Reached only when the station took the signal.
            const bool closed = QTest::qWaitFor([&] { return closeAsked; }, 5000);
            std::exit(closed ? 0 : 5);
        },
        ended, "");
    qunsetenv("TAVRELO_TEST_SIGNAL_DIR");

    const AviInfo avi = readAviFile(capture);
    ASSERT_TRUE(avi.ok()) << avi.error.toStdString();
    EXPECT_GT(avi.indexedFrames(), 0);
    EXPECT_LT(avi.indexedFrames(), 300);
    EXPECT_EQ(avi.indexedFrames(), avi.moviVideoChunks);
    EXPECT_TRUE(playsToTheEnd(capture));
}

INSTANTIATE_TEST_SUITE_P(Takers, GstSignalDuringRecording,
                         ::testing::Values(SignalTaker::Process, SignalTaker::Station),
                         [](const auto &info) {
                             return info.param == SignalTaker::Process ? "Process" : "Station";
                         });

TEST_F(GstSignal, TerminationAfterARecordingEndsAtOnce)
{
    EXPECT_EXIT(
        {
            TempFolder program;
            program.write(QStringLiteral("capture.ini"), "[capture]\nsource=test\n");
            BuildPaths paths;
            paths.programFolder = program.path();
            paths.captureFile = program.file(QStringLiteral("t.avi"));
            FakeClipboard clipboard;
            GstCaptureDevice device(paths, clipboard);
            device.setFrameRate("10");
            device.setCaptureTime("0.5");
            if (!device.record())
                std::exit(4);
            ::raise(SIGTERM);
            std::exit(3);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

} // namespace
