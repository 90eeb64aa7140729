// Where a program finds the filter's module when its class is not registered: beside the program,
// where the installation puts it relative to the program, then the build tree's own. Header-only:
// each program compiles it with its own HVP_MODULE_FROM_BINDIR / HVP_MODULE_BUILD_PATH.
#pragma once
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

namespace hvptools {

// The folder of the running program; empty when the system does not say.
inline std::string ProgramDir() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  path[n] = 0;
  return std::filesystem::path(path).parent_path().string();
}

// The places to try, in order: those beside the program only when the file is there; the build
// tree's always (its failure names it).
inline std::vector<std::string> FilterModuleCandidates() {
  std::vector<std::string> candidates;
  const std::string dir = ProgramDir();
  std::error_code ec;
  if (!dir.empty() && std::filesystem::exists(dir + "/HVPDeitr2.so", ec)) candidates.push_back(dir + "/HVPDeitr2.so");
#ifdef HVP_MODULE_FROM_BINDIR
  if (!dir.empty() && std::filesystem::exists(dir + "/" HVP_MODULE_FROM_BINDIR, ec))
    candidates.push_back(dir + "/" HVP_MODULE_FROM_BINDIR);
#endif
#ifdef HVP_MODULE_BUILD_PATH
  candidates.push_back(HVP_MODULE_BUILD_PATH);
#endif
  return candidates;
}

}  // namespace hvptools
