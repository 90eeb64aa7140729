// Dialogs driven as a person drives them: pointer, keys, F1; the dialog procedure's results;
// buttons and statics and their notifications; dialog units.
#include <gtest/gtest.h>

#include "platform/kernel/last_error.h"
#include "tests/platform/user/user_test_util.h"

using namespace hvp_test;

namespace {

// Opens dialogs from resource scripts held as text, injects pointer and key input, pumps the
// messages and compares the logged messages with the state of the controls. The fixture gives each
// of its tests a new dialog and a log; a test sets the log's answer to decide what the dialog
// procedure returns, and clears the log just before the action it measures. The order of the
// controls in the scripts matters, since tab order, label targets and radio groups follow from it.
// Other tests build templates byte by byte, feed the parsers damaged input, run modal boxes that
// need their key press arranged beforehand, and put a child page inside a frame.
const char* const kDialog = R"(
DIALOG 100 20, 20, 200, 120
STYLE WS_POPUP | WS_VISIBLE | DS_MODALFRAME
FONT 8, "MS Sans Serif"
BEGIN
  LTEXT "&Name:", 1000, 4, 4, 40, 10
  AUTOCHECKBOX "&Enable", 1001, 50, 4, 60, 10
  GROUPBOX "Mode", 1002, 4, 20, 100, 50
  AUTORADIOBUTTON "&One", 1003, 10, 30, 60, 10, WS_GROUP | WS_TABSTOP
  AUTORADIOBUTTON "&Two", 1004, 10, 42, 60, 10
  AUTORADIOBUTTON "T&hree", 1005, 10, 54, 60, 10
  CONTROL "Info line", 1013, "Static", SS_LEFT | SS_SUNKEN | SS_NOTIFY | WS_GROUP, 110, 20, 80, 20
  AUTOCHECKBOX "&Other", 1006, 110, 50, 60, 10, WS_GROUP
  DEFPUSHBUTTON "OK", 1, 40, 100, 50, 14, WS_GROUP
  PUSHBUTTON "Cancel", 2, 100, 100, 50, 14
END
)";

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override { dlg = OpenDialog(kDialog, &log); }
  void TearDown() override {
    // The dialog was given the address of log, so it has to go before the fixture's members do.
    // The check covers a dialog that is already gone.
    if (IsWindow(dlg)) DestroyWindow(dlg);
  }
  HWND Item(int id) { return GetDlgItem(dlg, id); }
  DialogLog log;
  HWND dlg = nullptr;
};

TEST_F(Dialogs, InitDialogGetsTheFirstTabStopAndItTakesTheFocus) {
  auto init = log.Of(WM_INITDIALOG);
  ASSERT_EQ(init.size(), 1u);
  // wParam of WM_INITDIALOG is the control proposed for the focus. It is 1001 and not 1000,
  // because a label is no tab stop.
  EXPECT_EQ(reinterpret_cast<HWND>(init[0].w), Item(1001));
  EXPECT_EQ(GetFocus(), Item(1001));
  EXPECT_EQ(GetParent(Item(1001)), dlg);
  // SS_SUNKEN in the script is a static style; the border shows up as an extended window style.
  EXPECT_EQ(GetWindowLongPtrA(Item(1013), GWL_EXSTYLE) & WS_EX_STATICEDGE, static_cast<LONG_PTR>(WS_EX_STATICEDGE));
  // The low word is the id of the default button, here 1 for OK, and the high word says that there
  // is one.
  EXPECT_EQ(SendMessageA(dlg, DM_GETDEFID, 0, 0), MAKELONG(1, DC_HASDEFID));
}

TEST_F(Dialogs, ControlsArePlacedInDialogUnitsOfTheDialogFont) {
  SIZE base = HvpFontBaseUnits(reinterpret_cast<HFONT>(SendMessageA(dlg, WM_GETFONT, 0, 0)));
  // The place of control 1001 in the script, as edges: 50 + 60 = 110 and 4 + 10 = 14.
  RECT r{50, 4, 110, 14};
  MapDialogRect(dlg, &r);
  // A horizontal unit is a quarter of the base width, a vertical one an eighth of the base height,
  // rounded by MulDiv. With a base of 6 by 13, 50 would become 75 and 14 would become 23 (22.75).
  EXPECT_EQ(r.left, MulDiv(50, base.cx, 4));
  EXPECT_EQ(r.bottom, MulDiv(14, base.cy, 8));
  RECT item;
  GetWindowRect(Item(1001), &item);
  POINT origin{0, 0};
  // Item coordinates count from the client area, while GetWindowRect gives screen coordinates, so
  // the client origin is subtracted. Using the window's corner instead would add the frame to each
  // offset.
  ClientToScreen(dlg, &origin);
  EXPECT_EQ(item.left - origin.x, r.left);
  EXPECT_EQ(item.top - origin.y, r.top);
  EXPECT_EQ(item.right - item.left, r.right - r.left);
  RECT client;
  GetClientRect(dlg, &client);
  // The size in the template is that of the client area; the frame comes on top of it.
  EXPECT_EQ(client.right, MulDiv(200, base.cx, 4));
  EXPECT_EQ(client.bottom, MulDiv(120, base.cy, 8));
}

