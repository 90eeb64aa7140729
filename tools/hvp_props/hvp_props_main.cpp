// hvp-props: opens the deinterlacing filter's property pages in the property frame. OK and Apply
// write the pages' copies to the filter, which stores its settings in the registry when it is
// released at the end, so the next hvpdeint run uses them.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/com/activation.h"
#include "platform/dshow/pages/property_frame.h"
#include "platform/user/controls.h"
#include "platform/user/display.h"
#include "tools/hvp_props/filter_pages.h"
#include "tools/hvp_props/help_path.h"
#include "tools/hvp_props/preview.h"

namespace {

constexpr int kExitUsage = 2, kExitInput = 3, kExitFilter = 4, kExitOutput = 5;

const char kUsage[] =
    "usage: hvp-props [--input FILE [--preview]] [--page N] [--screenshot FILE] [--print-layout]\n"
    "                 [--module PATH]\n"
    "Opens the property pages of the HALO Video Deinterlace Filter (2.0) in a property frame: one tab\n"
    "per page, OK, Cancel, Apply and Help. OK and Apply write the pages' settings to the filter; the\n"
    "filter stores them in the registry when the program ends, so the next hvpdeint run uses them.\n"
    "Cancel (or Esc) leaves them as they were. Ctrl+Tab moves between the tabs; F1 opens the filter's\n"
    "help page.\n"
    "\n"
    "  --input FILE       connect the filter to the video of FILE first (through FFmpeg), so that the\n"
    "                     pages know the frame size\n"
    "  --preview          with --input: a window shows the filter's picture of the first frame,\n"
    "                     refreshed after each Apply\n"
    "  --page N           show the N-th tab first (counting from 1)\n"
    "  --screenshot FILE  write a PNG picture of the frame once it is laid out, then close it (Cancel);\n"
    "                     with --preview, the preview's picture goes to FILE-preview.png\n"
    "  --print-layout     print the screen rectangles of the frame, its tabs, its buttons and the\n"
    "                     controls of the page shown, once laid out (for scripts that drive the\n"
    "                     window), then the line \"ready\"\n"
    "  --module PATH      take the filter from the module at PATH\n"
    "  --help, --version\n"
    "\n"
    "The filter comes from the registered class, else --module PATH, else the installed module, else\n"
    "the built module; its pages are the module's page classes built into hvp-props (a page's\n"
    "dialog lives in the program's own window system). When the registry has no help folder\n"
    "list (HKLM \"SOFTWARE\\HALO Systems, Inc.\\DShow\\Help\", value \"Path\"), the folder beside the\n"
    "module, which holds the help pages, is written there; an existing value is left alone. The\n"
    "window appears on the desktop when DISPLAY is set; without one the frame is laid out headless\n"
    "(useful with --screenshot). The registry is $HVP_REGISTRY, else\n"
    "${XDG_DATA_HOME:-~/.local/share}/hvp/registry.db.\n"
    "Exit codes: 0 closed, 2 usage, 3 input file, 4 filter or pages, 5 screenshot not written.\n";

struct Options {
  std::string input, screenshot, module;
  bool preview = false, printLayout = false;
  // The command line counts from 1, so --page 2 is stored here as 1.
  ULONG page = 0;  // counted from 0
};

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "hvp-props: %s\n", message.c_str());
  return code;
}

// What the frame's callbacks share with Main. It lives on Main's stack for the whole frame call,
// and a screenshot failure is kept here because the callbacks return nothing.
struct Run {
  const Options* options = nullptr;
  hvpprops::InputGraph* graph = nullptr;
  bool screenshotFailed = false;
  std::string previewError;
};

// Prints left, top, width and height in screen coordinates. A window from (40, 40) to (440, 340)
// gives "frame 40 40 400 300".
void PrintRect(const char* what, HWND h, const std::string& extra = {}) {
  RECT r;
  GetWindowRect(h, &r);
  std::printf("%s %ld %ld %ld %ld%s%s\n", what, static_cast<long>(r.left), static_cast<long>(r.top),
              static_cast<long>(r.right - r.left), static_cast<long>(r.bottom - r.top), extra.empty() ? "" : " ",
              extra.c_str());
}

