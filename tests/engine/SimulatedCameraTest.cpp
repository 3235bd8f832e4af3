/*
 * Checks a capture device from end to end against a simulated USB camera: the camera mode it
 * picks, what it puts on the clipboard and into the AVI file, and how it reports faults and
 * recovers from them. The fixture writes capture.ini first and builds the device on first use;
 * tests then put size and rate, grab or record, and read the movie back from disk. Stored chunks
 * are compared byte for byte with the camera's JPEG frames, which tells a frame kept as sent from
 * one encoded again. Preview and retries advance on the Qt event loop, so tests wait with
 * qWaitFor.
 */
#include "engine/SimulatedCamera.h"
#include "capture/VideoCap.h"
#include "engine/AviFile.h"
#include "engine/GstCaptureDevice.h"
#include "platform/BuildPaths.h"
#include "support/FakePlatform.h"
#include "support/GstCaptureDeviceTesting.h"
#include "support/TempFolder.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

/// The payloads of every video chunk ("00db", "00dc") of an AVI, in file order, across every RIFF.
QList<QByteArray> aviVideoFrames(const QString &path)
{
    QFile file(path);
    QList<QByteArray> frames;
    // A movie that cannot be opened gives an empty list, the same as a movie without frames.
    if (!file.open(QIODevice::ReadOnly))
        return frames;
    const QByteArray all = file.readAll();
    std::function<void(qsizetype, qsizetype)> walk = [&](qsizetype at, qsizetype end) {
        // A chunk header is eight bytes, four of id and four of little-endian size, so fewer bytes
        // than that end the level.
        while (at + 8 <= end) {
            const QByteArray id = all.mid(at, 4);
            const quint32 size = qFromLittleEndian<quint32>(all.constData() + at + 4);
            const qsizetype body = at + 8;
            // A chunk said to reach past the end of the file ends this level; the frames found
            // before it are kept.
            if (body + qsizetype(size) > all.size())
                return;
            // The body of a RIFF or LIST opens with a four-byte type, and its chunks follow that.
            // The type has to be stepped over, or it would be read as a chunk id.
            if (id == "RIFF" || id == "LIST")
                walk(body + 4, body + size);
            else if (id == "00dc" || id == "00db")
                frames << all.mid(body, size);
            // Chunks start at even offsets and the pad byte is not counted in the size: a body of
            // 5 bytes puts the next header 6 bytes on.
            at = body + size + (size & 1);
        }
    };
    walk(0, all.size());
    return frames;
}

/// The largest difference of one colour channel between two images of the same size.
int largestDifference(const QImage &a, const QImage &b)
{
    // Both go to one 32-bit layout, so that the rows can be read as QRgb whatever format each
    // image came in.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    // 256 is more than two 8-bit channels can differ, so images of unequal size fail whatever
    // limit the caller sets up to 255.
    if (x.size() != y.size())
        return 256;
    int largest = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            largest = std::max({largest, std::abs(qRed(p[col]) - qRed(q[col])),
                                std::abs(qGreen(p[col]) - qGreen(q[col])),
                                std::abs(qBlue(p[col]) - qBlue(q[col]))});
        }
    }
    return largest;
}

/// Runs `act` on the next modal dialog as soon as it opens.
void onNextDialog(std::function<void(QDialog &)> act)
{
    // Has to be called before the dialog is opened: a modal dialog blocks its caller, and only its
    // own event loop lets this timer fire.
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            // Stopped before `act` runs, so that one call answers one dialog. The timer is in the
            // middle of its own signal here, hence deleteLater and not delete.
            timer->stop();
            timer->deleteLater();
            act(*dialog);
        }
    });
    timer->start(20);
}

/// A station whose capture.ini names the simulated USB camera.
class TestCamera : public ::testing::Test {
protected:
    // `extra` follows the source line and so falls under [capture]; it takes whole lines, each
    // with its line break.
    explicit TestCamera(const QByteArray &extra = {})
    {
        folder.write(QStringLiteral("capture.ini"), "[capture]\nsource=test-camera\n" + extra);
        paths.programFolder = folder.path();
        paths.captureFile = folder.file(QStringLiteral("cache/Tavrelo_temp.avi"));
    }

    // Built on the first call, by when the constructor has written capture.ini and filled in the
    // paths. Later calls return the same device.
    GstCaptureDevice &device()
    {
        if (!m_device)
            m_device = std::make_unique<GstCaptureDevice>(paths, clipboard);
        return *m_device;
    }

