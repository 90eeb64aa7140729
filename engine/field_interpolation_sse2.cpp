// SSE2 kernels: 16 bytes at a time (the resize blend in integers where ResizeRowBlend allows).
#include <emmintrin.h>

#include "engine/field_interpolation_driver.h"

namespace {

// (a + b) >> 1 per byte: pavgb rounds up, (a + b + 1) >> 1, which is one more exactly when a + b is
// odd, i.e. when the low bits of a and b differ; it is then >= 1, so subtracting cannot wrap.
inline __m128i FloorAverage(__m128i a, __m128i b) {
  return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// Two int32 lanes of g and h to doubles, g * wg + h * wh, truncated: the reference's operations.
inline __m128i Blend2(__m128i g, __m128i h, __m128d wg, __m128d wh) {
  return _mm_cvttpd_epi32(
      _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(g), wg), _mm_mul_pd(_mm_cvtepi32_pd(h), wh)));
}

inline __m128i Blend4(__m128i g, __m128i h, __m128d wg, __m128d wh) {
  const __m128i lo = Blend2(g, h, wg, wh);
  const __m128i hi = Blend2(_mm_shuffle_epi32(g, 0xEE), _mm_shuffle_epi32(h, 0xEE), wg, wh);
  return _mm_unpacklo_epi64(lo, hi);
}

