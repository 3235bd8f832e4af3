/*
 * Checks which camera mode is chosen for a wanted size and rate, and how modes are listed and
 * labelled. Fixed mode lists stand for different kinds of camera; table rows pass them through
 * chooseCameraMode, once for the default purpose and, in the movie table, again for
 * ModePurpose::Movie. Results are compared through modeLabel, so a failure shows readable text,
 * and the label tests at the end support the comparisons before them. The order inside a mode list
 * matters, because several lists are there to show that the choice does not simply follow it.
 */
#include "engine/CameraModes.h"

#include <gtest/gtest.h>

namespace {

using K = CameraMode::Kind;

// The rate is a fraction, here fps over 1. An fps of 0 stands for a driver that gives no rate.
CameraMode raw(int w, int h, int fps, const char *format = "YUY2")
{
    return {K::Raw, QString::fromLatin1(format), QSize(w, h), fps, 1};
}

CameraMode mjpeg(int w, int h, int fps)
{
    // The format stays empty because modeLabel gets its "MJPEG" from the kind.
    return {K::Mjpeg, QString(), QSize(w, h), fps, 1};
}

// A 720p webcam over USB 2: raw only slow at its larger sizes, Motion JPEG at full rate.
const QList<CameraMode> kWebcam720{raw(640, 480, 30),   raw(800, 600, 15),   raw(1280, 720, 10),
                                   mjpeg(640, 480, 30), mjpeg(800, 600, 30), mjpeg(1280, 720, 30)};
// A 1080p webcam, listed largest first as many cameras do.
const QList<CameraMode> kWebcam1080{mjpeg(1920, 1080, 30), mjpeg(1280, 720, 30),
                                    mjpeg(640, 480, 30),   raw(1920, 1080, 5),
                                    raw(1280, 720, 10),    raw(640, 480, 30)};
// A capture card: raw only, full rate at every size.
const QList<CameraMode> kCaptureCard{raw(720, 576, 25, "UYVY"), raw(1280, 720, 60, "NV12"),
                                     raw(1920, 1080, 30, "NV12"), raw(1920, 1080, 60, "YUY2")};
// A scope camera that sends Motion JPEG only.
const QList<CameraMode> kMjpegOnly{mjpeg(640, 480, 30), mjpeg(1280, 960, 15),
                                   mjpeg(1600, 1200, 10)};
// Sizes nobody asks for, and a driver that gives no frame rates.
const QList<CameraMode> kOdd{raw(352, 288, 30), raw(1024, 576, 0), mjpeg(1024, 576, 0),
                             mjpeg(2592, 1944, 0)};

struct ModeCase {
    const char *name;
    QList<CameraMode> camera;
    QSize size;
    double fps;
    // No value means that nothing can be chosen, which the rows expect only for a camera without
    // modes.
    std::optional<CameraMode> expected;
};

class CameraModeChoice : public ::testing::TestWithParam<ModeCase> {};

TEST_P(CameraModeChoice, PicksTheModeThatReachesSizeAndRate)
{
    const ModeCase &c = GetParam();
    const auto chosen = chooseCameraMode(c.camera, c.size, c.fps);
    // Has to stop the test on a mismatch: the comparison below reads c.expected after checking
    // only chosen.
    ASSERT_EQ(chosen.has_value(), c.expected.has_value());
    if (chosen) {
        EXPECT_EQ(modeLabel(*chosen), modeLabel(*c.expected));
    }
}

// A mode that covers the size and reaches the rate wins, raw before Motion JPEG: at 800x600 raw 15
// fps serves a wish for 15, but 20 needs the 30 fps Motion JPEG. Covering means both sides:
// 1024x768 skips 1280x720, since 720 is less than 768, and takes 1920x1080. Among raw modes of one
// size the slowest that reaches is enough, so the capture card gives 30 fps NV12 for 30 and 60 fps
// YUY2 for 50. When nothing reaches the rate or covers the size, the nearest mode is still given.
INSTANTIATE_TEST_SUITE_P(
    Cameras, CameraModeChoice,
    ::testing::Values(
        ModeCase{"Webcam720RawAtVga", kWebcam720, {640, 480}, 30, raw(640, 480, 30)},
        ModeCase{
            "Webcam720MjpegForHdAtFullRate", kWebcam720, {1280, 720}, 30, mjpeg(1280, 720, 30)},
        ModeCase{"Webcam720RawWhenItsRateIsEnough", kWebcam720, {1280, 720}, 5, raw(1280, 720, 10)},
        ModeCase{"Webcam720RawAtItsExactRate", kWebcam720, {800, 600}, 15, raw(800, 600, 15)},
        ModeCase{"Webcam720MjpegAboveTheRawRate", kWebcam720, {800, 600}, 20, mjpeg(800, 600, 30)},
        ModeCase{"Webcam720LargerSizeScaledDown", kWebcam720, {320, 240}, 30, raw(640, 480, 30)},
        ModeCase{
            "Webcam720NothingLargerThanHd", kWebcam720, {1920, 1080}, 30, mjpeg(1280, 720, 30)},
        ModeCase{"Webcam1080FullHd", kWebcam1080, {1920, 1080}, 30, mjpeg(1920, 1080, 30)},
        ModeCase{"Webcam1080RawFullHdAtLowRate", kWebcam1080, {1920, 1080}, 5, raw(1920, 1080, 5)},
        ModeCase{"Webcam1080OddRateRoundsToTheCamera",
                 kWebcam1080,
                 {1280, 720},
                 29.97,
                 mjpeg(1280, 720, 30)},
        ModeCase{"Webcam1080XgaFromHd", kWebcam1080, {1024, 768}, 30, mjpeg(1920, 1080, 30)},
        ModeCase{"CaptureCardSlowestRawThatReaches",
                 kCaptureCard,
                 {1920, 1080},
                 30,
                 raw(1920, 1080, 30, "NV12")},
        ModeCase{"CaptureCardFastRaw", kCaptureCard, {1920, 1080}, 50, raw(1920, 1080, 60, "YUY2")},
        ModeCase{
            "CaptureCardPalScaledDown", kCaptureCard, {640, 480}, 25, raw(720, 576, 25, "UYVY")},
        ModeCase{"CaptureCardNearestLargerThatReaches",
                 kCaptureCard,
                 {640, 480},
                 30,
                 raw(1280, 720, 60, "NV12")},
        ModeCase{"MjpegOnlyAtVga", kMjpegOnly, {640, 480}, 15, mjpeg(640, 480, 30)},
        ModeCase{"MjpegOnlySlowAtItsSize", kMjpegOnly, {1280, 960}, 30, mjpeg(1280, 960, 15)},
        ModeCase{"MjpegOnlyLargerThatReaches", kMjpegOnly, {1024, 768}, 15, mjpeg(1280, 960, 15)},
        ModeCase{
            "MjpegOnlyLargerSlowAsLastResort", kMjpegOnly, {1024, 768}, 30, mjpeg(1280, 960, 15)},
        ModeCase{"OddSizeExact", kOdd, {352, 288}, 30, raw(352, 288, 30)},
        ModeCase{"MissingRateAtTheSizeRawFirst", kOdd, {1024, 576}, 30, raw(1024, 576, 0)},
        ModeCase{"MissingRateLargerSize", kOdd, {1280, 720}, 15, mjpeg(2592, 1944, 0)},
        ModeCase{"TooLargeForTheCameraScaledUpFromItsLargest",
                 kOdd,
                 {4096, 2160},
                 30,
                 mjpeg(2592, 1944, 0)},
        ModeCase{"NoModes", {}, {640, 480}, 30, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// Debian's virtual camera: the larger its sizes, the lower its best rate.
const QList<CameraMode> kVivid{raw(320, 180, 60),
                               raw(640, 360, 40),
                               raw(640, 480, 25),
                               {K::Raw, "YUY2", {1280, 720}, 25, 2},
                               raw(1920, 1080, 5)};

// One request with two expected answers, so that each row shows where a movie and a still part
// ways and where they agree.
struct MovieModeCase {
    const char *name;
    QList<CameraMode> camera;
    QSize size;
    double fps;
    CameraMode forStills;
    CameraMode forMovie;
};

class MovieModeChoice : public ::testing::TestWithParam<MovieModeCase> {};

// A movie takes a smaller mode of the same shape that reaches its rate over one of its size that
// does not; stills keep the size's own detail; nothing is stretched to another shape.
TEST_P(MovieModeChoice, ReachesTheRateWhereAModeOfTheShapeDoes)
{
    const MovieModeCase &c = GetParam();
    // No purpose is passed, so this also pins the default to the choice made for stills.
    const auto stills = chooseCameraMode(c.camera, c.size, c.fps);
    const auto movie = chooseCameraMode(c.camera, c.size, c.fps, ModePurpose::Movie);
    // Both results are dereferenced below, so a missing one must end the test here.
    ASSERT_TRUE(stills && movie);
    EXPECT_EQ(modeLabel(*stills), modeLabel(c.forStills));
    EXPECT_EQ(modeLabel(*movie), modeLabel(c.forMovie));
}

// The virtual camera's 1280x720 mode runs at 25/2, or 12.5 fps. That is enough for 10, so both
// purposes take it, but not for 25: the movie then drops to 640x360 at 40 fps, and for 50 to
// 320x180 at 60 fps. The 640x480 mode does reach 25 but is 4:3, so it is passed over. For 640x480
// at 30 no 4:3 mode is fast enough, and the movie keeps the 25 fps mode. The Motion JPEG camera
// has 1280x960 at only 15 fps for 1024x768 at 30, so the movie takes 640x480, also 4:3.
INSTANTIATE_TEST_SUITE_P(
    Cameras, MovieModeChoice,
    ::testing::Values(MovieModeCase{"VividHdAt25FromItsLargestWideMode",
                                    kVivid,
                                    {1280, 720},
                                    25,
                                    {K::Raw, "YUY2", {1280, 720}, 25, 2},
                                    raw(640, 360, 40)},
                      MovieModeCase{"VividHdAt50FromTheOnlyWideModeThatReaches",
                                    kVivid,
                                    {1280, 720},
                                    50,
                                    {K::Raw, "YUY2", {1280, 720}, 25, 2},
                                    raw(320, 180, 60)},
                      MovieModeCase{"VividVgaAt30HasNoModeOfItsShapeThatReaches",
                                    kVivid,
                                    {640, 480},
                                    30,
                                    raw(640, 480, 25),
                                    raw(640, 480, 25)},
                      MovieModeCase{"VividHdAt10ReachedAtItsSize",
                                    kVivid,
                                    {1280, 720},
                                    10,
                                    {K::Raw, "YUY2", {1280, 720}, 25, 2},
                                    {K::Raw, "YUY2", {1280, 720}, 25, 2}},
                      MovieModeCase{"WebcamLargerModeStillFirst",
                                    kWebcam720,
                                    {320, 240},
                                    30,
                                    raw(640, 480, 30),
                                    raw(640, 480, 30)},
                      MovieModeCase{"MjpegOnlyVgaForXgaAtFullRate",
                                    kMjpegOnly,
                                    {1024, 768},
                                    30,
                                    mjpeg(1280, 960, 15),
                                    mjpeg(640, 480, 30)}),
    [](const auto &info) { return std::string(info.param.name); });

// The list goes in largest first with two modes for each size, so both the sorting and the merging
// are put to work. At 1920x1080, Motion JPEG at 30 fps beats raw at 5. At 640x480 both run at 30
// fps and raw wins the tie, although Motion JPEG comes earlier in the list.
TEST(CameraModeList, OffersEachSizeOnceWithItsFastestModeSmallestFirst)
{
    QStringList labels;
    for (const CameraMode &mode : bestModePerSize(kWebcam1080))
        labels << modeLabel(mode);
    EXPECT_EQ(labels, QStringList({"640 x 480, 30 fps, YUY2", "1280 x 720, 30 fps, MJPEG",
                                   "1920 x 1080, 30 fps, MJPEG"}));
}

TEST(CameraModeList, ShowsRatesAsTheCameraGivesThemAndLeavesOutAnUnknownOne)
{
    // 30000/1001 is 29.97002..., shown with two decimals; whole rates such as 30 are shown without
    // any.
    EXPECT_EQ(modeLabel({K::Raw, "NV12", {720, 480}, 30000, 1001}), "720 x 480, 29.97 fps, NV12");
    // A rate of 0 drops the whole fps part of the label instead of showing "0 fps".
    EXPECT_EQ(modeLabel(mjpeg(2592, 1944, 0)), "2592 x 1944, MJPEG");
}

} // namespace
