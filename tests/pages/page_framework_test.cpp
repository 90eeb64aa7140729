// The page base and the framework the four pages share, on a page of the tests' own (dialog
// 9100 of test_pages.rc): the base's contract with the frame, the filter name, the help file
// announced, the info line under the pointer, its colours, F1 on the page and on the frame, and
// the frame hook (once for several pages, restored exactly).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "interfaces/hmx_filter_name.h"
#include "pages/help_lookup.h"
#include "pages/page_framework.h"
#include "platform/com/bstr.h"
#include "platform/com/task_mem.h"
#include "platform/kernel/message_box.h"
#include "platform/registry/registry.h"
#include "platform/user/display.h"
#include "tests/pages/page_host.h"

namespace {

constexpr int kTestDialog = 9100;
constexpr int kTestTitle = 9000;
constexpr int kFirst = 9001;
constexpr int kSecond = 9002;
constexpr int kLabel = 9004;
constexpr int kEdit = 9003;
constexpr int kInfo = 9013;

// What the test page saw, in order.
struct PageLog {
  std::vector<std::string> events;
  int applied = 0;
  // This and connectResult are inputs: a test sets them before the call, and OnApplyChanges and
  // OnConnect return them.
  HRESULT applyResult = S_OK;
  HRESULT connectResult = S_OK;
  // m_Dlg as it stood while WM_INITDIALOG was handled. Comparing it with the final dialog shows
  // that the base stores the handle before the message arrives.
  HWND dlgAtInit = nullptr;
};

// A page as the product's pages are written: the info line, its colours, F1, MarkChanged on a
// click, the frame hooked while active.
class CTestInfoPage : public CDeinterlacePageBase {
 public:
  explicit CTestInfoPage(PageLog* log) : CDeinterlacePageBase(nullptr, nullptr, kTestDialog, kTestTitle), m_log(log) {}

  DECLARE_IUNKNOWN

  HRESULT OnConnect(IUnknown* object) override {
    m_log->events.push_back("connect");
    FetchFilterName(object);
    return m_log->connectResult;
  }
  HRESULT OnDisconnect() override {
    m_log->events.push_back("disconnect");
    // A change not yet applied is dropped with the object it was meant for, so a later Apply does
    // not carry it over to the next object.
    m_bDirty = FALSE;
    return S_OK;
  }
  HRESULT OnActivate() override {
    m_log->events.push_back(m_Dlg && IsWindow(m_Dlg) ? "activate with dialog" : "activate without dialog");
    HookFrame(m_Dlg, m_szFilterName);
    // Set last, because WM_COMMAND is taken as a change only while this is TRUE. Notifications
    // sent while the dialog is being built therefore leave the page clean.
    m_bControlsReady = TRUE;
    return S_OK;
  }
  HRESULT OnDeactivate() override {
    m_log->events.push_back(m_Dlg && IsWindow(m_Dlg) ? "deactivate with dialog" : "deactivate without dialog");
    m_bControlsReady = FALSE;
    return CDeinterlacePageBase::OnDeactivate();
  }
  HRESULT OnApplyChanges() override {
    // Counts attempts, not successes: a failed apply followed by a good one gives 2. m_bApplied is
    // set here on success only.
    ++m_log->applied;
    if (SUCCEEDED(m_log->applyResult)) m_bApplied = TRUE;
    return m_log->applyResult;
  }
  // Cases that end in break still reach the base, so logging WM_INITDIALOG or updating the info
  // line adds to the base's handling. The help request and the info line's colours return at once
  // and replace it.
  INT_PTR OnReceiveMessage(HWND hwnd, UINT msg, WPARAM w, LPARAM l) override {
    switch (msg) {
      case WM_INITDIALOG:
        m_log->events.push_back("initdialog");
        m_log->dlgAtInit = m_Dlg;
        break;
      case WM_SETCURSOR:
        ShowControlInfo(reinterpret_cast<HWND>(w), GetDlgItem(m_Dlg, kInfo));
        break;
      case WM_CTLCOLORSTATIC:
        if (reinterpret_cast<HWND>(l) == GetDlgItem(m_Dlg, kInfo)) return InfoTextColours(reinterpret_cast<HDC>(w));
        break;
      case WM_HELP:
        return OnHelpRequest();
      case WM_COMMAND:
        // BN_CLICKED is 0 in the high word of wParam, so an edit's EN_CHANGE (0x0300) does not
        // mark the page changed, while a click on a box does.
        if (m_bControlsReady && HIWORD(w) == BN_CLICKED) MarkChanged();
        break;
    }
    return CDeinterlacePageBase::OnReceiveMessage(hwnd, msg, w, l);
  }

