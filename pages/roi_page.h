// The ROI page: the region of interest and the protected area, each an enable box and four edges.
// The page edits its own copy, keeps each rectangle non-empty and inside the frame while the user
// types, and writes the copy to the filter on Apply.
#pragma once
#include "interfaces/hmx_common.h"
#include "interfaces/hvp_deinterlace.h"
#include "pages/page_framework.h"

// What ClampEdit does with an edit's value: keep it as typed, or write `value` back.
struct EditClamp {
  LONG value;
  bool rewrite;
};
// At most the minimum gives the minimum, above the maximum the maximum (compared signed, the
// minimum first); any other value but 0 stays as typed; 0 is written back as 0.
EditClamp ClampEditValue(LONG value, LONG minimum, LONG maximum);

// The frame size that limits the edges, from the input pin's InWidth / InHeight: -1 (no
// connection) gives 640 x 480; a top-down input reports a negative height, of which the
// magnitude counts, as in the filter's own clamps.
LONG PageFrameWidth(LONG inWidth);
LONG PageFrameHeight(LONG inHeight);

// The name the module registers the page's class under.
inline constexpr WCHAR kROIPageNameW[] = u"HALO Video Deinterlace ROI Page";

class CDeinterlaceROIPage : public CDeinterlacePageBase {
 public:
  static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);

 private:
  explicit CDeinterlaceROIPage(LPUNKNOWN outer);

  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnActivate() override;
  HRESULT OnDeactivate() override;
  HRESULT OnApplyChanges() override;
  INT_PTR OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;

  // The copy of the filter's rectangles and enable flags (results ignored: a field keeps what
  // the call left in it).
  void ReadSettings();
  // The edit's value after limiting it; a corrected value is written back with the caret after it.
  LONG ClampEdit(int edit, LONG minimum, LONG maximum);
  LONG GetFrameWidth();
  LONG GetFrameHeight();
  void EnableRegion(BOOL enable);
  void EnableProtectedArea(BOOL enable);
  // An edge edit's change, when it is one (true: handled, the base runs next).
  bool OnEdgeChanged(int id);

  IHVPDeinterlace* m_pDeinterlace = nullptr;
  IHMXCommon* m_pCommon = nullptr;
  VARIANT_BOOL m_EnableROI = VARIANT_TRUE;
  LONG m_ROILeft = 0;
  LONG m_ROITop = 0;
  LONG m_ROIRight = 1;
  LONG m_ROIBottom = 1;
  VARIANT_BOOL m_EnableProtectedArea = VARIANT_FALSE;
  LONG m_ProtectedAreaLeft = 0;
  LONG m_ProtectedAreaTop = 0;
  LONG m_ProtectedAreaRight = 1;
  LONG m_ProtectedAreaBottom = 1;
  BOOL m_bUpdating = FALSE;
};
