// The property pages' resources as the built module carries them: each dialog loads from the
// module's handle with every control, class, style and group the pages rely on; nothing
// overlaps; every text fits its control in the dialog's own font; the strings load by id.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/kernel/module.h"
#include "platform/user/controls.h"
#include "platform/user/dialog.h"
#include "platform/user/display.h"
#include "platform/user/resources.h"

namespace {

// Pictures only, even on a desktop; fontconfig sees DejaVu alone, so the measures are the same
// on every machine.
const bool kSetup = [] {
  // This initialiser runs before main, so the variable is set before a test makes its first
  // window. The last argument, 1, replaces a value the environment already has.
  setenv("HVP_DISPLAY", "headless", 1);
  // The process id keeps test processes that run side by side from sharing, or deleting, each
  // other's configuration and cache.
  auto dir = std::filesystem::temp_directory_path() / ("hvp-pages-fonts-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream conf(dir / "fonts.conf");
  // Sans is rewritten to DejaVu Sans with a strong binding, so a dialog asking for the generic
  // family gets the same face everywhere. The cache lies in the same directory and goes away with
  // it.
  conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
       << "<dir>/usr/share/fonts/truetype/dejavu</dir>\n<cachedir>" << (dir / "cache").string() << "</cachedir>\n"
       << "<match target=\"pattern\"><test name=\"family\"><string>Sans</string></test>"
       << "<edit name=\"family\" mode=\"assign\" binding=\"strong\"><string>DejaVu Sans</string></edit></match>\n"
       << "</fontconfig>\n";
  // Closing flushes the stream, so the file is complete before the environment points to it.
  conf.close();
  setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);
  // atexit takes a plain function pointer, so the lambda can capture nothing and builds the path
  // again from the process id. The error_code overload keeps a failed removal from throwing during
  // exit.
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(
        std::filesystem::temp_directory_path() / ("hvp-pages-fonts-" + std::to_string(getpid())), ec);
  });
  return true;
}();

// Loaded on the first call and kept for the whole process. A failed load is kept as well, as null,
// which is why the tests assert on the handle before using it.
HMODULE Module() {
  static HMODULE m = LoadLibraryA(HVP_MODULE_PATH);
  return m;
}

// With HVP_TEST_PNG_DIR set to /out, the name page_dialog_105 in process 4711 gives
// /out/page_dialog_105_4711.png. Without the variable the picture goes to the temporary directory.
std::string PngPath(const std::string& name) {
  const char* dir = std::getenv("HVP_TEST_PNG_DIR");
  std::filesystem::path p = dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
  return (p / (name + "_" + std::to_string(getpid()) + ".png")).string();
}

// Holds up to 1023 characters; a longer text comes back cut. Mnemonic markers stay in the text, so
// expected texts carry their & too.
std::string TextOf(HWND h) {
  char buf[1024];
  GetWindowTextA(h, buf, sizeof buf);
  return buf;
}
// The tests compare this name with case, so the tables must spell a class as it was registered.
std::string ClassOf(HWND h) {
  char buf[64];
  GetClassNameA(h, buf, sizeof buf);
  return buf;
}
DWORD StyleOf(HWND h) { return static_cast<DWORD>(GetWindowLongPtrA(h, GWL_STYLE)); }

// Stands in for the page classes' own procedures, so the controls are seen as the template makes
// them. TRUE for WM_INITDIALOG lets the dialog manager set the first focus; FALSE leaves the other
// messages to default handling.
INT_PTR PlainProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG ? TRUE : FALSE; }

// What a control must be. kind: the button type, the static type, or 0 where the class says it.
struct Expect {
  // Also the id under which the control's info line text is looked up in the string table.
  int id;
  // Compared exactly, and it selects the mask under which kind is read.
  const char* cls;
  const char* text;  // nullptr: not checked (edits, lists)
  DWORD kind;        // compared under the class's type mask
  DWORD styles;      // all of these bits set
  // Must be false for anything but a radio button, because the test only looks at WS_GROUP on
  // radios.
  bool groupStart;   // WS_GROUP set (first of a radio group); radios without it must lack it
};

