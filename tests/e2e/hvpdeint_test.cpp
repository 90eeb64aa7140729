// hvpdeint as a user runs it: a real process over FFV1 clips made by ffmpeg, the filter module
// loaded for real, the output decoded by ffmpeg and compared frame by frame with the engine's
// kernels applied to the decoded input. The registry is a temporary file.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <sstream>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <iostream>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/field_interpolation.h"
#include "engine/frame_decision.h"
#include "engine/frame_geometry.h"
#include "engine/interlace_detector.h"

extern char** environ;

namespace {

using ::testing::HasSubstr;

class Scratch {
 public:
  Scratch() {
    std::string t = (std::filesystem::temp_directory_path() / "hvpdeint-e2e-XXXXXX").string();
    if (!::mkdtemp(t.data())) throw std::runtime_error("mkdtemp");
    m_path = t;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  std::string operator/(const std::string& n) const { return (m_path / n).string(); }
  std::vector<std::string> Entries() const {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(m_path)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::filesystem::path m_path;
};

struct Result {
  int code = -1;
  std::string err;
};

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a program with an argument vector; stdout to a file, stderr collected.
Result Run(std::vector<std::string> args, const std::string& out = "/dev/null") {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  char errName[] = "/tmp/hvpdeint-e2e-err-XXXXXX";
  const int errFd = ::mkstemp(errName);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, errFd, STDERR_FILENO);
  pid_t pid = 0;
  Result r;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&fa);
  ::close(errFd);
  r.err = ReadText(errName);
  ::unlink(errName);
  return r;
}

Result Hvpdeint(std::vector<std::string> args, const std::string& out = "/dev/null") {
  args.insert(args.begin(), HVPDEINT_PROGRAM);
  return Run(args, out);
}

void Ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {HVP_FFMPEG_PROGRAM, "-nostdin", "-hide_banner", "-v", "error", "-y"});
  ASSERT_EQ(Run(args).code, 0) << "ffmpeg failed";
}

constexpr int kW = 64, kH = 48;
constexpr size_t kFrameBytes = size_t{kW} * kH * 3;

// An interlaced FFV1 clip of moving content in bgr0, 25 frames per second.
std::string MakeInterlacedClip(const Scratch& dir, int frames, const std::string& name = "in.mkv") {
  const std::string out = dir / name;
  Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=50,scroll=v=0.13,interlace=lowpass=0,format=bgr0",
          "-frames:v", std::to_string(frames), "-pix_fmt", "bgr0", "-c:v", "ffv1", out});
  return out;
}

// Top-down bgr24 rows of every frame, as ffmpeg decodes the clip.
std::vector<std::vector<uint8_t>> Decode(const Scratch& dir, const std::string& clip) {
  const std::string raw = dir / "decoded.raw";
  Result r = Run({HVP_FFMPEG_PROGRAM, "-nostdin", "-v", "error", "-i", clip, "-f", "rawvideo", "-pix_fmt", "bgr24", "-"},
                 raw);
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string bytes = ReadText(raw);
  std::filesystem::remove(raw);
  std::vector<std::vector<uint8_t>> frames;
  for (size_t at = 0; at + kFrameBytes <= bytes.size(); at += kFrameBytes)
    frames.emplace_back(bytes.begin() + at, bytes.begin() + at + kFrameBytes);
  return frames;
}

// hvpdeint hands the filter top-down frames (negative height), as FFmpeg decodes them: the top
// field, kept by default, lies on the even memory rows.
constexpr int kTopParity = 0;

// What the filter makes of one frame (top-down rows in and out) with these settings and parity.
std::vector<uint8_t> Expected(const std::vector<uint8_t>& inRows, const DeinterlaceSettings& s, int parity) {
  const FrameFormat f = MakeFrameFormat(kW, -kH, 24);
  const std::vector<uint8_t>& in = inRows;
  std::vector<uint8_t> out = in;
  std::vector<BYTE> prot(f.ImageSize), scratch(f.ImageSize);
  SaveProtectedArea(s, f, in.data(), prot);
  const WorkRect rect = ComputeWorkRect(s, f);
  const ptrdiff_t off = RectOffset(f, rect.Left, rect.FirstRow);
  if (s.Resize) InterpolateFieldResize(KernelFormatOf(f), rect, in.data() + off, out.data() + off, parity, 3, scratch);
  else InterpolateField(KernelFormatOf(f), rect, in.data() + off, out.data() + off, parity, 1);
  RestoreProtectedArea(s, f, prot, out.data());
  return out;
}

std::string Probe(const std::string& clip, const std::string& entry) {
  const std::string tmp = clip + ".probe";
  Run({HVP_FFPROBE_PROGRAM, "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=" + entry, "-of",
       "default=nw=1:nk=1", clip},
      tmp);
  std::string s = ReadText(tmp);
  std::filesystem::remove(tmp);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

class Hvpdeint_ : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("HVP_REGISTRY", (regDir / "registry.db").c_str(), 1);
    in = MakeInterlacedClip(dir, 12);
  }
  bool FilterLacksFaces(const Result& r) { return r.code == 4 && r.err.find("does not answer") != std::string::npos; }

  Scratch regDir;  // apart, so that checks of the work folder see only the program's files
  Scratch dir;
  std::string in;
};

// The module's filter must answer its automation interfaces; say so plainly when it does not.
#define REQUIRE_FACES(r) ASSERT_FALSE(FilterLacksFaces(r)) << "the filter does not answer IHVPDeinterlace: " << (r).err

struct KernelCase {
  const char* name;
  std::vector<std::string> args;
  bool resize;
  int parity;  // memory-row parity on the 64x48 top-down frame; -1 for double rate
  int firstParity;
  std::optional<std::array<int, 4>> roi, protect;  // L,T,R,B
};

class HvpdeintKernels : public Hvpdeint_, public ::testing::WithParamInterface<KernelCase> {};

