// Pictures of windows: a dialog renders to PNG at 1x and 2x; controls paint their state.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/platform/user/user_test_util.h"

using namespace hvp_test;

namespace {

// The fonts are fixed for this program: fontconfig sees only DejaVu, and "Sans" is DejaVu Sans,
// so pictures can be compared with a stored one.
const bool kFixedFonts = [] {
  // The process id in the name keeps test runs at the same time from sharing a directory or a font
  // cache.
  auto dir = std::filesystem::temp_directory_path() / ("hvp-fonts-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream conf(dir / "fonts.conf");
  conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
       << "<dir>/usr/share/fonts/truetype/dejavu</dir>\n<cachedir>" << (dir / "cache").string() << "</cachedir>\n"
       << "<match target=\"pattern\"><test name=\"family\"><string>Sans</string></test>"
       << "<edit name=\"family\" mode=\"assign\" binding=\"strong\"><string>DejaVu Sans</string></edit></match>\n"
       << "</fontconfig>\n";
  // Closed here so that the whole text is on disk before fontconfig is pointed at it.
  conf.close();
  // Fontconfig reads this variable when it loads its configuration, so it must be set before the
  // first text is drawn. An initializer at namespace scope runs before the tests do.
  setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);
  // atexit takes a plain function, so the lambda cannot capture dir and builds the same path again
  // from the process id. The error_code form of remove_all reports failure without throwing during
  // exit.
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / ("hvp-fonts-" + std::to_string(getpid())), ec);
  });
  return true;
}();

// The tests find controls by these ids and the stored picture shows this layout, so a change here
// needs a new reference picture. The up-down 1006 must come right after the edit 1005, because
// UDS_AUTOBUDDY takes the control before it as its buddy.
const char* const kDialog = R"(
DIALOG 100 10, 10, 260, 100
STYLE WS_POPUP | WS_VISIBLE
FONT 8, "MS Sans Serif"
BEGIN
  LTEXT "Label text", 1000, 4, 4, 60, 10
  AUTOCHECKBOX "&Check box", 1001, 4, 16, 70, 10
  GROUPBOX "Group", 1002, 80, 4, 90, 44
  AUTORADIOBUTTON "Radio &1", 1003, 86, 16, 60, 10, WS_GROUP
  AUTORADIOBUTTON "Radio &2", 1004, 86, 30, 60, 10
  CONTROL "Sunken info", 1013, "Static", SS_LEFT | SS_SUNKEN, 4, 52, 166, 20
  DEFPUSHBUTTON "OK", 1, 60, 80, 50, 14
  PUSHBUTTON "Cancel", 2, 120, 80, 50, 14, WS_DISABLED
  EDITTEXT 1005, 180, 4, 40, 12, ES_NUMBER
  CONTROL "", 1006, "msctls_updown32", UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT, 0, 0, 10, 12
  LISTBOX 1007, 180, 20, 70, 30, WS_VSCROLL
  COMBOBOX 1008, 180, 54, 70, 60, CBS_DROPDOWNLIST
  CONTROL "", 1009, "SysTabControl32", 0, 180, 70, 70, 26
END
)";

// Where pictures go: HVP_TEST_PNG_DIR keeps them for a person to look at.
std::string PngPath(const char* name) {
  const char* dir = std::getenv("HVP_TEST_PNG_DIR");
  std::filesystem::path p = dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
  return (p / (std::string(name) + "_" + std::to_string(getpid()) + ".png")).string();
}

// Stays 0 by 0 when the file cannot be read, which matches no real window's size.
struct PngSize {
  int w = 0, h = 0;
};
// Reads the header alone: 8 bytes of signature, 4 of chunk length, 4 of chunk type, then width at
// offset 16 and height at 20.
PngSize ReadPngSize(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  unsigned char head[24] = {};
  size_t n = std::fread(head, 1, 24, f);
  std::fclose(f);
  if (n != 24 || head[1] != 'P') return {};
  // PNG stores numbers with the high byte first: 0, 0, 1, 4 gives 256 + 4 = 260.
  auto be = [&](int o) { return (head[o] << 24) | (head[o + 1] << 16) | (head[o + 2] << 8) | head[o + 3]; };
  return {be(16), be(20)};
}

// Compares exact colours on the screen, so blended edge pixels of text do not count. The right and
// bottom edges of the rectangle are exclusive.
int CountIn(HWND h, COLORREF c, int inset = 0) {
  RECT r;
  GetWindowRect(h, &r);
  InflateRect(&r, -inset, -inset);
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) n += HvpScreenPixel(x, y) == c;
  return n;
}

