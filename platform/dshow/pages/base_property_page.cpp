#include "platform/dshow/pages/base_property_page.h"

#include <cstring>

#include "platform/com/task_mem.h"
#include "platform/kernel/module.h"
#include "platform/kernel/strings.h"
#include "platform/user/controls.h"
#include "platform/user/resources.h"

namespace {

INT_PTR MeasureProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// The dialog's size in pixels as the dialog manager lays it out in its own font: the dialog is
// created, hidden, inside a hidden window of its own and measured.
bool DialogSize(HINSTANCE instance, int dialogId, SIZE* size) {
  HWND holder = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (!holder) return false;
  HWND dlg = CreateDialogParamA(instance, MAKEINTRESOURCEA(static_cast<WORD>(dialogId)), holder,
                                MeasureProc, 0);
  bool ok = false;
  if (dlg) {
    RECT r;
    if (GetWindowRect(dlg, &r)) {
      size->cx = r.right - r.left;
      size->cy = r.bottom - r.top;
      ok = true;
    }
    DestroyWindow(dlg);
  }
  DestroyWindow(holder);
  return ok;
}

}  // namespace

CBasePropertyPage::CBasePropertyPage(const char* pName, IUnknown* pUnk, int DialogId, int TitleId,
                                     HINSTANCE hInstance)
    : CUnknown(pName, pUnk), m_DialogId(DialogId), m_TitleId(TitleId), m_hInstance(hInstance) {}

CBasePropertyPage::~CBasePropertyPage() {
  // A frame that let the page go while it was active: the dialog must not outlive the object
  // its procedure points to.
  if (m_hwnd && IsWindow(m_hwnd)) {
    SetWindowLongPtrA(m_hwnd, DWLP_USER, 0);
    DestroyWindow(m_hwnd);
  }
  if (m_pPageSite) m_pPageSite->Release();
}

