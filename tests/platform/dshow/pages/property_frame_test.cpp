// The property frame driven as a person uses it: clicks on tabs and buttons at their screen
// positions, Ctrl+Tab, Esc and Enter, on the headless display, with small pages of the test's own
// served through the platform's class table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/com/activation.h"
#include "platform/com/task_mem.h"
#include "platform/dshow/pages/property_frame.h"
#include "platform/user/dialog.h"
#include "platform/user/dialog_template.h"
#include "platform/user/display.h"

namespace {

// Initialised before main, so the display is chosen before a test can open a window; SetUp refers
// to the value.
const bool kHeadless = (setenv("HVP_DISPLAY", "headless", 1), true);

constexpr int kChange = 100;      // check box: a change, the page reports PROPPAGESTATUS_DIRTY
constexpr int kSendStatus = 101;  // button: the page reports its configured status

// Parsed anew at each activation. The ids 100 and 101 in the text must agree with kChange and
// kSendStatus, and 102 with the number Activate uses for the label.
const char* const kPageScript = R"(
DIALOG 1 0, 0, 160, 70
STYLE WS_CHILD | DS_CONTROL | DS_SETFONT
FONT 8, "MS Sans Serif"
BEGIN
  AUTOCHECKBOX "&Change", 100, 7, 7, 80, 10, WS_TABSTOP
  PUSHBUTTON "Send status", 101, 7, 22, 60, 14, WS_TABSTOP
  LTEXT "A page of the test", 102, 7, 44, 140, 8
END
)";

// What a test page is told to do, and what happened to it.
struct PageRecord {
  // The fields down to keepSite are set by the test and read by the page when it needs them, so a
  // step can change an answer while the frame is open. The rest is written by the page. The
  // fixture owns the record, which lets the test read it after the page has been deleted.
  std::string name;
  SIZE size{240, 120};
  HRESULT applyResult = S_OK;
  HRESULT connectResult = S_OK;
  const char16_t* helpFile = nullptr;
  DWORD status = PROPPAGESTATUS_DIRTY;  // sent by kSendStatus
  bool dirtyAnswer = true;              // IsPageDirty after kSendStatus
  bool hookFrame = false;               // subclasses the frame while active, as the pages' help hook does
  bool consumeEscape = false;           // its TranslateAccelerator keeps Esc
  bool forwardKeys = false;             // hands unused keys to the site's TranslateAccelerator
  bool keepSite = false;                // keeps a reference to its site after the frame

  // The counts add up over several frames in one test; a test that opens more than one resets
  // those it compares.
  int activations = 0, deactivations = 0, applies = 0, helps = 0, connects = 0, disconnects = 0;
  bool destroyed = false;
  // dlg names the dialog of the latest activation and is not cleared on deactivation, so use it
  // only in steps where the page is shown.
  HWND parent = nullptr, dlg = nullptr, dlgParent = nullptr;
  RECT rect{};
  LCID lcid = 0;
  HRESULT container = S_OK;
  std::vector<UINT> keys;  // WM_KEYDOWN offered to TranslateAccelerator
  IPropertyPageSite* keptSite = nullptr;
  int hookedMessages = 0;
  int hookedHelp = 0;  // WM_HELP that reached the frame through the hook
  LONG_PTR userDataWhileHooked = 0;
};

// Shared by the pages so that the order between them can be checked. It is cleared for each test
// and not for each frame.
std::vector<std::string> g_events;  // "A+" activated, "A-" deactivated, "A apply", "A help"

// Lives inside the page. While the hook is on, the frame's GWLP_USERDATA holds its address, so it
// has to stay in place until the hook is taken off.
struct HookRecord {
  uint32_t tag = 0x48564850;
  WNDPROC previous = nullptr;
  LONG_PTR previousData = 0;
  PageRecord* page = nullptr;
};

// Finds its record through the frame's user data and passes the messages on to the saved
// procedure, except for WM_HELP, which ends here. That makes hookedHelp count just what reached
// the frame while hooked.
LRESULT HookProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  auto* r = reinterpret_cast<HookRecord*>(GetWindowLongPtrA(h, GWLP_USERDATA));
  ++r->page->hookedMessages;
  if (msg == WM_HELP) {
    ++r->page->hookedHelp;
    return TRUE;  // answered, as the pages' help hook answers it
  }
  return CallWindowProcA(r->previous, h, msg, w, l);
}