// The output equals the kernel applied to each decoded input frame.
TEST_P(HvpdeintKernels, OutputIsTheKernelOfEachInputFrame) {
  const KernelCase& c = GetParam();
  const std::string out = dir / "out.mkv";
  std::vector<std::string> args = {"--reset"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  args.insert(args.end(), {in, out});
  Result r = Hvpdeint(args);
  REQUIRE_FACES(r);
  ASSERT_EQ(r.code, 0) << r.err;
  auto input = Decode(dir, in);
  auto output = Decode(dir, out);
  ASSERT_EQ(input.size(), 12u);
  DeinterlaceSettings s;
  s.Resize = c.resize;
  if (c.roi) {
    s.EnableROI = VARIANT_TRUE;
    s.ROILeft = (*c.roi)[0], s.ROITop = (*c.roi)[1], s.ROIRight = (*c.roi)[2], s.ROIBottom = (*c.roi)[3];
  }
  if (c.protect) {
    s.EnableProtectedArea = VARIANT_TRUE;
    s.ProtectedAreaLeft = (*c.protect)[0], s.ProtectedAreaTop = (*c.protect)[1];
    s.ProtectedAreaRight = (*c.protect)[2], s.ProtectedAreaBottom = (*c.protect)[3];
  }
  const bool doubled = c.parity < 0;
  ASSERT_EQ(output.size(), input.size() * (doubled ? 2 : 1));
  EXPECT_EQ(Probe(out, "r_frame_rate"), doubled ? "50/1" : "25/1");
  for (size_t k = 0; k < output.size(); ++k) {
    SCOPED_TRACE(k);
    const int parity = doubled ? (k % 2 == 0 ? c.firstParity : c.firstParity ^ 1) : c.parity;
    const auto& src = input[doubled ? k / 2 : k];
    const auto expect = Expected(src, s, parity);
    EXPECT_TRUE(output[k] == expect);
    EXPECT_NE(output[k], src) << "the frame was not deinterlaced";
  }
  EXPECT_THAT(r.err, HasSubstr(doubled ? "12 frames in, 24 out (24 deinterlaced, 0 passed through)"
                                       : "12 frames in, 12 out (12 deinterlaced, 0 passed through)"));
}

// Parities on a 48-row top-down frame: memory row 0 is picture row 0, so the top field (even
// picture rows) lies on even memory rows; with the region 8,6,40,30 the first memory row of the
// rectangle is picture row 6, so the top field lies on its even rows again; with 8,5,40,29 on its
// odd rows. The raw --even/--odd count memory rows from the rectangle's first.
INSTANTIATE_TEST_SUITE_P(
    Cases, HvpdeintKernels,
    ::testing::Values(KernelCase{"default_top", {}, false, 0, 0, {}, {}},
                      KernelCase{"lines_even", {"--even"}, false, 0, 0, {}, {}},
                      KernelCase{"lines_odd", {"--odd"}, false, 1, 0, {}, {}},
                      KernelCase{"field_top", {"--field", "top"}, false, 0, 0, {}, {}},
                      KernelCase{"field_bottom", {"--field", "bottom"}, false, 1, 0, {}, {}},
                      KernelCase{"resize_top", {"--resize", "--field", "top"}, true, 0, 0, {}, {}},
                      KernelCase{"resize_bottom", {"--resize", "--field=bottom"}, true, 1, 0, {}, {}},
                      KernelCase{"double_top_first", {"--double-rate", "--first", "top"}, false, -1, 0, {}, {}},
                      KernelCase{"double_bottom_first_resize", {"--double-rate", "--first", "bottom", "--resize"}, true,
                                 -1, 1, {}, {}},
                      KernelCase{"roi_top", {"--roi", "8,6,40,30", "--field", "top"}, false, 0, 0,
                                 std::array<int, 4>{8, 6, 40, 30}, {}},
                      KernelCase{"roi_shifted_top", {"--roi", "8,5,40,29", "--field", "top"}, false, 1, 0,
                                 std::array<int, 4>{8, 5, 40, 29}, {}},
                      KernelCase{"protect", {"--protect", "0,0,20,16"}, false, 0, 0, {},
                                 std::array<int, 4>{0, 0, 20, 16}}),
    [](const auto& info) { return std::string(info.param.name); });

// --field top keeps the picture's even rows whatever the region: the user's view, independent of
// the parity arithmetic above.
TEST_F(Hvpdeint_, FieldTopKeepsTheEvenPictureRows) {
  for (const std::string roi : {"", "8,5,40,29", "8,6,40,31"}) {
    SCOPED_TRACE(roi);
    const std::string out = dir / "top.mkv";
    std::vector<std::string> args = {"-y", "--reset", "--field", "top", in, out};
    if (!roi.empty()) args.insert(args.begin(), {"--roi", roi});
    Result r = Hvpdeint(args);
    REQUIRE_FACES(r);
    ASSERT_EQ(r.code, 0) << r.err;
    auto input = Decode(dir, in), output = Decode(dir, out);
    ASSERT_EQ(output.size(), input.size());
    const size_t row = kW * 3;
    for (size_t k = 0; k < input.size(); ++k)
      for (int y = 0; y < kH; y += 2)
        ASSERT_TRUE(std::equal(input[k].begin() + y * row, input[k].begin() + (y + 1) * row, output[k].begin() + y * row))
            << "frame " << k << " row " << y;
  }
}

// A segment schedule decides frame by frame exactly as the engine's decision functions do.
TEST_F(Hvpdeint_, SegmentSchedulesByFrameAndByTime) {
  struct Case {
    std::vector<std::string> args;
    int32_t timeFormat;
    std::vector<std::pair<LONGLONG, int32_t>> segments;  // start frame or ms, mode
  };
  const Case cases[] = {
      {{"--segment-frame", "4,pass", "--segment-frame", "9,deint", "--segment-frame", "12,pass", "--segment-frame",
        "1000,pass"},
       SEGMENT_TIME_FORMAT_FRAME,
       {{4, 0}, {9, 1}, {12, 0}, {1000, 0}}},
      {{"--segment", "00:00:00.200,pass", "--segment", "00:00:00.320,deint", "--segment", "00:00:00.400,pass",
        "--segment", "01:00:00.000,deint"},
       SEGMENT_TIME_FORMAT_TIME,
       {{200, 0}, {320, 1}, {400, 0}, {3600000, 1}}},
  };
  auto input = Decode(dir, in);
  for (const Case& c : cases) {
    const std::string out = dir / "seg.mkv";
    std::vector<std::string> args = {"-y", "--reset", "--clear-segments"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {in, out});
    Result r = Hvpdeint(args);
    REQUIRE_FACES(r);
    ASSERT_EQ(r.code, 0) << r.err;
    auto output = Decode(dir, out);
    ASSERT_EQ(output.size(), input.size());
    DeinterlaceSettings s;
    s.SegmentsTimeFormat = c.timeFormat;
    SegmentList list;
    for (auto [start, mode] : c.segments) {
      list.InsertSegment(-1, s);
      list.ModifySegment(list.Count() - 1, [&](SegmentData& d) {
        d.StartFrame = start;
        d.StartTimeMs = start;
        d.OperationMode = mode;
      });
    }
    int passed = 0, deint = 0;
    for (size_t k = 0; k < input.size(); ++k) {
      SCOPED_TRACE(k);
      FramePosition pos;
      // Samples come on the filter's frame clock: input frame k is the filter's frame k + 1.
      const ULONG frame = UpdateFrameNumber(pos, static_cast<REFERENCE_TIME>(k) * 333333, false);
      EXPECT_EQ(frame, k + 1);
      const bool d = DecideFrame(s, list, frame, 25.0, [] { return LONGLONG{1} << 40; });
      EXPECT_TRUE(output[k] == (d ? Expected(input[k], s, kTopParity) : input[k]));
      (d ? deint : passed)++;
    }
    EXPECT_GT(passed, 0);
    EXPECT_GT(deint, 0);
    EXPECT_THAT(r.err, HasSubstr("(" + std::to_string(deint) + " deinterlaced, " + std::to_string(passed) +
                                 " passed through)"));
  }
}

// --auto on a clip whose first half is progressive: that half passes untouched.
TEST_F(Hvpdeint_, AutoLeavesTheProgressiveHalfUntouched) {
  const std::string mixed = dir / "mixed.mkv";
  Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25,format=bgr0", "-f", "lavfi", "-i",
          "testsrc2=size=64x48:rate=50,scroll=v=0.13,interlace=lowpass=0,format=bgr0", "-filter_complex",
          "[0]trim=end_frame=6,setpts=PTS-STARTPTS[a];[1]trim=end_frame=6,setpts=PTS-STARTPTS[b];[a][b]concat=n=2:v=1",
          "-pix_fmt", "bgr0", "-c:v", "ffv1", mixed});
  const std::string out = dir / "auto.mkv";
  Result r = Hvpdeint({"--reset", "--auto", mixed, out});
  REQUIRE_FACES(r);
  ASSERT_EQ(r.code, 0) << r.err;
  auto input = Decode(dir, mixed), output = Decode(dir, out);
  ASSERT_EQ(input.size(), 12u);
  ASSERT_EQ(output.size(), 12u);
  const FrameFormat f = MakeFrameFormat(kW, -kH, 24);
  DeinterlaceSettings s;
  int detected = 0;
  for (size_t k = 0; k < input.size(); ++k) {
    SCOPED_TRACE(k);
    const bool interlaced = IsInterlaced(f, input[k].data(), nullptr);
    if (k < 6) {
      EXPECT_TRUE(output[k] == input[k]);
    }
    EXPECT_TRUE(output[k] == (interlaced ? Expected(input[k], s, kTopParity) : input[k]));
    detected += interlaced;
  }
  EXPECT_GT(detected, 0) << "no interlaced frame detected: the clip does not test --auto";
}

