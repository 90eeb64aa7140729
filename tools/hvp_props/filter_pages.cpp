/*
 * Obtains the deinterlacing filter and the identifiers of its property pages. With no module
 * named, the registered class is tried first and the candidate modules after it; a named module is
 * the sole source. Page classes that have to be served from the filter's module then go into the
 * process's class table, and the result remembers which ones, so that Release can revoke exactly
 * those. A failure comes back as a null filter with a message whose code is worded by HresultText.
 */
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
#include "tools/common/module_candidates.h"

namespace hvpprops {
namespace {

// A path that cannot be resolved comes back as it was given, so the result is not certain to be
// absolute.
std::string Absolute(const std::string& path) {
  std::error_code ec;
  auto p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return ec ? path : p.string();
}

// Asks the module for its class factory directly, so the class need not be registered.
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
  // HRESULT is signed, hence the casts to compare with the unsigned table. 0x80004002 gives "the
  // object does not offer that interface, 0x80004002"; a code not in the table gives the hex
  // digits alone.
  for (const Known& k : kKnown)
    if (k.code == static_cast<uint32_t>(hr)) return std::string(k.words) + ", " + buf;
  return buf;
}

// A second call finds an empty list and a null filter and has nothing left to do.
void FilterPages::Release() {
  for (const CLSID& c : m_tabled) CoRevokePlatformClass(c);
  m_tabled.clear();
  filter = nullptr;
}

FilterPages OpenFilter(const std::string& module, std::string* error) {
  FilterPages f;
  HRESULT hr = E_FAIL;
  bool fromModule = false;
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
      candidates = hvptools::FilterModuleCandidates();
    }
    for (const auto& path : candidates) {
      hr = CreateFromModule(path, &f.filter);
      // Set before the result is known, so when every candidate fails, the message names the last
      // one tried, along with its error.
      f.origin = "module " + path;
      if (SUCCEEDED(hr)) {
        f.modulePath = Absolute(path);
        fromModule = true;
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
  // Success with zero pages also counts as failure and is reported as E_FAIL. The array pointer
  // starts out null, so freeing it is valid even when GetPages was not called.
  if (FAILED(hr) || pages.cElems == 0) {
    *error = "the filter from " + f.origin + " names no property pages (" + HresultText(FAILED(hr) ? hr : E_FAIL) + ")";
    CoTaskMemFree(pages.pElems);
    f.filter = nullptr;
    return f;
  }
  // GetPages hands over an array that the caller must free, so the identifiers are copied out
  // first.
  f.pages.assign(pages.pElems, pages.pElems + pages.cElems);
  CoTaskMemFree(pages.pElems);

  // Pages come from the filter's own module: always when the filter came from a module (a
  // registered class might name another one), else for the classes that are not registered.
  for (const CLSID& c : f.pages) {
    std::string registered;
    if (!fromModule && CoLookupInprocServer(c, &registered)) continue;
    if (f.modulePath.empty()) continue;
    ComPtr<IClassFactory> factory;
    // A class that cannot be tabled is passed over without an error. It stays in the page list but
    // not in m_tabled, so Release does not revoke an entry that was not made here.
    if (SUCCEEDED(CoGetClassObjectFromModule(f.modulePath.c_str(), c, IID_IClassFactory, factory.PutVoid())) &&
        SUCCEEDED(CoRegisterPlatformClass(c, factory.get())))
      f.m_tabled.push_back(c);
  }

  // This name stands unless the filter supplies one of its own. SysFreeString accepts null, so the
  // failure path needs no check.
  f.name = u"HALO Video Deinterlace Filter (2.0)";
  if (ComPtr<IHMXFilterName> named = f.filter.As<IHMXFilterName>(IID_IHMXFilterName)) {
    BSTR name = nullptr;
    if (SUCCEEDED(named->GetFilterName(&name)) && name) f.name = name;
    SysFreeString(name);
  }
  return f;
}

}  // namespace hvpprops