TEST_F(Dialogs, CheckBoxTogglesBeforeItsClickNotification) {
  // 99 is no BST_ value, so a click without a notification cannot pass for an unchecked box.
  UINT stateAtClick = 99;
  log.answer = [&](HWND h, UINT msg, WPARAM w, LPARAM) -> INT_PTR {
    // The state is read while WM_COMMAND is being handled. Reading it after Click returns could
    // not tell a toggle before the notification from one after it.
    if (msg == WM_COMMAND && LOWORD(w) == 1001) stateAtClick = IsDlgButtonChecked(h, 1001);
    return FALSE;
  };
  log.Clear();
  Click(dlg, 1001);
  EXPECT_EQ(stateAtClick, BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1001), BST_CHECKED);
  EXPECT_EQ(log.Commands(), (std::vector<std::pair<int, int>>{{1001, BN_CLICKED}}));
  Click(dlg, 1001);
  EXPECT_EQ(stateAtClick, BST_UNCHECKED);
  // Released outside: no click.
  log.Clear();
  POINT c = CenterOf(Item(1001));
  HvpInjectMouseMove(c.x, c.y);
  HvpInjectMouseButton(c.x, c.y, true);
  // The box is 60 units wide, so its right edge is 30 units from the centre, 45 pixels with a base
  // width of 6. 300 pixels is well outside.
  HvpInjectMouseMove(c.x + 300, c.y);
  HvpInjectMouseButton(c.x + 300, c.y, false);
  HvpPumpMessages(dlg);
  EXPECT_TRUE(log.Commands().empty());
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1001), BST_UNCHECKED);
}

TEST_F(Dialogs, ProgrammaticChecksSendNothing) {
  log.Clear();
  CheckDlgButton(dlg, 1001, BST_CHECKED);
  // The arguments are the first id, the last id and the one to check.
  CheckRadioButton(dlg, 1003, 1005, 1004);
  SendDlgItemMessageA(dlg, 1003, BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_TRUE(log.Commands().empty());
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1001), BST_CHECKED);
  // BM_SETCHECK does not uncheck the others of the group; only a click does.
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1003), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1004), BST_CHECKED);
  // Works on the whole id range, so it clears both buttons left checked above.
  CheckRadioButton(dlg, 1003, 1005, 1005);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1003), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1005), BST_CHECKED);
}

TEST_F(Dialogs, RadioButtonsOfAGroupUncheckEachOther) {
  // The group starts at WS_GROUP on 1003 and ends before the next WS_GROUP, on 1013. Removing
  // either flag from the script changes which buttons exclude each other.
  Click(dlg, 1003);
  Click(dlg, 1005);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1003), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1005), BST_CHECKED);
  // The check box of the next group is left alone.
  CheckDlgButton(dlg, 1006, BST_CHECKED);
  Click(dlg, 1004);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1005), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1006), BST_CHECKED);
  // An arrow key moves to the next radio button, checks it and sends its click.
  log.Clear();
  // The arrow key starts from the focused control, so the steps below mean something only if the
  // click on 1004 also took the focus.
  ASSERT_EQ(GetFocus(), Item(1004));
  Press(dlg, VK_DOWN);
  EXPECT_EQ(GetFocus(), Item(1005));
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1005), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1004), BST_UNCHECKED);
  EXPECT_EQ(log.Commands(), (std::vector<std::pair<int, int>>{{1005, BN_CLICKED}}));
  Press(dlg, VK_DOWN);  // wraps within the group
  EXPECT_EQ(GetFocus(), Item(1003));
}

TEST_F(Dialogs, TabGoesThroughTabStopsBothWays) {
  // The stops in script order are 1001, 1003, 1006, 1 and 2, then 1001 again.
  EXPECT_EQ(GetFocus(), Item(1001));
  Press(dlg, VK_TAB);
  EXPECT_EQ(GetFocus(), Item(1003));
  Press(dlg, VK_TAB);  // the other radio buttons and the statics are no tab stops
  EXPECT_EQ(GetFocus(), Item(1006));
  Press(dlg, VK_TAB);
  EXPECT_EQ(GetFocus(), Item(1));
  Press(dlg, VK_TAB);
  EXPECT_EQ(GetFocus(), Item(2));
  Press(dlg, VK_TAB);
  EXPECT_EQ(GetFocus(), Item(1001));
  // The first step back wraps from the first stop to the last; the second is a plain step.
  PressWith(dlg, VK_SHIFT, VK_TAB);
  EXPECT_EQ(GetFocus(), Item(2));
  PressWith(dlg, VK_SHIFT, VK_TAB);
  EXPECT_EQ(GetFocus(), Item(1));
}

