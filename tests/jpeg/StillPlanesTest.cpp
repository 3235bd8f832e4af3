#include "engine/FrameConversion.h"
#include "engine/GstCaptureDevice.h"
#include "gstreamer/GstHandles.h"
#include "jpeg/JpegWriter.h"
#include "jpeg/TurboJpeg.h"
#include "platform/BuildPaths.h"
#include "support/FakePlatform.h"
#include "support/FrameConversionTesting.h"
#include "support/JpegProbe.h"
#include "support/TempFolder.h"

#include <QPainter>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

/// A scope picture in RGB: smooth gradients, saturated flat patches with soft edges and a grey
/// ramp from black to white, so that a wrong range or matrix shows everywhere.
QImage scene(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] =
                qRgb(255 * x / width, 255 * y / height, 255 - 255 * (x + y) / (width + height));
    }
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor patches[] = {QColor(220, 30, 30), QColor(30, 200, 40), QColor(40, 50, 230),
                              QColor(240, 220, 40)};
    for (int i = 0; i < 4; ++i) {
        painter.setBrush(patches[i]);
        painter.drawEllipse(
            QRectF(width * (0.05 + 0.23 * i), height * 0.1, width * 0.2, height * 0.3));
    }
    QLinearGradient ramp(0, 0, width, 0);
    ramp.setColorAt(0, Qt::black);
    ramp.setColorAt(1, Qt::white);
    painter.fillRect(QRectF(0, height * 0.6, width, height * 0.25), ramp);
    painter.end();
    return picture;
}

/// The picture as the camera's frame: converted to `format` with `colorimetry` as GStreamer's
/// converter does it.
GstBufferPtr cameraFrame(const QImage &picture, const GstVideoInfo &info)
{
    GstVideoInfo rgb;
    gst_video_info_set_format(&rgb, GST_VIDEO_FORMAT_BGRx, picture.width(), picture.height());
    GST_VIDEO_INFO_PLANE_STRIDE(&rgb, 0) = static_cast<gint>(picture.bytesPerLine());
    GstBufferPtr in(gst_buffer_new_wrapped_full(
        GstMemoryFlags(GST_MEMORY_FLAG_READONLY), const_cast<uchar *>(picture.constBits()),
        picture.sizeInBytes(), 0, picture.sizeInBytes(), nullptr, nullptr));
    GstBufferPtr out(gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr));
    GstVideoConverter *converter =
        gst_video_converter_new(&rgb, const_cast<GstVideoInfo *>(&info), nullptr);
    GstVideoFrame src, dst;
    if (!converter || !gst_video_frame_map(&src, &rgb, in.get(), GST_MAP_READ))
        return {};
    gst_video_frame_map(&dst, &info, out.get(), GST_MAP_WRITE);
    gst_video_converter_frame(converter, &src, &dst);
    gst_video_frame_unmap(&dst);
    gst_video_frame_unmap(&src);
    gst_video_converter_free(converter);
    return out;
}

struct PlanesCase {
    const char *name;
    GstVideoFormat format;
    int width;
    int height;
    const char *colorimetry; // null: the default for the size (BT.601 SD, BT.709 HD)
    bool fromPlanes;         // the frame's planes are stored as they are
    int subsampling;         // TJSAMP_* of the file
};

void PrintTo(const PlanesCase &c, std::ostream *os)
{
    *os << c.name;
}

class StillPlanesTest : public ::testing::TestWithParam<PlanesCase> {
protected:
    static void SetUpTestSuite() { gst_init(nullptr, nullptr); }

    void SetUp() override
    {
        const PlanesCase &c = GetParam();
        gst_video_info_set_format(&info, c.format, c.width, c.height);
        if (c.colorimetry) {
            ASSERT_TRUE(gst_video_colorimetry_from_string(&info.colorimetry, c.colorimetry));
        }
        frame = cameraFrame(scene(c.width, c.height), info);
        ASSERT_TRUE(frame);
        // What a grab puts on the clipboard, and the planes it hands out beside it.
        FrameConversion::RgbConverter::Grabbed grabbed = converter.grab(frame.get(), info);
        ASSERT_FALSE(grabbed.picture.isNull());
        clipboard.setPicture(grabbed.picture);
        planes = std::move(grabbed.planes);
        picture = clipboard.image();
        ASSERT_FALSE(picture.isNull());
    }

