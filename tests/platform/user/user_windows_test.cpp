// Windows and messages: classes, handles, window data, procedures, destruction, queues and
// threads, focus.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/kernel/last_error.h"
#include "tests/platform/user/user_test_util.h"

namespace {

// Creation, destruction and WM_USER messages in order of arrival, written by RecordingProc and
// cleared before each test of the fixture.
std::vector<std::pair<HWND, UINT>> g_seen;

// Besides recording, it gives two answers that tests can check: WM_USER + 1 returns twice wParam,
// and WM_USER + 2 returns the id of the thread the procedure runs on. Other messages get the
// default treatment.
LRESULT RecordingProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_DESTROY || msg == WM_NCDESTROY || msg == WM_CREATE || msg == WM_USER) g_seen.push_back({h, msg});
  if (msg == WM_USER + 1) return static_cast<LRESULT>(w * 2);
  if (msg == WM_USER + 2) return static_cast<LRESULT>(GetCurrentThreadId());
  return DefWindowProcA(h, msg, w, l);
}

ATOM RegisterTestClass(const char* name) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &RecordingProc;
  wc.lpszClassName = name;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  // Room for two values of 8 bytes, at offsets 0 and 8; WindowDataAndClassCursor relies on this
  // size.
  wc.cbWndExtra = 16;
  return RegisterClassA(&wc);
}

// The class is registered once for the whole suite, because a second registration under the same
// name fails. Tests that change the class must therefore put it back.
class Windows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NE(RegisterTestClass("HvpTestWindow"), 0); }
  void SetUp() override { g_seen.clear(); }
};

TEST_F(Windows, ClassesRegisterOnce) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &RecordingProc;
  wc.lpszClassName = "hvptestwindow";  // names ignore case
  EXPECT_EQ(RegisterClassA(&wc), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
  // A child window needs a parent, so WS_CHILD with a null one is refused with an error of its
  // own.
  EXPECT_EQ(CreateWindowExA(0, "HvpTestWindow", "", WS_CHILD, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_TLW_WITH_WSCHILD);
}

TEST_F(Windows, WindowDataAndClassCursor) {
  HWND top = CreateWindowExA(0, "HvpTestWindow", "Top", WS_POPUP, 10, 20, 200, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(IsWindow(top));
  // For a child window the menu argument carries the control id, here 77.
  HWND child = CreateWindowExA(WS_EX_CLIENTEDGE, "HvpTestWindow", "Child", WS_CHILD | WS_VISIBLE, 5, 6, 50, 40, top,
                               reinterpret_cast<HMENU>(77), nullptr, nullptr);
  EXPECT_EQ(GetParent(child), top);
  EXPECT_EQ(GetDlgCtrlID(child), 77);
  EXPECT_EQ(GetDlgItem(top, 77), child);
  EXPECT_EQ(GetWindowLongPtrA(child, GWLP_ID), 77);
  EXPECT_EQ(GetWindowLongPtrA(child, GWL_STYLE) & WS_CHILD, static_cast<LONG_PTR>(WS_CHILD));
  EXPECT_EQ(GetWindowLongPtrA(child, GWL_EXSTYLE), static_cast<LONG_PTR>(WS_EX_CLIENTEDGE));
  // Returns the value before the change, which is 0 in a new window.
  EXPECT_EQ(SetWindowLongPtrA(child, GWLP_USERDATA, 0x1234), 0);
  EXPECT_EQ(GetWindowLongPtrA(child, GWLP_USERDATA), 0x1234);
  EXPECT_EQ(SetWindowLongPtrA(child, 8, 99), 0);  // the class's extra bytes
  EXPECT_EQ(GetWindowLongPtrA(child, 8), 99);
  EXPECT_EQ(GetWindowLongPtrA(child, 16), 0);  // beyond them
  EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
  EXPECT_EQ(hvp_test::TextOf(child), "Child");
  RECT wr, cr;
  GetWindowRect(child, &wr);
  GetClientRect(child, &cr);
  // The parent has no border, so the child's position adds directly to the parent's corner: 10 + 5
  // = 15 and 20 + 6 = 26.
  EXPECT_EQ(wr.left, 15);
  EXPECT_EQ(wr.top, 26);
  // 50 - 2 * 2 = 46.
  EXPECT_EQ(cr.right, 46);  // two pixels of client edge each side
  POINT p{0, 0};
  ClientToScreen(child, &p);
  // The client area starts inside the edge: 15 + 2 = 17 and 26 + 2 = 28.
  EXPECT_EQ(p.x, 17);
  EXPECT_EQ(p.y, 28);
  HCURSOR hand = LoadCursorA(nullptr, IDC_HAND);
  HCURSOR old = reinterpret_cast<HCURSOR>(SetClassLongPtrA(child, GCL_HCURSOR, reinterpret_cast<LONG_PTR>(hand)));
  EXPECT_EQ(old, LoadCursorA(nullptr, IDC_ARROW));
  EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrA(top, GCL_HCURSOR)), hand);  // one class, both windows
  // The cursor belongs to the class that the other tests share, so the old one is restored.
  SetClassLongPtrA(child, GCL_HCURSOR, reinterpret_cast<LONG_PTR>(old));
  EXPECT_STREQ(HvpCursorName(hand), "hand");
  // The standard cursors are found only with a null instance.
  EXPECT_EQ(LoadCursorA(reinterpret_cast<HINSTANCE>(1), IDC_HAND), nullptr);
  DestroyWindow(top);
}