// UDS_AUTOBUDDY attaches to the window just before the up-down in z-order, so the template must
// list each edit directly before its up-down. UDS_NOTHOUSANDS keeps 1000 from being written into
// the edit with a separator.
constexpr DWORD kUpDown = UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS;

// Keyed by the dialog's resource id. Rows are found by control id, so their order is free, but
// texts must match exactly, trailing spaces included, as in "Enable ".
const std::map<int, std::vector<Expect>> kDialogs = {
    {105,
     {
         {1075, "Button", "&Enable Deinterlace", BS_AUTOCHECKBOX, WS_TABSTOP, false},
         {1087, "Button", "&Start with even lines", BS_AUTOCHECKBOX, WS_TABSTOP, false},
         {1091, "Button", "&Use resizing", BS_AUTOCHECKBOX, WS_TABSTOP, false},
         {1089, "Button", "D&ouble frame rate", BS_AUTOCHECKBOX, WS_TABSTOP, false},
         {1090, "Button", "S&tart with even frame", BS_AUTOCHECKBOX, WS_TABSTOP, false},
         {1196, "Button", "Auto Deinterlace", BS_AUTOCHECKBOX, WS_TABSTOP, false},
         {1186, "Button", "Enable ", BS_AUTOCHECKBOX, WS_TABSTOP, false},
         {1139, "Edit", nullptr, 0, ES_NUMBER, false},
         {1184, "Button", "Deinterlace", BS_AUTORADIOBUTTON, WS_TABSTOP, true},
         {1185, "Button", "No Deinterlace ", BS_AUTORADIOBUTTON, 0, false},
         {1102, "Edit", nullptr, 0, ES_NUMBER, false},
         {1142, "Edit", nullptr, 0, ES_NUMBER, false},
         {1166, "ComboBox", nullptr, CBS_DROPDOWNLIST, WS_TABSTOP, false},
         {1172, "ListBox", nullptr, 0, LBS_NOTIFY, false},
         {1173, "Button", "Add Segment", BS_PUSHBUTTON, WS_TABSTOP, false},
         {1174, "Button", "Remove Segment", BS_PUSHBUTTON, WS_TABSTOP, false},
         {1175, "Button", "Up", BS_PUSHBUTTON, WS_TABSTOP, false},
         {1176, "Button", "Down", BS_PUSHBUTTON, WS_TABSTOP, false},
         {1191, "Static", "Segment Start Time (HH:MM:SS.mS): ", SS_LEFT, 0, false},
         {1187, "Edit", nullptr, 0, ES_NUMBER, false},
         {1188, "Edit", nullptr, 0, ES_NUMBER, false},
         {1189, "Edit", nullptr, 0, ES_NUMBER, false},
         {1190, "Edit", nullptr, 0, ES_NUMBER, false},
         {1181, "Button", "No Deinterlace", BS_AUTORADIOBUTTON, WS_TABSTOP, true},
         {1182, "Button", "Deinterlace", BS_AUTORADIOBUTTON, 0, false},
         {1183, "Button", "Deinterlace Pattern ", BS_AUTORADIOBUTTON, 0, false},
         {1137, "Edit", nullptr, 0, ES_NUMBER, false},
         {1179, "Button", "Deinterlace", BS_AUTORADIOBUTTON, WS_TABSTOP, true},
         {1180, "Button", "No Deinterlace ", BS_AUTORADIOBUTTON, 0, false},
         {1138, "Edit", nullptr, 0, ES_NUMBER, false},
         {1140, "Edit", nullptr, 0, ES_NUMBER, false},
         {1013, "Static", "", SS_LEFT, SS_SUNKEN, false},
     }},
    {106,
     {
         {1080, "Button", "E&nable ROI", BS_AUTOCHECKBOX, WS_TABSTOP, false},
         {2085, "Edit", nullptr, 0, ES_NUMBER, false},
         {1081, "msctls_updown32", nullptr, 0, kUpDown, false},
         {1077, "Edit", nullptr, 0, ES_NUMBER, false},
         {1082, "msctls_updown32", nullptr, 0, kUpDown, false},
         {1078, "Edit", nullptr, 0, ES_NUMBER, false},
         {1083, "msctls_updown32", nullptr, 0, kUpDown, false},
         {1079, "Edit", nullptr, 0, ES_NUMBER, false},
         {1084, "msctls_updown32", nullptr, 0, kUpDown, false},
         {2086, "Button", "E&nable Protected Area", BS_AUTOCHECKBOX, WS_TABSTOP, false},
         {2087, "Edit", nullptr, 0, ES_NUMBER, false},
         {2088, "msctls_updown32", nullptr, 0, kUpDown, false},
         {2091, "Edit", nullptr, 0, ES_NUMBER, false},
         {2092, "msctls_updown32", nullptr, 0, kUpDown, false},
         {2089, "Edit", nullptr, 0, ES_NUMBER, false},
         {2090, "msctls_updown32", nullptr, 0, kUpDown, false},
         {2093, "Edit", nullptr, 0, ES_NUMBER, false},
         {2094, "msctls_updown32", nullptr, 0, kUpDown, false},
         {1013, "Static", "", SS_LEFT, SS_SUNKEN, false},
     }},
    {107,
     {
         {1193, "Button", "&Import", BS_PUSHBUTTON, WS_TABSTOP, false},
         {1194, "Button", "&Export", BS_PUSHBUTTON, WS_TABSTOP, false},
         {1013, "Static", "", SS_LEFT, SS_SUNKEN, false},
     }},
    {5240,
     {
         {5243, "Static", nullptr, SS_ICON, 0, false},
         {5244, "Static", "HALO Video Deinterlace Filter (2.0)", SS_CENTER, 0, false},
         {5245, "Static", nullptr, SS_CENTER, 0, false},
         {5242, "Static", nullptr, SS_CENTER, SS_NOTIFY, false},
     }},
};