    void putSize(QSize size)
    {
        device().setCaptureWidth(QString::number(size.width()));
        device().setCaptureHeight(QString::number(size.height()));
    }

    bool present() { return device().formatAvailable() && device().sourceAvailable(); }

    // Sets rate and length, then records to paths.captureFile. The frame count to expect is rate
    // times seconds: "15" and "2" make 30.
    bool record(const QString &rate, const QString &seconds)
    {
        device().setFrameRate(rate);
        device().setCaptureTime(seconds);
        return device().record();
    }

    TempFolder folder;
    BuildPaths paths;
    FakeClipboard clipboard;
    WindowHandles handles;

private:
    // Declared after paths and clipboard, which it is built with, so it is destroyed before them.
    std::unique_ptr<GstCaptureDevice> m_device;
};

struct CameraModeCase {
    // Ends up as the test's name suffix, so it must be unique and hold only characters gtest
    // accepts in a name.
    const char *name;
    // The size asked for, which need not be the mode's own: 1024 x 768 is scaled down from a 1920
    // x 1080 mode.
    QSize size;
    QString rate;
    QString mode;      // the camera's mode the engine runs it in
    bool cameraFrames; // the movie holds the camera's own JPEG frames
};

class TestCameraModes : public TestCamera, public ::testing::WithParamInterface<CameraModeCase> {};

TEST_P(TestCameraModes, GrabsAtTheSizeAndRecordsTheExactFrameCount)
{
    const CameraModeCase &c = GetParam();
    putSize(c.size);
    // The rate is put before the camera is first used because it takes part in the choice of mode:
    // 1280 x 720 runs as MJPEG for 15 fps but as YUY2 for 5 fps.
    device().setFrameRate(c.rate);
    ASSERT_TRUE(present());
    ASSERT_TRUE(inside(device()).cameraMode());
    EXPECT_EQ(modeLabel(*inside(device()).cameraMode()), c.mode);

    ASSERT_TRUE(device().grabFrame()) << device().lastError().toStdString();
    EXPECT_EQ(clipboard.image().size(), c.size);
    if (c.cameraFrames) {
        // The still is one of the camera's frames decoded in full, not the preview enlarged:
        // a decoder's rounding apart, it matches a frame the camera sent.
        const auto sent = SimulatedCamera::frames(c.size);
        // Which frame the grab caught is not known, so each one is tried and the best match
        // counts.
        int closest = 256;
        for (const QByteArray &jpeg : *sent)
            closest = std::min(closest,
                               largestDifference(clipboard.image(), QImage::fromData(jpeg, "JPG")));
        EXPECT_LE(closest, 4);
    }

    ASSERT_TRUE(record(c.rate, QStringLiteral("2"))) << device().lastError().toStdString();
    const AviInfo info = readAviFile(paths.captureFile);
    ASSERT_TRUE(info.ok()) << info.error.toStdString();
    const qint64 expected = qRound(c.rate.toDouble() * 2);
    // The index and the chunks in the movie data are counted apart, so a frame missing from either
    // one shows up.
    EXPECT_EQ(info.indexedFrames(), expected);
    EXPECT_EQ(info.moviVideoChunks, expected);
    EXPECT_DOUBLE_EQ(info.frameRate(), c.rate.toDouble());
    // A bitmap height may be negative, which marks rows stored from the top down; only its
    // magnitude is the size.
    EXPECT_EQ(QSize(info.bitmapWidth, std::abs(info.bitmapHeight)), c.size);

    const QList<QByteArray> stored = aviVideoFrames(paths.captureFile);
    ASSERT_EQ(stored.size(), expected);
    const auto sent = SimulatedCamera::frames(c.size);
    ASSERT_TRUE(sent);
    // Looked up by content: a frame that was scaled or encoded again has other bytes and is not
    // found.
    const QSet<QByteArray> cameraFrames(sent->cbegin(), sent->cend());
    QSet<QByteArray> distinct;
    int fromCamera = 0;
    for (const QByteArray &frame : stored) {
        fromCamera += cameraFrames.contains(frame) ? 1 : 0;
        distinct.insert(frame);
    }
    // All or nothing: of 30 stored frames, 30 must be the camera's own in a pass-through case and
    // 0 in the others.
    EXPECT_EQ(fromCamera, c.cameraFrames ? stored.size() : 0);
    // A moving picture, not one frame repeated.
    EXPECT_GE(distinct.size(), stored.size() / 2);
}