TEST_F(Windows, StaleAndMadeUpHandlesAreRefused) {
  HWND top = CreateWindowExA(0, "HvpTestWindow", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HWND child = CreateWindowExA(0, "HvpTestWindow", "", WS_CHILD, 0, 0, 5, 5, top, nullptr, nullptr, nullptr);
  ASSERT_TRUE(DestroyWindow(top));
  // Its address is readable memory that is not a window, so a handle check cannot just test
  // whether the pointer can be read.
  int local = 0;
  // Two handles that were valid until the destruction, the child's having gone with its parent,
  // then three that never were.
  for (HWND h : {top, child, reinterpret_cast<HWND>(&local), reinterpret_cast<HWND>(0x12345),
                 reinterpret_cast<HWND>(~uintptr_t{0})}) {
    // Cleared so that the error checked below comes from this round's call and not from an earlier
    // one.
    SetLastError(0);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(GetWindowLongPtrA(h, GWLP_USERDATA), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    SetLastError(0);
    // A live window of this class would answer 8.
    EXPECT_EQ(SendMessageA(h, WM_USER + 1, 4, 0), 0);
    EXPECT_FALSE(PostMessageA(h, WM_USER, 0, 0));
    EXPECT_FALSE(DestroyWindow(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(GetParent(h), nullptr);
    EXPECT_FALSE(SetWindowTextA(h, "x"));
  }
}

TEST_F(Windows, DestroySendsDestroyParentFirstAndNcDestroyChildrenFirst) {
  HWND top = CreateWindowExA(0, "HvpTestWindow", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HWND a = CreateWindowExA(0, "HvpTestWindow", "", WS_CHILD, 0, 0, 5, 5, top, nullptr, nullptr, nullptr);
  HWND b = CreateWindowExA(0, "HvpTestWindow", "", WS_CHILD, 0, 0, 5, 5, a, nullptr, nullptr, nullptr);
  // Drops the WM_CREATE entries, so that only the destruction is compared.
  g_seen.clear();
  DestroyWindow(top);
  // Three levels deep, so the order shows: WM_DESTROY goes down from top to b, WM_NCDESTROY comes
  // back up from b to top.
  std::vector<std::pair<HWND, UINT>> want = {{top, WM_DESTROY}, {a, WM_DESTROY}, {b, WM_DESTROY},
                                              {b, WM_NCDESTROY}, {a, WM_NCDESTROY}, {top, WM_NCDESTROY}};
  EXPECT_EQ(g_seen, want);
}

// The procedure that Subclass passes messages on to. It must be set before the subclassed window
// gets a message.
WNDPROC g_previous = nullptr;
int g_subclassCalls = 0;
LRESULT Subclass(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_USER + 1) {
    ++g_subclassCalls;
    // Adds 1 before passing on, so that the result shows both procedures ran: 5 becomes 6, and
    // RecordingProc doubles it to 12.
    return CallWindowProcA(g_previous, h, msg, w + 1, l);
  }
  return CallWindowProcA(g_previous, h, msg, w, l);
}

TEST_F(Windows, SubclassingAndRestoringTheProcedure) {
  HWND top = CreateWindowExA(0, "HvpTestWindow", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(SendMessageA(top, WM_USER + 1, 5, 0), 10);
  g_previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Subclass)));
  EXPECT_EQ(g_previous, &RecordingProc);
  EXPECT_EQ(SendMessageA(top, WM_USER + 1, 5, 0), 12);
  EXPECT_EQ(g_subclassCalls, 1);
  // Putting the old procedure back returns the one being replaced, which must be Subclass.
  EXPECT_EQ(reinterpret_cast<WNDPROC>(SetWindowLongPtrA(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_previous))),
            &Subclass);
  EXPECT_EQ(SendMessageA(top, WM_USER + 1, 5, 0), 10);
  // Still 1: the last message went straight to RecordingProc.
  EXPECT_EQ(g_subclassCalls, 1);
  DestroyWindow(top);
}

TEST_F(Windows, PostedMessagesInOrderThenQuit) {
  HWND top = CreateWindowExA(0, "HvpTestWindow", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  PostMessageA(top, WM_USER, 1, 0);
  PostMessageA(top, WM_USER, 2, 0);
  // Asked for while two messages wait; the quit must not overtake them.
  PostQuitMessage(7);
  MSG m;
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.wParam, 1u);
  // PM_NOREMOVE only looks, so the next GetMessageA returns the same message again.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.wParam, 2u);
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.wParam, 2u);
  DispatchMessageA(&m);
  // GetMessageA returns 0 for WM_QUIT, which is what ends a message loop; wParam holds the exit
  // code 7.
  EXPECT_FALSE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 7u);
  // The quit is delivered once and leaves the queue empty for the next test.
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(top);
}