// Group boxes and labels without ids, by text, per dialog.
const std::map<int, std::vector<std::pair<const char*, const char*>>> kUnnamed = {
    {105,
     {{"Button", " Deinterlace "}, {"Button", " Global Pattern "}, {"Button", " Segments "},
      {"Button", " Segment Operation: "}, {"Button", " Segment Pattern "}, {"Static", "Preamble: "},
      {"Static", "No Deinterlace: "}, {"Static", "Deinterlace: "}, {"Static", "Time Format: "},
      {"Static", " :"}, {"Static", " ."}}},
    {106,
     {{"Button", " ROI Settings "}, {"Button", " Protected Area Settings "}, {"Static", "&Left"},
      {"Static", "&Top"}, {"Static", "&Right"}, {"Static", "&Bottom"}}},
    {107, {{"Button", "Import / Export Settings"}}},
    {5240, {}},
};

// Which group box (by text) holds which controls.
const std::vector<std::tuple<int, const char*, std::vector<int>>> kGroups = {
    {105, " Deinterlace ", {1087, 1091, 1089, 1090, 1196}},
    {105, " Global Pattern ", {1186, 1139, 1184, 1185, 1102, 1142}},
    {105, " Segments ",
     {1166, 1172, 1173, 1174, 1175, 1176, 1191, 1187, 1188, 1189, 1190, 1181, 1182, 1183, 1137, 1179, 1180,
      1138, 1140}},
    {105, " Segment Operation: ", {1181, 1182, 1183}},
    {105, " Segment Pattern ", {1137, 1179, 1180, 1138, 1140}},
    {106, " ROI Settings ", {2085, 1081, 1077, 1082, 1078, 1083, 1079, 1084}},
    {106, " Protected Area Settings ", {2087, 2088, 2091, 2092, 2089, 2090, 2093, 2094}},
    {107, "Import / Export Settings", {1193, 1194}},
};

