// Property pages of the tests' own, served by a module registered in the test's registry under the
// filter's page classes, for hvp-props where the built module serves no page of its own yet. The
// module carries no platform: it binds to the one of the program that loads it (hvp-props exports
// its symbols), so its dialogs live in that program's window system. Each page names itself in
// large letters and has the check box "&Use resizing" (the settings page's id), whose state Apply
// writes to the filter's Resize setting.
#include <atomic>
#include <new>
#include <string>

#include "interfaces/hvp_deinterlace.h"
#include "interfaces/module_guids.h"
#include "platform/com/class_factory.h"
#include "platform/com/task_mem.h"
#include "platform/dshow/property_page.h"
#include "platform/user/dialog.h"
#include "platform/user/dialog_template.h"

namespace {

constexpr int kResize = 1091;

// One entry per page the module serves. The class id is kept as a pointer to the shared GUID
// object, and DllGetClassObject compares the GUIDs themselves.
struct PageKind {
  const CLSID* clsid;
  const char16_t* title;
  const char* text;
};
// The position matters: g_factories repeats this order and DllGetClassObject uses one index for
// both tables. A new page needs an entry here, a factory there and a higher loop bound.
const PageKind kKinds[] = {
    {&CLSID_DeinterlacePropertyPage, u"Test Settings", "Settings test page"},
    {&CLSID_DeinterlaceROIPage, u"Test ROI", "ROI test page: the second"},
    {&CLSID_DeinterlaceIOPage, u"Test IO", "IO"},
    {&CLSID_DeinterlaceAboutPage, u"Test About", "About this test"},
};

// The style has WS_CHILD but no WS_VISIBLE, so the dialog created from this template stays hidden
// inside its parent until Show is called.
std::vector<uint8_t> Template(const PageKind& k) {
  hvp::user::DialogTemplate t;
  t.style = WS_CHILD | DS_CONTROL | DS_SETFONT;
  t.hasFont = true;
  t.face = "MS Sans Serif";
  t.pointSize = 8;
  t.cx = 200;
  t.cy = 100;
  hvp::user::DialogItem box;
  box.className = "Button";
  box.title = "&Use resizing";
  box.id = kResize;
  // An auto check box flips its own mark before it reports the click, so Proc only has to read the
  // state.
  box.style = WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
  box.x = 10, box.y = 10, box.cx = 100, box.cy = 12;
  hvp::user::DialogItem label;
  label.className = "Static";
  label.title = k.text;
  label.id = 1000;
  label.style = WS_VISIBLE | SS_LEFT;
  label.x = 10, label.y = 40, label.cx = 180, label.cy = 40;
  t.items = {box, label};
  return hvp::user::BuildDialogTemplate(t);
}

// One page object for any of the kinds. SetObjects reads the filter's setting into m_resize,
// Activate shows it in a new dialog, Proc records clicks and Apply writes the value back.
// SetObjects therefore has to come before Activate for the box to show the filter's state.
class CTestPage final : public IPropertyPage {
 public:
  explicit CTestPage(const PageKind& k) : m_kind(k) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPropertyPage) {
      *ppv = static_cast<IPropertyPage*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_ref; }
  ULONG Release() override {
    const ULONG n = --m_ref;
    if (!n) delete this;
    return n;
  }
  // The new site is referenced before the old one is released, so passing the same site again
  // cannot drop its last reference in between. Null just lets go of the current site.
  HRESULT SetPageSite(IPropertyPageSite* site) override {
    if (site) site->AddRef();
    if (m_site) m_site->Release();
    m_site = site;
    return S_OK;
  }
  HRESULT Activate(HWND parent, LPCRECT r, BOOL) override {
    auto bytes = Template(m_kind);
    // The object's own address travels as the creation parameter and comes back to Proc in
    // WM_INITDIALOG.
    m_dlg = HvpCreateDialogFromBytes(nullptr, bytes.data(), bytes.size(), parent, &Proc, reinterpret_cast<LPARAM>(this));
    if (!m_dlg) return E_FAIL;
    // Setting the mark from code sends no BN_CLICKED, so showing the page does not make it dirty.
    CheckDlgButton(m_dlg, kResize, m_resize ? BST_CHECKED : BST_UNCHECKED);
    MoveWindow(m_dlg, r->left, r->top, r->right - r->left, r->bottom - r->top, TRUE);
    return S_OK;
  }
  // m_resize and m_dirty outlive the window, so a change not yet applied shows again at the next
  // Activate.
  HRESULT Deactivate() override {
    DestroyWindow(m_dlg);
    m_dlg = nullptr;
    return S_OK;
  }
  HRESULT GetPageInfo(PROPPAGEINFO* info) override {
    if (!info) return E_POINTER;
    std::u16string title = m_kind.title;
    // The caller frees the title with CoTaskMemFree, so it must come from the task allocator. One
    // unit is added for the terminator: "Test IO" has 7 characters and takes 8.
    info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc((title.size() + 1) * sizeof(OLECHAR)));
    if (!info->pszTitle) return E_OUTOFMEMORY;
    std::copy(title.begin(), title.end(), info->pszTitle);
    info->pszTitle[title.size()] = 0;
    info->size = SIZE{300, 150};
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return S_OK;
  }
  HRESULT SetObjects(ULONG n, IUnknown** objects) override {
    if (m_filter) m_filter->Release();
    m_filter = nullptr;
    // Zero objects is the request to let go of the filter, already done above.
    if (n == 0) return S_OK;
    if (!objects || !objects[0]) return E_POINTER;
    if (FAILED(objects[0]->QueryInterface(IID_IHVPDeinterlace, reinterpret_cast<void**>(&m_filter))))
      return E_NOINTERFACE;
    // The getter's result is not looked at, so v starts with a defined value.
    VARIANT_BOOL v = VARIANT_FALSE;
    m_filter->get_Resize(&v);
    m_resize = v != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT Show(UINT cmd) override {
    ShowWindow(m_dlg, static_cast<int>(cmd));
    return S_OK;
  }
  HRESULT Move(LPCRECT r) override {
    MoveWindow(m_dlg, r->left, r->top, r->right - r->left, r->bottom - r->top, TRUE);
    return S_OK;
  }
  HRESULT IsPageDirty() override { return m_dirty ? S_OK : S_FALSE; }
  // Writes only after a click, so applying an untouched page leaves the filter's setting alone.
  HRESULT Apply() override {
    if (!m_filter) return E_UNEXPECTED;
    if (m_dirty) m_filter->put_Resize(m_resize ? VARIANT_TRUE : VARIANT_FALSE);
    m_dirty = false;
    return S_OK;
  }
  HRESULT Help(LPCOLESTR) override { return E_NOTIMPL; }
  // S_FALSE tells the frame that the page did not use the key.
  HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }

 private:
  ~CTestPage() {
    if (m_filter) m_filter->Release();
    if (m_site) m_site->Release();
  }
  static INT_PTR Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_INITDIALOG) {
      SetWindowLongPtrA(h, DWLP_USER, l);
      return FALSE;
    }
    // Messages that arrive before WM_INITDIALOG find no stored pointer here, hence the test of
    // self below.
    auto* self = reinterpret_cast<CTestPage*>(GetWindowLongPtrA(h, DWLP_USER));
    if (self && msg == WM_COMMAND && LOWORD(w) == kResize && HIWORD(w) == BN_CLICKED) {
      self->m_resize = IsDlgButtonChecked(h, kResize) == BST_CHECKED;
      // Set before the site is told, so a site that asks IsPageDirty from within the notice gets
      // S_OK.
      self->m_dirty = true;
      if (self->m_site) self->m_site->OnStatusChange(PROPPAGESTATUS_DIRTY);
      return TRUE;
    }
    return FALSE;
  }

  // Starts at one: the reference belongs to whoever created the page.
  std::atomic<ULONG> m_ref{1};
  const PageKind& m_kind;
  IPropertyPageSite* m_site = nullptr;
  IHVPDeinterlace* m_filter = nullptr;
  HWND m_dlg = nullptr;
  bool m_resize = false, m_dirty = false;
};

