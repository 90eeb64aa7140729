// Pictures of windows: a dialog renders to PNG at 1x and 2x; controls paint their state.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "tests/platform/user/user_test_util.h"

using namespace hvp_test;

namespace {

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

struct PngSize {
  int w = 0, h = 0;
};
PngSize ReadPngSize(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  unsigned char head[24] = {};
  size_t n = std::fread(head, 1, 24, f);
  std::fclose(f);
  if (n != 24 || head[1] != 'P') return {};
  auto be = [&](int o) { return (head[o] << 24) | (head[o + 1] << 16) | (head[o + 2] << 8) | head[o + 3]; };
  return {be(16), be(20)};
}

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
  Click(dlg, 1001);
  int after = CountIn(check, ink);
  EXPECT_GE(after - before, 15);  // the tick
  // The dialog's face, the sunken static's edge, the default button's black frame.
  RECT r;
  GetWindowRect(GetDlgItem(dlg, 1013), &r);
  EXPECT_EQ(HvpScreenPixel(r.left, r.top), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(HvpScreenPixel(r.right - 1, r.bottom - 1), GetSysColor(COLOR_BTNHIGHLIGHT));
  GetWindowRect(GetDlgItem(dlg, 1), &r);
  EXPECT_EQ(HvpScreenPixel(r.left, r.top), RGB(0, 0, 0));
  EXPECT_EQ(HvpScreenPixel(r.left + 2, r.top + 2), GetSysColor(COLOR_BTNHIGHLIGHT));
  GetWindowRect(dlg, &r);
  EXPECT_EQ(HvpScreenPixel(r.right - 2, r.bottom - 2), GetSysColor(COLOR_BTNFACE));
  // Disabled text is embossed in shadow grey: nothing near black inside the button's edges,
  // where an enabled button's text is black.
  auto darkest = [](HWND h) {
    RECT b;
    GetWindowRect(h, &b);
    int m = 255;
    for (int y = b.top + 3; y < b.bottom - 3; ++y)
      for (int x = b.left + 3; x < b.right - 3; ++x) m = std::min<int>(m, GetGValue(HvpScreenPixel(x, y)));
    return m;
  };
  EXPECT_GE(darkest(GetDlgItem(dlg, 2)), 100);
  EXPECT_LE(darkest(GetDlgItem(dlg, 2)), 140);
  EXPECT_LE(darkest(GetDlgItem(dlg, 1)), 60);
  DestroyWindow(dlg);
}

TEST(Render, TwiceTheScale) {
  HvpSetDisplayScale(2);
  DialogLog log;
  HWND dlg = OpenDialog(kDialog, &log);
  Fill(dlg);
  std::string path = PngPath("dialog2x");
  ASSERT_TRUE(HvpRenderWindowToPng(dlg, path.c_str()));
  RECT r;
  GetWindowRect(dlg, &r);
  PngSize s = ReadPngSize(path);
  EXPECT_EQ(s.w, 2 * (r.right - r.left));
  EXPECT_EQ(s.h, 2 * (r.bottom - r.top));
  if (!std::getenv("HVP_TEST_PNG_DIR")) std::filesystem::remove(path);
  DestroyWindow(dlg);
  HvpSetDisplayScale(1);
}

}  // namespace
