// The standard controls as a person uses them, and the notifications each sends (and does not).
#include <gtest/gtest.h>

#include "tests/platform/user/user_test_util.h"

using namespace hvp_test;

namespace {

// Opens one dialog of edits, a list box, a drop-down list, a tab control and two up-downs, and
// works them with injected clicks and keys as well as direct messages. Each test gets a new dialog
// and a log of the commands and notifications that reach it, and checks the control's state
// against that log. Tests clear the log after their preparation, so that counts cover just the
// steps that follow. Setting log.answer lets a test reply to a message in the dialog's place.
const char* const kDialog = R"(
DIALOG 100 10, 10, 240, 160
STYLE WS_POPUP | WS_VISIBLE
FONT 8, "MS Sans Serif"
BEGIN
  EDITTEXT 1001, 4, 4, 80, 12, ES_AUTOHSCROLL
  EDITTEXT 1002, 4, 20, 40, 12, ES_NUMBER | ES_AUTOHSCROLL
  CONTROL "", 1003, "msctls_updown32", UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS, 0, 0, 10, 12
  LISTBOX 1004, 100, 4, 60, 40, LBS_NOTIFY | WS_VSCROLL | WS_TABSTOP
  COMBOBOX 1005, 100, 50, 60, 60, CBS_DROPDOWNLIST | WS_TABSTOP
  CONTROL "", 1006, "SysTabControl32", WS_TABSTOP, 4, 90, 150, 50
  EDITTEXT 1007, 4, 36, 60, 12, ES_AUTOHSCROLL
  CONTROL "", 1008, "msctls_updown32", UDS_SETBUDDYINT, 170, 4, 10, 20
  EDITTEXT 1009, 170, 30, 20, 12
END
)";