// A dialog made straight from the module's template inside a frame of its own, both destroyed with
// the object. If creation fails dlg stays null, so a test must assert on it before calling the
// other methods.
struct Page {
  HWND frame = nullptr;
  HWND dlg = nullptr;
  explicit Page(int id) {
    frame = CreateWindowExA(0, "Static", "", WS_POPUP | WS_VISIBLE, 0, 0, 900, 900, nullptr, nullptr, nullptr,
                            nullptr);
    dlg = CreateDialogParamA(Module(), MAKEINTRESOURCEA(id), frame, &PlainProc, 0);
    if (dlg) {
      // Shown and pumped here so that the messages this causes are handled before a test measures
      // or renders the dialog.
      ShowWindow(dlg, SW_SHOW);
      HvpPumpMessages(dlg);
    }
  }
  ~Page() {
    // The dialog goes first: destroying the frame would take it along and leave dlg a stale
    // handle.
    if (dlg) DestroyWindow(dlg);
    if (frame) DestroyWindow(frame);
  }
  // Direct children in z-order, which for a fresh dialog is the order of the template. The pair
  // checks and the radio group check build on this list.
  std::vector<HWND> Children() const {
    std::vector<HWND> out;
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
    return out;
  }
  // In the dialog's client coordinates. The count of 2 maps the RECT as its two corner points:
  // with the client origin at screen (100, 50), a control at (110, 70)-(160, 84) becomes (10,
  // 20)-(60, 34).
  RECT RectOf(HWND c) const {
    RECT r;
    GetWindowRect(c, &r);
    MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  // Returns the first match in z-order, or null. The comparison keeps spaces, which is what tells
  // the group box " Deinterlace " from the radio button "Deinterlace".
  HWND Find(const char* cls, const char* text) const {
    for (HWND c : Children())
      if (ClassOf(c) == cls && TextOf(c) == text) return c;
    return nullptr;
  }
};

// The type bits hold a number, not flags, so they are compared whole under the mask: BS_GROUPBOX
// is 7 and shares bits with BS_AUTOCHECKBOX, which is 3.
bool IsGroupBox(HWND c) { return ClassOf(c) == "Button" && (StyleOf(c) & BS_TYPEMASK) == BS_GROUPBOX; }
// Shared edges count as inside, so a control may touch the border of its box.
bool Inside(const RECT& in, const RECT& out) {
  return in.left >= out.left && in.top >= out.top && in.right <= out.right && in.bottom <= out.bottom;
}
std::string Name(HWND c) { return ClassOf(c) + " " + std::to_string(GetDlgCtrlID(c)) + " \"" + TextOf(c) + "\""; }

// The text's extent in the control's font (mnemonic markers not drawn).
SIZE Extent(HWND c, const std::string& text, UINT format = DT_SINGLELINE, int width = 0) {
  HDC dc = GetDC(c);
  // A fresh DC does not carry the control's font, so it is selected here, and the old one is put
  // back before the DC is released.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(c, WM_GETFONT, 0, 0)));
  // The width only matters with DT_WORDBREAK, where it is the wrapping limit and the height grows
  // with the lines. For a single line, 0 is enough, as DT_CALCRECT widens the rectangle to the
  // text.
  RECT r{0, 0, width, 0};
  DrawTextA(dc, text.c_str(), -1, &r, format | DT_CALCRECT);
  SelectObject(dc, old);
  ReleaseDC(c, dc);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// Where a control's text must fit: the part of its client area its painting gives the text.
RECT TextRoom(HWND c) {
  RECT rc;
  GetClientRect(c, &rc);
  if (ClassOf(c) != "Button") return rc;
  // The type decides how much room is lost. From a client area of 80 by 24, a push button leaves
  // 72 by 16, a group box a width of 64, and a check box or radio button a width of 63.
  DWORD t = StyleOf(c) & BS_TYPEMASK;
  if (t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON) InflateRect(&rc, -4, -4);  // inside the focus frame
  else if (t == BS_GROUPBOX) rc.left += 8, rc.right -= 8;
  else rc.left += 13 + 4;  // after the check box
  return rc;
}

// The text is a parameter, not read from the control, so a label can also be measured with a
// wording it does not show yet.
void ExpectFits(HWND c, const std::string& text) {
  RECT room = TextRoom(c);
  SIZE s = Extent(c, text);
  EXPECT_LE(s.cx, room.right - room.left) << Name(c) << " is too narrow for \"" << text << "\"";
  // A group box's caption takes only its top line, so the height of the box says nothing about
  // whether it fits.
  if (!IsGroupBox(c)) {
    EXPECT_LE(s.cy, room.bottom - room.top) << Name(c) << " is too low for \"" << text << "\"";
  }
}

// The parameter is the dialog's resource id, which is also the key into the tables above.
class DialogResource : public ::testing::TestWithParam<int> {};

// Checks the controls with table rows by id first, then walks the siblings for radio group ends,
// then looks up the controls without ids by text, and last compares positions with the group
// boxes.
TEST_P(DialogResource, ControlsHaveTheirClassesStylesAndGroups) {
  ASSERT_NE(Module(), nullptr);
  Page page(GetParam());
  ASSERT_NE(page.dlg, nullptr);
  for (const Expect& e : kDialogs.at(GetParam())) {
    SCOPED_TRACE("control " + std::to_string(e.id));
    HWND c = GetDlgItem(page.dlg, e.id);
    // Ends the test here, since the lines below query this window.
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ClassOf(c), e.cls);
    if (e.text) {
      EXPECT_EQ(TextOf(c), e.text);
    }
    DWORD st = StyleOf(c);
    EXPECT_TRUE(st & WS_VISIBLE);
    EXPECT_EQ(st & e.styles, e.styles);
    std::string cls = e.cls;
    // Each class keeps its type in different low bits; for a combo box they are the lowest two.
    // Edits, lists and up-downs yield 0, matching the 0 in their rows. SS_TYPEMASK leaves out
    // SS_NOTIFY and SS_SUNKEN, which are checked through styles.
    DWORD kind = cls == "Button" ? st & BS_TYPEMASK : cls == "Static" ? st & SS_TYPEMASK
                 : cls == "ComboBox" ? st & 3u : 0;
    EXPECT_EQ(kind, e.kind);
    EXPECT_EQ(cls == "ListBox" ? st & LBS_SORT : 0u, 0u);  // segments keep the user's order
    bool radio = cls == "Button" && e.kind == BS_AUTORADIOBUTTON;
    // An automatic radio button clears the others of its group. A stray WS_GROUP on 1185 would
    // split it from 1184, and both could then be checked at once.
    EXPECT_EQ(radio && (st & WS_GROUP) != 0, e.groupStart);
    if (cls == "msctls_updown32") {
      // Attached to the edit made just before it, at that edit's right side.
      HWND buddy = reinterpret_cast<HWND>(SendMessageA(c, UDM_GETBUDDY, 0, 0));
      ASSERT_NE(buddy, nullptr);
      EXPECT_EQ(ClassOf(buddy), "Edit");
      // The buddy is chosen by position, so a control slipped in between would be picked up in
      // place of the edit.
      EXPECT_EQ(GetWindow(c, GW_HWNDPREV), buddy);
      RECT u = page.RectOf(c), b = page.RectOf(buddy);
      // A RECT's right edge is exclusive, so equal values mean the two touch with neither gap nor
      // overlap.
      EXPECT_EQ(u.left, b.right);
      EXPECT_EQ(u.top, b.top);
    }
  }
  // A radio group ends where the next control starts a group.
  for (HWND c : page.Children()) {
    if (ClassOf(c) != "Button" || (StyleOf(c) & BS_TYPEMASK) != BS_AUTORADIOBUTTON) continue;
    HWND next = GetWindow(c, GW_HWNDNEXT);
    bool nextIsRadio = next && ClassOf(next) == "Button" && (StyleOf(next) & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
    // Only the last radio of a run is checked here. Two groups standing back to back are told
    // apart by the groupStart column.
    if (!nextIsRadio) {
      ASSERT_NE(next, nullptr) << Name(c);
      EXPECT_TRUE(StyleOf(next) & WS_GROUP) << Name(next) << " must end the group of " << Name(c);
    }
  }
  for (auto& [cls, text] : kUnnamed.at(GetParam())) EXPECT_NE(page.Find(cls, text), nullptr) << text;
  for (auto& [dialog, text, members] : kGroups) {
    if (dialog != GetParam()) continue;
    // The group boxes are siblings of the controls they surround, not parents, so membership is
    // judged by position alone. Boxes nest: 1181 must lie in both " Segments " and " Segment
    // Operation: ".
    HWND box = page.Find("Button", text);
    ASSERT_NE(box, nullptr) << text;
    EXPECT_TRUE(IsGroupBox(box));
    for (int id : members)
      EXPECT_TRUE(Inside(page.RectOf(GetDlgItem(page.dlg, id)), page.RectOf(box))) << id << " outside " << text;
  }
}

// Also renders the dialog to a picture, which is kept only when a directory for it was given.
TEST_P(DialogResource, NothingOverlapsAndEveryTextFits) {
  ASSERT_NE(Module(), nullptr);
  Page page(GetParam());
  ASSERT_NE(page.dlg, nullptr);
  RECT client;
  GetClientRect(page.dlg, &client);
  auto kids = page.Children();
  // With no children the loops below would pass without checking anything.
  ASSERT_FALSE(kids.empty());
  for (size_t i = 0; i < kids.size(); ++i) {
    RECT a = page.RectOf(kids[i]);
    EXPECT_TRUE(Inside(a, client)) << Name(kids[i]) << " leaves the dialog";
    // Starting after i compares each pair once; both directions of holding are therefore tested
    // below.
    for (size_t j = i + 1; j < kids.size(); ++j) {
      RECT b = page.RectOf(kids[j]), both;
      // Rectangles that only share an edge do not intersect, so an up-down right beside its edit
      // passes.
      if (!IntersectRect(&both, &a, &b)) continue;
      // A group box may only hold whole controls (or a whole inner group).
      bool held = (IsGroupBox(kids[i]) && Inside(b, a)) || (IsGroupBox(kids[j]) && Inside(a, b));
      EXPECT_TRUE(held) << Name(kids[i]) << " overlaps " << Name(kids[j]);
    }
    std::string text = TextOf(kids[i]);
    std::string cls = ClassOf(kids[i]);
    // Edits, lists and combo boxes are left out: what they show is content, not a fixed label.
    if (!text.empty() && (cls == "Button" || cls == "Static")) ExpectFits(kids[i], text);
  }
  // This label must also have room for a second wording, which differs from the template's text
  // checked above.
  if (GetParam() == 105) ExpectFits(GetDlgItem(page.dlg, 1191), "Segment Start Frame (SF):");
  // The info line shows the longest string of its page, wrapped, in full.
  HWND info = GetDlgItem(page.dlg, 1013);
  if (info) {
    RECT room;
    GetClientRect(info, &room);
    for (const Expect& e : kDialogs.at(GetParam())) {
      char buf[256];
      // 0 means there is no string under this id, as for the up-down 1081, so there is nothing to
      // measure.
      if (LoadStringA(Module(), e.id, buf, sizeof buf) == 0) continue;
      // A client rectangle starts at 0, so room.right is the width to wrap at and room.bottom the
      // height the lines may take.
      SIZE s = Extent(info, buf, DT_WORDBREAK, room.right);
      EXPECT_LE(s.cy, room.bottom) << "info text of " << e.id << " does not fit: " << buf;
    }
  }
  std::string png = PngPath("page_dialog_" + std::to_string(GetParam()));
  ASSERT_TRUE(HvpRenderWindowToPng(page.dlg, png.c_str()));
  // Shows only that a picture was written, not that it looks right.
  EXPECT_GT(std::filesystem::file_size(png), 100u);
  if (!std::getenv("HVP_TEST_PNG_DIR")) std::filesystem::remove(png);
}

// Each id needs an entry in both kDialogs and kUnnamed, because at() throws for a missing key.
INSTANTIATE_TEST_SUITE_P(Pages, DialogResource, ::testing::Values(105, 106, 107, 5240));

// Texts are compared byte for byte, spacing and spelling included, so a change of wording has to
// be made in the resource and here together.
TEST(PageStrings, LoadByIdWithTheirExactTexts) {
  ASSERT_NE(Module(), nullptr);
  // The first four ids belong to no control in the tables; from 1075 on, a string has the id of
  // its control.
  const std::pair<int, const char*> kStrings[] = {
      {1, "About"},
      {1010, "Deinterlace Settings"},
      {1192, "ROI Settings"},
      {1195, "Import / Export Settings"},
      {1075, "Check to enable  deinterlacing."},
      {1087, "Start with even lines."},
      {1091, "Use resizing."},
      {1089, "Double the output frame rate."},
      {1090, "Start with even frame."},
      {1186, "Enable / Disable global pattern."},
      {1139, "Preamble frames; a group of frames at the beginning of the stream (global pattern)."},
      {1184, "Deinterlace preamble frames."},
      {1185, "Ignore preamble frames."},
      {1102, "Frames to ignore in the global pattern; no deinterlacing."},
      {1142, "Frames to deinterlace in the global pattern."},
      {1166, "Segments time format."},
      {1172, "Segments, select a segment to change its parameters."},
      {1173, "Add new segment."},
      {1174, "Remove selected segment."},
      {1175, "Move segment up."},
      {1176, "Move segment down."},
      {1187, "Segment start time: Hours."},
      {1188, "Segment start time: Minutes."},
      {1189, "Segment start time: Seconds."},
      {1190, "Segment start: Milli Seconds part or Frame number, depending on the selected time format."},
      {1181, "No Deintrelace; all frames in the segment will be ignored."},
      {1182, "Deinterlace all frames in the segment."},
      {1183, "Deinterlace with pattern."},
      {1137, "Segment preamble frames; a group of frames at the beginning of the segment."},
      {1179, "Deinterlace preamble frames."},
      {1180, "Ignore preamble frames."},
      {1138, "Frames to ignore in the segment pattern; no deinterlacing."},
      {1140, "Frames to deinterlace in the segment pattern."},
      {1080, "Enable / Disable Region Of Interest."},
      {2085, "ROI Left."},
      {1077, "ROI Top."},
      {1078, "ROI Right."},
      {1079, "ROI Bottom."},
      {2086,
       "Enable protected area settings. The protected area defined by its 4 boundaries is an area that will be "
       "excluded from deinterlacing."},
      {2087, "The left boundary of the protected area."},
      {2088, "The left boundary of the protected area."},
      {2091, "The top boundary of the protected area."},
      {2092, "The top boundary of the protected area."},
      {2089, "The right boundary of the protected area."},
      {2090, "The right boundary of the protected area."},
      {2093, "The bottom boundary of the protected area."},
      {2094, "The bottom boundary of the protected area."},
      {1193, "Import deinterlace filter settings from file."},
      {1194, "Export deinterlace filter settings to file."},
  };
  for (auto& [id, text] : kStrings) {
    char buf[256];
    // LoadStringA returns the count without the terminator, 5 for "About". Comparing it with the
    // full length also shows that the buffer cut nothing off.
    EXPECT_EQ(LoadStringA(Module(), id, buf, sizeof buf), static_cast<int>(std::string(text).size())) << id;
    EXPECT_STREQ(buf, text) << id;
  }
  // Controls without a text leave the info line empty.
  for (int id : {1081, 1082, 1083, 1084, 1196, 1191, 1013, 5242}) {
    // Filled beforehand, so an empty buffer afterwards proves that the call itself cleared it.
    char buf[256] = "old";
    EXPECT_EQ(LoadStringA(Module(), id, buf, sizeof buf), 0) << id;
    EXPECT_STREQ(buf, "") << id;
  }
}

TEST(PageIcon, TheAboutPageShowsTheModulesIcon) {
  ASSERT_NE(Module(), nullptr);
  HICON icon = LoadIconA(Module(), MAKEINTRESOURCEA(5241));
  ASSERT_NE(icon, nullptr);
  SIZE sz = HvpIconSize(icon);
  EXPECT_EQ(sz.cx, 32);
  EXPECT_EQ(sz.cy, 32);
  Page page(5240);
  ASSERT_NE(page.dlg, nullptr);
  HWND control = GetDlgItem(page.dlg, 5243);
  // LoadIconA hands out a shared icon, so loading the same resource again gives the same handle
  // and comparing handles is enough.
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(control, STM_GETICON, 0, 0)), icon);
  // Centred above the product line.
  RECT i = page.RectOf(control), line = page.RectOf(GetDlgItem(page.dlg, 5244));
  // The sums are twice the centres, so a tolerance of 2 means one pixel. An icon from 100 to 132
  // and a line from 10 to 224 give 232 and 234, which still passes.
  EXPECT_LE(std::abs((i.left + i.right) - (line.left + line.right)), 2);
  EXPECT_LE(i.bottom, line.top);
  // The page's font is larger than the other pages' 8 points.
  Page settings(105);
  ASSERT_NE(settings.dlg, nullptr);
  TEXTMETRICA big{}, small{};
  HDC dc = GetDC(page.dlg);
  // Both fonts are measured in one DC, so their heights are in the same units. Only this first
  // selection yields the DC's original font, the one restored at the end.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(page.dlg, WM_GETFONT, 0, 0)));
  GetTextMetricsA(dc, &big);
  SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(settings.dlg, WM_GETFONT, 0, 0)));
  GetTextMetricsA(dc, &small);
  SelectObject(dc, old);
  ReleaseDC(page.dlg, dc);
  EXPECT_GT(big.tmHeight, small.tmHeight);
}

}  // namespace

