// The file dialogs on the GTK display (run under xvfb-run): GTK's file chooser comes up modal to
// its owner with the caller's title, folder and filter; a person, played by xdotool, types a name
// and presses Enter, clicks Save where it is on the screen, picks a file, answers our questions,
// or presses Escape; the caller gets what the same rules as headless make of it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/comdlg/comdlg.h"
#include "platform/user/dialog.h"
#include "platform/user/dialog_template.h"
#include "platform/user/display.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

const char kFilter[] = "Settings Files(*.ini)\0*.ini\0All Files (*.*)\0*.*\0";

const char* const kOwner = R"(
DIALOG 1 0, 0, 120, 40
STYLE WS_POPUP | WS_CAPTION
CAPTION "Owner"
FONT 8, "MS Sans Serif"
BEGIN
  DEFPUSHBUTTON "&Export", 1194, 10, 10, 50, 14
END
)";

int Spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What the person waits for before acting: the chooser with the keyboard, a menu it opened, or
// one of our message boxes (its caption) with the keyboard.
enum class Wait { kChooser, kMenu, kBox };
struct Step {
  Wait wait = Wait::kChooser;
  std::string caption;               // message box
  std::vector<std::string> xdotool;  // what the person does then
  bool clickAccept = false;          // or: a click on the chooser's Save / Open button
  bool clickFilter = false;          // or: a click on its list of filters
  bool quit = false;                 // or: the program is told to end (WM_QUIT)
};

struct Seen {
  std::string title, folder, name, filter;
  bool filterShowsUpperIni = false, filterShowsTxt = false;
  bool transientForOwner = false, modal = false, ownerEnabled = true;
};

struct Person {
  HWND owner = nullptr;
  std::vector<Step> steps;
  size_t next = 0;
  std::vector<Seen> seen;  // at each step taken in the chooser
  std::vector<std::string> boxes;  // text of each message box answered
  std::string screenshot;  // taken at the first chooser step when set
  bool shot = false;
  int failed = 0;          // xdotool failures
  int ticks = 0;
  bool timedOut = false;
} g_person;

// The chooser on screen (with the keyboard, when asked).
GtkWindow* ShownChooser(bool active) {
  GtkWindow* found = nullptr;
  GList* tops = gtk_window_list_toplevels();
  for (GList* t = tops; t; t = t->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(t->data) && gtk_widget_get_mapped(GTK_WIDGET(t->data)) &&
        (!active || gtk_window_is_active(GTK_WINDOW(t->data))))
      found = GTK_WINDOW(t->data);
  g_list_free(tops);
  return found;
}

// A pop-up menu on screen (a list opened from the chooser).
bool ShownMenu() {
  bool found = false;
  GList* tops = gtk_window_list_toplevels();
  for (GList* t = tops; t; t = t->next)
    if (gtk_window_get_window_type(GTK_WINDOW(t->data)) == GTK_WINDOW_POPUP && gtk_widget_get_mapped(GTK_WIDGET(t->data)) &&
        GTK_IS_MENU(gtk_bin_get_child(GTK_BIN(t->data))))
      found = true;
  g_list_free(tops);
  return found;
}

// The first visible widget of the type inside w (the chooser's own parts included).
GtkWidget* FindVisible(GtkWidget* w, GType type) {
  if (G_TYPE_CHECK_INSTANCE_TYPE(w, type) && gtk_widget_is_visible(w)) return w;
  if (!GTK_IS_CONTAINER(w)) return nullptr;
  struct Search {
    GType type;
    GtkWidget* found = nullptr;
  } search{type};
  gtk_container_forall(GTK_CONTAINER(w), [](GtkWidget* child, gpointer data) {
    auto* s = static_cast<Search*>(data);
    if (!s->found) s->found = FindVisible(child, s->type);
  }, &search);
  return search.found;
}

// A click in the middle of a widget of the window, where the desktop shows it.
std::vector<std::string> ClickOn(GtkWindow* window, GtkWidget* widget) {
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  int x = 0, y = 0, ox = 0, oy = 0;
  gtk_widget_translate_coordinates(widget, GTK_WIDGET(window), a.width / 2, a.height / 2, &x, &y);
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window)), &ox, &oy);
  // (Without --sync, which waits for ever when the pointer is there already.)
  return {"mousemove", std::to_string(ox + x), std::to_string(oy + y), "click", "1"};
}