  BOOL applied() const { return m_bApplied; }
  const char* name() const { return m_szFilterName; }

 private:
  PageLog* m_log;
};

// The page, made as the class factory makes pages (no reference yet), as IPropertyPage.
IPropertyPage* NewTestPage(PageLog* log, CTestInfoPage** object = nullptr) {
  // The page starts with no reference, and the query below adds the one that the caller must
  // release. The pointer handed out through object adds none, so it is good only while the page is
  // held. EXPECT is used because ASSERT needs a void function.
  auto* page = new CTestInfoPage(log);
  IPropertyPage* out = nullptr;
  EXPECT_EQ(S_OK, QueryNewObject(page, IID_IPropertyPage, reinterpret_cast<void**>(&out)));
  if (object) *object = page;
  return out;
}

// An object that is no filter of ours: it answers IUnknown only.
class CPlainObject : public CUnknown {
 public:
  CPlainObject() : CUnknown("plain", nullptr) {}
};
// An object whose IHMXFilterName fails or gives no name.
class CNamedObject : public CUnknown, public IHMXFilterName {
 public:
  CNamedObject(HRESULT result, const char16_t* name) : CUnknown("named", nullptr), m_result(result), m_name(name) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // The cast picks the IHMXFilterName part of an object with two bases. Without this branch the
    // query would end in CUnknown, which knows IUnknown only, and the page would use its fallback
    // name.
    if (IsEqualIID(riid, IID_IHMXFilterName)) return GetInterface(static_cast<IHMXFilterName*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  HRESULT GetFilterName(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = m_name ? SysAllocString(m_name) : nullptr;
    // Result and name are independent, so S_OK with a null BSTR is possible, which is the "absent
    // name" case. A BSTR that is not null belongs to the caller.
    return m_result;
  }

 private:
  HRESULT m_result;
  const char16_t* m_name;
};

// Arguments are taken by value so that a string literal decays to a pointer. T cannot be deduced
// and is named at the call. The caller owns the one reference returned.
template <typename T, typename... A>
IUnknown* NewObject(A... a) {
  IUnknown* out = nullptr;
  EXPECT_EQ(S_OK, QueryNewObject(new T(a...), IID_IUnknown, reinterpret_cast<void**>(&out)));
  return out;
}

// Message boxes recorded instead of shown.
struct Box {
  std::string text, caption;
  UINT type;
};
// The sink is a plain function with no context argument, so the record has to be global. It lives
// through all tests in the process, which is why SetUp empties it.
std::vector<Box>& Boxes() {
  static std::vector<Box> b;
  return b;
}
int RecordBox(HWND, const char* text, const char* caption, UINT type) {
  Boxes().push_back({text, caption, type});
  return IDOK;
}

class PageFrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Boxes().clear();
    m_oldSink = SetMessageBoxSink(RecordBox);
    // Starts each test without a help path. The key persists between tests, and a path left by one
    // of them would change how many boxes F1 shows in the next.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kHelpPathKey);
  }
  void TearDown() override { SetMessageBoxSink(m_oldSink); }

  std::string InfoText(pagehost::PageHost& host) { return host.text(kInfo); }

  PageLog m_log;
  MessageBoxSink m_oldSink = nullptr;
};

TEST_F(PageFrameworkTest, SetObjectsConnectsOneObjectAndRefusesOtherCounts) {
  IPropertyPage* page = NewTestPage(&m_log);
  pagehost::PageHost host(page);
  // The host took its own reference, so the one from creation can go at once. The raw page pointer
  // stays good until the host is destroyed, which is why the test goes on using it.
  page->Release();
  IUnknown* none = nullptr;
  EXPECT_EQ(E_POINTER, page->SetObjects(1, nullptr));
  EXPECT_EQ(E_POINTER, page->SetObjects(1, &none));
  IUnknown* two[2] = {host.filter(), host.filter()};
  // The count is judged before OnConnect is reached: both pointers are good here, and the empty
  // log below shows that the page was not told of an object.
  EXPECT_EQ(E_UNEXPECTED, page->SetObjects(2, two));
  EXPECT_TRUE(m_log.events.empty());
  EXPECT_EQ(S_OK, host.Connect());
  EXPECT_EQ(S_OK, host.Disconnect());
  EXPECT_EQ((std::vector<std::string>{"connect", "disconnect"}), m_log.events);
  // OnConnect's failure is what SetObjects returns.
  m_log.connectResult = E_NOINTERFACE;
  EXPECT_EQ(E_NOINTERFACE, host.Connect());
}