// The two 1280 x 720 cases differ only in rate, and so in mode. The scaled case uses an MJPEG mode
// too, yet its frames cannot be stored as sent because their size changes.
INSTANTIATE_TEST_SUITE_P(
    EachKindOfMode, TestCameraModes,
    ::testing::Values(
        CameraModeCase{"RawVga", {640, 480}, "15", "640 x 480, 30 fps, YUY2", false},
        CameraModeCase{"MjpegHd", {1280, 720}, "15", "1280 x 720, 30 fps, MJPEG", true},
        CameraModeCase{"RawHdAtItsLowRate", {1280, 720}, "5", "1280 x 720, 10 fps, YUY2", false},
        CameraModeCase{"MjpegFullHd", {1920, 1080}, "15", "1920 x 1080, 30 fps, MJPEG", true},
        CameraModeCase{
            "ScaledDownFromFullHd", {1024, 768}, "15", "1920 x 1080, 30 fps, MJPEG", false}),
    [](const auto &info) { return std::string(info.param.name); });

// The movie's rate equals the camera's 30 fps, so two seconds take 60 consecutive frames, one for
// one.
TEST_F(TestCamera, HdAtThirtyFramesStoresEveryFrameAsTheCameraSentIt)
{
    putSize({1280, 720});
    ASSERT_TRUE(record(QStringLiteral("30"), QStringLiteral("2")))
        << device().lastError().toStdString();
    const QList<QByteArray> stored = aviVideoFrames(paths.captureFile);
    ASSERT_EQ(stored.size(), 60);
    const auto sent = SimulatedCamera::frames({1280, 720});
    // Frame for frame in the camera's order: none dropped, none repeated, none re-encoded.
    const qsizetype first = sent->indexOf(stored.first());
    // Recording may start anywhere in the camera's loop; -1 would mean that the first stored frame
    // is not one of its own.
    ASSERT_GE(first, 0);
    // The order wraps at the end of the loop: with ten frames and a start at 7, stored frame 4
    // must be camera frame 1.
    for (int i = 0; i < stored.size(); ++i)
        EXPECT_EQ(stored[i], sent->at((first + i) % sent->size())) << "frame " << i;
}

TEST_F(TestCamera, MotionJpegPreviewFillsTheControlAndLeavesAHeldFrameAsItWas)
{
    putSize({1280, 720});
    ASSERT_TRUE(present());
    ASSERT_TRUE(inside(device()).passThrough());
    EXPECT_TRUE(QTest::qWaitFor([&] { return device().previewFrame().size() == QSize(320, 240); }));

    // A painter, or anyone, holding a frame: the frames after it go elsewhere.
    const QImage held = device().previewFrame();
    // `held` shares its pixels with the image the device gave out, while copy() makes separate
    // ones. A later frame written into the shared memory would therefore make the two differ.
    const QImage asShown = held.copy();
    QSignalSpy frames(&device(), &CaptureDevice::previewFrameChanged);
    EXPECT_TRUE(QTest::qWaitFor([&] { return frames.size() >= 8; }));
    EXPECT_EQ(held, asShown);
    EXPECT_NE(device().previewFrame(), held) << "the preview stands still";

    // Changes the size of the control, and with it the preview, not the size captured.
    device().putWidth(160);
    device().putHeight(120);
    EXPECT_TRUE(QTest::qWaitFor([&] { return device().previewFrame().size() == QSize(160, 120); }));
    EXPECT_EQ(held, asShown);
}

// 5 fps can be taken from the raw mode's 10 fps, but 25 fps cannot, so the second movie has to
// bring the MJPEG mode back.
TEST_F(TestCamera, ASlowMovieSwitchesToTheRawModeThatReachesItAndBack)
{
    putSize({1280, 720});
    ASSERT_TRUE(present());
    EXPECT_EQ(modeLabel(*inside(device()).cameraMode()), "1280 x 720, 30 fps, MJPEG");
    ASSERT_TRUE(record(QStringLiteral("5"), QStringLiteral("1")))
        << device().lastError().toStdString();
    EXPECT_EQ(modeLabel(*inside(device()).cameraMode()), "1280 x 720, 10 fps, YUY2");
    EXPECT_EQ(readAviFile(paths.captureFile).indexedFrames(), 5);
    ASSERT_TRUE(record(QStringLiteral("25"), QStringLiteral("1")))
        << device().lastError().toStdString();
    EXPECT_EQ(modeLabel(*inside(device()).cameraMode()), "1280 x 720, 30 fps, MJPEG");
    EXPECT_EQ(aviVideoFrames(paths.captureFile).size(), 25);
}