// A page that obeys its PageRecord and writes down what the frame does with it. It starts with the
// one reference of its creator and deletes itself at zero, and the destroyed flag then shows that
// the frame released all it had.
class TestPage final : public IPropertyPage {
 public:
  explicit TestPage(PageRecord* r) : m_r(r) {}
  ~TestPage() { m_r->destroyed = true; }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IPropertyPage) {
      *ppv = static_cast<IPropertyPage*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_ref; }
  ULONG Release() override {
    ULONG n = --m_ref;
    if (!n) delete this;
    return n;
  }

  // The new site is referenced before the old one is dropped, so setting the same site twice
  // cannot bring its count to zero in between.
  HRESULT SetPageSite(IPropertyPageSite* site) override {
    if (site) site->AddRef();
    if (m_site) {
      // Hands the page's reference over to the record instead of releasing it. The test then owns
      // it and has to release it.
      if (m_r->keepSite) m_r->keptSite = m_site;
      else m_site->Release();
    }
    m_site = site;
    return S_OK;
  }
  // Needs a site, set earlier through SetPageSite, because it asks that site for the locale and
  // the container before it builds the dialog. The activation is recorded first, so it is counted
  // even if the dialog cannot be made.
  HRESULT Activate(HWND parent, LPCRECT rect, BOOL) override {
    ++m_r->activations;
    g_events.push_back(m_r->name + "+");
    m_r->parent = parent;
    m_r->rect = *rect;
    m_site->GetLocaleID(&m_r->lcid);
    // A non-null starting value for the out parameter. Just the returned code is kept, and the
    // pointer is not used afterwards.
    IUnknown* container = reinterpret_cast<IUnknown*>(1);
    m_r->container = m_site->GetPageContainer(&container);
    hvp::user::ResourceScript rs;
    std::string error;
    if (!hvp::user::ParseResourceScript(kPageScript, &rs, &error)) return E_FAIL;
    auto bytes = hvp::user::BuildDialogTemplate(rs.dialogs.front().tmpl);
    // The page travels as the creation parameter and arrives as lParam of WM_INITDIALOG, where
    // DlgProc stores it. Messages from later on find the page that way.
    m_dlg = HvpCreateDialogFromBytes(nullptr, bytes.data(), bytes.size(), parent, &DlgProc,
                                     reinterpret_cast<LPARAM>(this));
    if (!m_dlg) return E_FAIL;
    SetDlgItemTextA(m_dlg, 102, ("Page " + m_r->name).c_str());
    m_r->dlg = m_dlg;
    m_r->dlgParent = GetParent(m_dlg);
    // Moves the dialog to the frame's rectangle, whose corners are in the parent's coordinates,
    // hence the subtraction for width and height.
    MoveWindow(m_dlg, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    if (m_r->hookFrame) {
      m_hook.page = m_r;
      // Both old values are saved before either is replaced, so that Deactivate can put them back.
      m_hook.previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(parent, GWLP_WNDPROC));
      m_hook.previousData = GetWindowLongPtrA(parent, GWLP_USERDATA);
      // The record goes in before the procedure: HookProc reads it on the first message it gets,
      // which may come as soon as the procedure is switched.
      SetWindowLongPtrA(parent, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&m_hook));
      SetWindowLongPtrA(parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HookProc));
      m_r->userDataWhileHooked = GetWindowLongPtrA(parent, GWLP_USERDATA);
    }
    return S_OK;
  }
  HRESULT Deactivate() override {
    ++m_r->deactivations;
    g_events.push_back(m_r->name + "-");
    if (m_r->hookFrame && m_hook.previous) {
      // Undone in the opposite order, procedure first, so HookProc is never called with the
      // frame's old user data.
      SetWindowLongPtrA(m_r->parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_hook.previous));
      SetWindowLongPtrA(m_r->parent, GWLP_USERDATA, m_hook.previousData);
      // Marks the hook as off, so a second Deactivate would not write stale values into the frame.
      m_hook.previous = nullptr;
    }
    DestroyWindow(m_dlg);
    m_dlg = nullptr;
    return S_OK;
  }
  HRESULT GetPageInfo(PROPPAGEINFO* info) override {
    info->cb = sizeof *info;
    // The strings are allocated here and belong to the caller from now on.
    info->pszTitle = Dup(Utf16(m_r->name));
    info->size = m_r->size;
    info->pszDocString = nullptr;
    // A null help file is how a page says that it has no help, and the frame's Help button is
    // expected to follow it.
    info->pszHelpFile = m_r->helpFile ? Dup(m_r->helpFile) : nullptr;
    info->dwHelpContext = 0;
    return S_OK;
  }
  // A count of zero is the disconnect and comes with no array. A connection is counted before its
  // configured result is returned, so refused ones count too.
  HRESULT SetObjects(ULONG n, IUnknown** objects) override {
    if (n == 0) {
      ++m_r->disconnects;
      return S_OK;
    }
    if (!objects || !objects[0]) return E_POINTER;
    ++m_r->connects;
    return m_r->connectResult;
  }
  HRESULT Show(UINT cmd) override {
    ShowWindow(m_dlg, static_cast<int>(cmd));
    return S_OK;
  }
  HRESULT Move(LPCRECT r) override {
    MoveWindow(m_dlg, r->left, r->top, r->right - r->left, r->bottom - r->top, TRUE);
    return S_OK;
  }
  HRESULT IsPageDirty() override { return m_dirty ? S_OK : S_FALSE; }
  HRESULT Apply() override {
    ++m_r->applies;
    g_events.push_back(m_r->name + " apply");
    // A refused Apply leaves the page dirty, which is why the frame has to ask it again on the
    // next OK.
    if (SUCCEEDED(m_r->applyResult)) m_dirty = false;
    return m_r->applyResult;
  }
  HRESULT Help(LPCOLESTR) override {
    ++m_r->helps;
    g_events.push_back(m_r->name + " help");
    return S_OK;
  }
  HRESULT TranslateAccelerator(MSG* msg) override {
    // Recorded before any decision, so keys holds what was offered whether or not the page used
    // it. After that a kept Esc wins over forwarding, and S_FALSE leaves the key to the frame.
    if (msg->message == WM_KEYDOWN) m_r->keys.push_back(static_cast<UINT>(msg->wParam));
    if (m_r->consumeEscape && msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) return S_OK;
    if (m_r->forwardKeys) return m_site->TranslateAccelerator(msg);
    return S_FALSE;
  }

 private:
  // Widens byte by byte, which is right for ASCII text only; keep the page names to that.
  static std::u16string Utf16(const std::string& s) { return std::u16string(s.begin(), s.end()); }
  static LPOLESTR Dup(const std::u16string& s) {
    // Room for the text and its terminator: "Alpha" takes (5 + 1) * 2 = 12 bytes.
    auto* p = static_cast<OLECHAR*>(CoTaskMemAlloc((s.size() + 1) * sizeof(OLECHAR)));
    std::copy(s.begin(), s.end(), p);
    p[s.size()] = 0;
    return p;
  }
  // Static, so it finds its page through the DWLP_USER slot. Messages sent before WM_INITDIALOG
  // find the slot empty and get the default handling.
  static INT_PTR DlgProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_INITDIALOG) {
      SetWindowLongPtrA(h, DWLP_USER, l);
      // FALSE tells the dialog manager not to give the focus to the first control.
      return FALSE;
    }
    auto* self = reinterpret_cast<TestPage*>(GetWindowLongPtrA(h, DWLP_USER));
    if (!self || msg != WM_COMMAND || HIWORD(w) != BN_CLICKED) return FALSE;
    if (LOWORD(w) == kChange) {
      // Set before the site is told, because the frame may call IsPageDirty from inside
      // OnStatusChange.
      self->m_dirty = true;
      self->m_site->OnStatusChange(PROPPAGESTATUS_DIRTY);
    } else if (LOWORD(w) == kSendStatus) {
      // Lets the page's own answer differ from the status it sends, so a test can tell which of
      // the two the frame believed.
      self->m_dirty = self->m_r->dirtyAnswer;
      self->m_site->OnStatusChange(self->m_r->status);
    }
    return TRUE;
  }

  std::atomic<ULONG> m_ref{1};
  PageRecord* m_r;
  IPropertyPageSite* m_site = nullptr;
  HWND m_dlg = nullptr;
  bool m_dirty = false;
  HookRecord m_hook;
};