TEST_F(PageFrameworkTest, ActivateCreatesTheDialogInTheFrameThenDeactivateDestroysIt) {
  IPropertyPage* page = NewTestPage(&m_log);
  pagehost::PageHost host(page);
  page->Release();
  ASSERT_EQ(S_OK, host.Connect());
  // Only left and top are compared below. The size comes from GetPageInfo: the host passes (10,
  // 20, 10 + cx, 20 + cy), so the zeros here play no part in the placing.
  RECT rc{10, 20, 0, 0};
  EXPECT_EQ(E_POINTER, page->Activate(host.frame(), nullptr, TRUE));
  ASSERT_EQ(S_OK, host.Activate(10, 20));
  HWND dlg = host.dialog();
  ASSERT_TRUE(dlg);
  EXPECT_EQ(host.frame(), GetParent(dlg));
  EXPECT_EQ(dlg, m_log.dlgAtInit) << "m_Dlg recorded before WM_INITDIALOG reached the page";
  EXPECT_TRUE(IsWindowVisible(dlg));
  EXPECT_TRUE(GetWindowLongPtrA(dlg, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
  // Placed at the rectangle, with the size GetPageInfo announced.
  PROPPAGEINFO info{};
  ASSERT_EQ(S_OK, page->GetPageInfo(&info));
  EXPECT_EQ(std::u16string(u"Test Page"), std::u16string(info.pszTitle));
  RECT wr, fr;
  GetWindowRect(dlg, &wr);
  GetWindowRect(host.frame(), &fr);
  // The frame is a popup without border or caption, so its window corner is also the origin of its
  // client area, and the difference of the two window rectangles is the dialog's position within
  // its parent.
  EXPECT_EQ(rc.left, wr.left - fr.left);
  EXPECT_EQ(rc.top, wr.top - fr.top);
  EXPECT_EQ(info.size.cx, wr.right - wr.left);
  EXPECT_EQ(info.size.cy, wr.bottom - wr.top);
  EXPECT_GT(info.size.cx, 200);  // dialog units became pixels
  CoTaskMemFree(info.pszTitle);
  CoTaskMemFree(info.pszHelpFile);
  EXPECT_EQ(E_UNEXPECTED, page->Activate(host.frame(), &rc, TRUE)) << "already active";

  // Show and Move act on the dialog.
  EXPECT_EQ(S_OK, page->Show(SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(dlg));
  EXPECT_EQ(S_OK, page->Show(SW_SHOW));
  EXPECT_EQ(E_INVALIDARG, page->Show(99));
  RECT moved{30, 40, 130, 90};
  EXPECT_EQ(S_OK, page->Move(&moved));
  GetWindowRect(dlg, &wr);
  EXPECT_EQ(30, wr.left - fr.left);
  EXPECT_EQ(100, wr.right - wr.left);

  ASSERT_EQ(S_OK, host.Deactivate());
  EXPECT_FALSE(IsWindow(dlg));
  // "deactivate with dialog" as the last entry proves that OnDeactivate runs while the window
  // still exists, so a page can still read its controls there.
  EXPECT_EQ((std::vector<std::string>{"connect", "initdialog", "activate with dialog", "deactivate with dialog"}),
            m_log.events);
  EXPECT_EQ(E_UNEXPECTED, page->Deactivate());
  EXPECT_EQ(E_UNEXPECTED, page->Show(SW_SHOW));
  EXPECT_EQ(E_UNEXPECTED, page->Move(&moved));
}

TEST_F(PageFrameworkTest, ApplyNeedsObjectAndSiteAndCallsOnApplyChangesOnlyWhenDirty) {
  CTestInfoPage* object = nullptr;
  IPropertyPage* page = NewTestPage(&m_log, &object);
  pagehost::PageHost host(page);
  page->Release();
  EXPECT_EQ(E_UNEXPECTED, page->Apply()) << "no site, no object";
  ASSERT_EQ(S_OK, page->SetPageSite(&host.site()));
  EXPECT_EQ(E_UNEXPECTED, page->Apply()) << "no object";
  ASSERT_EQ(S_OK, page->SetPageSite(nullptr));
  ASSERT_EQ(S_OK, host.Connect());
  ASSERT_EQ(S_OK, host.Activate());
  EXPECT_EQ(S_FALSE, page->IsPageDirty());
  EXPECT_EQ(S_OK, host.Apply());
  EXPECT_EQ(0, m_log.applied) << "nothing to apply";
  // TRUE although OnApplyChanges did not run: a page with nothing pending counts as applied.
  EXPECT_TRUE(object->applied());

  // A click is a change: dirty, reported to the site, then applied once.
  host.click(kFirst);
  EXPECT_EQ(S_OK, page->IsPageDirty());
  EXPECT_FALSE(object->applied());
  EXPECT_EQ(std::vector<DWORD>{PROPPAGESTATUS_DIRTY}, host.site().statusChanges);
  // A failing apply leaves the page dirty.
  m_log.applyResult = E_FAIL;
  EXPECT_EQ(E_FAIL, host.Apply());
  EXPECT_EQ(S_OK, page->IsPageDirty());
  m_log.applyResult = S_OK;
  EXPECT_EQ(S_OK, host.Apply());
  // One failed call and one good one. The next Apply finds the page clean, so the count stays at
  // 2.
  EXPECT_EQ(2, m_log.applied);
  EXPECT_EQ(S_FALSE, page->IsPageDirty());
  EXPECT_TRUE(object->applied());
  EXPECT_EQ(S_OK, host.Apply());
  EXPECT_EQ(2, m_log.applied);
}

TEST_F(PageFrameworkTest, AFailedConnectionLeavesNothingToApply) {
  CTestInfoPage* object = nullptr;
  IPropertyPage* page = NewTestPage(&m_log, &object);
  pagehost::PageHost host(page);
  page->Release();
  m_log.connectResult = E_NOINTERFACE;
  EXPECT_EQ(E_NOINTERFACE, host.Connect());
  m_log.connectResult = S_OK;
  ASSERT_EQ(S_OK, host.Activate());
  host.click(kFirst);
  // The refusal comes before OnApplyChanges is reached: a click cannot be applied when no object
  // was accepted.
  EXPECT_EQ(E_UNEXPECTED, host.Apply());
  EXPECT_EQ(0, m_log.applied);
}

TEST_F(PageFrameworkTest, FilterNameFromTheFilterOrTheFallback) {
  struct Case {
    const char* what;
    IUnknown* object;
    const char* expected;
  };
  IUnknown* plain = NewObject<CPlainObject>();
  IUnknown* failing = NewObject<CNamedObject>(E_FAIL, nullptr);
  IUnknown* noName = NewObject<CNamedObject>(S_OK, nullptr);
  IUnknown* other = NewObject<CNamedObject>(S_OK, u"Other Filter \u00e9");
  static const std::u16string longName(300, u'x');
  // 259 characters and the terminating null fill 260 bytes; the other 41 of the 300 are lost.
  static const std::string cutName(259, 'x');
  IUnknown* longer = NewObject<CNamedObject>(S_OK, longName.c_str());
  pagehost::PageHost filterHost(NewTestPage(&m_log));
  filterHost.page()->Release();
  // A missing interface and a failing call give the fallback name, but success with no name gives
  // an empty string: the result code decides, not the pointer.
  Case cases[] = {
      {"the filter", filterHost.filter(), "HALO Video Deinterlace Filter (2.0)"},
      {"no IHMXFilterName", plain, "HALO Video Deinterlace Filter1"},
      {"GetFilterName fails", failing, "HALO Video Deinterlace Filter1"},
      {"an absent name", noName, ""},
      {"another name (ANSI is UTF-8)", other, "Other Filter \xc3\xa9"},
      {"a name longer than the buffer is cut to it", longer, cutName.c_str()},
  };
  for (const Case& c : cases) {
    CTestInfoPage* object = nullptr;
    IPropertyPage* page = NewTestPage(&m_log, &object);
    ASSERT_EQ(S_OK, page->SetObjects(1, const_cast<IUnknown**>(&c.object))) << c.what;
    EXPECT_STREQ(c.expected, object->name()) << c.what;
    // There is no host to clean up here, so the test disconnects the page itself before dropping
    // its reference.
    page->SetObjects(0, nullptr);
    page->Release();
  }
  plain->Release();
  failing->Release();
  noName->Release();
  other->Release();
  longer->Release();
}

TEST_F(PageFrameworkTest, PageInfoAnnouncesTheHelpFileOfTheFilterName) {
  IPropertyPage* page = NewTestPage(&m_log);
  pagehost::PageHost host(page);
  page->Release();
  ASSERT_EQ(S_OK, host.Connect());
  PROPPAGEINFO info{};
  // Junk on purpose: the checks below pass only if GetPageInfo overwrites these fields. 1 is no
  // valid address and must not reach CoTaskMemFree.
  info.pszDocString = reinterpret_cast<LPOLESTR>(1);
  info.dwHelpContext = 7;
  ASSERT_EQ(S_OK, page->GetPageInfo(&info));
  ASSERT_TRUE(info.pszHelpFile);
  // The filter's name without its spaces, plus ".htm": "HALO Video Deinterlace Filter (2.0)"
  // becomes "HALOVideoDeinterlaceFilter(2.0).htm".
  EXPECT_EQ(std::u16string(u"HALOVideoDeinterlaceFilter(2.0).htm"), std::u16string(info.pszHelpFile));
  EXPECT_EQ(nullptr, info.pszDocString);
  EXPECT_EQ(0u, info.dwHelpContext);
  EXPECT_EQ(sizeof(PROPPAGEINFO), info.cb);
  CoTaskMemFree(info.pszTitle);
  CoTaskMemFree(info.pszHelpFile);
  EXPECT_EQ(E_POINTER, page->GetPageInfo(nullptr));
}

TEST_F(PageFrameworkTest, InfoLineFollowsThePointer) {
  IPropertyPage* page = NewTestPage(&m_log);
  pagehost::PageHost host(page);
  page->Release();
  ASSERT_EQ(S_OK, host.Connect());
  ASSERT_EQ(S_OK, host.Activate());
  EXPECT_EQ("", InfoText(host));
  host.pointerTo(kFirst);
  EXPECT_EQ("The first box.", InfoText(host));
  host.pointerTo(kEdit);
  EXPECT_EQ("An edit.", InfoText(host));

  // Moving within one control does not rewrite the line: a text put there stays.
  SetWindowTextA(host.control(kInfo), "kept");
  POINT p = host.centre(kEdit);
  host.pointerTo(POINT{p.x + 3, p.y + 1});
  EXPECT_EQ("kept", InfoText(host));

  // A label (and the dialog behind it) has no string: the line empties.
  host.pointerTo(kLabel);
  EXPECT_EQ("", InfoText(host));
  host.pointerTo(kSecond);
  EXPECT_EQ("The second box.", InfoText(host));
}

// On screen: the info line's text in RGB(0, 0, 230) on the button face (transparent background);
// other statics in the window text colour.
TEST_F(PageFrameworkTest, InfoLineIsBlueOnTheButtonFace) {
  IPropertyPage* page = NewTestPage(&m_log);
  pagehost::PageHost host(page);
  page->Release();
  ASSERT_EQ(S_OK, host.Connect());
  ASSERT_EQ(S_OK, host.Activate());
  host.pointerTo(kSecond);
  ASSERT_EQ("The second box.", InfoText(host));
  host.pump();
  // Counts the screen pixels of exactly this colour, leaving out a margin of 2 on each side so
  // that an edge or a neighbour does not count.
  auto count = [](HWND h, COLORREF colour) {
    RECT r;
    GetWindowRect(h, &r);
    int n = 0;
    for (int y = r.top + 2; y < r.bottom - 2; ++y)
      for (int x = r.left + 2; x < r.right - 2; ++x) n += HvpScreenPixel(x, y) == colour;
    return n;
  };
  HWND info = host.control(kInfo);
  // A loose bound, since the exact number depends on the font: more than 10 pixels means that text
  // was drawn.
  EXPECT_GT(count(info, RGB(0, 0, 230)), 10);
  EXPECT_EQ(0, count(info, GetSysColor(COLOR_WINDOW))) << "no box of its own behind the text";
  RECT r;
  GetWindowRect(info, &r);
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), HvpScreenPixel(r.right - 4, r.bottom - 4));
  HWND label = host.control(kLabel);
  EXPECT_EQ(0, count(label, RGB(0, 0, 230)));
  EXPECT_GT(count(label, GetSysColor(COLOR_WINDOWTEXT)), 10);
}

TEST_F(PageFrameworkTest, F1OnThePageWithoutHelpPathSaysCantFindHelpFile) {
  IPropertyPage* page = NewTestPage(&m_log);
  pagehost::PageHost host(page);
  page->Release();
  ASSERT_EQ(S_OK, host.Connect());
  ASSERT_EQ(S_OK, host.Activate());
  // The click puts the focus on a control of the page, so F1 goes to the page and not to the
  // frame.
  host.click(kFirst);
  host.key(VK_F1);
  ASSERT_EQ(1u, Boxes().size());
  EXPECT_EQ("Can't find help file.", Boxes()[0].text);
  EXPECT_EQ("HALO Video Deinterlace Filter (2.0)", Boxes()[0].caption);
  EXPECT_EQ(MB_OK, Boxes()[0].type);
  // By default a child passes an unanswered WM_HELP on to its parent, so a count of 0 shows that
  // the page stopped it.
  EXPECT_EQ(0, host.hostFrame().helpReceived()) << "the page answered F1 itself";
  // IPropertyPage::Help says S_OK whatever the lookup found, and shows nothing of its own.
  EXPECT_EQ(S_OK, page->Help(u"/ignored"));
  EXPECT_EQ(1u, Boxes().size());
}

// With a help path: nothing found shows the list, then the page's own message; a page found is
// opened and nothing is said.
TEST_F(PageFrameworkTest, F1OnThePageShowsBothMessagesOrOpensTheHelp) {
  char pattern[] = "/tmp/hvp-page-help-XXXXXX";
  ASSERT_TRUE(mkdtemp(pattern));
  const std::string dir = pattern;
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kHelpPathKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                           &key, nullptr));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, kHelpPathValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(dir.c_str()),
                                          static_cast<DWORD>(dir.size() + 1)));
  RegCloseKey(key);
  // Must exist before help is opened, since it points the shell at a recording opener through
  // environment variables.
  pagehost::OpenerRecord opener;
  IPropertyPage* page = NewTestPage(&m_log);
  pagehost::PageHost host(page);
  page->Release();
  ASSERT_EQ(S_OK, host.Connect());
  ASSERT_EQ(S_OK, host.Activate());
  host.click(kSecond);
  host.key(VK_F1);
  ASSERT_EQ(2u, Boxes().size());
  EXPECT_EQ(0u, Boxes()[0].text.find("The following help files were not found in the help path(s): "));
  EXPECT_EQ("Can't find help file.", Boxes()[1].text);
  // IPropertyPage::Help: the list only, and S_OK.
  EXPECT_EQ(S_OK, page->Help(nullptr));
  EXPECT_EQ(3u, Boxes().size());

  const std::string help = dir + "/Filters/HALOVideoDeinterlaceFilter(2.0).htm";
  std::filesystem::create_directories(dir + "/Filters");
  std::ofstream(help) << "<html></html>";
  host.key(VK_F1);
  EXPECT_EQ(S_OK, page->Help(nullptr));
  EXPECT_EQ(3u, Boxes().size());
  EXPECT_EQ((std::vector<std::string>{help, help}), opener.opened());
  std::filesystem::remove_all(dir);
}

