// The detector's flag rows computed 16 bytes at a time.
#include <emmintrin.h>

#include "engine/interlace_detector_rows.h"

namespace {

using namespace detector_rows;

// Row comparisons plugged into Detect. Both functions only OR bits in, so they rely on the caller
// handing them a cleared flag row, and their return value tells Detect whether that row needs
// clearing again.
struct Sse2Kernels {
  static bool Flags24(const BYTE* a, const BYTE* b, int64_t pixels, uint64_t* flags) {
    const __m128i quiet = _mm_set1_epi8(kQuietDifference);
    const __m128i clamp = _mm_set1_epi8(kClampDifference);
    bool any = false;
    int64_t i = 0;
    // 16 pixels fill exactly three 16-byte vectors, the block size ExactBlock48 expects.
    for (; i + 16 <= pixels; i += 16) {
      const BYTE* pa = a + 3 * i;
      const BYTE* pb = b + 3 * i;
      __m128i d0 = AbsDiff(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pa)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb)));
      __m128i d1 = AbsDiff(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pa + 16)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + 16)));
      __m128i d2 = AbsDiff(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pa + 32)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + 32)));
      const __m128i loud = _mm_subs_epu8(_mm_max_epu8(d0, _mm_max_epu8(d1, d2)), quiet);
      // A mask of 0xFFFF means all sixteen bytes compared equal to zero, so no difference in the
      // block exceeds kQuietDifference.
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(loud, _mm_setzero_si128())) == 0xFFFF) continue;
      // A loud byte is necessary but not sufficient: a lone difference of 14 gives 196, well below
      // 576, so the block still needs the exact sum over each pixel's three channels.
      const uint64_t bits =
          ExactBlock48(_mm_min_epu8(d0, clamp), _mm_min_epu8(d1, clamp), _mm_min_epu8(d2, clamp));
      if (bits != 0) {
        OrBits(flags, static_cast<size_t>(3 * i), bits);
        any = true;
      }
    }
    // Tail24 is evaluated first because || would skip it, and its flags, once `any` is true.
    return Tail24(a, b, i, pixels, flags) || any;
  }

  static bool Flags8(const BYTE* a, const BYTE* b, int64_t pixels, uint64_t* flags) {
    const __m128i quiet = _mm_set1_epi8(kGreyCombDifference - 1);
    bool any = false;
    int64_t i = 0;
    // 64 grey pixels map to one flag word, so this loop needs no OrBits shifting.
    for (; i + 64 <= pixels; i += 64) {
      __m128i d[4];
      for (int k = 0; k < 4; ++k) {
        d[k] = AbsDiff(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i + 16 * k)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + 16 * k)));
      }
      const __m128i loud =
          _mm_subs_epu8(_mm_max_epu8(_mm_max_epu8(d[0], d[1]), _mm_max_epu8(d[2], d[3])), quiet);
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(loud, _mm_setzero_si128())) == 0xFFFF) continue;
      // Collects a set bit for each lane that does not differ, 16 lanes per vector: k = 2 fills
      // bits 32 to 47. All 64 bits get written, so the inversion below leaves exactly the
      // differing lanes.
      uint64_t still = 0;
      for (int k = 0; k < 4; ++k) {
        const __m128i e = _mm_subs_epu8(d[k], quiet);
        still |= static_cast<uint64_t>(static_cast<uint32_t>(
                     _mm_movemask_epi8(_mm_cmpeq_epi8(e, _mm_setzero_si128()))))
                 << (16 * k);
      }
      // Lane i is a multiple of 64: the 64 lanes fill one flag word.
      flags[i >> 6] |= ~still;
      // Unlike in Flags24, passing the skip test already proves a flag was set, because the grey
      // bound is exact.
      any = true;
    }
    return Tail8(a, b, i, pixels, flags) || any;
  }

  // SSE2-only CPUs may lack the popcount instruction.
  static int Popcount(uint64_t v) { return __builtin_popcountll(v); }
};

}  // namespace

namespace detector_kernels_sse2 {

bool IsInterlaced(const FrameFormat& format, const BYTE* frame, const DetectionColourTable* table) {
  return Detect<Sse2Kernels>(format, frame, table);
}

// Replaces the scalar entry in the table; KernelTablesByLevel runs the inits in rising order, so
// the last one applied wins.
void Init(InterlaceDetectorTable& table) { table.isInterlaced = IsInterlaced; }

}  // namespace detector_kernels_sse2
