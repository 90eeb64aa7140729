// The detector's flag rows computed 32 bytes at a time.
#include <immintrin.h>

#include "engine/interlace_detector_rows.h"

namespace {

using namespace detector_rows;

// Unsigned saturating subtraction stops at 0, so one of the two results is zero and the OR yields
// the absolute difference: for 10 and 30 the halves are 0 and 20.
inline __m256i AbsDiff256(const BYTE* a, const BYTE* b) {
  __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
  __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
  // Pin both rows in registers: the compiler would otherwise fold each load into both
  // subtractions and read every byte twice, and loads are what bound this loop.
  __asm__("" : "+x"(va), "+x"(vb));
  return _mm256_or_si256(_mm256_subs_epu8(va, vb), _mm256_subs_epu8(vb, va));
}

// One bit per lane of d0 (bits 0-31) and d1 (bits 32-63) whose difference exceeds `quiet`.
inline uint64_t LoudLanes(__m256i d0, __m256i d1, __m256i quiet) {
  // A lane is still when subtracting `quiet` with saturation leaves 0. The masks mark still lanes,
  // hence the final inversion; the casts to uint32_t keep a set top bit of the first mask from
  // sign-extending into the upper 32 lanes.
  const __m256i zero = _mm256_setzero_si256();
  const uint32_t still0 = static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_subs_epu8(d0, quiet), zero)));
  const uint32_t still1 = static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_subs_epu8(d1, quiet), zero)));
  return ~(still0 | (static_cast<uint64_t>(still1) << 32));
}

struct Avx2Kernels {
  static bool Flags24(const BYTE* a, const BYTE* b, int64_t pixels, uint64_t* flags) {
    const __m256i quiet = _mm256_set1_epi8(kQuietDifference);
    const __m256i clamp = _mm256_set1_epi8(kClampDifference);
    bool any = false;
    int64_t i = 0;
    // 32 pixels are 96 bytes, exactly three vectors, so no pixel straddles two iterations.
    for (; i + 32 <= pixels; i += 32) {
      const BYTE* pa = a + 3 * i;
      const BYTE* pb = b + 3 * i;
      __m256i d0 = AbsDiff256(pa, pb);
      __m256i d1 = AbsDiff256(pa + 32, pb + 32);
      __m256i d2 = AbsDiff256(pa + 64, pb + 64);
      // The largest difference at each byte position stands for all three vectors, so one test can
      // dismiss 32 pixels.
      const __m256i loud = _mm256_subs_epu8(_mm256_max_epu8(d0, _mm256_max_epu8(d1, d2)), quiet);
      if (_mm256_testz_si256(loud, loud)) continue;
      // Needed before squaring in ExactBlock48, whose sums are compared as signed 16-bit values.
      d0 = _mm256_min_epu8(d0, clamp);
      d1 = _mm256_min_epu8(d1, clamp);
      d2 = _mm256_min_epu8(d2, clamp);
      // The three 32-byte vectors are regrouped as six 16-byte halves in memory order, giving two
      // blocks of 16 whole pixels.
      const uint64_t low = ExactBlock48(_mm256_castsi256_si128(d0), _mm256_extracti128_si256(d0, 1),
                                        _mm256_castsi256_si128(d1));
      const uint64_t high =
          ExactBlock48(_mm256_extracti128_si256(d1, 1), _mm256_castsi256_si128(d2),
                       _mm256_extracti128_si256(d2, 1));
      if (low != 0) OrBits(flags, static_cast<size_t>(3 * i), low);
      // The second block starts 16 pixels, or 48 lanes, later. At i = 32 that is lane 144: word 2,
      // shift 16.
      if (high != 0) OrBits(flags, static_cast<size_t>(3 * i + 48), high);
      any = any || low != 0 || high != 0;
    }
    // The tail call stands left of || so that it runs even when `any` is already true; swapped,
    // its flags would be lost.
    return Tail24(a, b, i, pixels, flags) || any;
  }

  static bool Flags8(const BYTE* a, const BYTE* b, int64_t pixels, uint64_t* flags) {
    // For grey pixels this bound is exact: a difference of 13 gives 3 x 169 = 507, while 14 gives
    // 588, above 576. No squaring is needed.
    const __m256i quiet = _mm256_set1_epi8(kGreyCombDifference - 1);
    bool any = false;
    int64_t i = 0;
    for (; i + 128 <= pixels; i += 128) {
      const __m256i d0 = AbsDiff256(a + i, b + i);
      const __m256i d1 = AbsDiff256(a + i + 32, b + i + 32);
      const __m256i d2 = AbsDiff256(a + i + 64, b + i + 64);
      const __m256i d3 = AbsDiff256(a + i + 96, b + i + 96);
      const __m256i loud = _mm256_subs_epu8(
          _mm256_max_epu8(_mm256_max_epu8(d0, d1), _mm256_max_epu8(d2, d3)), quiet);
      if (_mm256_testz_si256(loud, loud)) continue;
      // Lane i is a multiple of 64: each 64 lanes fill one flag word.
      flags[i >> 6] |= LoudLanes(d0, d1, quiet);
      flags[(i >> 6) + 1] |= LoudLanes(d2, d3, quiet);
      // No check of the bits is needed: a loud byte here always sets at least one flag.
      any = true;
    }
    // Runs at most once, for a remaining 64 to 127 pixels, and keeps i a multiple of 64 so the
    // result fills a whole flag word.
    for (; i + 64 <= pixels; i += 64) {
      const uint64_t bits =
          LoudLanes(AbsDiff256(a + i, b + i), AbsDiff256(a + i + 32, b + i + 32), quiet);
      flags[i >> 6] |= bits;
      any = any || bits != 0;
    }
    return Tail8(a, b, i, pixels, flags) || any;
  }

  static int Popcount(uint64_t v) { return __builtin_popcountll(v); }
};

}  // namespace

namespace detector_kernels_avx2 {

// The row walk, strips and early exit live in Detect; this level supplies just the row comparisons
// and the bit count.
bool IsInterlaced(const FrameFormat& format, const BYTE* frame, const DetectionColourTable* table) {
  return Detect<Avx2Kernels>(format, frame, table);
}

void Init(InterlaceDetectorTable& table) { table.isInterlaced = IsInterlaced; }

}  // namespace detector_kernels_avx2
