/*
 * Edits two rectangles of the filter, each with an enable box, in a dialog of edits and up-down
 * controls. OnConnect takes the filter's interfaces and copies the settings into members, and
 * OnActivate moves that copy into the controls. Edits then travel from WM_COMMAND through
 * OnEdgeChanged and ClampEdit back into the copy, which OnApplyChanges writes to the filter.
 * m_bControlsReady shuts the command path while the controls are being filled, and m_bUpdating
 * shuts the edge edits' part of it while a corrected value is written back.
 */
#include "pages/roi_page.h"

#include <new>

#include "interfaces/module_guids.h"
#include "pages/resource_ids.h"
#include "platform/user/dialog.h"

namespace {

// What each enable box switches: the rectangle's four edits and their up-down controls.
const int kRegionControls[] = {pageres::kROILeft,     pageres::kROITop,     pageres::kROIRight,
                               pageres::kROIBottom,   pageres::kROILeftSpin, pageres::kROITopSpin,
                               pageres::kROIRightSpin, pageres::kROIBottomSpin};
const int kProtectedControls[] = {pageres::kProtectedLeft,      pageres::kProtectedTop,
                                  pageres::kProtectedRight,     pageres::kProtectedBottom,
                                  pageres::kProtectedLeftSpin,  pageres::kProtectedTopSpin,
                                  pageres::kProtectedRightSpin, pageres::kProtectedBottomSpin};

// Before the input pin exists the filter's frame is 1600 x 1600; that is the range then.
constexpr LONG kNoPinSize = 1600;

// Only VARIANT_TRUE (-1) counts; a flag holding 1 reads as false here.
bool IsTrue(VARIANT_BOOL v) { return v == VARIANT_TRUE; }

// The up-down messages carry 16-bit signed values: larger ones are held at the largest.
WORD UpDownValue(LONG v) { return static_cast<WORD>(v < 0 ? 0 : v > 0x7FFF ? 0x7FFF : v); }

// UDM_SETRANGE takes the maximum in the low word and the minimum, here 0, in the high word. A
// maximum of 40000 is sent as 32767.
void SetRange(HWND dlg, int spin, LONG maximum) {
  SendDlgItemMessageA(dlg, spin, UDM_SETRANGE, 0, MAKELPARAM(UpDownValue(maximum), 0));
}
// Only what is sent is limited: a negative edge shows as 0 while the member keeps its own value.
void SetPos(HWND dlg, int spin, LONG pos) {
  SendDlgItemMessageA(dlg, spin, UDM_SETPOS, 0, MAKELPARAM(UpDownValue(pos), 0));
}

}  // namespace

// The minimum is tested first, so it wins when the limits cross: with minimum 800 and maximum 640,
// a value of 700 gives 800. A value equal to the minimum is rewritten as well.
EditClamp ClampEditValue(LONG value, LONG minimum, LONG maximum) {
  if (value <= minimum) return {minimum, true};
  if (value > maximum) return {maximum, true};
  // A 0 gets past the first test only when the minimum is negative. It is still rewritten, because
  // an empty edit also reads as 0 and should then show a digit.
  if (value != 0) return {value, false};
  return {0, true};
}

LONG PageFrameWidth(LONG inWidth) { return inWidth == -1 ? 640 : inWidth; }

// The -1 test must come before the sign test, or an unconnected input would pass for a frame one
// row high.
LONG PageFrameHeight(LONG inHeight) {
  if (inHeight == -1) return 480;
  // INT32_MIN has no positive counterpart in 32 bits and negating it would overflow. An ordinary
  // case is -1080, which gives 1080.
  if (inHeight < 0) return inHeight == INT32_MIN ? INT32_MAX : -inHeight;
  return inHeight;
}

// A failed allocation comes back as null with E_OUTOFMEMORY instead of an exception. On success
// *phr is left as the caller set it.
CUnknown* CDeinterlaceROIPage::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  CUnknown* page = new (std::nothrow) CDeinterlaceROIPage(outer);
  if (!page && phr) *phr = E_OUTOFMEMORY;
  return page;
}

