#include "tools/media/ffmpeg_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/tools/media/media_test_support.h"

using namespace hvp::media;
using namespace hvp::media::test;
using ::testing::HasSubstr;

namespace {

std::vector<VideoFrame> ReadAll(FfmpegReader& r) {
  std::vector<VideoFrame> out;
  VideoFrame f;
  while (r.ReadFrame(f)) out.push_back(f);
  return out;
}

struct LayoutCase {
  const char* size;
  int width, height;
  bool gray, topDown;
};

class ReaderLayout : public ::testing::TestWithParam<LayoutCase> {};

// Every frame equals what ffmpeg itself decodes from the clip, in either row order, with padding.
TEST_P(ReaderLayout, FramesEqualFfmpegDecodeWithTimesAndFlags) {
  const LayoutCase& c = GetParam();
  ScratchDir dir;
  std::string clip = MakeClip(dir, "clip.mkv", c.size);
  FfmpegReader reader(clip, ReaderOptions{-1, c.gray, c.topDown});
  const VideoInfo& info = reader.Info();
  const int bpp = c.gray ? 1 : 3;
  EXPECT_EQ(info.width, c.width);
  EXPECT_EQ(info.height, c.height);
  EXPECT_EQ(info.bitCount, 8 * bpp);
  EXPECT_EQ(info.stride % 4, 0);
  EXPECT_GE(info.stride, c.width * bpp);
  EXPECT_LT(info.stride, c.width * bpp + 4);
  EXPECT_EQ(info.imageSize, static_cast<size_t>(info.stride) * c.height);
  EXPECT_EQ(info.frameDuration, 400000);
  EXPECT_EQ(info.frameCount, 10);
  EXPECT_EQ(info.duration, 4000000);
  EXPECT_EQ(info.codecName, "ffv1");

  auto frames = ReadAll(reader);
  ASSERT_EQ(frames.size(), 10u);
  auto raw = RawDecode(dir, clip, c.gray ? "gray" : "bgr24");
  const size_t frameBytes = static_cast<size_t>(c.width) * bpp * c.height;
  ASSERT_EQ(raw.size(), 10 * frameBytes);
  for (size_t k = 0; k < frames.size(); ++k) {
    SCOPED_TRACE(k);
    const VideoFrame& f = frames[k];
    EXPECT_EQ(f.index, static_cast<int64_t>(k));
    EXPECT_EQ(f.start, static_cast<int64_t>(k) * 400000);
    EXPECT_EQ(f.stop, static_cast<int64_t>(k + 1) * 400000);
    EXPECT_EQ(f.keyFrame, k == 0);  // FFV1 starts a new context every 12 frames by default
    EXPECT_EQ(f.discontinuity, k == 0);
    ASSERT_EQ(f.data.size(), info.imageSize);
    std::vector<uint8_t> expect(raw.begin() + k * frameBytes, raw.begin() + (k + 1) * frameBytes);
    EXPECT_EQ(DibToRows(f.data, c.width, c.height, bpp, c.topDown), expect);
    // Row padding is zero.
    for (int y = 0; y < c.height; ++y)
      for (int x = c.width * bpp; x < info.stride; ++x) ASSERT_EQ(f.data[y * info.stride + x], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ReaderLayout,
                         ::testing::Values(LayoutCase{"64x48", 64, 48, false, false},
                                           LayoutCase{"64x48", 64, 48, false, true},
                                           LayoutCase{"63x47", 63, 47, false, false},
                                           LayoutCase{"63x47", 63, 47, true, false},
                                           LayoutCase{"62x30", 62, 30, true, true}));

// Times come from the stream's own time base: NTSC rate in a 1/1000 container clock.
TEST(FfmpegReader, FractionalRateTimesFollowTheContainerClock) {
  ScratchDir dir;
  std::string clip = MakeClip(dir, "ntsc.mkv", "32x16", "30000/1001", 12);
  FfmpegReader reader(clip);
  EXPECT_EQ(reader.Info().rateNum, 30000);
  EXPECT_EQ(reader.Info().rateDen, 1001);
  EXPECT_EQ(reader.Info().frameDuration, 333667);
  EXPECT_EQ(reader.Info().frameCount, 12);
  auto frames = ReadAll(reader);
  ASSERT_EQ(frames.size(), 12u);
  for (size_t k = 0; k < frames.size(); ++k) {
    // Matroska stores milliseconds: frame k at round(k * 1001 / 30) ms.
    int64_t ms = (static_cast<int64_t>(k) * 1001 * 2 + 30) / 60;
    EXPECT_EQ(frames[k].start, ms * 10000) << k;
    if (k + 1 < frames.size()) {
      EXPECT_EQ(frames[k].stop, frames[k + 1].start) << k;
    }
  }
}

// A clip with key frames every 5: flags as encoded, and seeks decode forward from a key frame
// to exactly the frame asked for.
TEST(FfmpegReader, SeekToFrameAndTimeGivesExactlyThatFrame) {
  ScratchDir dir;
  std::string clip = MakeClip(dir, "gop.mkv", "64x48", "25", 20, {"-c:v", "mpeg4", "-g", "5", "-bf", "0", "-q:v", "4"});
  std::vector<VideoFrame> all;
  {
    FfmpegReader reader(clip);
    all = ReadAll(reader);
  }
  ASSERT_EQ(all.size(), 20u);
  for (size_t k = 0; k < all.size(); ++k) EXPECT_EQ(all[k].keyFrame, k % 5 == 0) << k;

  FfmpegReader reader(clip);
  VideoFrame f;
  struct Seek {
    bool byFrame;
    int64_t where;
    int64_t expect;  // -1: the end
  };
  const Seek seeks[] = {{true, 7, 7},          {true, 0, 0},          {true, 19, 19},        {true, 20, -1},
                        {false, 2800000, 7},   {false, 2799999, 6},   {false, 3000000, 7},   {false, 0, 0},
                        {true, 13, 13},        {false, 7999999, 19},  {false, 8000000, -1},  {true, 4, 4}};
  for (const Seek& s : seeks) {
    SCOPED_TRACE(::testing::Message() << (s.byFrame ? "frame " : "time ") << s.where);
    if (s.byFrame) {
      reader.SeekToFrame(s.where);
    } else {
      reader.SeekToTime(s.where);
    }
    if (s.expect < 0) {
      EXPECT_FALSE(reader.ReadFrame(f));
      continue;
    }
    ASSERT_TRUE(reader.ReadFrame(f));
    EXPECT_EQ(f.index, s.expect);
    EXPECT_EQ(f.start, all[s.expect].start);
    EXPECT_EQ(f.stop, all[s.expect].stop);
    EXPECT_TRUE(f.discontinuity);
    EXPECT_EQ(f.keyFrame, all[s.expect].keyFrame);
    EXPECT_EQ(f.data, all[s.expect].data);
    if (s.expect + 1 < 20) {  // and goes on from there
      ASSERT_TRUE(reader.ReadFrame(f));
      EXPECT_EQ(f.index, s.expect + 1);
      EXPECT_FALSE(f.discontinuity);
      EXPECT_EQ(f.data, all[s.expect + 1].data);
    }
  }
}

TEST(FfmpegReader, ChosenStreamIndexAndGrayPalette) {
  ScratchDir dir;
  std::string clip = dir / "av.mkv";
  ASSERT_EQ(RunProgram(Ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-f", "lavfi", "-i",
                        "testsrc2=size=32x16:rate=25:duration=0.12", "-pix_fmt", "bgr0", "-c:v", "ffv1", "-c:a", "flac", "-map", "0:a", "-map",
                        "1:v", clip})),
            0);
  FfmpegReader first(clip);
  EXPECT_EQ(first.Info().streamIndex, 1);
  FfmpegReader chosen(clip, ReaderOptions{1});
  EXPECT_EQ(chosen.Info().width, 32);
  try {
    FfmpegReader audio(clip, ReaderOptions{0});
    ADD_FAILURE() << "stream 0 is audio";
  } catch (const MediaError& e) {
    EXPECT_THAT(e.what(), HasSubstr("stream 0 is not a video stream"));
  }
  auto palette = FfmpegReader::GrayPalette();
  ASSERT_EQ(palette.size(), 256u);
  EXPECT_EQ(palette[0], 0u);
  EXPECT_EQ(palette[0x80], 0x808080u);
  EXPECT_EQ(palette[255], 0xFFFFFFu);
}

TEST(FfmpegReader, ErrorsNameTheFileAndTheCause) {
  ScratchDir dir;
  std::string text = dir / "notes.txt";
  { std::ofstream(text) << "these are not the frames you are looking for\n"; }
  std::string audio = dir / "tone.wav";
  ASSERT_EQ(RunProgram(Ffmpeg({"-f", "lavfi", "-i", "sine=duration=0.2", audio})), 0);
  struct Case {
    std::string path, message;
  };
  const Case cases[] = {{dir / "missing.mkv", "cannot open: No such file or directory"},
                        {text, "cannot open: Invalid data"},
                        {audio, "no video stream"}};
  for (const Case& c : cases) {
    try {
      FfmpegReader r(c.path);
      ADD_FAILURE() << c.path << " opened";
    } catch (const MediaError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.path));
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

}  // namespace