// Runs inside whatever loop the thread is in (the chooser's, a message box's) as a person would
// look at the screen now and then.
void Look(HWND, UINT, UINT_PTR, DWORD) {
  Person& p = g_person;
  if (++p.ticks > 15000 / 20) p.timedOut = true;
  if (p.timedOut) {
    // Nobody came: whatever is open is closed, so the test ends and fails.
    if (GtkWindow* c = ShownChooser(false)) gtk_dialog_response(GTK_DIALOG(c), GTK_RESPONSE_CANCEL);
    if (HWND a = GetActiveWindow(); a && a != p.owner) EndDialog(a, IDNO);
    return;
  }
  if (p.next >= p.steps.size()) return;
  Step& s = p.steps[p.next];
  if (s.wait == Wait::kMenu) {
    if (!ShownMenu()) return;
  } else if (s.wait == Wait::kChooser) {
    GtkWindow* c = ShownChooser(true);
    if (!c) return;
    gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(c));
    if (!folder) return;  // still reading it
    Seen seen;
    seen.folder = folder;
    g_free(folder);
    seen.title = gtk_window_get_title(c) ? gtk_window_get_title(c) : "";
    if (gtk_file_chooser_get_action(GTK_FILE_CHOOSER(c)) == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(c));
      seen.name = name ? name : "";
      g_free(name);
    }
    if (GtkFileFilter* f = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(c))) {
      seen.filter = gtk_file_filter_get_name(f);
      auto shows = [f](const char* name) {
        GtkFileFilterInfo info{};
        info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
        info.display_name = name;
        return gtk_file_filter_filter(f, &info) != FALSE;
      };
      seen.filterShowsUpperIni = shows("OLD.INI");
      seen.filterShowsTxt = shows("notes.txt");
    }
    seen.transientForOwner = gtk_window_get_transient_for(c) != nullptr &&
                             gtk_window_get_transient_for(c) == hvp::user::Backend().NativeWindow(p.owner);
    seen.modal = gtk_window_get_modal(c);
    seen.ownerEnabled = IsWindowEnabled(p.owner);
    p.seen.push_back(seen);
    if (!p.screenshot.empty() && !p.shot) {
      GdkRectangle r;
      gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(c)), &r);
      p.shot = HvpCaptureScreen(r.x, r.y, r.width, r.height, p.screenshot.c_str(), nullptr);
    }
    if (s.clickAccept) s.xdotool = ClickOn(c, gtk_dialog_get_widget_for_response(GTK_DIALOG(c), GTK_RESPONSE_ACCEPT));
    if (s.clickFilter) {
      GtkWidget* filters = FindVisible(GTK_WIDGET(c), GTK_TYPE_COMBO_BOX);
      if (!filters) return;
      s.xdotool = ClickOn(c, filters);
    }
  } else {
    HWND a = GetActiveWindow();
    char caption[128] = "";
    if (!a || a == p.owner) return;
    GetWindowTextA(a, caption, sizeof caption);
    auto* native = static_cast<GtkWindow*>(hvp::user::Backend().NativeWindow(a));
    if (s.caption != caption || !native || !gtk_window_is_active(native)) return;
    std::string text;
    for (HWND c = GetWindow(a, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      char buf[256] = "";
      GetWindowTextA(c, buf, sizeof buf);
      if (GetDlgCtrlID(c) == 0xFFFF) text = buf;
    }
    p.boxes.push_back(text);
  }
  ++p.next;
  if (s.quit) {
    PostQuitMessage(3);
    return;
  }
  std::vector<std::string> cmd{"xdotool"};
  cmd.insert(cmd.end(), s.xdotool.begin(), s.xdotool.end());
  if (Spawn(cmd) != 0) ++p.failed;
}

class GtkFileChooserTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    ASSERT_TRUE(hvp::user::UsingGtkDisplay());
    dir_ = fs::temp_directory_path() / ("hvp_chooser_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    hvp::user::ResourceScript rs;
    std::string error;
    ASSERT_TRUE(hvp::user::ParseResourceScript(kOwner, &rs, &error)) << error;
    auto bytes = hvp::user::BuildDialogTemplate(rs.dialogs.front().tmpl);
    owner_ = HvpCreateDialogFromBytes(nullptr, bytes.data(), bytes.size(), nullptr,
                                      [](HWND, UINT msg, WPARAM, LPARAM) -> INT_PTR { return msg == WM_INITDIALOG; }, 0);
    ASSERT_NE(owner_, nullptr);
    MoveWindow(owner_, 10, 10, 200, 80, TRUE);
    ShowWindow(owner_, SW_SHOW);
    g_person = Person{};
    g_person.owner = owner_;
    std::memset(buf_, 0x5A, sizeof buf_);
    buf_[0] = '\0';
    // As the import/export page prepares it, with a folder of the test's own.
    ofn_ = OPENFILENAMEA{};
    ofn_.lStructSize = 76;
    ofn_.hwndOwner = GetDlgItem(owner_, 1194);  // a child: the chooser belongs to its top-level
    ofn_.lpstrFilter = kFilter;
    ofn_.nFilterIndex = 1;
    ofn_.lpstrFile = buf_;
    ofn_.nMaxFile = 500;
    ofn_.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    ofn_.lpstrDefExt = "ini";
    ofn_.lpstrInitialDir = dir_.c_str();
  }
  void TearDown() override {
    if (owner_) DestroyWindow(owner_);
    fs::remove_all(dir_);
  }
  // Runs the dialog while the person takes the steps.
  BOOL Ask(bool save, std::vector<Step> steps) {
    g_person.steps = std::move(steps);
    UINT_PTR look = SetTimer(nullptr, 0, 20, &Look);
    BOOL r = save ? GetSaveFileNameA(&ofn_) : GetOpenFileNameA(&ofn_);
    KillTimer(nullptr, look);
    EXPECT_FALSE(g_person.timedOut) << "the person took " << g_person.next << " of " << g_person.steps.size() << " steps";
    EXPECT_EQ(g_person.steps.size(), g_person.next);
    EXPECT_EQ(0, g_person.failed);
    EXPECT_TRUE(IsWindowEnabled(owner_)) << "the owner stays disabled";
    return r;
  }
  std::string Touch(const std::string& name) {
    std::ofstream(dir_ / name) << "[x]\n";
    return (dir_ / name).string();
  }
  static Step Chooser(std::vector<std::string> xdotool) { return Step{Wait::kChooser, "", std::move(xdotool), false, false, false}; }
  static Step Menu(std::vector<std::string> xdotool) { return Step{Wait::kMenu, "", std::move(xdotool), false, false, false}; }
  static Step ClickAccept() { return Step{Wait::kChooser, "", {}, true, false, false}; }
  static Step ClickFilter() { return Step{Wait::kChooser, "", {}, false, true, false}; }
  static Step Quit() { return Step{Wait::kChooser, "", {}, false, false, true}; }
  static Step Box(std::string caption, std::vector<std::string> xdotool) {
    return Step{Wait::kBox, std::move(caption), std::move(xdotool), false, false, false};
  }
  fs::path dir_;
  HWND owner_ = nullptr;
  OPENFILENAMEA ofn_;
  char buf_[600];
};

