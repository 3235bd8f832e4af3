#include "jpeg/JpegDecoding.h"

#include "jpeg/TurboJpeg.h"
#include "jpeg/TurboJpegFormat.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <turbojpeg.h>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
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

/// The plain form of blendLines(), for what the vector loops leave over.
void blendTail(const uchar *a, const uchar *b, uchar *out, int from, int bytes, int f)
{
    const int g = 256 - f;
    for (int x = from; x < bytes; ++x)
        out[x] = static_cast<uchar>((a[x] * g + b[x] * f + 128) >> 8);
}

void blendSse2(const uchar *a, const uchar *b, uchar *out, int bytes, int f)
{
    int x = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time in 16-bit lanes: 255 * 256 + 128 still fits one.
    const __m128i wa = _mm_set1_epi16(static_cast<short>(256 - f));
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
    blendTail(a, b, out, x, bytes, f);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TAVRELO_BLEND_AVX2 1
__attribute__((target("avx2"))) inline __m256i mixAvx2(__m256i la, __m256i lb, __m256i wa,
                                                       __m256i wb, __m256i half)
{
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(la, wa), _mm256_mullo_epi16(lb, wb)),
                         half),
        8);
}

/// blendSse2() 32 bytes at a time. An even weight, as the usual stretches give (a 16:9 frame
/// over a 4:3 control weighs its lines in 1/8 or 1/16), is the same weight in 1/128: then each
/// pair of bytes is weighed and summed by one multiply-add, the bytes of `a` and `b` side by
/// side. The sum stays below 2^15. The result is the same to the bit either way.
__attribute__((target("avx2"))) void blendAvx2(const uchar *a, const uchar *b, uchar *out,
                                               int bytes, int f)
{
    int x = 0;
    if (f % 2 == 0) {
        const int f7 = f / 2;
        const __m256i weights = _mm256_set1_epi16(static_cast<short>((f7 << 8) | (128 - f7)));
        const __m256i half = _mm256_set1_epi16(64);
        for (; x + 32 <= bytes; x += 32) {
            const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + x));
            const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + x));
            const __m256i lo = _mm256_srli_epi16(
                _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(va, vb), weights), half),
                7);
            const __m256i hi = _mm256_srli_epi16(
                _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(va, vb), weights), half),
                7);
            // Unpacking and packing both work within each 16-byte half: the order comes back.
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x), _mm256_packus_epi16(lo, hi));
        }
    } else {
        const __m256i wa = _mm256_set1_epi16(static_cast<short>(256 - f));
        const __m256i wb = _mm256_set1_epi16(static_cast<short>(f));
        const __m256i half = _mm256_set1_epi16(128);
        const __m256i zero = _mm256_setzero_si256();
        for (; x + 32 <= bytes; x += 32) {
            const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + x));
            const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + x));
            const __m256i lo = mixAvx2(_mm256_unpacklo_epi8(va, zero),
                                       _mm256_unpacklo_epi8(vb, zero), wa, wb, half);
            const __m256i hi = mixAvx2(_mm256_unpackhi_epi8(va, zero),
                                       _mm256_unpackhi_epi8(vb, zero), wa, wb, half);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x), _mm256_packus_epi16(lo, hi));
        }
    }
    blendSse2(a + x, b + x, out + x, bytes - x, f);
}
#endif

using BlendFunction = void (*)(const uchar *, const uchar *, uchar *, int, int);

BlendFunction chooseBlend()
{
#if defined(TAVRELO_BLEND_AVX2)
    if (__builtin_cpu_supports("avx2"))
        return &blendAvx2;
#endif
    return &blendSse2;
}

/// Where output `i` of `to` samples sits between inputs of `from`, in 1/256: the centres line
/// up, (i + 1/2) * from / to - 1/2, kept inside the input.
int samplePoint(int i, int from, int to)
{
    const qint64 at = (qint64(2 * i + 1) * from * 128) / to - 128;
    return static_cast<int>(std::clamp<qint64>(at, 0, qint64(from - 1) * 256));
}

/// One pixel of a line stretched across: `a` and `b` weighed `g` and `f` (g + f = 256).
quint32 blendPixel(quint32 a, quint32 b, quint32 g, quint32 f)
{
    // Two channels at a time, each in 16 bits of its own.
    const quint32 rb = (((a & 0xff00ff) * g + (b & 0xff00ff) * f + 0x800080) >> 8);
    const quint32 ag = ((((a >> 8) & 0xff00ff) * g + ((b >> 8) & 0xff00ff) * f + 0x800080) >> 8);
    return (rb & 0xff00ff) | ((ag & 0xff00ff) << 8);
}

} // namespace

/// Bilinear, the lines first and then the columns, each rounded to 8 bits as it goes: the
/// lines of a frame blended into one line kept here, that line stretched across straight into
/// the picture. The columns' table and the line are kept between frames of the same sizes.
struct PreviewDecoder::Stretch {
    struct Column {
        int left; // the first of the two pixels
        int f;    // the second one's weight, in 1/256
    };
    int fromWidth = 0;
    int toWidth = 0;
    std::vector<Column> columns;
    // Each output pixel's two weights, four 16-bit lanes each, as the SSE2 loop multiplies.
    std::vector<std::array<qint16, 8>> weights;
    std::vector<quint32> line;

