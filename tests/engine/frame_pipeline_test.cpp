// The per-frame pixel work against the engine functions it is built from, byte for byte.
#include "engine/frame_pipeline.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/field_interpolation.h"
#include "engine/frame_geometry.h"

namespace {

// Runs the per-frame transform on small synthetic frames and compares the result with the kernel
// called directly on the same work rectangle. Each test picks settings, passes the fixture's
// buffers to TransformFrameData or DoubleRateFrameData, and checks `output` against either the
// input or a KernelResult. The base handed to KernelResult says what bytes the kernel leaves alone
// must hold: the 0xEE filler, or the input where the frame is copied first. Tests that run the
// transform several times refill `output` in between, because the runs share one fixture.
struct FrameCase {
  const char* name;
  LONG width;
  LONG height;
  DWORD bits;
};

class FrameWorkTest : public ::testing::TestWithParam<FrameCase> {
 protected:
  void SetUp() override {
    const FrameCase& c = GetParam();
    format = MakeFrameFormat(c.width, c.height, c.bits, 1);
    // Same seed for every test and format, so a failing comparison can be reproduced.
    input.resize(format.ImageSize);
    output.assign(format.ImageSize, 0xEE);
    expected.assign(format.ImageSize, 0xEE);
    protectedArea.assign(format.ImageSize, 0);
    scratch.assign(format.ImageSize, 0);
    std::mt19937 rng(1234);
    for (BYTE& b : input) b = static_cast<BYTE>(rng());
    for (int i = 0; i < 256; ++i) {  // grey table: index i is grey level 255 - i
      // Inverting keeps distances: indices i and j are |i - j| grey levels apart, as in an
      // identity table.
      colors.Entries[i][0] = colors.Entries[i][1] = colors.Entries[i][2] = static_cast<BYTE>(255 - i);
      colors.Entries[i][3] = 0;
    }
  }
  FrameBuffers Buffers() {
    FrameBuffers b;
    // Raw pointers into the fixture's vectors: they hold only until `input` or `output`
    // reallocates, so each run asks for a fresh set.
    b.input = input.data();
    b.output = output.data();
    b.protectedArea = protectedArea;
    b.scratch = scratch;
    b.detectionColors = &colors;
    return b;
  }
  // What the kernel alone makes of the input over the work rectangle, on top of `base`.
  std::vector<BYTE> KernelResult(const DeinterlaceSettings& s, int parity, std::vector<BYTE> base) {
    // `base` came by value, so the caller's copy stays as it was. The kernels take pointers to the
    // rectangle's first pixel, hence the same offset on both sides.
    const WorkRect r = ComputeWorkRect(s, format);
    const ptrdiff_t off = RectOffset(format, r.Left, r.FirstRow);
    std::vector<BYTE> sc(format.ImageSize);
    if (s.Resize) {
      InterpolateFieldResize(KernelFormatOf(format), r, input.data() + off, base.data() + off,
                             parity, static_cast<int>(format.BitCount / 8), sc);
    } else {
      InterpolateField(KernelFormatOf(format), r, input.data() + off, base.data() + off, parity, 1);
    }
    return base;
  }

