/*
 * Runs a modal property sheet: it creates the requested pages, connects them to the caller's
 * objects, shows them behind a tab control and pumps messages until OK, Cancel or a quit message
 * ends the loop. One FrameState, local to HvpCreatePropertyFrame, holds everything the window
 * procedure, the page sites and the loop share. A page reports changes through its site, which
 * updates the dirty flag that enables Apply. Teardown order matters: the active page is
 * deactivated, pages drop their objects and sites, sites are cut off, and only then does the
 * window go.
 */
#include "platform/dshow/pages/property_frame.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/activation.h"
#include "platform/com/com_ptr.h"
#include "platform/com/guid_string.h"
#include "platform/com/task_mem.h"
#include "platform/kernel/debug_log.h"
#include "platform/kernel/strings.h"
#include "platform/user/dialog.h"
#include "platform/user/dialog_template.h"

HVP_LOG_CATEGORY(g_log, "dshow");

namespace {

struct FrameState;

// The frame's site for one page. It outlives the frame when a page keeps it: Detach() cuts it
// off, after which it answers E_UNEXPECTED.
class CFrameSite final : public IPropertyPageSite {
 public:
  CFrameSite(FrameState* frame, size_t index) : m_frame(frame), m_index(index) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPropertyPageSite) {
      *ppv = static_cast<IPropertyPageSite*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_cRef; }
  ULONG Release() override {
    // The count is kept in a local because the member is gone once the object has deleted itself.
    ULONG n = --m_cRef;
    if (n == 0) delete this;
    return n;
  }

  HRESULT OnStatusChange(DWORD flags) override;
  HRESULT GetLocaleID(LCID* lcid) override;
  HRESULT GetPageContainer(IUnknown** ppUnk) override {
    if (ppUnk) *ppUnk = nullptr;
    return E_NOTIMPL;
  }
  HRESULT TranslateAccelerator(MSG* msg) override;

  void Detach() { m_frame = nullptr; }

 private:
  // Starts at 1 for the reference held by PageEntry::site; a page that stores the site adds its
  // own.
  std::atomic<ULONG> m_cRef{1};
  FrameState* m_frame;
  // An index and not a pointer: adding later pages can reallocate the vector and move its entries.
  size_t m_index;
};

struct PageEntry {
  ComPtr<IPropertyPage> page;
  CFrameSite* site = nullptr;  // one reference, the frame's
  std::string title;
  SIZE size{0, 0};
  bool hasHelp = false;
  std::u16string helpDir;
  bool dirty = false;  // by the page's last status
};

// Lives on the stack of HvpCreatePropertyFrame, so nothing may reach it after that call returns.
// The control handles stay null while pages are being connected, and pageRect is empty until
// Layout fills it.
struct FrameState {
  std::vector<PageEntry> pages;
  LCID lcid = 0;
  const HvpPropertyFrameEvents* events = nullptr;
  HWND frame = nullptr;
  HWND tabs = nullptr, ok = nullptr, cancel = nullptr, apply = nullptr, help = nullptr;
  HWND pageDlg = nullptr;  // the active page's dialog, once known
  RECT pageRect{};         // where pages go, in the frame's client area
  // Index into pages and also the tab index; -1 while no page is shown, which callers test before
  // indexing.
  int active = -1;
  bool done = false;
  bool applying = false;
};

// The frame's state by its window: the window itself keeps none (pages hook it and use its
// GWLP_USERDATA).
std::mutex g_framesLock;
// Filled at WM_INITDIALOG and erased before the window is destroyed. The lock guards the map
// alone, not the states it points to.
std::map<HWND, FrameState*> g_frames;

FrameState* StateOf(HWND frame) {
  std::lock_guard lk(g_framesLock);
  auto it = g_frames.find(frame);
  return it == g_frames.end() ? nullptr : it->second;
}

std::string ClsidText(REFCLSID clsid) { return GuidToString(clsid); }