CDeinterlaceROIPage::CDeinterlaceROIPage(LPUNKNOWN outer)
    : CDeinterlacePageBase(nullptr, outer, pageres::kDlgROI, pageres::kStrROITitle) {}

// Needs m_pDeinterlace to be set. It changes the members only; the controls follow when OnActivate
// fills them.
void CDeinterlaceROIPage::ReadSettings() {
  m_pDeinterlace->get_EnableROI(&m_EnableROI);
  m_pDeinterlace->get_ROIRight(&m_ROIRight);
  m_pDeinterlace->get_ROILeft(&m_ROILeft);
  m_pDeinterlace->get_ROIBottom(&m_ROIBottom);
  m_pDeinterlace->get_ROITop(&m_ROITop);
  m_pDeinterlace->get_EnableProtectedArea(&m_EnableProtectedArea);
  m_pDeinterlace->GetProtectedAreaParams(&m_ProtectedAreaLeft, &m_ProtectedAreaRight,
                                         &m_ProtectedAreaTop, &m_ProtectedAreaBottom);
}

// Takes both interfaces or neither. On success the page holds one reference on each until
// OnDisconnect releases them.
HRESULT CDeinterlaceROIPage::OnConnect(IUnknown* object) {
  if (FAILED(object->QueryInterface(IID_IHVPDeinterlace, reinterpret_cast<void**>(&m_pDeinterlace)))) {
    m_pDeinterlace = nullptr;
    return E_NOINTERFACE;
  }
  if (FAILED(object->QueryInterface(IID_IHMXCommon, reinterpret_cast<void**>(&m_pCommon)))) {
    // A frame does not disconnect a page that refused its object: keep no half.
    m_pCommon = nullptr;
    m_pDeinterlace->Release();
    m_pDeinterlace = nullptr;
    return E_NOINTERFACE;
  }
  ReadSettings();
  FetchFilterName(m_pDeinterlace);
  return S_OK;
}

// Clearing the pointers matters as much as releasing them, since the other methods test them to
// learn whether a filter is there.
HRESULT CDeinterlaceROIPage::OnDisconnect() {
  if (!m_pDeinterlace) return E_UNEXPECTED;
  m_pDeinterlace->Release();
  m_pDeinterlace = nullptr;
  if (m_pCommon) {
    m_pCommon->Release();
    m_pCommon = nullptr;
  }
  m_bDirty = FALSE;
  return S_OK;
}

