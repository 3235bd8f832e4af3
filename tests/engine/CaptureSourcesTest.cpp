/*
 * Checks how the configured source string becomes the source in use, what the source and format
 * lists offer, and how a camera is found again after it was unplugged. Cameras and modes are plain
 * values handed to the CaptureSources functions, so no device is needed. Source strings are either
 * fixed words such as "test" and "none" or "v4l2:" followed by a device path, and the same strings
 * serve as ids in the source list.
 */
#include "engine/CaptureSources.h"

#include <gtest/gtest.h>

namespace {

// Only the path and the name are filled in; the tests that use these two cameras need no more.
const CameraInfo kScope{QStringLiteral("/dev/video0"), QStringLiteral("Scope Cam"), {}, {}};
const CameraInfo kLight{QStringLiteral("/dev/video2"), QStringLiteral("Exam Light Cam"), {}, {}};

struct ResolveCase {
    const char *name;
    QString configured;
    QList<CameraInfo> cameras;
    QString expected;
};

class SourceResolution : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(SourceResolution, UsesWhatCaptureIniSaysOrTheFirstCameraNeverTheTestPattern)
{
    const ResolveCase &c = GetParam();
    int looked = 0;
    // The cameras are passed as a function so that resolve can leave it uncalled; the counter
    // shows whether it was.
    const QString resolved = CaptureSources::resolve(c.configured, [&] {
        ++looked;
        return c.cameras;
    });
    EXPECT_EQ(resolved, c.expected);
    // Only a station that names no source looks for cameras: listing them probes each device.
    EXPECT_EQ(looked, c.configured.isEmpty() ? 1 : 0);
}

// A named camera is passed through even when it is not connected: "v4l2:/dev/video9" stays as it
// is with an empty camera list. Only an empty setting falls back to the first camera. A bare
// "v4l2:" or an unknown text gives "none", although a camera is there to be taken.
INSTANTIATE_TEST_SUITE_P(
    Values, SourceResolution,
    ::testing::Values(
        ResolveCase{"TestPattern", "test", {kScope}, "test"},
        ResolveCase{"TestCamera", "test-camera", {}, "test-camera"},
        ResolveCase{"None", "none", {kScope}, "none"},
        ResolveCase{"NamedCamera", "v4l2:/dev/video2", {kScope}, "v4l2:/dev/video2"},
        ResolveCase{"NamedCameraUnplugged", "v4l2:/dev/video9", {}, "v4l2:/dev/video9"},
        ResolveCase{"PrefixWithoutAPath", "v4l2:", {kScope}, "none"},
        ResolveCase{"NothingSaidFirstCamera", "", {kScope, kLight}, "v4l2:/dev/video0"},
        ResolveCase{"NothingSaidNoCamera", "", {}, "none"},
        ResolveCase{"Unknown", "/dev/video0; rm -rf /", {kScope}, "none"}),
    [](const auto &info) { return std::string(info.param.name); });

QStringList labels(const QList<CaptureDialogs::SourceEntry> &entries)
{
    QStringList texts;
    for (const auto &e : entries)
        texts << e.label;
    return texts;
}

TEST(SourceList, NamesEachCameraAndKeepsTheChosenOneWhileUnplugged)
{
    // The chosen camera is connected here, so it must not get a second entry.
    EXPECT_EQ(labels(CaptureSources::sourceEntries({kScope, kLight}, "v4l2:/dev/video2")),
              QStringList({"Scope Cam（/dev/video0）", "Exam Light Cam（/dev/video2）",
                           "テストカメラ", "テストパターン", "なし"}));
    // The missing camera comes after the connected ones and is labelled by its path, the only
    // thing the setting tells about it.
    const auto unplugged = CaptureSources::sourceEntries({kScope}, "v4l2:/dev/video2");
    EXPECT_EQ(labels(unplugged), QStringList({"Scope Cam（/dev/video0）", "/dev/video2（未接続）",
                                              "テストカメラ", "テストパターン", "なし"}));
    // The id must equal the configured string, so that picking this entry again keeps the same
    // camera.
    EXPECT_EQ(unplugged[1].id, QStringLiteral("v4l2:/dev/video2"));
}

struct FormatCase {
    const char *name;
    QString source;
    QList<CameraMode> modes;
    QStringList expected;
};

class FormatList : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatList, OffersTheSizesTheSourceHas)
{
    QStringList texts;
    for (const auto &e : CaptureSources::formatEntries(GetParam().source, GetParam().modes))
        texts << e.label;
    EXPECT_EQ(texts, GetParam().expected);
}