HRESULT CBasePropertyPage::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IPropertyPage)) return GetInterface(static_cast<IPropertyPage*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBasePropertyPage::SetPageSite(IPropertyPageSite* pPageSite) {
  if (pPageSite) {
    if (m_pPageSite) return E_UNEXPECTED;
    m_pPageSite = pPageSite;
    m_pPageSite->AddRef();
  } else {
    if (!m_pPageSite) return E_UNEXPECTED;
    m_pPageSite->Release();
    m_pPageSite = nullptr;
  }
  return S_OK;
}

HRESULT CBasePropertyPage::Activate(HWND hWndParent, LPCRECT pRect, BOOL) {
  if (!pRect) return E_POINTER;
  if (m_hwnd) return E_UNEXPECTED;
  m_hwnd = CreateDialogParamA(m_hInstance, MAKEINTRESOURCEA(static_cast<WORD>(m_DialogId)), hWndParent,
                              DialogProc, reinterpret_cast<LPARAM>(this));
  if (!m_hwnd) {
    m_Dlg = nullptr;
    return E_OUTOFMEMORY;
  }
  OnActivate();
  Move(pRect);
  return Show(SW_SHOWNORMAL);
}

HRESULT CBasePropertyPage::Deactivate() {
  if (!m_hwnd) return E_UNEXPECTED;
  OnDeactivate();
  HWND dlg = m_hwnd;
  DestroyWindow(dlg);
  m_hwnd = nullptr;
  m_Dlg = nullptr;
  return S_OK;
}

HRESULT CBasePropertyPage::GetPageInfo(PROPPAGEINFO* pPageInfo) {
  if (!pPageInfo) return E_POINTER;
  char title[256];
  LoadStringA(m_hInstance, static_cast<UINT>(m_TitleId), title, sizeof title);
  std::u16string wide = Utf8ToUtf16(title);
  auto* pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
  if (!pszTitle) return E_OUTOFMEMORY;
  std::memcpy(pszTitle, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
  pPageInfo->cb = sizeof(PROPPAGEINFO);
  pPageInfo->pszTitle = pszTitle;
  pPageInfo->pszDocString = nullptr;
  pPageInfo->pszHelpFile = nullptr;
  pPageInfo->dwHelpContext = 0;
  // What a frame gets when the dialog cannot be measured.
  pPageInfo->size.cx = 340;
  pPageInfo->size.cy = 150;
  DialogSize(m_hInstance, m_DialogId, &pPageInfo->size);
  return S_OK;
}

HRESULT CBasePropertyPage::SetObjects(ULONG cObjects, IUnknown** ppUnk) {
  if (cObjects == 1) {
    if (!ppUnk || !*ppUnk) return E_POINTER;
    HRESULT hr = OnConnect(*ppUnk);
    // A page whose connection failed holds none of its interfaces: Apply must refuse it.
    m_bObjectSet = SUCCEEDED(hr);
    return hr;
  }
  if (cObjects == 0) {
    m_bObjectSet = FALSE;
    return OnDisconnect();
  }
  return E_UNEXPECTED;
}

HRESULT CBasePropertyPage::Show(UINT nCmdShow) {
  if (!m_hwnd) return E_UNEXPECTED;
  if (nCmdShow != SW_SHOW && nCmdShow != SW_SHOWNORMAL && nCmdShow != SW_HIDE) return E_INVALIDARG;
  ShowWindow(m_hwnd, static_cast<int>(nCmdShow));
  InvalidateRect(m_hwnd, nullptr, TRUE);
  return S_OK;
}

HRESULT CBasePropertyPage::Move(LPCRECT pRect) {
  if (!pRect) return E_POINTER;
  if (!m_hwnd) return E_UNEXPECTED;
  MoveWindow(m_hwnd, pRect->left, pRect->top, pRect->right - pRect->left, pRect->bottom - pRect->top, TRUE);
  return S_OK;
}

HRESULT CBasePropertyPage::IsPageDirty() { return m_bDirty ? S_OK : S_FALSE; }

HRESULT CBasePropertyPage::Apply() {
  if (!m_bObjectSet || !m_pPageSite) return E_UNEXPECTED;
  if (!m_bDirty) return S_OK;
  HRESULT hr = OnApplyChanges();
  if (SUCCEEDED(hr)) m_bDirty = FALSE;
  return hr;
}

HRESULT CBasePropertyPage::Help(LPCOLESTR) { return E_NOTIMPL; }

HRESULT CBasePropertyPage::TranslateAccelerator(MSG* pMsg) {
  if (!pMsg) return E_POINTER;
  if (!m_hwnd) return S_FALSE;
  // Esc, and Enter unless the focus is a push button or a control that takes the key, are the
  // frame's Cancel and OK: the page's own dialog manager would swallow them.
  if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_RETURN)) {
    const LRESULT code = pMsg->hwnd ? SendMessageA(pMsg->hwnd, WM_GETDLGCODE, pMsg->wParam,
                                                   reinterpret_cast<LPARAM>(pMsg))
                                    : 0;
    const bool pageKey = (code & DLGC_WANTALLKEYS) ||
                         (pMsg->wParam == VK_RETURN && (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)));
    if (!pageKey) return S_FALSE;
  }
  return IsDialogMessageA(m_hwnd, pMsg) ? S_OK : S_FALSE;
}

HRESULT CBasePropertyPage::OnConnect(IUnknown*) { return S_OK; }
HRESULT CBasePropertyPage::OnDisconnect() { return S_OK; }
HRESULT CBasePropertyPage::OnActivate() { return S_OK; }
HRESULT CBasePropertyPage::OnDeactivate() { return S_OK; }
HRESULT CBasePropertyPage::OnApplyChanges() { return S_OK; }

INT_PTR CBasePropertyPage::OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (!m_Dlg) return 0;
  // A frame may clear the style; without it Tab would not move into the page's controls.
  if (hwnd == m_Dlg) {
    LONG_PTR ex = GetWindowLongPtrA(hwnd, GWL_EXSTYLE);
    if (!(ex & WS_EX_CONTROLPARENT)) SetWindowLongPtrA(hwnd, GWL_EXSTYLE, ex | WS_EX_CONTROLPARENT);
  }
  return DefWindowProcA(hwnd, uMsg, wParam, lParam);
}

INT_PTR CBasePropertyPage::DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_INITDIALOG) {
    auto* page = reinterpret_cast<CBasePropertyPage*>(lParam);
    SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
    if (!page) return TRUE;
    page->m_Dlg = hwnd;
  }
  auto* page = reinterpret_cast<CBasePropertyPage*>(GetWindowLongPtrA(hwnd, DWLP_USER));
  // Messages before WM_INITDIALOG (and after the page let go) get the dialog manager's defaults.
  if (!page) return FALSE;
  INT_PTR r = page->OnReceiveMessage(hwnd, uMsg, wParam, lParam);
  if (uMsg == WM_NCDESTROY) SetWindowLongPtrA(hwnd, DWLP_USER, 0);
  return r;
}
