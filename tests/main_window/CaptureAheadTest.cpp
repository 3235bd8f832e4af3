/*
 * Checks that openCaptureAhead, called before start(), hands the profile's size to the fake camera
 * once when this is the sole instance, and leaves the camera alone when another one is running.
 * Both calls work on the same fixture, so start() meets whatever openCaptureAhead left in
 * fake.device. openedAhead() lists the sizes as width x height texts, and comparing the whole list
 * before and after start() shows that the start-up adds no second opening.
 */
#include "main_window/CaptureAhead.h"

#include "profile/ProfileStore.h"
#include "support/MainWindowFixture.h"

#include <QMap>

namespace {

using CaptureAhead = MainWindowFixture;

TEST_F(CaptureAhead, ASecondStartNeverTouchesTheCameraAndIsStillRefusedInItsPlace)
{
    fake.instance.otherRunning = true;
    EXPECT_FALSE(openCaptureAhead(fake.instance, ProfileStore(paths, *fake.codec), fake.device));
    EXPECT_TRUE(fake.device.openedAhead().isEmpty());

    start();
    EXPECT_TRUE(fake.device.openedAhead().isEmpty());
    ASSERT_EQ(fake.messages.shown().size(), 1);
    EXPECT_EQ(fake.messages.shown()[0].text, "このプログラムは既に起動しています。");
    EXPECT_EQ(process.exits, 1);
    EXPECT_TRUE(fake.device.callLines().isEmpty());
}

TEST_F(CaptureAhead, TheOneInstanceOpensAheadOnceThenStartsUpAsBefore)
{
    writeProfile({{"VideoWidth", "1280"}, {"VideoHeight", "720"}});
    int firstRan = 0;
    // The callback is counted rather than flagged, so a second run would show up as 2.
    EXPECT_TRUE(openCaptureAhead(fake.instance, ProfileStore(paths, *fake.codec), fake.device,
                                 [&] { ++firstRan; }));
    EXPECT_EQ(fake.device.openedAhead(), QStringList{"1280x720"});
    EXPECT_EQ(firstRan, 1);

    start();
    EXPECT_EQ(fake.device.openedAhead(), QStringList{"1280x720"});
    EXPECT_TRUE(fake.messages.shown().isEmpty());
    EXPECT_EQ(process.exits, 0);
    // The puts of the start-up come as they always did, with the size opened ahead.
    const QStringList calls = fake.device.callLines();
    ASSERT_GE(calls.size(), 5);
    // The first five calls are compared as one block, order included; what follows them is left
    // open.
    EXPECT_EQ(calls.mid(0, 5), QStringList({"put 1=" + paths.captureFile, "put Width=320",
                                            "put Height=240", "put 22=1280", "put 23=720"}));
    EXPECT_EQ(fake.device.captureSize(), QSize(1280, 720));
}

struct AheadSizeCase {
    QMap<QString, QString> profile; // empty: no profile file
    QString opened;                 // the texts handed on, as the start-up puts them
};

class CaptureAheadSizes : public MainWindowFixture,
                          public ::testing::WithParamInterface<AheadSizeCase> {};

TEST_P(CaptureAheadSizes, HandsOnTheTextsTheStartUpPuts)
{
    if (!GetParam().profile.isEmpty())
        writeProfile(GetParam().profile);
    ASSERT_TRUE(openCaptureAhead(fake.instance, ProfileStore(paths, *fake.codec), fake.device));
    EXPECT_EQ(fake.device.openedAhead(), QStringList{GetParam().opened});
}

// A missing key takes its own default, so a profile with the height 720 alone gives 640x720. A key
// that is present goes through as text without being parsed: abc stays abc.
INSTANTIATE_TEST_SUITE_P(
    Profiles, CaptureAheadSizes,
    ::testing::Values(AheadSizeCase{{}, "640x480"},
                      AheadSizeCase{{{"VideoWidth", "800"}, {"VideoHeight", "600"}}, "800x600"},
                      AheadSizeCase{{{"VideoHeight", "720"}}, "640x720"},
                      AheadSizeCase{{{"VideoWidth", "abc"}, {"VideoHeight", ""}}, "abcx"}));

} // namespace