// Three modes but two sizes: 1280x720 comes in both kinds, so the list has to keep the 30 fps
// Motion JPEG and drop the 10 fps raw. The larger size stands first, so the order has to change as
// well.
const QList<CameraMode> kTwoModes{{CameraMode::Kind::Mjpeg, {}, {1280, 720}, 30, 1},
                                  {CameraMode::Kind::Raw, "YUY2", {1280, 720}, 10, 1},
                                  {CameraMode::Kind::Raw, "YUY2", {640, 480}, 30, 1}};

// A camera that lists no modes gets standard sizes without rate or format, as neither is known.
// The test pattern gets the same sizes with both. "none" is given modes on purpose and must still
// offer nothing.
INSTANTIATE_TEST_SUITE_P(
    Sources, FormatList,
    ::testing::Values(FormatCase{"Camera",
                                 "v4l2:/dev/video0",
                                 kTwoModes,
                                 {"640 x 480, 30 fps, YUY2", "1280 x 720, 30 fps, MJPEG"}},
                      FormatCase{"CameraThatListsNothing",
                                 "v4l2:/dev/video0",
                                 {},
                                 {"320 x 240", "640 x 480", "800 x 600", "1024 x 768", "1280 x 720",
                                  "1920 x 1080"}},
                      FormatCase{"TestPattern",
                                 "test",
                                 {},
                                 {"320 x 240, 30 fps, I420", "640 x 480, 30 fps, I420",
                                  "800 x 600, 30 fps, I420", "1024 x 768, 30 fps, I420",
                                  "1280 x 720, 30 fps, I420", "1920 x 1080, 30 fps, I420"}},
                      FormatCase{"NoSource", "none", kTwoModes, {}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

struct ReturnCase {
    const char *name;
    QList<CameraInfo> cameras;
    QString cameraName;
    QString busInfo;
    // The device path, or empty when the camera is not among those listed.
    QString expected;
};

class ReturningCamera : public ::testing::TestWithParam<ReturnCase> {};

// A camera plugged back in is known by its name and where it is plugged in, not by its node:
// the node it had may still be held, or taken by another camera.
TEST_P(ReturningCamera, IsFoundByNameAndBusWhateverItsNode)
{
    const ReturnCase &c = GetParam();
    EXPECT_EQ(CaptureSources::pathOfCamera(c.cameras, c.cameraName, c.busInfo), c.expected);
}

// The other two cameras each share one half of this one's identity: the twin has its name on
// another port, kOther has its port under another name. Neither half may be enough for a match.
const CameraInfo kScopeBack{"/dev/video1", "Scope Cam", "usb-0000:00:14.0-2", {}};
const CameraInfo kTwinOnAnotherPort{"/dev/video0", "Scope Cam", "usb-0000:00:14.0-3", {}};
const CameraInfo kOther{"/dev/video0", "Exam Light Cam", "usb-0000:00:14.0-2", {}};

// In the first row kOther comes first and fits the port but not the name, so the search must go on
// to /dev/video1. In the last row name and port are both empty, which must not match whatever
// camera happens to be there.
INSTANTIATE_TEST_SUITE_P(
    Cameras, ReturningCamera,
    ::testing::Values(
        ReturnCase{"UnderANewNode",
                   {kOther, kScopeBack},
                   "Scope Cam",
                   "usb-0000:00:14.0-2",
                   "/dev/video1"},
        ReturnCase{
            "NotTheTwinOnAnotherPort", {kTwinOnAnotherPort}, "Scope Cam", "usb-0000:00:14.0-2", ""},
        ReturnCase{"NotAnotherCameraOnItsPort", {kOther}, "Scope Cam", "usb-0000:00:14.0-2", ""},
        ReturnCase{"NotBack", {}, "Scope Cam", "usb-0000:00:14.0-2", ""},
        ReturnCase{"NeverKnownByMoreThanItsPath", {kScopeBack}, "", "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
