/*
 * Edits a private copy of the filter's settings and hands it over only on Apply. Connecting fills
 * the copy from the filter, activation shows it in the controls, and control notifications change
 * the copy and mark the page as changed. Apply writes the switches and patterns, then replaces the
 * filter's whole segment list with the page's own. An import made elsewhere is noticed on the next
 * activation and reloads the copy. Notifications count only between the end of activation and
 * deactivation, since filling the controls raises some too.
 */
#include "pages/deinterlace_property_page.h"

#include <new>

#include "pages/resource_ids.h"
#include "platform/gdi/gdi.h"
#include "platform/user/dialog.h"

using namespace pageres;

namespace {

// Only -1 counts as true, so a filter that answered 1 would show as an unchecked box.
bool IsTrue(VARIANT_BOOL v) { return v == VARIANT_TRUE; }
VARIANT_BOOL FromBox(bool checked) { return checked ? VARIANT_TRUE : VARIANT_FALSE; }

const char* const kTimeFormatLines[] = {"TIME FORMAT", "FRAME FORMAT"};

}  // namespace

CUnknown* CDeinterlacePropertyPage::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* page = new (std::nothrow) CDeinterlacePropertyPage(outer);
  if (!page && result) *result = E_OUTOFMEMORY;
  return page;
}

CDeinterlacePropertyPage::CDeinterlacePropertyPage(IUnknown* outer)
    : CDeinterlacePageBase(nullptr, outer, kDlgSettings, kStrSettingsTitle) {
  m_Working.DeintPreamble = m_DeintPreamble;
}

// Covers a page destroyed while still connected; OnDisconnect clears the pointer, so the reference
// is not released twice.
CDeinterlacePropertyPage::~CDeinterlacePropertyPage() {
  if (m_pDeinterlace) m_pDeinterlace->Release();
}

bool CDeinterlacePropertyPage::IsChecked(int id) const { return IsDlgButtonChecked(m_Dlg, id) == BST_CHECKED; }

void CDeinterlacePropertyPage::Enable(int id, bool enabled) const {
  EnableWindow(GetDlgItem(m_Dlg, id), enabled ? TRUE : FALSE);
}

// ---- connection and the copy ----

void CDeinterlacePropertyPage::ReadSettings(bool withAutoDeinterlace) {
  // Callers clear the segment copy first, because the loop below inserts without removing
  // anything. The flag is true on connection and false after an import, when the page keeps its
  // own automatic deinterlacing value.
  IHVPDeinterlace* d = m_pDeinterlace;
  d->get_Enabled(&m_Enabled);
  d->get_Even(&m_Even);
  d->get_Resize(&m_Resize);
  d->get_DoubleFrameRate(&m_DoubleFrameRate);
  d->get_StartWithEvenFrame(&m_StartWithEvenFrame);
  if (withAutoDeinterlace) d->get_AutoDeinterlace(&m_AutoDeinterlace);
  d->GetGlobalPattern(&m_PreambleFrames, &m_NoDeinterlaceFrames, &m_DeinterlaceFrames, &m_DeintPreamble);
  d->get_EnableGlobalPattern(&m_EnableGlobalPattern);
  d->get_SegmentsTimeFormat(&m_SegmentsTimeFormat);
  // Both branches read the same two values and differ only in the order of the calls.
  if (withAutoDeinterlace) {
    d->get_SegmentsCount(&m_nFilterSegments);
    d->get_FrameRate(&m_FrameRate);
  } else {
    d->get_FrameRate(&m_FrameRate);
    d->get_SegmentsCount(&m_nFilterSegments);
  }
  for (LONG p = 0; p < m_nFilterSegments; ++p) {
    PageSegment v;
    d->GetSegmentOperationMode(p, &v.OperationMode);
    // A failed call may have filled some of the four parts, so all are set to zero instead of
    // keeping a mixed time.
    if (FAILED(d->GetSegmentStartTime(p, &v.Hours, &v.Minutes, &v.Seconds, &v.MilliSeconds))) {
      v.Hours = v.Minutes = v.Seconds = v.MilliSeconds = 0;
    }
    if (FAILED(d->GetSegmentStartFrame(p, &v.StartFrame))) v.StartFrame = 0;
    d->GetSegmentPattern(p, &v.PreambleFrames, &v.IgnoreFrames, &v.DeinterlaceFrames, &v.DeintPreamble);
    d->GetSegmentData(p, &v.Data);
    InsertSegment(p, v);
  }
}

