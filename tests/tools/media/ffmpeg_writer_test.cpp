/*
 * Drives FfmpegWriter from construction to the finished file and checks the result from outside,
 * by decoding, probing or digesting it with the ffmpeg programs. Frames mostly come from
 * FfmpegReader on small generated clips, so reader and writer must agree on the bitmap layout they
 * exchange. The order under test is construct, WriteFrame per frame, then Finish; Abort, or
 * destruction without Finish, discards the output. Tests that open a writer work in a ScratchDir,
 * whose listing shows what is left on disk. Errors are expected as MediaError, with texts that
 * name the cause.
 */
#include "tools/media/ffmpeg_writer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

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

// Opens its own reader on each call, so it starts at the first frame and leaves the position of a
// caller's reader alone. push_back copies f, which the loop then reuses for the next frame.
std::vector<VideoFrame> ReadAll(const std::string& path, ReaderOptions o = {}) {
  FfmpegReader r(path, o);
  std::vector<VideoFrame> out;
  VideoFrame f;
  while (r.ReadFrame(f)) out.push_back(f);
  return out;
}

// Carries over geometry, depth and row order, so that frames from the reader can be handed to the
// writer unchanged. The codec is not set here, which leaves the choice to the output's file name.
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

// The extension of file picks the container and size is text for MakeClip. The rate is a fraction
// so that 30000/1001 stays exact.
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
  // The same options read the source and later the written file, so both give the same depth and
  // row order and their buffers can be compared directly.
  ReaderOptions ro{-1, c.gray, c.topDown};
  auto frames = ReadAll(clip, ro);
  ASSERT_EQ(frames.size(), 10u);
  FfmpegReader probe(clip, ro);
  const VideoInfo& info = probe.Info();

  std::string out = dir / c.file;
  {
    // The inner block destroys the writer before the directory is listed and the file is read
    // back.
    FfmpegWriter w(out, OptionsFor(info, c.rateNum, c.rateDen));
    EXPECT_EQ(w.CodecName(), "ffv1");
    EXPECT_EQ(w.ImageSize(), info.imageSize);
    for (auto& f : frames) w.WriteFrame(f.data.data(), f.data.size());
    EXPECT_EQ(w.FramesWritten(), 10);
    w.Finish();
  }
  // Matching the whole listing, not just looking for the output, also proves that no temporary
  // file remains after Finish.
  EXPECT_THAT(dir.Entries(), ::testing::UnorderedElementsAre("in.mkv", c.file));

  // RawDecode yields top-down rows without padding, while a DIB pads each row to a multiple of 4
  // bytes and may run bottom-up. DibToRows brings the frames to the raw form: a 63 pixel BGR row
  // has 189 bytes of picture in a stride of 192, a grey one 63 in 64.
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
  // Cross-multiplied, so the rates compare exactly even if the container reports the fraction in
  // other terms, such as 50/2 for 25/1.
  EXPECT_EQ(again.Info().rateNum * c.rateDen, c.rateNum * again.Info().rateDen);
  EXPECT_EQ(again.Info().frameCount, 10);
  for (size_t k = 0; k < back.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(back[k].data, frames[k].data);
    // k / rate, to the container's clock (1 ms for Matroska, the frame period for AVI).
    const int64_t exact = static_cast<int64_t>(k) * kUnitsPerSecond * c.rateDen / c.rateNum;
    // Times count 10,000,000 units to the second, so the tolerance of 5000 is half a millisecond,
    // the most that rounding to a 1 ms clock can move a stamp. At 30000/1001, frame 1 is due at
    // 333666 units; a 1 ms clock gives 330000 or 340000 only if it errs by more than that.
    EXPECT_NEAR(static_cast<double>(back[k].start), static_cast<double>(exact), 5000.0);
  }
}

