/*
 * Takes stills through the main window and checks the clip window that shows them. The tests
 * follow one path: set the profile or a setting, call picture_take, let waitForSaves finish the
 * writing, then look at the clip window, the count of loaded windows and the profile. That count
 * decides the placement: with only the main and clip windows loaded, the saved place is restored
 * and later saved again, while a third window stops both.
 */
#include "support/StillCaptureFixture.h"

#include "side_windows/ClipForm.h"
#include "support/MainWindowAccess.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

/// Still capture and the clip window: when it is loaded, where it goes, what it shows.
class StillCaptureClipTest : public StillCaptureFixture {
protected:
    // Looked up afresh at each call and null when no clip window is loaded, so a pointer kept
    // across a close must not be used.
    ClipForm *clip() { return clipFormOf(window()); }
    QImage frame(QColor colour) const
    {
        QImage image(640, 480, QImage::Format_RGB888);
        image.fill(colour);
        return image;
    }
    /// Stands for the folder chooser: another loaded window of the program.
    void openOtherWindow() { loadedWindowsOf(window()).loaded(&otherWindow); }

    // Never shown: being registered as loaded is enough to raise the count.
    QWidget otherWindow;
};

TEST_F(StillCaptureClipTest, FirstStillRestoresTheSavedPlacement)
{
    // Written without a restart, because the place is read when the clip window is loaded, not at
    // start-up.
    writeProfile({{"Left1", "100"}, {"Top1", "50"}});
    window().picture_take();
    window().waitForSaves();

    ASSERT_NE(clip(), nullptr);
    EXPECT_TRUE(clip()->isVisible());
    EXPECT_EQ(clip()->windowTitle(), "Clip");
    // Saved left and top; the capture size as the outer size.
    EXPECT_EQ(clip()->frameGeometry(), QRect(100, 50, 640, 480));
    EXPECT_EQ(loadedWindowsOf(window()).count(), 2);
    EXPECT_EQ(clip()->picture(), fake.clipboard.image());
}

TEST_F(StillCaptureClipTest, EachStillReplacesThePictureAndSavesThePlacement)
{
    writeProfile({{"Left1", "100"}, {"Top1", "50"}});
    window().picture_take();
    window().waitForSaves();
    clip()->move(300, 200);
    // A new frame, so that the second picture can be told from the first.
    fake.device.deliverFrame(frame(Qt::red));

    window().picture_take();

    window().waitForSaves();

    EXPECT_EQ(clip()->picture().pixelColor(10, 10), QColor(Qt::red));
    // The place the window was moved to, not the 100 it was restored at.
    EXPECT_EQ(readProfile().value("Left1"), "300");
    EXPECT_EQ(readProfile().value("Top1"), "200");
    EXPECT_EQ(readProfile().value("showCmd"), "1");
}

TEST_F(StillCaptureClipTest, WithAThirdWindowNothingIsSaved)
{
    writeProfile({{"Left1", "100"}, {"Top1", "50"}});
    window().picture_take();
    window().waitForSaves();
    // A move that would reach the profile if only two windows were loaded.
    clip()->move(300, 200);
    openOtherWindow();

    window().picture_take();

    window().waitForSaves();

    EXPECT_EQ(loadedWindowsOf(window()).count(), 3);
    EXPECT_EQ(readProfile().value("Left1"), "100");
}

TEST_F(StillCaptureClipTest, WithAnotherWindowOpenItComesAtItsDesignPlacement)
{
    writeProfile({{"Left1", "100"}, {"Top1", "50"}});
    // Registered before the first still, so the clip window becomes the third and the profile's
    // 100, 50 is passed over.
    openOtherWindow();

    window().picture_take();

    window().waitForSaves();

    ASSERT_NE(clip(), nullptr);
    EXPECT_TRUE(clip()->isVisible());
    // The window at 22, 380; its client area 637 x 478.
    EXPECT_EQ(clip()->frameGeometry().topLeft(), QPoint(22, 380));
    EXPECT_EQ(clip()->size(), QSize(637, 478));
    EXPECT_EQ(readProfile().value("Left1"), "100"); // three windows: not saved
}

TEST_F(StillCaptureClipTest, OptionOffLeavesTheWindowWithTheLastStill)
{
    window().picture_take();
    window().waitForSaves();
    // Keeps the first picture for comparison; a still that reached the window would turn it red.
    const QImage shown = clip()->picture();
    settingsOf(window()).clip_open_on_off = "0";
    fake.device.deliverFrame(frame(Qt::red));

    window().picture_take();

    window().waitForSaves();

    ASSERT_NE(clip(), nullptr);
    EXPECT_TRUE(clip()->isVisible());
    EXPECT_EQ(clip()->picture(), shown);
    // The option governs the window only: both stills are filed.
    EXPECT_EQ(stills().size(), 2);
}

TEST_F(StillCaptureClipTest, OptionOffNeverLoadsIt)
{
    settingsOf(window()).clip_open_on_off = "0";
    window().picture_take();
    window().waitForSaves();
    EXPECT_EQ(clip(), nullptr);
    EXPECT_EQ(loadedWindowsOf(window()).count(), 1);
}

TEST_F(StillCaptureClipTest, ClosedAndReopenedAtThePlaceOfTheLastStill)
{
    writeProfile({{"Left1", "100"}, {"Top1", "50"}});
    window().picture_take();
    window().waitForSaves();
    clip()->move(300, 200);

    clip()->close();
    // The closed form waits for a deferred delete, which must be delivered by hand here as no
    // event loop is running.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(clip(), nullptr); // unloaded, its picture gone
    EXPECT_EQ(loadedWindowsOf(window()).count(), 1);
    EXPECT_EQ(readProfile().value("Left1"), "100"); // closing saves nothing

    window().picture_take();

    window().waitForSaves();

    ASSERT_NE(clip(), nullptr);
    // No still was taken after the move to 300, 200, so it was never saved and the older place
    // returns.
    EXPECT_EQ(clip()->frameGeometry().topLeft(), QPoint(100, 50));
}

TEST_F(StillCaptureClipTest, StillRightAfterTheCloseLoadsAFreshWindow)
{
    window().picture_take();
    window().waitForSaves();
    ClipForm *closed = clip();
    closed->close(); // deleted later, but no longer loaded

    window().picture_take();

    window().waitForSaves();

    ASSERT_NE(clip(), nullptr);
    // Only the addresses are compared, since the closed form may have been deleted by now.
    EXPECT_NE(clip(), closed);
    EXPECT_TRUE(clip()->isVisible());
    // The closed window no longer counts; otherwise this would be 3.
    EXPECT_EQ(loadedWindowsOf(window()).count(), 2);
}

TEST_F(StillCaptureClipTest, ClipWindowSizeFollowsTheCaptureSize)
{
    writeProfile({{"Left1", "10"}, {"Top1", "20"}, {"VideoWidth", "320"}, {"VideoHeight", "240"}});
    // The profile was written before start-up only for the settings; restart with it.
    start();
    fake.messages.clear();
    window().picture_take();
    window().waitForSaves();
    ASSERT_NE(clip(), nullptr);
    EXPECT_EQ(clip()->frameGeometry(), QRect(10, 20, 320, 240));
    EXPECT_EQ(clip()->picture().size(), QSize(320, 240));
}

} // namespace