    /// The still the writer stores for the clipboard's picture, decoded.
    QImage written(std::optional<StillPlanes> given, const QString &name, bool *usedPlanes)
    {
        JpegWriter writer(clipboard, std::move(given));
        const QString path = folder.file(name);
        EXPECT_EQ(writer.CliptoJPEG(path, 100, 0), JpegResult::Ok)
            << qPrintable(writer.lastError());
        *usedPlanes = writer.usedPlanes();
        const QByteArray jpeg = JpegProbe::readFile(path);
        const auto header = JpegProbe::header(jpeg);
        EXPECT_TRUE(header && header->width == picture.width() &&
                    header->height == picture.height());
        if (header)
            lastSubsampling = header->subsampling;
        return JpegProbe::decode(jpeg);
    }

    GstVideoInfo info;
    GstBufferPtr frame;
    FrameConversion::RgbConverter converter;
    QImage picture;
    std::optional<StillPlanes> planes;
    FakeClipboard clipboard;
    TempFolder folder;
    int lastSubsampling = -1;
};

// At the highest quality a still differs from the clipboard's picture by rounding alone, however
// it was encoded; from the planes it must be as close as from the picture's RGB.
TEST_P(StillPlanesTest, FileShowsTheClipboardPicture)
{
    const PlanesCase &c = GetParam();
    ASSERT_EQ(planes.has_value(), c.fromPlanes);

    bool usedPlanes = false;
    const QImage fromRgb = written(std::nullopt, "rgb.jpg", &usedPlanes);
    EXPECT_FALSE(usedPlanes);
    const double rgbError = JpegProbe::meanAbsoluteDifference(fromRgb, picture);

    const QImage still = written(planes, "still.jpg", &usedPlanes);
    EXPECT_EQ(usedPlanes, c.fromPlanes);
    EXPECT_EQ(lastSubsampling, c.subsampling);
    const double error = JpegProbe::meanAbsoluteDifference(still, picture);
    EXPECT_LT(error, rgbError + 0.75) << "RGB path " << rgbError;

    // On the grey ramp, black to white, every pixel is within two levels of the picture: a
    // range left unstretched, or greys other than the conversion's, are off by far more.
    int worst = 0;
    const QImage shown = still.convertToFormat(QImage::Format_RGB32);
    for (int y = c.height * 65 / 100; y < c.height * 80 / 100; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const QRgb a = shown.pixel(x, y), b = picture.pixel(x, y);
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b))});
            worst = std::max(worst, d);
        }
    }
    EXPECT_LE(worst, 2);
}

/// What TurboJPEG's decoder makes of the planes, in 0xffRRGGBB words.
QImage decoded(const StillPlanes &p, int subsampling)
{
    QImage picture(p.width, p.height, QImage::Format_RGB32);
    const TurboJpeg::Handle decoder = TurboJpeg::decompressor();
    const unsigned char *sources[3] = {p.data[0], p.data[1], p.data[2]};
    int strides[3] = {p.stride[0], p.stride[1], p.stride[2]};
    const int result =
        tjDecodeYUVPlanes(decoder.get(), sources, strides, subsampling, picture.bits(), p.width,
                          static_cast<int>(picture.bytesPerLine()), p.height, TJPF_BGRX, 0);
    return result == 0 ? picture : QImage();
}

