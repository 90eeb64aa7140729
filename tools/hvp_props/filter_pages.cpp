#include "tools/hvp_props/filter_pages.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>

#include "interfaces/hmx_filter_name.h"
#include "interfaces/module_guids.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/task_mem.h"
#include "platform/dshow/class_factory_template.h"

// The module's class table (its factory templates), compiled into this program as well.
extern const CFactoryTemplate g_Templates[];
extern const int g_cTemplates;

namespace hvpprops {
namespace {

std::string ProgramDir() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  path[n] = 0;
  return std::filesystem::path(path).parent_path().string();
}

std::string Absolute(const std::string& path) {
  std::error_code ec;
  auto p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return ec ? path : p.string();
}

HRESULT CreateFromModule(const std::string& path, IBaseFilter** filter) {
  ComPtr<IClassFactory> factory;
  HRESULT hr = CoGetClassObjectFromModule(path.c_str(), CLSID_HVPDeinterlace, IID_IClassFactory, factory.PutVoid());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

}  // namespace

std::string HresultText(HRESULT hr) {
  struct Known {
    uint32_t code;
    const char* words;
  };
  static const Known kKnown[] = {
      {0x80004002, "the object does not offer that interface"},
      {0x80004005, "unspecified failure"},
      {0x8007000E, "out of memory"},
      {0x80040111, "the module does not serve that class"},
      {0x80040154, "the class is not registered"},
      {0x800401F9, "the module is not a COM module"},
      {0x8007007E, "the module cannot be loaded"},
  };
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  for (const Known& k : kKnown)
    if (k.code == static_cast<uint32_t>(hr)) return std::string(k.words) + ", " + buf;
  return buf;
}

void FilterPages::Release() {
  for (const CLSID& c : m_tabled) CoRevokePlatformClass(c);
  m_tabled.clear();
  filter = nullptr;
}

FilterPages OpenFilter(const std::string& module, std::string* error) {
  FilterPages f;
  HRESULT hr = E_FAIL;
  if (module.empty()) {
    hr = CoCreateInstance(CLSID_HVPDeinterlace, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, f.filter.PutVoid());
    std::string path;
    if (SUCCEEDED(hr) && CoLookupInprocServer(CLSID_HVPDeinterlace, &path)) f.modulePath = Absolute(path);
    f.origin = "the registered filter class";
  }
  if (!f.filter) {
    std::vector<std::string> candidates;
    if (!module.empty()) {
      candidates.push_back(module);
    } else {
      const std::string beside = ProgramDir() + "/HVPDeitr2.so";
      if (std::filesystem::exists(beside)) candidates.push_back(beside);
#ifdef HVP_MODULE_FROM_BINDIR
      const std::string installed = ProgramDir() + "/" HVP_MODULE_FROM_BINDIR;
      if (std::filesystem::exists(installed)) candidates.push_back(installed);
#endif
#ifdef HVP_MODULE_BUILD_PATH
      candidates.push_back(HVP_MODULE_BUILD_PATH);
#endif
    }
    for (const auto& path : candidates) {
      hr = CreateFromModule(path, &f.filter);
      f.origin = "module " + path;
      if (SUCCEEDED(hr)) {
        f.modulePath = Absolute(path);
        break;
      }
    }
    if (!f.filter) {
      *error = candidates.empty() ? "cannot create the deinterlacing filter: its class is not registered and no module was found (--module PATH)"
                                  : "cannot create the deinterlacing filter from " + f.origin + " (" + HresultText(hr) + ")";
      return f;
    }
  }

  ComPtr<ISpecifyPropertyPages> specify = f.filter.As<ISpecifyPropertyPages>(IID_ISpecifyPropertyPages);
  CAUUID pages{0, nullptr};
  hr = specify ? specify->GetPages(&pages) : E_NOINTERFACE;
  if (FAILED(hr) || pages.cElems == 0) {
    *error = "the filter from " + f.origin + " names no property pages (" + HresultText(FAILED(hr) ? hr : E_FAIL) + ")";
    CoTaskMemFree(pages.pElems);
    f.filter = nullptr;
    return f;
  }
  f.pages.assign(pages.pElems, pages.pElems + pages.cElems);
  CoTaskMemFree(pages.pElems);

  // A page's dialog must live in the frame's window system, and the module binds every platform
  // symbol inside itself (its own copy of the window system): pages it creates cannot show their
  // dialogs in this program's frame. So the page classes this program carries (the module's own
  // code, from the same class table) are served from the process's class table, ahead of the
  // registry and the module; the filter still comes from the module.
  for (const CLSID& c : f.pages) {
    ComPtr<IClassFactory> factory;
    if (SUCCEEDED(HvpDllGetClassObject(g_Templates, g_cTemplates, c, IID_IClassFactory, factory.PutVoid())) &&
        SUCCEEDED(CoRegisterPlatformClass(c, factory.get())))
      f.m_tabled.push_back(c);
  }

  f.name = u"HALO Video Deinterlace Filter (2.0)";
  if (ComPtr<IHMXFilterName> named = f.filter.As<IHMXFilterName>(IID_IHMXFilterName)) {
    BSTR name = nullptr;
    if (SUCCEEDED(named->GetFilterName(&name)) && name) f.name = name;
    SysFreeString(name);
  }
  return f;
}

}  // namespace hvpprops
