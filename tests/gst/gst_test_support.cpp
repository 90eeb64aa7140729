#include "tests/gst/gst_test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <filesystem>

extern char** environ;

// GStreamer and GLib are not instrumented, and their locks are futexes ThreadSanitizer cannot see:
// what they hand from one thread to another would look unordered. Calls from their libraries
// (and the plugins the tests use) are left out; the element, the host and the filter stay checked.
// So is the platform's walk of the loaded modules while a GStreamer thread loads a plugin: the
// dynamic loader orders the two under a lock of its own.
#define HVP_GST_UNINSTRUMENTED                                                                     \
  "called_from_lib:libglib-2.0.so\ncalled_from_lib:libgobject-2.0.so\n"                           \
  "called_from_lib:libgstreamer-1.0.so\ncalled_from_lib:libgstbase-1.0.so\n"                      \
  "called_from_lib:libgstvideo-1.0.so\ncalled_from_lib:libgstcheck-1.0.so\n"                      \
  "called_from_lib:libgstapp-1.0.so\ncalled_from_lib:liborc-0.4.so\n"                             \
  "called_from_lib:libgstvideotestsrc.so\ncalled_from_lib:libgstcoreelements.so\n"                \
  "called_from_lib:libgstapp.so\ncalled_from_lib:libgstvideoconvertscale.so\n"                    \
  "called_from_lib:libgstplayback.so\ncalled_from_lib:libgstmatroska.so\n"                        \
  "called_from_lib:libgstpng.so\ncalled_from_lib:libpng16.so\ncalled_from_lib:libz.so\n"        \
  "race:dl_iterate_phdr_cb\n"
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() { return HVP_GST_UNINSTRUMENTED; }
#endif
#if defined(__SANITIZE_ADDRESS__)
// GLib and GStreamer keep per-process and per-thread caches (type system, thread pools, task
// queues) that a thread still finishing at exit may hold; the leak checker reports them with a
// stack that ends in GLib, as their code has no frame pointers.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgstreamer-1.0.so\n";
}
#endif

namespace hvp::gst::test {

namespace {
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

void InitGstreamer() {
  static const bool done = [] {
    setenv("GST_PLUGIN_PATH", HVP_GST_PLUGIN_DIR, 1);
    setenv("GST_REGISTRY", HVP_GST_TEST_REGISTRY, 1);
    // Plugins are scanned in this process: a scanner process without the sanitizer runtime could
    // not load a sanitized plugin.
    setenv("GST_REGISTRY_FORK", "no", 1);
    setenv("GST_DEBUG_NO_COLOR", "1", 1);
    gst_init(nullptr, nullptr);
    return true;
  }();
  (void)done;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra) {
  InitGstreamer();
  TempDir dir;
  const std::string outPath = dir.File("out"), errPath = dir.File("err");
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    const size_t eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
#ifdef HVP_SANITIZER_PRELOAD
  env["LD_PRELOAD"] = HVP_SANITIZER_PRELOAD;
  // GStreamer's programs keep their caches to the end.
  env["ASAN_OPTIONS"] = "detect_leaks=0";
  {
    const std::string supp = dir.File("tsan.supp");
    std::ofstream(supp) << HVP_GST_UNINSTRUMENTED;
    env["TSAN_OPTIONS"] = "suppressions=" + supp;
  }
#endif
  for (const auto& [k, v] : extra) env[k] = v;
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp, args;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argCopy = argv;
  for (auto& s : argCopy) args.push_back(s.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  ProcessResult r;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    r.err = "cannot start " + argv[0];
    return r;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadAll(outPath);
  r.err = ReadAll(errPath);
  return r;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "hvp-gst-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

std::vector<uint8_t> BufferBytes(GstBuffer* buffer) {
  GstMapInfo map;
  std::vector<uint8_t> out;
  if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    out.assign(map.data, map.data + map.size);
    gst_buffer_unmap(buffer, &map);
  }
  return out;
}

}  // namespace hvp::gst::test
