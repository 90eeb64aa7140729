// The comb detector: its edge cases at every level, and every fast level against the reference on
// random frames around the decision threshold.
#include "engine/interlace_detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

struct TestFrame {
  FrameFormat format;
  std::vector<BYTE> bytes;

  BYTE* Pixel(LONG row, LONG x) {
    return bytes.data() + static_cast<size_t>(row) * format.Stride +
           static_cast<size_t>(x) * (format.BitCount / 8);
  }
  void SetPixel(LONG row, LONG x, BYTE b, BYTE g, BYTE r) {
    BYTE* p = Pixel(row, x);
    p[0] = b;
    p[1] = g;
    p[2] = r;
  }
};

TestFrame MakeFrame(LONG width, LONG rows, DWORD bits, DWORD pad = 0, bool topDown = false) {
  TestFrame f;
  f.format.Width = width;
  f.format.Height = topDown ? -rows : rows;
  f.format.BitCount = bits;
  f.format.Stride = DibStride(width, bits) + pad;
  f.format.ImageSize = static_cast<DWORD>(rows) * f.format.Stride;
  f.bytes.assign(std::max<size_t>(f.format.ImageSize, 1), 0);
  return f;
}

// Rows alternate between two colours (24-bit) in columns [from, to).
void Comb24(TestFrame& f, LONG rows, LONG from, LONG to, const BYTE even[3], const BYTE odd[3]) {
  for (LONG r = 0; r < rows; ++r) {
    const BYTE* c = (r % 2) ? odd : even;
    for (LONG x = from; x < to; ++x) f.SetPixel(r, x, c[0], c[1], c[2]);
  }
}

// Rows alternate between two indices (8-bit) over the whole width.
void Comb8(TestFrame& f, LONG rows, BYTE even, BYTE odd) {
  for (LONG r = 0; r < rows; ++r) {
    std::fill_n(f.Pixel(r, 0), f.format.Width, (r % 2) ? odd : even);
  }
}

DetectionColourTable IdentityGrey() {
  DetectionColourTable t{};
  for (int i = 0; i < 256; ++i) t.Entries[i][0] = t.Entries[i][1] = t.Entries[i][2] = BYTE(i);
  return t;
}

// Every supported level, and the dispatched entry point, give the expected answer.
void ExpectEveryLevel(const TestFrame& f, const DetectionColourTable* table, bool expected,
                      const std::string& what) {
  for (CpuLevel level : SupportedCpuLevels()) {
    EXPECT_EQ(IsInterlacedAt(level, f.format, f.bytes.data(), table), expected)
        << what << " at " << CpuLevelName(level);
  }
  EXPECT_EQ(IsInterlaced(f.format, f.bytes.data(), table), expected) << what << " dispatched";
}

const BYTE kBlack[3] = {0, 0, 0};
const BYTE kWhite[3] = {255, 255, 255};

