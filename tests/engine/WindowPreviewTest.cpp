#include "engine/WindowPreview.h"
#include "engine/GstCaptureDevice.h"
#include "platform/BuildPaths.h"
#include "support/FakePlatform.h"
#include "support/GstCaptureDeviceTesting.h"
#include "support/TempFolder.h"
#include "support/XvfbDisplay.h"

#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

struct WindowPreviewTesting {
    /// Why the preview stopped drawing; empty while it draws or never began.
    static QString failure(const WindowPreview &preview)
    {
        std::lock_guard lock(preview.m_mutex);
        return preview.m_failure;
    }
};

// These run against a real X server: the one in DISPLAY, else one of the test's own.
namespace {

struct FreeReply {
    void operator()(void *p) const { std::free(p); }
};

/// A connection of the test's own and top-level windows made on it, as a program's would be.
class XDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        ASSERT_TRUE(ensureXDisplay(&why)) << qPrintable(why);
        conn = xcb_connect(nullptr, nullptr);
        ASSERT_EQ(xcb_connection_has_error(conn), 0);
        screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    }

    void TearDown() override
    {
        if (conn)
            xcb_disconnect(conn);
    }

    /// A window of `size`, mapped unless `mapped` is false; InputOutput unless `inputOnly`.
    xcb_window_t makeWindow(QSize size, bool inputOnly = false, bool mapped = true)
    {
        const xcb_window_t window = xcb_generate_id(conn);
        const uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(conn, inputOnly ? 0 : XCB_COPY_FROM_PARENT, window, screen->root, 0, 0,
                          uint16_t(size.width()), uint16_t(size.height()), 0,
                          inputOnly ? XCB_WINDOW_CLASS_INPUT_ONLY : XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT,
                          inputOnly ? XCB_CW_EVENT_MASK : XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                          inputOnly ? values + 1 : values);
        if (mapped)
            xcb_map_window(conn, window);
        sync();
        return window;
    }

    /// Waits until the server has done everything this connection asked of it.
    void sync() { std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr)); }

    /// The window's pixels as the server holds them, 0xRRGGBB each.
    QImage contents(xcb_window_t window, QSize size)
    {
        std::unique_ptr<xcb_get_image_reply_t, FreeReply> image(
            xcb_get_image_reply(conn,
                                xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                              uint16_t(size.width()), uint16_t(size.height()), ~0u),
                                nullptr));
        if (!image)
            return {};
        QImage copy(xcb_get_image_data(image.get()), size.width(), size.height(), size.width() * 4,
                    QImage::Format_RGB32);
        return copy.copy();
    }

    xcb_connection_t *conn = nullptr;
    xcb_screen_t *screen = nullptr;
};

QImage pattern(QSize size, int seed)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7 + seed) & 0xff, (y * 5 + seed) & 0xff, seed & 0xff));
    return image;
}

using WindowPreviewTest = XDisplay;

TEST_F(WindowPreviewTest, DrawsFramesOfTheWindowsSizeAndFollowsItsResize)
{
    const QSize size(64, 48);
    const xcb_window_t window = makeWindow(size);
    WindowPreview preview;
    ASSERT_TRUE(preview.setWindow(window)) << WindowPreviewTesting::failure(preview).toStdString();
    EXPECT_TRUE(preview.drawing());

    // A frame of a stride wider than its rows, as GStreamer's buffers may be.
    const QImage wide = pattern(QSize(70, 48), 3);
    const QImage first = wide.copy(0, 0, 64, 48);
    const QImage strided(wide.constBits(), 64, 48, wide.bytesPerLine(), QImage::Format_RGB32);
    ASSERT_TRUE(preview.draw(strided));
    // The next draw waits until the server has read the segment out: the first is in.
    ASSERT_TRUE(preview.draw(strided));
    EXPECT_EQ(contents(window, size), first);

    const QImage second = pattern(size, 90);
    ASSERT_TRUE(preview.draw(second));
    ASSERT_TRUE(preview.draw(second));
    EXPECT_EQ(contents(window, size), second);

    // A frame of another size is left to the caller, and drawing goes on.
    EXPECT_FALSE(preview.draw(pattern(QSize(32, 24), 1)));
    EXPECT_TRUE(preview.drawing());

    const uint32_t bigger[] = {80, 60};
    xcb_configure_window(conn, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, bigger);
    sync();
    const QImage resized = pattern(QSize(80, 60), 20);
    EXPECT_TRUE(QTest::qWaitFor([&] { return preview.draw(resized); }, 5000));
    ASSERT_TRUE(preview.draw(resized));
    EXPECT_EQ(contents(window, QSize(80, 60)), resized);

    EXPECT_TRUE(preview.setWindow(0));
    EXPECT_FALSE(preview.drawing());
    EXPECT_FALSE(preview.draw(resized));
}