TEST_F(Windows, SendMessageFromAnotherThreadRunsOnTheWindowsThread) {
  std::mutex mu;
  std::condition_variable cv;
  HWND win = nullptr;
  DWORD windowThread = 0;
  std::thread owner([&] {
    // Created on this thread, because a window belongs to the thread that creates it and its
    // messages are handled there.
    HWND h = CreateWindowExA(0, "HvpTestWindow", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    {
      // The handle and the thread id are published under one lock, so the waiting thread sees both
      // or neither.
      std::lock_guard lk(mu);
      win = h;
      windowThread = GetCurrentThreadId();
    }
    cv.notify_all();
    // While it waits in GetMessageA, this thread also runs the messages that other threads send to
    // its window.
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0)) DispatchMessageA(&m);
    DestroyWindow(h);
  });
  {
    std::unique_lock lk(mu);
    // The condition covers the case where the window was announced before this wait began.
    cv.wait(lk, [&] { return win != nullptr; });
  }
  // Blocks until the owner thread has run the procedure: 21 * 2 = 42.
  EXPECT_EQ(SendMessageA(win, WM_USER + 1, 21, 0), 42);
  EXPECT_EQ(static_cast<DWORD>(SendMessageA(win, WM_USER + 2, 0, 0)), windowThread);
  EXPECT_NE(windowThread, GetCurrentThreadId());
  EXPECT_EQ(GetWindowThreadProcessId(win, nullptr), windowThread);
  // The window's thread owns it: another thread cannot destroy it.
  EXPECT_FALSE(DestroyWindow(win));
  // WM_QUIT ends the owner's loop, and the owner then destroys its own window. The join makes sure
  // that has happened before the last check.
  PostThreadMessageA(windowThread, WM_QUIT, 0, 0);
  owner.join();
  EXPECT_FALSE(IsWindow(win));
}

// A window of the test's main thread, which CallsBack sends to from the other thread.
HWND g_back = nullptr;
LRESULT CallsBack(HWND h, UINT msg, WPARAM w, LPARAM l) {
  // Sends to a window of the thread that is waiting for this very message.
  if (msg == WM_USER + 3) return SendMessageA(g_back, WM_USER + 1, w, 0) + 1;
  return DefWindowProcA(h, msg, w, l);
}

TEST_F(Windows, ASenderThatIsSentToMeanwhileAnswers) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &CallsBack;
  wc.lpszClassName = "HvpCallsBack";
  RegisterClassA(&wc);
  g_back = CreateWindowExA(0, "HvpTestWindow", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  std::mutex mu;
  std::condition_variable cv;
  HWND remote = nullptr;
  DWORD remoteThread = 0;
  std::thread other([&] {
    HWND h = CreateWindowExA(0, "HvpCallsBack", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    {
      std::lock_guard lk(mu);
      remote = h;
      remoteThread = GetCurrentThreadId();
    }
    cv.notify_all();
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0)) DispatchMessageA(&m);
    DestroyWindow(h);
  });
  {
    std::unique_lock lk(mu);
    cv.wait(lk, [&] { return remote != nullptr; });
  }
  // The value goes there and back: 10 reaches CallsBack, which sends it to g_back, gets 20 and
  // adds 1. This thread must run the procedure of g_back while it still waits for its own answer,
  // or both threads would wait forever.
  EXPECT_EQ(SendMessageA(remote, WM_USER + 3, 10, 0), 21);
  PostThreadMessageA(remoteThread, WM_QUIT, 0, 0);
  other.join();
  // Destroyed only after the join, when no more messages can come from the other thread.
  DestroyWindow(g_back);
}