HRESULT CDeinterlacePropertyPage::OnConnect(IUnknown* object) {
  // Connected again without a disconnect: the earlier filter is let go.
  if (m_pDeinterlace) {
    m_pDeinterlace->Release();
    m_pDeinterlace = nullptr;
  }
  if (!object ||
      FAILED(object->QueryInterface(IID_IHVPDeinterlace, reinterpret_cast<void**>(&m_pDeinterlace))) ||
      !m_pDeinterlace) {
    m_pDeinterlace = nullptr;
    return E_NOINTERFACE;
  }
  // Every connection starts from an empty copy, so the copy mirrors this filter's segments (an
  // earlier connection's would otherwise stay behind them) and nothing is waiting for Apply.
  m_Segments.Clear();
  // The selection and the applied flag belong to the earlier copy, so they are reset along with it
  // before the new filter is read.
  m_nSelected = 0;
  m_bApplied = TRUE;
  ReadSettings(true);
  FetchFilterName(m_pDeinterlace);
  // Commands stay ignored until OnActivate has filled the controls from the new copy.
  m_bControlsReady = FALSE;
  return S_OK;
}

HRESULT CDeinterlacePropertyPage::OnDisconnect() {
  // A second disconnect in a row ends here, so the reference is given up once.
  if (!m_pDeinterlace) return E_UNEXPECTED;
  m_pDeinterlace->Release();
  m_pDeinterlace = nullptr;
  m_bDirty = FALSE;
  return S_OK;
}

HRESULT CDeinterlacePropertyPage::OnApplyChanges() {
  IHVPDeinterlace* d = m_pDeinterlace;
  // Without a filter there is nothing to write to, and the page is not marked as applied.
  if (!d) return S_FALSE;
  d->put_Enabled(m_Enabled);
  d->put_Even(m_Even);
  d->put_Resize(m_Resize);
  d->put_DoubleFrameRate(m_DoubleFrameRate);
  d->put_StartWithEvenFrame(m_StartWithEvenFrame);
  d->put_AutoDeinterlace(m_AutoDeinterlace);
  d->put_EnableGlobalPattern(m_EnableGlobalPattern);
  d->SetGlobalPattern(m_PreambleFrames, m_NoDeinterlaceFrames, m_DeinterlaceFrames, m_DeintPreamble);
  d->put_SegmentsTimeFormat(m_SegmentsTimeFormat);
  // The count is read afresh, since the filter's list may have changed after the page copied it.
  d->get_SegmentsCount(&m_nFilterSegments);
  // Removing index 0 each time relies on the rest moving down. With three segments, three calls
  // empty the list, whereas removing 0, 1, 2 would miss the second and run past the end.
  for (LONG i = 0; i < m_nFilterSegments; ++i) d->RemoveSegment(0);
  for (const PageSegment& s : m_Segments.Entries()) {
    const LONG p = s.Index;
    // The segment has to exist before the calls below can address it by index.
    d->AddSegment(p);
    d->SetSegmentOperationMode(p, s.OperationMode);
    d->SetSegmentPattern(p, s.PreambleFrames, s.IgnoreFrames, s.DeinterlaceFrames, s.DeintPreamble);
    d->SetSegmentData(p, s.Data);
    // Only the start in the chosen format is written; the other one in the copy is not sent.
    if (m_SegmentsTimeFormat == SEGMENT_TIME_FORMAT_TIME) {
      d->SetSegmentStartTime(p, s.Hours, s.Minutes, s.Seconds, s.MilliSeconds);
    } else {
      d->SetSegmentStartFrame(p, s.StartFrame);
    }
  }
  m_bApplied = TRUE;
  return S_OK;
}

void CDeinterlacePropertyPage::ReloadAfterImport() {
  m_Segments.Clear();
  // The list box exists only once the dialog has been created, so a page without one skips this.
  // The line count is reset with it to stay in step.
  if (m_hwndList) SendMessageA(m_hwndList, LB_RESETCONTENT, 0, 0);
  m_nListLines = 0;
  ReadSettings(false);
}

// ---- activation ----

void CDeinterlacePropertyPage::ShowTimeFormat() {
  SendMessageA(m_hwndTimeFormat, CB_SETCURSEL, m_SegmentsTimeFormat == SEGMENT_TIME_FORMAT_TIME ? 0 : 1, 0);
}

