/*
 * Supplies what the property pages share: the filter's name, help, the info line and change
 * reporting. FetchFilterName fills m_szFilterName, which the help calls then use. For F1 on the
 * frame, HookFrame swaps in FrameHelpProc and a heap record that keeps the frame's old procedure
 * and user data. RecordOf checks that record against a mutex-guarded set before use, and
 * UnhookFrame or the frame's destruction restores the old values and frees it.
 */
#include "pages/page_framework.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "interfaces/hmx_filter_name.h"
#include "pages/help_lookup.h"
#include "platform/com/bstr.h"
#include "platform/com/task_mem.h"
#include "platform/kernel/message_box.h"
#include "platform/kernel/module.h"
#include "platform/user/resources.h"

namespace {

// UTF-8 text cut to at most max bytes at a character boundary.
std::string CutUtf8(std::string text, size_t max) {
  if (text.size() <= max) return text;
  // text[n] is the first byte dropped, and it exists because the text is longer than max. Stepping
  // back over continuation bytes avoids splitting a character: with max 4 and "abcé" (5 bytes), n
  // moves from 4 to 3 and "abc" remains.
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
  return text;
}

// dst must hold MAX_PATH bytes; the cut leaves room for the terminator.
void CopyName(char* dst, const std::string& src) {
  std::string cut = CutUtf8(src, MAX_PATH - 1);
  std::memcpy(dst, cut.c_str(), cut.size() + 1);
}

// The records this module has attached to frames. A frame's GWLP_USERDATA is read as a record
// only when it is one of these, so a frame's own value is never dereferenced.
std::mutex& RecordLock() {
  static std::mutex m;
  return m;
}
std::set<FrameHookRecord*>& Records() {
  static std::set<FrameHookRecord*> s;
  return s;
}

FrameHookRecord* RecordOf(HWND frame) {
  if (!frame) return nullptr;
  auto* candidate = reinterpret_cast<FrameHookRecord*>(GetWindowLongPtrA(frame, GWLP_USERDATA));
  std::lock_guard lk(RecordLock());
  // Membership is tested first, so the tag is read only through a pointer known to be a live
  // record.
  if (!Records().count(candidate) || candidate->tag != kFrameHookTag) return nullptr;
  return candidate;
}

// The procedure goes back before the user data: in the other order, a message arriving in between
// would find no record and miss the frame's own procedure. The record is gone on return, so
// callers must copy what they still need.
void RemoveHook(HWND frame, FrameHookRecord* record) {
  SetWindowLongPtrA(frame, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(record->previousProc));
  SetWindowLongPtrA(frame, GWLP_USERDATA, record->previousUserData);
  {
    std::lock_guard lk(RecordLock());
    Records().erase(record);
  }
  delete record;
}

void HelpOrMessage(const char* name) {
  if (ShowFilterHelp(name) != 0) ShowHelpNotFound(name);
}

}  // namespace

CDeinterlacePageBase::CDeinterlacePageBase(const char* pName, IUnknown* pUnk, int DialogId, int TitleId)
    : CBasePropertyPage(pName, pUnk, DialogId, TitleId) {}

HRESULT CDeinterlacePageBase::GetPageInfo(PROPPAGEINFO* pPageInfo) {
  HRESULT hr = CBasePropertyPage::GetPageInfo(pPageInfo);
  if (FAILED(hr)) return hr;
  pPageInfo->pszDocString = nullptr;
  pPageInfo->dwHelpContext = 0;
  // The caller of GetPageInfo frees this string. If the allocation fails, the page reports a null
  // help file and still succeeds.
  auto* file = static_cast<LPOLESTR>(CoTaskMemAlloc(MAX_PATH * sizeof(OLECHAR)));
  if (file) {
    std::u16string wide = Utf8ToUtf16(MakeHelpTopicName(m_szFilterName) + ".htm");
    size_t n = std::min<size_t>(wide.size(), MAX_PATH - 1);
    std::memcpy(file, wide.data(), n * sizeof(OLECHAR));
    file[n] = 0;
  }
  pPageInfo->pszHelpFile = file;
  return S_OK;
}

HRESULT CDeinterlacePageBase::Help(LPCOLESTR) {
  ShowFilterHelp(m_szFilterName);
  return S_OK;
}

HRESULT CDeinterlacePageBase::OnDeactivate() {
  UnhookFrame(m_Dlg);
  return S_OK;
}

