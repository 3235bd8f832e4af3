#include "capture/JpegDecoding.h"

#include <QtEndian>

#include <memory>
#include <turbojpeg.h>

namespace JpegDecoding {

QImage decodeJpeg(const uchar *data, std::size_t size, QSize atLeast)
{
    // One decoder per streaming thread, kept for the thread's life.
    struct Destroy {
        void operator()(void *h) const { tjDestroy(h); }
    };
    thread_local std::unique_ptr<void, Destroy> decoder(tjInitDecompress());
    if (!decoder || !data || size == 0)
        return {};
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(decoder.get(), data, static_cast<unsigned long>(size), &width, &height,
                            &subsampling, &colorspace) != 0)
        return {};
    int outW = width;
    int outH = height;
    if (atLeast.isValid()) {
        for (const int denominator : {8, 4, 2}) {
            const int w = (width + denominator - 1) / denominator;
            const int h = (height + denominator - 1) / denominator;
            // Three quarters of the preview's lines are enough: it is stretched over the
            // control anyway, and a 16:9 camera's frame is 3/4 as tall as the control.
            if (w * 4 >= atLeast.width() * 3 && h * 4 >= atLeast.height() * 3) {
                outW = w;
                outH = h;
                break;
            }
        }
    }
    QImage image(outW, outH, QImage::Format_RGB32);
    if (image.isNull())
        return {};
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    constexpr int kPixelFormat = TJPF_BGRX;
#else
    constexpr int kPixelFormat = TJPF_XRGB;
#endif
    if (tjDecompress2(decoder.get(), data, static_cast<unsigned long>(size), image.bits(), outW,
                      static_cast<int>(image.bytesPerLine()), outH, kPixelFormat, 0) != 0 &&
        tjGetErrorCode(decoder.get()) == TJERR_FATAL)
        return {}; // a warning (a camera's slightly damaged frame) still gives a picture
    return image;
}

} // namespace JpegDecoding