TEST_F(TestCamera, OpensTheCameraOnceOnFirstUseAtTheSizeAskedFor)
{
    // Builds the device and nothing more; neither this nor the puts below may open the camera.
    device();
    EXPECT_EQ(inside(device()).sourceOpenings(), 0);
    putSize({1280, 720});
    device().setCaptureTime(QStringLiteral("5"));
    EXPECT_EQ(inside(device()).sourceOpenings(), 0);
    ASSERT_TRUE(present());
    // The first question opens it, with the size already known. Opening at some other size first
    // and then again would count 2.
    EXPECT_EQ(inside(device()).sourceOpenings(), 1);
    ASSERT_TRUE(inside(device()).cameraMode());
    EXPECT_EQ(inside(device()).cameraMode()->size, QSize(1280, 720));
    ASSERT_TRUE(device().grabFrame());
    QTest::qWait(50); // the size timer of the puts has fired meanwhile
    EXPECT_EQ(inside(device()).sourceOpenings(), 1);
}

// Adds settings that turn pass-through off, so that the same camera mode yields frames encoded by
// the engine.
class TestCameraReencoding : public TestCamera {
protected:
    TestCameraReencoding() : TestCamera("compression=jpeg\nquality=60\n") {}
};

TEST_F(TestCameraReencoding, EncodesTheFramesAgainWhenCaptureIniSaysSo)
{
    putSize({1280, 720});
    ASSERT_TRUE(present());
    EXPECT_FALSE(inside(device()).passThrough());
    EXPECT_FALSE(inside(device()).recordsCameraFrames());
    ASSERT_TRUE(record(QStringLiteral("15"), QStringLiteral("1")));
    const auto sent = SimulatedCamera::frames({1280, 720});
    for (const QByteArray &frame : aviVideoFrames(paths.captureFile))
        EXPECT_FALSE(sent->contains(frame));
}

TEST_F(TestCamera, CompressionDialogKeepsTheChoiceInCaptureIni)
{
    putSize({1280, 720});
    ASSERT_TRUE(present());
    EXPECT_TRUE(inside(device()).passThrough());
    EXPECT_TRUE(inside(device()).recordsCameraFrames());

    // Set up before compressionDialog(), which returns only once the dialog is closed.
    onNextDialog([](QDialog &dialog) {
        dialog.findChild<QRadioButton *>(QStringLiteral("ReencodeButton"))->setChecked(true);
        dialog.accept();
    });
    device().compressionDialog();
    EXPECT_FALSE(inside(device()).recordsCameraFrames());
    const QString ini = folder.file(QStringLiteral("capture.ini"));
    EXPECT_EQ(QSettings(ini, QSettings::IniFormat).value("capture/compression").toString(), "jpeg");
    // A second device on the same paths reads the choice back from capture.ini, so it outlasts the
    // device it was made on.
    EXPECT_FALSE(inside(GstCaptureDevice(paths, clipboard)).passThrough());

    onNextDialog([](QDialog &dialog) {
        dialog.findChild<QRadioButton *>(QStringLiteral("CameraFramesButton"))->setChecked(true);
        dialog.accept();
    });
    device().compressionDialog();
    EXPECT_TRUE(inside(device()).recordsCameraFrames());
    EXPECT_EQ(QSettings(ini, QSettings::IniFormat).value("capture/compression").toString(),
              "camera");
    EXPECT_TRUE(inside(GstCaptureDevice(paths, clipboard)).passThrough());
}

TEST_F(TestCamera, FormatDialogListsTheCamerasModes)
{
    QStringList offered;
    // Fills `offered` by reference, which works because formatDialog() does not return before the
    // handler has run and accepted.
    onNextDialog([&](QDialog &dialog) {
        auto *list = dialog.findChild<QListWidget *>(QStringLiteral("FormatList"));
        for (int i = 0; i < list->count(); ++i)
            offered << list->item(i)->text();
        list->setCurrentRow(offered.indexOf(QStringLiteral("1280 x 720, 30 fps, MJPEG")));
        dialog.accept();
    });
    device().formatDialog();
    // One entry for each size: 1280 x 720 appears as MJPEG only, although the camera has a 10 fps
    // YUY2 mode there as well.
    EXPECT_EQ(offered, QStringList({"320 x 240, 30 fps, YUY2", "640 x 480, 30 fps, YUY2",
                                    "800 x 600, 30 fps, MJPEG", "1280 x 720, 30 fps, MJPEG",
                                    "1920 x 1080, 30 fps, MJPEG"}));
    EXPECT_EQ(device().captureWidth(), 1280);
    EXPECT_EQ(device().captureHeight(), 720);
    ASSERT_TRUE(device().grabFrame());
    EXPECT_EQ(clipboard.image().size(), QSize(1280, 720));
    EXPECT_TRUE(inside(device()).recordsCameraFrames());
}

