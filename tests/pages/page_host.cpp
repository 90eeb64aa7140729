/*
 * Plays the part of a property frame for a single page, so that tests can drive it with real
 * windows and injected input. PageHost gives the page a recording site and a filter from the
 * module's class table, places its dialog in a HostFrame, and pumps messages after each input so
 * that its effects are in place on return. The usual order is Connect, Activate, input,
 * Deactivate, Disconnect; the destructor undoes what is left. OpenerRecord stands apart: it
 * redirects the shell's opener through environment variables and reads back what was opened.
 */
#include "tests/pages/page_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "interfaces/module_guids.h"
#include "platform/com/task_mem.h"
#include "platform/dshow/class_factory_template.h"
#include "platform/shell/shell.h"
#include "platform/user/display.h"
#include "server/factory_templates.h"

namespace pagehost {

// The comma expression runs setenv while globals are initialised, so the display is headless
// before a test creates its first window. The value itself is always true.
const bool kHeadless = (setenv("HVP_DISPLAY", "headless", 1), true);

// --- RecordingSite ---

HRESULT RecordingSite::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPropertyPageSite)) {
    *ppv = static_cast<IPropertyPageSite*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}
ULONG RecordingSite::AddRef() { return ++refs; }
// Only counts. The site is a member of PageHost, so reaching 0 must not delete it.
ULONG RecordingSite::Release() { return --refs; }
HRESULT RecordingSite::OnStatusChange(DWORD dwFlags) {
  statusChanges.push_back(dwFlags);
  return S_OK;
}
HRESULT RecordingSite::GetLocaleID(LCID* pLocaleID) {
  if (!pLocaleID) return E_POINTER;
  *pLocaleID = LOCALE_SYSTEM_DEFAULT;
  return S_OK;
}
HRESULT RecordingSite::GetPageContainer(IUnknown** ppUnk) {
  if (ppUnk) *ppUnk = nullptr;
  return E_NOTIMPL;
}
HRESULT RecordingSite::TranslateAccelerator(MSG*) { return S_FALSE; }

// --- HostFrame ---

namespace {

constexpr char kFrameClass[] = "HvpPageHostFrame";

struct FrameData {
  int help = 0;
};

LRESULT FrameProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  // The record sits in the window's extra bytes: GWLP_USERDATA is left to the pages' hook.
  auto* data = reinterpret_cast<FrameData*>(GetWindowLongPtrA(h, 0));
  // data is null until the constructor stores it, and CreateWindowExA sends messages before that;
  // those go to the default procedure.
  if (msg == WM_HELP && data) {
    ++data->help;
    return TRUE;
  }
  return DefWindowProcA(h, msg, w, l);
}

void RegisterFrameClass() {
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = FrameProc;
    wc.cbWndExtra = sizeof(void*);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = kFrameClass;
    return RegisterClassA(&wc) != 0;
  }();
  (void)registered;
}

}  // namespace

HostFrame::HostFrame(int width, int height) {
  (void)kHeadless;
  RegisterFrameClass();
  m_hwnd = CreateWindowExA(0, kFrameClass, "Properties", WS_POPUP | WS_VISIBLE, 40, 40, width, height,
                           nullptr, nullptr, nullptr, nullptr);
  if (m_hwnd) SetWindowLongPtrA(m_hwnd, 0, reinterpret_cast<LONG_PTR>(new FrameData));
  HvpPumpMessages();
}

HostFrame::~HostFrame() {
  if (!m_hwnd) return;
  auto* data = reinterpret_cast<FrameData*>(GetWindowLongPtrA(m_hwnd, 0));
  // The record's address is read before this call, because the extra bytes go with the window, and
  // freed after it, because destruction still sends messages to FrameProc.
  DestroyWindow(m_hwnd);
  delete data;
  HvpPumpMessages();
}

int HostFrame::helpReceived() const {
  auto* data = reinterpret_cast<FrameData*>(GetWindowLongPtrA(m_hwnd, 0));
  return data ? data->help : 0;
}

WNDPROC HostFrame::OwnProc() { return FrameProc; }

// --- OpenerRecord ---

OpenerRecord::OpenerRecord() {
  char pattern[] = "/tmp/hvp-page-opener-XXXXXX";
  if (mkdtemp(pattern)) m_dir = pattern;
  setenv("HVP_TEST_OPENER_LOG", (m_dir + "/opened.log").c_str(), 1);
  setenv("HVP_OPENER", HVP_RECORD_OPENER, 1);
  unsetenv("HVP_TEST_OPENER_EXIT");
}

OpenerRecord::~OpenerRecord() {
  // Openers still running would write to the log while its directory is being removed.
  HvpShellWaitForOpeners();
  unsetenv("HVP_OPENER");
  unsetenv("HVP_TEST_OPENER_LOG");
  std::error_code ec;
  if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
}

std::vector<std::string> OpenerRecord::opened() {
  HvpShellWaitForOpeners();
  // Openers started by another copy of the shell (the HTML Help library's) are children too.
  int status;
  // Reaps children of the whole process until none is left; a wait broken by a signal is tried
  // again.
  while (waitpid(-1, &status, 0) > 0 || errno == EINTR) {
  }
  std::vector<std::string> targets;
  std::ifstream in(m_dir + "/opened.log");
  std::string line;
  while (std::getline(in, line)) {
    // A log entry is a count followed by that many lines, one for each argument. The last one is
    // kept as the target: "2", "-n", "/tmp/a.htm" gives "/tmp/a.htm".
    int n = std::stoi(line);
    std::vector<std::string> args;
    for (int i = 0; i < n && std::getline(in, line); ++i) args.push_back(line);
    targets.push_back(args.empty() ? "" : args.back());
  }
  return targets;
}