// The clipboard's picture is made only when something reads it: the still is stored from the
// planes without it. Once made it is, pixel for pixel, what a JPEG decoder makes of those very
// planes (for frames without planes, the engine's converter's picture).
TEST_P(StillPlanesTest, PictureIsMadeWhenReadAsTheDecoderMakesIt)
{
    const PlanesCase &c = GetParam();
    FrameConversion::RgbConverter::Grabbed grabbed = converter.grab(frame.get(), info);
    ASSERT_FALSE(grabbed.picture.isNull());
    EXPECT_EQ(grabbed.picture.size(), QSize(c.width, c.height));
    if (!c.fromPlanes) {
        EXPECT_TRUE(grabbed.picture.isMade());
        EXPECT_EQ(grabbed.picture.image(), FrameConversion::freshRgb32(frame.get(), info));
        return;
    }
    ASSERT_TRUE(grabbed.planes);
    EXPECT_EQ(grabbed.picture.key(), grabbed.planes->pictureKey);
    FakeClipboard held;
    held.setPicture(grabbed.picture);
    JpegWriter writer(held, grabbed.planes);
    ASSERT_EQ(writer.CliptoJPEG(folder.file("lazy.jpg"), 80, 0), JpegResult::Ok);
    EXPECT_TRUE(writer.usedPlanes());
    EXPECT_FALSE(grabbed.picture.isMade()) << "made for the still's file";

    const QImage expected = decoded(*grabbed.planes, c.subsampling);
    ASSERT_FALSE(expected.isNull());
    const QImage made = held.image();
    EXPECT_TRUE(grabbed.picture.isMade());
    ASSERT_EQ(made.format(), QImage::Format_RGB32);
    EXPECT_EQ(made, expected);
    EXPECT_EQ(held.image().constBits(), made.constBits()) << "made twice";
}

// A window can show a grab's picture without it being made: any top-left part of it goes into
// another image, pixel for pixel as the made picture has it, and nothing around the part is
// touched. Once made, the picture is drawn as an image instead.
TEST_P(StillPlanesTest, PartsDrawnStraightAreThoseOfTheMadePicture)
{
    const PlanesCase &c = GetParam();
    FrameConversion::RgbConverter::Grabbed grabbed = converter.grab(frame.get(), info);
    const QSize size(c.width, c.height);
    QImage target(size + QSize(5, 4), QImage::Format_RGB32);
    if (!c.fromPlanes) {
        EXPECT_FALSE(grabbed.picture.drawInto(target, size));
        return;
    }
    const QImage expected = decoded(*grabbed.planes, c.subsampling);
    ASSERT_FALSE(expected.isNull());
    // The clip window's part of a 640 x 480 still, odd sizes, a corner, and the whole; into
    // plain 32-bit pixels and into premultiplied ones, as an X11 window's backing store has.
    for (const QSize part : {QSize(637, 478).boundedTo(size), size - QSize(1, 1),
                             QSize(c.width / 2 + 1, 3), QSize(1, 1), size}) {
        const QRgb sentinel = qRgb(1, 2, 3);
        target = target.convertToFormat(part == size ? QImage::Format_ARGB32_Premultiplied
                                                     : QImage::Format_RGB32);
        target.fill(sentinel);
        ASSERT_TRUE(grabbed.picture.drawInto(target, part)) << part.width() << "x" << part.height();
        int wrong = 0, touched = 0;
        for (int y = 0; y < target.height(); ++y) {
            for (int x = 0; x < target.width(); ++x) {
                if (x < part.width() && y < part.height())
                    wrong += target.pixel(x, y) != expected.pixel(x, y);
                else
                    touched += target.pixel(x, y) != sentinel;
            }
        }
        EXPECT_EQ(wrong, 0) << part.width() << "x" << part.height();
        EXPECT_EQ(touched, 0) << part.width() << "x" << part.height();
    }
    EXPECT_FALSE(grabbed.picture.isMade());

    // Parts it cannot draw: larger than the picture or the target, or into 24-bit pixels.
    EXPECT_FALSE(grabbed.picture.drawInto(target, size + QSize(1, 0)));
    QImage small(size - QSize(0, 1), QImage::Format_RGB32);
    EXPECT_FALSE(grabbed.picture.drawInto(small, size));
    QImage packed(size, QImage::Format_RGB888);
    EXPECT_FALSE(grabbed.picture.drawInto(packed, size));

    EXPECT_EQ(grabbed.picture.image(), expected);
    EXPECT_FALSE(grabbed.picture.drawInto(target, size)) << "made: drawn as an image";
}

// The planes are refused where their samples would show other colours: the fault they guard
// against is real, since the same samples read as BT.601 are visibly off.
class StillPlanesRefused : public StillPlanesTest {};