void CDeinterlacePageBase::FetchFilterName(IUnknown* pFilter) {
  IHMXFilterName* named = nullptr;
  // hr carries the outcome to the end: a null filter, a missing interface or a failed
  // GetFilterName all reach the fallback, so the name is set on every path.
  HRESULT hr = pFilter ? pFilter->QueryInterface(IID_IHMXFilterName, reinterpret_cast<void**>(&named))
                       : E_POINTER;
  if (SUCCEEDED(hr) && named) {
    BSTR name = nullptr;
    hr = named->GetFilterName(&name);
    if (SUCCEEDED(hr)) {
      CopyName(m_szFilterName, name ? Utf16ToUtf8(std::u16string_view(name, SysStringLen(name))) : "");
      SysFreeString(name);
    }
  } else if (SUCCEEDED(hr)) {
    hr = E_NOINTERFACE;
  }
  if (FAILED(hr)) CopyName(m_szFilterName, kFallbackFilterName);
  if (named) named->Release();
}

void CDeinterlacePageBase::ShowControlInfo(HWND hwndUnder, HWND hwndInfo) {
  // WM_SETCURSOR repeats as the mouse moves, so an unchanged window skips the string load and the
  // repaint.
  if (hwndUnder == m_hwndLastInfo) return;
  m_hwndLastInfo = hwndUnder;
  char text[256] = {};
  int id = GetDlgCtrlID(hwndUnder);
  // A control's explanation is the string resource with the control's own ID. Windows without a
  // positive ID, such as statics numbered -1, clear the line.
  if (id <= 0 || LoadStringA(HvpThisModule(), static_cast<UINT>(id), text, sizeof text) <= 0) text[0] = 0;
  SetWindowTextA(hwndInfo, text);
}

void CDeinterlacePageBase::MarkChanged() {
  m_bApplied = FALSE;
  m_bDirty = TRUE;
  if (m_pPageSite) m_pPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
}

INT_PTR CDeinterlacePageBase::OnHelpRequest() {
  HelpOrMessage(m_szFilterName);
  return TRUE;
}

INT_PTR CDeinterlacePageBase::InfoTextColours(HDC dc) {
  SetTextColor(dc, kInfoTextColour);
  SetBkMode(dc, TRANSPARENT);
  // System brushes belong to Windows and must not be deleted.
  return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
}

void ShowHelpNotFound(const char* caption) { MessageBoxA(nullptr, kHelpNotFoundText, caption, MB_OK); }

void HookFrame(HWND hwndPage, const char* helpName) {
  HWND frame = GetParent(hwndPage);
  // A frame already hooked keeps its first record, including that page's help name.
  if (!frame || RecordOf(frame)) return;
  auto* record = new (std::nothrow) FrameHookRecord{};
  if (!record) return;
  record->tag = kFrameHookTag;
  CopyName(record->helpName, helpName ? helpName : "");
  record->pageWindow = hwndPage;
  record->previousUserData = GetWindowLongPtrA(frame, GWLP_USERDATA);
  record->previousProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(frame, GWLP_WNDPROC));
  if (!record->previousProc) {  // not a window of ours to hook
    delete record;
    return;
  }
  {
    // The record is registered, then attached, and only then is the procedure swapped, so the
    // first message FrameHelpProc receives already finds it.
    std::lock_guard lk(RecordLock());
    Records().insert(record);
  }
  SetWindowLongPtrA(frame, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(record));
  SetWindowLongPtrA(frame, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FrameHelpProc));
}

void UnhookFrame(HWND hwndPage) {
  HWND frame = GetParent(hwndPage);
  if (FrameHookRecord* record = RecordOf(frame)) RemoveHook(frame, record);
}

LRESULT FrameHelpProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  FrameHookRecord* record = RecordOf(hwnd);
  if (!record) return DefWindowProcA(hwnd, uMsg, wParam, lParam);
  if (uMsg == WM_HELP) {
    char name[MAX_PATH];
    // The name is copied because a message box runs its own message loop, during which the page
    // may be unhooked and the record deleted.
    std::memcpy(name, record->helpName, sizeof name);
    HelpOrMessage(name);
    return TRUE;
  }
  // Read before RemoveHook, which deletes the record; the final call still needs it to pass
  // WM_NCDESTROY on.
  WNDPROC previous = record->previousProc;
  // A frame destroyed while hooked gets its own procedure and data back first, and the record
  // does not outlive it.
  if (uMsg == WM_NCDESTROY) RemoveHook(hwnd, record);
  return CallWindowProcA(previous, hwnd, uMsg, wParam, lParam);
}
