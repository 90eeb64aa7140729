// CDeinterlacePropertyPage: the filter's main property page (dialog 105, "Deinterlace Settings"):
// the deinterlace switches, the global pattern and, in its lower half, the segment editor. It
// edits a copy of the settings of its own, read through IHVPDeinterlace when the page connects
// (and again after an import on the import/export page), and written back whole on Apply.
#pragma once
#include "interfaces/hvp_deinterlace.h"
#include "pages/page_framework.h"
#include "pages/segment_editor.h"

class CDeinterlacePropertyPage : public CDeinterlacePageBase {
 public:
  // The class factory's creator: a new page, or null with E_OUTOFMEMORY in *result.
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  explicit CDeinterlacePropertyPage(IUnknown* outer);
  ~CDeinterlacePropertyPage() override;

  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnActivate() override;
  HRESULT OnDeactivate() override;
  HRESULT OnApplyChanges() override;
  INT_PTR OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  // The switches and the global pattern (deinterlace_property_page.cpp).
  void ReadSettings(bool withAutoDeinterlace);
  void ReloadAfterImport();
  void EnableMainControls(bool enabled, bool doubleRate);
  void EnableGlobalPatternControls(bool enabled);
  void ShowTimeFormat();
  void OnSwitchCommand(int id, WORD code);
  bool IsChecked(int id) const;
  void Enable(int id, bool enabled) const;

  // The segment editor (segment_editor.cpp).
  PageSegment DefaultSegment() const;
  void RefreshFrameRate();
  void InsertSegment(LONG position, const PageSegment& values);
  void SetSegmentTime(LONG position, const SegmentStartTime& time);
  void SetSegmentFrame(LONG position, LONGLONG frame);
  void AddLine(LONG line, const PageSegment& values);
  void RefreshLine(LONG line);
  void RefreshAllLines();
  void FillSegmentList();
  void ShowSegment(LONG line);
  void SyncSelection(bool enabled);
  void UpdateSegmentControls();
  void SwapSegments(LONG a, LONG b);
  LONG SelectedLine() const;
  // The selected line when it shows a segment, else -1.
  LONG SelectedSegment() const;
  void OnSegmentCommand(int id, WORD code);
  void AddSegmentCommand();
  void ReadWorkingTime(bool limitAll);
  void ShowStartLabel();

  IHVPDeinterlace* m_pDeinterlace = nullptr;

  // The page's copy of the settings.
  VARIANT_BOOL m_Enabled = VARIANT_FALSE;
  VARIANT_BOOL m_Even = VARIANT_FALSE;
  VARIANT_BOOL m_Resize = VARIANT_FALSE;
  VARIANT_BOOL m_DoubleFrameRate = VARIANT_FALSE;
  VARIANT_BOOL m_StartWithEvenFrame = VARIANT_FALSE;
  VARIANT_BOOL m_AutoDeinterlace = VARIANT_FALSE;
  VARIANT_BOOL m_EnableGlobalPattern = VARIANT_TRUE;
  LONG m_PreambleFrames = 1;
  LONG m_NoDeinterlaceFrames = 1;
  LONG m_DeinterlaceFrames = 1;
  VARIANT_BOOL m_DeintPreamble = VARIANT_TRUE;
  SEGMENT_TIME_FORMAT m_SegmentsTimeFormat = SEGMENT_TIME_FORMAT_TIME;
  double m_FrameRate = 30.0;
  LONG m_nFilterSegments = 0;
  CSegmentCopy m_Segments;

  HWND m_hwndList = nullptr;        // 1172
  HWND m_hwndTimeFormat = nullptr;  // 1166

  // The editor's state: segment lines in the list box (an empty line follows them), the line
  // restored on activation, the working values, and whether the editor is filling its controls.
  LONG m_nListLines = 0;
  LONG m_nSelected = 0;
  PageSegment m_Working;
  bool m_bUpdating = false;
};
