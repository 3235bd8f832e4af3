#include "engine/FrameConversion.h"

#include "gstreamer/GstHandles.h"
#include "support/FrameConversionTesting.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct FrameFormat {
    const char *name;
    GstVideoFormat format;
    int width;
    int height;
    const char *colorimetry; // null: the format's default
};

GstVideoInfo infoOf(const FrameFormat &f)
{
    GstVideoInfo info;
    gst_video_info_set_format(&info, f.format, f.width, f.height);
    if (f.colorimetry)
        gst_video_colorimetry_from_string(&info.colorimetry, f.colorimetry);
    GST_VIDEO_INFO_FPS_N(&info) = 30;
    GST_VIDEO_INFO_FPS_D(&info) = 1;
    return info;
}

/// A frame whose every byte depends on `seed`, so that two frames never convert alike.
GstBufferPtr frame(const GstVideoInfo &info, int seed)
{
    GstBufferPtr buffer(gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr));
    GstVideoFrame mapped;
    if (!gst_video_frame_map(&mapped, &info, buffer.get(), GST_MAP_WRITE))
        return {};
    for (guint plane = 0; plane < GST_VIDEO_FRAME_N_PLANES(&mapped); ++plane) {
        auto *data = static_cast<guint8 *>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, plane));
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, plane);
        const int rows = GST_VIDEO_FRAME_COMP_HEIGHT(&mapped, plane);
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < stride; ++x)
                data[y * stride + x] =
                    static_cast<guint8>((x * 7 + y * 3 + seed * 41 + plane * 90));
        }
    }
    gst_video_frame_unmap(&mapped);
    return buffer;
}

/// The image's pixels as bytes, row by row, without any padding.
std::vector<uchar> pixels(const QImage &image)
{
    std::vector<uchar> bytes;
    for (int y = 0; y < image.height(); ++y) {
        const uchar *row = image.constScanLine(y);
        bytes.insert(bytes.end(), row, row + image.width() * 4);
    }
    return bytes;
}

class FrameConversionTest : public ::testing::TestWithParam<FrameFormat> {
protected:
    static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
};

// Kept converters and reused images give what a converter built for the one frame gives, frame
// after frame, also when the frame format changes in between and back.
TEST_P(FrameConversionTest, KeptConverterConvertsEveryFrameAsAFreshOne)
{
    const GstVideoInfo info = infoOf(GetParam());
    const GstVideoInfo other = infoOf({"other", GST_VIDEO_FORMAT_I420, 64, 48, nullptr});
    FrameConversion::RgbConverter converter;
    const std::vector<const GstVideoInfo *> sequence = {&info, &info,  &info, &other,
                                                        &info, &other, &info};
    for (size_t i = 0; i < sequence.size(); ++i) {
        const GstBufferPtr buffer = frame(*sequence[i], static_cast<int>(i));
        ASSERT_TRUE(buffer);
        const QImage expected = FrameConversion::freshRgb32(buffer.get(), *sequence[i]);
        const QImage got = converter.convert(buffer.get(), *sequence[i]);
        ASSERT_FALSE(got.isNull()) << "frame " << i;
        EXPECT_EQ(got.size(), expected.size()) << "frame " << i;
        EXPECT_EQ(got.format(), QImage::Format_RGB32);
        EXPECT_EQ(pixels(got), pixels(expected)) << "frame " << i;
    }
    // One converter for each change of format: info, other, info, other, info.
    EXPECT_EQ(FrameConversion::RgbConverterTesting::convertersBuilt(converter), 5);
}

// A grabbed picture that the clipboard or a window still holds is never written by the next
// grab; one that nobody holds any more is filled again instead of a new one being made.
TEST_P(FrameConversionTest, HeldPicturesStayAndFreedOnesAreReused)
{
    const GstVideoInfo info = infoOf(GetParam());
    FrameConversion::RgbConverter converter;
    const GstBufferPtr first = frame(info, 1);
    const GstBufferPtr second = frame(info, 2);
    const GstBufferPtr third = frame(info, 3);

    QImage held = converter.convert(first.get(), info);
    const std::vector<uchar> heldPixels = pixels(held);
    QImage next = converter.convert(second.get(), info);
    EXPECT_NE(next.constBits(), held.constBits());
    QImage newest = converter.convert(third.get(), info);
    EXPECT_NE(newest.constBits(), held.constBits());
    EXPECT_NE(newest.constBits(), next.constBits());
    EXPECT_EQ(pixels(held), heldPixels) << "a held picture was written";
    EXPECT_EQ(pixels(newest), pixels(FrameConversion::freshRgb32(third.get(), info)));

    // Only the newest is held now, as on the clipboard: the next grab fills a freed picture.
    const uchar *freed = next.constBits();
    held = QImage();
    next = QImage();
    const QImage again = converter.convert(first.get(), info);
    EXPECT_EQ(again.constBits(), freed);
    EXPECT_EQ(pixels(again), heldPixels);
    EXPECT_EQ(FrameConversion::RgbConverterTesting::convertersBuilt(converter), 1);
}