TEST_F(GtkFileChooserTest, APersonTypesANewNameAndPressesEnter) {
  const char* shots = std::getenv("HVP_SCREENSHOT_DIR");
  g_person.screenshot = std::string(shots ? shots : fs::temp_directory_path().c_str()) + "/hvp_xvfb_save_chooser_" +
                        std::to_string(getpid()) + ".png";
  ofn_.lpstrTitle = "Export settings";
  ASSERT_EQ(TRUE, Ask(true, {Chooser({"type", "exported"}), Chooser({"key", "Return"})}))
      << CommDlgExtendedError();
  EXPECT_EQ(0u, CommDlgExtendedError());
  std::string want = (dir_ / "exported.ini").string();
  EXPECT_EQ(want, buf_);
  EXPECT_EQ(want.size() - strlen("exported.ini"), ofn_.nFileOffset);
  EXPECT_EQ(want.size() - 3, ofn_.nFileExtension);
  EXPECT_EQ(1u, ofn_.nFilterIndex);
  EXPECT_EQ(0u, ofn_.Flags & OFN_EXTENSIONDIFFERENT);
  EXPECT_FALSE(fs::exists(want)) << "the dialog only names the file";
  ASSERT_FALSE(g_person.seen.empty());
  const Seen& s = g_person.seen.front();
  EXPECT_EQ("Export settings", s.title);
  EXPECT_EQ(dir_.string(), s.folder);
  EXPECT_EQ("Settings Files(*.ini)", s.filter);
  EXPECT_TRUE(s.transientForOwner);
  EXPECT_TRUE(s.modal);
  EXPECT_FALSE(s.ownerEnabled);
  EXPECT_TRUE(g_person.boxes.empty());
  // The chooser as the desktop showed it: a picture with more than one colour in it.
  ASSERT_TRUE(g_person.shot);
  GError* err = nullptr;
  GdkPixbuf* pb = gdk_pixbuf_new_from_file(g_person.screenshot.c_str(), &err);
  ASSERT_NE(pb, nullptr);
  EXPECT_GE(gdk_pixbuf_get_width(pb), 400);
  const guchar* px = gdk_pixbuf_get_pixels(pb);
  int n = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb), differ = 0, samples = 0;
  for (int y = 0; y < gdk_pixbuf_get_height(pb); y += 8)
    for (int x = 0; x < gdk_pixbuf_get_width(pb); x += 8, ++samples)
      differ += std::memcmp(px + (gdk_pixbuf_get_height(pb) / 2) * stride, px + y * stride + x * n, 3) != 0;
  EXPECT_GT(differ, samples / 20);
  g_object_unref(pb);
  if (!shots) std::remove(g_person.screenshot.c_str());
}

TEST_F(GtkFileChooserTest, AClickOnSaveWhereItIsOnTheScreenAccepts) {
  ASSERT_EQ(TRUE, Ask(true, {Chooser({"type", "clicked.cfg"}), ClickAccept()})) << CommDlgExtendedError();
  std::string want = (dir_ / "clicked.cfg").string();
  EXPECT_EQ(want, buf_);
  EXPECT_EQ(want.size() - 3, ofn_.nFileExtension);
  EXPECT_NE(0u, ofn_.Flags & OFN_EXTENSIONDIFFERENT);
  ASSERT_FALSE(g_person.seen.empty());
  EXPECT_EQ("Save As", g_person.seen.front().title);
}

TEST_F(GtkFileChooserTest, ReplacingAnExistingFileIsAskedAboutFirst) {
  std::string existing = Touch("existing.ini");
  // As typed, the name has no extension: only with the default one is it the existing file. (The
  // chooser offers "existing.ini" under the name field meanwhile; Enter passes it by.)
  ASSERT_EQ(TRUE, Ask(true, {Chooser({"type", "existing"}), Chooser({"key", "Return"}),
                             Box("Save As", {"key", "Return"})}))  // Yes, the default button
      << CommDlgExtendedError();
  EXPECT_EQ(existing, buf_);
  ASSERT_EQ(1u, g_person.boxes.size());
  EXPECT_EQ("existing.ini already exists.\nDo you want to replace it?", g_person.boxes[0]);
}

