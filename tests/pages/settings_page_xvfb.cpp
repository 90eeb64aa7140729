// The settings page in the platform's property frame on a real X server (run under xvfb-run), with
// xdotool as the person: a segment added with the pointer, its start typed with the keyboard, its
// operation chosen, OK; the filter stores its settings when it goes, and the next
// `hvpdeint --show-settings` on the same registry shows that segment.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interfaces/module_guids.h"
#include "interfaces/settings_key.h"
#include "pages/resource_ids.h"
#include "platform/com/activation.h"
#include "platform/dshow/class_factory_template.h"
#include "platform/dshow/pages/property_frame.h"
#include "platform/user/controls.h"
#include "platform/registry/registry.h"
#include "platform/user/display.h"
#include "server/factory_templates.h"

extern char** environ;

namespace {

using namespace pageres;

std::string Centre(HWND page, int id, bool x) {
  RECT r{};
  GetWindowRect(GetDlgItem(page, id), &r);
  return std::to_string(x ? (r.left + r.right) / 2 : (r.top + r.bottom) / 2);
}

struct FrameRun {
  std::vector<std::vector<std::string>> steps;
  size_t next = 0;
  pid_t current = -1;   // the xdotool run of the step going on
  int failedStep = -1;  // a step whose xdotool run failed
  bool timedOut = false;
  std::vector<std::string> linesAtApply;
  HWND frame = nullptr;
};
FrameRun* g_run = nullptr;

void Guard(HWND, UINT, UINT_PTR, DWORD) {
  // A hung run ends with Cancel (and fails below), never with a test that waits for ever.
  g_run->timedOut = true;
  PostMessageA(g_run->frame, WM_COMMAND, IDCANCEL, 0);
}

pid_t Spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// The person's gestures, one xdotool run each (xdotool's "type" and "key" take every word after
// them), started one after the other from the frame's own loop: the first waits for the frame's
// window on the desktop; the events reach the program in order.
void Poll(HWND, UINT, UINT_PTR id, DWORD) {
  FrameRun* run = g_run;
  int status = 0;
  if (run->current > 0) {
    if (waitpid(run->current, &status, WNOHANG) != run->current) return;
    run->current = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) run->failedStep = static_cast<int>(run->next);
  }
  if (run->failedStep >= 0 || run->next == run->steps.size()) {
    KillTimer(nullptr, id);
    return;
  }
  run->current = Spawn(run->steps[run->next++]);
  if (run->current <= 0) run->failedStep = static_cast<int>(run->next);
}

// The frame is shown with the settings page: the gestures are laid out from its controls.
void Shown(void* context, HWND frame) {
  auto* run = static_cast<FrameRun*>(context);
  run->frame = frame;
  HWND page = nullptr;
  char cls[32];
  for (HWND c = GetWindow(frame, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (GetClassNameA(c, cls, sizeof cls) && std::strcmp(cls, "#32770") == 0) page = c;
  if (!page) return;
  auto click = [&](HWND parent, int id) {
    return std::vector<std::string>{"xdotool", "mousemove", "--sync", Centre(parent, id, true),
                                    Centre(parent, id, false), "click", "1"};
  };
  run->steps = {
      {"xdotool", "search", "--sync", "--onlyvisible", "--name", "Deinterlace Filter .*Properties"},
      click(page, kAddSegment),  // the pointer adds a segment
      click(page, kSegmentSeconds),  // the keyboard gives its start: 5 s, Tab, 250 ms
      {"xdotool", "key", "ctrl+a"},
      {"xdotool", "type", "5"},
      {"xdotool", "key", "Tab"},
      {"xdotool", "type", "250"},
      click(page, kSegmentOpNoDeint),
      click(frame, IDOK),
  };
  SetTimer(nullptr, 0, 20, &Poll);
}

void Applied(void* context, HWND frame) {
  auto* run = static_cast<FrameRun*>(context);
  char cls[32];
  for (HWND c = GetWindow(frame, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!GetClassNameA(c, cls, sizeof cls) || std::strcmp(cls, "#32770") != 0) continue;
    HWND list = GetDlgItem(c, kSegmentList);
    const auto n = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      char buf[256] = {};
      SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
      run->linesAtApply.push_back(buf);
    }
  }
}

std::string ShowSettings() {
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::vector<std::string> args = {HVPDEINT_TOOL, "--show-settings"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  if (rc == 0) {
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    waitpid(pid, nullptr, 0);
  }
  close(fds[0]);
  return out;
}

TEST(SettingsPageOnTheDesktop, ASegmentAddedWithPointerAndKeysIsWhatHvpdeintFindsStored) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  ASSERT_TRUE(hvp::user::UsingGtkDisplay());
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSettingsRegistryKey);

  // The filter and the page from the module's class table (linked in); the frame makes the page
  // by its class through CoCreateInstance, which finds it in the platform's table.
  IClassFactory* filterFactory = nullptr;
  IClassFactory* pageFactory = nullptr;
  ASSERT_EQ(S_OK, HvpDllGetClassObject(g_Templates, g_cTemplates, CLSID_HVPDeinterlace, IID_IClassFactory,
                                       reinterpret_cast<void**>(&filterFactory)));
  ASSERT_EQ(S_OK, HvpDllGetClassObject(g_Templates, g_cTemplates, CLSID_DeinterlacePropertyPage, IID_IClassFactory,
                                       reinterpret_cast<void**>(&pageFactory)));
  IUnknown* filter = nullptr;
  ASSERT_EQ(S_OK, filterFactory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&filter)));
  filterFactory->Release();
  ASSERT_EQ(S_OK, CoRegisterPlatformClass(CLSID_DeinterlacePropertyPage, pageFactory));

  FrameRun run;
  g_run = &run;
  HvpPropertyFrameEvents events;
  events.context = &run;
  events.shown = &Shown;
  events.applied = &Applied;
  UINT_PTR guard = SetTimer(nullptr, 0, 30000, &Guard);
  EXPECT_EQ(S_OK, HvpCreatePropertyFrame(nullptr, 40, 40, u"HALO Video Deinterlace Filter (2.0)", 1, &filter, 1,
                                         &CLSID_DeinterlacePropertyPage, 0, &events));
  KillTimer(nullptr, guard);
  if (run.current > 0) {
    kill(run.current, SIGKILL);
    waitpid(run.current, nullptr, 0);
  }
  EXPECT_EQ(run.failedStep, -1) << "an xdotool run failed";
  EXPECT_EQ(run.next, run.steps.size()) << "gestures made: " << run.next;
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.linesAtApply, (std::vector<std::string>{" 0 : 0 : 5 . 250 ( N )", ""}));

  CoRevokePlatformClass(CLSID_DeinterlacePropertyPage);
  pageFactory->Release();
  filter->Release();  // the filter stores its settings as it goes
  CoUninitialize();

  const std::string shown = ShowSettings();
  EXPECT_NE(shown.find("SegmentsCount = 1\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Segment[0] = 00:00:05.250 frame 0, pass, 1,1,1,deint\n"), std::string::npos) << shown;
}

}  // namespace