bool AnyDirty(const FrameState& s) {
  return std::any_of(s.pages.begin(), s.pages.end(), [](const PageEntry& p) { return p.dirty; });
}

// Can run before the buttons exist, since a page may report its status while it is being
// connected; hence the handle checks.
void UpdateButtons(FrameState& s) {
  if (s.apply) EnableWindow(s.apply, AnyDirty(s) ? TRUE : FALSE);
  if (s.help) {
    bool help = s.active >= 0 && s.pages[static_cast<size_t>(s.active)].hasHelp;
    EnableWindow(s.help, help ? TRUE : FALSE);
  }
}

bool AskDirty(PageEntry& p) { return p.page->IsPageDirty() == S_OK; }

// The frame's children that are not its own controls: a page's dialog.
HWND NewPageWindow(const FrameState& s, const std::vector<HWND>& before) {
  // Activate does not return the page's window, so it is found by difference: if the frame had the
  // tabs and four buttons before and has six children now, the sixth is the page. The result is
  // null when the page added no direct child.
  HWND found = nullptr;
  for (HWND c = GetWindow(s.frame, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (c == s.tabs || c == s.ok || c == s.cancel || c == s.apply || c == s.help) continue;
    if (std::find(before.begin(), before.end(), c) == before.end()) found = c;
  }
  return found;
}

std::vector<HWND> Children(HWND h) {
  std::vector<HWND> out;
  for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
  return out;
}

void ActivatePage(FrameState& s, int index, bool focusPage) {
  PageEntry& p = s.pages[static_cast<size_t>(index)];
  // Set before Activate so that a status report made from inside that call already updates Help
  // for the new page. It stays set when activation fails, which keeps it in step with the selected
  // tab.
  s.active = index;
  std::vector<HWND> before = Children(s.frame);
  HRESULT hr = p.page->Activate(s.frame, &s.pageRect, TRUE);
  if (FAILED(hr)) {
    HVP_LOG(g_log, kHvpLogWarning, "property frame: page \"%s\" failed to activate (0x%08X)", p.title.c_str(),
            static_cast<unsigned>(hr));
  } else {
    p.page->Show(SW_SHOW);
  }
  s.pageDlg = NewPageWindow(s, before);
  if (s.pageDlg) {
    // Between the tabs and the buttons: the tab order runs tabs, page, buttons, and the tab
    // control's edge is drawn over the page's surroundings.
    SetWindowPos(s.pageDlg, s.tabs, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  UpdateButtons(s);
  if (focusPage) {
    // A page without a usable tab stop leaves the focus on the tabs, so the keyboard still works.
    HWND first = s.pageDlg ? GetNextDlgTabItem(s.pageDlg, nullptr, FALSE) : nullptr;
    if (first && IsChild(s.pageDlg, first)) SetFocus(first);
    else SetFocus(s.tabs);
  }
  InvalidateRect(s.frame, nullptr, TRUE);
}

void DeactivatePage(FrameState& s) {
  if (s.active < 0) return;
  PageEntry& p = s.pages[static_cast<size_t>(s.active)];
  // The focus has to be read before Deactivate, because the page destroys its dialog there and the
  // answer would be lost.
  HWND focus = GetFocus();
  bool focusInPage = s.pageDlg && focus && IsChild(s.pageDlg, focus);
  HRESULT hr = p.page->Deactivate();
  if (FAILED(hr))
    HVP_LOG(g_log, kHvpLogWarning, "property frame: page \"%s\" failed to deactivate (0x%08X)", p.title.c_str(),
            static_cast<unsigned>(hr));
  s.active = -1;
  s.pageDlg = nullptr;
  // The focus must not stay with a destroyed control.
  if (focusInPage && s.tabs) SetFocus(s.tabs);
}

// Shows page index (its tab selected), the page shown before deactivated first.
void ShowPage(FrameState& s, int index, bool focusPage) {
  // Reactivating the page already shown would reset its controls, so this does nothing, not even
  // move the focus.
  if (index == s.active) return;
  DeactivatePage(s);
  // TCM_SETCURSEL sends no TCN_SELCHANGE, so the page has to be activated by hand after it.
  SendMessageA(s.tabs, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
  ActivatePage(s, index, focusPage);
}

// Applies every dirty page in tab order; false (that page shown) when one fails.
bool ApplyPages(FrameState& s) {
  // A page may pump messages inside its Apply, for example with a message box, and let a second OK
  // or Apply through. That nested call returns false, so a nested OK does not close the frame.
  if (s.applying) return false;
  s.applying = true;
  bool ok = true;
  for (size_t i = 0; i < s.pages.size(); ++i) {
    PageEntry& p = s.pages[i];
    // The page is asked as well as the flag, since it may have changed without reporting it to the
    // site.
    if (!p.dirty && !AskDirty(p)) continue;
    HRESULT hr = p.page->Apply();
    if (FAILED(hr)) {
      HVP_LOG(g_log, kHvpLogInfo, "property frame: page \"%s\" refused Apply (0x%08X)", p.title.c_str(),
              static_cast<unsigned>(hr));
      // Kept dirty so that Apply stays enabled for another try. Pages before this one remain
      // applied, and those after it are not tried.
      p.dirty = true;
      ShowPage(s, static_cast<int>(i), true);
      ok = false;
      break;
    }
    // Asked again after success: a page that still has something to apply keeps the button
    // enabled.
    p.dirty = AskDirty(p);
  }
  s.applying = false;
  UpdateButtons(s);
  // Also called when no page was dirty; only a refused page or a nested call suppresses it.
  if (ok && s.events && s.events->applied) s.events->applied(s.events->context, s.frame);
  return ok;
}

// Only raises the flag. RunModal sees it after the current message, so no window is destroyed
// while its own procedure is still running.
void Close(FrameState& s) { s.done = true; }

void StepTab(FrameState& s, bool back) {
  const int n = static_cast<int>(s.pages.size());
  if (n < 2) return;
  int from = s.active < 0 ? 0 : s.active;
  // Adding n - 1 steps back without a negative remainder. With 3 pages, back from 0 gives (0 + 2)
  // % 3 = 2, and forward from 2 gives (2 + 1) % 3 = 0.
  ShowPage(s, (from + (back ? n - 1 : 1)) % n, false);
  SetFocus(s.tabs);
}

// The frame's own keys: true when the key was one.
bool FrameKey(FrameState& s, const MSG& m, bool post) {
  if (m.message != WM_KEYDOWN) return false;
  const bool ctrl = GetKeyState(VK_CONTROL) < 0;
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  // Ctrl+Tab and Ctrl+Page Down go forward, Ctrl+Shift+Tab and Ctrl+Page Up back. The key counts
  // as used even when there is only one page to show.
  if (ctrl && (m.wParam == VK_TAB || m.wParam == VK_NEXT || m.wParam == VK_PRIOR)) {
    StepTab(s, m.wParam == VK_PRIOR || (m.wParam == VK_TAB && shift));
    return true;
  }
  // RunModal passes false to leave Enter and Esc to the page first; a page's site passes true when
  // the page hands a key back.
  if (!post) return false;
  // A key a page handed back: Enter and Esc act as the dialog manager would make them act.
  if (m.wParam == VK_RETURN || m.wParam == VK_ESCAPE) {
    int id = m.wParam == VK_RETURN ? IDOK : IDCANCEL;
    // Posted, not sent, so the page's key handling returns before the command applies or closes
    // anything.
    PostMessageA(s.frame, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(s.frame, id)));
    return true;
  }
  return false;
}

HRESULT CFrameSite::OnStatusChange(DWORD flags) {
  if (!m_frame) return E_UNEXPECTED;
  PageEntry& p = m_frame->pages[m_index];
  if (flags == PROPPAGESTATUS_DIRTY) p.dirty = true;
  else if (flags == PROPPAGESTATUS_CLEAN) p.dirty = false;
  else p.dirty = AskDirty(p);
  HVP_LOG(g_log, kHvpLogDebug, "property frame: page \"%s\" status %u, dirty %d", p.title.c_str(),
          static_cast<unsigned>(flags), p.dirty ? 1 : 0);
  UpdateButtons(*m_frame);
  return S_OK;
}

HRESULT CFrameSite::GetLocaleID(LCID* lcid) {
  if (!lcid) return E_POINTER;
  if (!m_frame) return E_UNEXPECTED;
  *lcid = m_frame->lcid;
  return S_OK;
}

HRESULT CFrameSite::TranslateAccelerator(MSG* msg) {
  if (!msg) return E_POINTER;
  if (!m_frame || !m_frame->frame) return E_UNEXPECTED;
  return FrameKey(*m_frame, *msg, true) ? S_OK : S_FALSE;
}

INT_PTR FrameDialogProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_INITDIALOG) {
    auto* s = reinterpret_cast<FrameState*>(l);
    // Recorded here, before the creation call returns, so the caller can find the window and its
    // map entry even if that call reports failure.
    s->frame = h;
    std::lock_guard lk(g_framesLock);
    g_frames[h] = s;
    // FALSE keeps the dialog manager from setting a default focus; ActivatePage chooses it later.
    return FALSE;
  }
  FrameState* s = StateOf(h);
  if (!s) return FALSE;
  switch (msg) {
    case WM_COMMAND:
      switch (LOWORD(w)) {
        case IDOK:
          // The frame stays open when a page refuses, with that page shown.
          if (ApplyPages(*s)) Close(*s);
          return TRUE;
        case IDCANCEL:
          Close(*s);
          return TRUE;
        case ID_APPLY_NOW:
          ApplyPages(*s);
          return TRUE;
        case IDHELP:
          if (s->active >= 0) {
            PageEntry& p = s->pages[static_cast<size_t>(s->active)];
            HRESULT hr = p.page->Help(p.helpDir.c_str());
            if (FAILED(hr))
              HVP_LOG(g_log, kHvpLogInfo, "property frame: page \"%s\" gave no help (0x%08X)", p.title.c_str(),
                      static_cast<unsigned>(hr));
          }
          return TRUE;
        default:
          return FALSE;
      }
    case WM_NOTIFY: {
      auto* nm = reinterpret_cast<const NMHDR*>(l);
      if (nm && nm->hwndFrom == s->tabs && nm->code == TCN_SELCHANGE) {
        int sel = static_cast<int>(SendMessageA(s->tabs, TCM_GETCURSEL, 0, 0));
        // The tab control has already moved its selection, so the page is switched without
        // ShowPage. The focus is not moved into the page, which lets the arrow keys continue along
        // the tabs.
        if (sel >= 0 && sel != s->active) {
          DeactivatePage(*s);
          ActivatePage(*s, sel, false);
        }
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

HWND CreateFrameWindow(FrameState* s, HWND owner, const std::string& caption) {
  hvp::user::DialogTemplate t;
  // Without WS_VISIBLE the window stays hidden while controls are added and laid out. The size of
  // 10 by 10 units below is provisional; Layout sets the real one.
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  t.title = caption;
  t.hasFont = true;
  t.pointSize = 8;
  t.face = "MS Sans Serif";
  t.cx = 10;
  t.cy = 10;
  std::vector<uint8_t> bytes = hvp::user::BuildDialogTemplate(t);
  return HvpCreateDialogFromBytes(nullptr, bytes.data(), bytes.size(), owner, &FrameDialogProc,
                                  reinterpret_cast<LPARAM>(s));
}

HWND Control(HWND frame, const char* cls, const char* text, DWORD style, int id) {
  HWND c = CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, frame,
                           reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
  // A new control would otherwise draw in the system font and not match the dialog units Layout
  // computes with.
  if (c) SendMessageA(c, WM_SETFONT, static_cast<WPARAM>(SendMessageA(frame, WM_GETFONT, 0, 0)), 0);
  return c;
}

// Tabs, page area and buttons, in dialog units of the frame's font around the largest page.
void Layout(FrameState& s, HWND owner, int x, int y) {
  // The rectangle only carries four lengths: left and right are scaled horizontally, top and
  // bottom vertically. With base units of 6 by 13, top 7 becomes 11 and right 50 becomes 75, so
  // the gap is 11 / 2 + 1 = 6 and the button row 4 * 75 + 3 * 6 = 318 pixels.
  RECT du{7, 7, 50, 14};  // margin, gap, button width, button height
  MapDialogRect(s.frame, &du);
  const int margin = du.left, gap = du.top / 2 + 1, bw = du.right, bh = du.bottom;
  LONG pw = 0, ph = 0;
  for (const PageEntry& p : s.pages) {
    pw = std::max(pw, p.size.cx);
    ph = std::max(ph, p.size.cy);
  }
  const int buttons = 4 * bw + 3 * gap;
  RECT area{0, 0, pw, ph};
  // TRUE turns the wanted display area into the control's outer size; the FALSE call below turns
  // the final outer rectangle back into the area where pages go.
  SendMessageA(s.tabs, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&area));
  // Never narrower than the button row. With a 200 pixel page and a 318 pixel row, the tab control
  // is 318 wide while the page keeps its 200 at the left.
  int tabW = std::max<int>(area.right - area.left, buttons);
  int tabH = area.bottom - area.top;
  MoveWindow(s.tabs, margin, margin, tabW, tabH, FALSE);
  RECT display{margin, margin, margin + tabW, margin + tabH};
  SendMessageA(s.tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
  s.pageRect = RECT{display.left, display.top, display.left + pw, display.top + ph};
  const int by = margin + tabH + margin;
  // Right-aligned under the tabs; as tabW is at least the row's width, the first button never
  // starts left of the margin.
  int bx = margin + tabW - buttons;
  for (HWND b : {s.ok, s.cancel, s.apply, s.help}) {
    MoveWindow(b, bx, by, bw, bh, FALSE);
    bx += bw + gap;
  }
  const int cw = margin + tabW + margin, ch = by + bh + margin;
  RECT wr, cr;
  GetWindowRect(s.frame, &wr);
  GetClientRect(s.frame, &cr);
  // Caption and border thickness, measured on the provisional window and added because
  // SetWindowPos takes the outer size.
  const int ncx = (wr.right - wr.left) - cr.right, ncy = (wr.bottom - wr.top) - cr.bottom;
  POINT at{x, y};
  // The position is relative to the owner's client area, or to the screen when there is no owner.
  if (owner) ClientToScreen(owner, &at);
  SetWindowPos(s.frame, nullptr, at.x, at.y, cw + ncx, ch + ncy, SWP_NOZORDER | SWP_NOACTIVATE);
}

void ReleasePages(FrameState& s) {
  for (PageEntry& p : s.pages) {
    if (p.page) {
      // Objects go before the site, and the site is detached last, so a status report made during
      // these calls still finds its entry. Detach is needed besides Release because a page may
      // hold its own reference to the site beyond the frame's life.
      p.page->SetObjects(0, nullptr);
      p.page->SetPageSite(nullptr);
      p.page = nullptr;
    }
    if (p.site) {
      p.site->Detach();
      p.site->Release();
      p.site = nullptr;
    }
  }
}

void RunModal(FrameState& s) {
  while (!s.done) {
    MSG m;
    if (!GetMessageA(&m, nullptr, 0, 0)) {
      // Whoever quits the thread ends the frame too, and the loop above it sees the quit.
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    // Messages for the thread's other windows skip the key handling and are dispatched as usual,
    // so those windows keep working during the modal loop.
    const bool forFrame = IsWindow(s.frame) && (m.hwnd == s.frame || IsChild(s.frame, m.hwnd));
    if (forFrame && m.message >= WM_KEYDOWN && m.message <= WM_SYSCHAR) {
      // Keys are offered in a fixed order: the frame's tab switching, then the active page if the
      // key is aimed at it, then the frame's dialog manager. Swapping the first two would let a
      // page take Ctrl+Tab.
      if (FrameKey(s, m, false)) continue;
      if (s.active >= 0 && s.pageDlg && (m.hwnd == s.pageDlg || IsChild(s.pageDlg, m.hwnd))) {
        if (s.pages[static_cast<size_t>(s.active)].page->TranslateAccelerator(&m) == S_OK) continue;
      }
    }
    if (forFrame && IsDialogMessageA(s.frame, &m)) continue;
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}

}  // namespace

// Blocks until the frame closes. S_OK covers OK, Cancel and a quit message alike, so a caller
// learns of applied changes only through the applied event. Pages that cannot be set up are left
// out, and the call fails for them only when none remains.
HRESULT HvpCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG cObjects, LPUNKNOWN* ppUnk,
                               ULONG cPages, const CLSID* clsids, LCID lcid, const HvpPropertyFrameEvents* events) {
  if ((cObjects && !ppUnk) || (cPages && !clsids)) return E_POINTER;
  if (!cObjects || !cPages) return E_INVALIDARG;
  for (ULONG i = 0; i < cObjects; ++i)
    if (!ppUnk[i]) return E_POINTER;
  if (owner && !IsWindow(owner)) return E_INVALIDARG;

  FrameState s;
  s.lcid = lcid;
  s.events = events;
  HRESULT firstFailure = S_OK;
  for (ULONG i = 0; i < cPages; ++i) {
    ComPtr<IPropertyPage> page;
    HRESULT hr = CoCreateInstance(clsids[i], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage, page.PutVoid());
    if (FAILED(hr)) {
      HVP_LOG(g_log, kHvpLogInfo, "property frame: page %s left out: not created (0x%08X)",
              ClsidText(clsids[i]).c_str(), static_cast<unsigned>(hr));
      if (firstFailure == S_OK) firstFailure = hr;
      continue;
    }
    // In the list before it is connected: a page may report its status from then on.
    s.pages.emplace_back();
    PageEntry& p = s.pages.back();
    p.page = page;
    // The index counts pages kept, not classes requested: if the second of three classes is left
    // out, the third gets index 1.
    p.site = new CFrameSite(&s, s.pages.size() - 1);
    hr = p.page->SetPageSite(p.site);
    // Connected before it describes itself: a page may name its help file after its object.
    if (SUCCEEDED(hr)) hr = p.page->SetObjects(cObjects, ppUnk);
    // Zeroed so that the three frees below get null pointers, which CoTaskMemFree ignores, when an
    // earlier step failed and GetPageInfo was not called.
    PROPPAGEINFO info{};
    info.cb = sizeof info;
    if (SUCCEEDED(hr)) hr = p.page->GetPageInfo(&info);
    if (SUCCEEDED(hr)) {
      p.title = info.pszTitle ? Utf16ToUtf8(info.pszTitle) : std::string();
      p.size = info.size;
      if (info.pszHelpFile && *info.pszHelpFile) {
        p.hasHelp = true;
        std::u16string file(info.pszHelpFile);
        size_t slash = file.find_last_of(u"/\\");
        // C:\help\page.chm gives C:\help. A bare file name leaves the directory empty, yet Help is
        // still enabled.
        if (slash != std::u16string::npos) p.helpDir = file.substr(0, slash);
      }
    }
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);
    if (FAILED(hr)) {
      HVP_LOG(g_log, kHvpLogInfo, "property frame: page %s left out: not connected or described (0x%08X)",
              ClsidText(clsids[i]).c_str(), static_cast<unsigned>(hr));
      if (firstFailure == S_OK) firstFailure = hr;
      // Same order as ReleasePages. Removing the entry drops the page reference and frees its
      // index for the next class.
      p.page->SetObjects(0, nullptr);
      p.page->SetPageSite(nullptr);
      p.site->Detach();
      p.site->Release();
      s.pages.pop_back();
    }
  }
  if (s.pages.empty()) return FAILED(firstFailure) ? firstFailure : E_FAIL;

  std::string title = (caption ? Utf16ToUtf8(caption) : std::string()) + " Properties";
  if (!CreateFrameWindow(&s, owner, title) || !s.frame) {
    if (s.frame) {
      std::lock_guard lk(g_framesLock);
      g_frames.erase(s.frame);
    }
    ReleasePages(s);
    return E_OUTOFMEMORY;
  }
  s.tabs = Control(s.frame, WC_TABCONTROLA, "", WS_TABSTOP | WS_CLIPSIBLINGS, IDC_PROPERTY_FRAME_TABS);
  s.ok = Control(s.frame, "Button", "OK", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK);
  s.cancel = Control(s.frame, "Button", "Cancel", WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL);
  s.apply = Control(s.frame, "Button", "&Apply", WS_TABSTOP | BS_PUSHBUTTON, ID_APPLY_NOW);
  s.help = Control(s.frame, "Button", "Help", WS_TABSTOP | BS_PUSHBUTTON, IDHELP);
  SendMessageA(s.frame, DM_SETDEFID, IDOK, 0);
  // Tab i must stand for page i, as the selection handling uses the tab number directly as the
  // page index.
  for (size_t i = 0; i < s.pages.size(); ++i) {
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = s.pages[i].title.data();
    SendMessageA(s.tabs, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item));
  }
  Layout(s, owner, static_cast<int>(x), static_cast<int>(y));

  // An owner that was already disabled is left so, and is not enabled by mistake when the frame
  // closes.
  const bool ownerEnabled = owner && IsWindowEnabled(owner);
  if (ownerEnabled) EnableWindow(owner, FALSE);
  ShowWindow(s.frame, SW_SHOWNORMAL);
  // Counts only the pages kept; with two pages a startPage of 2 is out of range and falls back to
  // 0.
  const int first = events && events->startPage < s.pages.size() ? static_cast<int>(events->startPage) : 0;
  SendMessageA(s.tabs, TCM_SETCURSEL, static_cast<WPARAM>(first), 0);
  ActivatePage(s, first, true);
  UpdateButtons(s);
  if (events && events->shown) {
    // Paints the frame now, so the callback finds it drawn and not waiting for the loop.
    UpdateWindow(s.frame);
    events->shown(events->context, s.frame);
  }
  RunModal(s);

  DeactivatePage(s);
  ReleasePages(s);
  // Enabled before the frame is destroyed; with the owner still disabled, Windows could activate a
  // window of another program.
  if (ownerEnabled) EnableWindow(owner, TRUE);
  if (owner) SetActiveWindow(owner);
  {
    std::lock_guard lk(g_framesLock);
    // Once the entry is gone, messages sent during destruction find no state and get the default
    // handling.
    g_frames.erase(s.frame);
  }
  DestroyWindow(s.frame);
  return S_OK;
}

HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG cObjects, LPUNKNOWN* ppUnk,
                               ULONG cPages, const CLSID* clsids, LCID lcid, DWORD, LPVOID) {
  // Without events there is no start page and no callback, so the first page is shown; the two
  // unnamed parameters are ignored.
  return HvpCreatePropertyFrame(owner, x, y, caption, cObjects, ppUnk, cPages, clsids, lcid, nullptr);
}