TEST_F(PageFrameworkTest, F1OnTheFrameGoesThroughTheHookWhileAPageIsActive) {
  IPropertyPage* page = NewTestPage(&m_log);
  pagehost::PageHost host(page);
  page->Release();
  ASSERT_EQ(S_OK, host.Connect());
  HWND frame = host.frame();
  SendMessageA(frame, WM_HELP, 0, 0);
  EXPECT_EQ(1, host.hostFrame().helpReceived());
  EXPECT_TRUE(Boxes().empty());

  ASSERT_EQ(S_OK, host.Activate());
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(&FrameHelpProc), GetWindowLongPtrA(frame, GWLP_WNDPROC));
  SendMessageA(frame, WM_HELP, 0, 0);
  EXPECT_EQ(1, host.hostFrame().helpReceived()) << "answered by the hook";
  ASSERT_EQ(1u, Boxes().size());
  EXPECT_EQ("Can't find help file.", Boxes()[0].text);
  EXPECT_EQ("HALO Video Deinterlace Filter (2.0)", Boxes()[0].caption);
  // Other messages still reach the frame's own procedure.
  SetWindowTextA(frame, "Renamed");
  char title[32];
  GetWindowTextA(frame, title, sizeof title);
  EXPECT_STREQ("Renamed", title);

  ASSERT_EQ(S_OK, host.Deactivate());
  SendMessageA(frame, WM_HELP, 0, 0);
  EXPECT_EQ(2, host.hostFrame().helpReceived());
  EXPECT_EQ(1u, Boxes().size());
}