// Makes pages that share one record, a new page for each request. The record is not owned and must
// outlive the registration.
class TestFactory final : public IClassFactory {
 public:
  explicit TestFactory(PageRecord* r) : m_r(r) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_ref; }
  ULONG Release() override {
    ULONG n = --m_ref;
    if (!n) delete this;
    return n;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* page = new TestPage(m_r);
    HRESULT hr = page->QueryInterface(riid, ppv);
    // The page starts with one reference and QueryInterface adds the caller's, so this leaves one.
    // If the interface was refused, the same call deletes the page.
    page->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  std::atomic<ULONG> m_ref{1};
  PageRecord* m_r;
};

// Any object will do: the test pages only count their connections.
class Object final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = riid == IID_IUnknown ? this : nullptr;
    return *ppv ? S_OK : E_NOINTERFACE;
  }
  // Fixed counts, since the object is a member of the fixture and is not freed through Release.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
};

// Gives each page index its own class id by adding it to the first field: page 2 is 0x7E570002.
CLSID PageClass(int i) { return CLSID{0x7E570000u + static_cast<uint32_t>(i), 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}}; }
// The same pattern with the offset 0xFFFF, which stays unregistered as long as a test has fewer
// than 65536 pages.
const CLSID kMissingPage{0x7E57FFFF, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

// The person: one step per timer tick. A tick comes only once the input, sent and posted messages
// of the step before have all been handled (timers are retrieved last).
struct Script {
  std::vector<std::function<void(HWND)>> steps;
  size_t next = 0;
  HWND frame = nullptr;
  bool outlived = false;  // steps ran out with the frame still open
  int applied = 0;
  UINT_PTR timer = 0;
};
// Timer callbacks get no context pointer, so Tick finds the running script here. Run sets it
// before the frame opens and clears it after the frame has closed.
Script* g_script = nullptr;

void Tick(HWND, UINT, UINT_PTR id, DWORD) {
  Script* s = g_script;
  if (s->next < s->steps.size()) {
    // next moves on before the step runs, so a tick that arrives while a step is still inside its
    // own message loop would take the following step and not repeat this one.
    s->steps[s->next++](s->frame);
    return;
  }
  // Reached one tick after the last step. A frame that is still open is cancelled, so a test whose
  // steps did not close it ends with a failed expectation and does not hang.
  KillTimer(nullptr, id);
  if (IsWindow(s->frame)) {
    s->outlived = true;
    PostMessageA(s->frame, WM_COMMAND, IDCANCEL, 0);
  }
}

POINT Center(HWND h) {
  RECT r;
  GetWindowRect(h, &r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}
HWND Tabs(HWND frame) { return GetDlgItem(frame, IDC_PROPERTY_FRAME_TABS); }
// The tab control reports the item's rectangle in its own client coordinates, while clicks are
// injected at screen positions, hence the conversion.
POINT TabPoint(HWND frame, int i) {
  RECT r{};
  SendMessageA(Tabs(frame), TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
  POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  ClientToScreen(Tabs(frame), &p);
  return p;
}
void ClickTab(HWND frame, int i) {
  POINT p = TabPoint(frame, i);
  HvpInjectClick(p.x, p.y);
}
// Goes through the mouse, not through a message to the button, so a disabled or covered button
// does not react, as for a person.
void ClickButton(HWND frame, int id) {
  POINT p = Center(GetDlgItem(frame, id));
  HvpInjectClick(p.x, p.y);
}
// Reads the record's dialog when the step runs, so it follows the page through repeated
// activations. The page has to be the one on show.
void ClickInPage(const PageRecord& r, int id) {
  POINT p = Center(GetDlgItem(r.dlg, id));
  HvpInjectClick(p.x, p.y);
}
// The modifiers are held around the Tab press and let go in reverse order. None may stay down, as
// it would alter the keys of the next step.
void CtrlTab(bool back) {
  HvpInjectKey(VK_CONTROL, true);
  if (back) HvpInjectKey(VK_SHIFT, true);
  HvpInjectKeyPress(VK_TAB);
  if (back) HvpInjectKey(VK_SHIFT, false);
  HvpInjectKey(VK_CONTROL, false);
}
bool Enabled(HWND frame, int id) { return IsWindowEnabled(GetDlgItem(frame, id)) != FALSE; }
int Selected(HWND frame) { return static_cast<int>(SendMessageA(Tabs(frame), TCM_GETCURSEL, 0, 0)); }

// The pages' dialogs among the frame's children.
int PageWindows(HWND frame) {
  int n = 0;
  char cls[32];
  // Walks the direct children in sibling order. "#32770" is the window class of dialogs, so the
  // tab control and the buttons are not counted.
  for (HWND c = GetWindow(frame, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (GetClassNameA(c, cls, sizeof cls) && std::string(cls) == "#32770") ++n;
  return n;
}

// Registers test pages, opens the frame over them and plays the steps. Run returns after the frame
// has closed, so steps may capture a test's local variables by reference.
class PropertyFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kHeadless);
    CoInitialize(nullptr);
    g_events.clear();
  }
  void TearDown() override {
    // Withdraws the factories while the records they point to are still alive; m_pages is
    // destroyed after TearDown.
    for (size_t i = 0; i < m_pages.size(); ++i) CoRevokePlatformClass(PageClass(static_cast<int>(i)));
    CoUninitialize();
  }
  PageRecord& AddPage(const std::string& name) {
    // Each record has its own allocation, so the references returned earlier stay valid when the
    // vector grows.
    m_pages.push_back(std::make_unique<PageRecord>());
    PageRecord& r = *m_pages.back();
    r.name = name;
    auto* f = new TestFactory(&r);
    CoRegisterPlatformClass(PageClass(static_cast<int>(m_pages.size() - 1)), f);
    // Gives up the creator's reference and leaves the factory to the class table.
    f->Release();
    return r;
  }
  std::vector<CLSID> AllPages() const {
    std::vector<CLSID> out;
    for (size_t i = 0; i < m_pages.size(); ++i) out.push_back(PageClass(static_cast<int>(i)));
    return out;
  }
  // Opens the frame over the pages and plays the steps in it; returns the frame's result.
  HRESULT Run(std::vector<std::function<void(HWND)>> steps, std::vector<CLSID> classes = {}, HWND owner = nullptr) {
    // An empty list stands for the registered pages in the order they were added, so Run cannot be
    // used to ask for a frame without pages.
    if (classes.empty()) classes = AllPages();
    // A fresh script per frame. After several runs m_script therefore tells about the last one
    // only.
    m_script = Script{};
    m_script.steps = std::move(steps);
    g_script = &m_script;
    HvpPropertyFrameEvents events;
    events.context = &m_script;
    events.shown = [](void* c, HWND frame) {
      auto* s = static_cast<Script*>(c);
      s->frame = frame;
      // A timer without a window, so Tick is called from the frame's own message loop. The
      // returned id is needed to stop it.
      s->timer = SetTimer(nullptr, 0, 10, &Tick);
    };
    events.applied = [](void* c, HWND) { ++static_cast<Script*>(c)->applied; };
    IUnknown* objects[] = {&m_object};
    // Does not return until the frame is closed; the steps run inside this call.
    HRESULT hr = HvpCreatePropertyFrame(owner, 20, 20, u"Test Filter", 1, objects, static_cast<ULONG>(classes.size()),
                                        classes.data(), 0x0409, &events);
    // When the last step closes the frame no further tick gets to stop the timer, so it is stopped
    // here.
    if (m_script.timer) KillTimer(nullptr, m_script.timer);
    g_script = nullptr;
    EXPECT_FALSE(m_script.outlived) << "the frame was still open after the last step";
    EXPECT_FALSE(IsWindow(m_script.frame));
    return hr;
  }

  std::vector<std::unique_ptr<PageRecord>> m_pages;
  Object m_object;
  Script m_script;
};

TEST_F(PropertyFrame, TabsActivateOnePageAtATime) {
  PageRecord& a = AddPage("Alpha");
  PageRecord& b = AddPage("Beta");
  PageRecord& c = AddPage("Gamma");
  std::string caption;
  int tabCount = 0, windowsAfterClick = 0;
  HRESULT hr = Run({
      [&](HWND f) {
        char buf[128];
        GetWindowTextA(f, buf, sizeof buf);
        caption = buf;
        tabCount = static_cast<int>(SendMessageA(Tabs(f), TCM_GETITEMCOUNT, 0, 0));
        ClickTab(f, 1);
      },
      [&](HWND f) {
        // A click is only queued by the step that makes it, so its effect is read one step later.
        // The tests below are split into steps for the same reason.
        windowsAfterClick = PageWindows(f);
        EXPECT_EQ(Selected(f), 1);
        ClickTab(f, 0);  // shown again: activated anew
      },
      [&](HWND) { CtrlTab(false); },
      [&](HWND f) {
        EXPECT_EQ(Selected(f), 1);
        CtrlTab(true);
      },
      [&](HWND) { CtrlTab(true); },  // from the first tab back round to the last
      [&](HWND f) {
        EXPECT_EQ(Selected(f), 2);
        HvpInjectKeyPress(VK_ESCAPE);
      },
  });
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(caption, "Test Filter Properties");
  EXPECT_EQ(tabCount, 3);
  EXPECT_EQ(windowsAfterClick, 1);
  // The start and five switches: Alpha, click to Beta, click to Alpha, Ctrl+Tab to Beta,
  // Ctrl+Shift+Tab to Alpha, and once more round to Gamma, which Esc then closes. The old page is
  // deactivated before the new one is activated.
  const std::vector<std::string> want = {"Alpha+", "Alpha-", "Beta+", "Beta-", "Alpha+", "Alpha-",
                                         "Beta+",  "Beta-",  "Alpha+", "Alpha-", "Gamma+", "Gamma-"};
  EXPECT_EQ(g_events, want);
  // Connecting happens once per frame and not per activation: Alpha is shown three times but gets
  // its object once.
  for (PageRecord* r : {&a, &b, &c}) {
    EXPECT_EQ(r->applies, 0) << r->name;
    EXPECT_EQ(r->connects, 1) << r->name;
    EXPECT_EQ(r->disconnects, 1) << r->name;
    EXPECT_TRUE(r->destroyed) << r->name;
    EXPECT_EQ(r->dlgParent, r->parent) << r->name << ": the page's dialog is a direct child of the frame";
    EXPECT_EQ(r->lcid, 0x0409u);
    EXPECT_EQ(r->container, E_NOTIMPL);
  }
}

TEST_F(PropertyFrame, ApplyIsEnabledByDirtyAndAppliesTheDirtyPages) {
  PageRecord& a = AddPage("Alpha");
  PageRecord& b = AddPage("Beta");
  // Each flag starts as the opposite of what is expected, so a step that never ran makes the test
  // fail.
  bool atStart = true, afterChange = false, afterApply = true;
  HRESULT hr = Run({
      [&](HWND f) {
        atStart = Enabled(f, ID_APPLY_NOW);
        ClickInPage(a, kChange);
      },
      [&](HWND f) {
        afterChange = Enabled(f, ID_APPLY_NOW);
        ClickButton(f, ID_APPLY_NOW);
      },
      [&](HWND f) {
        afterApply = Enabled(f, ID_APPLY_NOW);
        ClickButton(f, IDCANCEL);
      },
  });
  EXPECT_EQ(hr, S_OK);
  EXPECT_FALSE(atStart);
  EXPECT_TRUE(afterChange);
  EXPECT_FALSE(afterApply);
  EXPECT_EQ(a.applies, 1);
  EXPECT_EQ(b.applies, 0) << "a page with no change is not applied";
  EXPECT_EQ(m_script.applied, 1);
}

TEST_F(PropertyFrame, StatusValuesSetApplyAsDocumented) {
  struct Case {
    DWORD status;
    bool pageSaysDirty;
    bool applyEnabled;
  };
  // DIRTY or CLEAN alone is believed. In the other rows, with VALIDATE or a mixture, the frame
  // asks the page, and the expected state equals the page's own answer.
  const Case cases[] = {
      {PROPPAGESTATUS_DIRTY, false, true},  // taken as said
      {PROPPAGESTATUS_CLEAN, true, false},  // taken as said
      {PROPPAGESTATUS_VALIDATE, true, true},
      {PROPPAGESTATUS_VALIDATE, false, false},
      {PROPPAGESTATUS_VALIDATE | PROPPAGESTATUS_CLEAN, false, false},
      {PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE | PROPPAGESTATUS_CLEAN, false, false},
      {PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE | PROPPAGESTATUS_CLEAN, true, true},
      {PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_CLEAN, true, true},
  };
  PageRecord& a = AddPage("Alpha");
  for (const Case& c : cases) {
    a.status = c.status;
    a.dirtyAnswer = c.pageSaysDirty;
    a.applies = 0;
    // Starts wrong on purpose, so the expectation cannot pass unless the second step has stored
    // the real state.
    bool enabled = !c.applyEnabled;
    Run({
        [&](HWND) { ClickInPage(a, kSendStatus); },
        [&](HWND f) {
          enabled = Enabled(f, ID_APPLY_NOW);
          ClickButton(f, IDCANCEL);
        },
    });
    EXPECT_EQ(enabled, c.applyEnabled) << "status " << c.status << ", page dirty " << c.pageSaysDirty;
    EXPECT_EQ(a.applies, 0) << "no status applies anything, status " << c.status;
  }
}

TEST_F(PropertyFrame, OkAndEnterApplyThenClose) {
  PageRecord& a = AddPage("Alpha");
  PageRecord& b = AddPage("Beta");
  HRESULT hr = Run({
      [&](HWND) { ClickInPage(a, kChange); },
      [&](HWND f) { ClickTab(f, 1); },
      [&](HWND) { ClickInPage(b, kChange); },
      [&](HWND f) { ClickButton(f, IDOK); },
  });
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(a.applies, 1);
  EXPECT_EQ(b.applies, 1);
  // Leaving Alpha's tab did not apply it; both wait for OK. The shown page is deactivated only
  // after the last Apply has succeeded.
  const std::vector<std::string> tail(g_events.end() - 3, g_events.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"Alpha apply", "Beta apply", "Beta-"})) << "applied in tab order, then closed";
  EXPECT_EQ(m_script.applied, 1);

  // Enter with the focus on a control of the page.
  a.applies = 0;
  // No step looks at the window after Enter. Run itself reports a frame that is still open when
  // the steps are used up.
  Run({
      [&](HWND) { ClickInPage(a, kChange); },
      [&](HWND) { HvpInjectKeyPress(VK_RETURN); },
  });
  EXPECT_EQ(a.applies, 1);
}

