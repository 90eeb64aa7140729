// The file dialogs on the GTK display: a GtkFileChooserDialog, in the process (the same chooser on
// every desktop, and its events arrive through the same GLib main context as our windows'; a
// portal chooser would live in another process). It is shown modal and transient for the owner's
// top-level window, which is disabled meanwhile, and this thread's message loop runs until the
// chooser answers, as under a modal dialog: the owner's timers, painting and messages from other
// threads go on, and GTK's events come in through the display's wait.
// The chooser only names the file; what the name means (folder, default extension, the checks and
// the overwrite question) is decided by the caller for every display alike.
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/comdlg/file_chooser_gtk.h"
#include "platform/user/display.h"

namespace fs = std::filesystem;

namespace hvp::comdlg {
namespace {

bool IsDir(const fs::path& p) {
  struct stat st;
  return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool IsFile(const fs::path& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// A Windows filter pattern as GTK's: "*.*" is every file, and letters match either case, as file
// names do on Windows ("*.ini" also shows "A.INI").
std::string GtkPattern(std::string p) {
  if (p == "*.*") return "*";
  if (p.find('[') != std::string::npos) return p;
  std::string out;
  for (char c : p) {
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      out += '[';
      out += static_cast<char>(std::tolower(u));
      out += static_cast<char>(std::toupper(u));
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> SplitPatterns(const std::string& list) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at <= list.size()) {
    size_t end = list.find(';', at);
    if (end == std::string::npos) end = list.size();
    std::string p = list.substr(at, end - at);
    size_t b = p.find_first_not_of(" \t"), e = p.find_last_not_of(" \t");
    if (b != std::string::npos) out.push_back(p.substr(b, e - b + 1));
    at = end + 1;
  }
  return out;
}

struct Run {
  GtkFileChooser* chooser = nullptr;
  std::vector<GtkFileFilter*> filters;
  DWORD thread = 0;
  bool ended = false;
  HvpFileDialogAnswer answer;
};

// Connected after the chooser's own handler, which holds an accept back (stops the emission) until
// its checks of the typed name are done and then answers again: this sees the final answer only.
void OnResponse(GtkDialog*, gint response, gpointer data) {
  auto* run = static_cast<Run*>(data);
  if (run->ended) return;
  run->ended = true;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(run->chooser)) {
      run->answer.chosen = true;
      run->answer.name = name;
      g_free(name);
    }
    GtkFileFilter* chosen = gtk_file_chooser_get_filter(run->chooser);
    for (size_t i = 0; i < run->filters.size(); ++i)
      if (run->filters[i] == chosen) run->answer.filterIndex = static_cast<DWORD>(i + 1);
  }
  // The loop below may be waiting for a message: give it one.
  PostThreadMessageA(run->thread, WM_NULL, 0, 0);
}

// GTK greys the accept button while the name field is empty and brings it back only 150 ms after
// the name changes; a name typed and entered within that time was dropped without a word (the
// chooser's checks end by activating the default button, and a greyed one is passed over). The
// button stays usable, as Windows' is: with no name, the chooser's checks refuse it themselves.
void KeepSensitive(GtkWidget* button, GParamSpec*, gpointer) {
  if (!gtk_widget_get_sensitive(button)) gtk_widget_set_sensitive(button, TRUE);
}

// The chooser sizes itself from its font, not from the screen, and can come out larger than a
// small one (1024 x 768 at 96 dpi already); where no window manager fits it in, its buttons
// would be off the screen. It is kept within the work area of the owner's monitor.
void FitOnScreen(GtkWindow* dialog, GtkWindow* parent) {
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return;
  GdkWindow* pw = parent ? gtk_widget_get_window(GTK_WIDGET(parent)) : nullptr;
  GdkMonitor* m = pw ? gdk_display_get_monitor_at_window(d, pw) : gdk_display_get_primary_monitor(d);
  if (!m) m = gdk_display_get_monitor(d, 0);
  if (!m) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(m, &area);
  GdkGeometry g{};
  // Room for a window manager's frame around it.
  g.max_width = std::max(area.width * 9 / 10, 320);
  g.max_height = std::max(area.height * 9 / 10, 240);
  gtk_window_set_geometry_hints(dialog, nullptr, &g, GDK_HINT_MAX_SIZE);
}

}  // namespace

HvpFileDialogAnswer AskWithGtkFileChooser(const HvpFileDialogRequest& req) {
  HWND top = req.owner && IsWindow(req.owner) ? GetAncestor(req.owner, GA_ROOT) : nullptr;
  auto* parent = static_cast<GtkWindow*>(top ? hvp::user::Backend().NativeWindow(top) : nullptr);
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      req.title.c_str(), parent, req.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
      "_Cancel", GTK_RESPONSE_CANCEL, req.save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  FitOnScreen(GTK_WINDOW(dialog), parent);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  Run run;
  run.chooser = GTK_FILE_CHOOSER(dialog);
  run.thread = GetCurrentThreadId();
  gtk_file_chooser_set_local_only(run.chooser, TRUE);
  // Replacing a file is asked by the caller, after the default extension is added to the name.
  gtk_file_chooser_set_do_overwrite_confirmation(run.chooser, FALSE);
  if (GtkWidget* accept = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT))
    g_signal_connect(accept, "notify::sensitive", G_CALLBACK(KeepSensitive), nullptr);

