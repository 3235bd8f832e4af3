/*
 * Checks the JPEG codec wrapper from two sides: the plane sizes it computes for halved chroma, and
 * the colour that comes back from encoding and decoding. The first part compares planeWidth and
 * planeHeight with a table of even and odd pictures. The second encodes a flat RGB picture,
 * decodes it through JpegDecoding and looks at one pixel, then fills YCbCr planes with the same
 * colour and decodes them straight into an image. The chroma planes of that last step are sized by
 * the functions the first part tests.
 */
#include "jpeg/TurboJpeg.h"
#include "jpeg/JpegDecoding.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct PlaneCase {
    StillPlanes::Chroma chroma;
    int width, height;
    int lumaWidth, lumaHeight;     // of plane 0: whole blocks of chroma samples
    int chromaWidth, chromaHeight; // of planes 1 and 2
};

class PlaneSizes : public ::testing::TestWithParam<PlaneCase> {};

TEST_P(PlaneSizes, HalveChromaAsTheFileHoldsIt)
{
    const PlaneCase c = GetParam();
    EXPECT_EQ(TurboJpeg::planeWidth(0, c.width, c.chroma), c.lumaWidth);
    EXPECT_EQ(TurboJpeg::planeHeight(0, c.height, c.chroma), c.lumaHeight);
    for (int plane : {1, 2}) {
        EXPECT_EQ(TurboJpeg::planeWidth(plane, c.width, c.chroma), c.chromaWidth);
        EXPECT_EQ(TurboJpeg::planeHeight(plane, c.height, c.chroma), c.chromaHeight);
    }
}

// For 641x481 in Half420 the chroma halves round up to 321x241, and luma grows to twice that,
// 642x482. Half422 halves the width alone, so the height stays 481 in all three planes.
INSTANTIATE_TEST_SUITE_P(
    Chromas, PlaneSizes,
    ::testing::Values(PlaneCase{StillPlanes::Chroma::Half420, 640, 480, 640, 480, 320, 240},
                      PlaneCase{StillPlanes::Chroma::Half420, 641, 481, 642, 482, 321, 241},
                      PlaneCase{StillPlanes::Chroma::Half422, 640, 480, 640, 480, 320, 480},
                      PlaneCase{StillPlanes::Chroma::Half422, 641, 481, 642, 481, 321, 481}));

// A flat colour survives encoding and decoding within the codec's rounding, in either chroma;
// and the planes of that colour decode to the same pixel.
TEST(TurboJpeg, EncodesRgbAndDecodesPlanesOfTheSameColour)
{
    const QSize size(64, 48);
    std::vector<uchar> rgb(size_t(size.width() * size.height()) * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = 200;
        rgb[i + 1] = 100;
        rgb[i + 2] = 50;
    }
    const TurboJpeg::Handle compressor = TurboJpeg::compressor();
    ASSERT_TRUE(compressor);
    for (const auto chroma : {StillPlanes::Chroma::Half420, StillPlanes::Chroma::Half422}) {
        const QByteArray jpeg = TurboJpeg::encodeRgb888(compressor, rgb.data(), size, 90, chroma);
        ASSERT_FALSE(jpeg.isEmpty());
        const QImage decoded = JpegDecoding::decodeJpeg(
            reinterpret_cast<const uchar *>(jpeg.constData()), std::size_t(jpeg.size()));
        // Checked before the pixel is read: a failed decode gives an image without pixels, and
        // pixelColor needs coordinates inside a valid one.
        ASSERT_EQ(decoded.size(), size);
        const QColor pixel = decoded.pixelColor(10, 10);
        EXPECT_NEAR(pixel.red(), 200, 3);
        EXPECT_NEAR(pixel.green(), 100, 3);
        EXPECT_NEAR(pixel.blue(), 50, 3);
    }

    // Full-range BT.601 samples of R 200, G 100, B 50.
    const int cw = TurboJpeg::planeWidth(1, size.width(), StillPlanes::Chroma::Half420);
    const int ch = TurboJpeg::planeHeight(1, size.height(), StillPlanes::Chroma::Half420);
    // Y = 0.299*200 + 0.587*100 + 0.114*50 = 124.2, stored as 124. Cb = 128 + 0.564*(50 - 124.2)
    // gives 86 and Cr = 128 + 0.713*(200 - 124.2) gives 182.
    std::vector<uchar> y(size_t(size.width() * size.height()), 124);
    std::vector<uchar> cb(size_t(cw * ch), 86);
    std::vector<uchar> cr(size_t(cw * ch), 182);
    StillPlanes planes;
    planes.width = size.width();
    planes.height = size.height();
    planes.chroma = StillPlanes::Chroma::Half420;
    planes.data[0] = y.data();
    planes.data[1] = cb.data();
    planes.data[2] = cr.data();
    planes.stride[0] = size.width();
    planes.stride[1] = planes.stride[2] = cw;
    planes.studioRange = false;
    TurboJpeg::Handle decoder;
    QImage target(size, QImage::Format_RGB32);
    ASSERT_TRUE(TurboJpeg::decodePlanesInto(decoder, planes, target, size));
    EXPECT_TRUE(decoder); // made on first use, kept for the next
    const QColor pixel = target.pixelColor(5, 5);
    EXPECT_NEAR(pixel.red(), 200, 3);
    EXPECT_NEAR(pixel.green(), 100, 3);
    EXPECT_NEAR(pixel.blue(), 50, 3);
    // Planes and target are 64x48, so a request for 65x48 has to be refused with false.
    EXPECT_FALSE(TurboJpeg::decodePlanesInto(decoder, planes, target, size + QSize(1, 0)));
}

} // namespace