struct Sse2Rows {
  static void Average(BYTE* dst, const BYTE* a, const BYTE* b, size_t n) {
    size_t x = 0;
    for (; x + 16 <= n; x += 16) {
      const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
      const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), FloorAverage(va, vb));
    }
    AverageTail(dst, a, b, x, n);
  }

  static void CopyAverage(BYTE* dstA, BYTE* dstMean, const BYTE* a, const BYTE* b, size_t n) {
    size_t x = 0;
    for (; x + 16 <= n; x += 16) {
      const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
      const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dstA + x), va);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dstMean + x), FloorAverage(va, vb));
    }
    CopyAverageTail(dstA, dstMean, a, b, x, n);
  }

  static void Blend(BYTE* dst, const BYTE* g, const BYTE* h, size_t n, double wg, double wh) {
    const __m128d vwg = _mm_set1_pd(wg);
    const __m128d vwh = _mm_set1_pd(wh);
    const __m128i zero = _mm_setzero_si128();
    size_t x = 0;
    for (; x + 16 <= n; x += 16) {
      const __m128i vg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x));
      const __m128i vh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + x));
      const __m128i g16lo = _mm_unpacklo_epi8(vg, zero), g16hi = _mm_unpackhi_epi8(vg, zero);
      const __m128i h16lo = _mm_unpacklo_epi8(vh, zero), h16hi = _mm_unpackhi_epi8(vh, zero);
      const __m128i r0 = Blend4(_mm_unpacklo_epi16(g16lo, zero), _mm_unpacklo_epi16(h16lo, zero),
                                vwg, vwh);
      const __m128i r1 = Blend4(_mm_unpackhi_epi16(g16lo, zero), _mm_unpackhi_epi16(h16lo, zero),
                                vwg, vwh);
      const __m128i r2 = Blend4(_mm_unpacklo_epi16(g16hi, zero), _mm_unpacklo_epi16(h16hi, zero),
                                vwg, vwh);
      const __m128i r3 = Blend4(_mm_unpackhi_epi16(g16hi, zero), _mm_unpackhi_epi16(h16hi, zero),
                                vwg, vwh);
      // Results lie in 0..255, so the saturating packs only narrow.
      const __m128i out = _mm_packus_epi16(_mm_packs_epi32(r0, r1), _mm_packs_epi32(r2, r3));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), out);
    }
    BlendTail(dst, g, h, x, n, wg, wh);
  }

  static void IntegerBlend(BYTE* dst, const BYTE* g, const BYTE* h, size_t n,
                           const ResizeRowBlend& plan) {
    uint16_t multiplier = 0;
    const size_t x = OneMultiplier(plan, multiplier)
                         ? IntegerBlend16<true>(dst, g, h, n, plan, multiplier)
                         : IntegerBlend16<false>(dst, g, h, n, plan, 0);
    IntegerBlendTail(dst, g, h, x, n, plan);
  }

  static void IntegerBlendPair(BYTE* dst0, BYTE* dst1, const BYTE* g, const BYTE* h, size_t n,
                               const ResizeRowBlend& plan0, const ResizeRowBlend& plan1) {
    IntegerBlend(dst0, g, h, n, plan0);
    IntegerBlend(dst1, g, h, n, plan1);
  }

  // K = (m x high + ((m x low) >> 16)) >> 8 for eight 16-bit m <= 255.
  static __m128i K24(__m128i m, __m128i high, __m128i low) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(m, high), _mm_mulhi_epu16(m, low)), 8);
  }

  // Whether floor16 or floor16 + 1 gives K for every m in 0 ... 255 as (m x M) >> 16.
  static bool OneMultiplier(const ResizeRowBlend& plan, uint16_t& multiplier) {
    const __m128i high = _mm_set1_epi16(static_cast<int16_t>(plan.high));
    const __m128i low = _mm_set1_epi16(static_cast<int16_t>(plan.low));
    for (uint32_t candidate = plan.floor16; candidate <= plan.floor16 + 1 && candidate <= 0xFFFF;
         ++candidate) {
      const __m128i c = _mm_set1_epi16(static_cast<int16_t>(candidate));
      __m128i m = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
      __m128i differ = _mm_setzero_si128();
      for (int step = 0; step < 32; ++step) {
        differ = _mm_or_si128(differ, _mm_xor_si128(K24(m, high, low), _mm_mulhi_epu16(m, c)));
        m = _mm_add_epi16(m, _mm_set1_epi16(8));
      }
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) == 0xFFFF) {
        multiplier = static_cast<uint16_t>(candidate);
        return true;
      }
    }
    return false;
  }

  // The 16-byte blocks of the row; returns where the tail starts.
  template <bool kOneMultiplier>
  static size_t IntegerBlend16(BYTE* dst, const BYTE* g, const BYTE* h, size_t n,
                               const ResizeRowBlend& plan, uint16_t multiplier) {
    const __m128i high = _mm_set1_epi16(static_cast<int16_t>(plan.high));
    const __m128i low = _mm_set1_epi16(static_cast<int16_t>(plan.low));
    const __m128i one = _mm_set1_epi16(static_cast<int16_t>(multiplier));
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    const __m128i highBytes = _mm_set1_epi16(static_cast<int16_t>(0xFF00));
    const __m128i minusOne = _mm_set1_epi8(-1);
    const __m128i zero = _mm_setzero_si128();
    size_t x = 0;
    for (; x + 16 <= n; x += 16) {
      const __m128i vg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x));
      const __m128i vh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + x));
      const __m128i down = _mm_subs_epu8(vg, vh);
      const __m128i m = _mm_or_si128(_mm_subs_epu8(vh, vg), down);
      const __m128i rising = _mm_cmpeq_epi8(down, zero);  // -1 where g <= h
      __m128i k;
      if constexpr (kOneMultiplier) {
        // Even bytes: (m x M) >> 16 lands in the low byte. Odd bytes, left in the high byte:
        // (256 m x M) >> 16 = 256 K + (a byte), so masking keeps K in the high byte.
        k = _mm_or_si128(_mm_mulhi_epu16(_mm_and_si128(m, lowBytes), one),
                         _mm_and_si128(_mm_mulhi_epu16(_mm_and_si128(m, highBytes), one),
                                       highBytes));
      } else {
        // m x high <= 65025 and the high half of m x low <= 254: the sums do not wrap.
        const __m128i odd = _mm_srli_epi16(m, 8);
        const __m128i sumOdd = _mm_add_epi16(_mm_mullo_epi16(odd, high), _mm_mulhi_epu16(odd, low));
        k = _mm_or_si128(K24(_mm_and_si128(m, lowBytes), high, low),
                         _mm_and_si128(sumOdd, highBytes));
      }
      // g <= h: g + K = g - ~K - 1; g > h: g - K - 1. Bytes wrap; the true result is in 0..255.
      const __m128i out = _mm_sub_epi8(_mm_add_epi8(vg, minusOne), _mm_xor_si128(k, rising));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), out);
    }
    return x;
  }
};

}  // namespace

namespace field_kernels_sse2 {

void AverageLine(BYTE* dst, const BYTE* above, const BYTE* below, size_t n) {
  Sse2Rows::Average(dst, above, below, n);
}

void InterpolateField(const KernelFormat& format, const WorkRect& rect, const BYTE* src, BYTE* dst,
                      int parity, int interpolate) {
  FastInterpolateField<Sse2Rows>(format, rect, src, dst, parity, interpolate);
}

void InterpolateFieldResize(const KernelFormat& format, const WorkRect& rect, const BYTE* src,
                            BYTE* dst, int parity, int pixelSize, std::span<BYTE> scratch) {
  FastInterpolateFieldResize<Sse2Rows>(format, rect, src, dst, parity, pixelSize, scratch);
}

void Init(FieldKernelTable& table) {
  table.averageLine = AverageLine;
  table.interpolateField = InterpolateField;
  table.interpolateFieldResize = InterpolateFieldResize;
}

}  // namespace field_kernels_sse2