HRESULT CDeinterlaceROIPage::OnActivate() {
  // (A page activated without its filter shows its own copy.)
  VARIANT_BOOL imported = VARIANT_FALSE;
  if (m_pDeinterlace) m_pDeinterlace->get_ROISettingsImportState(&imported);
  // The flag can be non-zero only if m_pDeinterlace was there to set it, so this branch uses the
  // pointer without another test.
  if (imported) {
    if (m_pPageSite) m_pPageSite->OnStatusChange(PROPPAGESTATUS_VALIDATE);
    ReadSettings();
    // Cleared once the values are read, or each later activation would reload the copy and drop
    // edits not yet applied.
    m_pDeinterlace->put_ROISettingsImportState(VARIANT_FALSE);
  } else if (!m_bApplied && m_pPageSite) {
    m_pPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
  }

  CheckDlgButton(m_Dlg, pageres::kEnableROI, IsTrue(m_EnableROI) ? BST_CHECKED : BST_UNCHECKED);
  EnableRegion(IsTrue(m_EnableROI));

  LONG width = kNoPinSize, height = kNoPinSize;
  VARIANT_BOOL connected = VARIANT_FALSE;
  if (m_pCommon && m_pCommon->get_IsHALOInputPinConnected(0, &connected) == S_OK) {
    width = GetFrameWidth();
    height = GetFrameHeight();
  }
  // Ranges go before positions: an up-down control holds a position inside its current range, so
  // an edge set first could be cut to the old one.
  SetRange(m_Dlg, pageres::kROILeftSpin, width);
  SetRange(m_Dlg, pageres::kROIRightSpin, width);
  SetRange(m_Dlg, pageres::kROITopSpin, height);
  SetRange(m_Dlg, pageres::kROIBottomSpin, height);
  SetPos(m_Dlg, pageres::kROILeftSpin, m_ROILeft);
  SetPos(m_Dlg, pageres::kROITopSpin, m_ROITop);
  SetPos(m_Dlg, pageres::kROIRightSpin, m_ROIRight);
  SetPos(m_Dlg, pageres::kROIBottomSpin, m_ROIBottom);

  CheckDlgButton(m_Dlg, pageres::kEnableProtected, IsTrue(m_EnableProtectedArea) ? BST_CHECKED : BST_UNCHECKED);
  EnableProtectedArea(IsTrue(m_EnableProtectedArea));
  SetRange(m_Dlg, pageres::kProtectedLeftSpin, width);
  SetRange(m_Dlg, pageres::kProtectedRightSpin, width);
  SetRange(m_Dlg, pageres::kProtectedTopSpin, height);
  SetRange(m_Dlg, pageres::kProtectedBottomSpin, height);
  SetPos(m_Dlg, pageres::kProtectedLeftSpin, m_ProtectedAreaLeft);
  SetPos(m_Dlg, pageres::kProtectedTopSpin, m_ProtectedAreaTop);
  SetPos(m_Dlg, pageres::kProtectedRightSpin, m_ProtectedAreaRight);
  SetPos(m_Dlg, pageres::kProtectedBottomSpin, m_ProtectedAreaBottom);

  HookFrame(m_Dlg, m_szFilterName);
  // Set last, because filling the controls raises EN_CHANGE. Handled earlier, those messages would
  // limit edges against half-filled controls and mark the page changed.
  m_bControlsReady = TRUE;
  return S_OK;
}

// The members keep the user's edits, so they can still be applied or shown again after the dialog
// is gone.
HRESULT CDeinterlaceROIPage::OnDeactivate() {
  UnhookFrame(m_Dlg);
  m_bControlsReady = FALSE;
  return S_OK;
}

// Reads only the members, never the controls. Without a filter it returns S_FALSE and leaves
// m_bApplied alone.
HRESULT CDeinterlaceROIPage::OnApplyChanges() {
  if (!m_pDeinterlace) return S_FALSE;
  // Each edge is limited against the other when written: right before left, bottom before top.
  m_pDeinterlace->put_EnableROI(m_EnableROI);
  m_pDeinterlace->put_ROIRight(m_ROIRight);
  m_pDeinterlace->put_ROILeft(m_ROILeft);
  m_pDeinterlace->put_ROIBottom(m_ROIBottom);
  m_pDeinterlace->put_ROITop(m_ROITop);
  m_pDeinterlace->put_EnableProtectedArea(m_EnableProtectedArea);
  // The order is left, right, top, bottom, as in GetProtectedAreaParams, and differs from the
  // order in which the members are declared.
  m_pDeinterlace->SetProtectedAreaParams(m_ProtectedAreaLeft, m_ProtectedAreaRight, m_ProtectedAreaTop,
                                         m_ProtectedAreaBottom);
  m_bApplied = TRUE;
  return S_OK;
}

// Asks the pin on each call, so a new connection limits the very next edit. The preset -1 makes a
// missing m_pCommon count as unconnected, giving 640.
LONG CDeinterlaceROIPage::GetFrameWidth() {
  LONG width = -1;
  if (m_pCommon) m_pCommon->get_InWidth(0, &width);
  return PageFrameWidth(width);
}

LONG CDeinterlaceROIPage::GetFrameHeight() {
  LONG height = -1;
  if (m_pCommon) m_pCommon->get_InHeight(0, &height);
  return PageFrameHeight(height);
}

