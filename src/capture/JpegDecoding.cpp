#include "capture/JpegDecoding.h"

#include <QPainter>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <turbojpeg.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace JpegDecoding {

namespace {

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr int kPixelFormat = TJPF_BGRX;
#else
constexpr int kPixelFormat = TJPF_XRGB;
#endif

/// Decodes into `target`, whose size is one the decoder can give for this frame.
bool decodeInto(tjhandle decoder, const uchar *data, std::size_t size, QImage &target, int flags)
{
    if (tjDecompress2(decoder, data, static_cast<unsigned long>(size), target.bits(),
                      target.width(), static_cast<int>(target.bytesPerLine()), target.height(),
                      kPixelFormat, flags) == 0)
        return true;
    // A warning (a camera's slightly damaged frame) still gives a picture.
    return tjGetErrorCode(decoder) != TJERR_FATAL;
}

bool readHeader(tjhandle decoder, const uchar *data, std::size_t size, QSize *frame)
{
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (!decoder || !data || size == 0 ||
        tjDecompressHeader3(decoder, data, static_cast<unsigned long>(size), &width, &height,
                            &subsampling, &colorspace) != 0 ||
        width <= 0 || height <= 0)
        return false;
    *frame = QSize(width, height);
    return true;
}

/// One line of the stretch: `a` and `b` weighed `256 - f` and `f` (f in 1..255).
void blendLine(const uchar *a, const uchar *b, uchar *out, int bytes, int f)
{
    const int g = 256 - f;
    int x = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time in 16-bit lanes: 255 * 256 + 128 still fits one.
    const __m128i wa = _mm_set1_epi16(static_cast<short>(g));
    const __m128i wb = _mm_set1_epi16(static_cast<short>(f));
    const __m128i half = _mm_set1_epi16(128);
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= bytes; x += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + x));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + x));
        const auto mix = [&](__m128i la, __m128i lb) {
            const __m128i sum = _mm_add_epi16(
                _mm_add_epi16(_mm_mullo_epi16(la, wa), _mm_mullo_epi16(lb, wb)), half);
            return _mm_srli_epi16(sum, 8);
        };
        const __m128i lo = mix(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
        const __m128i hi = mix(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; x < bytes; ++x)
        out[x] = static_cast<uchar>((a[x] * g + b[x] * f + 128) >> 8);
}

/// A stretch of the lines alone (a 16:9 frame on the 4:3 control), linear between the two
/// nearest lines: a fraction of what a scale both ways costs.
void stretchLines(const QImage &from, QImage &to)
{
    const int fromHeight = from.height();
    const int toHeight = to.height();
    const int bytes = from.width() * 4;
    for (int y = 0; y < toHeight; ++y) {
        // Centres of the lines line up: line y sits at (y + 1/2) * from / to - 1/2, in 1/256.
        qint64 at = (qint64(2 * y + 1) * fromHeight * 128) / toHeight - 128;
        at = std::clamp<qint64>(at, 0, qint64(fromHeight - 1) * 256);
        const int line = static_cast<int>(at >> 8);
        const int f = static_cast<int>(at & 255);
        uchar *out = to.scanLine(y);
        const uchar *a = from.constScanLine(line);
        if (f == 0 || line + 1 >= fromHeight)
            std::memcpy(out, a, std::size_t(bytes));
        else
            blendLine(a, from.constScanLine(line + 1), out, bytes, f);
    }
}

} // namespace

QSize decodedSize(QSize frame, QSize atLeast)
{
    if (!atLeast.isValid() || atLeast.isEmpty())
        return frame;
    for (const int denominator : {8, 4, 2}) {
        const int w = (frame.width() + denominator - 1) / denominator;
        const int h = (frame.height() + denominator - 1) / denominator;
        // Three quarters of the preview's lines are enough: it is stretched over the
        // control anyway, and a 16:9 camera's frame is 3/4 as tall as the control.
        if (w * 4 >= atLeast.width() * 3 && h * 4 >= atLeast.height() * 3)
            return QSize(w, h);
    }
    return frame;
}

QImage decodeJpeg(const uchar *data, std::size_t size, QSize atLeast)
{
    // One decoder per streaming thread, kept for the thread's life.
    struct Destroy {
        void operator()(void *h) const { tjDestroy(h); }
    };
    thread_local std::unique_ptr<void, Destroy> decoder(tjInitDecompress());
    QSize frame;
    if (!readHeader(decoder.get(), data, size, &frame))
        return {};
    QImage image(decodedSize(frame, atLeast), QImage::Format_RGB32);
    if (image.isNull() || !decodeInto(decoder.get(), data, size, image, 0))
        return {};
    return image;
}

PreviewDecoder::PreviewDecoder() : m_decoder(tjInitDecompress()) {}

PreviewDecoder::~PreviewDecoder()
{
    if (m_decoder)
        tjDestroy(m_decoder);
}

QImage &PreviewDecoder::freePicture(QSize size)
{
    // A picture only this decoder holds is free: the one shown and the one being painted are
    // held by others as well. Nobody else can take hold of a free one meanwhile.
    QImage *spare = nullptr;
    for (QImage &picture : m_pictures) {
        if (!picture.isNull() && !picture.isDetached())
            continue;
        if (picture.size() == size) {
            // What its last holder did with it happens before it is written again.
            std::atomic_thread_fence(std::memory_order_acquire);
            return picture;
        }
        if (!spare)
            spare = &picture;
    }
    // None of this size is free (the control was resized, or holders keep all three): a new
    // picture takes a slot; one still held lives on with its holders.
    QImage &slot = spare ? *spare : m_pictures[0];
    slot = QImage(size, QImage::Format_RGB32);
    return slot;
}

QImage PreviewDecoder::decode(const uchar *data, std::size_t size, QSize preview)
{
    QSize frame;
    if (!readHeader(static_cast<tjhandle>(m_decoder), data, size, &frame))
        return {};
    if (!preview.isValid() || preview.isEmpty())
        preview = frame;
    const QSize scaled = decodedSize(frame, preview);
    // The preview is small and fleeting: the fast inverse DCT and plain chroma upsampling are
    // good enough for it and cheaper. A still is decoded in full and accurately.
    constexpr int kFlags = TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE;
    QImage &picture = freePicture(preview);
    if (picture.isNull())
        return {};
    if (scaled == preview) {
        if (!decodeInto(static_cast<tjhandle>(m_decoder), data, size, picture, kFlags))
            return {};
        return picture;
    }
    if (m_decoded.size() != scaled)
        m_decoded = QImage(scaled, QImage::Format_RGB32);
    if (m_decoded.isNull() ||
        !decodeInto(static_cast<tjhandle>(m_decoder), data, size, m_decoded, kFlags))
        return {};
    if (scaled.width() == preview.width()) {
        stretchLines(m_decoded, picture);
    } else {
        QPainter painter(&picture);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(picture.rect(), m_decoded);
    }
    return picture;
}

} // namespace JpegDecoding
