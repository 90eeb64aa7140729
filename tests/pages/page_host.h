// A property page hosted as a frame hosts it, for page tests: the page comes from the module's
// class table (the templates the module serves, linked into the test with the page classes and
// their resources), a recording IPropertyPageSite, a headless top-level window as the frame, and
// a person's input at a control's screen position (pointer moves reach the page as WM_SETCURSOR,
// clicks, keys, F1).
#pragma once
#include <string>
#include <vector>

#include "platform/dshow/property_page.h"
#include "platform/user/dialog.h"

namespace pagehost {

// Headless, whatever the environment's display (set before the first window).
extern const bool kHeadless;

// The site a frame gives a page: records each OnStatusChange.
class RecordingSite : public IPropertyPageSite {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT OnStatusChange(DWORD dwFlags) override;
  HRESULT GetLocaleID(LCID* pLocaleID) override;
  HRESULT GetPageContainer(IUnknown** ppUnk) override;
  HRESULT TranslateAccelerator(MSG* pMsg) override;

  std::vector<DWORD> statusChanges;
  ULONG refs = 1;  // the test's own
};

// The frame: a visible top-level window (a plain procedure of its own that counts the WM_HELP
// reaching it). Pages activated into one frame are its children side by side.
class HostFrame {
 public:
  explicit HostFrame(int width = 700, int height = 560);
  ~HostFrame();
  HostFrame(const HostFrame&) = delete;
  HostFrame& operator=(const HostFrame&) = delete;

  HWND hwnd() const { return m_hwnd; }
  // WM_HELP messages the frame's own procedure received.
  int helpReceived() const;
  // The frame's own procedure (what a hook must give back).
  static WNDPROC OwnProc();

 private:
  HWND m_hwnd = nullptr;
};

// What ShellExecuteA opened while this lives: HVP_OPENER names the project's recording opener,
// whose log is read back once every opener has finished.
class OpenerRecord {
 public:
  OpenerRecord();
  ~OpenerRecord();
  OpenerRecord(const OpenerRecord&) = delete;
  OpenerRecord& operator=(const OpenerRecord&) = delete;
  // The target of each run, in order.
  std::vector<std::string> opened();

 private:
  std::string m_dir;
};

// Creates an object of the module's class table (the module's DllGetClassObject over the same
// templates): S_OK and *out with one reference.
HRESULT CreateFromModuleTable(REFCLSID clsid, REFIID iid, void** out);

class PageHost {
 public:
  // The page of this class from the module's class table (ASSERTs it was created); frame null:
  // a frame of its own.
  explicit PageHost(REFCLSID pageClsid, HostFrame* frame = nullptr);
  // A page object the test made (one reference taken).
  explicit PageHost(IPropertyPage* page, HostFrame* frame = nullptr);
  ~PageHost();  // deactivates, disconnects and lets everything go
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  IPropertyPage* page() const { return m_page; }
  RecordingSite& site() { return m_site; }
  HWND frame() const { return m_frame->hwnd(); }
  HostFrame& hostFrame() { return *m_frame; }

  // The filter from the module's class table (created on first use) as IUnknown.
  IUnknown* filter();
  // SetPageSite(site) then SetObjects(1, {object}) (default: the filter); the result of SetObjects.
  HRESULT Connect(IUnknown* object = nullptr);
  // SetObjects(0), SetPageSite(null); the result of SetObjects.
  HRESULT Disconnect();
  // Activate inside the frame at (x, y) with the size GetPageInfo announces, then pumps.
  HRESULT Activate(int x = 0, int y = 0);
  HRESULT Deactivate();
  HRESULT Apply();

  // The page's dialog window (null while not active), one of its controls.
  HWND dialog() const { return m_dialog; }
  HWND control(int id) const;
  std::string text(int id) const;
  // A control's centre on screen.
  POINT centre(int id) const;
  POINT centreOf(HWND h) const;

  // A person's input, each followed by pumping the messages it causes.
  void pointerTo(POINT screen);
  void pointerTo(int id) { pointerTo(centre(id)); }
  void press(POINT screen);
  void release(POINT screen);
  void click(int id);
  void key(UINT vk);
  void type(const char* text);
  void pump();

 private:
  void Init(HostFrame* frame);

  IPropertyPage* m_page = nullptr;
  IUnknown* m_filter = nullptr;
  RecordingSite m_site;
  HostFrame* m_frame = nullptr;
  HostFrame* m_ownFrame = nullptr;
  HWND m_dialog = nullptr;
  bool m_connected = false;
  bool m_active = false;
};

}  // namespace pagehost
