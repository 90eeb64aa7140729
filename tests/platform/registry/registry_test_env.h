// A registry store in a fresh temporary folder for one test, and a way to run the helper program.
#pragma once
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/registry/registry_test_support.h"

extern char** environ;

namespace hvp::test {

class TempStore {
 public:
  TempStore() {
    char pattern[] = "/tmp/hvp-registry-test-XXXXXX";
    m_dir = mkdtemp(pattern);
    m_path = m_dir + "/registry.db";
    setenv("HVP_REGISTRY", m_path.c_str(), 1);
    HvpRegistryReset();
  }
  ~TempStore() {
    HvpRegistryReset();
    std::error_code ec;
    std::filesystem::permissions(m_dir, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(m_dir, ec);
  }
  TempStore(const TempStore&) = delete;
  TempStore& operator=(const TempStore&) = delete;

  const std::string& dir() const { return m_dir; }
  const std::string& path() const { return m_path; }
  // Points the registry at another file of this folder.
  void Use(const std::string& name) {
    m_path = m_dir + "/" + name;
    setenv("HVP_REGISTRY", m_path.c_str(), 1);
    HvpRegistryReset();
  }

 private:
  std::string m_dir;
  std::string m_path;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Starts a program with the current environment; returns its pid (or -1).
inline pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// The exit code of a started program, or -1 when it did not exit normally.
inline int Wait(pid_t pid) {
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int RunProgram(const std::vector<std::string>& args) { return Wait(Spawn(args)); }

}  // namespace hvp::test
