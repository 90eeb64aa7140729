// Running hvp-regsvr as a real process on a temporary store, and reading back what registration
// left in the registry.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <map>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/platform/registry/registry_test_env.h"

namespace hvp::test {

struct ToolResult {
  int exit = -1;
  std::string out;
  std::string err;
};

// Runs args[0] with the current environment, stdout and stderr captured in files of dir, in the
// folder cwd when given.
inline ToolResult RunCaptured(const std::string& dir, std::vector<std::string> args, const std::string& cwd = {}) {
  const std::string outPath = dir + "/stdout", errPath = dir + "/stderr";
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  ToolResult r;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) r.exit = Wait(pid);
  posix_spawn_file_actions_destroy(&actions);
  r.out = ReadFile(outPath);
  r.err = ReadFile(errPath);
  return r;
}

// Every value below HKEY_LOCAL_MACHINE as "key|value|type|bytes", and every key as "key|".
inline void SnapshotKey(HKEY key, const std::string& path, std::map<std::string, std::string>* out) {
  (*out)[path + "|"] = "";
  for (DWORD i = 0;; ++i) {
    char name[1024];
    std::string data(70000, '\0');
    DWORD cch = sizeof name, cb = static_cast<DWORD>(data.size()), type = 0;
    if (RegEnumValueA(key, i, name, &cch, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &cb) !=
        ERROR_SUCCESS)
      break;
    (*out)[path + "|" + std::string(name, cch)] = std::to_string(type) + ":" + data.substr(0, cb);
  }
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD cch = sizeof name;
    if (RegEnumKeyExA(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY sub = nullptr;
    if (RegOpenKeyExA(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
    SnapshotKey(sub, path + "\\" + name, out);
    RegCloseKey(sub);
  }
}

inline std::map<std::string, std::string> SnapshotMachine() {
  std::map<std::string, std::string> out;
  SnapshotKey(HKEY_LOCAL_MACHINE, "HKLM", &out);
  return out;
}

// A REG_SZ value under a root, or a marker saying what is missing.
inline std::string ReadText(HKEY root, const std::string& key, const char* name) {
  HKEY h = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return "<no key>";
  char buf[4096];
  DWORD size = sizeof(buf), type = 0;
  const LONG err = RegQueryValueExA(h, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(h);
  if (err != ERROR_SUCCESS) return "<no value>";
  if (type == REG_DWORD && size == 4) return "dword:" + std::to_string(*reinterpret_cast<DWORD*>(buf));
  if (type != REG_SZ) return "<type " + std::to_string(type) + ">";
  return std::string(buf, strnlen(buf, size));
}

inline bool HasKey(HKEY root, const std::string& key) {
  HKEY h = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

}  // namespace hvp::test