// --start with --frames or --duration processes exactly that stretch.
TEST_F(Hvpdeint_, StartAndBoundSeekThroughTheGraph) {
  auto input = Decode(dir, in);
  const std::vector<std::string> argSets[] = {{"--start-frame", "5", "--frames", "4"},
                                              {"--start", "00:00:00.200", "--duration", "0.160"}};
  for (const auto& a : argSets) {
    const std::string out = dir / "part.mkv";
    std::vector<std::string> args = {"-y", "--reset"};
    args.insert(args.end(), a.begin(), a.end());
    args.insert(args.end(), {in, out});
    Result r = Hvpdeint(args);
    REQUIRE_FACES(r);
    ASSERT_EQ(r.code, 0) << r.err;
    auto output = Decode(dir, out);
    ASSERT_EQ(output.size(), 4u) << a[1];
    for (size_t k = 0; k < 4; ++k) EXPECT_TRUE(output[k] == Expected(input[5 + k], DeinterlaceSettings{}, kTopParity)) << k;
  }
}

struct ErrorCase {
  const char* name;
  std::vector<std::string> args;  // INPUT is "@in", a file in the scratch folder "@dir/..."
  int code;
  const char* message;
  bool needsFilter;
};

class HvpdeintErrors : public Hvpdeint_, public ::testing::WithParamInterface<ErrorCase> {};

// Every error is one line on stderr with its exit code, and leaves no output behind.
TEST_P(HvpdeintErrors, OneLineAndTheExitCode) {
  const ErrorCase& c = GetParam();
  // An audio-only file and a text file as inputs that are not video.
  Ffmpeg({"-f", "lavfi", "-i", "sine=duration=0.2", dir / "audio.mka"});
  std::ofstream(dir / "text.mkv") << "not a video\n";
  std::vector<std::string> args;
  for (std::string a : c.args) {
    if (a == "@in") a = in;
    else if (a.rfind("@dir/", 0) == 0) a = dir / a.substr(5);
    args.push_back(a);
  }
  const auto before = dir.Entries();
  Result r = Hvpdeint(args);
  if (c.needsFilter) {
    REQUIRE_FACES(r);
  }
  EXPECT_EQ(r.code, c.code) << r.err;
  EXPECT_THAT(r.err, HasSubstr(c.message));
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(dir.Entries(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HvpdeintErrors,
    ::testing::Values(
        ErrorCase{"missing_input", {"@dir/none.mkv", "@dir/out.mkv"}, 2, "none.mkv", false},
        ErrorCase{"not_a_video", {"@dir/text.mkv", "@dir/out.mkv"}, 2, "text.mkv", false},
        ErrorCase{"no_video_stream", {"@dir/audio.mka", "@dir/out.mkv"}, 2, "video", false},
        ErrorCase{"unknown_option", {"--bogus", "@in", "@dir/out.mkv"}, 1, "unknown option '--bogus'", false},
        ErrorCase{"no_output", {"@in"}, 1, "no OUTPUT", false},
        ErrorCase{"bad_roi", {"--roi", "9,0,3,4", "@in", "@dir/out.mkv"}, 1, "--roi: bad value '9,0,3,4'", false},
        ErrorCase{"bad_frames", {"--frames", "0", "@in", "@dir/out.mkv"}, 1, "--frames: bad value '0' (a frame count 1..2147483647)", false},
        ErrorCase{"bad_pattern", {"--pattern", "1,x,2", "@in", "@dir/out.mkv"}, 1, "--pattern: bad value", false},
        ErrorCase{"bad_segment_mode", {"--segment", "5,sometimes", "@in", "@dir/out.mkv"}, 1, "--segment: bad value", false},
        ErrorCase{"bad_time", {"--start", "00:61:00", "@in", "@dir/out.mkv"}, 1, "--start: bad value '00:61:00'", false},
        ErrorCase{"bad_field", {"--field", "left", "@in", "@dir/out.mkv"}, 1, "--field: bad value 'left' (top or bottom)", false},
        ErrorCase{"mixed_segments", {"--segment-frame", "5,pass", "--segment", "0:01.000,deint", "@in", "@dir/out.mkv"}, 1,
                  "--segment and --segment-frame: cannot be mixed", false},
        ErrorCase{"roi_outside", {"--roi", "0,0,65,48", "@in", "@dir/out.mkv"}, 1, "--roi: 0,0,65,48 does not fit the 64x48 frame", true},
        ErrorCase{"start_past_end", {"--start", "50", "@in", "@dir/out.mkv"}, 1, "--start: past the end of the input (12 frames", true},
        ErrorCase{"unwritable_output", {"@in", "@dir/missing/out.mkv"}, 3, "cannot write", true},
        ErrorCase{"unknown_codec", {"--codec", "nonesuch", "@in", "@dir/out.mkv"}, 3, "nonesuch", true},
        ErrorCase{"missing_settings", {"--settings", "@dir/none.ini", "@in", "@dir/out.mkv"}, 5, "--settings: cannot read", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A write that fails part way (a file-size limit) ends the run with its message and no file.
TEST_F(Hvpdeint_, FailurePartWayLeavesNoFile) {
  const std::string big = MakeInterlacedClip(dir, 120, "big.mkv");
  const auto before = dir.Entries();
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  struct sigaction ign {}, prev {};
  ign.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ign, &prev);
  struct rlimit small = old;
  small.rlim_cur = 40000;
  ::setrlimit(RLIMIT_FSIZE, &small);
  Result r = Hvpdeint({"--reset", big, dir / "out.mkv"});
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::sigaction(SIGXFSZ, &prev, nullptr);
  REQUIRE_FACES(r);
  EXPECT_EQ(r.code, 6) << r.err;
  EXPECT_THAT(r.err, HasSubstr("the run failed after"));
  EXPECT_EQ(dir.Entries(), before);
}

// SIGINT (SIGTERM) once the progress shows 5 frames: the output is finished with the frames done,
// exit 130 (143).
// Runs hvpdeint held after 5 frames (so the signal cannot come after the natural end) and sends
// `sig` once its progress shows those 5 frames; the result's code is -1 unless it exited.
Result RunSignalledAfterFiveFrames(std::vector<std::string> args, int sig, bool* signalled) {
  args.insert(args.begin(), HVPDEINT_PROGRAM);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) envStore.push_back(*e);
  envStore.push_back("HVPDEINT_HOLD_AFTER_FRAMES=5");
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  int pipeFd[2];
  *signalled = false;
  if (::pipe(pipeFd) != 0) return Result{-1, "pipe failed"};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipeFd[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&fa, pipeFd[0]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(pipeFd[1]);
  if (spawned != 0) {
    ::close(pipeFd[0]);
    return Result{-1, "cannot start hvpdeint"};
  }
  std::string err;
  char buf[512];
  for (;;) {
    const ssize_t n = ::read(pipeFd[0], buf, sizeof buf);
    if (n <= 0) break;
    err.append(buf, n);
    if (!*signalled && err.find("hvpdeint: 5 frames") != std::string::npos) {
      ::kill(pid, sig);
      *signalled = true;
    }
  }
  ::close(pipeFd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return Result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, err};
}

TEST_F(Hvpdeint_, InterruptFinishesAPlayableFile) {
  for (const auto& [sig, exitCode] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    SCOPED_TRACE(sig);
    const std::string out = dir / "cut.mkv";
    bool signalled = false;
    Result r = RunSignalledAfterFiveFrames({"-y", "--reset", in, out}, sig, &signalled);
    const std::string& err = r.err;
    REQUIRE_FACES(r);
    ASSERT_TRUE(signalled) << err;
    EXPECT_EQ(r.code, exitCode) << err;
    EXPECT_THAT(err, HasSubstr("interrupted"));
    auto input = Decode(dir, in), output = Decode(dir, out);
    ASSERT_EQ(output.size(), 5u);
    for (size_t k = 0; k < 5; ++k) EXPECT_TRUE(output[k] == Expected(input[k], DeinterlaceSettings{}, kTopParity)) << k;
  }
}

// SIGKILL while the output is being written (held after 5 frames): nothing is left beside the
// input, not even a temporary; a leftover of an older writer that died ("<out>.partial-<pid>") is
// removed by the next run, whose output gets its name only when complete.
TEST_F(Hvpdeint_, AKilledRunLeavesNoFileBehind) {
  const std::string out = dir / "killed.mkv";
  const auto before = dir.Entries();
  bool killed = false;
  const Result k = RunSignalledAfterFiveFrames({"--reset", in, out}, SIGKILL, &killed);
  REQUIRE_FACES(k);
  ASSERT_TRUE(killed) << k.err;
  EXPECT_EQ(dir.Entries(), before);
  // An older writer's leftover, of a process that no longer runs.
  const pid_t dead = fork();
  if (dead == 0) std::_Exit(0);
  ::waitpid(dead, nullptr, 0);
  const std::string partial = out + ".partial-" + std::to_string(dead);
  { std::ofstream(partial) << "left"; }
  Result r = Hvpdeint({"--reset", in, out});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(partial));
  auto after = before;
  after.push_back("killed.mkv");
  std::sort(after.begin(), after.end());
  auto entries = dir.Entries();
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, after);
}

// Settings persist across runs; --no-save leaves the store as it was; --set goes by name.
TEST_F(Hvpdeint_, StoredSettingsNoSaveAndSetByName) {
  Result r = Hvpdeint({"--reset", "--resize", "--pattern", "2,1,3,pass"});
  REQUIRE_FACES(r);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string shown = dir / "shown.txt";
  ASSERT_EQ(Hvpdeint({"--show-settings"}, shown).code, 0);
  ASSERT_THAT(ReadText(shown), HasSubstr("Resize = -1")) << "the filter did not keep its settings";
  EXPECT_THAT(ReadText(shown), HasSubstr("GlobalPattern = 2,1,3,pass"));

  r = Hvpdeint({"--no-save", "--even", "--no-resize", in, "null"});
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(Hvpdeint({"--show-settings"}, shown).code, 0);
  EXPECT_THAT(ReadText(shown), HasSubstr("Resize = -1"));
  EXPECT_THAT(ReadText(shown), HasSubstr("Even = 0"));

  r = Hvpdeint({"--set", "Resize=false", "--set", "ROILeft=3", "--show-settings"}, shown);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(ReadText(shown), HasSubstr("Resize = 0"));
  r = Hvpdeint({"--set", "NoSuchThing=1", "--show-settings"});
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, HasSubstr("no property named 'NoSuchThing'"));
}

// --export writes the settings in force and --settings reads them back.
TEST_F(Hvpdeint_, ExportAndImportSettings) {
  const std::string ini = dir / "s.ini";
  Result r = Hvpdeint({"--no-save", "--reset", "--resize", "--auto", "--export", ini});
  REQUIRE_FACES(r);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string shown = dir / "shown.txt";
  r = Hvpdeint({"--no-save", "--reset", "--settings", ini, "--show-settings"}, shown);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(ReadText(shown), HasSubstr("Resize = -1"));
  EXPECT_THAT(ReadText(shown), HasSubstr("AutoDeinterlace = -1"));
}

// --help names every option; --version answers.
TEST_F(Hvpdeint_, HelpAndVersion) {
  const std::string help = dir / "help.txt";
  ASSERT_EQ(Hvpdeint({"--help"}, help).code, 0);
  const std::string text = ReadText(help);
  for (const char* o : {"--disable", "--even", "--resize", "--double-rate", "--start-even", "--roi", "--protect",
                        "--auto", "--pattern", "--segment", "--time-format", "--set", "--settings", "--export",
                        "--reset", "--show-settings", "--no-save", "--field", "--first", "--start", "--frames",
                        "--duration", "--codec", "--quiet", "--null", "--gray", "--module", "Exit codes", "registry",
                        "--segment-frame", "--start-frame", "--overwrite", "--no-overwrite"})
    EXPECT_THAT(text, HasSubstr(o));
  ASSERT_EQ(Hvpdeint({"--version"}, help).code, 0);
  EXPECT_THAT(ReadText(help), HasSubstr("hvpdeint 2.0.0"));
}


// Runs hvpdeint with standard input read from the named file (a FIFO for a real pipe).
Result HvpdeintFrom(const std::string& stdinPath, std::vector<std::string> args) {
  args.insert(args.begin(), HVPDEINT_PROGRAM);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  char errName[] = "/tmp/hvpdeint-e2e-err-XXXXXX";
  const int errFd = ::mkstemp(errName);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, stdinPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, errFd, STDERR_FILENO);
  pid_t pid = 0;
  Result r;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&fa);
  ::close(errFd);
  r.err = ReadText(errName);
  ::unlink(errName);
  return r;
}

