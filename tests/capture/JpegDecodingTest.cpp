/*
 * Decodes frames from SimulatedCamera with JpegDecoding::decodeJpeg and checks the size and pixel
 * format it gives for a preview size, then that unusable input yields a null image.
 */
#include "capture/JpegDecoding.h"
#include "capture/SimulatedCamera.h"

#include <gtest/gtest.h>

namespace {

struct ScaleCase {
    // Becomes part of the test's name through the generator below, where GoogleTest takes no
    // spaces or punctuation, hence the joined words.
    const char *name;
    QSize frame;
    QSize preview; // invalid: a full decode, as for a still
    QSize decoded;
};

class JpegScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(JpegScale, DecodesAtTheSmallestScaleThePreviewCanUse)
{
    const ScaleCase &c = GetParam();
    const auto frames = SimulatedCamera::frames(c.frame);
    ASSERT_TRUE(frames);
    const QByteArray &jpeg = frames->first();
    const QImage image = JpegDecoding::decodeJpeg(reinterpret_cast<const uchar *>(jpeg.constData()),
                                                  std::size_t(jpeg.size()), c.preview);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), c.decoded);
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
}

// The decoded image may exceed the preview but must not fall short of the size shown in it. A
// 1920x1080 frame fits 320x240 as 320x180: 1/8 would give 240x135, too small, so 1/4 gives
// 480x270. From 1280x720, 1/4 is exactly 320x180.
INSTANTIATE_TEST_SUITE_P(
    Sizes, JpegScale,
    ::testing::Values(ScaleCase{"Hd", {1280, 720}, {320, 240}, {320, 180}},
                      ScaleCase{"FullHd", {1920, 1080}, {320, 240}, {480, 270}},
                      ScaleCase{"Vga", {640, 480}, {320, 240}, {320, 240}},
                      ScaleCase{"AsSmallAsThePreview", {320, 240}, {320, 240}, {320, 240}},
                      ScaleCase{"LargerPreview", {1280, 720}, {640, 480}, {640, 360}},
                      ScaleCase{"StillInFull", {1920, 1080}, {}, {1920, 1080}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(JpegDecodingErrors, GivesNoImageForWhatIsNoJpeg)
{
    const QByteArray junk("not a jpeg at all, just text");
    EXPECT_TRUE(JpegDecoding::decodeJpeg(reinterpret_cast<const uchar *>(junk.constData()),
                                         std::size_t(junk.size()))
                    .isNull());
    EXPECT_TRUE(JpegDecoding::decodeJpeg(nullptr, 0).isNull());
    // Held by value, not by reference, since the frames it is taken from may not outlive this
    // statement.
    const QByteArray jpeg = SimulatedCamera::frames({640, 480})->first();
    // Cut short in its header: nothing to show rather than garbage.
    EXPECT_TRUE(
        JpegDecoding::decodeJpeg(reinterpret_cast<const uchar *>(jpeg.constData()), 100).isNull());
}

} // namespace
