#include "tools/media/field_yuv_to_bgr.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace hvp::media {

namespace {

// swscale's bicubic (B = 0, C = 0.6) at distance d.
double Cubic(double d) {
  d = std::fabs(d);
  if (d < 1) return 1.4 * d * d * d - 2.4 * d * d + 1;
  if (d < 2) return -0.6 * d * d * d + 3 * d * d - 4.8 * d + 2.4;
  return 0;
}

int32_t Fix14(double v) { return static_cast<int32_t>(std::lround(v * 16384)); }

inline int Clamp(int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); }
inline uint8_t Pixel(int32_t v) {
  v = (v + (1 << 19)) >> 20;
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

}  // namespace

Taps4 BicubicTaps(double p) {
  const int s = static_cast<int>(p - 1.5);  // toward zero, as swscale's integer division
  double acc[5] = {};
  const int lo = s < 0 ? 0 : s;
  for (int j = s; j < s + 5; ++j) acc[(j < 0 ? 0 : j) - lo] += Cubic(p - j);
  const int skip = acc[0] == 0 ? 1 : 0;  // the window has one zero tap at one end
  double sum = 0;
  for (double w : acc) sum += w;
  Taps4 t{lo + skip, {}};
  int total = 0, biggest = 0;
  for (int k = 0; k < 4; ++k) {
    t.w[k] = static_cast<int16_t>(std::lround(acc[k + skip] / sum * 4096));
    total += t.w[k];
    if (t.w[k] > t.w[biggest]) biggest = k;
  }
  t.w[biggest] = static_cast<int16_t>(t.w[biggest] + 4096 - total);
  return t;
}

double ChromaRowPosition(int field, int y) { return y / 2.0 - (field == 0 ? 0.125 : 0.375); }
double ChromaColumnPosition(int x) { return x / 2.0 - 0.25; }

FieldConversion MakeFieldConversion(YuvMatrix matrix, bool fullRange) {
  FieldConversion c{};
  // Far from the edge every even and every odd column has the same taps.
  for (int q = 0; q < 2; ++q) {
    c.horz[q] = BicubicTaps(ChromaColumnPosition(64 + q));
    c.horz[q].first -= 32;
  }
  // swscale's tables (16.16, limited range): crv, cbu, cgu, cgv.
  const double t601[4] = {104597, 132201, 25675, 53279};
  const double t709[4] = {117489, 138438, 13975, 34925};
  const double* t = matrix == YuvMatrix::Bt709 ? t709 : t601;
  const double chroma = fullRange ? 224.0 / 255.0 : 1.0;
  c.cy = Fix14(fullRange ? 1.0 : 255.0 / 219.0);
  c.yOffset = fullRange ? 0 : 16 * 64;
  c.crv = Fix14(t[0] / 65536 * chroma);
  c.cbu = Fix14(t[1] / 65536 * chroma);
  c.cgu = Fix14(t[2] / 65536 * chroma);
  c.cgv = Fix14(t[3] / 65536 * chroma);
  return c;
}

// Per pixel, as the contract reads: swscale's order, the four chroma rows around it each filtered
// horizontally (to 1/128, clipped above as swscale's 15-bit intermediate is), then vertically (to
// 1/64), then the matrix.
void FieldToBgrScalar(const FieldConversion& c, const FieldPlanes& in, const BgrOut& out, int rowBegin, int rowEnd) {
  const int cw = (in.width + 1) / 2;
  for (int y = std::max(rowBegin, 0); y < std::min(rowEnd, in.rows); ++y) {
    const Taps4 vt = BicubicTaps(ChromaRowPosition(in.field, y));
    const uint8_t* yRow = in.y + in.yStride * y;
    uint8_t* o = out.row0 + out.stride * y;
    for (int x = 0; x < in.width; ++x) {
      const Taps4 ht = BicubicTaps(ChromaColumnPosition(x));
      int32_t uv[2] = {0, 0};
      for (int plane = 0; plane < 2; ++plane) {
        const uint8_t* base = plane == 0 ? in.u : in.v;
        const ptrdiff_t stride = plane == 0 ? in.uStride : in.vStride;
        int32_t v = 0;
        for (int j = 0; j < 4; ++j) {
          const uint8_t* row = base + stride * Clamp(vt.first + j, in.chromaRows - 1);
          int32_t h = 0;
          for (int i = 0; i < 4; ++i) h += ht.w[i] * row[Clamp(ht.first + i, cw - 1)];
          h = std::min((h + 16) >> 5, 32767);
          v += vt.w[j] * h;
        }
        uv[plane] = (v + 4096) >> 13;
      }
      const int32_t u = uv[0] - 128 * 64, v = uv[1] - 128 * 64;
      const int32_t l = (yRow[x] * 64 - c.yOffset) * c.cy;
      o[3 * x + 0] = Pixel(l + c.cbu * u);
      o[3 * x + 1] = Pixel(l - c.cgu * u - c.cgv * v);
      o[3 * x + 2] = Pixel(l + c.crv * v);
    }
  }
}

namespace {

bool CpuHas(const char* level) {
  __builtin_cpu_init();
  if (std::strcmp(level, "scalar") == 0) return true;
  if (std::strcmp(level, "sse2") == 0) return __builtin_cpu_supports("sse2");
  if (std::strcmp(level, "avx2") == 0) return __builtin_cpu_supports("avx2");
  return false;
}

}  // namespace

FieldToBgrFn FieldToBgrFor(const char* level) {
  if (!level || !CpuHas(level)) return nullptr;
  if (std::strcmp(level, "scalar") == 0) return FieldToBgrScalar;
  if (std::strcmp(level, "sse2") == 0) return FieldToBgrSse2;
  return FieldToBgrAvx2;
}

FieldToBgrFn FieldToBgr() {
  static const FieldToBgrFn chosen = [] {
    const char* forced = std::getenv("HVP_CPU");
    if (forced && *forced) {
      // A level the CPU lacks falls back to the best it has below it.
      if (FieldToBgrFn f = FieldToBgrFor(forced)) return f;
      if (std::strcmp(forced, "avx2") == 0) return FieldToBgrFor("sse2");
    }
    if (FieldToBgrFn f = FieldToBgrFor("avx2")) return f;
    return FieldToBgrFn(FieldToBgrSse2);
  }();
  return chosen;
}

}  // namespace hvp::media