TEST_F(GtkFileChooserTest, APersonPicksAnotherFilterAndAnExistingFileInTheOpenDialog) {
  Touch("a.ini");
  std::string notes = Touch("notes.txt");
  ofn_.lpstrTitle = "Import settings";
  // The filter list opens on a click; the next entry down is "All Files (*.*)".
  ASSERT_EQ(TRUE, Ask(false, {ClickFilter(), Menu({"key", "Down", "Return"}), Chooser({"key", "ctrl+l"}),
                              Chooser({"type", "notes.txt"}), Chooser({"key", "Return"})}))
      << CommDlgExtendedError();
  EXPECT_EQ(notes, buf_);
  EXPECT_EQ(2u, ofn_.nFilterIndex);
  EXPECT_NE(0u, ofn_.Flags & OFN_EXTENSIONDIFFERENT);
  ASSERT_EQ(4u, g_person.seen.size());
  EXPECT_EQ("Import settings", g_person.seen.front().title);
  EXPECT_EQ("Settings Files(*.ini)", g_person.seen.front().filter);
  EXPECT_EQ("All Files (*.*)", g_person.seen[1].filter);
  // Patterns match either case, as Windows names do; "*.*" is every file.
  EXPECT_TRUE(g_person.seen[0].filterShowsUpperIni);
  EXPECT_FALSE(g_person.seen[0].filterShowsTxt);
  EXPECT_TRUE(g_person.seen[1].filterShowsTxt);
  EXPECT_EQ(dir_.string(), g_person.seen.front().folder);
}

TEST_F(GtkFileChooserTest, AMissingFileIsRefusedAndEscapeThenCancels) {
  Touch("a.ini");
  ASSERT_EQ(FALSE, Ask(false, {Chooser({"key", "ctrl+l"}), Chooser({"type", "missing"}), Chooser({"key", "Return"}),
                               Box("Open", {"key", "Return"}), Chooser({"key", "Escape"})}));
  EXPECT_EQ(0u, CommDlgExtendedError());
  EXPECT_STREQ("", buf_);
  EXPECT_EQ(static_cast<char>(0x5A), buf_[1]) << "nothing written on cancel";
  ASSERT_EQ(1u, g_person.boxes.size());
  EXPECT_EQ("missing.ini\nFile not found.\nCheck the file name and try again.", g_person.boxes[0]);
  // Asked again in the same folder.
  ASSERT_GE(g_person.seen.size(), 4u);
  EXPECT_EQ(dir_.string(), g_person.seen.back().folder);
}

TEST_F(GtkFileChooserTest, APathLongerThanTheBufferIsRefusedAsHeadless) {
  ofn_.nMaxFile = static_cast<DWORD>(dir_.string().size() + 5);  // room for "/a.in" and no more
  ASSERT_EQ(FALSE, Ask(true, {Chooser({"type", "a"}), Chooser({"key", "Return"})}));
  EXPECT_EQ(FNERR_BUFFERTOOSMALL, CommDlgExtendedError());
  WORD need;
  std::memcpy(&need, buf_, sizeof need);
  EXPECT_EQ((dir_ / "a.ini").string().size() + 1, need);
  EXPECT_EQ(static_cast<char>(0x5A), buf_[ofn_.nMaxFile]) << "written past the buffer";
}

TEST_F(GtkFileChooserTest, TheInitialNameIsShownAndAQuitEndsTheChooserAsACancel) {
  fs::create_directories(dir_ / "sub");
  std::strcpy(buf_, "sub/preset");
  ASSERT_EQ(FALSE, Ask(true, {Quit()}));
  EXPECT_EQ(0u, CommDlgExtendedError());
  EXPECT_STREQ("sub/preset", buf_);
  ASSERT_EQ(1u, g_person.seen.size());
  EXPECT_EQ((dir_ / "sub").string(), g_person.seen[0].folder);
  EXPECT_EQ("preset", g_person.seen[0].name);
  EXPECT_EQ(nullptr, ShownChooser(false));
  // The quit is left for the program's own loop.
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(static_cast<UINT>(WM_QUIT), m.message);
  EXPECT_EQ(3u, m.wParam);
}

TEST(GtkFileChooser, OtherThreadsHaveNoChooser) {
  // GTK belongs to the thread that shows the windows; elsewhere nobody answers.
  ASSERT_TRUE(hvp::user::UsingGtkDisplay());
  BOOL r = TRUE;
  DWORD error = 0;
  std::thread([&] {
    char file[64] = "";
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    r = GetOpenFileNameA(&ofn);
    error = CommDlgExtendedError();
  }).join();
  EXPECT_EQ(FALSE, r);
  EXPECT_EQ(CDERR_DIALOGFAILURE, error);
}

}  // namespace