void CDeinterlacePropertyPage::EnableGlobalPatternControls(bool enabled) {
  for (int id : {kGlobalPreamble, kGlobalNoDeintFrames, kGlobalDeintFrames,
                 kGlobalPreambleDeint, kGlobalPreambleNoDeint}) {
    Enable(id, enabled);
  }
}

HRESULT CDeinterlacePropertyPage::OnActivate() {
  if (m_pDeinterlace) {
    // Starts as false, so a failed query counts as no import.
    VARIANT_BOOL imported = VARIANT_FALSE;
    m_pDeinterlace->get_DeinterlaceSettingsImportState(&imported);
    if (imported) {
      if (m_pPageSite) m_pPageSite->OnStatusChange(PROPPAGESTATUS_VALIDATE);
      ReloadAfterImport();
      // Cleared only after the reload, so that the next activation does not load the same import
      // again and discard edits made since.
      m_pDeinterlace->put_DeinterlaceSettingsImportState(VARIANT_FALSE);
      // The drop-down list was filled before the import's time format was read.
      ShowTimeFormat();
    } else if (!m_bApplied && m_pPageSite) {
      m_pPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
    }
  }
  const std::pair<int, VARIANT_BOOL> boxes[] = {
      {kEnableDeinterlace, m_Enabled},           {kEvenLines, m_Even},
      {kResize, m_Resize},            {kDoubleFrameRate, m_DoubleFrameRate},
      {kStartWithEvenFrame, m_StartWithEvenFrame}, {kGlobalPatternEnable, m_EnableGlobalPattern},
      {kAutoDeinterlace, m_AutoDeinterlace},
  };
  for (auto [id, v] : boxes) CheckDlgButton(m_Dlg, id, IsTrue(v) ? BST_CHECKED : BST_UNCHECKED);
  CheckRadioButton(m_Dlg, kGlobalPreambleDeint, kGlobalPreambleNoDeint,
                   IsTrue(m_DeintPreamble) ? kGlobalPreambleDeint : kGlobalPreambleNoDeint);
  // Setting the text of a number box raises EN_CHANGE, whose handler reads all three boxes. Were
  // commands let through now, filling this one would store the still empty other two as 0 over the
  // copy.
  SetDlgItemInt(m_Dlg, kGlobalPreamble, static_cast<UINT>(m_PreambleFrames), FALSE);
  SetDlgItemInt(m_Dlg, kGlobalNoDeintFrames, static_cast<UINT>(m_NoDeinterlaceFrames), FALSE);
  SetDlgItemInt(m_Dlg, kGlobalDeintFrames, static_cast<UINT>(m_DeinterlaceFrames), FALSE);
  EnableGlobalPatternControls(IsTrue(m_EnableGlobalPattern));
  // The start label names the format in force even before a segment is shown.
  ShowStartLabel();

  FillSegmentList();
  EnableMainControls(IsTrue(m_Enabled), IsTrue(m_DoubleFrameRate));
  SyncSelection(IsTrue(m_Enabled));
  UpdateSegmentControls();

  HookFrame(m_Dlg, m_szFilterName);
  // Set last, once no more controls are being filled, so that only the user's own changes reach
  // the copy.
  m_bControlsReady = TRUE;
  return S_OK;
}

HRESULT CDeinterlacePropertyPage::OnDeactivate() {
  if (m_hwndList) SendMessageA(m_hwndList, LB_RESETCONTENT, 0, 0);
  // Only the lines on screen go. The copy keeps its segments, and the next activation lists them
  // again.
  m_nListLines = 0;
  UnhookFrame(m_Dlg);
  m_bControlsReady = FALSE;
  return S_OK;
}

// The parameters are deinterlacing enabled and double frame rate. With both true, the even-lines
// box and the global pattern are greyed and the start-with-even box is active; with only the first
// true, it is the other way round. With the first false, all of them are greyed.
void CDeinterlacePropertyPage::EnableMainControls(bool e, bool d) {
  Enable(kEvenLines, e && !d);
  Enable(kDoubleFrameRate, e);
  Enable(kAutoDeinterlace, e);
  Enable(kResize, e);
  Enable(kStartWithEvenFrame, e && d);
  Enable(kGlobalPatternEnable, e && !d);
  // Reads the box itself, not the copy, so on activation the boxes must be set before this method
  // runs.
  EnableGlobalPatternControls(e && !d && IsChecked(kGlobalPatternEnable));
}