struct InputCase {
  const char* name;
  std::vector<std::string> encode;  // the ffmpeg output options
  int frames;
  bool pipe;
  const char* rate = "25";
};

class HvpdeintInputs : public Hvpdeint_, public ::testing::WithParamInterface<InputCase> {};

// Broadcast, DVD and camera files, raw streams and pipes: every input frame comes out, the first
// one first, each the kernel of its input frame.
TEST_P(HvpdeintInputs, EveryFrameFromTheFirst) {
  const InputCase& c = GetParam();
  std::string clip = dir / c.name;
  std::vector<std::string> make = {"-f", "lavfi", "-i", std::string("testsrc2=size=64x48:rate=") + c.rate, "-frames:v",
                                   std::to_string(c.frames)};
  make.insert(make.end(), c.encode.begin(), c.encode.end());
  make.push_back(clip);
  Ffmpeg(make);
  const auto input = Decode(dir, clip);
  ASSERT_EQ(input.size(), static_cast<size_t>(c.frames));
  const std::string out = dir / "out.mkv";
  Result r;
  if (c.pipe) {
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string bytes = ReadText(clip);
    std::thread feeder([&] { std::ofstream(fifo, std::ios::binary) << bytes; });
    r = HvpdeintFrom(fifo, {"--reset", "--pix-fmt", "bgr0", "-", out});
    feeder.join();
  } else {
    // RGB out, so the output holds the filter's frames exactly.
    r = Hvpdeint({"--reset", "--pix-fmt", "bgr0", clip, out});
  }
  REQUIRE_FACES(r);
  ASSERT_EQ(r.code, 0) << r.err;
  const auto output = Decode(dir, out);
  ASSERT_EQ(output.size(), input.size()) << r.err;
  for (size_t k = 0; k < input.size(); ++k) ASSERT_TRUE(output[k] == Expected(input[k], DeinterlaceSettings{}, kTopParity)) << k;
}