  FrameFormat format;
  std::vector<BYTE> input, output, expected, protectedArea, scratch;
  DetectionColourTable colors;
  WorkRect work;
};

TEST_P(FrameWorkTest, DisabledCopiesTheFrame) {
  DeinterlaceSettings s;
  // The deinterlace argument below is true, so this setting alone must stop the work.
  s.Enabled = 0;
  EXPECT_EQ(TransformFrameData(s, format, Buffers(), true, format.BitCount, work),
            format.ImageSize);
  EXPECT_EQ(output, input);
}

TEST_P(FrameWorkTest, PassedThroughFrameIsTheInput) {
  DeinterlaceSettings s;
  EXPECT_EQ(TransformFrameData(s, format, Buffers(), false, format.BitCount, work),
            PathFrameBytes(format, format.BitCount));
  EXPECT_EQ(output, input);
}

TEST_P(FrameWorkTest, WholeFrameKernelKeepsTheChosenField) {
  for (int even : {0, 1}) {
    for (int resize : {0, 1}) {
      DeinterlaceSettings s;
      s.Even = even;
      s.Resize = resize;
      // Without the refill, bytes left by the previous combination could hide rows this one fails
      // to write.
      output.assign(format.ImageSize, 0xEE);
      TransformFrameData(s, format, Buffers(), true, format.BitCount, work);
      // Parity is the inverse of Even: Even = 1 expects parity 0, Even = 0 parity 1.
      EXPECT_EQ(output, KernelResult(s, even ? 0 : 1, std::vector<BYTE>(format.ImageSize, 0xEE)))
          << "even " << even << " resize " << resize;
      EXPECT_EQ(work.Height, FrameRows(format));
    }
  }
}

TEST_P(FrameWorkTest, RegionOfInterestAloneIsProcessed) {
  DeinterlaceSettings s;
  s.EnableROI = VARIANT_TRUE;
  s.ROILeft = 3;
  s.ROIRight = format.Width - 5;
  s.ROITop = 7;
  s.ROIBottom = FrameRows(format) - 10;
  TransformFrameData(s, format, Buffers(), true, format.BitCount, work);
  // The base is the input, so everything outside the region must arrive as a plain copy; parity 1
  // is what the default Even gives.
  EXPECT_EQ(output, KernelResult(s, 1, input));
  const WorkRect r = ComputeWorkRect(s, format);
  EXPECT_EQ(work.FirstRow, r.FirstRow);
  EXPECT_EQ(work.Height, r.Height);
}

TEST_P(FrameWorkTest, ProtectedAreaLeavesAsItCame) {
  DeinterlaceSettings s;
  s.EnableProtectedArea = VARIANT_TRUE;
  s.ProtectedAreaLeft = 2;
  s.ProtectedAreaRight = 11;
  s.ProtectedAreaTop = 4;
  s.ProtectedAreaBottom = 9;
  for (bool deinterlace : {true, false}) {
    output.assign(format.ImageSize, 0xEE);
    TransformFrameData(s, format, Buffers(), deinterlace, format.BitCount, work);
    std::vector<BYTE> want = deinterlace ? KernelResult(s, 1, std::vector<BYTE>(format.ImageSize, 0xEE))
                                         : input;
    // Applied last, since the protected pixels must win over whatever the kernel wrote there.
    SaveProtectedArea(s, format, input.data(), want);  // the input's area, in place
    EXPECT_EQ(output, want) << "deinterlace " << deinterlace;
  }
  // The area lies where the geometry says: on a bottom-up frame rows count from the bottom.
  const LONG row = RectMemoryRow(format, 4, 9);
  const ptrdiff_t at = RectOffset(format, 2, row);
  EXPECT_EQ(output[at], input[at]);
}

TEST_P(FrameWorkTest, AutoDetectionPassesProgressiveFrames) {
  DeinterlaceSettings s;
  s.AutoDeinterlace = VARIANT_TRUE;
  std::fill(input.begin(), input.end(), 0x40);  // one colour: progressive
  // The deinterlace argument is true in both calls, so only the detector's verdict separates them.
  TransformFrameData(s, format, Buffers(), true, format.BitCount, work);
  EXPECT_EQ(output, input);
  // Rows alternating black and white comb: deinterlaced.
  for (LONG r = 0; r < FrameRows(format); ++r)
    std::fill_n(input.begin() + r * format.Stride, format.Stride, (r & 1) ? 0xFF : 0x00);
  output.assign(format.ImageSize, 0xEE);
  TransformFrameData(s, format, Buffers(), true, format.BitCount, work);
  EXPECT_EQ(output, KernelResult(s, 1, std::vector<BYTE>(format.ImageSize, 0xEE)));
  // Rules out a pass-through that happens to match the kernel's result.
  EXPECT_NE(output, input);
}

TEST_P(FrameWorkTest, DoubleRateKeepsTheFieldOfTheFlag) {
  DeinterlaceSettings s;
  s.Even = 1;  // ignored at double rate
  for (int first : {1, 0}) {
    output.assign(format.ImageSize, 0xEE);
    EXPECT_EQ(DoubleRateFrameData(s, format, Buffers(), first, work), format.ImageSize);
    // At first = 0 the expected parity is 1, while Even = 1 would give 0, so this pass shows that
    // the flag decides.
    EXPECT_EQ(output, KernelResult(s, first ? 0 : 1, std::vector<BYTE>(format.ImageSize, 0xEE)));
  }
}

// Widths 33 and 35 leave one padding byte per row (99 to 100, 35 to 36), width 32 leaves none. The
// names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Formats, FrameWorkTest,
                         ::testing::Values(FrameCase{"rgb24_bottom_up", 33, 24, 24},
                                           FrameCase{"rgb24_top_down", 32, -24, 24},
                                           FrameCase{"grey8", 35, 22, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameWorkSizes, PathBytesFollowThePathBitCount) {
  const FrameFormat f = MakeFrameFormat(641, -480, 24, 1);
  // Rows round up to four bytes: 641 * 3 = 1923 becomes 1924, and 641 at 8 bits becomes 644. The
  // negative height counts as 480 rows.
  EXPECT_EQ(PathFrameBytes(f, 24), size_t{1924} * 480);
  EXPECT_EQ(PathFrameBytes(f, 8), size_t{644} * 480);
  EXPECT_EQ(DoubleRateFrameBytes(f), size_t{f.Stride} * 480);
}

}  // namespace