// The odd size 63x47 gives padded rows in both depths, while rows of 64 pixels need no padding.
// Between them the cases cover both containers, each with grey and BGR and with both row orders.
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
  // Text still buffered in stdout would otherwise be flushed into the capture file after the
  // descriptor is switched.
  fflush(stdout);
  int saved = ::dup(STDOUT_FILENO);
  int fd = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Checked before dup2, so that a failed open returns from the test with standard output still in
  // place.
  ASSERT_GE(fd, 0);
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
  {
    // Until the saved descriptor is put back, everything the process prints to standard output
    // lands in the capture file. The writer is therefore finished and destroyed inside this block.
    FfmpegWriter w("-", OptionsFor(probe.Info(), 25, 1));
    for (auto& f : frames) w.WriteFrame(f.data.data(), f.data.size());
    w.Finish();
    EXPECT_EQ(w.CodecName(), "rawvideo");
  }
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  std::vector<uint8_t> expect;
  for (auto& f : frames) {
    // Three frames of 47 rows with 189 bytes each make 26649 bytes; a header or any row padding in
    // the stream would break the comparison.
    auto rows = DibToRows(f.data, 63, 47, 3, false);
    expect.insert(expect.end(), rows.begin(), rows.end());
  }
  EXPECT_EQ(ReadFile(captured), expect);
  // ffmpeg's own decoding of the source gives the same rows, which checks the expectation
  // independently of the writer.
  EXPECT_EQ(RawDecode(dir, clip), expect);
}

// An aborted or abandoned file leaves nothing behind, not even its temporary.
TEST(FfmpegWriter, AbortAndAbandonLeaveNoFile) {
  ScratchDir dir;
  std::string clip = MakeClip(dir, "in.mkv", "32x16", "25", 3);
  auto frames = ReadAll(clip);
  FfmpegReader probe(clip);
  // With the frames in memory the source can go, so that from here on an empty listing means the
  // writer has left nothing.
  std::filesystem::remove(clip);
  {
    FfmpegWriter w(dir / "aborted.mkv", OptionsFor(probe.Info(), 25, 1));
    w.WriteFrame(frames[0].data.data(), frames[0].data.size());
    EXPECT_THAT(dir.Entries(), IsEmpty());  // unnamed while written: a kill leaves nothing
    EXPECT_FALSE(std::filesystem::exists(dir / "aborted.mkv"));
    w.Abort();
    EXPECT_THAT(dir.Entries(), IsEmpty());
    // A second Abort must be harmless, whereas a write after an abort must throw and not be
    // dropped silently.
    w.Abort();
    EXPECT_THROW(w.WriteFrame(frames[1].data.data(), frames[1].data.size()), MediaError);
  }
  {
    // This writer gets all its frames but leaves scope without Finish, so its destructor has to
    // discard the output.
    FfmpegWriter w(dir / "abandoned.avi", OptionsFor(probe.Info(), 25, 1));
    for (auto& f : frames) w.WriteFrame(f.data.data(), f.data.size());
  }
  EXPECT_THAT(dir.Entries(), IsEmpty());
}

// The choice rests on the name alone, as none of these files exist. Case is ignored, and only the
// last path component counts: the dots in d.mkv.x belong to a directory, so e has no extension.
TEST(FfmpegWriter, DefaultCodecsByExtension) {
  EXPECT_EQ(FfmpegWriter::DefaultCodec("a/b.mkv"), "ffv1");
  EXPECT_EQ(FfmpegWriter::DefaultCodec("B.AVI"), "ffv1");
  EXPECT_EQ(FfmpegWriter::DefaultCodec("c.mp4"), "libx264");
  EXPECT_EQ(FfmpegWriter::DefaultCodec("d.mkv.x/e"), "");
}

TEST(FfmpegWriter, ErrorsNameTheCauseAndTheChoices) {
  ScratchDir dir;
  // Mode 0500 lets the directory be entered and listed but not written to, which provokes the
  // permission error for an ordinary user.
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
  // Each faulty set starts as a copy of good and changes one field, so the message can be traced
  // to that field.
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
    // A plain EXPECT_THROW could not look at the text. ADD_FAILURE is reached only when the
    // constructor accepts the bad input.
    try {
      FfmpegWriter w(c.path, c.options);
      ADD_FAILURE() << c.path << " opened";
    } catch (const MediaError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.path));
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
  ::chmod(locked.c_str(), 0700);
  // No failed constructor may leave a file or a temporary, neither beside the target nor in the
  // locked directory.
  EXPECT_THAT(dir.Entries(), ElementsAre("locked"));
  EXPECT_THAT(std::filesystem::is_empty(locked), true);
}


