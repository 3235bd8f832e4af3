#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <array>
#include <optional>

/// What a test wants to know about a JPEG file, read with TurboJPEG and by hand.
namespace JpegProbe {

struct Header {
    int width = 0;
    int height = 0;
    int subsampling = -1; // TJSAMP_*
};

std::optional<Header> header(const QByteArray &jpeg);
/// The decoded picture in RGB888, or a null image.
QImage decode(const QByteArray &jpeg);
QByteArray readFile(const QString &path);

/// The quantisation tables of the DQT segments in table-id order, in natural (row) order.
QList<std::array<int, 64>> quantisationTables(const QByteArray &jpeg);
/// The standard luminance (0) or chrominance (1) table scaled for `quality` as the IJG encoder
/// scales it, in natural order, limited to baseline values.
std::array<int, 64> standardTable(int which, int quality);

/// Mean absolute difference per channel sample of two pictures of the same size, as RGB.
double meanAbsoluteDifference(const QImage &a, const QImage &b);

} // namespace JpegProbe