// The dialog is opened with the address of log, so TearDown destroys the window while that member
// still exists. The IsWindow check covers a dialog that never opened or is already gone.
class Controls : public ::testing::Test {
 protected:
  void SetUp() override { dlg = OpenDialog(kDialog, &log); }
  void TearDown() override {
    if (IsWindow(dlg)) DestroyWindow(dlg);
  }
  HWND Item(int id) { return GetDlgItem(dlg, id); }
  int Count(int id, int code) {
    int n = 0;
    // The comparisons bind tighter than +=, so each recorded pair with this id and this code adds
    // one.
    for (auto [i, c] : log.Commands()) n += i == id && c == code;
    return n;
  }
  // The pointers return start and end as full 32-bit values, where the packed result of EM_GETSEL
  // has 16 bits for each. The end is the position after the last selected character.
  std::pair<DWORD, DWORD> Sel(int id) {
    DWORD a = 0, b = 0;
    SendMessageA(Item(id), EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    return {a, b};
  }
  DialogLog log;
  HWND dlg = nullptr;
};

TEST_F(Controls, EditSetTextSendsChangeAndTypingEdits) {
  log.Clear();
  SetWindowTextA(Item(1001), "hello");
  EXPECT_EQ(Count(1001, EN_CHANGE), 1);
  EXPECT_EQ(Count(1001, EN_UPDATE), 1);
  Click(dlg, 1001);
  EXPECT_EQ(GetFocus(), Item(1001));
  // The click leaves the caret wherever it landed in "hello"; End moves it behind the text so that
  // typing appends.
  Press(dlg, VK_END);
  log.Clear();
  Type(dlg, " World");
  EXPECT_EQ(TextOf(Item(1001)), "hello World");
  // One EN_CHANGE for each of the six characters of " World", the space included.
  EXPECT_EQ(Count(1001, EN_CHANGE), 6);
  Press(dlg, VK_BACK);
  Press(dlg, VK_HOME);
  Press(dlg, VK_DELETE);
  // Backspace took the final "d", and Delete at the start took the "h", which leaves nine
  // characters.
  EXPECT_EQ(TextOf(Item(1001)), "ello Worl");
  // Shift+End selects to the end; typing replaces the selection.
  Press(dlg, VK_RIGHT);
  PressWith(dlg, VK_SHIFT, VK_END);
  // Right moved the caret from 0 to 1, so the selection runs from 1 to 9. The "X" then replaces
  // those eight characters and leaves "eX".
  EXPECT_EQ(Sel(1001), (std::pair<DWORD, DWORD>{1, 9}));
  Type(dlg, "X");
  EXPECT_EQ(TextOf(Item(1001)), "eX");
  // Keys that change nothing send nothing.
  log.Clear();
  // Left and Home only move the caret, to 1 and then 0, and Backspace at 0 has nothing before it
  // to delete.
  Press(dlg, VK_LEFT);
  Press(dlg, VK_HOME);
  Press(dlg, VK_BACK);
  EXPECT_EQ(Count(1001, EN_CHANGE), 0);
}

TEST_F(Controls, EditSelectionRules) {
  SetWindowTextA(Item(1001), "abcdef");
  struct Case {
    int start, end;
    DWORD a, b;
  };
  // 0,-1 selects all; -1 as the start removes the selection and keeps the caret; an end of -1
  // runs to the end; values beyond the text stop at its end; the order does not matter.
  const Case cases[] = {{0, -1, 0, 6}, {2, 4, 2, 4}, {-1, 0, 4, 4}, {1, -1, 1, 6}, {3, 100, 3, 6}, {5, 2, 2, 5}};
  // The cases share one edit and their order matters: {-1, 0} expects 4,4 because the case before
  // it left the selection at 2 to 4.
  for (const Case& c : cases) {
    SendMessageA(Item(1001), EM_SETSEL, static_cast<WPARAM>(c.start), c.end);
    EXPECT_EQ(Sel(1001), (std::pair<DWORD, DWORD>{c.a, c.b})) << c.start << "," << c.end;
  }
  // Without pointers the answer is packed, start in the low word and end in the high word; 2 and 5
  // are left from the last case.
  EXPECT_EQ(SendMessageA(Item(1001), EM_GETSEL, 0, 0), MAKELONG(2, 5));
  // Tab into an edit selects its text.
  SetWindowTextA(Item(1007), "xyz");
  SetFocus(Item(1001));
  // Confirms that 1002 is the next tab stop before the Tab key is relied on to get there.
  HWND next = GetNextDlgTabItem(dlg, Item(1001), FALSE);
  ASSERT_EQ(next, Item(1002));
  SetWindowTextA(Item(1002), "42");
  Press(dlg, VK_TAB);
  EXPECT_EQ(GetFocus(), Item(1002));
  EXPECT_EQ(Sel(1002), (std::pair<DWORD, DWORD>{0, 2}));
}

TEST_F(Controls, NumberEditRefusesOtherCharactersAndLimitsHold) {
  SetWindowTextA(Item(1002), "");
  Click(dlg, 1002);
  log.Clear();
  Type(dlg, "1a2-3");
  EXPECT_EQ(TextOf(Item(1002)), "123");
  // The "a" and the "-" are dropped without a notification, so five keystrokes give three changes.
  EXPECT_EQ(Count(1002, EN_CHANGE), 3);
  // With "123" already there, a limit of 4 leaves room for the "4" alone; the refused characters
  // bring EN_MAXTEXT.
  SendMessageA(Item(1002), EM_LIMITTEXT, 4, 0);
  Type(dlg, "456");
  EXPECT_EQ(TextOf(Item(1002)), "1234");
  EXPECT_GE(Count(1002, EN_MAXTEXT), 1);
  // Pasted text that is not a number is refused too.
  HvpSetClipboardText("7x");
  // Everything is selected first, so an accepted paste would have replaced the text. That "1234"
  // survives shows the selection is not deleted when the paste is refused.
  PressWith(dlg, VK_CONTROL, 'A');
  PressWith(dlg, VK_CONTROL, 'V');
  EXPECT_EQ(TextOf(Item(1002)), "1234");
}

TEST_F(Controls, EditClipboardAndPointer) {
  SetWindowTextA(Item(1001), "copy me");
  SetWindowTextA(Item(1007), "");
  Click(dlg, 1001);
  PressWith(dlg, VK_CONTROL, 'A');
  PressWith(dlg, VK_CONTROL, 'C');
  EXPECT_EQ(HvpGetClipboardText(), "copy me");
  Click(dlg, 1007);
  PressWith(dlg, VK_CONTROL, 'V');
  EXPECT_EQ(TextOf(Item(1007)), "copy me");
  PressWith(dlg, VK_CONTROL, 'A');
  PressWith(dlg, VK_CONTROL, 'X');
  EXPECT_EQ(TextOf(Item(1007)), "");
  // A click at the left edge puts the caret before the first character; a drag selects.
  RECT r;
  GetWindowRect(Item(1001), &r);
  int y = (r.top + r.bottom) / 2;
  // The drag starts 3 pixels inside the left edge and ends beyond the last character, so it covers
  // all seven characters of "copy me".
  HvpInjectMouseMove(r.left + 3, y);
  HvpInjectMouseButton(r.left + 3, y, true);
  HvpInjectMouseMove(r.right - 3, y);
  HvpInjectMouseButton(r.right - 3, y, false);
  // The selection and the cursor shape result from handling the mouse messages, so these are
  // pumped before the checks.
  HvpPumpMessages(dlg);
  EXPECT_EQ(Sel(1001), (std::pair<DWORD, DWORD>{0, 7}));
  EXPECT_EQ(HvpCursorName(GetCursor()), std::string("ibeam"));
}

TEST_F(Controls, EditWithoutAutoScrollStopsAtItsWidth) {
  Click(dlg, 1009);
  log.Clear();
  Type(dlg, "0123456789012345678901234567890123456789");
  std::string t = TextOf(Item(1009));
  // How many digits fit depends on the font, so only bounds are checked: some were accepted, but
  // not all 40.
  EXPECT_GT(t.size(), 2u);
  EXPECT_LT(t.size(), 40u);
  EXPECT_EQ(Count(1009, EN_CHANGE), static_cast<int>(t.size()));
  // What was accepted must be an unbroken beginning of the typed text: once the edit is full, no
  // later digit slips in.
  EXPECT_EQ(t, std::string("0123456789012345678901234567890123456789").substr(0, t.size()));
}

TEST_F(Controls, ListBoxSelectionRules) {
  HWND lb = Item(1004);
  EXPECT_EQ(SendMessageA(lb, LB_GETCURSEL, 0, 0), LB_ERR);
  for (const char* s : {"alpha", "beta", "gamma"}) SendMessageA(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  // The lines are now alpha, inserted, beta, gamma. Index 9 lies beyond the end and is refused,
  // not appended, so the count stays 4.
  EXPECT_EQ(SendMessageA(lb, LB_INSERTSTRING, 1, reinterpret_cast<LPARAM>("inserted")), 1);
  EXPECT_EQ(SendMessageA(lb, LB_INSERTSTRING, 9, reinterpret_cast<LPARAM>("x")), LB_ERR);
  EXPECT_EQ(SendMessageA(lb, LB_GETCOUNT, 0, 0), 4);
  char buf[32];
  // The answer is the length without the terminating null, which is also written, so the buffer
  // needs one byte more than the text.
  EXPECT_EQ(SendMessageA(lb, LB_GETTEXT, 2, reinterpret_cast<LPARAM>(buf)), 4);
  EXPECT_STREQ(buf, "beta");
  log.Clear();
  EXPECT_EQ(SendMessageA(lb, LB_SETCURSEL, 2, 0), 2);
  EXPECT_EQ(SendMessageA(lb, LB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(SendMessageA(lb, LB_SETCURSEL, 7, 0), LB_ERR);  // out of range: nothing selected
  EXPECT_EQ(SendMessageA(lb, LB_GETCURSEL, 0, 0), LB_ERR);
  // Selecting by message sends the parent nothing, whether it succeeds or fails; LBN_SELCHANGE is
  // for the user's own actions.
  EXPECT_TRUE(log.Commands().empty());
  SendMessageA(lb, LB_SETCURSEL, 2, 0);
  // LB_DELETESTRING answers with the number of lines left, here 3 of 4.
  EXPECT_EQ(SendMessageA(lb, LB_DELETESTRING, 0, 0), 3);
  EXPECT_EQ(SendMessageA(lb, LB_GETCURSEL, 0, 0), 1);  // the selection moves with its line
  // This deletes the selected line itself, so no selection remains; it does not pass to a
  // neighbour.
  SendMessageA(lb, LB_DELETESTRING, 1, 0);
  EXPECT_EQ(SendMessageA(lb, LB_GETCURSEL, 0, 0), LB_ERR);
  SendMessageA(lb, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessageA(lb, LB_GETCOUNT, 0, 0), 0);
}

TEST_F(Controls, ListBoxPointerKeysAndScrolling) {
  HWND lb = Item(1004);
  for (int i = 0; i < 20; ++i) {
    std::string s = "line " + std::to_string(i);
    SendMessageA(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
  }
  // Click positions are worked out from the real line height, because the font decides it.
  int ih = static_cast<int>(SendMessageA(lb, LB_GETITEMHEIGHT, 0, 0));
  RECT client;
  GetClientRect(lb, &client);
  // One full line plus half of the next: with a height of 13, y is 19, in the middle of the line
  // at index 1.
  POINT p{client.right / 2, ih + ih / 2};  // the second line
  ClientToScreen(lb, &p);
  log.Clear();
  ClickAt(dlg, p);
  EXPECT_EQ(SendMessageA(lb, LB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(Count(1004, LBN_SELCHANGE), 1);
  ClickAt(dlg, p);  // the same line again: no change, no notification
  EXPECT_EQ(Count(1004, LBN_SELCHANGE), 1);
  Press(dlg, VK_DOWN);
  EXPECT_EQ(SendMessageA(lb, LB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(Count(1004, LBN_SELCHANGE), 2);
  Press(dlg, VK_END);
  EXPECT_EQ(SendMessageA(lb, LB_GETCURSEL, 0, 0), 19);
  int visible = client.bottom / ih;
  EXPECT_EQ(SendMessageA(lb, LB_GETTOPINDEX, 0, 0), 20 - visible);
  // The scroll bar's up arrow scrolls one line without changing the selection.
  RECT wr;
  GetWindowRect(lb, &wr);
  // Eight pixels in from the right edge and six down from the top lies on the scroll bar's up
  // arrow.
  ClickAt(dlg, POINT{wr.right - 8, wr.top + 6});
  EXPECT_EQ(SendMessageA(lb, LB_GETTOPINDEX, 0, 0), 19 - visible);
  EXPECT_EQ(SendMessageA(lb, LB_GETCURSEL, 0, 0), 19);
}

TEST_F(Controls, ComboBoxDropDownList) {
  HWND cb = Item(1005);
  for (const char* s : {"Frames", "Time"}) SendMessageA(cb, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  log.Clear();
  EXPECT_EQ(SendMessageA(cb, CB_SETCURSEL, 0, 0), 0);
  EXPECT_EQ(TextOf(cb), "Frames");
  // An index out of range fails and also clears the earlier selection, which is why index 0 is set
  // again below.
  EXPECT_EQ(SendMessageA(cb, CB_SETCURSEL, 5, 0), CB_ERR);
  EXPECT_EQ(SendMessageA(cb, CB_GETCURSEL, 0, 0), CB_ERR);
  EXPECT_TRUE(log.Commands().empty());
  SendMessageA(cb, CB_SETCURSEL, 0, 0);
  // The field keeps the height of one line; the list opens below it.
  RECT r;
  GetWindowRect(cb, &r);
  // The template's height of 60 takes in the open list, so the closed field must be much lower
  // than that.
  EXPECT_LT(r.bottom - r.top, 30);
  Click(dlg, 1005);
  ASSERT_TRUE(SendMessageA(cb, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(Count(1005, CBN_DROPDOWN), 1);
  // The list is a window of its own and is looked up by a point 3 pixels below the field. It must
  // not be the dialog, which would mean that nothing opened there.
  HWND popup = WindowFromPoint(POINT{(r.left + r.right) / 2, r.bottom + 3});
  ASSERT_NE(popup, nullptr);
  ASSERT_NE(popup, dlg);
  RECT pr;
  GetWindowRect(popup, &pr);
  EXPECT_EQ(pr.top, r.bottom);
  // Two pixels are taken off for the top and bottom border and the rest is shared by the two
  // lines: a height of 28 gives 13 each, and the second line's middle is then 1 + 13 + 6 pixels
  // down.
  int ih = (pr.bottom - pr.top - 2) / 2;
  ClickAt(dlg, POINT{(pr.left + pr.right) / 2, pr.top + 1 + ih + ih / 2});  // "Time"
  EXPECT_FALSE(SendMessageA(cb, CB_GETDROPPEDSTATE, 0, 0));
  // Closing destroys the list's window rather than hiding it, so a handle to it does not outlast
  // one opening.
  EXPECT_FALSE(IsWindow(popup));
  EXPECT_EQ(SendMessageA(cb, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(TextOf(cb), "Time");
  EXPECT_EQ(Count(1005, CBN_SELCHANGE), 1);
  EXPECT_EQ(Count(1005, CBN_CLOSEUP), 1);
  // Keys change the selection of a closed list and notify.
  Press(dlg, VK_UP);
  EXPECT_EQ(SendMessageA(cb, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(Count(1005, CBN_SELCHANGE), 2);
  Press(dlg, VK_UP);  // already the first: nothing
  EXPECT_EQ(Count(1005, CBN_SELCHANGE), 2);
  // Opened and closed with Escape: the selection stays.
  Click(dlg, 1005);
  // Down moves within the open list, and Escape then drops that move: index 0 stays selected and
  // the count of LBN-style changes stays at 2.
  Press(dlg, VK_DOWN);
  Press(dlg, VK_ESCAPE);
  EXPECT_FALSE(SendMessageA(cb, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(SendMessageA(cb, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(Count(1005, CBN_SELCHANGE), 2);
  EXPECT_EQ(Count(IDCANCEL, BN_CLICKED), 0);  // the Escape closed the list, not the dialog
  // A click outside the open list closes it unchanged.
  Click(dlg, 1005);
  // The click lands on edit 1001, away from both the field and its list.
  ClickAt(dlg, CenterOf(Item(1001)));
  EXPECT_FALSE(SendMessageA(cb, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(SendMessageA(cb, CB_GETCURSEL, 0, 0), 0);
}

TEST_F(Controls, UpDownWithItsBuddy) {
  HWND ud = Item(1003), buddy = Item(1002);
  // UDS_AUTOBUDDY takes the control just before it in the template, so 1002 must stay directly
  // ahead of 1003 there.
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageA(ud, UDM_GETBUDDY, 0, 0)), buddy);
  RECT br, ur;
  GetWindowRect(buddy, &br);
  GetWindowRect(ud, &ur);
  EXPECT_EQ(ur.left, br.right);  // at the buddy's right edge
  EXPECT_EQ(ur.top, br.top);
  EXPECT_EQ(ur.bottom, br.bottom);
  SendMessageA(ud, UDM_SETRANGE32, 0, 10);
  // UDM_SETPOS32 answers with the previous position, 0; UDS_SETBUDDYINT writes the new one into
  // the buddy.
  EXPECT_EQ(SendMessageA(ud, UDM_SETPOS32, 0, 5), 0);
  EXPECT_EQ(TextOf(buddy), "5");
  log.Clear();
  // Two pixels below the top edge is on the up arrow; two above the bottom edge, further down, is
  // on the down arrow.
  ClickAt(dlg, POINT{(ur.left + ur.right) / 2, ur.top + 2});
  EXPECT_EQ(TextOf(buddy), "6");
  EXPECT_EQ(log.notifyCodes, std::vector<UINT>{UDN_DELTAPOS});
  auto scrolls = log.Of(WM_VSCROLL);
  // A single click gives two scroll messages: the new position 6 in the high word, then the end of
  // scrolling on release.
  ASSERT_EQ(scrolls.size(), 2u);
  EXPECT_EQ(LOWORD(scrolls[0].w), SB_THUMBPOSITION);
  EXPECT_EQ(HIWORD(scrolls[0].w), 6);
  EXPECT_EQ(LOWORD(scrolls[1].w), SB_ENDSCROLL);
  // A click reads what was typed into the buddy first.
  SetWindowTextA(buddy, "9");
  ClickAt(dlg, POINT{(ur.left + ur.right) / 2, ur.top + 2});
  // Counting from the control's own last position, 6, would have given 7.
  EXPECT_EQ(TextOf(buddy), "10");
  ClickAt(dlg, POINT{(ur.left + ur.right) / 2, ur.top + 2});
  EXPECT_EQ(TextOf(buddy), "10");  // the top of the range
  ClickAt(dlg, POINT{(ur.left + ur.right) / 2, ur.bottom - 2});
  EXPECT_EQ(TextOf(buddy), "9");
  // UDS_ARROWKEYS: the buddy's arrow keys step it.
  SetFocus(buddy);
  Press(dlg, VK_DOWN);
  EXPECT_EQ(TextOf(buddy), "8");
  // From 8, two steps up reach 10.
  Press(dlg, VK_UP);
  Press(dlg, VK_UP);
  EXPECT_EQ(SendMessageA(ud, UDM_GETPOS32, 0, 0), 10);
  SetWindowTextA(buddy, "x");
  BOOL error = FALSE;
  // The lParam points to a flag that is set when the buddy's text cannot be read as a number.
  SendMessageA(ud, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error));
  EXPECT_TRUE(error);
  // The parent may refuse a step.
  log.answer = [](HWND h, UINT msg, WPARAM, LPARAM) -> INT_PTR {
    if (msg != WM_NOTIFY) return FALSE;
    SetWindowLongPtrA(h, DWLP_MSGRESULT, TRUE);
    return TRUE;
  };
  SetWindowTextA(buddy, "3");
  ClickAt(dlg, POINT{(ur.left + ur.right) / 2, ur.top + 2});
  EXPECT_EQ(TextOf(buddy), "3");
}

TEST_F(Controls, UpDownRepeatsWhileHeld) {
  HWND ud = Item(1003), buddy = Item(1002);
  SendMessageA(ud, UDM_SETRANGE32, 0, 100);
  SendMessageA(ud, UDM_SETPOS32, 0, 10);
  RECT ur;
  GetWindowRect(ud, &ur);
  POINT up{(ur.left + ur.right) / 2, ur.top + 2};
  HvpInjectMouseMove(up.x, up.y);
  // The button goes down here and is released only after the loop, so every step past the first
  // comes from the control's repeat.
  HvpInjectMouseButton(up.x, up.y, true);
  // Held down, the arrow steps again on its timer (waited for as messages, not by the clock).
  MSG m;
  // Starting from 10, the loop ends once the buddy shows 13. GetMessageA blocks until a message
  // arrives, so the loop does not spin between steps.
  while (std::stoi(TextOf(buddy)) < 13) {
    ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
    if (!IsDialogMessageA(dlg, &m)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
  HvpInjectMouseButton(up.x, up.y, false);
  HvpPumpMessages(dlg);
  std::string held = TextOf(buddy);
  // Released: no more steps.
  UINT_PTR wait = SetTimer(nullptr, 0, 200, nullptr);
  do {
    ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
    DispatchMessageA(&m);
  } while (m.message != WM_TIMER || m.hwnd != nullptr);
  KillTimer(nullptr, wait);
  HvpPumpMessages(dlg);
  EXPECT_EQ(TextOf(buddy), held);
}

TEST_F(Controls, UpDownDefaultsAndThousands) {
  HWND ud = Item(1008);
  // The low word is the upper limit, 0, and the high word the lower limit, 100, so the default
  // range runs backwards.
  EXPECT_EQ(SendMessageA(ud, UDM_GETRANGE, 0, 0), MAKELONG(0, 100));  // 100 down to 0
  // This up-down lacks UDS_AUTOBUDDY, so it has no buddy until one is set by message.
  EXPECT_EQ(SendMessageA(ud, UDM_GETBUDDY, 0, 0), 0);
  SendMessageA(ud, UDM_SETBUDDY, reinterpret_cast<WPARAM>(Item(1007)), 0);
  SendMessageA(ud, UDM_SETRANGE32, 0, 5000);
  SendMessageA(ud, UDM_SETPOS32, 0, 1234);
  // Without UDS_NOTHOUSANDS the buddy's text gets a separator, and the click below must read
  // "1,234" back as 1234 to reach "1,235".
  EXPECT_EQ(TextOf(Item(1007)), "1,234");
  RECT ur;
  GetWindowRect(ud, &ur);
  ClickAt(dlg, POINT{(ur.left + ur.right) / 2, ur.top + 2});
  EXPECT_EQ(TextOf(Item(1007)), "1,235");
  // The up arrow moves towards the upper limit. With that at 0 and the lower at 100, a click on it
  // takes 50 to 49.
  SendMessageA(ud, UDM_SETRANGE, 0, MAKELONG(0, 100));  // back to the default: up goes down
  SendMessageA(ud, UDM_SETPOS, 0, MAKELONG(50, 0));
  ClickAt(dlg, POINT{(ur.left + ur.right) / 2, ur.top + 2});
  EXPECT_EQ(TextOf(Item(1007)), "49");
}

TEST_F(Controls, TabControlAsksThenTells) {
  HWND tab = Item(1006);
  TCITEMA item{};
  item.mask = TCIF_TEXT;
  for (const char* t : {"Settings", "ROI", "About"}) {
    item.pszText = const_cast<char*>(t);
    // The present count is used as the index, so each tab goes to the end and the order stays
    // Settings, ROI, About.
    SendMessageA(tab, TCM_INSERTITEMA, SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0), reinterpret_cast<LPARAM>(&item));
  }
  EXPECT_EQ(SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0), 3);
  // The first tab inserted becomes the selected one without being asked for.
  EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 0);
  log.Clear();
  // TCM_SETCURSEL answers with the previous index, 0, and unlike a click it neither asks nor tells
  // the parent.
  EXPECT_EQ(SendMessageA(tab, TCM_SETCURSEL, 2, 0), 0);
  EXPECT_TRUE(log.notifyCodes.empty());
  RECT r;
  SendMessageA(tab, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
  POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  // TCM_GETITEMRECT gives client coordinates of the tab control, while ClickAt works on screen
  // coordinates.
  ClientToScreen(tab, &p);
  ClickAt(dlg, p);
  EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(log.notifyCodes, (std::vector<UINT>{TCN_SELCHANGING, TCN_SELCHANGE}));
  // Only TCN_SELCHANGING can be refused, so just that code gets a nonzero result; other messages
  // return FALSE and take their normal course.
  log.answer = [](HWND h, UINT msg, WPARAM, LPARAM l) -> INT_PTR {
    if (msg != WM_NOTIFY || reinterpret_cast<NMHDR*>(l)->code != TCN_SELCHANGING) return FALSE;
    SetWindowLongPtrA(h, DWLP_MSGRESULT, TRUE);  // refused
    return TRUE;
  };
  SendMessageA(tab, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
  p = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  ClientToScreen(tab, &p);
  ClickAt(dlg, p);
  // The click on the first tab was refused, so the selection stays at 1.
  EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 1);
  RECT page{0, 0, 150, 80};
  // FALSE turns a control rectangle into the page area below the tabs, so the top moves down by
  // more than a tab's height. TRUE reverses that and brings the top back to 0.
  SendMessageA(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&page));
  EXPECT_GT(page.top, r.bottom - r.top);
  SendMessageA(tab, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&page));
  EXPECT_EQ(page.top, 0);
}

}  // namespace
