/*
 * Runs the two file commands of the page's dialog. OnConnect takes the two filter interfaces that
 * the button handler depends on and OnDisconnect gives them back. A click on either button refills
 * the shared m_ofn, shows the file dialog, turns the chosen ANSI path into a BSTR and hands it to
 * the filter, freeing the string afterwards. An import also raises the filter's two import flags
 * and notifies the page site.
 */
#include "pages/io_page.h"

#include <cstring>
#include <new>
#include <vector>

#include "interfaces/module_guids.h"
#include "pages/resource_ids.h"
#include "platform/com/bstr.h"
#include "platform/kernel/strings.h"
#include "platform/user/dialog.h"

namespace {

// Pairs of description and pattern, each ended by a null, and a final null.
const char kFileFilter[] = "Settings Files(*.ini)\0*.ini\0All Files (*.*)\0*.*\0";

}  // namespace

BSTR FileDialogPathToBstr(const char* path) {
  const int length = static_cast<int>(std::strlen(path)) + 1;  // the terminator too
  // The first call only measures and the second fills. Invalid bytes make either call return 0,
  // which ends in null. Because the terminator is counted, "a.ini" is converted as 6 characters
  // and SysAllocString finds its end.
  const int needed = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, length, nullptr, 0);
  if (needed <= 0) return nullptr;
  std::vector<WCHAR> wide(static_cast<size_t>(needed));
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, length, wide.data(), needed) != needed) {
    return nullptr;
  }
  return SysAllocString(wide.data());
}

CUnknown* CDeinterlaceIOPage::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  CUnknown* page = new (std::nothrow) CDeinterlaceIOPage(outer);
  if (!page && phr) *phr = E_OUTOFMEMORY;
  return page;
}

CDeinterlaceIOPage::CDeinterlaceIOPage(LPUNKNOWN outer)
    : CDeinterlacePageBase(nullptr, outer, pageres::kDlgIO, pageres::kStrIOTitle) {}

HRESULT CDeinterlaceIOPage::OnConnect(IUnknown* object) {
  if (FAILED(object->QueryInterface(IID_IHMXCommon, reinterpret_cast<void**>(&m_pCommon)))) {
    m_pCommon = nullptr;
    return E_NOINTERFACE;
  }
  // Both interfaces or neither: m_pCommon already holds a reference here, so a failure must
  // release it.
  if (FAILED(object->QueryInterface(IID_IHVPDeinterlace, reinterpret_cast<void**>(&m_pDeinterlace)))) {
    // A frame does not disconnect a page that refused its object: keep no half.
    m_pDeinterlace = nullptr;
    m_pCommon->Release();
    m_pCommon = nullptr;
    return E_NOINTERFACE;
  }
  FetchFilterName(m_pDeinterlace);
  return S_OK;
}

HRESULT CDeinterlaceIOPage::OnDisconnect() {
  if (m_pCommon) {
    m_pCommon->Release();
    m_pCommon = nullptr;
  }
  if (m_pDeinterlace) {
    m_pDeinterlace->Release();
    m_pDeinterlace = nullptr;
  }
  m_bDirty = FALSE;
  return S_OK;
}

HRESULT CDeinterlaceIOPage::OnActivate() {
  if (m_pPageSite) m_pPageSite->OnStatusChange(PROPPAGESTATUS_VALIDATE | PROPPAGESTATUS_CLEAN);
  // Needs the name OnConnect fetched. This class does not override OnDeactivate, so the base's
  // version removes the hook.
  HookFrame(m_Dlg, m_szFilterName);
  return S_OK;
}

void CDeinterlaceIOPage::PrepareFileDialog(HWND owner) {
  // Both dialogs reuse these members, so the previous path and the results of the last dialog are
  // wiped first. lpstrFile points into this object, which must outlive the dialog call.
  std::memset(&m_ofn, 0, sizeof m_ofn);
  m_szFile[0] = '\0';
  m_ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
  m_ofn.hwndOwner = owner;
  m_ofn.lpstrFilter = kFileFilter;
  m_ofn.nFilterIndex = 1;
  m_ofn.lpstrFile = m_szFile;
  m_ofn.nMaxFile = kFileBufferSize;
  m_ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
  m_ofn.lpstrDefExt = "ini";
}

INT_PTR CDeinterlaceIOPage::OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SETCURSOR:
      ShowControlInfo(reinterpret_cast<HWND>(wParam), GetDlgItem(m_Dlg, pageres::kInfoLine));
      break;
    case WM_HELP:
      return OnHelpRequest();
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lParam) == GetDlgItem(m_Dlg, pageres::kInfoLine)) {
        return InfoTextColours(reinterpret_cast<HDC>(wParam));
      }
      break;
    case WM_COMMAND:
      // Without both interfaces a click does nothing here and goes on to the base class.
      if (HIWORD(wParam) != BN_CLICKED || !m_pCommon || !m_pDeinterlace) break;
      if (LOWORD(wParam) == pageres::kImport) {
        PrepareFileDialog(m_Dlg);
        // Cancelling, or a dialog error, leaves before the flags are raised, so the other pages
        // are not made to re-read the filter.
        if (GetOpenFileNameA(&m_ofn) != 1) return 0;
        // Whatever the import reports stays in its result; the flags go up either way.
        if (BSTR path = FileDialogPathToBstr(m_szFile)) {
          m_pCommon->ImportSettings(path);
          SysFreeString(path);
        }
        m_pDeinterlace->put_DeinterlaceSettingsImportState(VARIANT_TRUE);
        m_pDeinterlace->put_ROISettingsImportState(VARIANT_TRUE);
        if (m_pPageSite) {
          m_pPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE | PROPPAGESTATUS_CLEAN);
        }
      } else if (LOWORD(wParam) == pageres::kExport) {
        PrepareFileDialog(m_Dlg);
        if (GetSaveFileNameA(&m_ofn) != 1) return 0;
        // A path that cannot be converted exports nothing and shows no message.
        if (BSTR path = FileDialogPathToBstr(m_szFile)) {
          m_pCommon->ExportSettings(path);
          SysFreeString(path);
        }
      }
      break;
    default:
      break;
  }
  // Messages that break out of the switch, handled clicks included, still reach the base; help
  // requests, the info line's colours and cancelled dialogs have returned already.
  return CDeinterlacePageBase::OnReceiveMessage(hwnd, msg, wParam, lParam);
}
