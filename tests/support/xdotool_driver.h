// What the Xvfb tests share: xdotool as the person's hands, and a bounded wait that keeps this
// program's own messages (its display's events) flowing meanwhile.
#pragma once
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Starts args[0] with its standard output on a pipe and reads it until the output holds marker
// (20 s at most without output); the program keeps running. False when it could not start or the
// marker never came; *pid is the started program's either way (-1 when none).
inline bool SpawnReadingUntil(std::vector<std::string> args, const std::string& marker, pid_t* pid,
                              std::string* text) {
  *pid = -1;
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  const int rc = posix_spawn(pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    *pid = -1;
    close(fds[0]);
    return false;
  }
  char buf[512];
  while (text->find(marker) == std::string::npos) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 20000) <= 0) break;
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    text->append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  return text->find(marker) != std::string::npos;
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
