#include "side_windows/ClipForm.h"
#include "support/MainWindowAccess.h"
#include "support/MainWindowFixture.h"

#include <QCloseEvent>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

/// The clip window on its own, beside a started main window.
class ClipFormTest : public MainWindowFixture {
protected:
    void SetUp() override { start(); }
    ClipForm *makeClip()
    {
        clip =
            new ClipForm(window(), fake.clipboard, profileOf(window()), loadedWindowsOf(window()));
        return clip;
    }
    QImage picture(QSize size) const
    {
        QImage image(size, QImage::Format_RGB888);
        image.fill(QColor(200, 30, 30));
        image.setPixelColor(0, 0, QColor(0, 255, 0));
        image.setPixelColor(size.width() - 1, size.height() - 1, QColor(0, 0, 255));
        return image;
    }

    QPointer<ClipForm> clip;
};

TEST_F(ClipFormTest, IsASmallToolWindowThatRegistersItself)
{
    makeClip();
    EXPECT_EQ(clip->windowTitle(), "Clip");
    EXPECT_EQ(clip->windowType(), Qt::Tool); // no taskbar entry
    EXPECT_TRUE(clip->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(clip->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(clip->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(clip->parentWidget(), nullptr); // no owner
    EXPECT_EQ(clip->size(), QSize(637, 478));
    EXPECT_TRUE(loadedWindowsOf(window()).isLoaded(clip));
    EXPECT_EQ(loadedWindowsOf(window()).count(), 2);
}

// The window's 637 by 478 is larger than the picture, which leaves background on both sides: the
// last pixel is at 319, 239, and column 320 and row 240 are already outside.
TEST_F(ClipFormTest, DrawsThePictureUnscaledFromTheTopLeftOnTheBackground)
{
    makeClip();
    fake.clipboard.setImage(picture(QSize(320, 240)));
    clip->show();
    clip->GetClipBoard();

    const QImage shown = clip->grab().toImage();
    const QColor background = clip->palette().color(QPalette::Base);
    EXPECT_EQ(shown.pixelColor(0, 0), QColor(0, 255, 0));
    EXPECT_EQ(shown.pixelColor(319, 239), QColor(0, 0, 255));
    EXPECT_EQ(shown.pixelColor(100, 100), QColor(200, 30, 30));
    EXPECT_EQ(shown.pixelColor(320, 100), background); // right of the picture
    EXPECT_EQ(shown.pixelColor(100, 240), background); // below it
}

TEST_F(ClipFormTest, SmallerWindowShowsTheTopLeftPart)
{
    makeClip();
    clip->resize(100, 80);
    fake.clipboard.setImage(picture(QSize(640, 480)));
    clip->show();
    clip->GetClipBoard();
    const QImage shown = clip->grab().toImage();
    EXPECT_EQ(shown.size(), QSize(100, 80));
    EXPECT_EQ(shown.pixelColor(0, 0), QColor(0, 255, 0));
    // Still the red fill, because the blue corner at 639, 479 is cut off; a picture scaled to fit
    // would show blue here.
    EXPECT_EQ(shown.pixelColor(99, 79), QColor(200, 30, 30));
}

TEST_F(ClipFormTest, APartialRepaintShowsThatPartOfThePicture)
{
    makeClip();
    QImage image = picture(QSize(320, 240));
    // A single yellow pixel shows whether the partial repaint starts at the right place in the
    // picture.
    image.setPixelColor(50, 60, QColor(255, 255, 0));
    fake.clipboard.setImage(image);
    clip->show();
    clip->GetClipBoard();
    const QColor background = clip->palette().color(QPalette::Base);
    // Inside the picture, and across its right edge onto the background.
    const QImage inside = clip->grab(QRect(50, 60, 20, 10)).toImage();
    // Coordinates in the grabbed image count from the corner of the rectangle, so 0, 0 is the
    // picture's 50, 60.
    EXPECT_EQ(inside.pixelColor(0, 0), QColor(255, 255, 0));
    EXPECT_EQ(inside.pixelColor(1, 1), QColor(200, 30, 30));
    const QImage edge = clip->grab(QRect(310, 230, 20, 20)).toImage();
    // 310 + 9 = 319 and 230 + 9 = 239; one column or row further the background begins.
    EXPECT_EQ(edge.pixelColor(9, 9), QColor(0, 0, 255)); // the picture's last pixel
    EXPECT_EQ(edge.pixelColor(10, 5), background);
    EXPECT_EQ(edge.pixelColor(5, 10), background);
}

// Each still replaces the picture, which the window shares with the clipboard instead of
// copying it: the pixels shown are the clipboard's own.
TEST_F(ClipFormTest, EachStillReplacesThePictureSharedWithTheClipboard)
{
    makeClip();
    clip->show();
    const QColor colours[] = {QColor(200, 30, 30), QColor(10, 20, 30), QColor(90, 200, 90)};
    for (const QColor &colour : colours) {
        QImage frame(QSize(64, 48), QImage::Format_RGB32);
        frame.fill(colour);
        fake.clipboard.setImage(frame);
        clip->GetClipBoard();
        const QImage shown = clip->picture();
        EXPECT_EQ(shown.pixelColor(63, 47), colour);
        EXPECT_EQ(clip->grab().toImage().pixelColor(10, 10), colour);
        // Equal addresses mean one shared buffer. constBits() is needed for this, as bits() would
        // detach the image and make a copy.
        EXPECT_EQ(shown.constBits(), fake.clipboard.image().constBits());
    }
}

// A picture the clipboard makes only when read is made when the window paints it, once, also
// for a paste afterwards. Stills taken back to back before the window paints replace one
// another: only the one shown is made.
TEST_F(ClipFormTest, MakesOnlyThePictureItPaints)
{
    makeClip();
    clip->show();
    int earlierMade = 0, made = 0;
    // Mirrored both ways, the earlier picture has its green and blue corners swapped, so painting
    // it by mistake would fail the pixel checks below.
    const QImage earlier = picture(QSize(64, 48)).mirrored(true, true);
    const QImage frame = picture(QSize(64, 48));
    fake.clipboard.setPicture(ClipPicture(earlier.size(), ClipPicture::nextKey(), [&] {
        ++earlierMade;
        return earlier;
    }));
    clip->GetClipBoard();
    fake.clipboard.setPicture(ClipPicture(frame.size(), ClipPicture::nextKey(), [&] {
        ++made;
        return frame;
    }));
    clip->GetClipBoard();
    // Taking the picture over must not run its maker; the grab below is what makes the window
    // paint.
    EXPECT_EQ(made, 0) << "made before the window painted";
    const QImage shown = clip->grab().toImage();
    EXPECT_EQ(shown.pixelColor(0, 0), QColor(0, 255, 0));
    EXPECT_EQ(shown.pixelColor(63, 47), QColor(0, 0, 255));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(earlierMade, 0);
    // Reading the clipboard and the window afterwards gives the picture already made, so the count
    // stays at 1.
    EXPECT_EQ(fake.clipboard.image(), frame);
    EXPECT_EQ(clip->picture(), frame);
    EXPECT_EQ(made, 1);
}

/// A grab's picture of `frame` as the engine hands it out, made or drawn on request: counts
/// each making, and records the part of each drawing. It draws as a decoder would, writing the
/// memory of the target, on which the window's painter is still open.
ClipPicture drawablePicture(const QImage &frame, int *made, QList<QSize> *drawn)
{
    return ClipPicture(
        frame.size(), ClipPicture::nextKey(),
        [=] {
            ++*made;
            return frame;
        },
        [=](QImage &target, QSize part) {
            *drawn << part;
            for (int y = 0; y < part.height(); ++y)
                std::memcpy(target.scanLine(y), frame.constScanLine(y), size_t(part.width()) * 4);
            return true;
        });
}

// A picture that can be drawn without being made goes straight into what the window paints
// into when all of its visible part is repainted: the still's 640 x 480 into the window's
// 637 x 478. A repaint of less makes the picture and draws from it.
TEST_F(ClipFormTest, DrawsAnUnmadePictureStraightWhenAllItShowsIsRepainted)
{
    makeClip();
    clip->show();
    const QImage frame = picture(QSize(640, 480)).convertToFormat(QImage::Format_RGB32);
    int made = 0;
    QList<QSize> drawn;
    fake.clipboard.setPicture(drawablePicture(frame, &made, &drawn));
    clip->GetClipBoard();
    const QImage shown = clip->grab().toImage();
    EXPECT_EQ(drawn, QList<QSize>{clip->size()});
    EXPECT_EQ(made, 0);
    EXPECT_EQ(shown.pixelColor(0, 0), QColor(0, 255, 0));
    EXPECT_EQ(shown.pixelColor(636, 477), QColor(200, 30, 30));

    const QImage part = clip->grab(QRect(10, 10, 20, 20)).toImage();
    EXPECT_EQ(drawn.size(), 1);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(part.pixelColor(0, 0), QColor(200, 30, 30));
    // Made now: drawn from the picture from here on.
    EXPECT_EQ(clip->grab().toImage().pixelColor(0, 0), QColor(0, 255, 0));
    EXPECT_EQ(drawn.size(), 1);
    EXPECT_EQ(made, 1);

    // A smaller one, on the background.
    fake.clipboard.setPicture(drawablePicture(frame.copy(0, 0, 320, 240), &made, &drawn));
    clip->GetClipBoard();
    const QImage onBackground = clip->grab().toImage();
    EXPECT_EQ(drawn.last(), QSize(320, 240));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(onBackground.pixelColor(0, 0), QColor(0, 255, 0));
    EXPECT_EQ(onBackground.pixelColor(320, 100), clip->palette().color(QPalette::Base));
    EXPECT_EQ(onBackground.pixelColor(100, 240), clip->palette().color(QPalette::Base));
}

/// The clip window on a desktop scaled by 2, where a window pixel is two device pixels each way:
/// side_windows.clip_at_scale_2 runs these with QT_SCALE_FACTOR=2 (at scale 1 they skip).
class ClipFormAtScale : public ClipFormTest {
protected:
    void SetUp() override
    {
        ClipFormTest::SetUp();
        makeClip();
        if (clip->devicePixelRatioF() != 2.0)
            GTEST_SKIP() << "runs with QT_SCALE_FACTOR=2 (side_windows.clip_at_scale_2)";
    }
};

// The still is drawn at the window's scale, as every other window of the desktop is: a 320 x
// 240 still covers 640 x 480 device pixels of the window, and the background the rest. Drawn
// from a ready picture and from a grab's picture that nothing has made yet.
TEST_F(ClipFormAtScale, DrawsTheStillAtTheWindowsScale)
{
    const QImage frame = picture(QSize(320, 240)).convertToFormat(QImage::Format_RGB32);
    int made = 0;
    QList<QSize> drawn;
    const ClipPicture pictures[] = {ClipPicture(frame), drawablePicture(frame, &made, &drawn)};
    clip->show();
    for (const ClipPicture &still : pictures) {
        fake.clipboard.setPicture(still);
        clip->GetClipBoard();
        const QImage shown = clip->grab().toImage();
        const QColor background = clip->palette().color(QPalette::Base);
        ASSERT_EQ(shown.size(), clip->size() * 2);
        EXPECT_EQ(shown.pixelColor(0, 0), QColor(0, 255, 0));
        EXPECT_EQ(shown.pixelColor(1, 1), QColor(0, 255, 0)); // one still pixel, 2 x 2 device
        EXPECT_EQ(shown.pixelColor(2, 2), QColor(200, 30, 30));
        EXPECT_EQ(shown.pixelColor(400, 300), QColor(200, 30, 30));
        EXPECT_EQ(shown.pixelColor(638, 478), QColor(0, 0, 255));
        EXPECT_EQ(shown.pixelColor(639, 479), QColor(0, 0, 255));
        EXPECT_EQ(shown.pixelColor(640, 100), background);
        EXPECT_EQ(shown.pixelColor(100, 480), background);
        // A repaint of a part draws that part at the same scale.
        const QImage part = clip->grab(QRect(310, 230, 20, 20)).toImage();
        EXPECT_EQ(part.pixelColor(18, 18), QColor(0, 0, 255));
        EXPECT_EQ(part.pixelColor(10, 10), QColor(200, 30, 30));
        EXPECT_EQ(part.pixelColor(21, 10), background);
    }
    // The straight draw into the window's memory is one still pixel a device pixel: here the
    // picture is made and scaled instead.
    EXPECT_TRUE(drawn.isEmpty());
    EXPECT_EQ(made, 1);
}

// The clip window's outer size is the capture size: the still fills it, at any scale.
TEST_F(ClipFormAtScale, AStillOfTheCaptureSizeFillsTheWindow)
{
    clip->resize(640, 480);
    fake.clipboard.setImage(picture(QSize(640, 480)));
    clip->show();
    clip->GetClipBoard();
    const QImage shown = clip->grab().toImage();
    ASSERT_EQ(shown.size(), QSize(1280, 960));
    EXPECT_EQ(shown.pixelColor(1279, 959), QColor(0, 0, 255));
    EXPECT_EQ(shown.pixelColor(1000, 900), QColor(200, 30, 30));
}

TEST_F(ClipFormTest, EmptyClipboardLeavesNoPicture)
{
    makeClip();
    // A first picture is taken so that the null image at the end shows a replacement, not just the
    // state at the start.
    fake.clipboard.setImage(picture(QSize(32, 32)));
    clip->GetClipBoard();
    fake.clipboard.setImage(QImage());
    clip->GetClipBoard();
    EXPECT_TRUE(clip->picture().isNull());
}

TEST_F(ClipFormTest, SavesItsPlacementOnlyWithTwoWindowsLoaded)
{
    makeClip();
    clip->move(123, 45);
    clip->show();
    QWidget chooser;
    loadedWindowsOf(window()).loaded(&chooser);
    clip->GetClipBoard();
    EXPECT_FALSE(readProfile().contains("Left1"));

    loadedWindowsOf(window()).unloaded(&chooser);
    clip->GetClipBoard();
    EXPECT_EQ(readProfile().value("Left1"), "123");
    EXPECT_EQ(readProfile().value("Top1"), "45");
}

TEST_F(ClipFormTest, CloseBoxUnloadsAndDeletesIt)
{
    makeClip();
    clip->show();
    EXPECT_TRUE(clip->close());
    EXPECT_FALSE(loadedWindowsOf(window()).isLoaded(clip));
    EXPECT_EQ(loadedWindowsOf(window()).count(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(clip.isNull());
}

// Alt+F4 under a window manager arrives as the window manager's close request, which asks a
// running burst to stop; the program's own close asks for nothing.
TEST_F(ClipFormTest, AsksForTheStopOnlyWhenTheCloseComesFromOutside)
{
    const struct {
        const char *what;
        std::function<void(ClipForm &)> close;
        int stopRequests;
    } cases[] = {
        {"the window manager's close request",
         [](ClipForm &c) {
             QCloseEvent close;
             QCoreApplication::sendEvent(c.windowHandle(), &close);
         },
         1},
        {"the program's close", [](ClipForm &c) { c.close(); }, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        makeClip();
        clip->show();
        QSignalSpy stop(clip.data(), &ClipForm::stopRequested);
        c.close(*clip);
        EXPECT_EQ(stop.count(), c.stopRequests);
        EXPECT_FALSE(loadedWindowsOf(window()).isLoaded(clip));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(clip.isNull());
    }
}

TEST_F(ClipFormTest, GoesWithTheMainWindow)
{
    makeClip();
    clip->show();
    start(); // the first main window is destroyed and a new one built
    // Unlike after a close, the test sends no deferred delete: the clip window must be gone once
    // start() returns.
    EXPECT_TRUE(clip.isNull());
}

} // namespace