LONG CDeinterlaceROIPage::ClampEdit(int edit, LONG minimum, LONG maximum) {
  // Empty or unreadable text reads as 0. A number above the signed range, such as 3000000000,
  // turns negative in the cast and so ends at the minimum.
  const auto typed = static_cast<LONG>(GetDlgItemInt(m_Dlg, edit, nullptr, FALSE));
  const EditClamp c = ClampEditValue(typed, minimum, maximum);
  if (!c.rewrite) return c.value;
  // SetDlgItemInt raises EN_CHANGE before it returns. A value at the minimum is rewritten each
  // time, so without this flag the call would re-enter itself without end.
  m_bUpdating = TRUE;
  SetDlgItemInt(m_Dlg, edit, static_cast<UINT>(c.value), TRUE);
  // Select all, then drop the selection: the caret ends after the text, where typing goes on.
  SendDlgItemMessageA(m_Dlg, edit, EM_SETSEL, 0, -1);
  SendDlgItemMessageA(m_Dlg, edit, EM_SETSEL, static_cast<WPARAM>(-1), -1);
  m_bUpdating = FALSE;
  return static_cast<LONG>(GetDlgItemInt(m_Dlg, edit, nullptr, FALSE));
}

void CDeinterlaceROIPage::EnableRegion(BOOL enable) {
  for (int id : kRegionControls) EnableWindow(GetDlgItem(m_Dlg, id), enable);
}

void CDeinterlaceROIPage::EnableProtectedArea(BOOL enable) {
  for (int id : kProtectedControls) EnableWindow(GetDlgItem(m_Dlg, id), enable);
}

// Each edge is limited by its opposite one, which keeps a rectangle at least one pixel wide and
// high. With the left edge at 100, a right edge read as 50 becomes 101. An id that is no edge
// returns false and marks nothing.
bool CDeinterlaceROIPage::OnEdgeChanged(int id) {
  switch (id) {
    case pageres::kROILeft:
      m_ROILeft = ClampEdit(id, 0, m_ROIRight - 1);
      break;
    case pageres::kROITop:
      m_ROITop = ClampEdit(id, 0, m_ROIBottom - 1);
      break;
    case pageres::kROIRight:
      m_ROIRight = ClampEdit(id, m_ROILeft + 1, GetFrameWidth());
      break;
    case pageres::kROIBottom:
      m_ROIBottom = ClampEdit(id, m_ROITop + 1, GetFrameHeight());
      break;
    case pageres::kProtectedLeft:
      m_ProtectedAreaLeft = ClampEdit(id, 0, m_ProtectedAreaRight - 1);
      break;
    case pageres::kProtectedTop:
      m_ProtectedAreaTop = ClampEdit(id, 0, m_ProtectedAreaBottom - 1);
      break;
    case pageres::kProtectedRight:
      m_ProtectedAreaRight = ClampEdit(id, m_ProtectedAreaLeft + 1, GetFrameWidth());
      break;
    case pageres::kProtectedBottom:
      m_ProtectedAreaBottom = ClampEdit(id, m_ProtectedAreaTop + 1, GetFrameHeight());
      break;
    default:
      return false;
  }
  MarkChanged();
  return true;
}

INT_PTR CDeinterlaceROIPage::OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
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
    case WM_COMMAND: {
      // Notifications raised while OnActivate fills the dialog end here and go on to the base
      // class only.
      if (!m_bControlsReady) break;
      const int id = LOWORD(wParam);
      if (id == pageres::kEnableROI) {
        m_EnableROI = IsDlgButtonChecked(m_Dlg, id) == BST_CHECKED ? VARIANT_TRUE : VARIANT_FALSE;
        EnableRegion(IsTrue(m_EnableROI));
        MarkChanged();
        return 0;
      }
      if (id == pageres::kEnableProtected) {
        m_EnableProtectedArea = IsDlgButtonChecked(m_Dlg, id) == BST_CHECKED ? VARIANT_TRUE : VARIANT_FALSE;
        EnableProtectedArea(IsTrue(m_EnableProtectedArea));
        MarkChanged();
        return 0;
      }
      // The result is not needed: the base class sees the message whether or not it was an edge.
      if (HIWORD(wParam) == EN_CHANGE && !m_bUpdating) OnEdgeChanged(id);
      break;
    }
    default:
      break;
  }
  return CDeinterlacePageBase::OnReceiveMessage(hwnd, msg, wParam, lParam);
}