// Tab into a radio group, either way, lands on its checked button; with none checked, on the
// group's tab stop.
TEST_F(Dialogs, TabIntoARadioGroupLandsOnItsCheckedButton) {
  // 1005 is the last of the group and has no WS_TABSTOP in the script, so reaching it shows that
  // the check decides and not the style.
  CheckRadioButton(dlg, 1003, 1005, 1005);
  EXPECT_EQ(GetFocus(), Item(1001));
  Press(dlg, VK_TAB);
  EXPECT_EQ(GetFocus(), Item(1005));
  Press(dlg, VK_TAB);
  EXPECT_EQ(GetFocus(), Item(1006));
  PressWith(dlg, VK_SHIFT, VK_TAB);
  EXPECT_EQ(GetFocus(), Item(1005));
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1005), BST_CHECKED);  // focus alone checks nothing
  // Now no button of the group is checked, and Tab has to fall back to 1003, which carries
  // WS_TABSTOP.
  CheckDlgButton(dlg, 1005, BST_UNCHECKED);
  SetFocus(Item(1001));
  Press(dlg, VK_TAB);
  EXPECT_EQ(GetFocus(), Item(1003));
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1003), BST_UNCHECKED);
}

TEST_F(Dialogs, EnterClicksTheDefaultButtonAndEscapeCancels) {
  log.Clear();
  // The focus is still on the check box, which is no push button, so Enter goes to the default
  // button.
  Press(dlg, VK_RETURN);
  Press(dlg, VK_ESCAPE);
  EXPECT_EQ(log.Commands(), (std::vector<std::pair<int, int>>{{IDOK, BN_CLICKED}, {IDCANCEL, BN_CLICKED}}));
  // A focused push button is what Enter presses.
  SetFocus(Item(2));
  log.Clear();
  Press(dlg, VK_RETURN);
  EXPECT_EQ(log.Commands(), (std::vector<std::pair<int, int>>{{IDCANCEL, BN_CLICKED}}));
  // Space on a focused check box clicks it.
  SetFocus(Item(1001));
  log.Clear();
  Press(dlg, VK_SPACE);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1001), BST_CHECKED);
  EXPECT_EQ(log.Commands(), (std::vector<std::pair<int, int>>{{1001, BN_CLICKED}}));
}

TEST_F(Dialogs, MnemonicsClickButtonsAndLabelsPassTheFocusOn) {
  log.Clear();
  PressWith(dlg, VK_MENU, 'E');
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1001), BST_CHECKED);
  EXPECT_EQ(log.Commands(), (std::vector<std::pair<int, int>>{{1001, BN_CLICKED}}));
  // Only "T&hree" has this letter, so the key both moves the focus and clicks.
  PressWith(dlg, VK_MENU, 'H');
  EXPECT_EQ(GetFocus(), Item(1005));
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1005), BST_CHECKED);
  // The label "&Name:" gives the focus to the control after it, toggling nothing.
  log.Clear();
  PressWith(dlg, VK_MENU, 'N');
  EXPECT_EQ(GetFocus(), Item(1001));
  EXPECT_TRUE(log.Commands().empty());
  // Two controls with one mnemonic ("&One", "&Other") take the focus in turn.
  PressWith(dlg, VK_MENU, 'O');
  // The search goes on from the focused control, 1001, and so meets 1003 before 1006; after 1006
  // it comes round to 1003 again.
  EXPECT_EQ(GetFocus(), Item(1003));
  PressWith(dlg, VK_MENU, 'O');
  EXPECT_EQ(GetFocus(), Item(1006));
  PressWith(dlg, VK_MENU, 'O');
  EXPECT_EQ(GetFocus(), Item(1003));
  EXPECT_TRUE(log.Commands().empty());
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1006), BST_UNCHECKED);
  // Without Alt, a letter typed on a button is a mnemonic too.
  SetFocus(Item(1));
  Type(dlg, "e");
  // The first Alt+E left the box checked and nothing has toggled it since, so this click clears
  // it.
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1001), BST_UNCHECKED);
}