TEST_F(TestCamera, BusyCameraReadsAbsentNamesItselfAndOpensOnceFree)
{
    // Listening starts before the fault is set, so the first message about it is caught.
    QSignalSpy status(&device(), &CaptureDevice::statusMessage);
    inside(device()).setSourceFault(GstCaptureDeviceTesting::Fault::Busy);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !present(); }));
    EXPECT_FALSE(device().grabFrame());
    // The error must carry the camera's name, "test camera", and say that it is "in use".
    EXPECT_TRUE(device().lastError().contains(QStringLiteral("テストカメラ")));
    EXPECT_TRUE(device().lastError().contains(QStringLiteral("使用中")));
    ASSERT_GE(status.count(), 1);
    EXPECT_TRUE(status.last().at(0).toString().contains(QStringLiteral("使用中")));
    EXPECT_FALSE(record(QStringLiteral("15"), QStringLiteral("1")));

    inside(device()).setSourceFault(GstCaptureDeviceTesting::Fault::None);
    // Waits longer than qWaitFor's usual five seconds, as the camera comes back only with a later
    // attempt to open it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return present(); }, 10000));
    EXPECT_TRUE(device().grabFrame());
}

TEST_F(TestCamera, BusyAtStartUpIsToldInTheStatusLineOnceAndSoIsItsReturn)
{
    // As the start-up does: the gets 18 and 19 come before the status line is handed over.
    VideoCap control(device(), handles);
    inside(device()).setSourceFault(GstCaptureDeviceTesting::Fault::Busy);
    EXPECT_FALSE(control.get(18).toBool());
    QLineEdit status;
    QStringList texts;
    // Connected before the line is handed over, so the busy message written at the hand-over
    // counts as the first text.
    QObject::connect(&status, &QLineEdit::textChanged, [&](const QString &t) { texts << t; });
    control.put(5, handles.handleOf(&status));
    EXPECT_TRUE(status.text().contains(QStringLiteral("テストカメラ")));
    EXPECT_TRUE(status.text().contains(QStringLiteral("使用中")));
    QTest::qWait(2500); // two more attempts to open it meet the same fault
    // Still one text: the failed attempts since then have not changed the line.
    EXPECT_EQ(texts.size(), 1);

    inside(device()).setSourceFault(GstCaptureDeviceTesting::Fault::None);
    // Nothing is asked of the control while waiting, so the second text comes from the engine's
    // own retry.
    EXPECT_TRUE(QTest::qWaitFor([&] { return texts.size() == 2; }, 10000));
    EXPECT_TRUE(status.text().contains(QStringLiteral("使えるようになりました")));
    EXPECT_TRUE(control.get(19).toBool());
}

TEST_F(TestCamera, UnpluggedDuringAPassThroughMovieFailsItAndTheNextOneWorks)
{
    putSize({1280, 720});
    ASSERT_TRUE(present());
    // Fires from the event loop while record() below is under way, half a second into a movie of
    // three.
    QTimer::singleShot(500, &device(), [this] {
        inside(device()).setSourceFault(GstCaptureDeviceTesting::Fault::Unplugged);
    });
    EXPECT_FALSE(record(QStringLiteral("15"), QStringLiteral("3")));
    EXPECT_FALSE(device().lastError().isEmpty());
    // A failed recording leaves no partial movie behind under the capture name.
    EXPECT_FALSE(QFile::exists(paths.captureFile));
    EXPECT_FALSE(present());

    inside(device()).setSourceFault(GstCaptureDeviceTesting::Fault::None);
    EXPECT_TRUE(QTest::qWaitFor([&] { return present(); }, 10000));
    EXPECT_TRUE(record(QStringLiteral("15"), QStringLiteral("1")))
        << device().lastError().toStdString();
    EXPECT_EQ(aviVideoFrames(paths.captureFile).size(), 15);
}

} // namespace
