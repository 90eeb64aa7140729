/*
 * Checks the reader against ffmpeg itself: small clips are made with the ffmpeg program in a
 * scratch folder, read through FfmpegReader and compared with ffmpeg's raw decode, byte for byte
 * unless noted. Further tests cover frame times, seeking by frame and by time, stream choice,
 * error messages, a pipe, frame counting, and aspect ratio and field order. A seek sets the
 * position from which the next ReadFrame continues, so seek tests first read the clip from start
 * to end with one reader and use those frames as the reference for another.
 */
#include "tools/media/ffmpeg_reader.h"

#include <sys/stat.h>

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/tools/media/media_test_support.h"

using namespace hvp::media;
using namespace hvp::media::test;
using ::testing::HasSubstr;

namespace {

// Reads from the reader's present position to the end, so after a seek it returns only what
// remains. Each frame is copied before the next read fills f again.
std::vector<VideoFrame> ReadAll(FfmpegReader& r) {
  std::vector<VideoFrame> out;
  VideoFrame f;
  while (r.ReadFrame(f)) out.push_back(f);
  return out;
}

// The size string goes to ffmpeg, while width and height are what the reader must report; the two
// have to agree.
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
  FfmpegReader reader(clip, ReaderOptions{.gray = c.gray, .topDown = c.topDown});
  const VideoInfo& info = reader.Info();
  const int bpp = c.gray ? 1 : 3;
  EXPECT_EQ(info.width, c.width);
  EXPECT_EQ(info.height, c.height);
  EXPECT_EQ(info.bitCount, 8 * bpp);
  // Rows are padded to the next multiple of 4 and no further. At 63 pixels of 3 bytes the row is
  // 189 bytes and the stride 192; in gray, 63 becomes 64.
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
  // ffmpeg's raw output has no padding, so a frame is width * bpp * height: 63 * 3 * 47 = 8883
  // bytes.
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
    // DibToRows brings the frame to ffmpeg's form, top row first and without padding, so one
    // comparison serves both row orders.
    EXPECT_EQ(DibToRows(f.data, c.width, c.height, bpp, c.topDown), expect);
    // Row padding is zero.
    for (int y = 0; y < c.height; ++y)
      for (int x = c.width * bpp; x < info.stride; ++x) ASSERT_EQ(f.data[y * info.stride + x], 0);
  }
}

// Odd sizes make padding necessary, and 62 in gray pads by two bytes.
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
  // 10,000,000 * 1001 / 30000 = 333666.67, rounded up.
  EXPECT_EQ(reader.Info().frameDuration, 333667);
  EXPECT_EQ(reader.Info().frameCount, 12);
  auto frames = ReadAll(reader);
  ASSERT_EQ(frames.size(), 12u);
  for (size_t k = 0; k < frames.size(); ++k) {
    // Matroska stores milliseconds: frame k at round(k * 1001 / 30) ms.
    int64_t ms = (static_cast<int64_t>(k) * 1001 * 2 + 30) / 60;
    // The sum above rounds to the nearest millisecond in whole numbers. For k = 2 it is (4004 +
    // 30) / 60 = 67, as 66.73 rounds to 67, and the start is 670000 in units of 100 ns.
    EXPECT_EQ(frames[k].start, ms * 10000) << k;
    // A frame lasts until the next one starts, so the stops follow the uneven millisecond steps
    // too. The last frame has no successor to compare with.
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
    // The reference is read from start to end by a reader of its own, so it depends on no seek.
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
  // All seeks run on one reader in this order, so some go backwards and some follow a read at the
  // end. A time picks the frame it falls in: 2799999 is still frame 6, and 3000000 lies between
  // the starts of 7 and 8 and gives 7. The clip ends at 20 * 400000, so 8000000 gives no frame.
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
      // Seeking to or past the end is no error; the next read just finds nothing.
      EXPECT_FALSE(reader.ReadFrame(f));
      continue;
    }
    ASSERT_TRUE(reader.ReadFrame(f));
    EXPECT_EQ(f.index, s.expect);
    EXPECT_EQ(f.start, all[s.expect].start);
    EXPECT_EQ(f.stop, all[s.expect].stop);
    // The first frame after a seek is marked, even for frame 4 and others that are no key frames.
    // The one after it must not be.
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
  // The -map order puts the sound first, so the video is stream 1. This tells picking the video
  // stream from simply taking stream 0.
  ASSERT_EQ(RunProgram(Ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-f", "lavfi", "-i",
                        "testsrc2=size=32x16:rate=25:duration=0.12", "-pix_fmt", "bgr0", "-c:v", "ffv1", "-c:a", "flac", "-map", "0:a", "-map",
                        "1:v", clip})),
            0);
  FfmpegReader first(clip);
  EXPECT_EQ(first.Info().streamIndex, 1);
  FfmpegReader chosen(clip, ReaderOptions{.streamIndex = 1});
  EXPECT_EQ(chosen.Info().width, 32);
  try {
    FfmpegReader audio(clip, ReaderOptions{.streamIndex = 0});
    // Reached only if the constructor did not throw.
    ADD_FAILURE() << "stream 0 is audio";
  } catch (const MediaError& e) {
    EXPECT_THAT(e.what(), HasSubstr("stream 0 is not a video stream"));
  }
  auto palette = FfmpegReader::GrayPalette();
  ASSERT_EQ(palette.size(), 256u);
  EXPECT_EQ(palette[0], 0u);
  // The gray value stands in the red, green and blue bytes alike, with the top byte 0.
  EXPECT_EQ(palette[0x80], 0x808080u);
  EXPECT_EQ(palette[255], 0xFFFFFFu);
}