// --- the class table ---

HRESULT CreateFromModuleTable(REFCLSID clsid, REFIID iid, void** out) {
  IClassFactory* factory = nullptr;
  HRESULT hr = HvpDllGetClassObject(g_Templates, g_cTemplates, clsid, IID_IClassFactory,
                                    reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(nullptr, iid, out);
  factory->Release();
  return hr;
}

// --- PageHost ---

PageHost::PageHost(REFCLSID pageClsid, HostFrame* frame) {
  HRESULT hr = CreateFromModuleTable(pageClsid, IID_IPropertyPage, reinterpret_cast<void**>(&m_page));
  EXPECT_EQ(S_OK, hr) << "page class not in the module's table";
  Init(frame);
}

PageHost::PageHost(IPropertyPage* page, HostFrame* frame) : m_page(page) {
  // The host's own reference; the caller keeps the one it came with.
  if (m_page) m_page->AddRef();
  Init(frame);
}

void PageHost::Init(HostFrame* frame) {
  if (!frame) frame = m_ownFrame = new HostFrame();
  m_frame = frame;
}

PageHost::~PageHost() {
  if (m_page) {
    // The order matters: the dialog goes first, then the object and the site, then the page. The
    // frame is deleted last because the dialog is its child.
    if (m_active) m_page->Deactivate();
    if (m_connected) {
      m_page->SetObjects(0, nullptr);
      m_page->SetPageSite(nullptr);
    }
    m_page->Release();
  }
  if (m_filter) m_filter->Release();
  pump();
  delete m_ownFrame;
}

IUnknown* PageHost::filter() {
  if (!m_filter) {
    HRESULT hr = CreateFromModuleTable(CLSID_HVPDeinterlace, IID_IUnknown, reinterpret_cast<void**>(&m_filter));
    EXPECT_EQ(S_OK, hr) << "the filter from the module's table";
  }
  return m_filter;
}

HRESULT PageHost::Connect(IUnknown* object) {
  if (!object) object = filter();
  if (!m_page) return E_POINTER;
  HRESULT hr = m_page->SetPageSite(&m_site);
  if (FAILED(hr)) return hr;
  // Set before SetObjects, so that the site is taken back even when the page refuses the object.
  m_connected = true;
  return m_page->SetObjects(1, &object);
}

HRESULT PageHost::Disconnect() {
  if (!m_page || !m_connected) return E_UNEXPECTED;
  HRESULT hr = m_page->SetObjects(0, nullptr);
  m_page->SetPageSite(nullptr);
  m_connected = false;
  return hr;
}

HRESULT PageHost::Activate(int x, int y) {
  if (!m_page) return E_POINTER;
  PROPPAGEINFO info{};
  HRESULT hr = m_page->GetPageInfo(&info);
  if (FAILED(hr)) return hr;
  CoTaskMemFree(info.pszTitle);
  CoTaskMemFree(info.pszDocString);
  CoTaskMemFree(info.pszHelpFile);
  // The page does not hand out its dialog's handle. The child present after Activate but not
  // before is the dialog, which also works when another page shares the frame.
  std::vector<HWND> before;
  for (HWND c = GetWindow(frame(), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) before.push_back(c);
  RECT r{x, y, x + info.size.cx, y + info.size.cy};
  hr = m_page->Activate(frame(), &r, TRUE);
  if (SUCCEEDED(hr)) {
    m_active = true;
    for (HWND c = GetWindow(frame(), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
      if (std::find(before.begin(), before.end(), c) == before.end()) m_dialog = c;
  }
  pump();
  return hr;
}

HRESULT PageHost::Deactivate() {
  if (!m_page) return E_POINTER;
  HRESULT hr = m_page->Deactivate();
  m_active = false;
  m_dialog = nullptr;
  pump();
  return hr;
}

HRESULT PageHost::Apply() {
  if (!m_page) return E_POINTER;
  HRESULT hr = m_page->Apply();
  pump();
  return hr;
}

HWND PageHost::control(int id) const { return m_dialog ? GetDlgItem(m_dialog, id) : nullptr; }

std::string PageHost::text(int id) const {
  char buf[1024] = {};
  HWND h = control(id);
  // At most 1023 characters are read. A missing control gives the same empty string as an empty
  // one.
  if (h) GetWindowTextA(h, buf, sizeof buf);
  return buf;
}

POINT PageHost::centreOf(HWND h) const {
  RECT r{};
  GetWindowRect(h, &r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

POINT PageHost::centre(int id) const {
  HWND h = control(id);
  EXPECT_TRUE(h) << "no control " << id;
  return centreOf(h);
}

// The handle may be stale when the frame was destroyed first, so it is checked before use.
void PageHost::pump() { HvpPumpMessages(m_dialog && IsWindow(m_dialog) ? m_dialog : nullptr); }

void PageHost::pointerTo(POINT p) {
  HvpInjectMouseMove(p.x, p.y);
  pump();
}

void PageHost::press(POINT p) {
  HvpInjectMouseMove(p.x, p.y);
  HvpInjectMouseButton(p.x, p.y, true);
  pump();
}

void PageHost::release(POINT p) {
  HvpInjectMouseMove(p.x, p.y);
  HvpInjectMouseButton(p.x, p.y, false);
  pump();
}

void PageHost::click(int id) {
  POINT p = centre(id);
  HvpInjectClick(p.x, p.y);
  pump();
}

void PageHost::key(UINT vk) {
  HvpInjectKeyPress(vk);
  pump();
}

void PageHost::type(const char* text) {
  HvpInjectText(text);
  pump();
}

}  // namespace pagehost