// Pictures in flight: a still's writer holds the pictures of the stills it has not filed yet
// (frames with no planes of their own are stored from their picture) and lets go of each on its
// own thread. No held picture is written by a later grab, and once the first stills have filled
// the pool, grabs take back pictures the writer let go of instead of allocating more.
TEST_P(FrameConversionTest, PicturesHeldByAWriterStayAndComeBackForLaterGrabs)
{
    const GstVideoInfo info = infoOf(GetParam());
    const GstBufferPtr frames[3] = {frame(info, 1), frame(info, 2), frame(info, 3)};
    std::vector<uchar> expected[3];
    for (int f = 0; f < 3; ++f)
        expected[f] = pixels(FrameConversion::freshRgb32(frames[f].get(), info));

    for (const size_t inFlight : {size_t(1), size_t(2), size_t(3)}) {
        SCOPED_TRACE(inFlight);
        FrameConversion::RgbConverter converter;
        std::deque<std::pair<int, QImage>> writing;
        int madeWhenFull = -1;
        for (int still = 0; still < 18; ++still) {
            const int f = still % 3;
            writing.emplace_back(f, converter.convert(frames[f].get(), info));
            ASSERT_FALSE(writing.back().second.isNull());
            if (writing.size() > inFlight) {
                auto [filed, picture] = std::move(writing.front());
                writing.pop_front();
                EXPECT_EQ(pixels(picture), expected[filed]) << "still " << still;
                std::thread writer([held = std::move(picture)]() mutable { held = QImage(); });
                writer.join();
            }
            if (still == 6)
                madeWhenFull = FrameConversion::RgbConverterTesting::picturesMade(converter);
        }
        for (const auto &[filed, picture] : writing)
            EXPECT_EQ(pixels(picture), expected[filed]);
        EXPECT_EQ(FrameConversion::RgbConverterTesting::picturesMade(converter), madeWhenFull)
            << "grabs allocated again while pictures came back";
    }
}

/// A grab's planes as bytes, row by row, without any padding.
std::vector<uchar> planeBytes(const StillPlanes &planes)
{
    std::vector<uchar> bytes;
    for (int i = 0; i < 3; ++i) {
        const int width = TurboJpeg::planeWidth(i, planes.width, planes.chroma);
        const int rows = TurboJpeg::planeHeight(i, planes.height, planes.chroma);
        for (int y = 0; y < rows; ++y) {
            const uchar *row = planes.data[i] + static_cast<qsizetype>(y) * planes.stride[i];
            bytes.insert(bytes.end(), row, row + width);
        }
    }
    return bytes;
}

// Stills in flight: the clipboard holds the newest grab's picture, and a writer holds the planes
// of the stills it has not filed yet and lets go of each, on its own thread, once it is filed.
// No held planes are ever written by a later grab, and once the first stills have filled the
// pool, grabs take back memory the writer let go of instead of allocating more.
TEST(GrabbedPlanes, HeldByAWriterStayAndComeBackForLaterGrabs)
{
    gst_init(nullptr, nullptr);
    const GstVideoInfo info = infoOf({"I420_vga", GST_VIDEO_FORMAT_I420, 640, 480, nullptr});
    const GstBufferPtr frames[3] = {frame(info, 1), frame(info, 2), frame(info, 3)};
    std::vector<uchar> expected[3];
    for (int f = 0; f < 3; ++f) {
        FrameConversion::RgbConverter fresh;
        const FrameConversion::RgbConverter::Grabbed grabbed = fresh.grab(frames[f].get(), info);
        ASSERT_TRUE(grabbed.planes) << "an I420 frame of BT.601 has planes of its own";
        expected[f] = planeBytes(*grabbed.planes);
    }

    for (const size_t inFlight : {size_t(1), size_t(2), size_t(4)}) {
        SCOPED_TRACE(inFlight);
        FrameConversion::RgbConverter converter;
        ClipPicture onClipboard;
        std::deque<std::pair<int, StillPlanes>> writing;
        int madeWhenFull = -1;
        for (int still = 0; still < 24; ++still) {
            const int f = still % 3;
            FrameConversion::RgbConverter::Grabbed grabbed = converter.grab(frames[f].get(), info);
            ASSERT_TRUE(grabbed.planes);
            onClipboard = grabbed.picture;
            writing.emplace_back(f, std::move(*grabbed.planes));
            if (writing.size() > inFlight) {
                auto [filed, planes] = std::move(writing.front());
                writing.pop_front();
                EXPECT_EQ(planeBytes(planes), expected[filed]) << "still " << still;
                std::thread writer([held = std::move(planes)]() mutable { held = StillPlanes(); });
                writer.join();
            }
            if (still == 8)
                madeWhenFull = FrameConversion::RgbConverterTesting::planesStoresMade(converter);
        }
        for (const auto &[filed, planes] : writing)
            EXPECT_EQ(planeBytes(planes), expected[filed]);
        EXPECT_EQ(FrameConversion::RgbConverterTesting::planesStoresMade(converter), madeWhenFull)
            << "grabs allocated again while stills came back";
        EXPECT_LE(madeWhenFull, static_cast<int>(inFlight) + 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FrameConversionTest,
    ::testing::Values(FrameFormat{"I420_vga", GST_VIDEO_FORMAT_I420, 640, 480, nullptr},
                      FrameFormat{"I420_hd_bt709", GST_VIDEO_FORMAT_I420, 320, 180, "bt709"},
                      FrameFormat{"I420_odd_size", GST_VIDEO_FORMAT_I420, 161, 121, nullptr},
                      FrameFormat{"NV12", GST_VIDEO_FORMAT_NV12, 160, 120, nullptr},
                      FrameFormat{"YUY2", GST_VIDEO_FORMAT_YUY2, 160, 120, nullptr},
                      FrameFormat{"BGRx", GST_VIDEO_FORMAT_BGRx, 160, 120, nullptr}),
    [](const ::testing::TestParamInfo<FrameFormat> &p) { return std::string(p.param.name); });

} // namespace
