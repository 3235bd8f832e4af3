/*
 * Looks into JPEG bytes for tests in two ways: TurboJPEG gives the header and the pixels, and a
 * walk over the marker segments gives the quantisation tables. The tables read and the standard
 * ones are both in natural order, so a test can compare them entry by entry to tell the quality a
 * file was written with.
 */
#include "support/JpegProbe.h"

#include "jpeg/TurboJpeg.h"

#include <QFile>

#include <turbojpeg.h>

#include <cstdlib>

namespace JpegProbe {

namespace {

// Position in natural order of the k-th coefficient in zigzag order.
constexpr std::array<int, 64> kNaturalOrder = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// ITU-T T.81 Annex K, tables K.1 and K.2, natural order.
constexpr std::array<int, 64> kLuminance = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> kChrominance = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

} // namespace

std::optional<Header> header(const QByteArray &jpeg)
{
    const TurboJpeg::Handle handle = TurboJpeg::decompressor();
    Header h;
    int colourspace = 0;
    const int status = tjDecompressHeader3(
        handle.get(), reinterpret_cast<const unsigned char *>(jpeg.constData()),
        static_cast<unsigned long>(jpeg.size()), &h.width, &h.height, &h.subsampling, &colourspace);
    if (status != 0)
        return std::nullopt;
    return h;
}

QImage decode(const QByteArray &jpeg)
{
    const std::optional<Header> h = header(jpeg);
    if (!h)
        return {};
    // QImage pads each row to a multiple of four bytes, so the decoder is given bytesPerLine(): a
    // picture 5 pixels wide has 15 bytes of samples in rows of 16.
    QImage image(h->width, h->height, QImage::Format_RGB888);
    const TurboJpeg::Handle handle = TurboJpeg::decompressor();
    const int status =
        tjDecompress2(handle.get(), reinterpret_cast<const unsigned char *>(jpeg.constData()),
                      static_cast<unsigned long>(jpeg.size()), image.bits(), h->width,
                      static_cast<int>(image.bytesPerLine()), h->height, TJPF_RGB, 0);
    return status == 0 ? image : QImage();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QList<std::array<int, 64>> quantisationTables(const QByteArray &jpeg)
{
    // Slots start as zeros and the list is cut after the highest id found. Ids 0 and 2 alone give
    // three entries with zeros in the middle; no table at all gives an empty list.
    QList<std::array<int, 64>> tables(4);
    int highest = -1;
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(jpeg.at(i)); };
    qsizetype pos = 2; // after SOI
    while (pos + 4 <= jpeg.size() && byte(pos) == 0xFF) {
        const int marker = byte(pos + 1);
        const int length = (byte(pos + 2) << 8) | byte(pos + 3);
        if (marker == 0xDA) // start of scan: no tables after this in a baseline file
            break;
        if (marker == 0xDB) {
            qsizetype p = pos + 4;
            // The length counts its own two bytes but not the marker. A segment with one 8-bit
            // table has length 67 (2 + 1 + 64), so its content runs from pos + 4 up to pos + 69,
            // where the next marker begins.
            const qsizetype end = pos + 2 + length;
            // One segment may carry several tables, each with its own precision and id byte, so
            // reading goes on to the segment's end.
            while (p < end) {
                const int precision = byte(p) >> 4;
                const int id = byte(p) & 0x0F;
                ++p;
                std::array<int, 64> table{};
                for (int k = 0; k < 64; ++k) {
                    // A non-zero precision means two bytes for each value, high byte first.
                    const int value = precision ? (byte(p) << 8) | byte(p + 1) : byte(p);
                    p += precision ? 2 : 1;
                    // Values are stored in zigzag order: the third one (k = 2) belongs at natural
                    // index 8, the start of the second row.
                    table[kNaturalOrder[k]] = value;
                }
                if (id < 4) {
                    tables[id] = table;
                    highest = qMax(highest, id);
                }
            }
        }
        pos += 2 + length;
    }
    tables.resize(highest + 1);
    return tables;
}

std::array<int, 64> standardTable(int which, int quality)
{
    // The scale is a percentage: quality 25 gives 200, 50 gives 100, 75 gives 50 and 100 gives 0.
    // The quality must be at least 1, because it is a divisor here.
    const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    const std::array<int, 64> &base = which == 0 ? kLuminance : kChrominance;
    std::array<int, 64> table{};
    // Adding 50 rounds to the nearest whole number: base 16 at quality 75 gives (800 + 50) / 100 =
    // 8. The bounds matter at the ends: quality 100 scales to 0 and is raised to 1, and base 99 at
    // quality 10 gives 495 and is cut to 255.
    for (int i = 0; i < 64; ++i)
        table[i] = qBound(1, (base[i] * scale + 50) / 100, 255);
    return table;
}

double meanAbsoluteDifference(const QImage &a, const QImage &b)
{
    // Pictures that cannot be compared count as hugely different, so a test for a small difference
    // fails on them; the null check also keeps the division below from having a zero divisor.
    if (a.size() != b.size() || a.isNull())
        return 1e9;
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    // Rows are taken one by one so that their padding bytes stay out of the sum.
    for (int row = 0; row < x.height(); ++row) {
        const uchar *p = x.constScanLine(row);
        const uchar *q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 3; ++i)
            sum += std::abs(int(p[i]) - int(q[i]));
    }
    return sum / (double(x.width()) * x.height() * 3);
}

} // namespace JpegProbe
