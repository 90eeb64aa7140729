#include "tools/hvp_demo/demo_clip.h"

#include <cmath>
#include <cstdio>

namespace {

// The scene at time t (in frames): white bars on black sliding right, and a bright square
// moving down and right; sharp edges so that the two fields of a frame visibly disagree.
void ScenePixel(const ClipGeometry& g, double t, LONG x, LONG y, BYTE rgb[3]) {
  const double shift = t * 12.0;
  const bool bar = std::fmod(x + shift + 1000.0 * 64, 64.0) < 24.0;
  const double sx = std::fmod(100.0 + t * 9.0, static_cast<double>(g.width - 80));
  const double sy = std::fmod(60.0 + t * 5.0, static_cast<double>(g.height - 80));
  const bool square = x >= sx && x < sx + 80 && y >= sy && y < sy + 80;
  if (square) {
    rgb[0] = 255, rgb[1] = 40, rgb[2] = 40;
  } else if (bar) {
    rgb[0] = rgb[1] = rgb[2] = 235;
  } else {
    rgb[0] = rgb[1] = rgb[2] = 16;
  }
}

}  // namespace

std::vector<BYTE> MakeInterlacedFrame(const ClipGeometry& g, long long n) {
  std::vector<BYTE> frame(g.bytes(), 0);
  for (LONG y = 0; y < g.height; ++y) {
    const double t = static_cast<double>(n) + ((y & 1) ? 0.5 : 0.0);  // odd rows half a frame later
    BYTE* row = frame.data() + static_cast<size_t>(g.height - 1 - y) * g.stride();  // bottom-up
    for (LONG x = 0; x < g.width; ++x) {
      BYTE rgb[3];
      ScenePixel(g, t, x, y, rgb);
      row[x * 3 + 0] = rgb[2];
      row[x * 3 + 1] = rgb[1];
      row[x * 3 + 2] = rgb[0];
    }
  }
  return frame;
}

bool WritePpm(const std::string& path, const ClipGeometry& g, const std::vector<BYTE>& frame) {
  if (frame.size() < g.bytes()) return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", static_cast<int>(g.width), static_cast<int>(g.height));
  std::vector<BYTE> line(static_cast<size_t>(g.width) * 3);
  bool ok = true;
  for (LONG y = 0; y < g.height && ok; ++y) {
    const BYTE* row = frame.data() + static_cast<size_t>(g.height - 1 - y) * g.stride();
    for (LONG x = 0; x < g.width; ++x) {
      line[x * 3 + 0] = row[x * 3 + 2];
      line[x * 3 + 1] = row[x * 3 + 1];
      line[x * 3 + 2] = row[x * 3 + 0];
    }
    ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
  }
  return std::fclose(f) == 0 && ok;
}
