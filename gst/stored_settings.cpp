/*
 * Takes a copy of the values under the settings key and later puts the key back to that state.
 * Capture must run before Restore: on a fresh object m_existed is false, and Restore then just
 * deletes the key.
 */
#include "gst/stored_settings.h"

#include "interfaces/settings_key.h"
#include "platform/registry/registry.h"

namespace hvp::gst {

void CStoredSettings::Capture() {
  m_values.clear();
  HKEY key = nullptr;
  m_existed = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsRegistryKey, 0, KEY_READ, &key) == ERROR_SUCCESS;
  if (!m_existed) return;
  for (DWORD i = 0;; ++i) {
    char name[256];
    // Reset on each pass, because the call overwrites it with the length of the name found.
    DWORD nameLen = sizeof name;
    DWORD type = 0, size = 0;
    if (RegEnumValueA(key, i, name, &nameLen, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    Value v{std::string(name, nameLen), type, std::vector<BYTE>(size)};
    DWORD got = size;
    if (RegQueryValueExA(key, v.name.c_str(), nullptr, &v.type, v.data.data(), &got) == ERROR_SUCCESS) {
      v.data.resize(got);
      m_values.push_back(std::move(v));
    }
  }
  RegCloseKey(key);
}

void CStoredSettings::Restore() const {
  // Clearing first keeps values added since Capture from surviving. A key that did not exist then
  // stays deleted.
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, kSettingsRegistryKey);
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSettingsRegistryKey);
  if (!m_existed) return;
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsRegistryKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  for (const Value& v : m_values)
    RegSetValueExA(key, v.name.c_str(), 0, v.type, v.data.data(), static_cast<DWORD>(v.data.size()));
  RegCloseKey(key);
}

}  // namespace hvp::gst