TEST_F(Dialogs, SetCursorNamesTheWindowUnderThePointer) {
  log.Clear();
  MoveTo(dlg, CenterOf(Item(1001)));
  MoveTo(dlg, CenterOf(Item(1000)));  // a label: the pointer passes through to the dialog
  MoveTo(dlg, CenterOf(Item(1013)));  // SS_NOTIFY: the static itself
  POINT inGroup = CenterOf(Item(1002));
  // The centre of the group box, x 54 and y 45 in units, lies on radio button 1004, which spans x
  // 10 to 70 and y 42 to 52. Its right edge is 16 units off, 24 pixels with a base width of 6, so
  // 30 pixels to the right is clear of the button but still inside the group box.
  inGroup.x = CenterOf(Item(1002)).x + 30;
  MoveTo(dlg, inGroup);  // a group box passes the pointer to what lies under it
  auto sc = log.Of(WM_SETCURSOR);
  // One record for each move. A message for a control reaches the dialog because the control's
  // default processing asks its parent first, with wParam still naming the control.
  ASSERT_EQ(sc.size(), 4u);
  EXPECT_EQ(reinterpret_cast<HWND>(sc[0].w), Item(1001));
  EXPECT_EQ(reinterpret_cast<HWND>(sc[1].w), dlg);
  EXPECT_EQ(reinterpret_cast<HWND>(sc[2].w), Item(1013));
  EXPECT_EQ(reinterpret_cast<HWND>(sc[3].w), dlg);
  for (auto& r : sc) {
    // The low word is the hit-test code, the high word the mouse message that caused the question.
    EXPECT_EQ(LOWORD(r.l), HTCLIENT);
    EXPECT_EQ(HIWORD(r.l), WM_MOUSEMOVE);
  }
  log.Clear();
  Click(dlg, 1013);
  sc = log.Of(WM_SETCURSOR);
  // A click is a move, a press and a release, and each asks for the cursor once; sc[0] is the
  // move.
  ASSERT_EQ(sc.size(), 3u);
  EXPECT_EQ(HIWORD(sc[1].l), WM_LBUTTONDOWN);
  EXPECT_EQ(HIWORD(sc[2].l), WM_LBUTTONUP);
  EXPECT_EQ(log.Commands(), (std::vector<std::pair<int, int>>{{1013, STN_CLICKED}}));
}

TEST_F(Dialogs, AClassCursorAppliesUnlessTheParentAnswersTrue) {
  HCURSOR hand = LoadCursorA(nullptr, IDC_HAND), arrow = LoadCursorA(nullptr, IDC_ARROW);
  // This changes the window class, which other statics share, and not just this control. The old
  // cursor is kept so that the last line can put it back for later tests.
  HCURSOR old = reinterpret_cast<HCURSOR>(SetClassLongPtrA(Item(1013), GCL_HCURSOR, reinterpret_cast<LONG_PTR>(hand)));
  SetCursor(arrow);
  // TRUE from the dialog procedure without DWLP_MSGRESULT still answers FALSE: the static's
  // default processing goes on and sets its class cursor.
  log.answer = [](HWND, UINT msg, WPARAM, LPARAM) -> INT_PTR { return msg == WM_SETCURSOR; };
  MoveTo(dlg, CenterOf(Item(1013)));
  EXPECT_EQ(GetCursor(), hand);
  MoveTo(dlg, CenterOf(Item(1001)));
  // The cursor is the arrow again before the last move, so a hand there could only come from the
  // static's class.
  EXPECT_EQ(GetCursor(), arrow);
  // With DWLP_MSGRESULT TRUE the dialog's answer stops the search.
  log.answer = [](HWND h, UINT msg, WPARAM, LPARAM) -> INT_PTR {
    if (msg != WM_SETCURSOR) return FALSE;
    // The dialog procedure's own return value says only that it handled the message; the answer
    // for the sender is taken from this slot.
    SetWindowLongPtrA(h, DWLP_MSGRESULT, TRUE);
    return TRUE;
  };
  MoveTo(dlg, CenterOf(Item(1013)));
  EXPECT_EQ(GetCursor(), arrow);
  SetClassLongPtrA(Item(1013), GCL_HCURSOR, reinterpret_cast<LONG_PTR>(old));
}