TEST(InterlaceDetectorTest, EdgeCases) {
  struct Case {
    std::string name;
    std::function<TestFrame()> make;
    bool expected;
  };
  std::vector<Case> cases;
  for (LONG rows = 0; rows <= 3; ++rows) {
    cases.push_back({"alternating rows, " + std::to_string(rows) + " rows",
                     [rows] {
                       TestFrame f = MakeFrame(64, rows, 24);
                       Comb24(f, rows, 0, 64, kBlack, kWhite);
                       return f;
                     },
                     false});
  }
  cases.push_back({"one colour",
                   [] {
                     TestFrame f = MakeFrame(70, 16, 24);
                     const BYTE c[3] = {90, 120, 200};
                     Comb24(f, 16, 0, 70, c, c);
                     return f;
                   },
                   false});
  for (bool topDown : {false, true}) {
    cases.push_back({topDown ? "black/white rows, top-down" : "black/white rows",
                     [topDown] {
                       TestFrame f = MakeFrame(37, 9, 24, 0, topDown);
                       Comb24(f, 9, 0, 37, kBlack, kWhite);
                       return f;
                     },
                     true});
  }
  // One byte differing by 24 is exactly the threshold; by 25 it exceeds it. Each channel, over a
  // width whose tail (past the last whole vector block) alone could not reach the limit.
  for (int channel = 0; channel < 3; ++channel) {
    for (BYTE delta : {BYTE(24), BYTE(25)}) {
      cases.push_back(
          {"channel " + std::to_string(channel) + " differs by " + std::to_string(delta),
           [channel, delta] {
             TestFrame f = MakeFrame(200, 6, 24);
             BYTE even[3] = {100, 100, 100}, odd[3] = {100, 100, 100};
             odd[channel] = BYTE(100 + delta);
             Comb24(f, 6, 0, 200, even, odd);
             return f;
           },
           delta == 25});
    }
  }
  // The distance sums the three channels: 14,14,14 gives 588, 13,14,14 gives 561.
  for (BYTE first : {BYTE(13), BYTE(14)}) {
    cases.push_back({"channels differ by " + std::to_string(first) + ",14,14",
                     [first] {
                       TestFrame f = MakeFrame(200, 6, 24);
                       const BYTE even[3] = {50, 50, 50};
                       const BYTE odd[3] = {BYTE(50 + first), 64, 36};
                       Comb24(f, 6, 0, 200, even, odd);
                       return f;
                     },
                     first == 14});
  }
  // h = 4, w = 64: one row of positions, limit 4. The combed columns sit across block edges.
  for (int counted : {4, 5}) {
    cases.push_back({std::to_string(counted) + " counted positions of 64",
                     [counted] {
                       TestFrame f = MakeFrame(64, 4, 24);
                       const LONG columns[] = {0, 15, 16, 47, 63};
                       for (int i = 0; i < counted; ++i) {
                         Comb24(f, 4, columns[i], columns[i] + 1, kBlack, kWhite);
                       }
                       return f;
                     },
                     counted == 5});
  }
  // Two positions of a column combed only in its upper rows count; the third pair is quiet.
  cases.push_back({"combed in three of four rows",
                   [] {
                     TestFrame f = MakeFrame(64, 4, 24);
                     Comb24(f, 3, 0, 64, kBlack, kWhite);
                     const BYTE* last = f.Pixel(2, 0);
                     for (LONG x = 0; x < 64; ++x) f.SetPixel(3, x, last[0], last[1], last[2]);
                     return f;
                   },
                   false});
  for (const Case& c : cases) ExpectEveryLevel(c.make(), nullptr, c.expected, c.name);
}

TEST(InterlaceDetectorTest, EightBitFramesAreJudgedThroughTheColourTable) {
  DetectionColourTable colours{};
  const BYTE same[4] = {10, 200, 30, 0};
  const BYTE other[4] = {10, 200, 30, 99};  // differs only in the reserved byte
  const BYTE far[4] = {10, 200, 55, 0};     // 25 away in red
  std::copy_n(same, 4, colours.Entries[1]);
  std::copy_n(same, 4, colours.Entries[2]);
  std::copy_n(other, 4, colours.Entries[3]);
  std::copy_n(far, 4, colours.Entries[4]);
  DetectionColourTable inverted{};  // grey, but not index = level
  for (int i = 0; i < 256; ++i) {
    inverted.Entries[i][0] = inverted.Entries[i][1] = inverted.Entries[i][2] = BYTE(255 - i);
  }
  const DetectionColourTable identity = IdentityGrey();
  DetectionColourTable blueRamp = identity;  // index = blue level, green and red constant
  for (auto& e : blueRamp.Entries) e[1] = e[2] = 100;
  struct Case {
    const char* name;
    const DetectionColourTable* table;
    BYTE even, odd;
    bool expected;
  };
  const Case cases[] = {
      {"indices of one colour", &colours, 1, 2, false},
      {"reserved byte ignored", &colours, 1, 3, false},
      {"indices 25 apart in red", &colours, 1, 4, true},
      {"no table: grey 13 apart", nullptr, 0, 13, false},
      {"no table: grey 14 apart", nullptr, 0, 14, true},
      {"identity grey: 13 apart", &identity, 200, 187, false},
      {"identity grey: 14 apart", &identity, 200, 186, true},
      {"inverted grey: 13 apart", &inverted, 0, 13, false},
      {"inverted grey: 14 apart", &inverted, 0, 14, true},
      {"blue ramp: 14 apart", &blueRamp, 0, 14, false},
      {"blue ramp: 25 apart", &blueRamp, 0, 25, true},
  };
  for (const Case& c : cases) {
    TestFrame f = MakeFrame(203, 7, 8, 3);
    Comb8(f, 7, c.even, c.odd);
    ExpectEveryLevel(f, c.table, c.expected, c.name);
  }
}

