// The row-wise form of the field conversion, included by one file per instruction set: each
// stage is a plain loop over a row that the compiler vectorises for the file's target. Internal
// linkage, so each file keeps its own copy.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/media/field_yuv_to_bgr.h"

namespace hvp::media {
namespace {

inline int RowClamp(int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

// One chroma row filtered horizontally to full width (1/128 units, clipped above at 32767):
// the row copied with its edge samples repeated twice on each side, then the interior taps by
// column parity (column 2i from chroma columns i-2 .. i+1, 2i+1 from i-1 .. i+2), then the first
// columns again with their own taps.
inline void HorizontalRow(const FieldConversion& c, const uint8_t* src, int cw, int width, int32_t* pad,
                          int32_t* even, int32_t* odd, int32_t* full) {
  for (int i = 0; i < cw; ++i) pad[i + 2] = src[i];
  pad[0] = pad[1] = src[0];
  pad[cw + 2] = pad[cw + 3] = src[cw - 1];
  const int32_t e0 = c.horz[0].w[0], e1 = c.horz[0].w[1], e2 = c.horz[0].w[2], e3 = c.horz[0].w[3];
  const int32_t o0 = c.horz[1].w[0], o1 = c.horz[1].w[1], o2 = c.horz[1].w[2], o3 = c.horz[1].w[3];
  for (int i = 0; i < cw; ++i) {
    const int32_t e = (e0 * pad[i] + e1 * pad[i + 1] + e2 * pad[i + 2] + e3 * pad[i + 3] + 16) >> 5;
    const int32_t o = (o0 * pad[i + 1] + o1 * pad[i + 2] + o2 * pad[i + 3] + o3 * pad[i + 4] + 16) >> 5;
    even[i] = e < 32767 ? e : 32767;
    odd[i] = o < 32767 ? o : 32767;
  }
  for (int i = 0; i < width / 2; ++i) {
    full[2 * i] = even[i];
    full[2 * i + 1] = odd[i];
  }
  if (width & 1) full[width - 1] = even[cw - 1];
  for (int x = 0; x < width && x < 4; ++x) {
    const Taps4 t = BicubicTaps(ChromaColumnPosition(x));
    int32_t h = 0;
    for (int i = 0; i < 4; ++i) h += t.w[i] * src[RowClamp(t.first + i, cw - 1)];
    h = (h + 16) >> 5;
    full[x] = h < 32767 ? h : 32767;
  }
}

inline uint8_t RowPixel(int32_t v) {
  v = (v + (1 << 19)) >> 20;
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// The horizontally filtered rows of one plane, four kept: row r in slot r % 4, so the four
// consecutive rows an output row needs never evict each other.
struct RowCache {
  int32_t* slot[4];
  int tag[4];
  const int32_t* Get(const FieldConversion& c, const uint8_t* base, ptrdiff_t stride, int r, int cw, int width,
                     int32_t* pad, int32_t* even, int32_t* odd) {
    const int s = r & 3;
    if (tag[s] != r) {
      HorizontalRow(c, base + stride * r, cw, width, pad, even, odd, slot[s]);
      tag[s] = r;
    }
    return slot[s];
  }
};

inline void VerticalRow(const int16_t* vc, const int32_t* r0, const int32_t* r1, const int32_t* r2, const int32_t* r3,
                        int width, int32_t* out) {
  const int32_t v0 = vc[0], v1 = vc[1], v2 = vc[2], v3 = vc[3];
  for (int x = 0; x < width; ++x) out[x] = (v0 * r0[x] + v1 * r1[x] + v2 * r2[x] + v3 * r3[x] + 4096) >> 13;
}

// The matrix over columns from .. width-1 of one row: chroma in 1/64 units, BGR24 out.
inline void MatrixRowPlain(const FieldConversion& c, const uint8_t* yRow, const int32_t* fu, const int32_t* fv,
                           int from, int width, uint8_t* o) {
  const int32_t cy = c.cy, yOffset = c.yOffset, crv = c.crv, cbu = c.cbu, cgu = c.cgu, cgv = c.cgv;
  for (int x = from; x < width; ++x) {
    const int32_t u = fu[x] - 128 * 64, v = fv[x] - 128 * 64;
    const int32_t l = (yRow[x] * 64 - yOffset) * cy;
    o[3 * x + 0] = RowPixel(l + cbu * u);
    o[3 * x + 1] = RowPixel(l - cgu * u - cgv * v);
    o[3 * x + 2] = RowPixel(l + crv * v);
  }
}

using MatrixRowFn = void (*)(const FieldConversion&, const uint8_t*, const int32_t*, const int32_t*, int, int,
                             uint8_t*);

template <MatrixRowFn Matrix = MatrixRowPlain>
inline void FieldToBgrRows(const FieldConversion& c, const FieldPlanes& in, const BgrOut& out, int rowBegin,
                           int rowEnd) {
  const int cw = (in.width + 1) / 2;
  const size_t w = static_cast<size_t>(in.width);
  // Scratch kept by the thread: it grows with the first picture, never per frame.
  thread_local std::vector<int32_t> scratch;
  const size_t need = static_cast<size_t>(cw + 4) + 2 * static_cast<size_t>(cw) + 10 * w;
  if (scratch.size() < need) scratch.resize(need);
  int32_t* pad = scratch.data();
  int32_t* even = pad + cw + 4;
  int32_t* odd = even + cw;
  int32_t* rows = odd + cw;
  RowCache cu{{rows, rows + w, rows + 2 * w, rows + 3 * w}, {-1, -1, -1, -1}};
  RowCache cv{{rows + 4 * w, rows + 5 * w, rows + 6 * w, rows + 7 * w}, {-1, -1, -1, -1}};
  int32_t* fu = rows + 8 * w;
  int32_t* fv = rows + 9 * w;
  const int last = in.chromaRows - 1;
  const int end = rowEnd < in.rows ? rowEnd : in.rows;
  // From row 4 on, no tap falls before the first chroma row: each row has the taps of the row
  // two above it, one chroma row further on.
  const Taps4 steady[2] = {BicubicTaps(ChromaRowPosition(in.field, 4)), BicubicTaps(ChromaRowPosition(in.field, 5))};
  for (int y = rowBegin < 0 ? 0 : rowBegin; y < end; ++y) {
    Taps4 vt;
    if (y < 4) {
      vt = BicubicTaps(ChromaRowPosition(in.field, y));
    } else {
      vt = steady[y & 1];
      vt.first += (y - 4) >> 1;
    }
    const int16_t* vc = vt.w;
    const int r[4] = {RowClamp(vt.first, last), RowClamp(vt.first + 1, last), RowClamp(vt.first + 2, last),
                      RowClamp(vt.first + 3, last)};
    const int32_t* hu[4];
    const int32_t* hv[4];
    for (int j = 0; j < 4; ++j) {
      hu[j] = cu.Get(c, in.u, in.uStride, r[j], cw, in.width, pad, even, odd);
      hv[j] = cv.Get(c, in.v, in.vStride, r[j], cw, in.width, pad, even, odd);
    }
    VerticalRow(vc, hu[0], hu[1], hu[2], hu[3], in.width, fu);
    VerticalRow(vc, hv[0], hv[1], hv[2], hv[3], in.width, fv);
    Matrix(c, in.y + in.yStride * y, fu, fv, 0, in.width, out.row0 + out.stride * y);
  }
}

}  // namespace
}  // namespace hvp::media
