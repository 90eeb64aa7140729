// hvp-still as a real process on pictures FFmpeg makes: a combed opaque PNG frame grab comes out as
// the kernels' result over its samples (each field, and stretched); a picture with alpha as the
// kernels' result over the premultiplied samples; bad input, output and options give their codes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "engine/field_interpolation.h"
#include "platform/dxtrans/memory_surface.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Returns the program's exit code, or -1 if it could not be started, could not be waited for or
// was ended by a signal. No test expects -1, so a crash cannot pass for an expected failure. The
// arguments are taken by value because argv needs writable strings that live until the spawn is
// done.
int RunProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 2 goes to /dev/null, which keeps the messages of runs that are meant to fail out of
  // the test log.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // The p variant searches PATH, which is how plain "ffmpeg" is found. Errors come back as the
  // return value, not in errno.
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class HvpStill : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests apart that run at the same time.
    dir_ = fs::temp_directory_path() /
           ("hvp_still_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // The picture's samples as straight BGRA, decoded by FFmpeg.
  std::vector<BYTE> Samples(const std::string& picture) {
    // The raw file lies beside the picture: grab.png gives grab.png.bgra. A second call for the
    // same picture overwrites it because of -y, which the loop over out.png depends on.
    const std::string raw = picture + ".bgra";
    EXPECT_EQ(0, RunProgram({"ffmpeg", "-v", "error", "-y", "-i", picture, "-f", "rawvideo", "-pix_fmt",
                      "bgra", raw}));
    std::ifstream in(raw, std::ios::binary);
    // If the file cannot be opened the result is empty, which the size checks and comparisons of
    // the callers then report.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  fs::path dir_;
};

// A frame grab of interlaced video: two moments of a moving pattern woven into one picture.
constexpr int kWidth = 67, kHeight = 42;

// Works in place on its own copy: source and destination are the same buffer, and the caller's
// samples stay as they were. The rows are 67 * 4 = 268 bytes with no padding, as Samples delivers
// them. The scalar level gives one fixed reference for the tool's output.
std::vector<BYTE> Kernel(std::vector<BYTE> samples, bool top, bool resize) {
  const KernelFormat format{32, kWidth * 4};
  const WorkRect rect{0, 0, kWidth, kHeight};
  const int parity = top ? 0 : 1;
  if (resize) {
    // The scratch size depends on format, rectangle and parity, so it must be asked for with the
    // same three values that the resize call gets.
    std::vector<BYTE> scratch(ResizeScratchBytes(format, rect, parity));
    InterpolateFieldResizeAt(CpuLevel::Scalar, format, rect, samples.data(), samples.data(), parity,
                             4, scratch);
  } else {
    InterpolateFieldAt(CpuLevel::Scalar, format, rect, samples.data(), samples.data(), parity, 1);
  }
  return samples;
}

TEST_F(HvpStill, ACombedPictureComesOutAsTheKernelsGiveIt) {
  const std::string in = Path("grab.png");
  // tinterlace=merge weaves two 68x22 pictures taken 1/50 s apart into one of 68x44, and the crop
  // leaves 67x42. The conversion to rgb24 comes before the crop because a format with shared
  // chroma samples would not allow an odd width.
  ASSERT_EQ(0, RunProgram({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=68x22:rate=50", "-vf",
                           "tinterlace=mode=merge,format=rgb24,crop=67:42:0:0", "-frames:v", "1",
                    in}));
  const std::vector<BYTE> input = Samples(in);
  // Kernel walks the full 67x42 rectangle, so the buffer must hold all 67 * 42 * 4 = 11256 bytes
  // before it is called.
  ASSERT_EQ(input.size(), size_t{kWidth} * kHeight * 4);
  const struct {
    std::vector<std::string> options;
    bool top, resize;
  } cases[] = {
      {{"--field", "top"}, true, false},
      {{"--field", "bottom"}, false, false},
      {{"--field", "top", "--resize"}, true, true},
  };
  for (const auto& c : cases) {
    // options[1] is the field's name; only the resize case has three entries and needs a label
    // that tells it from plain "top".
    SCOPED_TRACE(c.options.size() == 3 ? "top, resize" : c.options[1]);
    const std::string out = Path("out.png");
    std::vector<std::string> args = {HVP_STILL_TOOL};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(in);
    args.push_back(out);
    ASSERT_EQ(0, RunProgram(args));
    const std::vector<BYTE> expected = Kernel(input, c.top, c.resize);
    EXPECT_NE(expected, input);  // the picture is combed: the kernels change it
    EXPECT_EQ(Samples(out), expected);
  }
}

TEST_F(HvpStill, AlphaIsKeptAndTheKernelsRunOverPremultipliedSamples) {
  const std::string in = Path("alpha.png");
  // The alpha pattern runs through the whole range: pixel (0,0) gets 0, and pixel (6,3) gets 6 *
  // 37 + 3 * 11 = 255.
  ASSERT_EQ(0, RunProgram({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=68x42", "-vf",
                           "format=rgba,crop=67:42:0:0,"
                           "geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='mod(X*37+Y*11,256)'",
                    "-frames:v", "1", in}));
  const std::vector<BYTE> input = Samples(in);
  ASSERT_EQ(input.size(), size_t{kWidth} * kHeight * 4);
  std::vector<BYTE> premultiplied(input.size());
  for (size_t i = 0; i < input.size(); i += 4) {
    // Samples come as blue, green, red, alpha, and the initialiser relies on that order.
    const DXPMSAMPLE p = Premultiply({input[i], input[i + 1], input[i + 2], input[i + 3]});
    std::memcpy(&premultiplied[i], &p, 4);
  }
  std::vector<BYTE> expected = Kernel(premultiplied, false, false);
  for (size_t i = 0; i < expected.size(); i += 4) {
    // Premultiplying loses colour, all of it where alpha is 0, so the expected picture has to make
    // the same trip there and back as the tool's. Comparing with the straight input would fail
    // even for pixels the kernel leaves alone.
    const DXSAMPLE s =
        Unpremultiply({expected[i], expected[i + 1], expected[i + 2], expected[i + 3]});
    std::memcpy(&expected[i], &s, 4);
  }
  const std::string out = Path("out.png");
  ASSERT_EQ(0, RunProgram({HVP_STILL_TOOL, "--field", "bottom", in, out}));
  EXPECT_EQ(Samples(out), expected);
}

TEST_F(HvpStill, BadInputOutputAndOptionsGiveTheirCodes) {
  const std::string in = Path("small.bmp");
  ASSERT_EQ(0, RunProgram({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=16x8",
                    "-frames:v", "1", in}));
  // Code 3 is for the input, 5 for the output and 2 for the command line. The later calls use a
  // good input so that only the tested part can be the cause.
  EXPECT_EQ(3, RunProgram({HVP_STILL_TOOL, Path("missing.png"), Path("out.png")}));
  EXPECT_EQ(5, RunProgram({HVP_STILL_TOOL, in, Path("out.unknown")}));
  EXPECT_FALSE(fs::exists(Path("out.unknown")));
  EXPECT_EQ(2, RunProgram({HVP_STILL_TOOL, "--field", "middle", in, Path("out.png")}));
  EXPECT_EQ(2, RunProgram({HVP_STILL_TOOL, in}));
  // Both failing calls that named out.png are covered by this one check.
  EXPECT_FALSE(fs::exists(Path("out.png")));
  // BMP in, TIFF and JPEG out.
  EXPECT_EQ(0, RunProgram({HVP_STILL_TOOL, in, Path("out.tif")}));
  EXPECT_EQ(0, RunProgram({HVP_STILL_TOOL, in, Path("out.jpg")}));
  // 16 * 8 pixels of 4 bytes are 512. Only the size is compared, since JPEG does not keep the
  // samples exactly.
  EXPECT_EQ(Samples(Path("out.tif")).size(), 16u * 8 * 4);
  EXPECT_EQ(Samples(Path("out.jpg")).size(), 16u * 8 * 4);
}

}  // namespace