void Fill(HWND dlg) {
  // The range goes first so that 42 lies inside it when the position is set; UDS_SETBUDDYINT then
  // puts the number in the edit control.
  SendDlgItemMessageA(dlg, 1006, UDM_SETRANGE32, 0, 100);
  SendDlgItemMessageA(dlg, 1006, UDM_SETPOS32, 0, 42);
  for (const char* t : {"First line", "Second", "Third", "Fourth", "Fifth"})
    SendDlgItemMessageA(dlg, 1007, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
  SendDlgItemMessageA(dlg, 1007, LB_SETCURSEL, 1, 0);
  SendDlgItemMessageA(dlg, 1008, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Time"));
  SendDlgItemMessageA(dlg, 1008, CB_SETCURSEL, 0, 0);
  TCITEMA item{TCIF_TEXT, 0, 0, const_cast<char*>("Page"), 0, 0, 0};
  SendDlgItemMessageA(dlg, 1009, TCM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  item.pszText = const_cast<char*>("Other");
  SendDlgItemMessageA(dlg, 1009, TCM_INSERTITEMA, 1, reinterpret_cast<LPARAM>(&item));
  // Lets the repaints caused by the new content finish before a picture is taken.
  HvpPumpMessages(dlg);
}

TEST(Render, DialogToPngAtItsSize) {
  DialogLog log;
  HWND dlg = OpenDialog(kDialog, &log);
  Fill(dlg);
  std::string path = PngPath("dialog");
  ASSERT_TRUE(HvpRenderWindowToPng(dlg, path.c_str()));
  RECT r;
  GetWindowRect(dlg, &r);
  PngSize s = ReadPngSize(path);
  EXPECT_EQ(s.w, r.right - r.left);
  EXPECT_EQ(s.h, r.bottom - r.top);
  // A control alone.
  std::string one = PngPath("checkbox");
  // A child window can be rendered by itself, and the picture then has the child's size.
  ASSERT_TRUE(HvpRenderWindowToPng(GetDlgItem(dlg, 1001), one.c_str()));
  GetWindowRect(GetDlgItem(dlg, 1001), &r);
  EXPECT_EQ(ReadPngSize(one).w, r.right - r.left);
  if (!std::getenv("HVP_TEST_PNG_DIR")) {
    std::filesystem::remove(path);
    std::filesystem::remove(one);
  }
  DestroyWindow(dlg);
}

TEST(Render, ControlsPaintTheirState) {
  DialogLog log;
  HWND dlg = OpenDialog(kDialog, &log);
  HWND check = GetDlgItem(dlg, 1001);
  COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
  int before = CountIn(check, ink);
  // The click lands in the control's centre and pumps messages, so the new state is painted before
  // the second count.
  Click(dlg, 1001);
  int after = CountIn(check, ink);
  EXPECT_GE(after - before, 15);  // the tick
  // The dialog's face, the sunken static's edge, the default button's black frame.
  RECT r;
  GetWindowRect(GetDlgItem(dlg, 1013), &r);
  // Sunken means shadow at the top left and highlight at the bottom right, the reverse of a raised
  // edge.
  EXPECT_EQ(HvpScreenPixel(r.left, r.top), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(HvpScreenPixel(r.right - 1, r.bottom - 1), GetSysColor(COLOR_BTNHIGHLIGHT));
  GetWindowRect(GetDlgItem(dlg, 1), &r);
  EXPECT_EQ(HvpScreenPixel(r.left, r.top), RGB(0, 0, 0));
  // Two pixels in, past the black frame, the button's own raised edge begins.
  EXPECT_EQ(HvpScreenPixel(r.left + 2, r.top + 2), GetSysColor(COLOR_BTNHIGHLIGHT));
  GetWindowRect(dlg, &r);
  // No control reaches this corner: the tab control ends at 250 of 260 units across and 96 of 100
  // down.
  EXPECT_EQ(HvpScreenPixel(r.right - 2, r.bottom - 2), GetSysColor(COLOR_BTNFACE));
  // Disabled text is embossed in shadow grey: nothing near black inside the button's edges,
  // where an enabled button's text is black.
  auto darkest = [](HWND h) {
    RECT b;
    GetWindowRect(h, &b);
    // Green alone serves as brightness, since the greys expected here have equal channels. The
    // margin of 3 pixels below leaves out the frame and the edges.
    int m = 255;
    for (int y = b.top + 3; y < b.bottom - 3; ++y)
      for (int x = b.left + 3; x < b.right - 3; ++x) m = std::min<int>(m, GetGValue(HvpScreenPixel(x, y)));
    return m;
  };
  EXPECT_GE(darkest(GetDlgItem(dlg, 2)), 100);
  // The upper bound shows that text was painted at all; the lower one above shows that it is not
  // black.
  EXPECT_LE(darkest(GetDlgItem(dlg, 2)), 140);
  EXPECT_LE(darkest(GetDlgItem(dlg, 1)), 60);
  DestroyWindow(dlg);
}

TEST(Render, TwiceTheScale) {
  // Set before the dialog opens, so that everything in it is painted at the new scale.
  HvpSetDisplayScale(2);
  DialogLog log;
  HWND dlg = OpenDialog(kDialog, &log);
  Fill(dlg);
  std::string path = PngPath("dialog2x");
  ASSERT_TRUE(HvpRenderWindowToPng(dlg, path.c_str()));
  RECT r;
  GetWindowRect(dlg, &r);
  PngSize s = ReadPngSize(path);
  // Window rectangles stay in unscaled units; only the picture has twice the pixels.
  EXPECT_EQ(s.w, 2 * (r.right - r.left));
  EXPECT_EQ(s.h, 2 * (r.bottom - r.top));
  if (!std::getenv("HVP_TEST_PNG_DIR")) std::filesystem::remove(path);
  DestroyWindow(dlg);
  // The scale outlives the dialog, so it is put back for the tests that follow.
  HvpSetDisplayScale(1);
}

}  // namespace

namespace {

// Pixels whose channels differ by more than a little (anti-aliasing and hinting may move).
double DifferingShare(cairo_surface_t* a, cairo_surface_t* b) {
  int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
  // Pictures of different sizes count as wholly different, which also keeps the loop below inside
  // both buffers.
  if (w != cairo_image_surface_get_width(b) || h != cairo_image_surface_get_height(b)) return 1.0;
  const unsigned char* pa = cairo_image_surface_get_data(a);
  const unsigned char* pb = cairo_image_surface_get_data(b);
  // Rows may be padded, so each picture is stepped through by its own stride.
  int sa = cairo_image_surface_get_stride(a), sb = cairo_image_surface_get_stride(b);
  int differ = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        if (std::abs(pa[y * sa + x * 4 + c] - pb[y * sb + x * 4 + c]) > 48) {
          // A pixel counts once, however many of its three colour channels differ; the fourth byte
          // is not compared.
          ++differ;
          break;
        }
  // In a picture of 100 by 50, 40 differing pixels give 0.008 and pass the caller's limit of 0.01;
  // 60 give 0.012 and fail.
  return static_cast<double>(differ) / (w * h);
}

TEST(Render, DialogMatchesItsStoredPicture) {
  ASSERT_TRUE(kFixedFonts);
  ASSERT_TRUE(std::filesystem::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) << "fonts-dejavu-core";
  DialogLog log;
  HWND dlg = OpenDialog(kDialog, &log);
  Fill(dlg);
  Click(dlg, 1001);
  Click(dlg, 1004);
  std::string path = PngPath("stored_compare");
  ASSERT_TRUE(HvpRenderWindowToPng(dlg, path.c_str()));
  DestroyWindow(dlg);
  std::string reference = std::string(HVP_USER_REFERENCE_DIR) + "/dialog.png";
  // The copy comes before the comparison, so an updating run compares the picture with itself.
  if (std::getenv("HVP_UPDATE_REFERENCE")) std::filesystem::copy_file(path, reference, std::filesystem::copy_options::overwrite_existing);
  cairo_surface_t* got = cairo_image_surface_create_from_png(path.c_str());
  cairo_surface_t* want = cairo_image_surface_create_from_png(reference.c_str());
  // Cairo reports a file it cannot read through the surface's status, not through a null pointer.
  ASSERT_EQ(cairo_surface_status(want), CAIRO_STATUS_SUCCESS) << reference;
  ASSERT_EQ(cairo_surface_status(got), CAIRO_STATUS_SUCCESS);
  EXPECT_LE(DifferingShare(got, want), 0.01) << "compare " << path << " with " << reference;
  cairo_surface_destroy(got);
  cairo_surface_destroy(want);
  // After a failure the picture stays, so the path in the message can be opened.
  if (!std::getenv("HVP_TEST_PNG_DIR") && !HasFailure()) std::filesystem::remove(path);
}

}  // namespace