TEST_F(PropertyFrame, CancelAndEscapeCloseWithoutApplying) {
  PageRecord& a = AddPage("Alpha");
  for (bool escape : {false, true}) {
    HRESULT hr = Run({
        [&](HWND) { ClickInPage(a, kChange); },
        [&](HWND f) {
          if (escape) HvpInjectKeyPress(VK_ESCAPE);
          else ClickButton(f, IDCANCEL);
        },
    });
    EXPECT_EQ(hr, S_OK);
    // The count is not reset between the two rounds, so zero after the second covers both.
    EXPECT_EQ(a.applies, 0) << (escape ? "Esc" : "Cancel");
  }
  EXPECT_EQ(m_script.applied, 0);
}

// The first OK stops at Alpha's error, brings Alpha's tab back and does not go on to Beta. The
// second applies both, which gives Alpha two applies and two activations and Beta one apply. The
// applied event belongs to the successful round alone.
TEST_F(PropertyFrame, AFailingApplyKeepsTheFrameOpenOnThatPage) {
  PageRecord& a = AddPage("Alpha");
  PageRecord& b = AddPage("Beta");
  a.applyResult = E_FAIL;
  bool openAfterOk = false;
  // -1 is no tab index, so a step that was skipped cannot be mistaken for tab 0.
  int shownAfterOk = -1;
  HRESULT hr = Run({
      [&](HWND) { ClickInPage(a, kChange); },
      [&](HWND f) { ClickTab(f, 1); },
      [&](HWND) { ClickInPage(b, kChange); },
      [&](HWND f) { ClickButton(f, IDOK); },
      [&](HWND f) {
        openAfterOk = IsWindow(f);
        shownAfterOk = Selected(f);
        a.applyResult = S_OK;  // the person mends the value
        ClickButton(f, IDOK);
      },
  });
  EXPECT_EQ(hr, S_OK);
  EXPECT_TRUE(openAfterOk);
  EXPECT_EQ(shownAfterOk, 0);
  EXPECT_EQ(a.activations, 2);
  EXPECT_EQ(a.applies, 2);
  EXPECT_EQ(b.applies, 1) << "after the refusal, Beta waited for the next OK";
  EXPECT_EQ(m_script.applied, 1);
}

