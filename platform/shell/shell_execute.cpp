/*
 * Opens a document or address by starting a separate opener program, and keeps track of that child
 * until it is reaped. ShellExecuteA first clears finished openers, then makes a path absolute and
 * checks that it exists, or leaves an address as it is, and spawns the opener with that single
 * target. The pids of started openers go into g_openers, which ReapFinished polls and
 * HvpShellWaitForOpeners empties; the mutex guards the list.
 */
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "platform/kernel/last_error.h"
#include "platform/kernel/strings.h"
#include "platform/shell/shell.h"

extern char** environ;

namespace {

// Openers started and not reaped yet. Only their own pids are waited for: a host program's
// other children are none of our business.
std::mutex g_openersLock;
std::vector<pid_t> g_openers;

void ReapFinished() {
  std::lock_guard<std::mutex> lock(g_openersLock);
  for (size_t i = 0; i < g_openers.size();) {
    int status;
    pid_t r = waitpid(g_openers[i], &status, WNOHANG);
    if (r == 0) {
      ++i;
    } else {  // finished, or no longer ours to wait for
      // The last pid fills the gap and i stays put, so the moved one is polled next: with {5, 6,
      // 7} and 5 finished, the list becomes {7, 6} and index 0 is looked at again.
      g_openers[i] = g_openers.back();
      g_openers.pop_back();
    }
  }
}

HINSTANCE Code(intptr_t code) { return reinterpret_cast<HINSTANCE>(code); }

// The scan stops at the first character a scheme cannot hold. "mailto:x" stops at index 6 on the
// colon and passes, "C:\x" stops at 1 and fails, and "notes.txt" runs to the end without a colon.
bool IsAddress(const std::string& s) {
  size_t i = 0;
  if (s.empty() || !((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'))) return false;
  for (i = 1; i < s.size(); ++i) {
    char c = s[i];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '.' || c == '-';
    if (!ok) break;
  }
  // One letter and a colon is a drive, not a scheme.
  return i >= 2 && i < s.size() && s[i] == ':';
}

int SpawnError(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR: return SE_ERR_NOASSOC;
    case EACCES:
    case EPERM: return SE_ERR_ACCESSDENIED;
    case ENOMEM:
    case EAGAIN: return SE_ERR_OOM;
    default: return SE_ERR_NOASSOC;
  }
}

}  // namespace

HINSTANCE ShellExecuteA(HWND, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR, LPCSTR lpDirectory, INT) {
  ReapFinished();
  if (lpOperation && *lpOperation && std::string(lpOperation) != "open") return Code(SE_ERR_NOASSOC);
  if (!lpFile || !*lpFile) return Code(SE_ERR_FNF);

  std::string target = lpFile;
  if (!IsAddress(target)) {
    std::filesystem::path p(target);
    if (p.is_relative()) {
      std::error_code ec;
      std::filesystem::path base = lpDirectory && *lpDirectory ? std::filesystem::path(lpDirectory)
                                                               : std::filesystem::current_path(ec);
      if (ec) return Code(SE_ERR_PNF);
      p = base / p;
    }
    target = p.lexically_normal().string();
    if (GetFileAttributesA(target.c_str()) == INVALID_FILE_ATTRIBUTES)
      return Code(GetLastError() == ERROR_FILE_NOT_FOUND ? SE_ERR_FNF
                  : GetLastError() == ERROR_ACCESS_DENIED ? SE_ERR_ACCESSDENIED
                                                          : SE_ERR_PNF);
    // The path is still relative here when lpDirectory was relative itself: "docs" and "a.txt"
    // give "docs/a.txt".
    if (!target.empty() && target[0] != '/') target = std::filesystem::absolute(target).string();
  }

  const char* env = std::getenv("HVP_OPENER");
  std::string opener = env && *env ? env : "xdg-open";
  // The vector points into opener and target, so neither string may change or go away before the
  // spawn.
  std::vector<char*> argv = {opener.data(), target.data(), nullptr};

  // The opener reads nothing of ours: its input is /dev/null.
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return Code(SE_ERR_OOM);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  int err = posix_spawnp(&pid, opener.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return Code(SpawnError(err));
  {
    std::lock_guard<std::mutex> lock(g_openersLock);
    g_openers.push_back(pid);
  }
  return Code(42);
}

int HvpShellWaitForOpeners() {
  std::vector<pid_t> pids;
  {
    std::lock_guard<std::mutex> lock(g_openersLock);
    // Taking the whole list at once lets the waiting go on without the lock, so it does not hold
    // up ShellExecuteA in another thread.
    pids.swap(g_openers);
  }
  for (pid_t pid : pids) {
    int status;
    // A signal can interrupt the wait; without the retry the child would stay unreaped, as its pid
    // has left the list.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return static_cast<int>(pids.size());
}