TEST_F(WindowPreviewTest, StopsAndSaysWhyWhenTheWindowCannotBeDrawnInto)
{
    const struct {
        const char *what;
        quintptr window;
    } cases[] = {
        {"an id that is no window", quintptr(screen->root) + 0x0fffff},
        {"an input-only window", makeWindow(QSize(64, 48), true)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WindowPreview preview;
        EXPECT_FALSE(preview.setWindow(c.window));
        EXPECT_FALSE(preview.drawing());
        EXPECT_FALSE(WindowPreviewTesting::failure(preview).isEmpty());
        EXPECT_FALSE(preview.draw(pattern(QSize(64, 48), 1)));
    }
}

TEST_F(WindowPreviewTest, AWindowThatGoesAwayStopsTheDrawingWithoutHarm)
{
    const QSize size(64, 48);
    const xcb_window_t window = makeWindow(size);
    WindowPreview preview;
    ASSERT_TRUE(preview.setWindow(window));
    ASSERT_TRUE(preview.draw(pattern(size, 1)));
    xcb_destroy_window(conn, window);
    sync();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !preview.draw(pattern(size, 2)); }, 5000));
    EXPECT_FALSE(preview.drawing());
    EXPECT_FALSE(WindowPreviewTesting::failure(preview).isEmpty());
    // A window handed over again is drawn into.
    const xcb_window_t next = makeWindow(size);
    ASSERT_TRUE(preview.setWindow(next));
    EXPECT_TRUE(WindowPreviewTesting::failure(preview).isEmpty());
    EXPECT_TRUE(preview.draw(pattern(size, 3)));
}

/// `from`'s pixels written into `to`, a picture of the same size, in place.
void paintInto(QImage &to, const QImage &from)
{
    const uchar *before = to.constBits();
    for (int y = 0; y < to.height(); ++y)
        std::memcpy(to.scanLine(y), from.constScanLine(y), std::size_t(to.width()) * 4);
    ASSERT_EQ(to.constBits(), before) << "the picture was copied, not written";
}