TEST_F(PropertyFrame, HelpCallsThePageThatAnnouncesAHelpFile) {
  PageRecord& a = AddPage("Alpha");
  PageRecord& b = AddPage("Beta");
  a.helpFile = u"HALOVideoDeinterlaceFilter(2.0).htm";
  bool onA = false, onB = true;
  Run({
      [&](HWND f) {
        // The button's state belongs to the shown page, so it is read again after each change of
        // tab.
        onA = Enabled(f, IDHELP);
        ClickButton(f, IDHELP);
      },
      [&](HWND f) { ClickTab(f, 1); },
      [&](HWND f) {
        onB = Enabled(f, IDHELP);
        ClickButton(f, IDHELP);  // disabled: nothing happens
      },
      [&](HWND f) { ClickButton(f, IDCANCEL); },
  });
  EXPECT_TRUE(onA);
  EXPECT_FALSE(onB);
  EXPECT_EQ(a.helps, 1);
  EXPECT_EQ(b.helps, 0);
}

// Four classes are asked for and two tabs appear: one class is not registered and Broken refuses
// its object. The tab index counts the pages that remain, so tab 1 is Beta although its class is
// PageClass(2).
TEST_F(PropertyFrame, PagesThatCannotBeCreatedOrConnectedAreLeftOut) {
  PageRecord& a = AddPage("Alpha");
  PageRecord& broken = AddPage("Broken");
  PageRecord& b = AddPage("Beta");
  broken.connectResult = E_NOINTERFACE;
  int tabs = 0;
  HRESULT hr = Run({[&](HWND f) {
                      tabs = static_cast<int>(SendMessageA(Tabs(f), TCM_GETITEMCOUNT, 0, 0));
                      ClickTab(f, 1);
                    },
                    [&](HWND f) { ClickButton(f, IDCANCEL); }},
                   {kMissingPage, PageClass(0), PageClass(1), PageClass(2)});
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(tabs, 2);
  EXPECT_EQ(a.activations, 1);
  EXPECT_EQ(b.activations, 1) << "the second tab is Beta";
  EXPECT_EQ(broken.activations, 0);
  // It was created before it refused the object, so leaving it out also means releasing it.
  EXPECT_TRUE(broken.destroyed);

  // No page at all: an error, and no window.
  IUnknown* objects[] = {&m_object};
  const CLSID none[] = {kMissingPage};
  // With no page left, the reason the page failed becomes the result: the missing class here, the
  // refused connection in the next call. Empty counts and a null object array are errors of their
  // own.
  EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"X", 1, objects, 1, none, 0, 0, nullptr), REGDB_E_CLASSNOTREG);
  const CLSID onlyBroken[] = {PageClass(1)};
  EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"X", 1, objects, 1, onlyBroken, 0, 0, nullptr), E_NOINTERFACE);
  EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"X", 1, objects, 0, none, 0, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"X", 0, objects, 1, none, 0, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"X", 1, nullptr, 1, none, 0, 0, nullptr), E_POINTER);
}

