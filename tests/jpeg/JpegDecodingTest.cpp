#include "jpeg/JpegDecoding.h"
#include "engine/SimulatedCamera.h"

#include <gtest/gtest.h>

#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

const uchar *bytes(const QByteArray &data)
{
    return reinterpret_cast<const uchar *>(data.constData());
}

/// The mean difference of a colour channel between two pictures of the same size.
double meanDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return 256;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += std::abs(qRed(p[col]) - qRed(q[col])) +
                   std::abs(qGreen(p[col]) - qGreen(q[col])) +
                   std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
    return sum / (3.0 * x.width() * x.height());
}

struct ScaleCase {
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

INSTANTIATE_TEST_SUITE_P(
    Sizes, JpegScale,
    ::testing::Values(ScaleCase{"Hd", {1280, 720}, {320, 240}, {320, 180}},
                      ScaleCase{"FullHd", {1920, 1080}, {320, 240}, {480, 270}},
                      ScaleCase{"Vga", {640, 480}, {320, 240}, {320, 240}},
                      ScaleCase{"AsSmallAsThePreview", {320, 240}, {320, 240}, {320, 240}},
                      ScaleCase{"LargerPreview", {1280, 720}, {640, 480}, {640, 360}},
                      ScaleCase{"OddSize", {1366, 768}, {320, 240}, {342, 192}},
                      ScaleCase{"LargerThanFullHd", {2560, 1440}, {320, 240}, {320, 180}},
                      ScaleCase{"StillInFull", {1920, 1080}, {}, {1920, 1080}}),
    [](const auto &info) { return std::string(info.param.name); });

struct PreviewCase {
    const char *name;
    QSize frame;
    QSize preview;
};

class JpegPreview : public ::testing::TestWithParam<PreviewCase> {};

// Whichever way the frame reaches the control's size (decoded right at it, its lines
// stretched, scaled both ways), the picture fills the control and shows what a full decode
// scaled smoothly to it shows: no line out of place, no colour swapped, no edge left black.
TEST_P(JpegPreview, FillsTheControlWithWhatTheFrameShows)
{
    const PreviewCase &c = GetParam();
    const auto frames = SimulatedCamera::frames(c.frame);
    ASSERT_TRUE(frames);
    JpegDecoding::PreviewDecoder decoder;
    for (const int index : {0, 17}) {
        const QByteArray &jpeg = frames->at(index);
        const QImage picture = decoder.decode(bytes(jpeg), std::size_t(jpeg.size()), c.preview);
        ASSERT_EQ(picture.size(), c.preview);
        EXPECT_EQ(picture.format(), QImage::Format_RGB32);
        const QImage expected =
            JpegDecoding::decodeJpeg(bytes(jpeg), std::size_t(jpeg.size()))
                .scaled(c.preview, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_LT(meanDifference(picture, expected), 2.0) << "frame " << index;
        for (const int row : {0, c.preview.height() - 1})
            EXPECT_LT(meanDifference(picture.copy(0, row, c.preview.width(), 1),
                                     expected.copy(0, row, c.preview.width(), 1)),
                      12.0)
                << "frame " << index << ", line " << row;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, JpegPreview,
    ::testing::Values(PreviewCase{"HdLinesStretched", {1280, 720}, {320, 240}},
                      PreviewCase{"FullHdScaledBothWays", {1920, 1080}, {320, 240}},
                      PreviewCase{"VgaDecodedAtTheControlsSize", {640, 480}, {320, 240}},
                      PreviewCase{"OddSize", {1366, 768}, {320, 240}},
                      PreviewCase{"SvgaOnALargerControl", {800, 600}, {640, 480}},
                      PreviewCase{"SmallCameraStretchedUp", {320, 240}, {640, 480}},
                      PreviewCase{"OddControl", {1280, 720}, {333, 201}}),
    [](const auto &info) { return std::string(info.param.name); });

// The control resized between frames, back and forth: a decoder that has shown other sizes
// gives each frame as a decoder that never did, whichever way it reaches the size.
TEST(JpegPreview, ShowsEachControlSizeAsAFreshDecoderWould)
{
    for (const QSize frame : {QSize(1920, 1080), QSize(1366, 768)}) {
        const auto frames = SimulatedCamera::frames(frame);
        ASSERT_TRUE(frames);
        JpegDecoding::PreviewDecoder decoder;
        int index = 0;
        for (const QSize preview : {QSize(320, 240), QSize(333, 201), QSize(320, 240),
                                    QSize(200, 150), QSize(480, 240), QSize(320, 240)}) {
            const QByteArray &jpeg = frames->at(index++ % frames->size());
            const QImage picture =
                decoder.decode(bytes(jpeg), std::size_t(jpeg.size()), preview).copy();
            JpegDecoding::PreviewDecoder fresh;
            EXPECT_EQ(picture, fresh.decode(bytes(jpeg), std::size_t(jpeg.size()), preview))
                << frame.width() << "x" << frame.height() << " shown at " << preview.width() << "x"
                << preview.height();
        }
    }
}

/// The serial of a picture's pixels: a picture made anew has a new one, a reused one keeps it.
qint64 serialOf(const QImage &image)
{
    return image.cacheKey() >> 32;
}

/// Pictures from a source of the preview's own, as the window's shared memory gives them: a
/// buffer of the test's, counted.
int g_sourced = 0;
QImage sourcedPicture(QSize size)
{
    ++g_sourced;
    auto *pixels = new uchar[std::size_t(size.width()) * std::size_t(size.height()) * 4];
    return QImage(
        pixels, size.width(), size.height(), size.width() * 4, QImage::Format_RGB32,
        [](void *p) { delete[] static_cast<uchar *>(p); }, pixels);
}
QImage noPicture(QSize)
{
    ++g_sourced;
    return {};
}

enum class Pictures { Plain, Sourced, SourceGivesNone };

class JpegPreviewPictures : public ::testing::TestWithParam<Pictures> {};

TEST_P(JpegPreviewPictures, ReusesAFewPicturesAndNeverWritesOneStillHeld)
{
    const auto frames = SimulatedCamera::frames({1280, 720});
    ASSERT_TRUE(frames);
    JpegDecoding::PreviewDecoder decoder;
    if (GetParam() == Pictures::Sourced)
        decoder.setPictureSource(&sourcedPicture);
    if (GetParam() == Pictures::SourceGivesNone)
        decoder.setPictureSource(&noPicture);
    g_sourced = 0;
    JpegDecoding::PreviewDecoder plain;
    const auto decode = [&](int index, QSize preview = {320, 240}) {
        const QByteArray &jpeg = frames->at(index % frames->size());
        return decoder.decode(bytes(jpeg), std::size_t(jpeg.size()), preview);
    };

    // Each shown and let go before the next, as the preview does: a few pictures serve all.
    QSet<qint64> serials;
    for (int i = 0; i < 12; ++i) {
        const QImage picture = decode(i);
        ASSERT_FALSE(picture.isNull());
        serials << serialOf(picture);
        // Wherever its pixels are, a picture shows the frame as a plain decoder's does.
        const QByteArray &jpeg = frames->at(i % frames->size());
        EXPECT_EQ(picture, plain.decode(bytes(jpeg), std::size_t(jpeg.size()), {320, 240}));
        EXPECT_EQ(picture.format(), QImage::Format_RGB32);
    }
    EXPECT_LE(serials.size(), 3);
    // The source is asked only for pictures made anew.
    EXPECT_EQ(g_sourced, GetParam() == Pictures::Plain ? 0 : serials.size());

    // A painter or a test holding on to pictures (more than the decoder keeps): each stays as
    // it was decoded, whatever comes after it.
    std::vector<QImage> held;
    std::vector<QImage> asDecoded;
    for (int i = 0; i < 6; ++i) {
        held.push_back(decode(i));
        asDecoded.push_back(held.back().copy());
    }
    held.push_back(decode(6, {160, 120})); // the control resized meanwhile
    asDecoded.push_back(held.back().copy());
    EXPECT_EQ(held.back().size(), QSize(160, 120));
    for (int i = 7; i < 12; ++i)
        decode(i);
    for (std::size_t i = 0; i < held.size(); ++i) {
        EXPECT_EQ(held[i], asDecoded[i]) << "picture " << i << " was written while held";
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(held[i].constBits(), held[j].constBits());
    }
    // Consecutive frames differ: the check above would see a picture written over.
    EXPECT_NE(asDecoded[0], asDecoded[1]);
}

INSTANTIATE_TEST_SUITE_P(Sources, JpegPreviewPictures,
                         ::testing::Values(Pictures::Plain, Pictures::Sourced,
                                           Pictures::SourceGivesNone),
                         [](const auto &info) {
                             switch (info.param) {
                             case Pictures::Plain:
                                 return "Plain";
                             case Pictures::Sourced:
                                 return "FromASource";
                             case Pictures::SourceGivesNone:
                                 return "SourceGivesNone";
                             }
                             return "";
                         });

// Every weight, over lengths that end inside and on the vector loops' steps, at any alignment
// and with the extreme bytes: the vector routes give exactly the plain formula.
TEST(JpegPreviewStretch, BlendsLinesAsThePlainFormulaDoes)
{
    std::vector<uchar> a(1300 + 64);
    std::vector<uchar> b(a.size());
    unsigned seed = 12345;
    for (std::size_t i = 0; i < a.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        a[i] = static_cast<uchar>(i % 7 == 0 ? 255 : i % 11 == 0 ? 0 : seed >> 16);
        b[i] = static_cast<uchar>(i % 5 == 0 ? 0 : i % 13 == 0 ? 255 : seed >> 24);
    }
    for (const int bytes : {1, 15, 16, 17, 31, 32, 33, 63, 64, 100, 1280, 1283}) {
        for (const int offset : {0, 1, 3}) {
            for (int weight = 1; weight < 256; ++weight) {
                std::vector<uchar> out(std::size_t(bytes) + 2, 0x5a);
                JpegDecoding::blendLines(a.data() + offset, b.data() + 2 * offset, out.data() + 1,
                                         bytes, weight);
                ASSERT_EQ(out.front(), 0x5a);
                ASSERT_EQ(out.back(), 0x5a) << bytes << " bytes, weight " << weight;
                for (int x = 0; x < bytes; ++x) {
                    const int expected = (a[std::size_t(offset + x)] * (256 - weight) +
                                          b[std::size_t(2 * offset + x)] * weight + 128) >>
                                         8;
                    ASSERT_EQ(out[std::size_t(x) + 1], expected)
                        << bytes << " bytes from " << offset << ", weight " << weight << ", byte "
                        << x;
                }
            }
        }
    }
}

TEST(JpegDecodingErrors, GivesNoImageForWhatIsNoJpeg)
{
    const QByteArray junk("not a jpeg at all, just text");
    EXPECT_TRUE(JpegDecoding::decodeJpeg(reinterpret_cast<const uchar *>(junk.constData()),
                                         std::size_t(junk.size()))
                    .isNull());
    EXPECT_TRUE(JpegDecoding::decodeJpeg(nullptr, 0).isNull());
    const QByteArray jpeg = SimulatedCamera::frames({640, 480})->first();
    // Cut short in its header: nothing to show rather than garbage.
    EXPECT_TRUE(
        JpegDecoding::decodeJpeg(reinterpret_cast<const uchar *>(jpeg.constData()), 100).isNull());

    JpegDecoding::PreviewDecoder decoder;
    const QImage shown = decoder.decode(bytes(jpeg), std::size_t(jpeg.size()), {320, 240});
    const QImage before = shown.copy();
    EXPECT_TRUE(decoder.decode(bytes(junk), std::size_t(junk.size()), {320, 240}).isNull());
    EXPECT_TRUE(decoder.decode(bytes(jpeg), 100, {320, 240}).isNull());
    EXPECT_TRUE(decoder.decode(nullptr, 0, {320, 240}).isNull());
    EXPECT_EQ(shown, before);
}

} // namespace
