#include "tools/media/ffmpeg_writer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/tools/media/media_test_support.h"
#include "tools/media/ffmpeg_reader.h"

using namespace hvp::media;
using namespace hvp::media::test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

std::vector<VideoFrame> ReadAll(const std::string& path, ReaderOptions o = {}) {
  FfmpegReader r(path, o);
  std::vector<VideoFrame> out;
  VideoFrame f;
  while (r.ReadFrame(f)) out.push_back(f);
  return out;
}

WriterOptions OptionsFor(const VideoInfo& info, int rateNum, int rateDen) {
  WriterOptions o;
  o.width = info.width;
  o.height = info.height;
  o.bitCount = info.bitCount;
  o.topDown = info.topDown;
  o.rateNum = rateNum;
  o.rateDen = rateDen;
  return o;
}

struct RoundTrip {
  const char* file;
  const char* size;
  bool gray, topDown;
  int rateNum, rateDen;
};

class WriterRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// The default codec of .mkv and .avi is lossless: ffmpeg decodes exactly the frames written, and
// they come back stamped evenly at the rate given.
TEST_P(WriterRoundTrip, LosslessAndEvenlyStamped) {
  const RoundTrip& c = GetParam();
  ScratchDir dir;
  std::string clip = MakeClip(dir, "in.mkv", c.size);
  ReaderOptions ro{-1, c.gray, c.topDown};
  auto frames = ReadAll(clip, ro);
  ASSERT_EQ(frames.size(), 10u);
  FfmpegReader probe(clip, ro);
  const VideoInfo& info = probe.Info();

  std::string out = dir / c.file;
  {
    FfmpegWriter w(out, OptionsFor(info, c.rateNum, c.rateDen));
    EXPECT_EQ(w.CodecName(), "ffv1");
    EXPECT_EQ(w.ImageSize(), info.imageSize);
    for (auto& f : frames) w.WriteFrame(f.data.data(), f.data.size());
    EXPECT_EQ(w.FramesWritten(), 10);
    w.Finish();
  }
  EXPECT_THAT(dir.Entries(), ::testing::UnorderedElementsAre("in.mkv", c.file));

  const int bpp = c.gray ? 1 : 3;
  auto raw = RawDecode(dir, out, c.gray ? "gray" : "bgr24");
  std::vector<uint8_t> expect;
  for (auto& f : frames) {
    auto rows = DibToRows(f.data, info.width, info.height, bpp, c.topDown);
    expect.insert(expect.end(), rows.begin(), rows.end());
  }
  EXPECT_EQ(raw, expect);

  auto back = ReadAll(out, ro);
  ASSERT_EQ(back.size(), 10u);
  FfmpegReader again(out, ro);
  EXPECT_EQ(again.Info().rateNum * c.rateDen, c.rateNum * again.Info().rateDen);
  EXPECT_EQ(again.Info().frameCount, 10);
  for (size_t k = 0; k < back.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(back[k].data, frames[k].data);
    // k / rate, to the container's clock (1 ms for Matroska, the frame period for AVI).
    const int64_t exact = static_cast<int64_t>(k) * kUnitsPerSecond * c.rateDen / c.rateNum;
    EXPECT_NEAR(static_cast<double>(back[k].start), static_cast<double>(exact), 5000.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Containers, WriterRoundTrip,
                         ::testing::Values(RoundTrip{"out.mkv", "64x48", false, false, 25, 1},
                                           RoundTrip{"out.avi", "63x47", false, true, 30000, 1001},
                                           RoundTrip{"gray.mkv", "63x47", true, false, 50, 1},
                                           RoundTrip{"gray.avi", "64x48", true, true, 24, 1}));

// "-" writes top-down rows without padding to standard output.
TEST(FfmpegWriter, DashWritesRawRowsToStandardOutput) {
  ScratchDir dir;
  std::string clip = MakeClip(dir, "in.mkv", "63x47", "25", 3);
  auto frames = ReadAll(clip);
  FfmpegReader probe(clip);
  std::string captured = dir / "stdout.raw";
  fflush(stdout);
  int saved = ::dup(STDOUT_FILENO);
  int fd = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
  {
    FfmpegWriter w("-", OptionsFor(probe.Info(), 25, 1));
    for (auto& f : frames) w.WriteFrame(f.data.data(), f.data.size());
    w.Finish();
    EXPECT_EQ(w.CodecName(), "rawvideo");
  }
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  std::vector<uint8_t> expect;
  for (auto& f : frames) {
    auto rows = DibToRows(f.data, 63, 47, 3, false);
    expect.insert(expect.end(), rows.begin(), rows.end());
  }
  EXPECT_EQ(ReadFile(captured), expect);
  EXPECT_EQ(RawDecode(dir, clip), expect);
}

// An aborted or abandoned file leaves nothing behind, not even its temporary.
TEST(FfmpegWriter, AbortAndAbandonLeaveNoFile) {
  ScratchDir dir;
  std::string clip = MakeClip(dir, "in.mkv", "32x16", "25", 3);
  auto frames = ReadAll(clip);
  FfmpegReader probe(clip);
  std::filesystem::remove(clip);
  {
    FfmpegWriter w(dir / "aborted.mkv", OptionsFor(probe.Info(), 25, 1));
    w.WriteFrame(frames[0].data.data(), frames[0].data.size());
    EXPECT_EQ(dir.Entries().size(), 1u);  // the temporary, under another name
    EXPECT_FALSE(std::filesystem::exists(dir / "aborted.mkv"));
    w.Abort();
    EXPECT_THAT(dir.Entries(), IsEmpty());
    w.Abort();
    EXPECT_THROW(w.WriteFrame(frames[1].data.data(), frames[1].data.size()), MediaError);
  }
  {
    FfmpegWriter w(dir / "abandoned.avi", OptionsFor(probe.Info(), 25, 1));
    for (auto& f : frames) w.WriteFrame(f.data.data(), f.data.size());
  }
  EXPECT_THAT(dir.Entries(), IsEmpty());
}

TEST(FfmpegWriter, DefaultCodecsByExtension) {
  EXPECT_EQ(FfmpegWriter::DefaultCodec("a/b.mkv"), "ffv1");
  EXPECT_EQ(FfmpegWriter::DefaultCodec("B.AVI"), "ffv1");
  EXPECT_EQ(FfmpegWriter::DefaultCodec("c.mp4"), "libx264");
  EXPECT_EQ(FfmpegWriter::DefaultCodec("d.mkv.x/e"), "");
}

TEST(FfmpegWriter, ErrorsNameTheCauseAndTheChoices) {
  ScratchDir dir;
  std::string locked = dir / "locked";
  std::filesystem::create_directory(locked);
  ::chmod(locked.c_str(), 0500);
  const bool root = ::geteuid() == 0;  // root writes anywhere: only the missing directory then
  WriterOptions good;
  good.width = 32;
  good.height = 16;
  struct Case {
    std::string path;
    WriterOptions options;
    std::string message;
  };
  WriterOptions unknownCodec = good;
  unknownCodec.codec = "no-such-codec";
  WriterOptions audioCodec = good;
  audioCodec.codec = "flac";
  WriterOptions badDepth = good;
  badDepth.bitCount = 16;
  WriterOptions mismatch = good;
  mismatch.codec = "ffv1";
  std::vector<Case> cases = {
      {dir / "x.mkv", unknownCodec, "the video encoder 'no-such-codec' is not available in this FFmpeg; choose one of: ffv1"},
      {dir / "x.mkv", audioCodec, "'flac' is not a video encoder"},
      {dir / "x.mkv", badDepth, "unsupported pixel format: 16-bit"},
      {dir / "x.wav", mismatch, "the wav container cannot hold ffv1 video"},
      {dir / "x.nosuchext", good, "no container format for this file name"},
      {dir / "missing-dir/x.mkv", good, "cannot write the output: No such file or directory"},
  };
  if (!root) cases.push_back({locked + "/x.mkv", good, "cannot write the output: Permission denied"});
  for (const Case& c : cases) {
    try {
      FfmpegWriter w(c.path, c.options);
      ADD_FAILURE() << c.path << " opened";
    } catch (const MediaError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.path));
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
  ::chmod(locked.c_str(), 0700);
  EXPECT_THAT(dir.Entries(), ElementsAre("locked"));
  EXPECT_THAT(std::filesystem::is_empty(locked), true);
}

}  // namespace
