// CBasePropertyPage as a frame drives it: the site, the objects, the dialog made from the page's
// resource inside the frame with every message from WM_INITDIALOG on reaching OnReceiveMessage,
// the page's size and title, Apply's rules, the dialog keys through TranslateAccelerator, and the
// base message handling (WS_EX_CONTROLPARENT kept).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/com/task_mem.h"
#include "platform/dshow/pages/base_property_page.h"
#include "platform/user/display.h"

namespace {

// The comma expression sets the variable while the namespace's statics are initialised, ahead of
// the first window a test creates. The last argument of setenv replaces a value already present in
// the environment.
const bool kHeadless = (setenv("HVP_DISPLAY", "headless", 1), true);

constexpr int kDialog = 7100;
constexpr int kTitle = 7000;
constexpr int kOne = 7101;
constexpr int kTwo = 7102;
constexpr int kPush = 7103;

// What a page saw, in order. The page keeps a bare pointer to it, so the log has to live longer
// than the page.
struct Log {
  std::vector<UINT> messages;
  std::vector<std::string> calls;
};

// Records each hook call and message and answers S_OK to the hooks, so what the tests see is
// decided by the base class.
class CPlainPage : public CBasePropertyPage {
 public:
  // The dialog id can be replaced so that a test can name a resource that does not exist.
  CPlainPage(Log* log, int dialog = kDialog) : CBasePropertyPage("plain", nullptr, dialog, kTitle), m_log(log) {}
  DECLARE_IUNKNOWN
  HRESULT OnConnect(IUnknown*) override {
    m_log->calls.push_back("connect");
    return S_OK;
  }
  HRESULT OnDisconnect() override {
    m_log->calls.push_back("disconnect");
    return S_OK;
  }
  HRESULT OnActivate() override {
    m_log->calls.push_back("activate");
    return S_OK;
  }
  HRESULT OnDeactivate() override {
    m_log->calls.push_back("deactivate");
    return S_OK;
  }
  HRESULT OnApplyChanges() override {
    m_log->calls.push_back("apply");
    return S_OK;
  }
  // Logs before forwarding, so a message shows up even when the base answers it. Forwarding is
  // needed for the base handling that the tests check.
  INT_PTR OnReceiveMessage(HWND h, UINT msg, WPARAM w, LPARAM l) override {
    m_log->messages.push_back(msg);
    // The high word of wParam carries the notification code. A click on any button-class control
    // therefore marks the page dirty, which is how the Apply test gets something to apply.
    if (msg == WM_COMMAND && HIWORD(w) == BN_CLICKED) m_bDirty = TRUE;
    return CBasePropertyPage::OnReceiveMessage(h, msg, w, l);
  }
  HWND Dlg() const { return m_Dlg; }
  IPropertyPageSite* Site() const { return m_pPageSite; }

 private:
  Log* m_log;
};

// Counts references without deleting itself, since it is a member of the fixture. A count of 1
// means that the page holds none.
class CountingSite : public IPropertyPageSite {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT OnStatusChange(DWORD) override { return S_OK; }
  HRESULT GetLocaleID(LCID*) override { return E_NOTIMPL; }
  HRESULT GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
  HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }
  ULONG refs = 1;
};

class BasePropertyPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)kHeadless;
    m_frame = CreateWindowExA(0, "Static", "frame", WS_POPUP | WS_VISIBLE, 50, 50, 400, 300, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_TRUE(m_frame);
    m_object = new CPlainPage(&m_log);
    // m_page owns the reference. m_object is a borrowed pointer to the same page, used to look
    // inside it, and is dangling once m_page has been released.
    ASSERT_EQ(S_OK, QueryNewObject(m_object, IID_IPropertyPage, reinterpret_cast<void**>(&m_page)));
  }
  void TearDown() override {
    // Null when a test has already released the page itself. The page goes before the frame, so
    // its dialog is not left with a destroyed parent.
    if (m_page) m_page->Release();
    DestroyWindow(m_frame);
    HvpPumpMessages();
  }
  HRESULT Activate() {
    // Left, top, right and bottom within the frame, so the page is placed at 5,6 and is 195 wide
    // and 114 high.
    RECT r{5, 6, 200, 120};
    return m_page->Activate(m_frame, &r, TRUE);
  }

  Log m_log;
  HWND m_frame = nullptr;
  CPlainPage* m_object = nullptr;
  IPropertyPage* m_page = nullptr;
  CountingSite m_site;
};

