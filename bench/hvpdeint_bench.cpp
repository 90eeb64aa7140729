// The deinterlacing program end to end, each against ffmpeg on the same clip, reporting the ratio
// of the two wall times (ratio_override), measured back to back in each repetition:
// - BM_Hvpdeint: a 1920x1080, 300-frame bgr0 FFV1 clip to a null output, over ffmpeg decoding it
//   to bgr24 and discarding it;
// - BM_HvpdeintVsYadif: a 1080i yuv420p FFV1 clip to FFV1, over ffmpeg's yadif writing the same
//   codec and pixel format;
// - BM_HvpdeintVsDecode: the same clip to a null output, over ffmpeg decoding it to nothing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

#if defined(HVPDEINT_PROGRAM) && defined(HVP_FFMPEG_PROGRAM)
namespace {

int RunQuiet(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int status = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) ::waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&fa);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Seconds(const std::vector<std::string>& args, bool* ok) {
  const auto t0 = std::chrono::steady_clock::now();
  *ok = RunQuiet(args) == 0 && *ok;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The clip and a registry of the benchmark's own, made once per process.
struct Workspace {
  std::filesystem::path dir;
  std::string clip;
  bool ok = false;
  explicit Workspace(bool yuv = false) {
    std::string t = (std::filesystem::temp_directory_path() / "hvpdeint-bench-XXXXXX").string();
    if (!::mkdtemp(t.data())) return;
    dir = t;
    clip = (dir / "clip1080.mkv").string();
    ::setenv("HVP_REGISTRY", (dir / "registry.db").c_str(), 1);
    if (yuv) {
      // Interlaced as a camera or broadcast stream is: 4:2:0 subsampled field by field.
      ok = RunQuiet({HVP_FFMPEG_PROGRAM, "-nostdin", "-y", "-f", "lavfi", "-i",
                     "testsrc2=size=1920x1080:rate=50,scroll=v=0.01,interlace=lowpass=0,scale=interl=1,format=yuv420p",
                     "-frames:v", "150", "-field_order", "tt", "-c:v", "ffv1", clip}) == 0;
    } else {
      ok = RunQuiet({HVP_FFMPEG_PROGRAM, "-nostdin", "-y", "-f", "lavfi", "-i",
                     "testsrc2=size=1920x1080:rate=50,scroll=v=0.01,interlace=lowpass=0,format=bgr0", "-frames:v",
                     "300", "-pix_fmt", "bgr0", "-c:v", "ffv1", clip}) == 0;
    }
  }
  ~Workspace() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

void BM_Hvpdeint(benchmark::State& state) {
  static Workspace ws;
  if (!ws.ok) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  for (auto _ : state) {
    bool ok = true;
    const double decode = Seconds({HVP_FFMPEG_PROGRAM, "-nostdin", "-v", "error", "-i", ws.clip, "-f", "null",
                                   "-pix_fmt", "bgr24", "-"},
                                  &ok);
    const double run = Seconds({HVPDEINT_PROGRAM, "--quiet", "--reset", "--no-save", ws.clip, "null"}, &ok);
    if (!ok) {
      state.SkipWithError("a program failed");
      return;
    }
    state.SetIterationTime(run);
    state.counters["ratio_override"] = run / decode;
  }
}
BENCHMARK(BM_Hvpdeint)->Arg(1080)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Runs `ours` and `theirs` back to back and reports ours over theirs.
void Compare(benchmark::State& state, const std::vector<std::string>& ours, const std::vector<std::string>& theirs,
             const Workspace& ws) {
  if (!ws.ok) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  for (auto _ : state) {
    bool ok = true;
    const double base = Seconds(theirs, &ok);
    const double run = Seconds(ours, &ok);
    if (!ok) {
      state.SkipWithError("a program failed");
      return;
    }
    state.SetIterationTime(run);
    state.counters["ratio_override"] = run / base;
  }
}

Workspace& YuvWorkspace() {
  static Workspace ws(true);
  return ws;
}

void BM_HvpdeintVsYadif(benchmark::State& state) {
  Workspace& ws = YuvWorkspace();
  const std::string ours = (ws.dir / "ours.mkv").string(), theirs = (ws.dir / "yadif.mkv").string();
  Compare(state, {HVPDEINT_PROGRAM, "--quiet", "--reset", "--no-save", "-y", ws.clip, ours},
          {HVP_FFMPEG_PROGRAM, "-nostdin", "-v", "error", "-y", "-i", ws.clip, "-vf", "yadif", "-c:v", "ffv1",
           "-pix_fmt", "yuv420p", theirs},
          ws);
}
BENCHMARK(BM_HvpdeintVsYadif)->Arg(1080)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_HvpdeintVsDecode(benchmark::State& state) {
  Workspace& ws = YuvWorkspace();
  Compare(state, {HVPDEINT_PROGRAM, "--quiet", "--reset", "--no-save", ws.clip, "null"},
          {HVP_FFMPEG_PROGRAM, "-nostdin", "-v", "error", "-i", ws.clip, "-f", "null", "-"}, ws);
}
BENCHMARK(BM_HvpdeintVsDecode)->Arg(1080)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
#endif
