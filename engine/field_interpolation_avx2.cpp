// AVX2 kernels: 32 bytes at a time for averages; the resize blend in 16-bit fixed point where that
// provably gives the double result, and in four double lanes elsewhere.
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

// The resize blend of one row, trunc(g x fl(1 - t) + h x t) in double, in 16-bit fixed point.
//
// Why it gives the reference's bytes. Let w = g + (h - g) t, the exact mean. The reference computes
// v = fl(fl(g a) + fl(h t)) with a = fl(1 - t), |a - (1 - t)| <= 2^-54, and each of its three
// roundings errs by at most 2^-53 of a value below 512, so |v - w| < 2^-42. Where w lies at least
// 2^-42 from every integer, trunc(v) = floor(w) (v >= 0): with m = |h - g| that is g + floor(m t)
// when h >= g, and g - floor(m t) - 1 when h < g.
// floor(m t): T = floor(t x 2^32) is exact (t x 2^32 is a double below 2^32), and
// 0 <= m t - m T / 2^32 < 255 / 2^32 < 2^-24. With T = Bh x 2^16 + Bl, m Bh = Ph x 2^16 + Pl,
// Qh = floor(m Bl / 2^16) and Pl + Qh = c x 2^16 + s (c is 0 or 1), m T / 2^32 lies in
// [K + s / 2^16, K + (s + 1) / 2^16) with K = Ph + c; so m t lies in
// [K + s / 2^16, K + (s + 1) / 2^16 + 2^-24). For 1 <= s <= 65534 that keeps m t, and so w, more
// than 2^-17 away from any integer, and floor(m t) = K.
// Lanes with s = 0 or 65535 and m != 0 are undecided: their 32 bytes take the double path. That
// depends on m alone, so a row where no m in 1 ... 255 is undecided skips the test. Lanes
// with m = 0 (g == h) have w = g exactly, and v can fall just short of it; which g do is a property
// of the row, tabled once per row by running the double path on g = h = 0 ... 255.
struct FixedBlendRow {
  __m256i bh, bl;                  // the halves of T in every 16-bit lane
  __m256i deficitLo, deficitHi;    // bit g of 256: g blended with itself gives g - 1
  bool anyDeficit = false;
  bool anyUndecided = true;
};

inline __m256i FloorProduct(__m256i m, const FixedBlendRow& row, __m256i& undecided);

// False when the row does not have the weights (1 - t, t) with 0 < t < 1.
bool PrepareFixedBlend(double wg, double wh, FixedBlendRow& row) {
  if (!(wh > 0 && wh < 1) || wg != 1 - wh) return false;
  const uint64_t t32 = static_cast<uint64_t>(wh * 4294967296.0);
  row.bh = _mm256_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(t32 >> 16)));
  row.bl = _mm256_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(t32 & 0xFFFF)));
  alignas(32) BYTE ramp[256];
  alignas(32) BYTE flat[256];
  for (int i = 0; i < 256; ++i) ramp[i] = static_cast<BYTE>(i);
  const __m256d vwg = _mm256_set1_pd(wg);
  const __m256d vwh = _mm256_set1_pd(wh);
  for (int x = 0; x < 256; x += 16) {
    const __m128i r = _mm_load_si128(reinterpret_cast<const __m128i*>(ramp + x));
    _mm_store_si128(reinterpret_cast<__m128i*>(flat + x), Blend16(r, r, vwg, vwh));
  }
  alignas(32) uint32_t bits[8];
  uint32_t any = 0;
  for (int k = 0; k < 8; ++k) {
    const __m256i r = _mm256_load_si256(reinterpret_cast<const __m256i*>(ramp + 32 * k));
    const __m256i f = _mm256_load_si256(reinterpret_cast<const __m256i*>(flat + 32 * k));
    const __m256i same = _mm256_cmpeq_epi8(f, r);
    const __m256i oneShort = _mm256_cmpeq_epi8(_mm256_add_epi8(f, _mm256_set1_epi8(1)), r);
    // Only g and g - 1 are possible (|v - g| < 2^-42); anything else and the row is not tabled.
    if (_mm256_movemask_epi8(_mm256_or_si256(same, oneShort)) != -1) return false;
    bits[k] = ~static_cast<uint32_t>(_mm256_movemask_epi8(same));
    any |= bits[k];
  }
  row.deficitLo = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(bits)));
  row.deficitHi =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(bits + 4)));
  row.anyDeficit = any != 0;
  __m256i undecided = _mm256_setzero_si256();
  for (int m0 = 0; m0 < 256; m0 += 16) {
    __m256i u;
    FloorProduct(_mm256_add_epi16(_mm256_set1_epi16(static_cast<int16_t>(m0)),
                                  _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                                                    14, 15)),
                 row, u);
    undecided = _mm256_or_si256(undecided, u);
  }
  row.anyUndecided = !_mm256_testz_si256(undecided, undecided);
  return true;
}

