#include <immintrin.h>

#include "tools/media/field_yuv_to_bgr_rows.h"

namespace hvp::media {
namespace {

// Byte k of each 16-byte third of 16 BGR24 pixels comes from byte k / 3 of the B, G or R vector
// (k % 3 = 0, 1, 2); -128 leaves it zero for the other two.
alignas(16) constexpr int8_t kInterleave[3][3][16] = {
    {{0, -128, -128, 1, -128, -128, 2, -128, -128, 3, -128, -128, 4, -128, -128, 5},
     {-128, 0, -128, -128, 1, -128, -128, 2, -128, -128, 3, -128, -128, 4, -128, -128},
     {-128, -128, 0, -128, -128, 1, -128, -128, 2, -128, -128, 3, -128, -128, 4, -128}},
    {{-128, -128, 6, -128, -128, 7, -128, -128, 8, -128, -128, 9, -128, -128, 10, -128},
     {5, -128, -128, 6, -128, -128, 7, -128, -128, 8, -128, -128, 9, -128, -128, 10},
     {-128, 5, -128, -128, 6, -128, -128, 7, -128, -128, 8, -128, -128, 9, -128, -128}},
    {{-128, 11, -128, -128, 12, -128, -128, 13, -128, -128, 14, -128, -128, 15, -128, -128},
     {-128, -128, 11, -128, -128, 12, -128, -128, 13, -128, -128, 14, -128, -128, 15, -128},
     {10, -128, -128, 11, -128, -128, 12, -128, -128, 13, -128, -128, 14, -128, -128, 15}},
};

// 8 pixels' channels before the final shift: the plain form's integers, lane by lane.
struct Bgr8 {
  __m256i b, g, r;
};

inline Bgr8 Matrix8(const FieldConversion& c, const uint8_t* yRow, const int32_t* fu, const int32_t* fv) {
  const __m256i bias = _mm256_set1_epi32(128 * 64);
  const __m256i u = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(fu)), bias);
  const __m256i v = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(fv)), bias);
  const __m256i y = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(yRow)));
  const __m256i l = _mm256_mullo_epi32(_mm256_sub_epi32(_mm256_slli_epi32(y, 6), _mm256_set1_epi32(c.yOffset)),
                                       _mm256_set1_epi32(c.cy));
  Bgr8 p;
  p.b = _mm256_add_epi32(l, _mm256_mullo_epi32(_mm256_set1_epi32(c.cbu), u));
  p.g = _mm256_sub_epi32(_mm256_sub_epi32(l, _mm256_mullo_epi32(_mm256_set1_epi32(c.cgu), u)),
                         _mm256_mullo_epi32(_mm256_set1_epi32(c.cgv), v));
  p.r = _mm256_add_epi32(l, _mm256_mullo_epi32(_mm256_set1_epi32(c.crv), v));
  return p;
}

// Rounds, shifts and clamps 16 values to bytes, in order. The signed 16-bit pack saturates values
// already past 0..255 the same way the unsigned byte pack then clamps them.
inline __m128i Bytes16(__m256i lo, __m256i hi) {
  const __m256i round = _mm256_set1_epi32(1 << 19);
  lo = _mm256_srai_epi32(_mm256_add_epi32(lo, round), 20);
  hi = _mm256_srai_epi32(_mm256_add_epi32(hi, round), 20);
  const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8);
  return _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

void MatrixRowAvx2(const FieldConversion& c, const uint8_t* yRow, const int32_t* fu, const int32_t* fv, int from,
                   int width, uint8_t* o) {
  int x = from;
  for (; x + 16 <= width; x += 16) {
    const Bgr8 a = Matrix8(c, yRow + x, fu + x, fv + x);
    const Bgr8 b = Matrix8(c, yRow + x + 8, fu + x + 8, fv + x + 8);
    const __m128i planes[3] = {Bytes16(a.b, b.b), Bytes16(a.g, b.g), Bytes16(a.r, b.r)};
    for (int third = 0; third < 3; ++third) {
      __m128i bytes = _mm_setzero_si128();
      for (int ch = 0; ch < 3; ++ch)
        bytes = _mm_or_si128(bytes, _mm_shuffle_epi8(planes[ch], _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                                   kInterleave[third][ch]))));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 3 * x + 16 * third), bytes);
    }
  }
  MatrixRowPlain(c, yRow, fu, fv, x, width, o);
}

}  // namespace

void FieldToBgrAvx2(const FieldConversion& c, const FieldPlanes& in, const BgrOut& out, int rowBegin, int rowEnd) {
  FieldToBgrRows<MatrixRowAvx2>(c, in, out, rowBegin, rowEnd);
}

}  // namespace hvp::media