    void prepare(int from, int to)
    {
        if (from == fromWidth && to == toWidth)
            return;
        fromWidth = from;
        toWidth = to;
        columns.resize(std::size_t(to));
        weights.resize(std::size_t(to));
        line.resize(std::size_t(from));
        for (int x = 0; x < to; ++x) {
            const int at = samplePoint(x, from, to);
            const Column c =
                at >> 8 < from - 1 || from == 1 ? Column{at >> 8, at & 255} : Column{from - 2, 256};
            columns[std::size_t(x)] = c;
            auto &w = weights[std::size_t(x)];
            std::fill(w.begin(), w.begin() + 4, static_cast<qint16>(256 - c.f));
            std::fill(w.begin() + 4, w.end(), static_cast<qint16>(c.f));
        }
    }

    /// One line stretched across to `toWidth` pixels.
    void columnsOf(const quint32 *in, quint32 *out) const
    {
        if (fromWidth == 1) {
            std::fill(out, out + toWidth, in[0]);
            return;
        }
        int x = 0;
#if defined(__SSE2__)
        // Two output pixels a round: each one's two input pixels in 16-bit lanes, weighed,
        // and the halves summed.
        const __m128i zero = _mm_setzero_si128();
        const __m128i half = _mm_set1_epi16(128);
        const auto weighed = [&](int i) {
            const __m128i pair =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(
                                      in + columns[std::size_t(i)].left)),
                                  zero);
            return _mm_mullo_epi16(pair, _mm_loadu_si128(reinterpret_cast<const __m128i *>(
                                             weights[std::size_t(i)].data())));
        };
        for (; x + 2 <= toWidth; x += 2) {
            const __m128i a = weighed(x);
            const __m128i b = weighed(x + 1);
            __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b));
            sum = _mm_srli_epi16(_mm_add_epi16(sum, half), 8);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out + x), _mm_packus_epi16(sum, sum));
        }
#endif
        for (; x < toWidth; ++x) {
            const Column c = columns[std::size_t(x)];
            out[x] = blendPixel(in[c.left], in[c.left + 1], quint32(256 - c.f), quint32(c.f));
        }
    }

    /// `from` stretched over all of `to`.
    void run(const QImage &from, QImage &to)
    {
        const int fromHeight = from.height();
        const int bytes = from.width() * 4;
        const bool sameWidth = from.width() == to.width();
        if (!sameWidth)
            prepare(from.width(), to.width());
        // The lines by address: asking the picture for each line checks each time that
        // nobody else holds it.
        const uchar *fromBits = from.constBits();
        const qsizetype fromStride = from.bytesPerLine();
        uchar *toBits = to.bits();
        const qsizetype toStride = to.bytesPerLine();
        for (int y = 0; y < to.height(); ++y) {
            const int at = samplePoint(y, fromHeight, to.height());
            const int index = at >> 8;
            const int f = at & 255;
            uchar *out = toBits + y * toStride;
            const uchar *a = fromBits + index * fromStride;
            const bool blend = f != 0 && index + 1 < fromHeight;
            if (sameWidth) {
                if (blend)
                    blendLines(a, a + fromStride, out, bytes, f);
                else
                    std::memcpy(out, a, std::size_t(bytes));
                continue;
            }
            const quint32 *in = reinterpret_cast<const quint32 *>(a);
            if (blend) {
                blendLines(a, a + fromStride, reinterpret_cast<uchar *>(line.data()), bytes, f);
                in = line.data();
            }
            columnsOf(in, reinterpret_cast<quint32 *>(out));
        }
    }
};

void blendLines(const uchar *a, const uchar *b, uchar *out, int bytes, int weight)
{
    // Chosen once: the preview blends a few hundred lines a frame.
    static const BlendFunction blend = chooseBlend();
    blend(a, b, out, bytes, weight);
}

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
    thread_local const TurboJpeg::Handle decoder = TurboJpeg::decompressor();
    QSize frame;
    if (!readHeader(decoder.get(), data, size, &frame))
        return {};
    QImage image(decodedSize(frame, atLeast), QImage::Format_RGB32);
    if (image.isNull() || !decodeInto(decoder.get(), data, size, image, 0))
        return {};
    return image;
}

PreviewDecoder::PreviewDecoder() : m_decoder(TurboJpeg::decompressor()) {}

PreviewDecoder::~PreviewDecoder() = default;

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
    slot = m_source ? m_source(size) : QImage();
    if (slot.isNull() || slot.size() != size || slot.format() != QImage::Format_RGB32)
        slot = QImage(size, QImage::Format_RGB32);
    return slot;
}

QImage PreviewDecoder::decode(const uchar *data, std::size_t size, QSize preview)
{
    QSize frame;
    if (!readHeader(m_decoder.get(), data, size, &frame))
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
        if (!decodeInto(m_decoder.get(), data, size, picture, kFlags))
            return {};
        return picture;
    }
    if (m_decoded.size() != scaled)
        m_decoded = QImage(scaled, QImage::Format_RGB32);
    if (m_decoded.isNull() || !decodeInto(m_decoder.get(), data, size, m_decoded, kFlags))
        return {};
    if (!m_stretch)
        m_stretch = std::make_unique<Stretch>();
    m_stretch->run(m_decoded, picture);
    return picture;
}

} // namespace JpegDecoding