TEST_F(Dialogs, F1SendsHelpOnceWithTheFocusedControl) {
  log.answer = [](HWND, UINT msg, WPARAM, LPARAM) -> INT_PTR { return msg == WM_HELP; };
  SetFocus(Item(1003));
  log.Clear();
  Press(dlg, VK_F1);
  auto help = log.Of(WM_HELP);
  ASSERT_EQ(help.size(), 1u);
  auto* hi = reinterpret_cast<HELPINFO*>(help[0].l);
  (void)hi;  // gone once the message returned; its fields are checked below
  // HELPINFO is valid only while the message is handled, so its fields are checked inside the
  // handler and not through the logged pointer.
  log.answer = [](HWND, UINT msg, WPARAM, LPARAM l) -> INT_PTR {
    if (msg != WM_HELP) return FALSE;
    auto* info = reinterpret_cast<HELPINFO*>(l);
    EXPECT_EQ(info->cbSize, sizeof(HELPINFO));
    EXPECT_EQ(info->iContextType, HELPINFO_WINDOW);
    EXPECT_EQ(info->iCtrlId, 1003);
    return TRUE;
  };
  Press(dlg, VK_F1);
  // The log was not cleared between the two presses: one message from each.
  EXPECT_EQ(log.Of(WM_HELP).size(), 2u);
}

TEST_F(Dialogs, CtlColorStaticBrushAndColoursAreHonoured) {
  HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 0));
  // For the WM_CTLCOLOR messages the returned value is itself the brush, without DWLP_MSGRESULT.
  // wParam is the device context to set up and lParam the control, which is compared so that only
  // 1013 changes.
  log.answer = [&](HWND, UINT msg, WPARAM w, LPARAM l) -> INT_PTR {
    if (msg == WM_CTLCOLORSTATIC && reinterpret_cast<HWND>(l) == GetDlgItem(dlg, 1013)) {
      SetTextColor(reinterpret_cast<HDC>(w), RGB(0, 0, 230));
      SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
      return reinterpret_cast<INT_PTR>(yellow);
    }
    return FALSE;
  };
  // The dialog may have been painted before the handler was set, so it is painted again,
  // background included.
  InvalidateRect(dlg, nullptr, TRUE);
  HvpPumpMessages(dlg);
  RECT r;
  GetWindowRect(Item(1013), &r);
  // Four pixels in from the bottom right corner is inside the sunken edge and away from the text,
  // which starts at the top left, so the brush shows there.
  EXPECT_EQ(HvpScreenPixel(r.right - 4, r.bottom - 4), RGB(255, 255, 0));
  int blue = 0;
  for (int y = r.top + 2; y < r.bottom - 2; ++y)
    for (int x = r.left + 2; x < r.right - 2; ++x) {
      COLORREF c = HvpScreenPixel(x, y);
      // Matches the text colour, with blue 230 and red 0, and leaves room for smoothed edges. The
      // yellow background has blue 0 and is not counted; an even blend of the two, about (128,
      // 128, 115), is not counted either.
      if (GetBValue(c) > 150 && GetRValue(c) < 100) ++blue;
    }
  EXPECT_GT(blue, 10);
  // Another static keeps the default colours.
  RECT label;
  GetWindowRect(Item(1000), &label);
  EXPECT_EQ(HvpScreenPixel(label.right - 1, label.bottom - 1), GetSysColor(COLOR_BTNFACE));
  DeleteObject(yellow);
}

TEST_F(Dialogs, DisabledControlsTakeNoClicks) {
  EnableWindow(Item(1001), FALSE);
  log.Clear();
  Click(dlg, 1001);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1001), BST_UNCHECKED);
  EXPECT_TRUE(log.Commands().empty());
  Press(dlg, VK_TAB);
  // 1001 is the control that got the focus when the dialog opened; once disabled it must not have
  // it after a Tab.
  EXPECT_NE(GetFocus(), Item(1001));
}

TEST(DialogItems, IntegersWithAndWithoutSign) {
  DialogLog log;
  HWND dlg = OpenDialog(kDialog, &log);
  struct Case {
    const char* text;
    BOOL isSigned;
    BOOL ok;
    UINT value;
  };
  // The cases sit on the limits: 4294967295 is the largest unsigned value and one more fails;
  // signed, 2147483648 fails while -2147483648 fits and comes back as 0x80000000. Leading blanks
  // are skipped, but a plus sign, trailing letters or an empty text fail. Failure gives 0, so only
  // the flag tells it from a real zero.
  const Case cases[] = {{"123", FALSE, TRUE, 123},   {"  42", FALSE, TRUE, 42},
                        {"-5", TRUE, TRUE, static_cast<UINT>(-5)}, {"-5", FALSE, FALSE, 0},
                        {"", FALSE, FALSE, 0},       {"12x", FALSE, FALSE, 0},
                        {"x12", TRUE, FALSE, 0},     {"4294967295", FALSE, TRUE, 4294967295u},
                        {"4294967296", FALSE, FALSE, 0}, {"2147483648", TRUE, FALSE, 0},
                        {"-2147483648", TRUE, TRUE, 0x80000000u}, {"+3", TRUE, FALSE, 0}};
  for (const Case& c : cases) {
    SetDlgItemTextA(dlg, 1013, c.text);
    // 7 is neither TRUE nor FALSE, so a call that leaves the flag unwritten is noticed.
    BOOL ok = 7;
    EXPECT_EQ(GetDlgItemInt(dlg, 1013, &ok, c.isSigned), c.value) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
  }
  SetDlgItemInt(dlg, 1013, static_cast<UINT>(-9), TRUE);
  EXPECT_EQ(TextOf(GetDlgItem(dlg, 1013)), "-9");
  // The same 32 bits read without a sign: 4294967296 - 9 = 4294967287.
  SetDlgItemInt(dlg, 1013, static_cast<UINT>(-9), FALSE);
  EXPECT_EQ(TextOf(GetDlgItem(dlg, 1013)), "4294967287");
  char buf[4];
  // Four bytes hold three characters and the terminator; the returned count leaves out the
  // terminator.
  EXPECT_EQ(GetDlgItemTextA(dlg, 1013, buf, sizeof buf), 3u);
  EXPECT_STREQ(buf, "429");
  EXPECT_EQ(GetDlgItem(dlg, 4242), nullptr);
  DestroyWindow(dlg);
}

