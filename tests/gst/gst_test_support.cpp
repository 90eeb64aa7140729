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
  env["ASAN_OPTIONS"] = "detect_leaks=0";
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
