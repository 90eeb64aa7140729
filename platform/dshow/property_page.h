// The property page interfaces a frame and its pages speak: the frame gives each page a site,
// activates one page at a time inside its own window, and applies the pages on OK and Apply.
// ISpecifyPropertyPages and CAUUID, through which an object names its pages, are in interfaces.h.
#pragma once
#include <cstddef>

#include "platform/com/dispatch.h"  // LCID
#include "platform/com/unknown.h"
#include "platform/dshow/interfaces.h"
#include "platform/user/user.h"  // MSG

HVP_DEFINE_GUID(IID_IPropertyPageSite, 0xB196B28C, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
HVP_DEFINE_GUID(IID_IPropertyPage, 0xB196B28D, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);

using LPCRECT = const RECT*;

// What a page tells its site (IPropertyPageSite::OnStatusChange), alone or together.
inline constexpr DWORD PROPPAGESTATUS_DIRTY = 0x1;     // the page holds changes not yet applied
inline constexpr DWORD PROPPAGESTATUS_VALIDATE = 0x2;  // the page's shown values should be checked
inline constexpr DWORD PROPPAGESTATUS_CLEAN = 0x4;     // the page has nothing to apply

// A page's description for its frame; the strings are CoTaskMemAlloc'ed by the page and freed
// by the frame (any of them may be null). size is in pixels.
struct PROPPAGEINFO {
  ULONG cb;
  LPOLESTR pszTitle;
  SIZE size;
  LPOLESTR pszDocString;
  LPOLESTR pszHelpFile;
  DWORD dwHelpContext;
};
static_assert(offsetof(PROPPAGEINFO, pszTitle) == 8 && offsetof(PROPPAGEINFO, size) == 16 &&
              offsetof(PROPPAGEINFO, pszHelpFile) == 32 && sizeof(PROPPAGEINFO) == 48);

struct IPropertyPageSite : public IUnknown {
  virtual HRESULT OnStatusChange(DWORD dwFlags) = 0;
  virtual HRESULT GetLocaleID(LCID* pLocaleID) = 0;
  virtual HRESULT GetPageContainer(IUnknown** ppUnk) = 0;
  // A key the page did not use, offered to the frame (S_OK: the frame took it).
  virtual HRESULT TranslateAccelerator(MSG* pMsg) = 0;
};

struct IPropertyPage : public IUnknown {
  virtual HRESULT SetPageSite(IPropertyPageSite* pPageSite) = 0;
  virtual HRESULT Activate(HWND hWndParent, LPCRECT pRect, BOOL bModal) = 0;
  virtual HRESULT Deactivate() = 0;
  virtual HRESULT GetPageInfo(PROPPAGEINFO* pPageInfo) = 0;
  virtual HRESULT SetObjects(ULONG cObjects, IUnknown** ppUnk) = 0;
  virtual HRESULT Show(UINT nCmdShow) = 0;
  virtual HRESULT Move(LPCRECT pRect) = 0;
  // S_OK: dirty; S_FALSE: not.
  virtual HRESULT IsPageDirty() = 0;
  virtual HRESULT Apply() = 0;
  virtual HRESULT Help(LPCOLESTR pszHelpDir) = 0;
  // S_OK: the page used the key.
  virtual HRESULT TranslateAccelerator(MSG* pMsg) = 0;
};