TEST_F(WindowPreviewTest, SharedPicturesGoInFromTheirOwnMemoryAndOutliveThePreview)
{
    const QSize size(64, 48);
    const xcb_window_t window = makeWindow(size);
    auto preview = std::make_unique<WindowPreview>();
    ASSERT_TRUE(preview->setWindow(window));

    QImage picture = WindowPreview::sharedPicture(size);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.format(), QImage::Format_RGB32);
    EXPECT_EQ(picture.bytesPerLine(), size.width() * 4);
    paintInto(picture, pattern(size, 5));
    ASSERT_TRUE(preview->drawAndWait(picture));
    EXPECT_EQ(contents(window, size), pattern(size, 5));
    // Written again where it is, once the server has read it: the window shows what it holds
    // now, not what a copy held.
    paintInto(picture, pattern(size, 6));
    ASSERT_TRUE(preview->drawAndWait(picture));
    EXPECT_EQ(contents(window, size), pattern(size, 6));
    // Read where it is when the server gets to it: written after the draw but before the
    // server (held by this connection) could read it, the window shows it as written last.
    xcb_grab_server(conn);
    sync();
    ASSERT_TRUE(preview->draw(picture));
    paintInto(picture, pattern(size, 7));
    xcb_ungrab_server(conn);
    sync();
    EXPECT_TRUE(QTest::qWaitFor([&] { return contents(window, size) != pattern(size, 6); }, 5000));
    EXPECT_EQ(contents(window, size), pattern(size, 7)) << "the picture was copied";

    // Pictures let go and new ones made, perhaps at the same addresses: each shows its own.
    picture = QImage();
    for (int seed = 10; seed < 14; ++seed) {
        QImage next = WindowPreview::sharedPicture(size);
        ASSERT_FALSE(next.isNull());
        paintInto(next, pattern(size, seed));
        ASSERT_TRUE(preview->drawAndWait(next));
        EXPECT_EQ(contents(window, size), pattern(size, seed)) << "picture " << seed;
        picture = next;
    }
    // One of another size is left to the caller, as any frame.
    EXPECT_FALSE(preview->draw(WindowPreview::sharedPicture(QSize(32, 24))));

    // Another window, drawn over a connection of its own, takes the same picture.
    const xcb_window_t next = makeWindow(size);
    ASSERT_TRUE(preview->setWindow(next));
    ASSERT_TRUE(preview->drawAndWait(picture));
    EXPECT_EQ(contents(next, size), pattern(size, 13));

    // The picture stays whole after the preview goes, as the engine's newest frame does.
    preview.reset();
    EXPECT_EQ(picture, pattern(size, 13));
    EXPECT_TRUE(WindowPreview::sharedPicture(QSize()).isNull());
}

/// The engine on the test pattern, its preview at 320 x 240, with a window of that size.
class GstWindowPreview : public XDisplay {
protected:
    void SetUp() override
    {
        XDisplay::SetUp();
        if (HasFatalFailure())
            return;
        folder.write(QStringLiteral("capture.ini"), config());
        paths.programFolder = folder.path();
        paths.captureFile = folder.file(QStringLiteral("cache/tavrelo/Tavrelo_temp.avi"));
        device = std::make_unique<GstCaptureDevice>(paths, clipboard);
        QObject::connect(device.get(), &CaptureDevice::previewFrameChanged, [this] { ++changes; });
        ASSERT_TRUE(device->formatAvailable());
    }

    virtual QByteArray config() const { return "[capture]\nsource=test\n"; }

    void TearDown() override
    {
        if (device)
            device->setPreviewWindow(0);
        device.reset();
        XDisplay::TearDown();
    }

    /// Waits until the window, of `size`, shows something other than `before`.
    QImage nextLook(xcb_window_t window, const QImage &before, QSize size = kSize)
    {
        QImage now;
        const bool changed = QTest::qWaitFor(
            [&] {
                now = contents(window, size);
                return !now.isNull() && now != before;
            },
            5000);
        EXPECT_TRUE(changed) << "the window did not change";
        return now;
    }

    static constexpr QSize kSize{320, 240};
    TempFolder folder;
    BuildPaths paths;
    FakeClipboard clipboard;
    std::unique_ptr<GstCaptureDevice> device;
    int changes = 0;
};

TEST_F(GstWindowPreview, DrawsTheMovingPatternIntoTheWindowWithoutAnnouncingEachFrame)
{
    const xcb_window_t window = makeWindow(kSize);
    device->setPreviewWindow(window);
    ASSERT_TRUE(device->previewDrawnInWindow());
    // Nothing paints here but the engine: the window changes only if it draws the frames.
    QImage look = nextLook(window, contents(window, kSize));
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes > 0; }, 5000)); // the first frame
    const int announced = changes;
    for (int i = 0; i < 3; ++i)
        look = nextLook(window, look);
    // At most one announcement queued before the window was handed over.
    EXPECT_LE(changes, announced + 1);
    EXPECT_TRUE(device->previewDrawnInWindow());
    // Grabs still come from the full-size frame.
    device->setCaptureWidth("640");
    device->setCaptureHeight("480");
    ASSERT_TRUE(device->grabFrame()) << device->lastError().toStdString();
    EXPECT_EQ(clipboard.image().size(), QSize(640, 480));
}

