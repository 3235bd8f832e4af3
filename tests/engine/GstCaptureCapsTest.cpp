/*
 * Checks the caps that are built for a camera mode, for raw video and for the preview. Each result
 * is compared with caps parsed from a text, through one shared helper. Camera modes run as a table
 * of cases, the other two builders in a single test.
 */
#include "engine/GstCaptureCaps.h"

#include "engine/FrameConversion.h"
#include "gstreamer/GstHandles.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using K = CameraMode::Kind;

// Holds the expected caps as text because googletest builds the parameter values before
// SetUpTestSuite has called gst_init.
struct ModeCapsCase {
    const char *name;
    CameraMode mode;
    const char *expected;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// ModeCapsCase; without it a failure would show the case as raw bytes.
void PrintTo(const ModeCapsCase &c, std::ostream *os)
{
    *os << c.name;
}

class CaptureCaps : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
};

class ModeCaps : public CaptureCaps, public ::testing::WithParamInterface<ModeCapsCase> {};

/// Equal both ways: a field too many (a frame rate the camera never gave) is a difference.
void expectCaps(const GstCapsPtr &caps, const char *expected)
{
    // A malformed expected text parses to null. The ASSERT below then leaves only this helper, and
    // the calling test goes on.
    GstCapsPtr wanted(gst_caps_from_string(expected));
    ASSERT_TRUE(wanted);
    GCharPtr text(gst_caps_to_string(caps.get()));
    // Field order does not matter to the comparison. The caps actually built are printed on a
    // mismatch.
    EXPECT_TRUE(gst_caps_is_equal(caps.get(), wanted.get())) << text.get();
}

TEST_P(ModeCaps, AsksTheCameraForExactlyItsMode)
{
    expectCaps(GstCaptureCaps::modeCaps(GetParam().mode), GetParam().expected);
}

// The last argument turns each case's name into the test's name, so names must be unique and use
// only letters, digits and underscores. The rate stays a fraction: 30000/1001 is about 29.97 and
// must not be rounded to 30/1.
INSTANTIATE_TEST_SUITE_P(
    Modes, ModeCaps,
    ::testing::Values(
        ModeCapsCase{"mjpeg_1080p",
                     {K::Mjpeg, QString(), QSize(1920, 1080), 30, 1},
                     "image/jpeg, width=(int)1920, height=(int)1080, framerate=(fraction)30/1"},
        ModeCapsCase{"yuy2_720p",
                     {K::Raw, QStringLiteral("YUY2"), QSize(1280, 720), 10, 1},
                     "video/x-raw, format=(string)YUY2, width=(int)1280, height=(int)720, "
                     "framerate=(fraction)10/1"},
        ModeCapsCase{"ntsc_rate",
                     {K::Raw, QStringLiteral("NV12"), QSize(720, 480), 30000, 1001},
                     "video/x-raw, format=(string)NV12, width=(int)720, height=(int)480, "
                     "framerate=(fraction)30000/1001"},
        // A driver that gives no frame rate: the camera runs at whatever rate it has.
        ModeCapsCase{"mjpeg_no_rate",
                     {K::Mjpeg, QString(), QSize(1024, 576), 0, 1},
                     "image/jpeg, width=(int)1024, height=(int)576"},
        ModeCapsCase{"raw_no_rate",
                     {K::Raw, QStringLiteral("UYVY"), QSize(352, 288), 0, 1},
                     "video/x-raw, format=(string)UYVY, width=(int)352, height=(int)288"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CaptureCaps, RawAndPreviewCapsHoldTheSizeAndFormat)
{
    expectCaps(GstCaptureCaps::rawCaps("I420", QSize(640, 480), CaptureValues::Fraction{30, 1}),
               "video/x-raw, format=(string)I420, width=(int)640, height=(int)480, "
               "framerate=(fraction)30/1");
    // Without the rate argument the caps have no framerate field at all.
    expectCaps(GstCaptureCaps::rawCaps("I420", QSize(1280, 720)),
               "video/x-raw, format=(string)I420, width=(int)1280, height=(int)720");
    // The format comes from the constant the conversion code declares, so a change there changes
    // the expectation too.
    const std::string preview = std::string("video/x-raw, format=(string)") +
                                FrameConversion::kPreviewFormat +
                                ", width=(int)320, height=(int)240";
    expectCaps(GstCaptureCaps::previewCapsFor(QSize(320, 240)), preview.c_str());
}

} // namespace