// ---- messages ----

void CDeinterlacePropertyPage::OnSwitchCommand(int id, WORD code) {
  const bool click = code == BN_CLICKED;
  switch (id) {
    case kEnableDeinterlace:
      // While m_bUpdating is set, a notification from this box is not taken as the user's choice.
      if (!click || m_bUpdating) return;
      m_Enabled = FromBox(IsChecked(id));
      EnableMainControls(IsTrue(m_Enabled), IsTrue(m_DoubleFrameRate));
      SyncSelection(IsTrue(m_Enabled));
      UpdateSegmentControls();
      MarkChanged();
      return;
    case kDoubleFrameRate:
      if (!click) return;
      m_DoubleFrameRate = FromBox(IsChecked(id));
      EnableMainControls(IsTrue(m_Enabled), IsTrue(m_DoubleFrameRate));
      UpdateSegmentControls();
      MarkChanged();
      return;
    case kEvenLines:
    case kStartWithEvenFrame:
    case kResize:
    case kAutoDeinterlace: {
      if (!click) return;
      // The reference picks the member that belongs to the box, so the four plain switches share
      // one path. The last alternative is reached only for kAutoDeinterlace, the one label left.
      VARIANT_BOOL& setting = id == kEvenLines                     ? m_Even
                              : id == kStartWithEvenFrame ? m_StartWithEvenFrame
                              : id == kResize                 ? m_Resize
                                                                 : m_AutoDeinterlace;
      setting = FromBox(IsChecked(id));
      MarkChanged();
      return;
    }
    case kGlobalPatternEnable:
      if (!click) return;
      m_EnableGlobalPattern = FromBox(IsChecked(id));
      // The box's own state is enough here: EnableMainControls leaves it clickable only with
      // deinterlacing on and double rate off.
      EnableGlobalPatternControls(IsTrue(m_EnableGlobalPattern));
      MarkChanged();
      return;
    case kGlobalPreambleDeint:
    case kGlobalPreambleNoDeint:
      m_DeintPreamble = FromBox(id == kGlobalPreambleDeint);
      MarkChanged();
      return;
    case kGlobalPreamble:
    case kGlobalNoDeintFrames:
    case kGlobalDeintFrames:
      if (code != EN_CHANGE) return;
      // A change in one box rereads all three. The numbers are read as unsigned, and a box that is
      // blank or holds no number gives 0.
      m_PreambleFrames = static_cast<LONG>(GetDlgItemInt(m_Dlg, kGlobalPreamble, nullptr, FALSE));
      m_NoDeinterlaceFrames = static_cast<LONG>(GetDlgItemInt(m_Dlg, kGlobalNoDeintFrames, nullptr, FALSE));
      m_DeinterlaceFrames = static_cast<LONG>(GetDlgItemInt(m_Dlg, kGlobalDeintFrames, nullptr, FALSE));
      MarkChanged();
      return;
    default:
      // Identifiers not handled above go on with their notification code, which the segment
      // controls need to tell events apart.
      OnSegmentCommand(id, code);
      return;
  }
}

INT_PTR CDeinterlacePropertyPage::OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      m_hwndList = GetDlgItem(hwnd, kSegmentList);
      m_hwndTimeFormat = GetDlgItem(hwnd, kTimeFormat);
      for (const char* line : kTimeFormatLines) {
        SendMessageA(m_hwndTimeFormat, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
      }
      // The selection is made by line number, so both lines have to be in the drop-down list
      // first.
      ShowTimeFormat();
      break;
    case WM_SETCURSOR:
      ShowControlInfo(reinterpret_cast<HWND>(wParam), GetDlgItem(m_Dlg, kInfoLine));
      return TRUE;
    case WM_HELP:
      return OnHelpRequest();
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lParam) == GetDlgItem(m_Dlg, kInfoLine)) {
        return InfoTextColours(reinterpret_cast<HDC>(wParam));
      }
      break;
    case WM_COMMAND:
      // The low word names the control and the high word its notification. While the page is being
      // filled, the message skips the handler but still reaches the base class.
      if (m_bControlsReady) OnSwitchCommand(LOWORD(wParam), HIWORD(wParam));
      break;
    default:
      break;
  }
  return CDeinterlacePageBase::OnReceiveMessage(hwnd, msg, wParam, lParam);
}