// K = floor(m T / 2^32) for sixteen 16-bit m <= 255; `undecided` marks the lanes with s = 0 or
// 65535 and m != 0.
inline __m256i FloorProduct(__m256i m, const FixedBlendRow& row, __m256i& undecided) {
  const __m256i one = _mm256_set1_epi16(1);
  const __m256i ph = _mm256_mulhi_epu16(m, row.bh);
  const __m256i pl = _mm256_mullo_epi16(m, row.bh);
  const __m256i qh = _mm256_mulhi_epu16(m, row.bl);
  const __m256i s = _mm256_add_epi16(pl, qh);
  const __m256i noCarry = _mm256_cmpeq_epi16(_mm256_max_epu16(s, pl), s);  // -1 or 0
  const __m256i k = _mm256_add_epi16(ph, _mm256_add_epi16(noCarry, one));
  const __m256i s1 = _mm256_add_epi16(s, one);
  const __m256i edge = _mm256_cmpeq_epi16(_mm256_min_epu16(s1, one), s1);
  undecided = _mm256_andnot_si256(_mm256_cmpeq_epi16(m, _mm256_setzero_si256()), edge);
  return k;
}

template <bool kDeficit, bool kUndecided>
inline void FixedBlend32(BYTE* dst, const BYTE* g, const BYTE* h, const FixedBlendRow& row,
                         __m256d vwg, __m256d vwh) {
  const __m256i vg = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g));
  const __m256i vh = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h));
  const __m256i below = _mm256_subs_epu8(vg, vh);  // g - h where h < g, else 0
  const __m256i m = _mm256_or_si256(_mm256_subs_epu8(vh, vg), below);
  // Unpacking and packing within the 128-bit halves undo each other: no lane crossing needed.
  const __m256i zero = _mm256_setzero_si256();
  __m256i undecided0, undecided1;
  const __m256i k0 = FloorProduct(_mm256_unpacklo_epi8(m, zero), row, undecided0);
  const __m256i k1 = FloorProduct(_mm256_unpackhi_epi8(m, zero), row, undecided1);
  const __m256i undecided = _mm256_or_si256(undecided0, undecided1);
  if (kUndecided && !_mm256_testz_si256(undecided, undecided)) {
    const __m128i g0 = _mm256_castsi256_si128(vg), h0 = _mm256_castsi256_si128(vh);
    const __m128i g1 = _mm256_extracti128_si256(vg, 1), h1 = _mm256_extracti128_si256(vh, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), Blend16(g0, h0, vwg, vwh));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), Blend16(g1, h1, vwg, vwh));
    return;
  }
  // K <= 254, so the pack does not saturate.
  const __m256i k = _mm256_packus_epi16(k0, k1);
  // h >= g: g + K; h < g: g - K - 1 = g + ~K (bytes wrap, the true result lies in 0..255).
  const __m256i hBelow = _mm256_xor_si256(_mm256_cmpeq_epi8(below, zero),
                                          _mm256_set1_epi8(-1));
  __m256i out = _mm256_add_epi8(vg, _mm256_xor_si256(k, hBelow));
  if constexpr (kDeficit) {
    const __m256i bitOf = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64,
                                           -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32,
                                           64, -128);
    const __m256i same = _mm256_cmpeq_epi8(vg, vh);
    const __m256i byteIndex = _mm256_and_si256(_mm256_srli_epi16(vg, 3), _mm256_set1_epi8(0x1F));
    // pshufb looks up 16 bytes per half; bit 4 of the index (moved to bit 7) picks the table half.
    const __m256i tableByte = _mm256_blendv_epi8(_mm256_shuffle_epi8(row.deficitLo, byteIndex),
                                                 _mm256_shuffle_epi8(row.deficitHi, byteIndex),
                                                 _mm256_slli_epi16(byteIndex, 3));
    const __m256i bit = _mm256_shuffle_epi8(bitOf, _mm256_and_si256(vg, _mm256_set1_epi8(7)));
    const __m256i hit = _mm256_cmpeq_epi8(_mm256_and_si256(tableByte, bit), bit);
    out = _mm256_add_epi8(out, _mm256_and_si256(hit, same));  // adds -1 where g falls short
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), out);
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
    // Tabling a row costs about as much as 500 bytes of the fixed-point path saves.
    FixedBlendRow row;
    if (n >= 128 && PrepareFixedBlend(wg, wh, row)) {
      const auto run = [&](auto blend32) {
        for (; x + 32 <= n; x += 32) blend32(dst + x, g + x, h + x, row, vwg, vwh);
      };
      if (row.anyDeficit) {
        row.anyUndecided ? run(FixedBlend32<true, true>) : run(FixedBlend32<true, false>);
      } else {
        row.anyUndecided ? run(FixedBlend32<false, true>) : run(FixedBlend32<false, false>);
      }
    }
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

void Init(FieldKernelTable& table) {
  table.averageLine = AverageLine;
  table.interpolateField = InterpolateField;
  table.interpolateFieldResize = InterpolateFieldResize;
}

}  // namespace field_kernels_avx2
