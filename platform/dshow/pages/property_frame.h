// The property frame: a modal window that shows the property pages of some objects, one tab per
// page, with OK, Cancel, Apply and Help, and returns when the person closes it.
//
// Pages are created by class identifier (CoCreateInstance: the platform's class table, then the
// registry); a page that cannot be created, connected (SetObjects) or described (GetPageInfo) is
// left out with a debug-log line ("dshow" category). The frame is sized to the largest page. One
// page is active at a time: choosing a tab deactivates the page shown and activates the chosen one,
// so a page shown again runs its activation anew. Each page's dialog is a direct child of the
// frame window; the frame keeps none of its own state in the window (GWLP_USERDATA belongs to
// whatever hooks the frame, as the pages' help hook does), and keeps working when its procedure
// is replaced by a subclass that calls the previous one.
//
// What the frame does with a page's status (IPropertyPageSite::OnStatusChange):
//   PROPPAGESTATUS_DIRTY alone     the page has unapplied changes: Apply is enabled
//   PROPPAGESTATUS_CLEAN alone     the page has none (Apply stays enabled while another page has)
//   any other value (VALIDATE, alone or with the others, and DIRTY with CLEAN): the frame asks the
//                                  page (IsPageDirty) and takes its answer. VALIDATE never applies
//                                  anything: a page reports it just before it re-reads what an
//                                  import changed, and applying then would write its older copy
//                                  over the imported settings.
// OK and Apply call Apply on every page that is dirty (by its status or by IsPageDirty), in tab
// order; a page whose Apply fails is brought to the front and the frame stays open. Cancel, Esc
// and the window's close box end it without applying. Enter is OK (or the focused button),
// Ctrl+Tab / Ctrl+Shift+Tab (and Ctrl+PgDn / Ctrl+PgUp) move between tabs; other keys go to the
// active page's TranslateAccelerator first, then through the dialog manager (Tab between
// controls, mnemonics). Help is enabled while the active page names a help file and calls the
// page's Help. At the end every page is deactivated, disconnected (SetObjects(0)), loses its
// site and is released; a site that a page keeps after that answers E_UNEXPECTED.
#pragma once
#include "platform/dshow/property_page.h"
#include "platform/kernel/message_box.h"  // IDOK, IDCANCEL, IDHELP

// The frame's controls (as Windows' property sheets number them).
inline constexpr int IDC_PROPERTY_FRAME_TABS = 0x3020;
inline constexpr int ID_APPLY_NOW = 0x3021;

// The frame's caption is lpszCaption followed by " Properties". (x, y) is the frame's position in
// the owner's client area, or on the screen without an owner; the owner is disabled while the
// frame is open. lcid is what the pages' sites report. Returns S_OK once the frame was shown and
// closed (whether by OK or Cancel); E_POINTER for missing arrays, E_INVALIDARG for no object or no
// page class; when no page could be created and connected, the first page's failure.
HRESULT OleCreatePropertyFrame(HWND hwndOwner, UINT x, UINT y, LPCOLESTR lpszCaption, ULONG cObjects,
                               LPUNKNOWN* ppUnk, ULONG cPages, const CLSID* pPageClsID, LCID lcid,
                               DWORD dwReserved, LPVOID pvReserved);

// For programs that follow the frame: both called on the frame's thread, inside the call.
struct HvpPropertyFrameEvents {
  void* context = nullptr;
  // The frame is laid out and shown with its first page active, before it takes any input.
  void (*shown)(void* context, HWND frame) = nullptr;
  // OK or Apply has applied the pages (every Apply succeeded), before OK closes the frame.
  void (*applied)(void* context, HWND frame) = nullptr;
  // The tab shown first, counted from 0 among the tabs shown (beyond the last: the first).
  ULONG startPage = 0;
};

// OleCreatePropertyFrame with events (null: none).
HRESULT HvpCreatePropertyFrame(HWND hwndOwner, UINT x, UINT y, LPCOLESTR lpszCaption, ULONG cObjects,
                               LPUNKNOWN* ppUnk, ULONG cPages, const CLSID* pPageClsID, LCID lcid,
                               const HvpPropertyFrameEvents* events);