// Scripts read this output, so the order and the fields of the lines are an interface: frame,
// tabs, buttons, controls of the page shown, then "ready".
void PrintLayout(HWND frame) {
  PrintRect("frame", frame);
  HWND tabs = GetDlgItem(frame, IDC_PROPERTY_FRAME_TABS);
  const int n = static_cast<int>(SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    RECT r{};
    SendMessageA(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
    // The item rectangle is relative to the tab control's client area. Only its corner is
    // converted to screen coordinates, as moving the origin leaves width and height unchanged.
    POINT p{r.left, r.top};
    ClientToScreen(tabs, &p);
    std::printf("tab %d %ld %ld %ld %ld\n", i, static_cast<long>(p.x), static_cast<long>(p.y),
                static_cast<long>(r.right - r.left), static_cast<long>(r.bottom - r.top));
  }
  const struct {
    int id;
    const char* name;
  } buttons[] = {{IDOK, "ok"}, {IDCANCEL, "cancel"}, {ID_APPLY_NOW, "apply"}, {IDHELP, "help"}};
  for (const auto& b : buttons) PrintRect((std::string("button ") + b.name).c_str(), GetDlgItem(frame, b.id));
  // The page shown: the frame's child that is a dialog.
  char cls[32];
  for (HWND c = GetWindow(frame, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    // "#32770" is the system's class name for dialogs, which tells the page apart from the frame's
    // buttons and tab control.
    if (!GetClassNameA(c, cls, sizeof cls) || std::strcmp(cls, "#32770") != 0) continue;
    // Controls without an identifier of their own, such as static labels with -1 (0xFFFF in 16
    // bits), are left out because a script could not tell them apart.
    for (HWND k = GetWindow(c, GW_CHILD); k; k = GetWindow(k, GW_HWNDNEXT))
      if (GetDlgCtrlID(k) > 0 && GetDlgCtrlID(k) != 0xFFFF)
        PrintRect(("control " + std::to_string(GetDlgCtrlID(k))).c_str(), k);
  }
  std::puts("ready");
  // Standard output is buffered when it goes to a pipe. Without the flush, a script waiting for
  // "ready" would see nothing while the frame is open.
  std::fflush(stdout);
}

// Called by the frame through events.shown. The layout is printed before the screenshot branch,
// because that branch ends by closing the frame.
void Shown(void* context, HWND frame) {
  auto* run = static_cast<Run*>(context);
  if (run->options->printLayout) PrintLayout(frame);
  if (!run->options->screenshot.empty()) {
    if (!HvpRenderWindowToPng(frame, run->options->screenshot.c_str())) run->screenshotFailed = true;
    if (HWND preview = run->graph ? run->graph->PreviewWindow() : nullptr) {
      std::filesystem::path p(run->options->screenshot);
      // The stem drops the extension, so "shots/a.png" gives "shots/a-preview.png" in the same
      // folder.
      p.replace_filename(p.stem().string() + "-preview.png");
      if (!HvpRenderWindowToPng(preview, p.string().c_str())) run->screenshotFailed = true;
    }
    // Posted, not sent, so this callback returns before the frame handles the Cancel.
    PostMessageA(frame, WM_COMMAND, IDCANCEL, 0);
  }
}

// Called by the frame through events.applied. A refresh that fails is only reported on standard
// error; the frame stays open and the exit code does not change.
void Applied(void* context, HWND) {
  auto* run = static_cast<Run*>(context);
  std::string error;
  if (run->graph && run->graph->PreviewWindow() && !run->graph->Refresh(&error))
    std::fprintf(stderr, "hvp-props: preview: %s\n", error.c_str());
}

// Opens the filter, connects the input if there is one, shows the frame, then takes everything
// down in reverse. The caller must have started COM on this thread.
int Main(const Options& o) {
  hvpprops::FilterPages f;
  std::string error;
  f = hvpprops::OpenFilter(o.module, &error);
  if (!f.filter) return Fail(kExitFilter, error);
  // The result is ignored on purpose: without the help folder the pages can still be shown. The
  // folder is the one that holds the module.
  if (!f.modulePath.empty())
    hvpprops::WriteHelpPathIfMissing(std::filesystem::path(f.modulePath).parent_path().string());

  // Declared after f, so on each way out it is destroyed first, and its borrowed filter pointer
  // does not outlive the filter.
  hvpprops::InputGraph graph;
  if (!o.input.empty()) {
    // The input is connected before the frame is created, so the frame size is already known to
    // the filter when its pages open.
    if (!graph.Open(o.input, f.filter.get(), &error)) {
      // The graph holds references to the filter, so it is closed first; f.Release can then drop
      // the last one.
      graph.Close();
      f.Release();
      return Fail(kExitInput, error);
    }
    if (o.preview && !graph.OpenPreview(&error)) {
      graph.Close();
      f.Release();
      return Fail(kExitInput, "preview: " + error);
    }
  }

  Run run;
  run.options = &o;
  run.graph = &graph;
  HvpPropertyFrameEvents events;
  events.context = &run;
  events.shown = &Shown;
  events.applied = &Applied;
  events.startPage = o.page;
  IUnknown* objects[] = {f.filter.get()};
  // Returns once the frame is closed, so run, events and objects may live on this stack. One
  // object is passed, with all the page classes the filter named.
  HRESULT hr = HvpCreatePropertyFrame(nullptr, 40, 40, f.name.c_str(), 1, objects, static_cast<ULONG>(f.pages.size()),
                                      f.pages.data(), LOCALE_USER_DEFAULT, &events);
  // Closing the graph before f.Release matters here as well: while the graph still refers to the
  // filter, releasing f would not end it and its settings would not be stored yet.
  graph.Close();
  f.Release();  // the filter stores its settings as it goes
  // Results are looked at only after the cleanup, so the filter is released even when the frame or
  // a screenshot failed. A frame failure takes precedence over a screenshot failure.
  if (FAILED(hr)) return Fail(kExitFilter, "no property page of the filter could be shown (" + hvpprops::HresultText(hr) + ")");
  if (run.screenshotFailed) return Fail(kExitOutput, "cannot write the screenshot '" + o.screenshot + "'");
  return 0;
}

}  // namespace

#if defined(__SANITIZE_THREAD__)
// This program both decodes video (FFmpeg's threads) and draws text (pango's fontconfig thread),
// each of which has suppressions of its own: it needs both sets (see tools/media/ffmpeg_reader.cpp
// and platform/gdi/gdi_objects.cpp).
extern "C" const char* __tsan_default_suppressions() {
  // ThreadSanitizer's runtime looks this function up by its C name. A "race:" line drops reports
  // whose stacks match the library; "called_from_lib:" ignores intercepted calls made from it.
  return "race:libavutil.so\nrace:libavcodec.so\nrace:libswscale.so\n"
         "race:libfontconfig.so\nrace:libglib-2.0.so\nrace:libpango\nrace:libharfbuzz\n"
         "called_from_lib:libfontconfig.so.1\n";
}
#endif

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument and advances i, so the loop does not read it as an option. It is not
    // inspected: "--input --preview" makes "--preview" the file name.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--version") {
      std::puts("hvp-props " HVP_VERSION);
      return 0;
    } else if (a == "--input") {
      if (!value(&o.input)) return Fail(kExitUsage, "--input needs a file");
    } else if (a == "--screenshot") {
      if (!value(&o.screenshot)) return Fail(kExitUsage, "--screenshot needs a file");
    } else if (a == "--module") {
      if (!value(&o.module)) return Fail(kExitUsage, "--module needs a path");
    } else if (a == "--page") {
      std::string n;
      // The checks run left to right, so std::stoi sees only one to four digits and cannot throw.
      // "0" is refused as below 1, and "12" is stored as 11.
      if (!value(&n) || n.empty() || n.find_first_not_of("0123456789") != std::string::npos || n.size() > 4 ||
          std::stoi(n) < 1)
        return Fail(kExitUsage, "--page needs a tab number (1, 2, ...)");
      o.page = static_cast<ULONG>(std::stoi(n) - 1);
    } else if (a == "--preview") {
      o.preview = true;
    } else if (a == "--print-layout") {
      o.printLayout = true;
    } else {
      std::fprintf(stderr, "hvp-props: unknown argument '%s'\n%s", a.c_str(), kUsage);
      return kExitUsage;
    }
  }
  // Checked after the loop so that --preview may come before --input.
  if (o.preview && o.input.empty()) return Fail(kExitUsage, "--preview needs --input FILE");

  // The frame's thread: the pages and their windows live on it.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return Fail(kExitFilter, "COM did not start");
  // Main's local COM pointers are gone when it returns, which has to happen before CoUninitialize.
  const int code = Main(o);
  CoUninitialize();
  return code;
}
