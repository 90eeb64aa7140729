// AVX2 kernels: 32 bytes at a time for averages and for the resize blend in integers (see
// ResizeRowBlend), four double lanes for the rows only doubles decide.
#include <immintrin.h>

#include <cstdint>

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

  static void IntegerBlend(BYTE* dst, const BYTE* g, const BYTE* h, size_t n,
                           const ResizeRowBlend& plan) {
    size_t x = 0;
    uint16_t multiplier = 0;
    if (OneMultiplier(plan, multiplier)) {
      x = IntegerBlend32<true>(dst, g, h, n, plan, multiplier);
    } else {
      x = IntegerBlend32<false>(dst, g, h, n, plan, 0);
    }
    IntegerBlendTail(dst, g, h, x, n, plan);
  }

  // Two rows that blend the same gathered rows (consecutive output rows often do): the byte
  // differences are taken once for both.
  static void IntegerBlendPair(BYTE* dst0, BYTE* dst1, const BYTE* g, const BYTE* h, size_t n,
                               const ResizeRowBlend& plan0, const ResizeRowBlend& plan1) {
    uint16_t multiplier0 = 0, multiplier1 = 0;
    if (!OneMultiplier(plan0, multiplier0) || !OneMultiplier(plan1, multiplier1)) {
      IntegerBlend(dst0, g, h, n, plan0);
      IntegerBlend(dst1, g, h, n, plan1);
      return;
    }
    const __m256i one0 = _mm256_set1_epi16(static_cast<int16_t>(multiplier0));
    const __m256i one1 = _mm256_set1_epi16(static_cast<int16_t>(multiplier1));
    const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
    const __m256i highBytes = _mm256_set1_epi16(static_cast<int16_t>(0xFF00));
    const __m256i minusOne = _mm256_set1_epi8(-1);
    const __m256i zero = _mm256_setzero_si256();
    size_t x = 0;
    for (; x + 32 <= n; x += 32) {
      const __m256i vg = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + x));
      const __m256i vh = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + x));
      const __m256i down = _mm256_subs_epu8(vg, vh);
      const __m256i m = _mm256_or_si256(_mm256_subs_epu8(vh, vg), down);
      const __m256i rising = _mm256_cmpeq_epi8(down, zero);  // -1 where g <= h
      const __m256i even = _mm256_and_si256(m, lowBytes);
      const __m256i odd = _mm256_and_si256(m, highBytes);
      const __m256i base = _mm256_add_epi8(vg, minusOne);
      // As in IntegerBlend32 below, for each row's multiplier.
      const __m256i k0 = _mm256_blendv_epi8(_mm256_mulhi_epu16(even, one0),
                                            _mm256_mulhi_epu16(odd, one0), highBytes);
      const __m256i k1 = _mm256_blendv_epi8(_mm256_mulhi_epu16(even, one1),
                                            _mm256_mulhi_epu16(odd, one1), highBytes);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst0 + x),
                          _mm256_sub_epi8(base, _mm256_xor_si256(k0, rising)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst1 + x),
                          _mm256_sub_epi8(base, _mm256_xor_si256(k1, rising)));
    }
    IntegerBlendTail(dst0, g, h, x, n, plan0);
    IntegerBlendTail(dst1, g, h, x, n, plan1);
  }

  // K = (m x high + ((m x low) >> 16)) >> 8 for sixteen 16-bit m <= 255.
  static __m256i K24(__m256i m, __m256i high, __m256i low) {
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(m, high), _mm256_mulhi_epu16(m, low)), 8);
  }

  // Whether floor16 or floor16 + 1 gives K for every m in 0 ... 255 as (m x M) >> 16.
  static bool OneMultiplier(const ResizeRowBlend& plan, uint16_t& multiplier) {
    const __m256i high = _mm256_set1_epi16(static_cast<int16_t>(plan.high));
    const __m256i low = _mm256_set1_epi16(static_cast<int16_t>(plan.low));
    for (uint32_t candidate = plan.floor16; candidate <= plan.floor16 + 1 && candidate <= 0xFFFF;
         ++candidate) {
      const __m256i c = _mm256_set1_epi16(static_cast<int16_t>(candidate));
      __m256i m = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
      __m256i differ = _mm256_setzero_si256();
      for (int step = 0; step < 16; ++step) {
        differ = _mm256_or_si256(differ, _mm256_xor_si256(K24(m, high, low), _mm256_mulhi_epu16(m, c)));
        m = _mm256_add_epi16(m, _mm256_set1_epi16(16));
      }
      if (_mm256_testz_si256(differ, differ)) {
        multiplier = static_cast<uint16_t>(candidate);
        return true;
      }
    }
    return false;
  }

  // The 32-byte blocks of the row; returns where the tail starts.
  template <bool kOneMultiplier>
  static size_t IntegerBlend32(BYTE* dst, const BYTE* g, const BYTE* h, size_t n,
                               const ResizeRowBlend& plan, uint16_t multiplier) {
    const __m256i high = _mm256_set1_epi16(static_cast<int16_t>(plan.high));
    const __m256i low = _mm256_set1_epi16(static_cast<int16_t>(plan.low));
    const __m256i one = _mm256_set1_epi16(static_cast<int16_t>(multiplier));
    const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
    const __m256i highBytes = _mm256_set1_epi16(static_cast<int16_t>(0xFF00));
    const __m256i minusOne = _mm256_set1_epi8(-1);
    const __m256i zero = _mm256_setzero_si256();
    size_t x = 0;
    for (; x + 32 <= n; x += 32) {
      const __m256i vg = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + x));
      const __m256i vh = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + x));
      const __m256i down = _mm256_subs_epu8(vg, vh);
      const __m256i m = _mm256_or_si256(_mm256_subs_epu8(vh, vg), down);
      const __m256i rising = _mm256_cmpeq_epi8(down, zero);  // -1 where g <= h
      __m256i k;
      if constexpr (kOneMultiplier) {
        // Even bytes: (m x M) >> 16 lands in the low byte. Odd bytes, left in the high byte:
        // (256 m x M) >> 16 = 256 K + (a byte), so masking keeps K in the high byte.
        k = _mm256_blendv_epi8(_mm256_mulhi_epu16(_mm256_and_si256(m, lowBytes), one),
                               _mm256_mulhi_epu16(_mm256_and_si256(m, highBytes), one), highBytes);
      } else {
        // m x high <= 65025 and the high half of m x low <= 254: the sums do not wrap.
        const __m256i odd = _mm256_srli_epi16(m, 8);
        const __m256i sumOdd =
            _mm256_add_epi16(_mm256_mullo_epi16(odd, high), _mm256_mulhi_epu16(odd, low));
        k = _mm256_or_si256(K24(_mm256_and_si256(m, lowBytes), high, low),
                            _mm256_and_si256(sumOdd, highBytes));
      }
      // g <= h: g + K = g - ~K - 1; g > h: g - K - 1. Bytes wrap; the true result is in 0..255.
      const __m256i out = _mm256_sub_epi8(_mm256_add_epi8(vg, minusOne),
                                          _mm256_xor_si256(k, rising));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), out);
    }
    return x;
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

void Init(FieldKernelTable& table) {
  table.averageLine = AverageLine;
  table.interpolateField = InterpolateField;
  table.interpolateFieldResize = InterpolateFieldResize;
}

}  // namespace field_kernels_avx2
