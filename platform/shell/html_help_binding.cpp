/*
 * Finds and loads the HTML Help library on the first help call, then forwards each call to the
 * entry point it found. HtmlHelpA goes through one process-wide binding: Call takes the lock, has
 * Bind load the library if that was not tried yet, and makes the help call itself once the lock is
 * released. Bind tries the path registered under the control's CLSID first and the plain library
 * name second. The outcome, good or bad, stays in the binding's fields, which the mutex guards.
 */
#include <string>
#include <vector>

#include "platform/kernel/debug_log.h"
#include "platform/kernel/never_destroyed.h"
#include "platform/registry/registry.h"
#include "platform/shell/html_help.h"

namespace {

HVP_LOG_CATEGORY(g_log, "module");

}  // namespace

std::string HvpRegisteredHtmlHelpLibrary() {
  const std::string keyName = std::string("CLSID\\") + kHtmlHelpControlClsid + "\\InprocServer32";
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, keyName.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  std::string path;
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
    // The spare zero byte ends the string even when the stored value has no terminator: a size of
    // 10 gives an 11-byte buffer.
    std::vector<char> buf(size + 1, '\0');
    if (RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) ==
        ERROR_SUCCESS) {
      path.assign(buf.data());  // up to the first terminator, whatever the stored size says
    }
  }
  RegCloseKey(key);
  return path;
}

HTMLHELPPROCA CHtmlHelpBinding::Bind() {
  if (m_bTried) return m_pfnHtmlHelp;
  // Set before the attempt, so a failure is remembered too: later calls return null at once, with
  // no new search or warning.
  m_bTried = true;
  HMODULE library = nullptr;
  const std::string registered = HvpRegisteredHtmlHelpLibrary();
  if (!registered.empty()) library = LoadLibraryA(registered.c_str());
  if (!library) library = LoadLibraryA(kHtmlHelpLibraryName);
  if (!library) {
    HVP_LOG_WARNING(g_log, "no HTML Help library: help topics will not be shown");
    return nullptr;
  }
  auto fn = GetProcAddressAs<HTMLHELPPROCA>(library, MAKEINTRESOURCEA(kHtmlHelpOrdinal));
  if (!fn) {
    HVP_LOG_WARNING(g_log, "the HTML Help library does not export ordinal %u", static_cast<unsigned>(kHtmlHelpOrdinal));
    FreeLibrary(library);
    return nullptr;
  }
  m_hLibrary = library;
  m_pfnHtmlHelp = fn;
  return fn;
}

HWND CHtmlHelpBinding::Call(HWND hwndCaller, LPCSTR pszFile, UINT uCommand, DWORD_PTR dwData) {
  HTMLHELPPROCA fn;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    fn = Bind();
  }
  // Runs without the lock: std::mutex is not recursive, so a help call that led back into this
  // binding would otherwise deadlock.
  return fn ? fn(hwndCaller, pszFile, uCommand, dwData) : nullptr;
}

HMODULE CHtmlHelpBinding::Library() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_hLibrary;
}

bool CHtmlHelpBinding::Failed() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_bTried && !m_pfnHtmlHelp;
}

HWND HtmlHelpA(HWND hwndCaller, LPCSTR pszFile, UINT uCommand, DWORD_PTR dwData) {
  // Never destroyed: the library stays bound until the process ends, as do callers' help calls.
  static NeverDestroyed<CHtmlHelpBinding> binding;
  return binding.get().Call(hwndCaller, pszFile, uCommand, dwData);
}
