// CBasePropertyPage: a property page over a dialog resource of the module it is linked into.
// The frame sets a site and the objects, activates the page inside its own window and applies it;
// a page class overrides the On* hooks and handles its dialog's messages in OnReceiveMessage.
#pragma once
#include "platform/com/unknown.h"
#include "platform/dshow/property_page.h"
#include "platform/user/dialog.h"

class CBasePropertyPage : public CUnknown, public IPropertyPage {
 public:
  // DialogId: the page's dialog resource; TitleId: the string resource of its tab title.
  CBasePropertyPage(const char* pName, IUnknown* pUnk, int DialogId, int TitleId);
  ~CBasePropertyPage() override;

  DECLARE_IUNKNOWN
  // IPropertyPage and IUnknown.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // A null site releases the one held.
  HRESULT SetPageSite(IPropertyPageSite* pPageSite) override;
  // Creates the dialog as a child of hWndParent; WM_INITDIALOG (and every message after it)
  // reaches OnReceiveMessage. Then OnActivate, Move to *pRect and Show. E_UNEXPECTED when active.
  HRESULT Activate(HWND hWndParent, LPCRECT pRect, BOOL bModal) override;
  // OnDeactivate, then the dialog is destroyed. E_UNEXPECTED when not active.
  HRESULT Deactivate() override;
  // The title from the title string, the dialog's size in pixels, no help file.
  HRESULT GetPageInfo(PROPPAGEINFO* pPageInfo) override;
  // 1 object: OnConnect(object) and its result; 0: OnDisconnect. A null array for one object is
  // E_POINTER, any other count E_UNEXPECTED.
  HRESULT SetObjects(ULONG cObjects, IUnknown** ppUnk) override;
  HRESULT Show(UINT nCmdShow) override;
  HRESULT Move(LPCRECT pRect) override;
  HRESULT IsPageDirty() override;
  // E_UNEXPECTED without an object or a site; S_OK without calling OnApplyChanges when not
  // dirty; otherwise OnApplyChanges, and m_bDirty cleared when it succeeds.
  HRESULT Apply() override;
  HRESULT Help(LPCOLESTR pszHelpDir) override;
  // The page's dialog keys (Tab, arrows, mnemonics) through IsDialogMessageA: S_OK when used.
  HRESULT TranslateAccelerator(MSG* pMsg) override;

  virtual HRESULT OnConnect(IUnknown* pUnknown);
  virtual HRESULT OnDisconnect();
  virtual HRESULT OnActivate();
  virtual HRESULT OnDeactivate();
  virtual HRESULT OnApplyChanges();
  // The dialog procedure's answer (the dialog manager's rules: TRUE = handled for most
  // messages, the brush for WM_CTLCOLOR*). The base keeps WS_EX_CONTROLPARENT on the page and
  // passes the message to DefWindowProcA; 0 while the page window is not recorded.
  virtual INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

  int DialogId() const { return m_DialogId; }
  int TitleId() const { return m_TitleId; }

 protected:
  IPropertyPageSite* m_pPageSite = nullptr;  // may be absent
  HWND m_hwnd = nullptr;                     // the page window while active
  HWND m_Dlg = nullptr;                      // recorded at WM_INITDIALOG
  BOOL m_bDirty = FALSE;                     // unapplied changes
  BOOL m_bObjectSet = FALSE;
  const int m_DialogId;
  const int m_TitleId;

 private:
  static INT_PTR DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
};
