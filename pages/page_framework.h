// What the filter's four property pages share: the filter's name (help topic and caption of help
// messages), the help file announced to the frame, F1 on the page and on the frame (the frame
// hook), the info line that explains the control under the pointer, its colours, and how a page
// reports unapplied changes.
#pragma once
#include "platform/dshow/pages/base_property_page.h"
#include "platform/kernel/strings.h"  // MAX_PATH

// The name a page uses when the filter does not give its own.
inline constexpr char kFallbackFilterName[] = "HALO Video Deinterlace Filter1";
// The text colour of the info line and the About page's link line.
inline constexpr COLORREF kInfoTextColour = RGB(0, 0, 230);
inline constexpr char kHelpNotFoundText[] = "Can't find help file.";

class CDeinterlacePageBase : public CBasePropertyPage {
 public:
  CDeinterlacePageBase(const char* pName, IUnknown* pUnk, int DialogId, int TitleId);

  // The base's title and size; no doc string, help context 0, and as help file
  // MakeHelpTopicName(m_szFilterName) + ".htm" (CoTaskMemAlloc'ed, 260 wide characters).
  HRESULT GetPageInfo(PROPPAGEINFO* pPageInfo) override;
  // ShowFilterHelp(m_szFilterName); S_OK whatever it found.
  HRESULT Help(LPCOLESTR pszHelpDir) override;
  // The shared form: UnhookFrame(m_Dlg), S_OK.
  HRESULT OnDeactivate() override;

  const char* FilterName() const { return m_szFilterName; }

 protected:
  // m_szFilterName from the object's IHMXFilterName (an absent name is empty); the fallback name
  // when the interface or the call fails.
  void FetchFilterName(IUnknown* pFilter);
  // The info line shows the string of the control under the pointer (empty when it has none);
  // nothing happens while the pointer stays over m_hwndLastInfo.
  void ShowControlInfo(HWND hwndUnder, HWND hwndInfo);
  // A change waits for Apply: m_bApplied cleared, m_bDirty set, the site told (DIRTY).
  void MarkChanged();
  // WM_HELP on the page: ShowFilterHelp(m_szFilterName), "Can't find help file." when it gives
  // non-zero. Returns TRUE (answered).
  INT_PTR OnHelpRequest();
  // The answer to WM_CTLCOLORSTATIC for an informational text: kInfoTextColour, transparent
  // background, the COLOR_BTNFACE system brush.
  static INT_PTR InfoTextColours(HDC dc);

  char m_szFilterName[MAX_PATH] = {};
  HWND m_hwndLastInfo = nullptr;
  BOOL m_bControlsReady = FALSE;
  BOOL m_bApplied = TRUE;
};

// Attached to the frame window (its GWLP_USERDATA points to it) while a page of ours hooks it.
struct FrameHookRecord {
  DWORD tag;
  char helpName[MAX_PATH];
  HWND pageWindow;
  WNDPROC previousProc;
  LONG_PTR previousUserData;  // the whole pointer-sized value, so that it comes back exactly
};

// The tag of a FrameHookRecord. A frame's own GWLP_USERDATA is only taken for a record when it
// is the address of a record this module made and still holds, so no value a frame keeps there
// (this number included) is mistaken for one.
inline constexpr DWORD kFrameHookTag = 0x4B4F4F48;

// F1 on the frame: the frame (the page window's parent) gets FrameHelpProc as its procedure and
// a record as its GWLP_USERDATA, unless it already carries one of ours.
void HookFrame(HWND hwndPage, const char* helpName);
// Restores the frame's procedure and GWLP_USERDATA from its record and frees it; nothing when
// the frame carries no record of ours (whichever page set the hook).
void UnhookFrame(HWND hwndPage);
// WM_HELP: the record's help, "Can't find help file." when none is found, TRUE. Everything else
// goes to the previous procedure.
LRESULT FrameHelpProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
// "Can't find help file." without owner, captioned with the name.
void ShowHelpNotFound(const char* caption);