TEST_F(Windows, FocusMessagesCarryTheOtherWindow) {
  HWND top = CreateWindowExA(0, "HvpTestWindow", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  HWND a = CreateWindowExA(0, "HvpTestWindow", "", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, top, nullptr, nullptr, nullptr);
  HWND b = CreateWindowExA(0, "HvpTestWindow", "", WS_CHILD | WS_VISIBLE, 10, 0, 5, 5, top, nullptr, nullptr, nullptr);
  SetFocus(a);
  EXPECT_EQ(GetFocus(), a);
  // SetFocus returns the window that had the focus before.
  EXPECT_EQ(SetFocus(b), a);
  EXPECT_EQ(GetFocus(), b);
  // The active window is the top-level one, even when a child has the focus.
  EXPECT_EQ(GetActiveWindow(), top);
  DestroyWindow(b);
  // Destroying the window with the focus leaves none; it does not pass to the parent or the
  // sibling.
  EXPECT_EQ(GetFocus(), nullptr);
  DestroyWindow(top);
}

TEST(Wsprintf, WindowsFormatRules) {
  // Each case is a function because the arguments differ in number and type; it returns the length
  // that wsprintfA reports.
  struct Case {
    const char* want;
    std::function<int(char*)> run;
  };
  // Larger than the 1024 bytes that wsprintfA writes at most, terminator included.
  char buf[1100];
  // As %u, -7 reads as 2^32 - 7 = 4294967289. The flag # with X writes the prefix in capitals too,
  // and a precision pads a number with zeros but cuts a string.
  const Case cases[] = {
      {"42", [](char* b) { return wsprintfA(b, "%d", 42); }},
      {"-7|4294967289", [](char* b) { return wsprintfA(b, "%d|%u", -7, -7); }},
      {"00ff|0XAB", [](char* b) { return wsprintfA(b, "%04x|%#X", 255, 171); }},
      {"ab   |  cd", [](char* b) { return wsprintfA(b, "%-5s|%4s", "ab", "cd"); }},
      {"(null)", [](char* b) { return wsprintfA(b, "%s", static_cast<const char*>(nullptr)); }},
      {"abc", [](char* b) { return wsprintfA(b, "%.3s", "abcdef"); }},
      {"x%y", [](char* b) { return wsprintfA(b, "x%%y"); }},
      {"Q", [](char* b) { return wsprintfA(b, "%c", 'Q'); }},
      {"-12345678901", [](char* b) { return wsprintfA(b, "%I64d", int64_t{-12345678901}); }},
      {"007", [](char* b) { return wsprintfA(b, "%.3d", 7); }},
  };
  for (const Case& c : cases) {
    int n = c.run(buf);
    EXPECT_STREQ(buf, c.want);
    EXPECT_EQ(n, static_cast<int>(strlen(c.want)));
  }
  std::string big(2000, 'z');
  // Longer output is cut to 1023 characters plus the terminator, and the result counts what was
  // written.
  EXPECT_EQ(wsprintfA(buf, "%s", big.c_str()), 1023);
  EXPECT_EQ(strlen(buf), 1023u);
}

}  // namespace

namespace {

int g_timerCalls = 0;
void CountTimer(HWND, UINT, UINT_PTR, DWORD) { ++g_timerCalls; }

TEST(Timers, ArriveAsMessagesUntilKilled) {
  HWND top = CreateWindowExA(0, "#32770", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // With a window, the timer keeps the id the caller chose.
  ASSERT_EQ(SetTimer(top, 5, 10, nullptr), 5u);
  MSG m;
  // Other messages may come first, so the loop reads on until the timer's.
  do {
    ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  } while (m.message != WM_TIMER);
  EXPECT_EQ(m.hwnd, top);
  EXPECT_EQ(m.wParam, 5u);
  EXPECT_TRUE(KillTimer(top, 5));
  // The timer is already gone, so killing it again reports failure.
  EXPECT_FALSE(KillTimer(top, 5));
  // A timer with a procedure and no window: DispatchMessage calls the procedure.
  UINT_PTR id = SetTimer(nullptr, 0, 10, &CountTimer);
  // Without a window the id is chosen by SetTimer, and KillTimer below needs that returned value.
  ASSERT_NE(id, 0u);
  do {
    ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
    DispatchMessageA(&m);
  } while (g_timerCalls == 0);
  EXPECT_TRUE(KillTimer(nullptr, id));
  DestroyWindow(top);
  // Neither killed timer may leave a message behind.
  EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
}

TEST(DialogUnits, BaseUnitsOfTheDefaultFont) {
  LONG units = GetDialogBaseUnits();
  SIZE base = HvpFontBaseUnits(GetStockObject(DEFAULT_GUI_FONT));
  // The low word holds the horizontal unit and the high word the vertical one.
  EXPECT_EQ(LOWORD(static_cast<DWORD>(units)), base.cx);
  EXPECT_EQ(HIWORD(static_cast<DWORD>(units)), base.cy);
  // DejaVu Sans (fontconfig's sans here) at 8 points, 96 dpi: 11 pixels of em.
  EXPECT_GE(base.cx, 5);
  // Ranges and not exact values, since the measured size depends on the installed font and its
  // rendering.
  EXPECT_LE(base.cx, 8);
  EXPECT_GE(base.cy, 12);
  EXPECT_LE(base.cy, 16);
}

}  // namespace