TEST_P(StillPlanesRefused, OtherMatricesWouldShowOtherColours)
{
    const PlanesCase &c = GetParam();
    ASSERT_FALSE(planes);
    GstVideoFrame mapped;
    ASSERT_TRUE(gst_video_frame_map(&mapped, &info, frame.get(), GST_MAP_READ));
    StillPlanes forced;
    forced.width = c.width;
    forced.height = c.height;
    for (int i = 0; i < 3; ++i) {
        forced.data[i] = static_cast<const uchar *>(GST_VIDEO_FRAME_COMP_DATA(&mapped, i));
        forced.stride[i] = GST_VIDEO_FRAME_COMP_STRIDE(&mapped, i);
    }
    const QString path = folder.file("forced.jpg");
    ASSERT_TRUE(writeJpegFile(forced, path, 100).ok());
    gst_video_frame_unmap(&mapped);
    const QImage still = JpegProbe::decode(JpegProbe::readFile(path));
    EXPECT_GT(JpegProbe::meanAbsoluteDifference(still, picture), 2.0);
}

// Once another image is on the clipboard (a copy from the chart), the planes of the grab no
// longer stand for it: the file holds the clipboard's image, exactly as the RGB writer writes it.
TEST_P(StillPlanesTest, AnotherClipboardImageIsStoredInstead)
{
    const PlanesCase &c = GetParam();
    QImage other = scene(c.width, c.height).mirrored(true, false);
    clipboard.setImage(other);
    bool usedPlanes = true;
    const QImage still = written(planes, "still.jpg", &usedPlanes);
    EXPECT_FALSE(usedPlanes);
    ASSERT_TRUE(writeJpegFile(other, folder.file("expected.jpg"), 100).ok());
    EXPECT_EQ(JpegProbe::readFile(folder.file("still.jpg")),
              JpegProbe::readFile(folder.file("expected.jpg")));
}

INSTANTIATE_TEST_SUITE_P(
    Frames, StillPlanesTest,
    ::testing::Values(
        PlanesCase{"sd_bt601", GST_VIDEO_FORMAT_I420, 640, 480, nullptr, true, TJSAMP_420},
        PlanesCase{"sd_bt601_odd_size", GST_VIDEO_FORMAT_I420, 321, 241, nullptr, true, TJSAMP_420},
        PlanesCase{"sd_bt601_full_range", GST_VIDEO_FORMAT_I420, 320, 240, "1:4:0:0", true,
                   TJSAMP_420},
        PlanesCase{"sd_yv12", GST_VIDEO_FORMAT_YV12, 320, 240, nullptr, true, TJSAMP_420},
        PlanesCase{"sd_422", GST_VIDEO_FORMAT_Y42B, 320, 240, nullptr, true, TJSAMP_422},
        PlanesCase{"hd_bt709", GST_VIDEO_FORMAT_I420, 1280, 720, nullptr, false, TJSAMP_420},
        PlanesCase{"sd_bt709", GST_VIDEO_FORMAT_I420, 640, 480, "bt709", false, TJSAMP_420},
        PlanesCase{"sd_nv12", GST_VIDEO_FORMAT_NV12, 320, 240, nullptr, false, TJSAMP_420}),
    [](const ::testing::TestParamInfo<PlanesCase> &p) { return std::string(p.param.name); });

INSTANTIATE_TEST_SUITE_P(Bt709, StillPlanesRefused,
                         ::testing::Values(PlanesCase{"hd_bt709", GST_VIDEO_FORMAT_I420, 1280, 720,
                                                      nullptr, false, TJSAMP_420},
                                           PlanesCase{"sd_bt709", GST_VIDEO_FORMAT_I420, 640, 480,
                                                      "bt709", false, TJSAMP_420}),
                         [](const ::testing::TestParamInfo<PlanesCase> &p) {
                             return std::string(p.param.name);
                         });

