// hvp-demo run as a real process on a few frames: its output frames are the kernels' results on
// its input frames, read back from the PPM files it wrote.
#include <gtest/gtest.h>

#include <unistd.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/field_interpolation.h"
#include "engine/frame_geometry.h"

// Runs the demo as a child process, then recomputes its output in-process to compare frame by
// frame. Each parameterised case calls RunDemo first, then walks the numbered files through Path
// and ReadPpmFrame, and Kernel turns an input frame into the output it should have produced. The
// summary captured in the log is checked last. The child inherits this process's environment, so
// HVP_REGISTRY has to be set before the spawn.
extern char** environ;

namespace {

// Waits for the child and returns its exit code. A failed spawn or an end by signal gives -1, so a
// crash cannot pass for the 0 or 2 the tests expect.
int RunDemo(const std::vector<std::string>& args, const std::string& log) {
  std::vector<char*> argv;
  std::string tool = HVP_DEMO_TOOL;
  argv.push_back(tool.data());
  // posix_spawn takes non-const char pointers, so argv points into local strings; they must stay
  // alive and unresized until the spawn returns.
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A PPM written by the demo turned back into a bottom-up B, G, R frame of the given format.
std::vector<BYTE> ReadPpmFrame(const std::string& path, const FrameFormat& f) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  // Extraction stops right after the maximum value; this drops the single whitespace byte before
  // the pixels, which would otherwise shift every colour by one byte.
  in.get();
  std::vector<BYTE> rgb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<BYTE> frame(f.ImageSize, 0);
  // An empty vector means failure. A missing file ends here too, with an empty magic, and the size
  // check must come before the loops that index rgb.
  if (magic != "P6" || w != f.Width || h != f.Height || rgb.size() != size_t(w) * h * 3) return {};
  for (int y = 0; y < h; ++y) {
    // PPM stores the top row first, the frame the bottom row first: with h = 480, y = 0 lands in
    // row 479.
    BYTE* row = frame.data() + size_t(h - 1 - y) * f.Stride;
    for (int x = 0; x < w; ++x) {
      row[x * 3 + 0] = rgb[(size_t(y) * w + x) * 3 + 2];
      row[x * 3 + 1] = rgb[(size_t(y) * w + x) * 3 + 1];
      row[x * 3 + 2] = rgb[(size_t(y) * w + x) * 3 + 0];
    }
  }
  return frame;
}

std::vector<BYTE> Kernel(const FrameFormat& f, const std::vector<BYTE>& input, int parity) {
  std::vector<BYTE> out(input.size(), 0);
  InterpolateField(KernelFormatOf(f), WorkRect{0, 0, f.Width, f.Height}, input.data(), out.data(),
                   parity, 1);
  return out;
}

std::string Path(const std::string& dir, const char* kind, int n) {
  char name[64];
  std::snprintf(name, sizeof name, "/%s-%04d.ppm", kind, n);
  return dir + name;
}

struct DemoCase {
  const char* name;
  bool doubleRate;
};

class HvpDemo : public ::testing::TestWithParam<DemoCase> {};

TEST_P(HvpDemo, OutputFramesAreTheKernelsResultsOnTheInputFrames) {
  // The process id keeps runs of this test from other build trees out of each other's files.
  const std::string dir =
      ::testing::TempDir() + "hvp_demo_" + std::to_string(getpid()) + "_" + GetParam().name;
  const std::string log = dir + ".log";
  // Per-process names: nothing of a run is left behind.
  struct Cleanup {
    std::string dir;
    // Also runs when an ASSERT leaves the test early; the error_code overloads keep a failed
    // removal from throwing out of the destructor.
    ~Cleanup() {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
      for (const char* suffix : {".log", ".registry.db", ".registry.db-wal", ".registry.db-shm"}) {
        std::filesystem::remove(dir + suffix, ignored);
      }
    }
  } cleanup{dir};
  std::vector<std::string> args = {"--frames", "3", "--out", dir};
  if (GetParam().doubleRate) args.push_back("--double-rate");
  setenv("HVP_REGISTRY", (dir + ".registry.db").c_str(), 1);
  ASSERT_EQ(0, RunDemo(args, log));
  // Has to match the size the demo writes, otherwise ReadPpmFrame returns an empty frame and the
  // test stops.
  const FrameFormat f = MakeFrameFormat(720, 480, 24);
  const int perInput = GetParam().doubleRate ? 2 : 1;
  for (int n = 0; n < 3; ++n) {
    const std::vector<BYTE> input = ReadPpmFrame(Path(dir, "input", n), f);
    ASSERT_FALSE(input.empty()) << n;
    for (int k = 0; k < perInput; ++k) {
      // Outputs are numbered across all inputs: at double rate input 2 owns outputs 4 and 5.
      const std::vector<BYTE> output = ReadPpmFrame(Path(dir, "output", n * perInput + k), f);
      ASSERT_FALSE(output.empty());
      // Odd rows kept (the default); at double rate the other field follows.
      EXPECT_TRUE(output == Kernel(f, input, k == 0 ? 1 : 0)) << n << " " << k;
      // Rules out a run that merely copies its input.
      EXPECT_FALSE(output == input);
    }
  }
  std::ifstream summary(log);
  const std::string text((std::istreambuf_iterator<char>(summary)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, text.find("frames in:            3\n")) << text;
  EXPECT_NE(std::string::npos, text.find("frames out:           " + std::to_string(3 * perInput)))
      << text;
  EXPECT_NE(std::string::npos, text.find("interlaced (input):   3 of 3")) << text;
}

// The case name becomes part of both the test name and the output directory, so keep to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rates, HvpDemo,
                         ::testing::Values(DemoCase{"single", false}, DemoCase{"double", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HvpDemoCommandLine, HelpAndBadOptions) {
  const std::string log = ::testing::TempDir() + "hvp_demo_help_" + std::to_string(getpid()) + ".log";
  EXPECT_EQ(0, RunDemo({"--help"}, log));
  EXPECT_EQ(2, RunDemo({"--frames", "zero"}, log));
  EXPECT_EQ(2, RunDemo({"--bogus"}, log));
}

}  // namespace
