// The fast detector shared by the SSE2 and AVX2 files: each vertical pair of rows is compared once
// into a row of flags, and a position counts where the flag rows of its three pairs all hold.
// That counts exactly the positions whose three tests all pass; the order in which the tests are
// made only decides how early a position is abandoned, never whether it counts.
//
// Everything here has internal linkage on purpose: each instruction-set file gets its own copy
// compiled with its own flags (a shared inline copy could hand AVX2 code to an SSE2-only CPU).
#pragma once
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/interlace_detector_levels.h"

namespace {
namespace detector_rows {

// Pixels per column strip: 1920-pixel video is one strip; wider frames are walked strip by strip
// so the flag rows and translated rows stay fixed-size stack buffers.
constexpr int64_t kStripPixels = 2048;
// One flag bit per byte lane: 24-bit rows have three lanes per pixel (only a pixel's first lane
// is ever set), 8-bit rows one.
constexpr size_t kFlagWords = (3 * kStripPixels + 63) / 64;

// A byte difference of at most 13 cannot reach the threshold even in all three channels
// (3 x 169 = 507), so blocks whose differences all stay within it are skipped unexamined.
constexpr int kQuietDifference = 13;
// Differences are clamped here before squaring: 25 squared alone exceeds the threshold, and the
// clamped sums (at most 3 x 625) fit 16-bit lanes.
constexpr int kClampDifference = 25;
// Grey colours differing by d have distance 3 d^2, which exceeds 576 exactly when d >= 14.
constexpr int kGreyCombDifference = 14;
static_assert(3 * kQuietDifference * kQuietDifference <= kCombDistanceThreshold);
static_assert(kClampDifference * kClampDifference > kCombDistanceThreshold);
static_assert(3 * (kGreyCombDifference - 1) * (kGreyCombDifference - 1) <= kCombDistanceThreshold &&
              3 * kGreyCombDifference * kGreyCombDifference > kCombDistanceThreshold);

// Bits 0, 3, ..., 45: the first lane of each of 16 pixels in a 48-byte block.
constexpr uint64_t kPixelStarts48 = 0x249249249249ull;

inline int Distance24(const BYTE* p, const BYTE* q) {
  const int d0 = p[0] - q[0], d1 = p[1] - q[1], d2 = p[2] - q[2];
  return d0 * d0 + d1 * d1 + d2 * d2;
}

// ORs up to 64 bits into the flag row starting at lane `lane`.
inline void OrBits(uint64_t* flags, size_t lane, uint64_t bits) {
  const size_t word = lane >> 6, shift = lane & 63;
  flags[word] |= bits << shift;
  if (shift != 0) {
    const uint64_t high = bits >> (64 - shift);
    if (high != 0) flags[word + 1] |= high;
  }
}

inline __m128i AbsDiff(__m128i a, __m128i b) {
  return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
}

// v + v shifted down one 16-bit lane + v shifted down two, pulling lanes in from `next`.
inline __m128i Sum3(__m128i v, __m128i next) {
  const __m128i s1 = _mm_or_si128(_mm_srli_si128(v, 2), _mm_slli_si128(next, 14));
  const __m128i s2 = _mm_or_si128(_mm_srli_si128(v, 4), _mm_slli_si128(next, 12));
  return _mm_add_epi16(v, _mm_add_epi16(s1, s2));
}

// c0..c2: clamped byte differences of one 48-byte block (16 whole pixels). Returns bit 3p for
// each pixel p whose distance exceeds the threshold.
inline uint64_t ExactBlock48(__m128i c0, __m128i c1, __m128i c2) {
  const __m128i zero = _mm_setzero_si128();
  __m128i q[7] = {_mm_unpacklo_epi8(c0, zero),
                  _mm_unpackhi_epi8(c0, zero),
                  _mm_unpacklo_epi8(c1, zero),
                  _mm_unpackhi_epi8(c1, zero),
                  _mm_unpacklo_epi8(c2, zero),
                  _mm_unpackhi_epi8(c2, zero),
                  zero};
  for (int k = 0; k < 6; ++k) q[k] = _mm_mullo_epi16(q[k], q[k]);
  const __m128i limit = _mm_set1_epi16(kCombDistanceThreshold);
  uint64_t bits = 0;
  for (int k = 0; k < 6; k += 2) {
    const __m128i m0 = _mm_cmpgt_epi16(Sum3(q[k], q[k + 1]), limit);
    const __m128i m1 = _mm_cmpgt_epi16(Sum3(q[k + 1], q[k + 2]), limit);
    const uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(m0, m1)));
    bits |= static_cast<uint64_t>(mask) << (8 * k);
  }
  return bits & kPixelStarts48;
}

