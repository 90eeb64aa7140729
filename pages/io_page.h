// The import/export page: saves the filter's settings to an INI file and loads them back through
// IHMXCommon, then raises the filter's import flags so that the settings and ROI pages re-read the
// filter when next shown. It keeps no setting of its own and has nothing to apply.
#pragma once
#include "interfaces/hmx_common.h"
#include "interfaces/hvp_deinterlace.h"
#include "pages/page_framework.h"
#include "platform/comdlg/comdlg.h"

// A path from a file dialog (ANSI code page) as the BSTR the settings calls take; null when the
// path is not valid in the code page, so that a file of another name is never read or written.
BSTR FileDialogPathToBstr(const char* path);

// The name the module registers the page's class under.
inline constexpr WCHAR kIOPageNameW[] = u"HALO Video Deinterlace IO Page";

class CDeinterlaceIOPage : public CDeinterlacePageBase {
 public:
  static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);

  // The file name buffer of both dialogs, in characters with the terminator.
  static constexpr DWORD kFileBufferSize = 500;

 private:
  explicit CDeinterlaceIOPage(LPUNKNOWN outer);

  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnActivate() override;
  INT_PTR OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;

  // Fills m_ofn for either dialog, owned by `owner`, with an empty file name.
  void PrepareFileDialog(HWND owner);

  IHMXCommon* m_pCommon = nullptr;
  IHVPDeinterlace* m_pDeinterlace = nullptr;
  OPENFILENAMEA m_ofn{};
  char m_szFile[kFileBufferSize] = {};
};