TEST_F(PropertyFrame, APageHookingTheFrameDoesNotBreakIt) {
  PageRecord& a = AddPage("Alpha");
  PageRecord& b = AddPage("Beta");
  a.hookFrame = true;
  // A value the frame would not have there by chance, so the zero below shows that the step ran
  // and read the field.
  LONG_PTR dataWhileOnB = -1;
  HRESULT hr = Run({
      [&](HWND f) { ClickTab(f, 1); },  // unhooks
      [&](HWND f) {
        dataWhileOnB = GetWindowLongPtrA(f, GWLP_USERDATA);
        ClickTab(f, 0);  // hooks again
      },
      [&](HWND) { ClickInPage(a, kChange); },
      [&](HWND) { HvpInjectKeyPress(VK_F1); },  // on the page's check box: up to the frame
      [&](HWND) { CtrlTab(false); },
      [&](HWND) { HvpInjectKeyPress(VK_F1); },  // unhooked: the frame answers nothing
      [&](HWND) { CtrlTab(false); },
      [&](HWND f) { ClickButton(f, IDOK); },
  });
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(a.hookedHelp, 1) << "F1 reached the frame's hooked procedure once, while hooked";
  EXPECT_EQ(a.activations, 3);
  EXPECT_EQ(b.activations, 2);
  EXPECT_EQ(a.applies, 1);
  // Counting any traffic shows that the hook was really in place, so the other checks are not
  // passing on an unhooked frame.
  EXPECT_GT(a.hookedMessages, 0) << "the frame's messages went through the page's hook";
  EXPECT_NE(a.userDataWhileHooked, 0);
  EXPECT_EQ(dataWhileOnB, 0) << "the frame keeps nothing of its own in GWLP_USERDATA";
}

