#pragma once

#include "jpeg/TurboJpeg.h"

#include <QImage>
#include <QSize>

#include <array>
#include <cstddef>
#include <memory>

namespace JpegDecoding {

/// The size a frame of `frame` size decodes to for a picture of `atLeast`: the smallest of the
/// decoder's own scales (1/8, 1/4, 1/2) that still gives three quarters of it each way, else
/// the full size. The full size too when `atLeast` is invalid.
QSize decodedSize(QSize frame, QSize atLeast);

/// One line of the preview's stretch: each byte of `a` and `b` weighed `256 - weight` and
/// `weight` (1..255), rounded: (a * (256 - weight) + b * weight + 128) / 256. The same bytes
/// on every processor, with the widest vectors it has.
void blendLines(const uchar *a, const uchar *b, uchar *out, int bytes, int weight);

/// Decodes a JPEG into the preview's 32-bit pixels, at decodedSize() of `atLeast`, for a
/// fraction of the cost of a full decode; with no `atLeast`, in full and accurately, as for a
/// still. Null when the data is no JPEG it can decode.
QImage decodeJpeg(const uchar *data, std::size_t size, QSize atLeast = {});

/// The live preview of a camera that sends JPEG frames: every frame decoded at a fraction of
/// its size and stretched to the control's, into a few pictures kept between frames instead of
/// new ones each time. A picture handed out is never written again while anyone still holds
/// it. One decoder per streaming thread: not to be shared between threads.
class PreviewDecoder {
public:
    PreviewDecoder();
    ~PreviewDecoder();
    PreviewDecoder(const PreviewDecoder &) = delete;
    PreviewDecoder &operator=(const PreviewDecoder &) = delete;

    /// The frame as a picture of `preview` size; null when the data is no JPEG it can decode.
    QImage decode(const uchar *data, std::size_t size, QSize preview);

    /// Where new pictures come from (e.g. memory the X server reads them from): a Format_RGB32
    /// picture of the size asked, rows without padding, or null, for a plain one instead.
    using PictureSource = QImage (*)(QSize size);
    void setPictureSource(PictureSource source) { m_source = source; }

private:
    QImage &freePicture(QSize size);

    TurboJpeg::Handle m_decoder;
    PictureSource m_source = nullptr;
    struct Stretch;
    QImage m_decoded; // the frame at the decoder's scale, when that is not the preview's size
    std::unique_ptr<Stretch> m_stretch;
    // Three: the one shown now, the one being painted, the one written next.
    std::array<QImage, 3> m_pictures;
};

} // namespace JpegDecoding
