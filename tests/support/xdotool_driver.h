// What the Xvfb tests share: xdotool as the person's hands, and a bounded wait that keeps this
// program's own messages (its display's events) flowing meanwhile.
#pragma once
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "platform/user/user.h"

extern char** environ;

namespace hvptest {

// One xdotool run ("type" and "key" take every word after them, so one gesture each); its exit
// status, or -1 when it could not run.
inline int Xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace detail {
inline bool g_timedOut = false;
inline void Guard(HWND, UINT, UINT_PTR, DWORD) { g_timedOut = true; }
}  // namespace detail

// Processes this program's messages until done() holds, for 20 s at most; done()'s last answer.
template <typename F>
bool WaitFor(F done) {
  detail::g_timedOut = false;
  UINT_PTR guard = SetTimer(nullptr, 0, 20000, &detail::Guard);
  UINT_PTR poll = SetTimer(nullptr, 0, 50, nullptr);  // wakes the loop to look again
  while (!done() && !detail::g_timedOut) {
    MSG m;
    if (!GetMessageA(&m, nullptr, 0, 0)) break;
    DispatchMessageA(&m);
  }
  KillTimer(nullptr, guard);
  KillTimer(nullptr, poll);
  return done();
}

}  // namespace hvptest
