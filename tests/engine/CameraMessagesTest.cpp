/*
 * Feeds sample camera errors, faults and frame rates to CameraMessages and checks what comes back.
 * One table takes GStreamer errors through faultOfError to a Fault, a plain test takes faults
 * through faultText to a message, and a second table checks rateShortfallText. The text checks
 * look at beginnings, ends and fragments, so the wording between them can change without touching
 * the tests. No camera is opened and no pipeline runs.
 */
#include "engine/CameraMessages.h"

#include <gst/gst.h>

#include <gtest/gtest.h>

namespace {

using CameraMessages::Fault;

struct ErrorCase {
    const char *name;
    quint32 domain;
    int code;
    // Part of the input, not just a note: some rows have the same domain and code and differ only
    // here.
    const char *debug;
    Fault fault;
};

class CameraErrors : public ::testing::TestWithParam<ErrorCase> {};

// The errors GStreamer's camera source gives for each fault, as the camera lane met them.
TEST_P(CameraErrors, TellTheFault)
{
    const ErrorCase &c = GetParam();
    EXPECT_EQ(CameraMessages::faultOfError(c.domain, c.code, QString::fromUtf8(c.debug)), c.fault);
}

// Both READ rows carry the same domain and code: "No such device (19)" makes one Unplugged,
// "Invalid argument (22)" makes the other NotAnswering. The two stream errors are likewise told
// apart by not-negotiated (-4) against error (-5). A mapping by code alone would fail here.
INSTANTIATE_TEST_SUITE_P(
    V4l2src, CameraErrors,
    ::testing::Values(ErrorCase{"HeldByAnother", GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_BUSY,
                                "Call to S_FMT failed for YUYV @ 640x480: Device or resource busy",
                                Fault::Busy},
                      ErrorCase{"GoneMidStream", GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ,
                                "poll error 1: No such device (19)", Fault::Unplugged},
                      ErrorCase{"NodeMissing", GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND,
                                "system error: No such file or directory", Fault::Unplugged},
                      ErrorCase{"ReadFails", GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ,
                                "poll error 1: Invalid argument (22)", Fault::NotAnswering},
                      ErrorCase{"ModeRefused", GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_SETTINGS,
                                "Call to S_FMT failed", Fault::FormatRefused},
                      ErrorCase{"StreamNotNegotiated", GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED,
                                "streaming stopped, reason not-negotiated (-4)",
                                Fault::FormatRefused},
                      ErrorCase{"StreamError", GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED,
                                "streaming stopped, reason error (-5)", Fault::Other}),
    [](const auto &info) { return std::string(info.param.name); });

bool japaneseFirst(const QString &text)
{
    // Looks only for a first character outside ASCII, which is enough to tell Japanese from
    // English text. The empty check must come first, as at(0) needs a character to read.
    return !text.isEmpty() && text.at(0).unicode() > 0x7f;
}

TEST(CameraFaultTexts, AreJapaneseFirstWithTheSystemsWordsAfter)
{
    const QString camera = QStringLiteral("カメラ vivid（/dev/video0）");
    for (Fault fault :
         {Fault::Busy, Fault::Unplugged, Fault::NotAnswering, Fault::FormatRefused, Fault::Other}) {
        const QString text = CameraMessages::faultText(
            fault, camera, QStringLiteral("Could not read from resource."));
        EXPECT_TRUE(text.startsWith(camera)) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("（Could not read from resource.）")))
            << text.toStdString();
        // Without system words the brackets around them must go too, not stay behind as an empty
        // pair.
        EXPECT_FALSE(CameraMessages::faultText(fault, camera).contains(QStringLiteral("（）")));
    }
    EXPECT_TRUE(CameraMessages::faultText(Fault::Unplugged, camera)
                    .contains(QStringLiteral("外されました")));
    EXPECT_TRUE(CameraMessages::faultText(Fault::Busy, camera).contains(QStringLiteral("使用中")));
    EXPECT_TRUE(
        japaneseFirst(CameraMessages::faultText(Fault::Other, QStringLiteral("映像ソース test"))));
}

struct ShortfallCase {
    std::optional<double> given;
    double asked;
    QString told; // empty: nothing is told
};

class RateShortfall : public ::testing::TestWithParam<ShortfallCase> {};

TEST_P(RateShortfall, IsToldWithTheCamerasRate)
{
    const ShortfallCase &c = GetParam();
    const QString text = CameraMessages::rateShortfallText(c.given, c.asked);
    if (c.told.isEmpty()) {
        EXPECT_TRUE(text.isEmpty()) << text.toStdString();
    } else {
        EXPECT_TRUE(text.startsWith(c.told)) << text.toStdString();
        EXPECT_TRUE(japaneseFirst(text));
    }
}

// The rate is told with at most one decimal: 24.94 becomes 24.9, and 25.0 becomes 25. Small
// shortfalls are not told: 24.2 for 25 is about 3% short, while 25 for 30 is about 17% short and
// is told. A faster camera or an unknown rate gives no text.
INSTANTIATE_TEST_SUITE_P(
    Rates, RateShortfall,
    ::testing::Values(ShortfallCase{25.0, 30, "カメラからは毎秒 25 コマしか届きません"},
                      ShortfallCase{12.5, 25, "カメラからは毎秒 12.5 コマしか届きません"},
                      ShortfallCase{24.94, 30, "カメラからは毎秒 24.9 コマしか届きません"},
                      ShortfallCase{29.97, 30, ""}, ShortfallCase{24.2, 25, ""},
                      ShortfallCase{30.0, 15, ""}, ShortfallCase{std::nullopt, 30, ""}));

} // namespace
