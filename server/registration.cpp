// DllRegisterServer / DllUnregisterServer: the module's classes, its filter category entry, its
// type library, and on unregistration the stored settings.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "interfaces/module_guids.h"
#include "filter/filter_name.h"
#include "platform/com/activation.h"
#include "platform/com/com_ptr.h"
#include "platform/com/guid_string.h"
#include "platform/dshow/dll_register.h"
#include "platform/dshow/dshow_codes.h"
#include "platform/kernel/message_box.h"
#include "platform/kernel/module.h"
#include "platform/kernel/strings.h"
#include "platform/oleaut/typeinfo.h"
#include "platform/registry/registry.h"
#include "server/factory_templates.h"
#include "server/server_guids.h"
#include "settings/registry_store.h"

namespace {

constexpr WCHAR kCategoryName[] = u"HXMM Video Processors";

// Paths on Linux routinely exceed the 260 characters of a Windows path buffer; a cut path would
// make the module fail to recognise its own registration.
std::string ThisModulePath() {
  char path[PATH_MAX];
  const DWORD len = GetModuleFileNameA(HvpThisModule(), path, sizeof(path));
  if (len == 0 || len >= sizeof(path)) return {};
  return std::string(path, len);
}

// The module's own COM runtime: a host's initialisation does not reach it.
struct ComScope {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ~ComScope() {
    if (SUCCEEDED(hr)) CoUninitialize();
  }
};

ComPtr<IFilterMapper2> CreateMapper() {
  ComPtr<IFilterMapper2> mapper;
  if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                              mapper.PutVoid())))
    return nullptr;
  return mapper;
}

void RegisterCategory() {
  const ComPtr<IFilterMapper2> mapper = CreateMapper();
  if (!mapper) return;
  if (SUCCEEDED(mapper->CreateCategory(CLSID_HXMMVideoProcessors, MERIT_DO_NOT_USE, kCategoryName))) {
    REGFILTER2 rf2{};
    rf2.dwVersion = 1;
    rf2.dwMerit = MERIT_DO_NOT_USE;
    rf2.cPins = 0;
    rf2.rgPins = nullptr;
    OLECHAR instance[CHARS_IN_GUID];
    StringFromGUID2(CLSID_HVPDeinterlace, instance, CHARS_IN_GUID);
    ComPtr<IMoniker> moniker;  // not needed: dropped on the way out
    mapper->RegisterFilter(CLSID_HVPDeinterlace, kDeinterlaceFilterNameW, &moniker, &CLSID_HXMMVideoProcessors,
                           instance, &rf2);
  }
}

// Cuts text to at most max bytes without splitting a UTF-8 character.
void CutUtf8(std::string* text, size_t max) {
  if (text->size() <= max) return;
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>((*text)[end]) & 0xC0) == 0x80) --end;
  text->resize(end);
}

void RegisterTypeLibrary() {
  const std::string path = ThisModulePath();
  const std::u16string widePath = Utf8ToUtf16(path);
  ComPtr<ITypeLib> typeLib;
  HRESULT hr = path.empty() ? E_FAIL : LoadTypeLib(widePath.c_str(), &typeLib);
  if (SUCCEEDED(hr)) hr = RegisterTypeLib(typeLib.get(), widePath.c_str(), nullptr);
  if (SUCCEEDED(hr)) return;
  std::string shown = Utf16ToUtf8(widePath);
  CutUtf8(&shown, 259);
  std::string message = "Failed to register type library: " + shown;
  CutUtf8(&message, 259);
  MessageBoxA(nullptr, message.c_str(), "Error", MB_OK);
}

// Exactly the same file, after resolving links and relative parts: Linux file names are
// case-sensitive, so a name that differs only in case is another file (another copy of the
// module), which must not remove this registration.
bool IsSameFile(const std::string& a, const std::string& b) {
  char ra[PATH_MAX];
  char rb[PATH_MAX];
  if (!realpath(a.c_str(), ra) || !realpath(b.c_str(), rb)) return false;
  return std::strcmp(ra, rb) == 0;
}

bool RegisteredToThisModule() {
  const std::string key = "CLSID\\" + GuidToString(CLSID_HVPDeinterlace) + "\\InprocServer32";
  HKEY h = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE, &h) != ERROR_SUCCESS) return false;
  char value[PATH_MAX];
  DWORD size = sizeof(value);
  DWORD type = 0;
  const LONG err = RegQueryValueExA(h, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(h);
  if (err != ERROR_SUCCESS || type != REG_SZ || size == 0) return false;
  const std::string registered(value, strnlen(value, size));
  const std::string own = ThisModulePath();
  return !own.empty() && IsSameFile(registered, own);
}

// Unregisters what registration wrote: the library's own identity, version, locale and system
// (its TLIBATTR), so that a library registered under its locale (0x0409) is found again. A module
// whose library cannot be loaded falls back to the identity the module was built with.
HRESULT UnregisterTypeLibrary() {
  const std::string path = ThisModulePath();
  ComPtr<ITypeLib> typeLib;
  if (!path.empty() && SUCCEEDED(LoadTypeLib(Utf8ToUtf16(path).c_str(), &typeLib))) {
    TLIBATTR* attr = nullptr;
    HRESULT hr = typeLib->GetLibAttr(&attr);
    if (SUCCEEDED(hr)) {
      hr = UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid,
                             attr->syskind);
      typeLib->ReleaseTLibAttr(attr);
    }
    return hr;
  }
  return UnRegisterTypeLib(LIBID_HVPDeinterlaceLib, 1, 0, 0, SYS_WIN32);
}

// Deletes the key and everything below it, depth first, stopping at the first failure.
LONG DeleteKeyTree(HKEY parent, const char* name) {
  HKEY key = nullptr;
  LONG err = RegOpenKeyExA(parent, name, 0, KEY_ALL_ACCESS, &key);
  if (err != ERROR_SUCCESS) return err;
  for (;;) {
    char sub[256];
    DWORD len = sizeof(sub);
    err = RegEnumKeyExA(key, 0, sub, &len, nullptr, nullptr, nullptr, nullptr);
    if (err != ERROR_SUCCESS) break;
    err = DeleteKeyTree(key, sub);
    if (err != ERROR_SUCCESS) {
      RegCloseKey(key);
      return err;
    }
  }
  RegCloseKey(key);
  return RegDeleteKeyA(parent, name);
}

}  // namespace

#define HVP_EXPORT extern "C" __attribute__((visibility("default")))

HVP_EXPORT HRESULT DllRegisterServer() {
  const ComScope com;
  const HRESULT hr = AMovieDllRegisterServer2(TRUE, HvpThisModule(), g_Templates, g_cTemplates);
  if (SUCCEEDED(hr)) RegisterCategory();
  RegisterTypeLibrary();
  return hr;
}

HVP_EXPORT HRESULT DllUnregisterServer() {
  if (!RegisteredToThisModule()) return S_OK;
  const ComScope com;
  const HRESULT hr = AMovieDllRegisterServer2(FALSE, HvpThisModule(), g_Templates, g_cTemplates);
  if (SUCCEEDED(hr)) {
    if (const ComPtr<IFilterMapper2> mapper = CreateMapper())
      mapper->UnregisterFilter(&CLSID_HXMMVideoProcessors, nullptr, CLSID_HVPDeinterlace);
    DeleteKeyTree(HKEY_LOCAL_MACHINE, kSettingsRegistryKey);
  }
  UnregisterTypeLibrary();
  return hr;
}