TEST(DialogTemplates, ClassicAndExtendedFormsAgreeAndDamageIsRefused) {
  auto ex = CompileDialog(kDialog);
  hvp::user::DialogTemplate t;
  ASSERT_TRUE(hvp::user::ParseDialogTemplate(ex.data(), ex.size(), &t));
  EXPECT_EQ(t.items.size(), 10u);
  EXPECT_EQ(t.face, "MS Sans Serif");
  EXPECT_EQ(t.items[1].className, "Button");
  EXPECT_EQ(t.items[1].title, "&Enable");
  // A classic template by hand: one static.
  std::vector<uint8_t> classic;
  // Low byte first: 0x1234 is stored as 34 12. u32 builds on this and stores its low word first.
  auto u16 = [&](uint16_t v) { classic.push_back(v & 0xFF), classic.push_back(v >> 8); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  u32(WS_POPUP | DS_SETFONT);
  u32(0);
  // The number of items, which must agree with what follows; then come x, y, width and height.
  u16(1);
  u16(0), u16(0), u16(100), u16(50);
  u16(0), u16(0), u16('T'), u16(0);  // no menu, default class, title "T"
  // Point size and face name are present only because the style has DS_SETFONT. Without that flag
  // these bytes would be read as the first item.
  u16(8);
  for (char c : std::string("MS Sans Serif")) u16(c);
  u16(0);
  while (classic.size() % 4) classic.push_back(0);
  // An item starts on a four-byte boundary. The header is 56 bytes here, so the loop above adds
  // nothing; a face name one letter shorter would make it 54 and need two bytes of padding.
  u32(WS_CHILD | WS_VISIBLE);
  u32(0);
  // Position, size and then the id, 77.
  u16(5), u16(5), u16(40), u16(10), u16(77);
  // 0xFFFF announces a class given by number instead of by name; 0x82 is the static class.
  u16(0xFFFF), u16(0x82);
  u16('H'), u16('i'), u16(0);
  // No creation data follows the item.
  u16(0);
  hvp::user::DialogTemplate c;
  ASSERT_TRUE(hvp::user::ParseDialogTemplate(classic.data(), classic.size(), &c));
  ASSERT_EQ(c.items.size(), 1u);
  EXPECT_EQ(c.items[0].className, "Static");
  EXPECT_EQ(c.items[0].title, "Hi");
  EXPECT_EQ(c.items[0].id, 77u);
  EXPECT_EQ(c.title, "T");
  HWND dlg = HvpCreateDialogFromBytes(nullptr, classic.data(), classic.size(), nullptr, nullptr, 0);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(TextOf(GetDlgItem(dlg, 77)), "Hi");
  DestroyWindow(dlg);
  // Every cut of either form is refused, never read beyond its end.
  for (const auto* bytes : {&ex, &classic}) {
    // Takes lengths from 0 up to five bytes short of the whole. The classic form is 86 bytes long,
    // so n runs from 0 to 81.
    for (size_t n = 0; n + 4 < bytes->size(); ++n) {
      // The cut gets a buffer of its own with exactly n bytes, so a read past the end leaves the
      // allocation and a memory checker can see it, instead of finding the rest of the template.
      std::vector<uint8_t> cut(bytes->begin(), bytes->begin() + n);
      EXPECT_FALSE(hvp::user::ParseDialogTemplate(cut.data(), cut.size(), &t)) << n;
    }
  }
  EXPECT_EQ(HvpCreateDialogFromBytes(nullptr, ex.data(), 20, nullptr, nullptr, 0), nullptr);
  // Read straight after the failed creation, before another call can change the last error.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

TEST(DialogTemplates, ScriptErrorsNameTheLine) {
  hvp::user::ResourceScript rs;
  std::string error;
  // The comma between 5 and 6 is left out on the third line of the script.
  EXPECT_FALSE(hvp::user::ParseResourceScript("DIALOG 1 0, 0, 10, 10\nBEGIN\n  LTEXT \"a\", 1, 0, 0, 5 6\nEND\n", &rs, &error));
  EXPECT_NE(error.find("line 3"), std::string::npos) << error;
  // An unknown style name must fail and be named in the message; if it were skipped, the dialog
  // would quietly lack a style.
  EXPECT_FALSE(hvp::user::ParseResourceScript("DIALOG 1 0, 0, 10, 10\nSTYLE WS_BOGUS\nBEGIN\nEND\n", &rs, &error));
  EXPECT_NE(error.find("WS_BOGUS"), std::string::npos) << error;
  EXPECT_TRUE(hvp::user::ParseResourceScript("STRINGTABLE\nBEGIN\n 1010 \"Deinterlace Settings\"\n 1 \"About\"\nEND\n", &rs, &error));
  EXPECT_EQ(rs.strings.size(), 2u);
}

TEST(ModalDialogs, EndDialogReturnsItsResult) {
  DialogLog log;
  log.answer = [](HWND h, UINT msg, WPARAM w, LPARAM) -> INT_PTR {
    // WM_CTLCOLORDLG can come with each repaint; the flag limits the key to one press.
    static bool pressed = false;
    if (msg == WM_CTLCOLORDLG && !pressed) {
      // A person presses Escape once the dialog shows.
      pressed = true;
      HvpInjectKeyPress(VK_ESCAPE);
    }
    // 55 is not a button id used here, so the result checked below can only have come through
    // EndDialog.
    if (msg == WM_COMMAND && LOWORD(w) == IDCANCEL) EndDialog(h, 55);
    return FALSE;
  };
  auto bytes = CompileDialog(kDialog);
  HWND owner = CreateWindowExA(0, "#32770", "owner", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  // Does not return until EndDialog is called, so the key that closes the dialog has to come from
  // inside the handler.
  INT_PTR r = HvpDialogBoxFromBytes(nullptr, bytes.data(), bytes.size(), owner, &LoggingDialogProc,
                                    reinterpret_cast<LPARAM>(&log));
  EXPECT_EQ(r, 55);
  // The owner is disabled while a modal dialog runs and must be usable again afterwards.
  EXPECT_TRUE(IsWindowEnabled(owner));
  DestroyWindow(owner);
}

}  // namespace

namespace {

// A timer procedure has no parameter for the caller's data, so the key is handed over here.
UINT g_boxKey = 0;
// Stops its own timer first, so the key is pressed once and not every 10 milliseconds. A timer
// without a window is known only by the id passed in.
void PressLater(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  HvpInjectKeyPress(g_boxKey);
}

// The timer has to be set before the box opens, because the call then blocks; the box's own
// message loop is what fires it.
int BoxAnswer(UINT type, UINT key) {
  g_boxKey = key;
  // The key is pressed once the box is up and waiting.
  SetTimer(nullptr, 0, 10, &PressLater);
  return HvpMessageBoxDialog(nullptr, "Can't find help file.", "HALO Video Deinterlace Filter (2.0)", type);
}

TEST(MessageBoxDialog, ButtonsDefaultAndEscape) {
  struct Case {
    UINT type;
    UINT key;
    int want;
  };
  // With only an OK button, Escape counts as OK. Enter takes the first button unless MB_DEFBUTTON2
  // moves the default to the second, and a plain N without Alt works as the mnemonic of No.
  const Case cases[] = {
      {MB_OK, VK_RETURN, IDOK},
      {MB_OK, VK_ESCAPE, IDOK},
      {MB_OKCANCEL, VK_ESCAPE, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, VK_RETURN, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, VK_RETURN, IDNO},
      {MB_YESNOCANCEL | MB_ICONEXCLAMATION, 'N', IDNO},
  };
  for (const Case& c : cases) EXPECT_EQ(BoxAnswer(c.type, c.key), c.want) << c.type << " " << c.key;
}

}  // namespace

namespace {

// The tab control stands before the buttons, so a page inserted right after it comes between the
// two in tab order.
const char* const kFrame = R"(
DIALOG 1 0, 0, 200, 120
STYLE WS_POPUP | WS_VISIBLE
FONT 8, "MS Sans Serif"
BEGIN
  CONTROL "", 50, "SysTabControl32", WS_TABSTOP, 4, 4, 192, 90
  DEFPUSHBUTTON "OK", 1, 90, 100, 50, 14
  PUSHBUTTON "Cancel", 2, 144, 100, 50, 14
END
)";

// There is no WS_VISIBLE, so the page stays hidden until the test shows it and can count the
// WM_SHOWWINDOW messages.
const char* const kPage = R"(
DIALOG 2 0, 0, 180, 60
STYLE WS_CHILD | DS_CONTROL
FONT 8, "MS Sans Serif"
BEGIN
  AUTOCHECKBOX "&Enable", 201, 4, 4, 80, 10
  EDITTEXT 202, 4, 20, 40, 12
  LTEXT "Info", 203, 4, 40, 100, 10
END
)";

TEST(ChildDialogs, ThePageIsPartOfTheFramesKeyboardAndPointer) {
  DialogLog frameLog, pageLog;
  HWND frame = OpenDialog(kFrame, &frameLog);
  auto bytes = CompileDialog(kPage);
  HWND page = HvpCreateDialogFromBytes(nullptr, bytes.data(), bytes.size(), frame, &LoggingDialogProc,
                                       reinterpret_cast<LPARAM>(&pageLog));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(GetParent(page), frame);
  // The script sets no such style; it comes with DS_CONTROL. It is what lets keyboard navigation
  // in the frame go down into the page's controls.
  EXPECT_TRUE(GetWindowLongPtrA(page, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
  // As a property frame places its page: after the tab control in the z-order (and tab order).
  SetWindowPos(page, GetDlgItem(frame, 50), 10, 30, 300, 100, SWP_NOACTIVATE);
  pageLog.Clear();
  ShowWindow(page, SW_SHOW);
  ASSERT_EQ(pageLog.Of(WM_SHOWWINDOW).size(), 1u);
  EXPECT_EQ(pageLog.Of(WM_SHOWWINDOW)[0].w, static_cast<WPARAM>(TRUE));
  HvpPumpMessages(frame);
  // Tab runs from the frame's tab control into the page and on to the frame's buttons.
  SetFocus(GetDlgItem(frame, 50));
  Press(frame, VK_TAB);
  EXPECT_EQ(GetFocus(), GetDlgItem(page, 201));
  Press(frame, VK_TAB);
  EXPECT_EQ(GetFocus(), GetDlgItem(page, 202));
  Press(frame, VK_TAB);
  EXPECT_EQ(GetFocus(), GetDlgItem(frame, 1));
  PressWith(frame, VK_SHIFT, VK_TAB);
  // Going backwards enters the page at its last tab stop, the edit, and not at its first.
  EXPECT_EQ(GetFocus(), GetDlgItem(page, 202));
  // A mnemonic of the page works from the frame's loop; the page's click reaches the page.
  pageLog.Clear();
  PressWith(frame, VK_MENU, 'E');
  EXPECT_EQ(IsDlgButtonChecked(page, 201), BST_CHECKED);
  // The edit had the focus, so it reports the loss before the check box reports its click. The
  // focus notification is part of the expected order.
  EXPECT_EQ(pageLog.Commands(), (std::vector<std::pair<int, int>>{{202, EN_KILLFOCUS}, {201, BN_CLICKED}}));
  // The pointer over the page's label: the page names itself (the label is transparent),
  // and its default processing asks the frame as well.
  pageLog.Clear();
  frameLog.Clear();
  MoveTo(frame, CenterOf(GetDlgItem(page, 203)));
  auto sc = pageLog.Of(WM_SETCURSOR);
  ASSERT_EQ(sc.size(), 1u);
  EXPECT_EQ(reinterpret_cast<HWND>(sc[0].w), page);
  // The page is a child of the frame, so the question goes up one more level than for a control
  // placed directly in a dialog.
  EXPECT_EQ(frameLog.Of(WM_SETCURSOR).size(), 1u);
  // Enter in the page presses the frame's default button.
  SetFocus(GetDlgItem(page, 201));
  frameLog.Clear();
  Press(frame, VK_RETURN);
  // The page has no default button of its own; the command goes to the frame's procedure, with the
  // frame's id.
  EXPECT_EQ(frameLog.Commands(), (std::vector<std::pair<int, int>>{{IDOK, BN_CLICKED}}));
  pageLog.Clear();
  ShowWindow(page, SW_HIDE);
  EXPECT_EQ(pageLog.Of(WM_SHOWWINDOW).size(), 1u);
  EXPECT_EQ(pageLog.Of(WM_SHOWWINDOW)[0].w, static_cast<WPARAM>(FALSE));
  DestroyWindow(frame);
  // The page is a child window, so destroying the frame destroys it too and it needs no call of
  // its own.
  EXPECT_FALSE(IsWindow(page));
}

}  // namespace
