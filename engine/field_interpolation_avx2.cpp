// AVX2 kernels: 32 bytes at a time for averages, four double lanes for the resize blend.
#include <immintrin.h>

#include "engine/field_interpolation_driver.h"

namespace {

// (a + b) >> 1 per byte: vpavgb rounds up, (a + b + 1) >> 1, which is one more exactly when a + b
// is odd, i.e. when the low bits of a and b differ; it is then >= 1, so subtracting cannot wrap.
inline __m256i FloorAverage(__m256i a, __m256i b) {
  return _mm256_sub_epi8(_mm256_avg_epu8(a, b),
                         _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1)));
}

inline __m128i FloorAverage(__m128i a, __m128i b) {
  return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// Four bytes of g and h (the low four of each register) to doubles, g * wg + h * wh, truncated:
// the reference's operations, four lanes at once.
inline __m128i Blend4(__m128i g, __m128i h, __m256d wg, __m256d wh) {
  const __m256d gd = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(g));
  const __m256d hd = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(h));
  return _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(gd, wg), _mm256_mul_pd(hd, wh)));
}

inline __m128i Blend16(__m128i g, __m128i h, __m256d wg, __m256d wh) {
  const __m128i r0 = Blend4(g, h, wg, wh);
  const __m128i r1 = Blend4(_mm_srli_si128(g, 4), _mm_srli_si128(h, 4), wg, wh);
  const __m128i r2 = Blend4(_mm_srli_si128(g, 8), _mm_srli_si128(h, 8), wg, wh);
  const __m128i r3 = Blend4(_mm_srli_si128(g, 12), _mm_srli_si128(h, 12), wg, wh);
  // Results lie in 0..255, so the saturating packs only narrow.
  return _mm_packus_epi16(_mm_packs_epi32(r0, r1), _mm_packs_epi32(r2, r3));
}

struct Avx2Rows {
  static void Average(BYTE* dst, const BYTE* a, const BYTE* b, size_t n) {
    size_t x = 0;
    for (; x + 32 <= n; x += 32) {
      const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
      const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), FloorAverage(va, vb));
    }
    if (x + 16 <= n) {
      const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
      const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), FloorAverage(va, vb));
      x += 16;
    }
    AverageTail(dst, a, b, x, n);
  }

  static void CopyAverage(BYTE* dstA, BYTE* dstMean, const BYTE* a, const BYTE* b, size_t n) {
    size_t x = 0;
    for (; x + 32 <= n; x += 32) {
      const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
      const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dstA + x), va);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dstMean + x), FloorAverage(va, vb));
    }
    CopyAverageTail(dstA, dstMean, a, b, x, n);
  }

  static void Blend(BYTE* dst, const BYTE* g, const BYTE* h, size_t n, double wg, double wh) {
    const __m256d vwg = _mm256_set1_pd(wg);
    const __m256d vwh = _mm256_set1_pd(wh);
    size_t x = 0;
    for (; x + 16 <= n; x += 16) {
      const __m128i vg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x));
      const __m128i vh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + x));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), Blend16(vg, vh, vwg, vwh));
    }
    BlendTail(dst, g, h, x, n, wg, wh);
  }
};

}  // namespace

namespace field_kernels_avx2 {

void AverageLine(BYTE* dst, const BYTE* above, const BYTE* below, size_t n) {
  Avx2Rows::Average(dst, above, below, n);
}

void InterpolateField(const KernelFormat& format, const WorkRect& rect, const BYTE* src, BYTE* dst,
                      int parity, int interpolate) {
  FastInterpolateField<Avx2Rows>(format, rect, src, dst, parity, interpolate);
}

void InterpolateFieldResize(const KernelFormat& format, const WorkRect& rect, const BYTE* src,
                            BYTE* dst, int parity, int pixelSize, std::span<BYTE> scratch) {
  FastInterpolateFieldResize<Avx2Rows>(format, rect, src, dst, parity, pixelSize, scratch);
}

}  // namespace field_kernels_avx2