TEST(FfmpegReader, ErrorsNameTheFileAndTheCause) {
  ScratchDir dir;
  std::string text = dir / "notes.txt";
  { std::ofstream(text) << "these are not the frames you are looking for\n"; }
  std::string audio = dir / "tone.wav";
  // A valid file without video: it opens, and the reader must refuse it for its lack of a video
  // stream.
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
      // The path has to be in the message along with the cause.
      EXPECT_THAT(e.what(), HasSubstr(c.path));
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

}  // namespace

namespace {

// Clips as people have them: broadcast TS and DVD PS with B-frames, a TS with one key frame, a raw
// elementary stream, each read from its first frame exactly as ffmpeg decodes it.
struct ContainerCase {
  // Serves as the file name as well: its extension picks the container unless the options name one
  // with -f.
  const char* name;
  std::vector<std::string> encode;  // after the source, before the file name
  int frames;
  // False for the raw elementary stream, for which the reader must report a frame count of 0.
  bool lengthKnown;
};

std::string MakeEncoded(const ScratchDir& dir, const ContainerCase& c) {
  std::string out = dir / c.name;
  // ffmpeg applies options to the file named after them, so the source comes first, then the
  // encoding, then the output.
  std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v",
                                   std::to_string(c.frames)};
  args.insert(args.end(), c.encode.begin(), c.encode.end());
  args.push_back(out);
  EXPECT_EQ(RunProgram(Ffmpeg(args)), 0) << "ffmpeg could not make " << out;
  return out;
}