const std::vector<std::string> kH264Args = {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "12", "-bf", "2"};
const std::vector<std::string> kMpeg2Args = {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-q:v", "3"};
std::vector<std::string> Plus(std::vector<std::string> a, std::vector<std::string> b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Files, HvpdeintInputs,
    ::testing::Values(InputCase{"h264.ts", kH264Args, 30, false},
                      InputCase{"dvd.mpg", Plus(kMpeg2Args, {"-f", "dvd"}), 30, false},
                      InputCase{"onekey.ts", Plus(kMpeg2Args, {"-g", "1000"}), 20, false},
                      InputCase{"ntsc.mkv", kH264Args, 20, false, "30000/1001"},
                      InputCase{"raw.h264", kH264Args, 20, false},
                      InputCase{"pipe.ts", kH264Args, 20, true}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (ch == '.') ch = '_';
      return n;
    });

// The output is never the input, by any spelling or link; an existing output is replaced only
// with -y, never with -n, and without either a non-terminal gets a clear error.
TEST_F(Hvpdeint_, OutputIsNeverTheInputAndNotOverwrittenUnasked) {
  const std::string link = dir / "link.mkv";
  std::filesystem::create_symlink(in, link);
  const std::string original = ReadText(in);
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir / "");
  for (const std::string& same : {in, std::string("./in.mkv"), dir / "./in.mkv", link}) {
    SCOPED_TRACE(same);
    Result r = Hvpdeint({"-y", "--reset", in, same});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr("is the input file"));
  }
  std::filesystem::current_path(cwd);
  EXPECT_EQ(ReadText(in), original);

  const std::string out = dir / "exists.mkv";
  std::ofstream(out) << "keep me";
  struct Case {
    std::vector<std::string> flags;
    int code;
    const char* message;
  };
  const Case cases[] = {{{}, 3, "already exists (-y or --overwrite replaces it"},
                        {{"-n"}, 3, "not overwritten (-n)"},
                        {{"--no-overwrite"}, 3, "not overwritten (-n)"}};
  for (const Case& c : cases) {
    std::vector<std::string> args = c.flags;
    args.insert(args.end(), {"--reset", in, out});
    Result r = Hvpdeint(args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_EQ(ReadText(out), "keep me");
  }
  for (const char* yes : {"-y", "--overwrite"}) {
    Result r = Hvpdeint({yes, "--reset", in, out});
    REQUIRE_FACES(r);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Decode(dir, out).size(), 12u);
  }
}

// --duration counts the frames that start within it, with or without --start.
TEST_F(Hvpdeint_, DurationGivesTheFramesWithinIt) {
  const std::string clip = dir / "c30.mkv";
  Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30", "-frames:v", "45", "-c:v", "ffv1", clip});
  struct Case {
    std::vector<std::string> args;
    size_t frames;
  };
  const Case cases[] = {{{"--duration", "1"}, 30},
                        {{"--start", "0", "--duration", "1"}, 30},
                        {{"--start-frame", "0", "--duration", "1"}, 30},
                        {{"--start", "1", "--duration", "0.5"}, 15},
                        {{"--start", "0.5"}, 30}};
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-y", "--reset"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {clip, dir / "d.mkv"});
    Result r = Hvpdeint(args);
    REQUIRE_FACES(r);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Decode(dir, dir / "d.mkv").size(), c.frames) << ::testing::PrintToString(c.args);
  }
}

// A rectangle exported to an INI file comes back whole in a fresh filter, with and without an
// input; a file without the filter's section is refused by name.
TEST_F(Hvpdeint_, SettingsFileGivesTheRectanglesItHolds) {
  const std::string ini = dir / "r.ini";
  Result r = Hvpdeint({"--no-save", "--reset", "--roi", "10,20,60,40", "--protect", "5,6,30,28", "--export", ini});
  REQUIRE_FACES(r);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string shown = dir / "shown.txt";
  for (bool withInput : {false, true}) {
    SCOPED_TRACE(withInput);
    std::vector<std::string> args = {"--no-save", "--reset", "--settings", ini, "--show-settings"};
    if (withInput) args.insert(args.end(), {in, "null"});
    r = Hvpdeint(args, shown);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string text = ReadText(shown);
    EXPECT_THAT(text, HasSubstr("ROILeft = 10\nROITop = 20\nROIRight = 60\nROIBottom = 40"));
    EXPECT_THAT(text, HasSubstr("ProtectedArea = 5,6,30,28"));
  }
  const std::string other = dir / "other.ini";
  std::ofstream(other) << "[Some Other Filter]\nEnabled=0\n";
  r = Hvpdeint({"--no-save", "--settings", other, "--show-settings"});
  EXPECT_EQ(r.code, 5);
  EXPECT_THAT(r.err, HasSubstr("has no section [HALO Video Deinterlace Filter (2.0)]"));
}

// Codes users meet come as words with the code after them.
TEST_F(Hvpdeint_, RefusedValuesAreExplainedInWords) {
  struct Case {
    const char* set;
    const char* words;
  };
  const Case cases[] = {{"Enabled=maybe", "the value has the wrong type for this property, 0x80020005"},
                        {"FrameRate=0", "0x80070057"}};
  for (const Case& c : cases) {
    Result r = Hvpdeint({"--no-save", "--set", c.set, "--show-settings"});
    REQUIRE_FACES(r);
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.err, HasSubstr(c.words));
    EXPECT_THAT(r.err, ::testing::Not(HasSubstr("(0x")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Contradictions, HvpdeintErrors,
    ::testing::Values(
        ErrorCase{"pattern_then_no_pattern", {"--pattern", "1,1,1", "--no-pattern", "@in", "@dir/o.mkv"}, 1,
                  "--pattern: cannot be combined with --no-pattern", false},
        ErrorCase{"no_pattern_then_pattern", {"--no-pattern", "--pattern", "1,1,1", "@in", "@dir/o.mkv"}, 1,
                  "--pattern: cannot be combined with --no-pattern", false},
        ErrorCase{"enable_disable", {"--enable", "--disable", "@in", "@dir/o.mkv"}, 1, "--disable: contradicts", false},
        ErrorCase{"yes_and_no", {"-y", "-n", "@in", "@dir/o.mkv"}, 1, "-n: cannot be combined with -y", false},
        ErrorCase{"two_starts", {"--start", "1", "--start-frame", "3", "@in", "@dir/o.mkv"}, 1,
                  "--start-frame: the start is already given", false},
        ErrorCase{"output_is_input", {"@in", "@in"}, 1, "is the input file", false}),
    [](const auto& info) { return std::string(info.param.name); });


// PSNR of Y, U and V of a clip against a reference, as ffmpeg's psnr filter measures them.
std::array<double, 3> Psnr(const std::string& clip, const std::string& reference) {
  Result r = Run({HVP_FFMPEG_PROGRAM, "-nostdin", "-hide_banner", "-i", clip, "-i", reference, "-lavfi",
                  "[0]format=yuv444p[a];[1]format=yuv444p[b];[a][b]psnr", "-f", "null", "-"});
  std::array<double, 3> yuv{0, 0, 0};
  const size_t at = r.err.find("PSNR y:");
  EXPECT_NE(at, std::string::npos) << r.err;
  if (at != std::string::npos)
    std::sscanf(r.err.c_str() + at, "PSNR y:%lf u:%lf v:%lf", &yuv[0], &yuv[1], &yuv[2]);
  return yuv;
}

// Interlaced 4:2:0 with smooth moving colour: each field keeps its own chroma, so the colour of
// the output is as close to the progressive source as from the same clip in 4:4:4.
TEST_F(Hvpdeint_, InterlacedChromaStaysInItsField) {
  const std::string ref50 = dir / "ref50.mkv", ref = dir / "ref.mkv";
  Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48:r=50,scroll=h=0.02,gblur=sigma=6,scale=128x96", "-frames:v", "10",
          "-pix_fmt", "yuv444p", "-c:v", "ffv1", ref50});
  // The field kept (top) of interlaced frame k is source frame 2k.
  Ffmpeg({"-i", ref50, "-vf", "select=not(mod(n\\,2))", "-vsync", "0", "-c:v", "ffv1", ref});
  std::array<double, 3> got[2];
  const char* layouts[2] = {"yuv420p", "yuv444p"};
  for (int i = 0; i < 2; ++i) {
    const std::string clip = dir / (std::string("i") + layouts[i] + ".mkv"), out = dir / (std::string("o") + layouts[i] + ".mkv");
    // Subsampled field by field, as interlaced encoders do.
    Ffmpeg({"-i", ref50, "-vf", std::string("interlace=scan=tff:lowpass=0,scale=interl=1,format=") + layouts[i], "-c:v",
            "ffv1", "-field_order", "tt", clip});
    Result r = Hvpdeint({"--reset", "--field", "top", "--pix-fmt", "bgr0", clip, out});
    REQUIRE_FACES(r);
    ASSERT_EQ(r.code, 0) << r.err;
    got[i] = Psnr(out, ref);
  }
  SCOPED_TRACE(::testing::Message() << "4:2:0 " << got[0][0] << "/" << got[0][1] << "/" << got[0][2] << ", 4:4:4 "
                                    << got[1][0] << "/" << got[1][1] << "/" << got[1][2]);
  EXPECT_GT(got[1][1], 40.0) << "the reference does not measure deinterlacing";
  EXPECT_NEAR(got[0][1], got[1][1], 1.5);
  EXPECT_NEAR(got[0][2], got[1][2], 1.5);
}


