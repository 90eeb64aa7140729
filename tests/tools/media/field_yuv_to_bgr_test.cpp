/*
 * Checks the conversion of single fields of interlaced 4:2:0 video to BGR at two levels. On random
 * planes, the SIMD versions must equal the scalar one byte for byte. On generated interlaced
 * clips, the reader's output must equal the converter's and stay within two levels of swscale's.
 * Throughout, a field is a view into a full frame: it starts at row 0 or 1 and doubles the stride,
 * so no rows are copied and the frame's buffer must outlive the view.
 */
#include "tools/media/field_yuv_to_bgr.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tools/media/media_test_support.h"
#include "tools/media/ffmpeg_reader.h"

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

using namespace hvp::media;
using namespace hvp::media::test;

namespace {

// Owns the samples of one 4:2:0 frame; cw and ch are the chroma size, rounded up for odd
// dimensions. Strides are in bytes and exceed the row width.
struct Planes {
  int width, height, cw, ch;
  ptrdiff_t yStride, cStride;
  std::vector<uint8_t> y, u, v;
};

// A 5x4 frame gets 3x2 chroma, a luma stride of 12 and a chroma stride of 8. Padding is filled
// with random bytes too, so a converter that used it as picture would give differing results. The
// generator is passed by reference, so successive frames differ.
Planes RandomPlanes(int width, int height, std::mt19937& rng) {
  Planes p{width, height, (width + 1) / 2, (height + 1) / 2, width + 7, (width + 1) / 2 + 5, {}, {}, {}};
  std::uniform_int_distribution<int> byte(0, 255);
  auto fill = [&](std::vector<uint8_t>& plane, size_t n) {
    plane.resize(n);
    for (auto& b : plane) b = static_cast<uint8_t>(byte(rng));
  };
  fill(p.y, static_cast<size_t>(p.yStride) * height);
  fill(p.u, static_cast<size_t>(p.cStride) * p.ch);
  fill(p.v, static_cast<size_t>(p.cStride) * p.ch);
  return p;
}

// The result points into p and must not outlive it. Odd heights give the first field the extra
// row: 5 luma rows split into 3 and 2, and their 3 chroma rows into 2 and 1.
FieldPlanes Field(const Planes& p, int field) {
  return FieldPlanes{p.y.data() + p.yStride * field, p.yStride * 2, p.u.data() + p.cStride * field,
                     p.v.data() + p.cStride * field, p.cStride * 2, p.cStride * 2, p.width,
                     (p.height - field + 1) / 2, (p.ch - field + 1) / 2, field};
}

// Every level the CPU runs gives the reference's bytes: odd sizes, padded strides, both fields,
// both matrices and ranges, top-down and bottom-up output, whole or in slices of rows; the padding
// after each row untouched.
TEST(FieldYuvToBgr, EveryLevelEqualsTheReference) {
  std::mt19937 rng(12345);
  // Widths such as 17, 33 and 67 leave pixels over after whole vectors, and widths 1 to 5 are too
  // small to fill one.
  const int sizes[][2] = {{1, 2}, {2, 2}, {3, 5}, {5, 4}, {17, 9}, {33, 12}, {67, 23}, {130, 8}, {257, 30}};
  int levels = 0;
  for (const char* level : {"sse2", "avx2"}) {
    FieldToBgrFn fast = FieldToBgrFor(level);
    // A null function means the level cannot be used here, so it is skipped and not counted.
    if (!fast) continue;
    ++levels;
    for (auto& s : sizes) {
      const Planes p = RandomPlanes(s[0], s[1], rng);
      for (YuvMatrix m : {YuvMatrix::Bt601, YuvMatrix::Bt709}) {
        for (bool full : {false, true}) {
          const FieldConversion c = MakeFieldConversion(m, full);
          for (int field = 0; field < 2; ++field) {
            const FieldPlanes in = Field(p, field);
            // Small frames may have no second chroma field: 1x2 has one chroma row, so field 1 has
            // a luma row but no chroma for it.
            if (in.rows <= 0 || in.chromaRows <= 0) continue;
            for (bool bottomUp : {false, true}) {
              const ptrdiff_t stride = 3 * s[0] + 5;
              // Both buffers start with the same fill and are compared whole, so a stray write
              // into the 5 bytes after a row shows up as a difference.
              std::vector<uint8_t> want(static_cast<size_t>(stride) * in.rows, 0xA5), got = want;
              auto out = [&](std::vector<uint8_t>& buf) {
                // Bottom-up output starts at the last row and steps backwards. With 3 rows and a
                // stride of 14, the first row goes to byte 28, the next to 14, then 0.
                return bottomUp ? BgrOut{buf.data() + stride * (in.rows - 1), -stride} : BgrOut{buf.data(), stride};
              };
              FieldToBgrScalar(c, in, out(want), 0, in.rows);
              fast(c, in, out(got), 0, in.rows);
              ASSERT_EQ(want, got) << level << " " << s[0] << "x" << s[1] << " field " << field << " full " << full;
              // In slices, as the reader runs it on several threads: the same bytes.
              std::vector<uint8_t> sliced(want.size(), 0xA5);
              // Slices are half-open row ranges: 12 rows are cut into 0-4, 4-5 and 5-12, so a
              // one-row slice occurs. A single row gives 0-0, 0-1 and 1-1, and the empty slices
              // must write nothing.
              const int cut[] = {0, in.rows / 3, in.rows / 3 + 1, in.rows};
              for (int k = 0; k + 1 < 4; ++k) fast(c, in, out(sliced), cut[k], cut[k + 1]);
              ASSERT_EQ(want, sliced) << level << " slices of " << s[0] << "x" << s[1] << " field " << field;
            }
          }
        }
      }
    }
  }
  // Without this the test would pass having compared nothing, if every level had been skipped.
  EXPECT_GE(levels, 1);
  EXPECT_NE(FieldToBgr(), nullptr);
  EXPECT_EQ(FieldToBgrFor("scalar"), &FieldToBgrScalar);
  EXPECT_EQ(FieldToBgrFor("neon"), nullptr);
}

// swscale's accurate field conversion, as the reader used to do it, of one field.
std::vector<uint8_t> SwscaleField(const uint8_t* const planes[3], const int strides[3], int width, int rows, int field,
                                  bool full) {
  SwsContext* c = sws_alloc_context();
  av_opt_set_int(c, "srcw", width, 0);
  av_opt_set_int(c, "srch", rows, 0);
  av_opt_set_int(c, "src_format", full ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P, 0);
  av_opt_set_int(c, "dstw", width, 0);
  av_opt_set_int(c, "dsth", rows, 0);
  av_opt_set_int(c, "dst_format", AV_PIX_FMT_BGR24, 0);
  av_opt_set_int(c, "sws_flags", SWS_BICUBIC | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND, 0);
  // The chroma samples of the two fields lie at different heights relative to their luma rows, so
  // each field needs its own position. One value for both would shift the colour of one field
  // vertically.
  av_opt_set_int(c, "src_v_chr_pos", field == 0 ? 64 : 192, 0);
  // The options above take effect only if set before the context is initialised.
  EXPECT_GE(sws_init_context(c, nullptr, nullptr), 0);
  std::vector<uint8_t> out(static_cast<size_t>(width) * 3 * rows);
  uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
  int dstStride[4] = {width * 3, 0, 0, 0};
  const uint8_t* src[4] = {planes[0], planes[1], planes[2], nullptr};
  int srcStride[4] = {strides[0], strides[1], strides[2], 0};
  EXPECT_EQ(sws_scale(c, src, srcStride, 0, rows, dst, dstStride), rows);
  sws_freeContext(c);
  return out;
}

// A non-empty motion must end in a comma, because it is pasted directly before the interlace
// filter in the graph.
struct ClipCase {
  const char* name;
  const char* source;  // lavfi source at twice the frame rate, woven into fields
  const char* motion;  // filters after it
  const char* scan;    // tff or bff
  const char* pixFmt;
  int width, height;
};

class FieldYuvToBgrClips : public ::testing::TestWithParam<ClipCase> {};

// What the reader gives for interlaced 4:2:0 clips stays within 2 levels of swscale's accurate
// field-wise conversion of the same decoded planes.
TEST_P(FieldYuvToBgrClips, ReaderStaysWithinTwoLevelsOfSwscale) {
  const ClipCase& k = GetParam();
  ScratchDir dir;
  const std::string clip = dir / "clip.mkv";
  const std::string size = std::to_string(k.width) + "x" + std::to_string(k.height);
  // The interlace filter weaves two source frames into one, so rate=50 yields 25 frames a second.
  // With lowpass=0 the fields are not blended vertically.
  const std::string graph = std::string(k.source) + ":size=" + size + "," + k.motion + "interlace=scan=" + k.scan + ":lowpass=0";
  ASSERT_EQ(RunProgram(Ffmpeg({"-f", "lavfi", "-i", graph, "-frames:v", "2", "-pix_fmt", k.pixFmt, "-c:v", "ffv1",
                               "-field_order", std::string(k.scan) == "tff" ? "tt" : "bb", clip})),
            0);
  const bool full = std::string(k.pixFmt) == "yuvj420p";
  const auto raw = RawDecode(dir, clip, k.pixFmt);
  // A quarter of the luma size is exact only for even dimensions, and halving the chroma rows per
  // field needs a height divisible by 4. At 1920x1080 luma takes 2073600 bytes and each chroma
  // plane 518400.
  const size_t ySize = static_cast<size_t>(k.width) * k.height, cSize = ySize / 4;
  ASSERT_EQ(raw.size(), 2 * (ySize + 2 * cSize));
  FfmpegReader reader(clip, ReaderOptions{.topDown = true});
  ASSERT_EQ(reader.Info().width, k.width);
  VideoFrame frame;
  int maxDiff = 0;
  for (int n = 0; n < 2; ++n) {
    ASSERT_TRUE(reader.ReadFrame(frame));
    const auto rows = DibToRows(frame.data, k.width, k.height, 3, true);
    const uint8_t* base = raw.data() + n * (ySize + 2 * cSize);
    for (int field = 0; field < 2; ++field) {
      // Field 1 begins one row further down: k.width bytes in luma, half that in chroma. Doubling
      // the strides then skips the other field's rows.
      const uint8_t* planes[3] = {base + k.width * field, base + ySize + k.width / 2 * field,
                                  base + ySize + cSize + k.width / 2 * field};
      const int strides[3] = {2 * k.width, k.width, k.width};
      const auto want = SwscaleField(planes, strides, k.width, k.height / 2, field, full);
      // The reader's field is the converter's, byte for byte.
      std::vector<uint8_t> ours(want.size());
      const FieldPlanes in{planes[0], strides[0], planes[1], planes[2], strides[1], strides[2],
                           k.width, k.height / 2, k.height / 4, field};
      // BT.601 applies at both sizes, since SwscaleField sets no matrix and swscale defaults to
      // that one.
      FieldToBgr()(MakeFieldConversion(YuvMatrix::Bt601, full), in, BgrOut{ours.data(), 3 * k.width}, 0, in.rows);
      // Row y of a field is row 2 * y + field of the frame, so row 3 of field 1 is compared with
      // frame row 7.
      for (int y = 0; y < k.height / 2; ++y)
        ASSERT_TRUE(std::equal(ours.begin() + y * 3 * k.width, ours.begin() + (y + 1) * 3 * k.width,
                               rows.begin() + static_cast<ptrdiff_t>(2 * y + field) * 3 * k.width))
            << "row " << y << " of field " << field;
      for (int y = 0; y < k.height / 2; ++y)
        for (int x = 0; x < 3 * k.width; ++x)
          maxDiff = std::max(maxDiff, std::abs(rows[static_cast<size_t>(2 * y + field) * 3 * k.width + x] -
                                               want[static_cast<size_t>(y) * 3 * k.width + x]));
    }
  }
  // The largest difference is gathered over both frames and fields and judged once, which avoids a
  // failure message for each byte.
  EXPECT_LE(maxDiff, 2) << k.name;
}

// Sources run at twice the final rate, so 60000/1001 becomes 30000/1001 after weaving. Names must
// keep to letters, digits and underscores, as they become part of the test names.
INSTANTIATE_TEST_SUITE_P(
    Clips, FieldYuvToBgrClips,
    ::testing::Values(ClipCase{"testsrc2_1080_25_tff", "testsrc2=rate=50", "", "tff", "yuv420p", 1920, 1080},
                      ClipCase{"moving_1080_2997_bff", "testsrc=rate=60000/1001", "scroll=h=0.013:v=0.007,", "bff",
                               "yuv420p", 1920, 1080},
                      ClipCase{"testsrc2_576_2997_bff", "testsrc2=rate=60000/1001", "", "bff", "yuv420p", 720, 576},
                      ClipCase{"moving_576_25_tff", "smptehdbars=rate=50", "scroll=h=0.021,hue=H=t*3,", "tff", "yuv420p",
                               720, 576}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