// Returns what ffprobe prints, without trailing newlines so that it compares with plain literals.
// The output file is removed again to keep it out of later directory listings.
std::string ProbeText(const ScratchDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {HVP_FFPROBE_PROGRAM, "-v", "error"});
  const std::string out = dir / "probe.txt";
  EXPECT_EQ(RunProgram(args, out), 0);
  auto bytes = ReadFile(out);
  std::filesystem::remove(out);
  std::string text(bytes.begin(), bytes.end());
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The MD5 of one stream's packets, as ffmpeg copies them.
std::string PacketDigest(const ScratchDir& dir, const std::string& file, const std::string& map) {
  const std::string out = dir / "md5.txt";
  // With "-c copy" the packets pass through undecoded, so equal digests mean equal encoded bytes,
  // not merely the same sound or text.
  EXPECT_EQ(RunProgram(Ffmpeg({"-i", file, "-map", map, "-c", "copy", "-f", "md5", "-"}), out), 0);
  auto bytes = ReadFile(out);
  std::filesystem::remove(out);
  return std::string(bytes.begin(), bytes.end());
}

// The encoder takes the input's chroma layout, at 8 bits; RGB for RGB input, grey for grey, or
// what --pix-fmt names; the sample aspect ratio is kept.
TEST(FfmpegWriter, PixelFormatFollowsTheInputAndAspectIsKept) {
  ScratchDir dir;
  struct Case {
    const char* file;
    std::string input;   // the source's pixel format
    std::string asked;   // --pix-fmt
    int bitCount;
    const char* expect;
  };
  // In b the 10-bit 4:2:2 input keeps its chroma layout but drops to 8 bits. In g the format asked
  // for wins over the input's, and in h RGB input still ends as yuv420p in an mp4.
  const Case cases[] = {{"a.mkv", "yuv420p", "", 24, "yuv420p"},   {"b.mkv", "yuv422p10le", "", 24, "yuv422p"},
                        {"c.mkv", "bgr0", "", 24, "bgr0"},         {"d.mkv", "", "", 24, "bgr0"},
                        {"e.mkv", "gray", "", 8, "gray"},          {"f.mp4", "yuv420p", "", 24, "yuv420p"},
                        {"g.mkv", "yuv420p", "yuv444p", 24, "yuv444p"}, {"h.mp4", "bgr24", "", 24, "yuv420p"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WriterOptions o;
    o.width = 32;
    o.height = 16;
    o.bitCount = c.bitCount;
    o.inputPixelFormat = c.input;
    o.pixelFormat = c.asked;
    o.sarNum = 4;
    o.sarDen = 3;
    const std::string path = dir / c.file;
    {
      FfmpegWriter w(path, o);
      // ImageSize includes row padding, so the buffer has the length WriteFrame expects. A flat
      // picture is enough, as only the stream's properties are examined.
      std::vector<uint8_t> frame(w.ImageSize(), 128);
      for (int k = 0; k < 3; ++k) w.WriteFrame(frame.data(), frame.size());
      w.Finish();
      EXPECT_EQ(w.PixelFormatName(), c.expect);
    }
    // ffprobe prints the fields in its own order, not the order requested, so the aspect ratio
    // comes first: "4:3,yuv420p".
    EXPECT_EQ(ProbeText(dir, {"-select_streams", "v:0", "-show_entries", "stream=pix_fmt,sample_aspect_ratio", "-of",
                              "csv=p=0", path}),
              "4:3," + std::string(c.expect));
  }
  WriterOptions bad;
  bad.width = 32;
  bad.height = 16;
  bad.pixelFormat = "nv12";
  bad.codec = "ffv1";
  EXPECT_THROW(FfmpegWriter(dir / "x.mkv", bad), MediaError);
  // The options are reused with the nv12 request withdrawn, leaving crf as the setting that must
  // be refused.
  bad.pixelFormat = "";
  bad.codec = "ffv1";
  bad.crf = 20;
  try {
    FfmpegWriter w(dir / "y.mkv", bad);
    ADD_FAILURE() << "ffv1 has no crf";
  } catch (const MediaError& e) {
    EXPECT_THAT(e.what(), HasSubstr("has no option crf (--crf)"));
  }
}

// Audio and subtitles are copied packet for packet with the chapters and metadata, trimmed to
// the video's stretch; a container that cannot hold a stream names the option that drops it.
TEST(FfmpegWriter, OtherStreamsAreCopiedPacketForPacket) {
  ScratchDir dir;
  const std::string meta = dir / "chapters.txt";
  {
    // The block closes the stream, and so flushes the file, before ffmpeg reads it.
    std::ofstream m(meta);
    m << ";FFMETADATA1\ntitle=Holiday\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=One\n"
         "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=Two\n";
  }
  const std::string srt = dir / "subs.srt";
  { std::ofstream(srt) << "1\n00:00:00,200 --> 00:00:00,900\nhello\n\n2\n00:00:01,200 --> 00:00:01,800\nagain\n"; }
  const std::string src = dir / "src.mkv";
  // The inputs are numbered 0 video, 1 audio, 2 subtitles and 3 chapters, hence "-map_metadata 3".
  // The -map order makes the subtitles stream 2 of the source, the number the mp4 error below must
  // quote.
  ASSERT_EQ(RunProgram(Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=32x16:rate=25:duration=2", "-f", "lavfi", "-i",
                               "sine=frequency=440:duration=2", "-i", srt, "-i", meta, "-map", "0:v", "-map", "1:a",
                               "-map", "2:s", "-map_metadata", "3", "-map_chapters", "3", "-c:v", "ffv1", "-c:a",
                               "flac", "-c:s", "srt", src})),
            0);
  FfmpegReader reader(src);
  WriterOptions o = OptionsFor(reader.Info(), 25, 1);
  o.copyFrom = src;
  // Tells the writer which source stream the new frames replace; the two others, audio and
  // subtitles, are the ones it copies.
  o.copyVideoStream = reader.Info().streamIndex;
  const std::string whole = dir / "whole.mkv";
  {
    FfmpegWriter w(whole, o);
    EXPECT_EQ(w.CopiedStreams(), 2);
    VideoFrame f;
    while (reader.ReadFrame(f)) w.WriteFrame(f.data.data(), f.data.size());
    w.Finish();
  }
  EXPECT_EQ(PacketDigest(dir, whole, "0:a"), PacketDigest(dir, src, "0:a"));
  EXPECT_EQ(PacketDigest(dir, whole, "0:s"), PacketDigest(dir, src, "0:s"));
  EXPECT_EQ(ProbeText(dir, {"-show_entries", "format_tags=title", "-of", "csv=p=0", whole}), "Holiday");
  EXPECT_EQ(ProbeText(dir, {"-show_entries", "chapter=start_time,end_time", "-of", "csv=p=0", whole}),
            "0.000000,1.000000\n1.000000,2.000000");

  // The second second only: the audio from 1 s on, at 0 in the output, and one chapter.
  o.copyStart = 10'000'000;
  const std::string part = dir / "part.mkv";
  {
    // The reader stands at the end after the first copy. Seeking to copyStart makes the frames
    // begin at the same moment as the copied streams; otherwise picture and sound would not line
    // up.
    reader.SeekToTime(o.copyStart);
    FfmpegWriter w(part, o);
    VideoFrame f;
    while (reader.ReadFrame(f)) w.WriteFrame(f.data.data(), f.data.size());
    w.Finish();
  }
  // The chapter from 1 s to 2 s moves back by the start and becomes 0 to 1; the first one ends
  // where the stretch begins and is gone.
  EXPECT_EQ(ProbeText(dir, {"-show_entries", "chapter=start_time,end_time", "-of", "csv=p=0", part}),
            "0.000000,1.000000");
  // The read interval stops after one packet, which leaves a single number for stod. Packets are
  // copied whole, so the first one need not start exactly at the cut, hence the wider tolerance.
  const std::string firstAudio = ProbeText(dir, {"-select_streams", "a", "-show_entries", "packet=pts_time", "-of",
                                                 "csv=p=0", "-read_intervals", "%+#1", part});
  EXPECT_NEAR(std::stod(firstAudio), 0.0, 0.05);
  const std::string subs = ProbeText(dir, {"-select_streams", "s", "-show_entries", "packet=pts_time", "-of", "csv=p=0", part});
  EXPECT_NEAR(std::stod(subs), 0.2, 0.01) << "the second subtitle, moved by the start";

  WriterOptions mp4 = o;
  mp4.copyStart = 0;
  try {
    FfmpegWriter w(dir / "x.mp4", mp4);
    ADD_FAILURE() << "mp4 took srt";
  } catch (const MediaError& e) {
    EXPECT_THAT(e.what(), HasSubstr("cannot hold the subrip subtitle stream 2 of the input; --no-subtitles drops it"));
  }
  // With both kinds of stream dropped, the same mp4 opens and nothing is copied.
  mp4.copySubtitles = false;
  mp4.copyAudio = false;
  FfmpegWriter w(dir / "x.mp4", mp4);
  EXPECT_EQ(w.CopiedStreams(), 0);
  w.Abort();
}

}  // namespace