// A store that cannot be used is a warning, not silence; the run itself goes on.
TEST_F(Hvpdeint_, UnusableStoreIsAWarning) {
  const std::string junk = dir / "junk.db", folder = dir / "folder.db";
  std::ofstream(junk) << "not a registry\n";
  std::filesystem::create_directory(folder);
  for (const std::string& store : {junk, folder}) {
    SCOPED_TRACE(store);
    ::setenv("HVP_REGISTRY", store.c_str(), 1);
    Result r = Hvpdeint({"--no-save", "--show-settings"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("warning: the settings store '" + store + "' ($HVP_REGISTRY)"));
    EXPECT_THAT(r.err, HasSubstr("settings are not kept"));
  }
  EXPECT_EQ(ReadText(junk), "not a registry\n");
}

// High bit depth input is said once to be 8 bits inside the filter.
TEST_F(Hvpdeint_, HighBitDepthIsSaid) {
  const std::string deep = dir / "deep.mkv";
  Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "3", "-pix_fmt", "yuv420p10le", "-c:v", "ffv1",
          deep});
  Result r = Hvpdeint({"--reset", deep, "null"});
  REQUIRE_FACES(r);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("note: the input has 10 bits per sample; the filter works on 8"));
  r = Hvpdeint({"--reset", "--quiet", deep, "null"});
  EXPECT_EQ(r.err, "");
}


// --quiet silences the encoders too, x265 among them, which prints through a log of its own.
TEST_F(Hvpdeint_, QuietSilencesEveryEncoder) {
  const std::string list = dir / "encoders.txt";
  ::Run({HVP_FFMPEG_PROGRAM, "-hide_banner", "-encoders"}, list);
  const std::string encoders = ReadText(list);
  std::filesystem::remove(list);
  struct Case {
    const char* codec;
    const char* file;
    const char* codecName;  // as ffprobe names the output's
    const char* ownLog;     // what the encoder prints when not quiet, if anything of its own
  };
  const Case cases[] = {{"ffv1", "out.mkv", "ffv1", nullptr},
                        {"libx264", "out.mp4", "h264", nullptr},
                        {"libx265", "out.mkv", "hevc", "x265 [info]"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec);
    if (encoders.find(std::string(" ") + c.codec + " ") == std::string::npos) {
      std::cout << "ffmpeg has no " << c.codec << " encoder: not checked\n";
      continue;
    }
    const std::string out = dir / c.file;
    Result r = Hvpdeint({"-y", "--reset", "--codec", c.codec, in, out});
    REQUIRE_FACES(r);
    ASSERT_EQ(r.code, 0) << r.err;
    if (c.ownLog) {
      EXPECT_THAT(r.err, HasSubstr(c.ownLog)) << "the encoder no longer speaks: the check below proves nothing";
    }
    r = Hvpdeint({"-y", "--reset", "--quiet", "--codec", c.codec, in, out});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Probe(out, "codec_name"), c.codecName);
    EXPECT_EQ(Decode(dir, out).size(), 12u);
  }
}

// The summary names the settings in force that differ from the defaults and where each came
// from, and how to reset them.
TEST_F(Hvpdeint_, SummaryNamesTheSettingsInForceAndWhereTheyCameFrom) {
  Result r = Hvpdeint({"--reset", "--resize", in, "null"});
  REQUIRE_FACES(r);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("settings in force: Resize = -1 (command line)"));
  EXPECT_THAT(r.err, HasSubstr("--reset starts from the defaults"));
  EXPECT_THAT(r.err, HasSubstr("fields: top field first, the input does not say"));
  r = Hvpdeint({"--roi", "2,2,40,40", in, "null"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("settings in force: Resize = -1 (stored in the registry); ROI 2,2,40,40 (command line)"));
  const std::string ini = dir / "s.ini";
  ASSERT_EQ(Hvpdeint({"--no-save", "--reset", "--auto", "--export", ini}).code, 0);
  r = Hvpdeint({"--no-save", "--reset", "--settings", ini, in, "null"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("settings in force: AutoDeinterlace = -1 (settings file)"));
  r = Hvpdeint({"--reset", in, "null"});
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("settings in force")));
}


std::string ProbeOf(const std::string& clip, std::vector<std::string> args) {
  args.insert(args.begin(), {HVP_FFPROBE_PROGRAM, "-v", "error"});
  args.push_back(clip);
  const std::string tmp = clip + ".probe";
  Run(args, tmp);
  std::string s = ReadText(tmp);
  std::filesystem::remove(tmp);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// A damaged input is a warning with the frames lost and exit 7, the frames decoded kept; an input
// that gives no frame is an error and leaves nothing.
TEST_F(Hvpdeint_, DamagedInputIsAWarningAndNoFramesAnError) {
  const std::string clip = dir / "d.ts";
  Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48:r=25", "-frames:v", "40", "-c:v", "libx264", "-g", "10", "-bf", "2",
          "-pix_fmt", "yuv420p", clip});
  std::string bytes = ReadText(clip);
  const std::string header = bytes.substr(0, 1500);
  uint32_t seed = 7;
  for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 3000; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(seed >> 24);
  }
  std::ofstream(dir / "damaged.ts", std::ios::binary) << bytes;
  Result r = Hvpdeint({"--reset", dir / "damaged.ts", dir / "out.mkv"});
  REQUIRE_FACES(r);
  EXPECT_EQ(r.code, 7) << r.err;
  EXPECT_THAT(r.err, ::testing::ContainsRegex("warning: the input is damaged or truncated: [0-9]+ of its [0-9]+ frames lost"));
  EXPECT_GT(Decode(dir, dir / "out.mkv").size(), 10u);

  // The container's header and no frame: nothing decodable.
  const std::string empty = dir / "empty.mkv";
  std::ofstream(empty, std::ios::binary) << ReadText(in).substr(0, 600);
  r = Hvpdeint({"--reset", empty, dir / "none.mkv"});
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_THAT(r.err, HasSubstr("the input gave no frames; no output was left"));
  EXPECT_FALSE(std::filesystem::exists(dir / "none.mkv"));
}