  for (const auto& [desc, patterns] : req.filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, desc.c_str());
    for (const std::string& p : SplitPatterns(patterns)) gtk_file_filter_add_pattern(f, GtkPattern(p).c_str());
    gtk_file_chooser_add_filter(run.chooser, f);  // the chooser owns it
    run.filters.push_back(f);
  }
  if (req.filterIndex >= 1 && req.filterIndex <= run.filters.size())
    gtk_file_chooser_set_filter(run.chooser, run.filters[req.filterIndex - 1]);

  // The folder: the caller's, else the current one (names come back absolute); the initial name
  // may carry a folder of its own.
  std::error_code ec;
  fs::path folder = req.initialDir.empty() ? fs::current_path(ec) : fs::absolute(req.initialDir, ec);
  if (!IsDir(folder)) folder = fs::current_path(ec);
  fs::path name;
  if (!req.initialName.empty()) {
    fs::path p(req.initialName);
    if (p.is_relative()) p = folder / p;
    p = p.lexically_normal();
    if (IsDir(p)) {
      folder = p;
    } else {
      if (IsDir(p.parent_path())) folder = p.parent_path();
      name = p.filename();
    }
  }
  if (!req.save && !name.empty() && IsFile(folder / name)) {
    gtk_file_chooser_set_filename(run.chooser, (folder / name).c_str());
  } else {
    if (IsDir(folder)) gtk_file_chooser_set_current_folder(run.chooser, folder.c_str());
    if (req.save && !name.empty()) gtk_file_chooser_set_current_name(run.chooser, name.c_str());
  }

  g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), &run);
  // Closed from the desktop or with Escape: the dialog answers GTK_RESPONSE_DELETE_EVENT and would
  // then destroy itself; it is destroyed below, once.
  g_signal_connect(dialog, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean { return TRUE; }), nullptr);
  bool disabled = top && IsWindowEnabled(top);
  if (disabled) EnableWindow(top, FALSE);
  // Shown, then presented: presenting a shown window also gives it the keyboard where no window
  // manager would (as the display does for our windows).
  gtk_widget_show(dialog);
  gtk_window_present(GTK_WINDOW(dialog));

  bool quit = false;
  int quitCode = 0;
  while (!run.ended) {
    MSG m;
    if (!GetMessageA(&m, nullptr, 0, 0)) {
      // The program is ending: the chooser is cancelled and the quit left for the outer loop.
      quit = true;
      quitCode = static_cast<int>(m.wParam);
      break;
    }
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  gtk_widget_destroy(dialog);
  if (disabled) EnableWindow(top, TRUE);
  if (top && IsWindow(top)) {
    SetActiveWindow(top);
    if (auto* again = static_cast<GtkWindow*>(hvp::user::Backend().NativeWindow(top))) gtk_window_present(again);
  }
  if (quit) {
    PostQuitMessage(quitCode);
    return HvpFileDialogAnswer{};
  }
  return run.answer;
}

}  // namespace hvp::comdlg