// Studio-range samples are stretched to the full range of the file: black and white of the
// camera are black and white in the file.
TEST(StillPlanesRange, StudioBlackAndWhiteBecomeFullBlackAndWhite)
{
    gst_init(nullptr, nullptr);
    const int width = 64, height = 32;
    std::vector<uchar> y(width * height), cb(width * height / 4, 128), cr(width * height / 4, 128);
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x)
            y[row * width + x] = x < width / 2 ? 16 : 235;
    StillPlanes planes;
    planes.width = width;
    planes.height = height;
    planes.data[0] = y.data();
    planes.data[1] = cb.data();
    planes.data[2] = cr.data();
    planes.stride[0] = width;
    planes.stride[1] = planes.stride[2] = width / 2;
    TempFolder folder;
    ASSERT_TRUE(writeJpegFile(planes, folder.file("levels.jpg"), 100).ok());
    const QImage decoded = JpegProbe::decode(JpegProbe::readFile(folder.file("levels.jpg")));
    ASSERT_EQ(decoded.size(), QSize(width, height));
    EXPECT_LE(qRed(decoded.pixel(4, 16)), 1);
    EXPECT_LE(qGreen(decoded.pixel(4, 16)), 1);
    EXPECT_GE(qRed(decoded.pixel(width - 4, 16)), 254);
    EXPECT_GE(qBlue(decoded.pixel(width - 4, 16)), 254);
}

// The engine on the test pattern: an SD grab (BT.601) hands out its frame's planes, once, and
// the still made from them shows the clipboard's picture as closely as one made from its RGB;
// an HD grab (BT.709) hands out none.
TEST(StillPlanesOfTheEngine, SdGrabsGiveTheirPlanesHdGrabsNone)
{
    TempFolder folder;
    folder.write(QStringLiteral("capture.ini"), "[capture]\nsource=test\n");
    BuildPaths paths;
    paths.programFolder = folder.path();
    paths.captureFile = folder.file(QStringLiteral("cache/Tavrelo_temp.avi"));
    FakeClipboard clipboard;
    GstCaptureDevice device(paths, clipboard);

    device.setCaptureWidth(QStringLiteral("640"));
    device.setCaptureHeight(QStringLiteral("480"));
    ASSERT_TRUE(device.grabFrame()) << qPrintable(device.lastError());
    std::optional<StillPlanes> planes = device.takeGrabbedPlanes();
    ASSERT_TRUE(planes);
    EXPECT_FALSE(device.takeGrabbedPlanes()) << "handed out twice";
    const QImage picture = clipboard.image();
    EXPECT_EQ(planes->pictureKey, clipboard.picture().key());
    EXPECT_EQ(QSize(planes->width, planes->height), picture.size());

    JpegWriter fromPlanes(clipboard, planes);
    ASSERT_EQ(fromPlanes.CliptoJPEG(folder.file("planes.jpg"), 100, 0), JpegResult::Ok);
    EXPECT_TRUE(fromPlanes.usedPlanes());
    JpegWriter fromRgb(clipboard);
    ASSERT_EQ(fromRgb.CliptoJPEG(folder.file("rgb.jpg"), 100, 0), JpegResult::Ok);
    const double planesError = JpegProbe::meanAbsoluteDifference(
        JpegProbe::decode(JpegProbe::readFile(folder.file("planes.jpg"))), picture);
    const double rgbError = JpegProbe::meanAbsoluteDifference(
        JpegProbe::decode(JpegProbe::readFile(folder.file("rgb.jpg"))), picture);
    EXPECT_LT(planesError, rgbError + 0.75) << "RGB path " << rgbError;

    device.setCaptureWidth(QStringLiteral("1280"));
    device.setCaptureHeight(QStringLiteral("720"));
    ASSERT_TRUE(device.grabFrame()) << qPrintable(device.lastError());
    EXPECT_EQ(clipboard.image().size(), QSize(1280, 720));
    EXPECT_FALSE(device.takeGrabbedPlanes());
}

// Sixteen samples at a time or one by one, every value maps as the table says; a table with no
// affine form is looked up.
TEST(SampleLevelsTest, EveryValueMapsAsItsTableSays)
{
    SampleLevels looked;
    for (int v = 0; v < 256; ++v)
        looked.table[v] = static_cast<uchar>(v * v / 255);
    const SampleLevels &affine = kFullLuma;
    ASSERT_TRUE(affine.affine);
    // Rows of 37 samples from a stride of 40: vectors, then a tail, on every sample value; and
    // rows of 61 from 64, where wide vectors of 32 come before those of 16 and the tail.
    for (const auto &[width, stride] : {std::pair{37, 40}, std::pair{61, 64}}) {
        const int height = 8;
        std::vector<uchar> from(stride * height);
        for (size_t i = 0; i < from.size(); ++i)
            from[i] = static_cast<uchar>(i * 7);
        for (const SampleLevels *levels : {&affine, const_cast<const SampleLevels *>(&looked)}) {
            std::vector<uchar> to(width * height);
            applySampleLevels(from.data(), stride, to.data(), width, height, *levels);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    ASSERT_EQ(to[y * width + x], levels->table[from[y * stride + x]])
                        << "sample " << x << "," << y << " of rows of " << width;
        }
    }
}