// Sound, subtitles, chapters and metadata come through packet for packet and in step with the
// video; --no-audio and --no-subtitles drop them; the aspect ratio of a 16:9 DVD is kept.
TEST_F(Hvpdeint_, OtherStreamsAndTheAspectRatioAreKept) {
  const std::string srt = dir / "s.srt";
  std::ofstream(srt) << "1\n00:00:00,100 --> 00:00:00,600\nhello\n\n2\n00:00:01,100 --> 00:00:01,500\nagain\n";
  const std::string clip = dir / "av.mkv";
  Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=2", "-f", "lavfi", "-i",
          "sine=frequency=300:duration=2", "-i", srt, "-map", "0:v", "-map", "1:a", "-map", "2:s", "-metadata",
          "title=Walk", "-c:v", "ffv1", "-c:a", "flac", "-c:s", "srt", clip});
  const std::string out = dir / "out.mkv";
  Result r = Hvpdeint({"--reset", clip, out});
  REQUIRE_FACES(r);
  ASSERT_EQ(r.code, 0) << r.err;
  auto digest = [&](const std::string& file, const std::string& map) {
    const std::string md5 = dir / "md5.txt";
    ::Run({HVP_FFMPEG_PROGRAM, "-nostdin", "-v", "error", "-i", file, "-map", map, "-c", "copy", "-f", "md5", "-"}, md5);
    return ReadText(md5);
  };
  EXPECT_EQ(digest(out, "0:a"), digest(clip, "0:a")) << "the sound is not bit for bit the input's";
  EXPECT_EQ(digest(out, "0:s"), digest(clip, "0:s"));
  EXPECT_EQ(ProbeOf(out, {"-show_entries", "format_tags=title", "-of", "csv=p=0"}), "Walk");
  // In sync: both start at 0 and last as long.
  for (const char* stream : {"v:0", "a:0"}) {
    SCOPED_TRACE(stream);
    EXPECT_NEAR(std::stod(ProbeOf(out, {"-select_streams", stream, "-show_entries", "packet=pts_time", "-of", "csv=p=0",
                                        "-read_intervals", "%+#1"})),
                0.0, 0.001);
  }
  // From 1 s: the second second of sound at 0, the second subtitle at 0.1 s.
  r = Hvpdeint({"-y", "--reset", "--start", "1", clip, out});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Decode(dir, out).size(), 25u);
  EXPECT_NEAR(std::stod(ProbeOf(out, {"-select_streams", "s", "-show_entries", "packet=pts_time", "-of", "csv=p=0"})),
              0.1, 0.01);
  const std::string firstAudio = ProbeOf(out, {"-select_streams", "a", "-show_entries", "packet=pts_time", "-of",
                                              "csv=p=0", "-read_intervals", "%+#1"});
  EXPECT_NEAR(std::stod(firstAudio), 0.0, 0.1);
  r = Hvpdeint({"-y", "--reset", "--no-audio", "-sn", clip, out});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ProbeOf(out, {"-show_entries", "stream=codec_type", "-of", "csv=p=0"}), "video");

  // A 16:9 DVD (128x96 pictures, so 4:3 samples) stays 16:9 in each container.
  const std::string dvd = dir / "wide.mpg";
  Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=128x96:rate=25", "-frames:v", "10", "-c:v", "mpeg2video", "-aspect",
          "16:9", "-f", "dvd", dvd});
  for (const char* name : {"wide.mkv", "wide.mp4"}) {
    SCOPED_TRACE(name);
    r = Hvpdeint({"--reset", dvd, dir / name});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ProbeOf(dir / name, {"-select_streams", "v:0", "-show_entries", "stream=sample_aspect_ratio,display_aspect_ratio",
                                   "-of", "csv=p=0"}),
              "4:3,16:9");
  }
}


struct ClockCase {
  const char* rate;  // as ffmpeg takes it
  double fps;
  const char* container;
};

class HvpdeintFrameClock : public Hvpdeint_, public ::testing::WithParamInterface<ClockCase> {};

// The filter's frame numbers are the input's own at every rate and in every container: a frame
// segment from n starts at the input's n-th frame, a time segment from t at frame floor(t x R),
// and after --start-frame the numbers go on as the input counts. The trace records the filter's
// decision for each frame.
TEST_P(HvpdeintFrameClock, SegmentsStartAtTheInputsFrames) {
  const ClockCase& c = GetParam();
  const int frames = static_cast<int>(std::ceil(1.6 * c.fps));
  const std::string clip = dir / (std::string("clip.") + c.container);
  std::vector<std::string> make = {"-f", "lavfi", "-i", std::string("testsrc2=size=32x16:rate=") + c.rate, "-frames:v",
                                   std::to_string(frames)};
  if (std::string(c.container) == "mkv") make.insert(make.end(), {"-c:v", "ffv1"});
  else make.insert(make.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "12", "-bf", "2"});
  make.push_back(clip);
  Ffmpeg(make);
  struct Run {
    std::vector<std::string> args;
    int first;      // the filter's number of the first frame
    int deintFrom;  // frames from this number on are deinterlaced, the earlier ones passed
    bool inverted = false;  // the other way round: the last segment passes, through the last frame
  };
  const int timeStart = static_cast<int>(std::floor(1.0 * c.fps));  // 1 s at the real rate
  const Run runs[] = {
      {{"--segment-frame", "0,pass", "--segment-frame", "7,deint"}, 1, 7},
      {{"--segment", "0,pass", "--segment", "1,deint"}, 1, timeStart},
      {{"--start-frame", "10", "--segment-frame", "0,pass", "--segment-frame", "15,deint"}, 11, 15},
      {{"--start", "0.5", "--segment", "0,pass", "--segment", "1,deint"}, static_cast<int>(0.5 * c.fps) + 1, timeStart},
      {{"--segment-frame", "0,deint", "--segment-frame", "7,pass"}, 1, 7, true},
      {{"--segment", "0,deint", "--segment", "1,pass"}, 1, timeStart, true},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(::testing::PrintToString(run.args));
    const std::string trace = dir / "trace.txt";
    std::vector<std::string> args = {"--reset", "--clear-segments", "--trace", trace};
    args.insert(args.end(), run.args.begin(), run.args.end());
    args.insert(args.end(), {clip, "null"});
    Result r = Hvpdeint(args);
    REQUIRE_FACES(r);
    ASSERT_EQ(r.code, 0) << r.err;
    std::istringstream lines(ReadText(trace));
    int expect = run.first, count = 0;
    long long number = 0;
    std::string decision;
    while (lines >> number >> decision) {
      ASSERT_EQ(number, expect) << "frame numbers skip or repeat";
      EXPECT_EQ(decision, (number >= run.deintFrom) != run.inverted ? "deint" : "pass") << "frame " << number;
      ++expect;
      ++count;
    }
    EXPECT_EQ(count, frames - (run.first - 1)) << "every frame from the start through the last";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, HvpdeintFrameClock,
    ::testing::Values(ClockCase{"24000/1001", 24000.0 / 1001, "mkv"}, ClockCase{"24000/1001", 24000.0 / 1001, "mp4"},
                      ClockCase{"24000/1001", 24000.0 / 1001, "ts"}, ClockCase{"25", 25, "mkv"},
                      ClockCase{"25", 25, "mp4"}, ClockCase{"25", 25, "ts"},
                      ClockCase{"30000/1001", 30000.0 / 1001, "mkv"}, ClockCase{"30000/1001", 30000.0 / 1001, "mp4"},
                      ClockCase{"30000/1001", 30000.0 / 1001, "ts"}, ClockCase{"30", 30, "mkv"},
                      ClockCase{"30", 30, "mp4"}, ClockCase{"30", 30, "ts"}, ClockCase{"50", 50, "mkv"},
                      ClockCase{"50", 50, "mp4"}, ClockCase{"50", 50, "ts"},
                      ClockCase{"60000/1001", 60000.0 / 1001, "mkv"}, ClockCase{"60000/1001", 60000.0 / 1001, "mp4"},
                      ClockCase{"60000/1001", 60000.0 / 1001, "ts"}),
    [](const auto& info) {
      std::string n = std::string(info.param.rate) + "_" + info.param.container;
      for (char& ch : n)
        if (ch == '/') ch = '_';
      return n;
    });