TEST_F(GstWindowPreview, AFrameAlreadyThereIsInTheWindowAsItIsHandedOver)
{
    // The camera opened ahead of the window: its newest frame is waiting when the window comes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes > 0; }, 5000));
    const xcb_window_t window = makeWindow(kSize);
    const QImage blank = contents(window, kSize);
    device->setPreviewWindow(window);
    ASSERT_TRUE(device->previewDrawnInWindow());
    // Shown at once, not only with the camera's next frame, up to a frame's time later.
    EXPECT_NE(contents(window, kSize), blank);
}

TEST_F(GstWindowPreview, AWindowNotShownYetTakesTheFrameAlreadyThereWithoutWaitingForIt)
{
    // The control's window may be handed over before the server shows it: the frame waiting
    // then goes in without the hand-over waiting for the window to appear.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes > 0; }, 5000));
    const xcb_window_t window = makeWindow(kSize, false, false);
    device->setPreviewWindow(window);
    ASSERT_TRUE(device->previewDrawnInWindow());
    xcb_map_window(conn, window);
    sync();
    nextLook(window, contents(window, kSize));
    EXPECT_TRUE(device->previewDrawnInWindow());
}

TEST_F(GstWindowPreview, FallsBackToAnnouncingEveryFrameWhenTheWindowFails)
{
    // No window by that id: nothing is drawn, every frame goes to Qt as without a window.
    device->setPreviewWindow(quintptr(screen->root) + 0x0fffff);
    EXPECT_FALSE(device->previewDrawnInWindow());
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes > 5; }, 5000));

    // A window that goes while it is drawn into.
    const xcb_window_t window = makeWindow(kSize);
    device->setPreviewWindow(window);
    ASSERT_TRUE(device->previewDrawnInWindow());
    nextLook(window, contents(window, kSize));
    xcb_destroy_window(conn, window);
    sync();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !device->previewDrawnInWindow(); }, 5000));
    const int before = changes;
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes > before + 5; }, 5000));
    EXPECT_EQ(device->previewFrame().size(), kSize);
}

TEST_F(GstWindowPreview, FramesOfAnotherSizeThanTheWindowAreLeftToQt)
{
    const xcb_window_t window = makeWindow(QSize(200, 100));
    device->setPreviewWindow(window);
    ASSERT_TRUE(device->previewDrawnInWindow());
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes > 5; }, 5000));
    // The control takes the window's size: its frames go into the window from then on.
    device->putWidth(200);
    device->putHeight(100);
    const QSize size(200, 100);
    QImage look = nextLook(window, contents(window, size), size);
    EXPECT_EQ(device->previewFrame().size(), size);
    const int announced = changes;
    for (int i = 0; i < 3; ++i)
        look = nextLook(window, look, size);
    EXPECT_LE(changes, announced + 1);
}

} // namespace

/// The simulated camera's Motion JPEG at 720p, its frames stored as they come: the preview
/// decodes them into pictures the window is drawn from.
class CameraWindowPreview : public GstWindowPreview {
protected:
    QByteArray config() const override { return "[capture]\nsource=test-camera\n"; }
};

TEST_F(CameraWindowPreview, DrawsTheCamerasFramesIntoTheWindowAsTheyAreDecoded)
{
    device->setCaptureWidth("1280");
    device->setCaptureHeight("720");
    ASSERT_TRUE(device->formatAvailable());
    ASSERT_TRUE(inside(*device).passThrough());
    const xcb_window_t window = makeWindow(kSize);
    device->setPreviewWindow(window);
    ASSERT_TRUE(device->previewDrawnInWindow());
    // What the window shows is the newest frame as decoded, pixel for pixel.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QImage frame = device->previewFrame();
            return frame.size() == kSize && contents(window, kSize) == frame;
        },
        5000));
    // The frames decoded before the window was handed over went to Qt to paint; their
    // announcements may still be queued. From here on the frames go into the window alone.
    QCoreApplication::processEvents();
    QImage look = contents(window, kSize);
    const int announced = changes;
    for (int i = 0; i < 3; ++i)
        look = nextLook(window, look);
    EXPECT_LE(changes, announced + 1);
    EXPECT_TRUE(device->previewDrawnInWindow());
}