// The remaining pixels of a 24-bit row pair, one at a time.
inline bool Tail24(const BYTE* a, const BYTE* b, int64_t from, int64_t pixels, uint64_t* flags) {
  bool any = false;
  for (int64_t i = from; i < pixels; ++i) {
    if (Distance24(a + 3 * i, b + 3 * i) > kCombDistanceThreshold) {
      OrBits(flags, static_cast<size_t>(3 * i), 1);
      any = true;
    }
  }
  return any;
}

// The remaining pixels of a grey row pair.
inline bool Tail8(const BYTE* a, const BYTE* b, int64_t from, int64_t pixels, uint64_t* flags) {
  bool any = false;
  for (int64_t i = from; i < pixels; ++i) {
    const int d = a[i] - b[i];
    if (3 * d * d > kCombDistanceThreshold) {
      OrBits(flags, static_cast<size_t>(i), 1);
      any = true;
    }
  }
  return any;
}

enum class Source { Rgb24, Grey8, GreyTable8, ColourTable8 };

// How 8-bit indices become colours: directly when the table is missing or maps every index to
// its own grey level, through a grey lookup when every entry is grey, else through full colours.
inline Source ClassifyTable(const DetectionColourTable* table, BYTE grey[256]) {
  if (!table) return Source::Grey8;
  bool identity = true, allGrey = true;
  for (int i = 0; i < 256; ++i) {
    const BYTE* e = table->Entries[i];
    allGrey = allGrey && e[0] == e[1] && e[1] == e[2];
    identity = identity && e[0] == i && e[1] == i && e[2] == i;
    grey[i] = e[0];
  }
  if (identity) return Source::Grey8;
  return allGrey ? Source::GreyTable8 : Source::ColourTable8;
}

// K provides Flags24(a, b, pixels, flags) and Flags8(a, b, pixels, flags): they set the flag bit
// of each differing pixel in a zeroed flag row and return whether they set any; and Popcount.
template <class K>
bool Detect(const FrameFormat& format, const BYTE* frame, const DetectionColourTable* table) {
  const int64_t h = format.Height < 0 ? -static_cast<int64_t>(format.Height) : format.Height;
  if (h < 4) return false;
  const int64_t w = format.Width;
  const int64_t limit = ((h - 3) * w) / 16;
  if (w <= 0) return 0 > limit;

  BYTE grey[256];
  const Source source = format.BitCount == 24 ? Source::Rgb24 : ClassifyTable(table, grey);
  const bool colourLanes = source == Source::Rgb24 || source == Source::ColourTable8;
  const int64_t frameBytesPerPixel = source == Source::Rgb24 ? 3 : 1;
  const size_t stride = format.Stride;

  uint64_t flags[3][kFlagWords];
  bool any[3];
  // Translated rows r and r + 1 for 8-bit frames read through a table; +1 for the 4-byte copies.
  BYTE translated[2][3 * kStripPixels + 1];

  int64_t count = 0;
  for (int64_t x0 = 0; x0 < w; x0 += kStripPixels) {
    const int64_t pixels = std::min(kStripPixels, w - x0);
    const size_t lanes = static_cast<size_t>(colourLanes ? 3 * pixels : pixels);
    const size_t words = (lanes + 63) / 64;
    for (int s = 0; s < 3; ++s) {
      std::memset(flags[s], 0, words * sizeof(uint64_t));
      any[s] = false;
    }
    const BYTE* strip = frame + x0 * frameBytesPerPixel;
    auto rowOf = [&](int64_t r) -> const BYTE* {
      const BYTE* src = strip + static_cast<size_t>(r) * stride;
      if (source == Source::Rgb24 || source == Source::Grey8) return src;
      BYTE* dst = translated[r & 1];
      if (source == Source::GreyTable8) {
        for (int64_t x = 0; x < pixels; ++x) dst[x] = grey[src[x]];
      } else {
        for (int64_t x = 0; x < pixels; ++x) std::memcpy(dst + 3 * x, table->Entries[src[x]], 4);
      }
      return dst;
    };

    const BYTE* upper = rowOf(0);
    for (int64_t r = 0; r + 1 < h; ++r) {
      const int slot = static_cast<int>(r % 3);
      if (any[slot]) std::memset(flags[slot], 0, words * sizeof(uint64_t));
      const BYTE* lower = rowOf(r + 1);
      any[slot] = colourLanes ? K::Flags24(upper, lower, pixels, flags[slot])
                              : K::Flags8(upper, lower, pixels, flags[slot]);
      upper = lower;
      // Position r - 2 counts where pairs r - 2, r - 1 and r all differ.
      if (r >= 2 && any[0] && any[1] && any[2]) {
        for (size_t i = 0; i < words; ++i)
          count += K::Popcount(flags[0][i] & flags[1][i] & flags[2][i]);
        // The count only grows, so once above the limit the answer cannot change.
        if (count > limit) return true;
      }
    }
  }
  return count > limit;
}

}  // namespace detector_rows
}  // namespace
