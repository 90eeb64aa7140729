/*
 * Creates or opens the help key and adds the folder as its value only when the query reports that
 * the value does not exist.
 */
#include "tools/hvp_props/help_path.h"

#include "platform/registry/registry.h"

namespace hvpprops {

bool WriteHelpPathIfMissing(const std::string& folder) {
  if (folder.empty()) return false;
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kHelpRegistryKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  bool written = false;
  // Other query errors do not lead to a write, and neither does a value that exists but is empty.
  if (RegQueryValueExA(key, "Path", nullptr, nullptr, nullptr, nullptr) == ERROR_FILE_NOT_FOUND) {
    // The size counts the terminating null, which REG_SZ data includes.
    written = RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                             static_cast<DWORD>(folder.size() + 1)) == ERROR_SUCCESS;
  }
  RegCloseKey(key);
  return written;
}

}  // namespace hvpprops