namespace {

// The help page lies beside the built module under the name the help lookup derives from the
// filter's name (spaces dropped), titled with that name; its table of contents leads somewhere.
TEST(HelpPage, BesideTheModuleWithWorkingContents) {
  std::string name = "HALO Video Deinterlace Filter (2.0)";
  std::string topic;
  // Gives HALOVideoDeinterlaceFilter(2.0), so the page looked for is
  // HALOVideoDeinterlaceFilter(2.0).htm.
  for (char c : name)
    if (c != ' ') topic += c;
  std::ifstream in(std::string(HVP_HELP_BESIDE_MODULE) + "/" + topic + ".htm");
  ASSERT_TRUE(in) << topic;
  // The extra parentheses around the first iterator keep this from being read as a function
  // declaration.
  std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(html.find("<title>" + name + "</title>"), std::string::npos);
  size_t links = 0;
  for (size_t p = html.find("href=\"#"); p != std::string::npos; p = html.find("href=\"#", p + 1)) {
    // The search text is 7 characters long, so p + 7 is where the anchor starts. For href="#roi"
    // found at 100, start is 107, end is 110 and the anchor is roi.
    size_t start = p + 7, end = html.find('"', start);
    ASSERT_NE(end, std::string::npos);
    std::string anchor = html.substr(start, end - start);
    // The closing quote is part of the search, so roi is not satisfied by an id that merely begins
    // with it.
    EXPECT_NE(html.find("id=\"" + anchor + "\""), std::string::npos) << anchor;
    ++links;
  }
  // Keeps a page without any contents links from passing, since the loop would then check nothing.
  EXPECT_GE(links, 6u);
  // The first four are the texts of strings 1010, 1192, 1195 and 1, so renaming one of those means
  // changing the help page as well.
  for (const char* tab : {"Deinterlace Settings", "ROI Settings", "Import / Export Settings", "About", "hvpdeint"})
    EXPECT_NE(html.find(tab), std::string::npos) << tab;
}

}  // namespace