/// One converter's grabs of 320 x 240 I420 camera frames, as an SD camera gives them.
class StillPlanesOfGrabs : public ::testing::Test {
protected:
    void SetUp() override
    {
        gst_init(nullptr, nullptr);
        gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, 320, 240);
    }

    /// The scene, mirrored as asked, so that frames differ.
    GstBufferPtr frame(bool across = false, bool down = false) const
    {
        return cameraFrame(scene(320, 240).mirrored(across, down), info);
    }

    GstVideoInfo info{};
    FrameConversion::RgbConverter converter;
};

// The planes a still is being encoded from are never written by the next grab; once released
// their memory serves the next one.
TEST_F(StillPlanesOfGrabs, HeldPlanesStayAndFreedOnesAreReused)
{
    const GstBufferPtr first = frame();
    const GstBufferPtr second = frame(true, false);
    std::optional<StillPlanes> held = converter.grab(first.get(), info).planes;
    ASSERT_TRUE(held);
    const std::vector<uchar> luma(held->data[0], held->data[0] + 320 * 240);
    std::optional<StillPlanes> next = converter.grab(second.get(), info).planes;
    ASSERT_TRUE(next);
    EXPECT_NE(next->data[0], held->data[0]);
    EXPECT_TRUE(std::equal(luma.begin(), luma.end(), held->data[0])) << "held planes written";
    const uchar *freed = next->data[0];
    next.reset();
    EXPECT_EQ(converter.grab(first.get(), info).planes->data[0], freed);
}

// A picture nobody read yet keeps its own frame's samples however many grabs follow (a paste
// long after the still); pictures made and let go of give their memory to later grabs.
TEST_F(StillPlanesOfGrabs, APictureReadLongAfterShowsItsOwnFrame)
{
    const GstBufferPtr first = frame();
    const GstBufferPtr other = frame(true, true);
    const ClipPicture waiting = converter.grab(first.get(), info).picture;
    for (int i = 0; i < 4; ++i) {
        FrameConversion::RgbConverter::Grabbed later = converter.grab(other.get(), info);
        ASSERT_FALSE(later.picture.image().isNull());
    }
    FrameConversion::RgbConverter fresh;
    const QImage expected = fresh.grab(first.get(), info).picture.image();
    EXPECT_FALSE(waiting.isMade());
    EXPECT_EQ(waiting.image(), expected);
}

// An encoder kept from one still to the next writes the very files a fresh one writes, also
// when the frame grows or shrinks in between.
TEST(StillPlanesEncoder, KeptEncoderWritesWhatAFreshOneWrites)
{
    gst_init(nullptr, nullptr);
    TempFolder folder;
    JpegEncoder encoder;
    FrameConversion::RgbConverter converter;
    int n = 0;
    for (const QSize size : {QSize(320, 240), QSize(640, 480), QSize(161, 121), QSize(640, 480)}) {
        GstVideoInfo info;
        gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, size.width(), size.height());
        const GstBufferPtr frame = cameraFrame(scene(size.width(), size.height()), info);
        const std::optional<StillPlanes> planes = converter.grab(frame.get(), info).planes;
        ASSERT_TRUE(planes);
        const QString kept = folder.file(QStringLiteral("kept%1.jpg").arg(n));
        const QString fresh = folder.file(QStringLiteral("fresh%1.jpg").arg(n++));
        ASSERT_TRUE(writeJpegFile(*planes, kept, 80, &encoder).ok());
        ASSERT_TRUE(writeJpegFile(*planes, fresh, 80).ok());
        EXPECT_EQ(JpegProbe::readFile(kept), JpegProbe::readFile(fresh)) << size.width();
    }
}

} // namespace
