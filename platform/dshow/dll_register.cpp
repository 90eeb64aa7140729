/*
 * Writes or removes the registry keys and filter mapper entries for a module's table of templates.
 * Registration writes the CLSID key of each template first, then registers the filters of those
 * that carry setup data; removal runs in the opposite order. Registration stops at the first
 * failure, while removal carries on and returns the first error it met, treating an entry that is
 * already absent as removed.
 */
#include "platform/dshow/dll_register.h"

#include <climits>
#include <string>

#include "platform/com/activation.h"
#include "platform/com/guid_string.h"
#include "platform/com/com_ptr.h"
#include "platform/dshow/filter_mapper.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/module.h"
#include "platform/kernel/strings.h"
#include "platform/registry/registry.h"

namespace {

HRESULT FromWin32(LONG err) { return err == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<uint32_t>(err)); }

bool IsGone(HRESULT hr) {
  return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

// A null name sets the key's default value. The size counts the terminating null, as REG_SZ
// requires: "Both" is written as 5 bytes.
LONG SetString(HKEY key, const char* name, const std::string& value) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1));
}

// HKCR\CLSID\{clsid} = name, with InprocServer32 = path and ThreadingModel = Both.
HRESULT RegisterServer(REFCLSID clsid, const WCHAR* name, const std::string& path) {
  const std::string clsidKey = "CLSID\\" + GuidToString(clsid);
  HKEY key = nullptr;
  LONG err = RegCreateKeyExA(HKEY_CLASSES_ROOT, clsidKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                             nullptr, &key, nullptr);
  if (err != ERROR_SUCCESS) return FromWin32(err);
  err = SetString(key, nullptr, name ? Utf16ToUtf8(name) : std::string());
  HKEY server = nullptr;
  // Each step runs only if the one before succeeded, and err carries the first failure to the end,
  // so both keys are closed on every path that opened them.
  if (err == ERROR_SUCCESS)
    err = RegCreateKeyExA(key, "InprocServer32", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &server,
                          nullptr);
  if (err == ERROR_SUCCESS) {
    err = SetString(server, nullptr, path);
    if (err == ERROR_SUCCESS) err = SetString(server, "ThreadingModel", "Both");
    RegCloseKey(server);
  }
  RegCloseKey(key);
  return FromWin32(err);
}

HRESULT UnregisterServer(REFCLSID clsid) {
  const HRESULT hr = FromWin32(RegDeleteTreeA(HKEY_CLASSES_ROOT, ("CLSID\\" + GuidToString(clsid)).c_str()));
  return IsGone(hr) ? S_OK : hr;
}

HRESULT RegisterFilters(BOOL bRegister, const CFactoryTemplate* templates, int count) {
  // Without setup data in the table the mapper is never created, so a module of plain COM classes
  // does not depend on it.
  bool any = false;
  for (int i = 0; i < count; ++i) any = any || templates[i].m_pAMovieSetup_Filter;
  if (!any) return S_OK;
  ComPtr<IFilterMapper2> mapper;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                mapper.PutVoid());
  if (FAILED(hr)) return hr;
  HRESULT first = S_OK;
  for (int i = 0; i < count; ++i) {
    const AMOVIESETUP_FILTER* setup = templates[i].m_pAMovieSetup_Filter;
    if (!setup) continue;
    if (bRegister) {
      REGFILTER2 rf2{};
      rf2.dwVersion = 1;
      rf2.dwMerit = setup->dwMerit;
      rf2.cPins = setup->nPins;
      rf2.rgPins = setup->lpPin;
      hr = mapper->RegisterFilter(*setup->clsID, setup->strName, nullptr, &CLSID_LegacyAmFilterCategory, nullptr,
                                  &rf2);
      if (FAILED(hr)) {
        first = hr;
        break;
      }
    } else {
      hr = mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *setup->clsID);
      // Keeps the earliest real failure: for results of file not found, E_FAIL and E_ACCESSDENIED
      // in turn, the loop visits all three filters and returns E_FAIL.
      if (FAILED(hr) && !IsGone(hr) && SUCCEEDED(first)) first = hr;
    }
  }
  return first;
}

}  // namespace

HRESULT AMovieDllRegisterServer2(BOOL bRegister, HMODULE hModule, const CFactoryTemplate* templates, int count) {
  if (!templates && count) return E_POINTER;
  char path[PATH_MAX];
  const DWORD len = GetModuleFileNameA(hModule, path, sizeof(path));
  // A length that fills the buffer means the path was cut short, and such a path must not reach
  // InprocServer32.
  if (len == 0 || len >= sizeof(path)) return HRESULT_FROM_WIN32(static_cast<uint32_t>(GetLastError()));
  // The platform runtime linked into a module is its own: the host's COM initialisation does
  // not reach it, so the mapper could not be created without this.
  const HRESULT hrInit = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // Also links the mapper into every module that registers through here.
  HvpRegisterFilterMapperClass();
  HRESULT hr = S_OK;
  if (bRegister) {
    for (int i = 0; i < count && SUCCEEDED(hr); ++i)
      hr = RegisterServer(*templates[i].m_ClsID, templates[i].m_Name, path);
    if (SUCCEEDED(hr)) hr = RegisterFilters(TRUE, templates, count);
  } else {
    hr = RegisterFilters(FALSE, templates, count);
    for (int i = 0; i < count; ++i) {
      const HRESULT one = UnregisterServer(*templates[i].m_ClsID);
      if (FAILED(one) && SUCCEEDED(hr)) hr = one;
    }
  }
  // CoInitializeEx also succeeds with S_FALSE when the thread was already initialised, and that
  // call needs balancing too; a failed one must not be balanced. The mapper pointer was released
  // when RegisterFilters returned, before COM is shut down here.
  if (SUCCEEDED(hrInit)) CoUninitialize();
  return hr;
}