// Random frames: columns combed with random depth at a density around one in sixteen, per-pixel
// noise, odd widths, strips wider than the fast path's column strip, padded strides.
TEST(InterlaceDetectorTest, FastLevelsMatchTheReference) {
  std::mt19937 rng(20240607);
  auto uniform = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const LONG widths[] = {1,  2,  3,  5,  15, 16,  17,  31,  32,  33,  47,   48,   49,  63,
                         64, 65, 95, 96, 97, 127, 128, 129, 191, 200, 2047, 2049, 4101};
  const LONG heights[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 17, 33};
  enum Palette { Rgb, NoTable, Identity, Grey, Colour, kPalettes };
  int results[kPalettes][2] = {};
  for (int trial = 0; trial < 3000; ++trial) {
    const Palette palette = static_cast<Palette>(trial % kPalettes);
    const LONG w = widths[uniform(0, std::size(widths) - 1)];
    LONG h = heights[uniform(0, std::size(heights) - 1)];
    if (w > 1000) h = std::min<LONG>(h, 8);
    TestFrame f = MakeFrame(w, h, palette == Rgb ? 24 : 8, uniform(0, 7), uniform(0, 1) == 1);
    for (BYTE& b : f.bytes) b = BYTE(uniform(0, 255));  // padding holds garbage

    DetectionColourTable table = IdentityGrey();
    if (palette == Grey) {
      for (auto& e : table.Entries)
        e[0] = e[1] = e[2] = BYTE(std::clamp(e[0] + uniform(-3, 3), 0, 255));
    } else if (palette == Colour) {
      for (auto& e : table.Entries) {
        for (int c = 0; c < 4; ++c) e[c] = BYTE(uniform(100, 140));
      }
    }
    // Random colour indices comb a position a fifth of the time, a grey depth half the time: they
    // need more combed columns to reach the threshold.
    const int maxDensity = palette == Colour ? 600 : 250;
    const double density = uniform(0, maxDensity) / 1000.0;
    const int noise = uniform(0, 3);
    for (LONG x = 0; x < w; ++x) {
      const bool combed = uniform(0, 999) < density * 1000;
      int depth[3];
      for (int& d : depth) d = combed ? uniform(0, 30) : 0;
      const int base = uniform(60, 160);
      for (LONG r = 0; r < h; ++r) {
        if (palette == Rgb) {
          BYTE* p = f.Pixel(r, x);
          for (int c = 0; c < 3; ++c) {
            p[c] = BYTE(base + ((r % 2) ? depth[c] : 0) + uniform(-noise, noise));
          }
        } else if (palette == Colour) {
          *f.Pixel(r, x) = BYTE(uniform(0, 255));
          if (!combed && r % 2) *f.Pixel(r, x) = *f.Pixel(r - 1, x);
        } else {
          *f.Pixel(r, x) = BYTE(base + ((r % 2) ? depth[0] : 0) + uniform(-noise, noise));
        }
      }
    }
    const DetectionColourTable* t = palette == NoTable || palette == Rgb ? nullptr : &table;
    const bool expected = IsInterlacedAt(CpuLevel::Scalar, f.format, f.bytes.data(), t);
    ++results[palette][expected];
    for (CpuLevel level : SupportedCpuLevels()) {
      ASSERT_EQ(IsInterlacedAt(level, f.format, f.bytes.data(), t), expected)
          << CpuLevelName(level) << " trial " << trial << " palette " << palette << " w " << w
          << " h " << h << " stride " << f.format.Stride;
    }
  }
  // The frames straddle the threshold: both answers occur often.
  for (int p = 0; p < kPalettes; ++p) {
    EXPECT_GT(results[p][0], 100) << "palette " << p;
    EXPECT_GT(results[p][1], 100) << "palette " << p;
  }
}

}  // namespace
