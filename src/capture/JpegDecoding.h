#pragma once

#include <QImage>
#include <QSize>

#include <cstddef>

namespace JpegDecoding {

/// Decodes a JPEG into the preview's 32-bit pixels. With a valid `atLeast`, at the smallest of
/// the decoder's own scales (1/8, 1/4, 1/2) that still gives three quarters of it each way,
/// for a fraction of the cost of a full decode; else at full size. Null when the data is no JPEG it
/// can decode.
QImage decodeJpeg(const uchar *data, std::size_t size, QSize atLeast = {});

} // namespace JpegDecoding
