/*
 * Maps rows of 8-bit samples through a SampleLevels, writing them tightly packed. For affine
 * levels each row passes through up to three stages that share one position: 32 samples at a time
 * with AVX2, 16 with SSE2, then single samples. Each stage starts where the one before stopped,
 * and levels without an affine form use the table.
 */
#include "jpeg/StillPlanes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TAVRELO_AVX2_LEVELS 1
#endif

namespace {

#if defined(TAVRELO_AVX2_LEVELS)
/// Thirty-two samples at a time, where the processor has AVX2 (most made since 2013); returns
/// how many samples of the row it did.
__attribute__((target("avx2"))) int affineAvx2(const uchar *in, uchar *out, int width, int k, int c)
{
    const __m256i zero = _mm256_setzero_si256();
    // The arithmetic runs in signed 16-bit lanes, so k, c and v * k + c must fit there for every v
    // up to 255. kFullLuma stays between -4640 and 6070.
    const __m256i kk = _mm256_set1_epi16(static_cast<short>(k));
    const __m256i cc = _mm256_set1_epi16(static_cast<short>(c));
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + x));
        // Unpacking and packing both work within each 128-bit lane, so the lanes come back in
        // their order.
        __m256i lo = _mm256_unpacklo_epi8(v, zero);
        __m256i hi = _mm256_unpackhi_epi8(v, zero);
        lo = _mm256_add_epi16(
            lo, _mm256_srai_epi16(_mm256_add_epi16(_mm256_mullo_epi16(lo, kk), cc), 8));
        hi = _mm256_add_epi16(
            hi, _mm256_srai_epi16(_mm256_add_epi16(_mm256_mullo_epi16(hi, kk), cc), 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x), _mm256_packus_epi16(lo, hi));
    }
    // A multiple of 32; the caller finishes the remaining samples of the row.
    return x;
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

} // namespace

void applySampleLevels(const uchar *from, int fromStride, uchar *to, int width, int height,
                       const SampleLevels &levels)
{
    for (int y = 0; y < height; ++y) {
        const uchar *in = from + static_cast<qsizetype>(y) * fromStride;
        // Output rows lie `width` bytes apart without padding, so `to` needs width * height bytes,
        // whatever the source stride.
        uchar *out = to + static_cast<qsizetype>(y) * width;
        int x = 0;
        if (levels.affine) {
#if defined(TAVRELO_AVX2_LEVELS)
            if (kHasAvx2)
                x = affineAvx2(in, out, width, levels.k, levels.c);
#endif
#if defined(__SSE2__)
            const __m128i zero = _mm_setzero_si128();
            const __m128i k = _mm_set1_epi16(static_cast<short>(levels.k));
            const __m128i c = _mm_set1_epi16(static_cast<short>(levels.c));
            for (; x + 16 <= width; x += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + x));
                __m128i lo = _mm_unpacklo_epi8(v, zero);
                __m128i hi = _mm_unpackhi_epi8(v, zero);
                lo = _mm_add_epi16(lo, _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(lo, k), c), 8));
                hi = _mm_add_epi16(hi, _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(hi, k), c), 8));
                // The pack clips to 0-255, as the table does.
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm_packus_epi16(lo, hi));
            }
#endif
            // Finishes the row, or does all of it without SIMD. With kFullLuma, 235 gives 235 +
            // (5230 >> 8) = 255, and 16 gives 16 + (-3968 >> 8) = 0.
            for (; x < width; ++x) {
                const int v = in[x] + ((in[x] * levels.k + levels.c) >> 8);
                out[x] = static_cast<uchar>(std::clamp(v, 0, 255));
            }
        } else {
            for (; x < width; ++x)
                out[x] = levels.table[in[x]];
        }
    }
}
