// CDeinterlaceAboutPage: the About tab (dialog 5240): the filter's name under the product icon,
// two notice lines, and a link line that behaves as a hyperlink (blue, a hand pointer over it, a
// press and release on it opens the maker's page with the shell). No settings, nothing to apply.
#pragma once
#include "pages/page_framework.h"
#include "platform/dshow/interfaces.h"

// The maker's page the link opens: this address, then the product name, then kAboutLinkDest.
inline constexpr char kAboutLinkBaseAddress[] = "https://www.halosys.com/products/redirect.php?SrcOrigin=";
inline constexpr char kAboutLinkDest[] = "&Dest=/video-codec.htm";
// The product line when the filter does not give its name.
inline constexpr char kAboutDefaultProductName[] = "HALO Video Deinterlace";

class CDeinterlaceAboutPage : public CDeinterlacePageBase {
 public:
  static CUnknown* CreateInstance(IUnknown* pUnk, HRESULT* phr);

  DECLARE_IUNKNOWN

  // The product name (the filter's, else the default) and the link address built from it.
  // Never fails.
  HRESULT OnConnect(IUnknown* pUnknown) override;
  // Pointer flags cleared, the frame hooked.
  HRESULT OnActivate() override;
  INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override;

  const char* ProductName() const { return m_szProductName; }
  const char* LinkAddress() const { return m_szLinkAddress; }

 private:
  explicit CDeinterlaceAboutPage(IUnknown* pUnk);
  // WM_SETCURSOR: the hand over the link line, and the press and release that open it.
  void OnPointer(HWND hwndUnder, UINT mouseMsg);

  IBaseFilter* m_pBaseFilter = nullptr;  // held during OnConnect only
  char m_szProductName[MAX_PATH] = {};
  char m_szLinkAddress[MAX_PATH] = {};
  HCURSOR m_hPrevCursor = nullptr;
  BOOL m_bHandCursor = FALSE;
  BOOL m_bLinkPressed = FALSE;
};
