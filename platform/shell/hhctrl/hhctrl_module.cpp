// hhctrl.ocx, the HTML Help library: HtmlHelpA (by name and as ordinal 14) and the registration
// of the HTML Help control's class, whose InprocServer32 names this file.
#include <climits>
#include <string>

#include "platform/kernel/module.h"
#include "platform/registry/registry.h"
#include "platform/shell/hhctrl/chm_help.h"
#include "platform/shell/html_help.h"

#define HVP_EXPORT extern "C" __attribute__((visibility("default")))

// Exported as "HtmlHelpA"; the C++ name differs from the binding's HtmlHelpA (html_help.h),
// which a host links, so both can be declared here.
HVP_EXPORT HWND HhctrlHtmlHelpA(HWND hwndCaller, LPCSTR pszFile, UINT uCommand, DWORD_PTR dwData) __asm__("HtmlHelpA");
HWND HhctrlHtmlHelpA(HWND hwndCaller, LPCSTR pszFile, UINT uCommand, DWORD_PTR dwData) {
  return hvp::hhctrl::ShowHelp(hwndCaller, pszFile, uCommand, dwData);
}

HVP_ORDINAL_EXPORTS = {{kHtmlHelpOrdinal, "HtmlHelpA"}, {0, nullptr}};

namespace {

std::string ClassKey() { return std::string("CLSID\\") + kHtmlHelpControlClsid; }

std::string ThisModulePath() {
  char path[PATH_MAX];
  const DWORD n = GetModuleFileNameA(HvpThisModule(), path, sizeof(path));
  return n > 0 && n < sizeof(path) ? std::string(path, n) : std::string();
}

LONG SetString(HKEY key, const char* name, const std::string& value) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1));
}

}  // namespace

HVP_EXPORT HRESULT DllRegisterServer() {
  const std::string path = ThisModulePath();
  if (path.empty()) return E_UNEXPECTED;
  HKEY cls = nullptr;
  LONG err = RegCreateKeyExA(HKEY_CLASSES_ROOT, ClassKey().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &cls, nullptr);
  if (err != ERROR_SUCCESS) return HRESULT_FROM_WIN32(static_cast<uint32_t>(err));
  HKEY server = nullptr;
  err = SetString(cls, nullptr, "HHCtrl Object");
  if (err == ERROR_SUCCESS)
    err = RegCreateKeyExA(cls, "InprocServer32", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &server, nullptr);
  if (err == ERROR_SUCCESS) err = SetString(server, nullptr, path);
  if (err == ERROR_SUCCESS) err = SetString(server, "ThreadingModel", "Apartment");
  if (server) RegCloseKey(server);
  RegCloseKey(cls);
  return err == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<uint32_t>(err));
}

// Removes the class only when it names this file: another copy's registration stays.
HVP_EXPORT HRESULT DllUnregisterServer() {
  if (HvpRegisteredHtmlHelpLibrary() != ThisModulePath()) return S_OK;
  const LONG err = RegDeleteTreeA(HKEY_CLASSES_ROOT, ClassKey().c_str());
  return err == ERROR_SUCCESS || err == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(static_cast<uint32_t>(err));
}