// Two pages of ours active in one frame: hooked once; the first unhook removes the hook,
// whichever page set it; the procedure and data come back exactly, whatever the data was
// (the tag's own value and a block that starts with the tag included).
TEST_F(PageFrameworkTest, SeveralPagesHookTheFrameOnceAndTheFirstUnhookRestoresExactly) {
  // A hook that knew its own record by the tag alone would mistake this block for one. The name
  // behind the tag is checked at the end of each round to show that the block was not written to.
  struct Fake {
    DWORD tag = kFrameHookTag;
    char name[8] = "fake";
  } fake;
  const LONG_PTR userDatas[] = {0, 0x1234, static_cast<LONG_PTR>(kFrameHookTag), reinterpret_cast<LONG_PTR>(&fake)};
  for (LONG_PTR userData : userDatas) {
    for (int firstOut : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "user data " << userData << ", page " << firstOut << " deactivated first");
      pagehost::HostFrame frame;
      SetWindowLongPtrA(frame.hwnd(), GWLP_USERDATA, userData);
      PageLog logA, logB;
      // Hosts given a frame do not delete it. The frame and the logs are declared first, so they
      // outlive both hosts and their pages.
      pagehost::PageHost a(NewTestPage(&logA), &frame);
      pagehost::PageHost b(NewTestPage(&logB), &frame);
      a.page()->Release();
      b.page()->Release();
      ASSERT_EQ(S_OK, a.Connect());
      ASSERT_EQ(S_OK, b.Connect());
      ASSERT_EQ(S_OK, a.Activate(0, 0));
      // While hooked, the user data holds a value of the hook's own. Finding the same value after
      // the second activation shows that no second hook was stacked on the first.
      LONG_PTR record = GetWindowLongPtrA(frame.hwnd(), GWLP_USERDATA);
      EXPECT_NE(userData, record);
      EXPECT_EQ(reinterpret_cast<LONG_PTR>(&FrameHelpProc), GetWindowLongPtrA(frame.hwnd(), GWLP_WNDPROC));
      ASSERT_EQ(S_OK, b.Activate(0, 300));
      EXPECT_EQ(record, GetWindowLongPtrA(frame.hwnd(), GWLP_USERDATA)) << "hooked once";

      pagehost::PageHost& out = firstOut == 0 ? a : b;
      pagehost::PageHost& stays = firstOut == 0 ? b : a;
      ASSERT_EQ(S_OK, out.Deactivate());
      EXPECT_EQ(userData, GetWindowLongPtrA(frame.hwnd(), GWLP_USERDATA));
      EXPECT_EQ(reinterpret_cast<LONG_PTR>(pagehost::HostFrame::OwnProc()),
                GetWindowLongPtrA(frame.hwnd(), GWLP_WNDPROC));
      // The page still active unhooks nothing more.
      ASSERT_EQ(S_OK, stays.Deactivate());
      EXPECT_EQ(userData, GetWindowLongPtrA(frame.hwnd(), GWLP_USERDATA));
      EXPECT_EQ(reinterpret_cast<LONG_PTR>(pagehost::HostFrame::OwnProc()),
                GetWindowLongPtrA(frame.hwnd(), GWLP_WNDPROC));
      EXPECT_STREQ("fake", fake.name);
    }
  }
}

TEST_F(PageFrameworkTest, AFrameDestroyedWhileHookedLeavesNoRecordBehind) {
  PageLog log;
  IPropertyPage* page = NewTestPage(&log);
  // Made with new so that the test can destroy it while the page is still active.
  auto* frame = new pagehost::HostFrame();
  SetWindowLongPtrA(frame->hwnd(), GWLP_USERDATA, 77);
  {
    // The inner scope ends the host before the page's last reference is released. The host still
    // counts its page as active and calls Deactivate on it, so the page has to bear that call
    // after its window has gone.
    pagehost::PageHost host(page, frame);
    ASSERT_EQ(S_OK, host.Connect());
    ASSERT_EQ(S_OK, host.Activate());
    HWND hwnd = frame->hwnd();
    // The frame goes first (its page with it); the record does not outlive it.
    delete frame;
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(S_OK, host.Disconnect());
  }
  page->Release();
}

}  // namespace