// The factories are static objects, so AddRef and Release return fixed numbers and never delete;
// QueryInterface can skip AddRef for the same reason.
class CTestFactory final : public IClassFactory {
 public:
  explicit CTestFactory(const PageKind& k) : m_kind(k) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* page = new (std::nothrow) CTestPage(m_kind);
    if (!page) return E_OUTOFMEMORY;
    // On success the count goes from 1 to 2, and the Release below leaves the caller's one. On
    // failure that Release takes it from 1 to 0 and deletes the page.
    HRESULT hr = page->QueryInterface(riid, ppv);
    page->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  const PageKind& m_kind;
};

CTestFactory g_factories[] = {CTestFactory(kKinds[0]), CTestFactory(kKinds[1]), CTestFactory(kKinds[2]),
                              CTestFactory(kKinds[3])};

}  // namespace

// Finds the factory by position: the IO page's class matches at i = 2 and gets g_factories[2]. An
// interface the factory lacks fails with its E_NOINTERFACE, an unlisted class with
// CLASS_E_CLASSNOTAVAILABLE.
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  for (size_t i = 0; i < 4; ++i)
    if (rclsid == *kKinds[i].clsid) return g_factories[i].QueryInterface(riid, ppv);
  return CLASS_E_CLASSNOTAVAILABLE;
}

// Its dialogs' procedures live here: never unloaded while the program runs.
extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return S_FALSE; }
