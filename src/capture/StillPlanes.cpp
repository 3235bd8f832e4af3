/*
 * Maps rows of samples through a level table or its affine form, sixteen at a time where SSE2 is
 * built in. Input rows lie fromStride bytes apart, output rows are packed at width bytes.
 */
#include "capture/StillPlanes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void applySampleLevels(const uchar *from, int fromStride, uchar *to, int width, int height,
                       const SampleLevels &levels)
{
    for (int y = 0; y < height; ++y) {
        const uchar *in = from + static_cast<qsizetype>(y) * fromStride;
        uchar *out = to + static_cast<qsizetype>(y) * width;
        int x = 0;
        if (levels.affine) {
#if defined(__SSE2__)
            const __m128i zero = _mm_setzero_si128();
            const __m128i k = _mm_set1_epi16(static_cast<short>(levels.k));
            const __m128i c = _mm_set1_epi16(static_cast<short>(levels.c));
            for (; x + 16 <= width; x += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + x));
                __m128i lo = _mm_unpacklo_epi8(v, zero);
                __m128i hi = _mm_unpackhi_epi8(v, zero);
                // Signed 16-bit lanes suffice for levels from sampleLevels: at most 255 * 64 +
                // 16000 = 32320, under 32767. The arithmetic shift rounds down for negative sums,
                // as >> does below.
                lo = _mm_add_epi16(lo, _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(lo, k), c), 8));
                hi = _mm_add_epi16(hi, _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(hi, k), c), 8));
                // The pack clips to 0-255, as the table does.
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm_packus_epi16(lo, hi));
            }
#endif
            // Takes the last width % 16 samples, or the whole row without SSE2.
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
