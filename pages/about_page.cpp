/*
 * Shows the filter's name and turns one static line into a link. Connecting asks the filter for
 * its name and builds the link address from it, and both are kept as text, so no filter pointer
 * outlives the call. Showing the dialog writes the name into its line. Cursor messages then drive
 * a small state of two flags, hand shown and button pressed, which activation clears.
 */
#include "pages/about_page.h"

#include <cstring>
#include <new>
#include <string>

#include "interfaces/hmx_filter_name.h"
#include "pages/resource_ids.h"
#include "platform/com/bstr.h"
#include "platform/shell/shell.h"

namespace {

// Text cut to fit a buffer of MAX_PATH bytes, at a UTF-8 character boundary.
void CopyCut(char* dst, const std::string& src) {
  size_t n = src.size();
  if (n > MAX_PATH - 1) {
    // With MAX_PATH at 260, at most 259 bytes and the terminator fit. If a three-byte character
    // fills bytes 258 to 260, src[259] is a continuation byte, so n steps back to 258, the lead
    // byte, and the whole character is left out.
    n = MAX_PATH - 1;
    while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(dst, src.data(), n);
  dst[n] = 0;
}

}  // namespace

CUnknown* CDeinterlaceAboutPage::CreateInstance(IUnknown* pUnk, HRESULT* phr) {
  auto* page = new (std::nothrow) CDeinterlaceAboutPage(pUnk);
  if (!page && phr) *phr = E_OUTOFMEMORY;
  return page;
}

CDeinterlaceAboutPage::CDeinterlaceAboutPage(IUnknown* pUnk)
    : CDeinterlacePageBase("About", pUnk, pageres::kDlgAbout, pageres::kStrAboutTitle) {}

HRESULT CDeinterlaceAboutPage::OnConnect(IUnknown* pUnknown) {
  // The default goes in first, so a filter that cannot be asked for its name still leaves a usable
  // product line and link.
  CopyCut(m_szProductName, kAboutDefaultProductName);
  m_szFilterName[0] = 0;
  IHMXFilterName* named = nullptr;
  if (pUnknown &&
      SUCCEEDED(pUnknown->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&m_pBaseFilter))) &&
      m_pBaseFilter &&
      SUCCEEDED(m_pBaseFilter->QueryInterface(IID_IHMXFilterName, reinterpret_cast<void**>(&named))) && named) {
    BSTR name = nullptr;
    if (SUCCEEDED(named->GetFilterName(&name))) {
      CopyCut(m_szFilterName, name ? Utf16ToUtf8(std::u16string_view(name, SysStringLen(name))) : "");
      // Runs before the link is put together below, which takes the product name from this buffer.
      CopyCut(m_szProductName, m_szFilterName);
      SysFreeString(name);
    }
  }
  CopyCut(m_szLinkAddress, std::string(kAboutLinkBaseAddress) + m_szProductName + kAboutLinkDest);
  if (named) named->Release();
  if (m_pBaseFilter) {
    m_pBaseFilter->Release();
    m_pBaseFilter = nullptr;
  }
  return S_OK;
}

HRESULT CDeinterlaceAboutPage::OnActivate() {
  m_bHandCursor = FALSE;
  m_bLinkPressed = FALSE;
  HookFrame(m_Dlg, m_szFilterName);
  return S_OK;
}

void CDeinterlaceAboutPage::OnPointer(HWND hwndUnder, UINT mouseMsg) {
  HWND link = GetDlgItem(m_Dlg, pageres::kAboutLink);
  if (!link || hwndUnder != link) {
    if (m_bHandCursor) {
      SetCursor(m_hPrevCursor);
      m_bHandCursor = FALSE;
    }
    // A release away from the link forgets the press, so a later release over the link opens
    // nothing.
    if (mouseMsg == WM_LBUTTONUP) m_bLinkPressed = FALSE;
    return;
  }
  if (!m_bHandCursor) {
    // The static class's own cursor would replace the hand after this answer.
    SetClassLongPtrA(link, GCL_HCURSOR, 0);
    // The previous cursor is saved only on entering the link. Saving it on each message would
    // store the hand itself, and leaving could not restore the old pointer.
    m_hPrevCursor = SetCursor(LoadCursorA(nullptr, IDC_HAND));
    m_bHandCursor = TRUE;
  }
  if (mouseMsg == WM_LBUTTONDOWN) {
    m_bLinkPressed = TRUE;
  } else if (mouseMsg == WM_LBUTTONUP && m_bLinkPressed) {
    m_bLinkPressed = FALSE;
    ShellExecuteA(nullptr, "open", m_szLinkAddress, "", "", SW_SHOW);
  }
}

INT_PTR CDeinterlaceAboutPage::OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_SHOWWINDOW:
      SetDlgItemTextA(m_Dlg, pageres::kAboutProductLine, m_szProductName);
      return 0;
    case WM_SETCURSOR:
      OnPointer(reinterpret_cast<HWND>(wParam), HIWORD(static_cast<DWORD_PTR>(lParam)));
      return TRUE;
    case WM_HELP:
      return OnHelpRequest();
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lParam) == GetDlgItem(m_Dlg, pageres::kAboutLink))
        return InfoTextColours(reinterpret_cast<HDC>(wParam));
      break;
  }
  return CDeinterlacePageBase::OnReceiveMessage(hwnd, uMsg, wParam, lParam);
}