TEST_F(PropertyFrame, KeysReachThePageFirst) {
  PageRecord& a = AddPage("Alpha");
  a.consumeEscape = true;
  bool openAfterEscape = false;
  Run({
      [&](HWND) { HvpInjectKeyPress(VK_ESCAPE); },  // the page keeps it
      [&](HWND f) {
        openAfterEscape = IsWindow(f);
        a.consumeEscape = false;
        a.forwardKeys = true;
        // The page forwards this Esc to its site, which closes the frame. It is recorded once, so
        // the site does not offer a forwarded key to the page again.
        HvpInjectKeyPress(VK_ESCAPE);  // handed to the site: Cancel
      },
  });
  EXPECT_TRUE(openAfterEscape);
  EXPECT_EQ(a.keys, (std::vector<UINT>{VK_ESCAPE, VK_ESCAPE}));
}

// The frame takes the largest width and height over its pages, so Alpha, which asked for 200 by
// 100, is activated in Beta's 330 by 180.
TEST_F(PropertyFrame, SizedToTheLargestPageAndModalOverItsOwner) {
  PageRecord& a = AddPage("Alpha");
  PageRecord& b = AddPage("Beta");
  a.size = SIZE{200, 100};
  b.size = SIZE{330, 180};
  HWND owner = CreateWindowExA(0, "#32770", "owner", WS_POPUP | WS_VISIBLE, 0, 0, 600, 500, nullptr, nullptr,
                               nullptr, nullptr);
  bool ownerEnabled = true, inside = false;
  RECT client{};
  std::string png = (std::filesystem::temp_directory_path() / "hvp_property_frame.png").string();
  // Set the variable to a path to have the picture written there instead of the temporary
  // directory.
  if (const char* keep = std::getenv("HVP_FRAME_PNG")) png = keep;
  bool rendered = false;
  Run(
      {
          [&](HWND f) {
            ownerEnabled = IsWindowEnabled(owner);
            GetClientRect(f, &client);
            RECT tabs;
            GetWindowRect(Tabs(f), &tabs);
            RECT page;
            GetWindowRect(a.dlg, &page);
            // The margin of 10 pixels at the top makes sure that the page lies below the row of
            // tabs and not just inside the control.
            inside = page.left > tabs.left && page.top > tabs.top + 10 && page.right < tabs.right &&
                     page.bottom < tabs.bottom;
            rendered = HvpRenderWindowToPng(f, png.c_str());
            ClickButton(f, IDCANCEL);
          },
      },
      {}, owner);
  // Read during the run; the next line looks again after it, when the owner must have been enabled
  // once more.
  EXPECT_FALSE(ownerEnabled);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(a.rect.right - a.rect.left, 330);
  EXPECT_EQ(a.rect.bottom - a.rect.top, 180);
  // Larger than the page itself, because the tab control and the row of buttons need room around
  // it.
  EXPECT_GT(client.right, 330);
  EXPECT_GT(client.bottom, 180);
  EXPECT_TRUE(inside) << "the page lies inside the tab control's page area";
  EXPECT_TRUE(rendered);
  EXPECT_GT(std::filesystem::file_size(png), 1000u);
  DestroyWindow(owner);
}

// The page kept its reference, so the site object outlives the frame. Its calls must then fail
// with E_UNEXPECTED and not reach into a frame that is gone.
TEST_F(PropertyFrame, ASiteKeptAfterTheFrameIsCutOff) {
  PageRecord& a = AddPage("Alpha");
  a.keepSite = true;
  Run({[&](HWND f) { ClickButton(f, IDCANCEL); }});
  ASSERT_NE(a.keptSite, nullptr);
  LCID lcid = 0;
  EXPECT_EQ(a.keptSite->OnStatusChange(PROPPAGESTATUS_DIRTY), E_UNEXPECTED);
  EXPECT_EQ(a.keptSite->GetLocaleID(&lcid), E_UNEXPECTED);
  // Drops the reference that SetPageSite handed to the record, the last use of the site in this
  // test.
  a.keptSite->Release();
}

}  // namespace