TEST_F(BasePropertyPageTest, AnswersIPropertyPageAndHoldsOneSite) {
  IUnknown* unknown = nullptr;
  ASSERT_EQ(S_OK, m_page->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
  unknown->Release();
  EXPECT_EQ(E_UNEXPECTED, m_page->SetPageSite(nullptr)) << "none to let go";
  ASSERT_EQ(S_OK, m_page->SetPageSite(&m_site));
  EXPECT_EQ(2u, m_site.refs);
  EXPECT_EQ(&m_site, m_object->Site());
  // A second site is refused even when it is the same object; the held one must first be cleared
  // with null. The count stays at 2 until then.
  EXPECT_EQ(E_UNEXPECTED, m_page->SetPageSite(&m_site)) << "already has one";
  ASSERT_EQ(S_OK, m_page->SetPageSite(nullptr));
  EXPECT_EQ(1u, m_site.refs);
  EXPECT_EQ(E_NOTIMPL, m_page->Help(nullptr));
  EXPECT_EQ(E_POINTER, m_page->TranslateAccelerator(nullptr));
  // A well-formed key message, so the S_FALSE comes from the page having no dialog yet, unlike the
  // E_POINTER for a null message above.
  MSG m{m_frame, WM_KEYDOWN, VK_TAB, 0, 0, {}};
  EXPECT_EQ(S_FALSE, m_page->TranslateAccelerator(&m)) << "not active";
}

// Page info is asked for before activation, so the page has to measure its dialog without an
// active one. The live dialog is needed afterwards just to convert the expected 160 by 60 units
// into pixels.
TEST_F(BasePropertyPageTest, PageInfoHasTheTitleAndTheDialogsSizeAndNoHelp) {
  PROPPAGEINFO info{};
  ASSERT_EQ(S_OK, m_page->GetPageInfo(&info));
  EXPECT_EQ(std::u16string(u"Base Page"), std::u16string(info.pszTitle));
  EXPECT_EQ(nullptr, info.pszHelpFile);
  EXPECT_EQ(nullptr, info.pszDocString);
  ASSERT_EQ(S_OK, Activate());
  // The dialog's own size in pixels (Activate was given another rectangle: the page was moved).
  RECT dialogUnits{0, 0, 160, 60};
  ASSERT_TRUE(MapDialogRect(m_object->Dlg(), &dialogUnits));
  EXPECT_EQ(dialogUnits.right, info.size.cx);
  EXPECT_EQ(dialogUnits.bottom, info.size.cy);
  // The title was allocated for the caller, who has to free it with the COM task allocator.
  CoTaskMemFree(info.pszTitle);
}

TEST_F(BasePropertyPageTest, EveryMessageFromInitDialogOnReachesThePageAndTheStyleStays) {
  ASSERT_EQ(S_OK, Activate());
  ASSERT_FALSE(m_log.messages.empty());
  // The dialog procedure must route to the page before its window is otherwise known to it, or
  // this first message would be missing from the log.
  EXPECT_EQ(WM_INITDIALOG, m_log.messages.front());
  EXPECT_EQ((std::vector<std::string>{"activate"}), m_log.calls);
  HWND dlg = m_object->Dlg();
  EXPECT_EQ(m_frame, GetParent(dlg));
  RECT wr, fr;
  GetWindowRect(dlg, &wr);
  GetWindowRect(m_frame, &fr);
  // The frame is a popup without a border, so its client area starts at its window corner and the
  // rectangle can be added to it directly.
  EXPECT_EQ(fr.left + 5, wr.left);
  EXPECT_EQ(fr.top + 6, wr.top);
  EXPECT_EQ(fr.left + 200, wr.right);
  EXPECT_EQ(fr.top + 120, wr.bottom);
  EXPECT_TRUE(IsWindowVisible(dlg));
  // A frame that clears the page's WS_EX_CONTROLPARENT gets it back with the next message.
  SetWindowLongPtrA(dlg, GWL_EXSTYLE, GetWindowLongPtrA(dlg, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(WS_EX_CONTROLPARENT));
  SendMessageA(dlg, WM_NULL, 0, 0);
  EXPECT_TRUE(GetWindowLongPtrA(dlg, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
  // Default processing of the rest: the text of the dialog through DefWindowProcA.
  SetWindowTextA(dlg, "titled");
  char buf[16];
  GetWindowTextA(dlg, buf, sizeof buf);
  EXPECT_STREQ("titled", buf);
  ASSERT_EQ(S_OK, m_page->Deactivate());
  EXPECT_FALSE(IsWindow(dlg));
  EXPECT_EQ((std::vector<std::string>{"activate", "deactivate"}), m_log.calls);
  EXPECT_EQ(nullptr, m_object->Dlg());
}

// The qualified call skips the override, so the base answers directly. The frame's text is
// "frame", for which default processing would return 5; the zero shows that the base did not pass
// the message on while it had no dialog.
TEST_F(BasePropertyPageTest, BeforeTheDialogIsRecordedTheBaseAnswersZero) {
  Log log;
  CPlainPage fresh(&log);
  EXPECT_EQ(0, fresh.CBasePropertyPage::OnReceiveMessage(m_frame, WM_GETTEXTLENGTH, 0, 0));
}

TEST_F(BasePropertyPageTest, TheDialogKeysGoThroughTranslateAccelerator) {
  ASSERT_EQ(S_OK, Activate());
  HWND one = GetDlgItem(m_object->Dlg(), kOne);
  HWND two = GetDlgItem(m_object->Dlg(), kTwo);
  // Injected keys go to the window with the focus, so it has to be set before the key press.
  SetFocus(one);
  // The frame's loop: keys offered to the page first.
  HvpInjectKeyPress(VK_TAB);
  MSG m;
  int used = 0;
  // Empties the queue. A key the page has used must not be dispatched as well, or Tab would be
  // handled twice; the key release is not offered and goes the normal way.
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_KEYDOWN && m_page->TranslateAccelerator(&m) == S_OK) {
      ++used;
      continue;
    }
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  EXPECT_EQ(1, used);
  EXPECT_EQ(two, GetFocus());
  // A key for a window outside the page is not the page's.
  MSG outside{m_frame, WM_KEYDOWN, VK_TAB, 0, 0, {}};
  EXPECT_EQ(S_FALSE, m_page->TranslateAccelerator(&outside));
}

TEST_F(BasePropertyPageTest, EscAndEnterAreTheFramesUnlessAButtonTakesEnter) {
  ASSERT_EQ(S_OK, Activate());
  HWND box = GetDlgItem(m_object->Dlg(), kOne);
  HWND push = GetDlgItem(m_object->Dlg(), kPush);
  struct Case {
    HWND focus;
    WPARAM key;
    HRESULT page;
  };
  for (const Case& c : {Case{box, VK_ESCAPE, S_FALSE}, Case{box, VK_RETURN, S_FALSE},
                        Case{push, VK_ESCAPE, S_FALSE}, Case{push, VK_RETURN, S_OK}}) {
    SetFocus(c.focus);
    // The message is built by hand and handed straight to the page. Its window has to be the
    // focused control, because keys for windows outside the page are turned down.
    MSG m{c.focus, WM_KEYDOWN, c.key, 0, 0, {}};
    EXPECT_EQ(c.page, m_page->TranslateAccelerator(&m)) << "key " << c.key << (c.focus == push ? " on the button" : "");
  }
}

// Apply needs both a site and an object, and OnApplyChanges runs only for a dirty page. Four Apply
// calls are made here: two fail, one finds the page clean, and one reaches the hook, hence the
// single "apply" in the log.
TEST_F(BasePropertyPageTest, ObjectsAndApplyFollowTheRules) {
  IUnknown* none = nullptr;
  IUnknown* self = nullptr;
  ASSERT_EQ(S_OK, m_page->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self)));
  EXPECT_EQ(E_POINTER, m_page->SetObjects(1, &none));
  // The page takes one object, so the count is refused before it matters that the array holds just
  // one entry.
  EXPECT_EQ(E_UNEXPECTED, m_page->SetObjects(3, &self));
  EXPECT_EQ(S_OK, m_page->SetObjects(1, &self));
  EXPECT_EQ(E_UNEXPECTED, m_page->Apply()) << "no site";
  ASSERT_EQ(S_OK, m_page->SetPageSite(&m_site));
  EXPECT_EQ(S_OK, m_page->Apply());
  ASSERT_EQ(S_OK, Activate());
  // BM_CLICK makes the control notify its dialog with BN_CLICKED, which CPlainPage turns into the
  // dirty flag.
  SendMessageA(GetDlgItem(m_object->Dlg(), kOne), BM_CLICK, 0, 0);
  EXPECT_EQ(S_OK, m_page->IsPageDirty());
  EXPECT_EQ(S_OK, m_page->Apply());
  EXPECT_EQ(S_FALSE, m_page->IsPageDirty());
  EXPECT_EQ(S_OK, m_page->SetObjects(0, nullptr));
  EXPECT_EQ(E_UNEXPECTED, m_page->Apply()) << "no object";
  EXPECT_EQ((std::vector<std::string>{"connect", "activate", "apply", "disconnect"}), m_log.calls);
  // Comes after the log was compared, so no "deactivate" appears in the expected list. The site is
  // let go before the fixture's members are destroyed.
  m_page->Deactivate();
  m_page->SetPageSite(nullptr);
  self->Release();
}

TEST_F(BasePropertyPageTest, APageReleasedWhileActiveTakesItsDialogWith) {
  ASSERT_EQ(S_OK, Activate());
  HWND dlg = m_object->Dlg();
  m_page->Release();
  // Keeps TearDown from releasing the page a second time. The message sent to the frame below
  // checks that it still works after its child has gone.
  m_page = nullptr;
  EXPECT_FALSE(IsWindow(dlg));
  SendMessageA(m_frame, WM_NULL, 0, 0);
}

TEST_F(BasePropertyPageTest, AMissingDialogResourceFailsActivate) {
  Log log;
  IPropertyPage* page = nullptr;
  // No dialog has the id 7999. Activate must fail on it, while GetPageInfo still succeeds with a
  // fallback size, so a frame can lay itself out.
  ASSERT_EQ(S_OK, QueryNewObject(new CPlainPage(&log, 7999), IID_IPropertyPage, reinterpret_cast<void**>(&page)));
  RECT r{0, 0, 10, 10};
  EXPECT_EQ(E_OUTOFMEMORY, page->Activate(m_frame, &r, TRUE));
  PROPPAGEINFO info{};
  ASSERT_EQ(S_OK, page->GetPageInfo(&info));
  EXPECT_EQ(340, info.size.cx);  // what a frame gets when the dialog cannot be measured
  CoTaskMemFree(info.pszTitle);
  page->Release();
}

}  // namespace
