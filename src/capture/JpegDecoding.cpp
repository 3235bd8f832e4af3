#include "capture/JpegDecoding.h"

#include "capture/TurboJpegFormat.h"

#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <turbojpeg.h>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace JpegDecoding {

namespace {

/// Decodes into `target`, whose size is one the decoder can give for this frame.
bool decodeInto(tjhandle decoder, const uchar *data, std::size_t size, QImage &target, int flags)
{
    if (tjDecompress2(decoder, data, static_cast<unsigned long>(size), target.bits(),
                      target.width(), static_cast<int>(target.bytesPerLine()), target.height(),
                      turboJpegPixelFormat(QImage::Format_RGB32), flags) == 0)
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

/// Where output `i` of `to` samples sits between inputs of `from`, in 1/256: the centres line
/// up, (i + 1/2) * from / to - 1/2, kept inside the input.
int samplePoint(int i, int from, int to)
{
    const qint64 at = (qint64(2 * i + 1) * from * 128) / to - 128;
    return static_cast<int>(std::clamp<qint64>(at, 0, qint64(from - 1) * 256));
}

/// The lines of `from` stretched to the height of `to`, linear between the two nearest lines.
/// `to` is as wide as `from`.
void stretchLines(const QImage &from, QImage &to)
{
    const int fromHeight = from.height();
    const int bytes = from.width() * 4;
    for (int y = 0; y < to.height(); ++y) {
        const int at = samplePoint(y, fromHeight, to.height());
        const int line = at >> 8;
        const int f = at & 255;
        uchar *out = to.scanLine(y);
        const uchar *a = from.constScanLine(line);
        if (f == 0 || line + 1 >= fromHeight)
            std::memcpy(out, a, std::size_t(bytes));
        else
            blendLine(a, from.constScanLine(line + 1), out, bytes, f);
    }
}

/// The columns of `from` stretched to the width of `to`, linear between the two nearest
/// pixels. `to` is as tall as `from`.
void stretchColumns(const QImage &from, QImage &to)
{
    const int fromWidth = from.width();
    const int toWidth = to.width();
    struct Sample {
        int left; // the first of the two pixels
        int f;    // the second one's weight, in 1/256
    };
    std::vector<Sample> samples(static_cast<std::size_t>(toWidth));
    for (int x = 0; x < toWidth; ++x) {
        const int at = samplePoint(x, fromWidth, toWidth);
        samples[std::size_t(x)] = at >> 8 < fromWidth - 1 || fromWidth == 1
                                      ? Sample{at >> 8, at & 255}
                                      : Sample{fromWidth - 2, 256};
    }
    for (int y = 0; y < to.height(); ++y) {
        const auto *in = reinterpret_cast<const quint32 *>(from.constScanLine(y));
        auto *out = reinterpret_cast<quint32 *>(to.scanLine(y));
        if (fromWidth == 1) {
            std::fill(out, out + toWidth, in[0]);
            continue;
        }
        int x = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128i half = _mm_set1_epi16(128);
        for (; x < toWidth; ++x) {
            const Sample s = samples[std::size_t(x)];
            // Both pixels' four channels in 16-bit lanes, each weighed, then summed.
            const __m128i weights =
                _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<short>(256 - s.f)),
                                   _mm_set1_epi16(static_cast<short>(s.f)));
            __m128i v = _mm_unpacklo_epi8(
                _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + s.left)), zero);
            v = _mm_mullo_epi16(v, weights);
            v = _mm_add_epi16(_mm_add_epi16(v, _mm_srli_si128(v, 8)), half);
            v = _mm_srli_epi16(v, 8);
            out[x] = static_cast<quint32>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
        }
#endif
        for (; x < toWidth; ++x) {
            const Sample s = samples[std::size_t(x)];
            const quint32 a = in[s.left];
            const quint32 b = in[s.left + 1];
            const quint32 g = quint32(256 - s.f);
            const quint32 f = quint32(s.f);
            // Two channels at a time, each in 16 bits of its own.
            const quint32 rb = (((a & 0xff00ff) * g + (b & 0xff00ff) * f + 0x800080) >> 8);
            const quint32 ag =
                ((((a >> 8) & 0xff00ff) * g + ((b >> 8) & 0xff00ff) * f + 0x800080) >> 8);
            out[x] = (rb & 0xff00ff) | ((ag & 0xff00ff) << 8);
        }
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
    // held by others as well. Nobody else can take hold of a free one meanwhile. (Writing a
    // held one would not harm its holders, QImage would copy it first: that copy, a new
    // picture a frame, is what the free one saves.)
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
    // Bilinear, a pass each way: the lines, then the columns.
    if (scaled.width() == preview.width()) {
        stretchLines(m_decoded, picture);
    } else if (scaled.height() == preview.height()) {
        stretchColumns(m_decoded, picture);
    } else {
        if (m_lines.size() != QSize(scaled.width(), preview.height()))
            m_lines = QImage(scaled.width(), preview.height(), QImage::Format_RGB32);
        if (m_lines.isNull())
            return {};
        stretchLines(m_decoded, m_lines);
        stretchColumns(m_lines, picture);
    }
    return picture;
}

} // namespace JpegDecoding