const std::vector<std::string> kH264 = {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "12", "-bf", "2"};
const std::vector<std::string> kMpeg2 = {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-q:v", "3"};

// Appends b after a, and ffmpeg lets the last of a repeated option win: kMpeg2 with {"-g", "1000"}
// overrides its 12, so a clip of 30 frames has one key frame.
std::vector<std::string> With(std::vector<std::string> a, std::vector<std::string> b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class ReaderContainers : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(ReaderContainers, EveryFrameFromTheFirstAndSeeksFromTheKeyFrameBefore) {
  const ContainerCase& c = GetParam();
  ScratchDir dir;
  const std::string clip = MakeEncoded(dir, c);
  const size_t frameBytes = 64 * 48 * 3;
  const auto raw = RawDecode(dir, clip);
  // Makes sure of the reference before it is sliced below; each frame takes 64 * 48 * 3 = 9216
  // bytes.
  ASSERT_EQ(raw.size(), c.frames * frameBytes) << "ffmpeg's own count";

  std::vector<VideoFrame> all;
  {
    FfmpegReader reader(clip, ReaderOptions{.topDown = true});
    EXPECT_EQ(reader.Info().lengthKnown, c.lengthKnown);
    if (c.lengthKnown) {
      EXPECT_EQ(reader.Info().frameCount, c.frames);
      EXPECT_TRUE(reader.Info().frameCountExact);
    } else {
      EXPECT_EQ(reader.Info().frameCount, 0);
    }
    reader.SeekToTime(0);  // what a source does when the graph starts: no seek at all
    all = ReadAll(reader);
    // Read after the last frame, so it covers the whole clip.
    EXPECT_EQ(reader.DamagedPackets(), 0);
  }
  ASSERT_EQ(all.size(), static_cast<size_t>(c.frames));
  for (size_t k = 0; k < all.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(all[k].index, static_cast<int64_t>(k));
    // With B-frames the stored order differs from the shown order; strictly rising times prove
    // that frames come out as shown, without repeats.
    if (k) {
      EXPECT_GT(all[k].start, all[k - 1].start);
    }
    EXPECT_EQ(DibToRows(all[k].data, 64, 48, 3, true),
              std::vector<uint8_t>(raw.begin() + k * frameBytes, raw.begin() + (k + 1) * frameBytes));
  }
  // The seeks below need a known length; the raw stream ends its test here.
  if (!c.lengthKnown) return;
  // Seeks land on exactly the frame asked for, also back to the start after reading.
  FfmpegReader reader(clip, ReaderOptions{.topDown = true});
  VideoFrame f;
  // The order mixes jumps forward and back, the last frame and the very first. All numbers stay
  // below 30, the shortest clip that gets here.
  for (int64_t n : {int64_t{13}, int64_t{0}, int64_t{c.frames - 1}, int64_t{5}, int64_t{24}, int64_t{1}}) {
    SCOPED_TRACE(n);
    reader.SeekToFrame(n);
    ASSERT_TRUE(reader.ReadFrame(f));
    EXPECT_EQ(f.index, n);
    EXPECT_EQ(f.start, all[n].start);
    EXPECT_EQ(f.data, all[n].data);
    // The reader now stands behind frame n, so this is a step back to the frame just read, this
    // time by its time.
    reader.SeekToTime(all[n].start);
    ASSERT_TRUE(reader.ReadFrame(f));
    EXPECT_EQ(f.data, all[n].data);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReaderContainers,
    ::testing::Values(ContainerCase{"h264.ts", kH264, 40, true},
                      ContainerCase{"dvd.mpg", With(kMpeg2, {"-f", "dvd"}), 40, true},
                      ContainerCase{"onekey.ts", With(kMpeg2, {"-g", "1000"}), 30, true},
                      ContainerCase{"h264.mkv", kH264, 30, true},
                      ContainerCase{"raw.h264", kH264, 30, false}),
    [](const auto& info) {
      // Test names allow only letters, digits and underscores, so h264.ts becomes h264_ts.
      std::string n = info.param.name;
      for (char& ch : n)
        if (ch == '.') ch = '_';
      return n;
    });

// A pipe is read forward only: no length, every frame.
TEST(FfmpegReader, PipeIsReadWithoutSeekingBack) {
  ScratchDir dir;
  const std::string clip = MakeEncoded(dir, ContainerCase{"pipe.ts", kH264, 20, true});
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto bytes = ReadFile(clip);
  // Opening a pipe blocks until the other end is open too. The writer therefore needs its own
  // thread, started before the reader opens the pipe in this one.
  std::thread feeder([&] {
    std::ofstream out(fifo, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  });
  int64_t frames = 0;
  // They start as the opposite of what is expected, so values never set cannot pass.
  bool seekable = true, lengthKnown = true;
  try {
    FfmpegReader reader(fifo);
    seekable = reader.Info().seekable;
    lengthKnown = reader.Info().lengthKnown;
    reader.SeekToTime(0);
    frames = static_cast<int64_t>(ReadAll(reader).size());
  } catch (const MediaError& e) {
    // An exception must not leave the test past the join below: destroying a thread that was not
    // joined ends the process.
    ADD_FAILURE() << e.what();
  }
  feeder.join();
  EXPECT_FALSE(seekable);
  EXPECT_FALSE(lengthKnown);
  EXPECT_EQ(frames, 20);
}

// Counting a long file's frames reports how far it got, and 1 when done; a short count, none.
TEST(FfmpegReader, ALongFrameCountReportsItsProgress) {
  ScratchDir dir;
  const std::string part = dir / "part.ts";
  // Four seconds at 25 frames per second give the 100 frames checked below. The high bit rate
  // makes the file large, so that counting has much to read.
  ASSERT_EQ(RunProgram(Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25", "-t", "4", "-c:v",
                               "mpeg2video", "-b:v", "30M", "-maxrate", "30M", "-bufsize", "2M", part})),
            0);
  int64_t partFrames = 0;
  {
    FfmpegReader reader(part);
    partFrames = reader.Info().frameCount;
  }
  ASSERT_EQ(partFrames, 100);
  // The same stream six times over (a transport stream may be cut and joined so): a count that
  // takes many times as long as opening the file.
  const std::string joined = dir / "joined.ts";
  {
    const auto bytes = ReadFile(part);
    std::ofstream out(joined, std::ios::binary);
    // The time stamps start over at each join, so the last one would speak for 100 frames; only a
    // real count arrives at 600.
    for (int i = 0; i < 6; ++i)
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<double> shares;
  ReaderOptions options;
  // Without a delay even a quick count has to report. The callback fills shares, which must
  // outlive the reader that calls it.
  options.countProgressDelay = std::chrono::milliseconds(0);
  options.countProgress = [&](double share) { shares.push_back(share); };
  {
    FfmpegReader reader(joined, options);
    EXPECT_EQ(reader.Info().frameCount, 6 * partFrames);
    EXPECT_TRUE(reader.Info().frameCountExact);
  }
  ASSERT_GE(shares.size(), 2u);
  EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
  EXPECT_GE(shares.front(), 0.0);
  EXPECT_EQ(shares.back(), 1.0);

  shares.clear();
  // Back to the default delay, which the count of the single part must stay within.
  options.countProgressDelay = ReaderOptions{}.countProgressDelay;
  { FfmpegReader reader(part, options); }
  EXPECT_TRUE(shares.empty());
}

// The sample aspect ratio and the field order come from the stream, in each container.
TEST(FfmpegReader, AspectRatioAndFieldOrderFromTheStream) {
  ScratchDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> encode;
    int sarNum, sarDen;
    FieldOrder order;
  };
  // Pixel shape follows from picture shape and size: 16:9 at 64x48 gives (16 * 48) / (9 * 64) =
  // 768 / 576 = 4/3. Clips without -aspect have square pixels.
  const Case cases[] = {
      {"wide.mpg", With(kMpeg2, {"-aspect", "16:9", "-f", "dvd"}), 4, 3, FieldOrder::Progressive},
      {"wide.mkv", With(kH264, {"-aspect", "16:9"}), 4, 3, FieldOrder::Progressive},
      {"wide.mp4", With(kH264, {"-aspect", "16:9"}), 4, 3, FieldOrder::Progressive},
      {"tff.mkv", {"-c:v", "ffv1", "-field_order", "tt"}, 1, 1, FieldOrder::TopFirst},
      {"bff.mkv", {"-c:v", "ffv1", "-field_order", "bb"}, 1, 1, FieldOrder::BottomFirst},
      {"plain.mkv", {"-c:v", "ffv1", "-field_order", "progressive"}, 1, 1, FieldOrder::Progressive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FfmpegReader reader(MakeEncoded(dir, ContainerCase{c.name, c.encode, 3, true}));
    EXPECT_EQ(reader.Info().sarNum, c.sarNum);
    EXPECT_EQ(reader.Info().sarDen, c.sarDen);
    // Each encode list starts with "-c:v", so encode[1] is the codec. The field order is compared
    // for FFV1 clips only; for the wide clips the table's value is not tested.
    if (c.order != FieldOrder::Progressive || c.encode[1] == "ffv1") {
      EXPECT_EQ(reader.Info().fieldOrder, c.order);
    }
  }
}

// Interlaced 4:2:0 moving colour bars: each field is converted with its own chroma lines, as
// ffmpeg's scale=interl=1 does (with full chroma interpolation), so the kept field carries no chroma
// of the other one.
TEST(FfmpegReader, InterlacedChromaIsConvertedFieldByField) {
  ScratchDir dir;
  const std::string clip = dir / "bars.mkv";
  // scroll makes the bars move, so the two fields woven by interlace differ; lowpass=0 keeps their
  // lines from being mixed.
  ASSERT_EQ(RunProgram(Ffmpeg({"-f", "lavfi", "-i", "smptebars=size=64x48:rate=50,scroll=h=0.05,interlace=lowpass=0",
                               "-frames:v", "6", "-pix_fmt", "yuv420p", "-c:v", "ffv1", "-field_order", "tt", clip})),
            0);
  const std::string fieldRaw = dir / "field.raw";
  // "-" sends the raw frames to standard output, which RunProgram stores in the file given as its
  // second argument.
  ASSERT_EQ(RunProgram(Ffmpeg({"-i", clip, "-vf", "scale=interl=1:flags=bicubic+full_chroma_int+accurate_rnd", "-pix_fmt",
                               "bgr24", "-f", "rawvideo", "-"}),
                       fieldRaw),
            0);
  const auto fieldWise = ReadFile(fieldRaw);
  // The plain decode converts the frame as a whole and serves as the counterexample.
  const auto blended = RawDecode(dir, clip);
  ASSERT_EQ(fieldWise.size(), 6u * 64 * 48 * 3);
  FfmpegReader reader(clip, ReaderOptions{.topDown = true});
  const auto frames = ReadAll(reader);
  ASSERT_EQ(frames.size(), 6u);
  int maxField = 0;
  int64_t sumBlended = 0, sumField = 0;
  for (size_t k = 0; k < frames.size(); ++k) {
    const auto rows = DibToRows(frames[k].data, 64, 48, 3, true);
    for (size_t i = 0; i < rows.size(); ++i) {
      // The bytes are widened to int before the subtraction, so the difference can be negative and
      // abs is right.
      const int d = std::abs(rows[i] - fieldWise[k * rows.size() + i]);
      maxField = std::max(maxField, d);
      sumField += d;
      sumBlended += std::abs(rows[i] - blended[k * rows.size() + i]);
    }
  }
  EXPECT_LE(maxField, 2);                // within rounding of ffmpeg's own field-aware result
  // The 1000 keeps the test strict when sumField is 0, where a single differing step would
  // otherwise do. With sumField at 500 the blended sum must exceed 11000.
  EXPECT_GT(sumBlended, 20 * sumField + 1000);  // and far from the blended one
}

}  // namespace
