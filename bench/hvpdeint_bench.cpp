// The deinterlacing program end to end: hvpdeint over a 1920x1080, 300-frame FFV1 clip to a null
// output, against ffmpeg decoding the same clip to bgr24 and discarding it. Reports the ratio of
// the two wall times (ratio_override), measured back to back in each repetition.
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
  Workspace() {
    std::string t = (std::filesystem::temp_directory_path() / "hvpdeint-bench-XXXXXX").string();
    if (!::mkdtemp(t.data())) return;
    dir = t;
    clip = (dir / "clip1080.mkv").string();
    ::setenv("HVP_REGISTRY", (dir / "registry.db").c_str(), 1);
    ok = RunQuiet({HVP_FFMPEG_PROGRAM, "-nostdin", "-y", "-f", "lavfi", "-i",
                   "testsrc2=size=1920x1080:rate=50,scroll=v=0.01,interlace=lowpass=0,format=bgr0", "-frames:v",
                   "300", "-pix_fmt", "bgr0", "-c:v", "ffv1", clip}) == 0;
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

}  // namespace
#endif
