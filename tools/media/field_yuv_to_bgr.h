// One field of interlaced 8-bit 4:2:0 YUV to BGR24: the field's chroma lines upsampled within the
// field at MPEG-2 interlaced siting (vertically) and centred siting (horizontally) with swscale's
// bicubic, then the BT.601/709 matrix, limited or full range. Integer arithmetic throughout, so every
// CPU level gives the scalar reference's bytes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace hvp::media {

enum class YuvMatrix { Bt601, Bt709 };

struct FieldPlanes {
  const uint8_t* y;     // the field's first luma row
  ptrdiff_t yStride;    // from one field row to the next (twice the frame's stride)
  const uint8_t* u;     // the field's first chroma row
  const uint8_t* v;
  ptrdiff_t uStride, vStride;
  int width;            // luma samples per row; (width + 1) / 2 chroma samples
  int rows;             // luma rows of the field
  int chromaRows;       // chroma rows of the field
  int field;            // 0: the top field's siting, 1: the bottom field's
};

struct BgrOut {
  uint8_t* row0;        // output row of field row 0
  ptrdiff_t stride;     // to the next field row (negative for bottom-up pictures)
};

// Four taps over source samples first .. first+3 (clamped to the plane), 12 bits summing to 4096.
struct Taps4 {
  int first;
  int16_t w[4];
};

// swscale's bicubic taps for an output sample at source position p (in source samples): its
// five-sample window starts at p - 1.5 truncated toward zero, so near the start a far tap drops
// out and the rest are renormalised; samples before the first are the first.
Taps4 BicubicTaps(double p);

// Where output sample i of a field falls in its chroma: rows i/2 - 1/8 (top field) or i/2 - 3/8
// (bottom field), columns i/2 - 1/4.
double ChromaRowPosition(int field, int y);
double ChromaColumnPosition(int x);

// The integer coefficients of one conversion, computed once.
struct FieldConversion {
  Taps4 horz[2];          // away from the left edge, by output column parity (first relative to x/2)
  int32_t cy, yOffset;    // luma scale (14 bits) and offset (units of 1/64)
  int32_t crv, cbu, cgu, cgv;  // chroma to R, B, G (14 bits)
};

FieldConversion MakeFieldConversion(YuvMatrix matrix, bool fullRange);

// Converts the field's rows rowBegin .. rowEnd-1 (clipped to 0 .. in.rows): slices of one field
// on several threads give the bytes of the whole field on one.
using FieldToBgrFn = void (*)(const FieldConversion&, const FieldPlanes&, const BgrOut&, int rowBegin, int rowEnd);

// The plain per-pixel reference.
void FieldToBgrScalar(const FieldConversion& c, const FieldPlanes& in, const BgrOut& out, int rowBegin, int rowEnd);
// Row-wise variants: the same arithmetic, compiled for SSE2 and AVX2 (whose matrix stage is
// written out in intrinsics).
void FieldToBgrSse2(const FieldConversion& c, const FieldPlanes& in, const BgrOut& out, int rowBegin, int rowEnd);
void FieldToBgrAvx2(const FieldConversion& c, const FieldPlanes& in, const BgrOut& out, int rowBegin, int rowEnd);

// The variant in force: the best the CPU runs, or HVP_CPU=scalar|sse2|avx2. Chosen once.
FieldToBgrFn FieldToBgr();
// The variant of one level name, nullptr when unknown or the CPU lacks it (for tests and benchmarks).
FieldToBgrFn FieldToBgrFor(const char* level);

}  // namespace hvp::media