// Variable frame rate: each output frame keeps its input frame's time; at double rate the second
// frame of each pair sits halfway to the next input frame.
TEST_F(Hvpdeint_, VariableRateKeepsTheInputsTimes) {
  const std::string clip = dir / "vfr.mkv";
  // Ten frames at 25 fps, a gap of half a second, ten more.
  Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48:r=25", "-frames:v", "20", "-vf",
          "setpts='N/25/TB+if(gt(N,9),0.5/TB,0)'", "-fps_mode", "passthrough", "-c:v", "ffv1", clip});
  auto times = [&](const std::string& file) {
    std::istringstream in(ProbeOf(file, {"-select_streams", "v", "-show_entries", "packet=pts_time", "-of", "csv=p=0"}));
    std::vector<double> t;
    for (double v; in >> v;) t.push_back(v);
    std::sort(t.begin(), t.end());
    return t;
  };
  const auto input = times(clip);
  ASSERT_EQ(input.size(), 20u);
  ASSERT_NEAR(input[10] - input[9], 0.52, 0.001) << "the clip has no gap";
  for (bool doubled : {false, true}) {
    SCOPED_TRACE(doubled);
    const std::string out = dir / (doubled ? "double.mkv" : "single.mkv");
    std::vector<std::string> args = {"--reset", clip, out};
    if (doubled) args.insert(args.begin(), "--double-rate");
    Result r = Hvpdeint(args);
    REQUIRE_FACES(r);
    ASSERT_EQ(r.code, 0) << r.err;
    const auto output = times(out);
    ASSERT_EQ(output.size(), input.size() * (doubled ? 2 : 1));
    for (size_t k = 0; k < input.size(); ++k) {
      SCOPED_TRACE(k);
      const size_t at = doubled ? 2 * k : k;
      EXPECT_NEAR(output[at], input[k], 0.0015);
      if (doubled && k + 1 < input.size()) {
        EXPECT_NEAR(output[at + 1], (input[k] + input[k + 1]) / 2, 0.0015);
      }
    }
  }
}


// Segments of the other form than the stored ones are refused, so the stored ones do not move.
TEST_F(Hvpdeint_, SegmentFormsAreNotMixedWithTheStoredOnes) {
  Result r = Hvpdeint({"--reset", "--segment-frame", "5,pass", "--show-settings"});
  REQUIRE_FACES(r);
  ASSERT_EQ(r.code, 0) << r.err;
  r = Hvpdeint({"--segment", "1.5,deint", "--show-settings"});
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, HasSubstr("--segment: the 1 stored segments start by frame; add them with --segment-frame"));
  EXPECT_EQ(Hvpdeint({"--segment-frame", "9,deint", "--show-settings"}).code, 0);
  EXPECT_EQ(Hvpdeint({"--clear-segments", "--segment", "1.5,deint", "--show-settings"}).code, 0);
}

// The fields follow the input's field order for that run only: a bottom-first clip keeps its
// bottom field, and the stored settings stay as they were.
TEST_F(Hvpdeint_, FieldOrderFromTheInputIsNotStored) {
  const std::string bff = dir / "bff.mkv";
  Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=50,scroll=v=0.13,interlace=scan=bff:lowpass=0,format=bgr0",
          "-frames:v", "4", "-pix_fmt", "bgr0", "-field_order", "bb", "-c:v", "ffv1", bff});
  ASSERT_EQ(Hvpdeint({"--reset", "--no-save", "--show-settings"}).code, 0);
  const std::string shown = dir / "before.txt", after = dir / "after.txt";
  ASSERT_EQ(Hvpdeint({"--show-settings"}, shown).code, 0);
  const std::string out = dir / "out.mkv";
  Result r = Hvpdeint({bff, out});
  REQUIRE_FACES(r);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("fields: bottom field first, as the input says"));
  auto input = Decode(dir, bff), output = Decode(dir, out);
  ASSERT_EQ(output.size(), input.size());
  const size_t row = kW * 3;
  for (size_t k = 0; k < input.size(); ++k)
    for (int y = 1; y < kH; y += 2)
      ASSERT_TRUE(std::equal(input[k].begin() + y * row, input[k].begin() + (y + 1) * row, output[k].begin() + y * row))
          << "frame " << k << " row " << y << ": the bottom field was not kept";
  ASSERT_EQ(Hvpdeint({"--show-settings"}, after).code, 0);
  EXPECT_EQ(ReadText(after), ReadText(shown));
}


// Runs hvpdeint with the given descriptors as its standard input, output and error.
int HvpdeintOn(std::vector<std::string> args, int in, int out, int err) {
  args.insert(args.begin(), HVPDEINT_PROGRAM);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&fa, out, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&fa, err, STDERR_FILENO);
  pid_t pid = 0;
  int status = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) ::waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&fa);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// On a terminal an existing output is asked about: "y" replaces it, anything else keeps it.
TEST_F(Hvpdeint_, ATerminalIsAskedBeforeOverwriting) {
  const std::string out = dir / "exists.mkv";
  for (const char* answer : {"n\n", "y\n"}) {
    SCOPED_TRACE(answer);
    std::ofstream(out) << "keep me";
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    // The answer waits in the terminal's input before the question is asked.
    ASSERT_EQ(::write(master, answer, 2), 2);
    const int devnull = ::open("/dev/null", O_WRONLY);
    const int code = HvpdeintOn({"--reset", "--quiet", in, out}, slave, devnull, slave);
    ::close(devnull);
    ::close(slave);
    std::string said;
    char buf[512];
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
    ::close(master);
    EXPECT_THAT(said, HasSubstr("already exists. Overwrite? [y/N]"));
    if (answer[0] == 'y') {
      EXPECT_EQ(code, 0) << said;
      EXPECT_EQ(Decode(dir, out).size(), 12u);
    } else {
      EXPECT_EQ(code, 3) << said;
      EXPECT_EQ(ReadText(out), "keep me");
    }
  }
}

// A reader that closes the output pipe early is reported as a broken pipe.
TEST_F(Hvpdeint_, BrokenOutputPipeIsSaid) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);  // nobody reads
  char errName[] = "/tmp/hvpdeint-e2e-err-XXXXXX";
  const int errFd = ::mkstemp(errName);
  const int devnull = ::open("/dev/null", O_RDONLY);
  const int code = HvpdeintOn({"--reset", in, "-"}, devnull, fds[1], errFd);
  ::close(devnull);
  ::close(fds[1]);
  ::close(errFd);
  const std::string err = ReadText(errName);
  ::unlink(errName);
  EXPECT_EQ(code, 6) << err;
  EXPECT_THAT(err, HasSubstr("the program reading it closed the pipe (broken pipe)"));
}

}  // namespace
