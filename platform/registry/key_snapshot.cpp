/*
 * Keeps one registry key's values in memory and writes them back later inside a registry
 * transaction. Capture must run first: it records the root, the path, whether the key existed and
 * its values, which Restore then reads. Restore empties the key and sets the values again, or
 * deletes the key when there was none at capture.
 */
#include "platform/registry/key_snapshot.h"

#include <utility>

#include "platform/kernel/event.h"

void CRegKeySnapshot::Capture(HKEY root, const char* path) {
  m_root = root;
  m_path = path;
  m_values.clear();
  HKEY key = nullptr;
  m_existed = RegOpenKeyExA(root, path, 0, KEY_READ, &key) == ERROR_SUCCESS;
  if (!m_existed) return;
  for (DWORD i = 0;; ++i) {
    char name[16384];
    DWORD nameLen = sizeof name;
    DWORD type = 0, size = 0;
    if (RegEnumValueA(key, i, name, &nameLen, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    Value v{std::string(name, nameLen), type, std::vector<BYTE>(size)};
    // The capacity goes in and the number of bytes stored comes out, so the resize below fits the
    // data to what was read.
    DWORD got = size;
    if (RegQueryValueExA(key, v.name.c_str(), nullptr, &v.type, v.data.data(), &got) == ERROR_SUCCESS) {
      v.data.resize(got);
      m_values.push_back(std::move(v));
    }
  }
  RegCloseKey(key);
}

LONG CRegKeySnapshot::Restore() const {
  if (!m_root) return ERROR_INVALID_HANDLE;
  HANDLE txn = CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr);
  if (txn == INVALID_HANDLE_VALUE) return ERROR_CANTWRITE;
  LONG result = ERROR_SUCCESS;
  HKEY key = nullptr;
  if (m_existed) {
    result = RegCreateKeyTransactedA(m_root, m_path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_ALL_ACCESS, nullptr, &key, nullptr, txn, nullptr);
  } else {
    result = RegOpenKeyTransactedA(m_root, m_path.c_str(), 0, KEY_ALL_ACCESS, &key, txn, nullptr);
    if (result == ERROR_FILE_NOT_FOUND) {  // still absent: nothing to put back
      CloseHandle(txn);
      return ERROR_SUCCESS;
    }
  }
  // Empties the key inside the transaction: subkeys and values the run added go.
  if (result == ERROR_SUCCESS) result = RegDeleteTreeA(key, nullptr);
  // Values enumerate in creation order, so writing them into the emptied key in captured order
  // gives back their old order too.
  for (size_t i = 0; result == ERROR_SUCCESS && i < m_values.size(); ++i) {
    const Value& v = m_values[i];
    result = RegSetValueExA(key, v.name.c_str(), 0, v.type, v.data.data(), static_cast<DWORD>(v.data.size()));
  }
  if (key) RegCloseKey(key);
  // The tree deletion above removed the subkeys, without which this call would refuse with
  // ERROR_ACCESS_DENIED.
  if (result == ERROR_SUCCESS && !m_existed)
    result = RegDeleteKeyTransactedA(m_root, m_path.c_str(), 0, 0, txn, nullptr);
  if (result == ERROR_SUCCESS && !CommitTransaction(txn)) result = ERROR_CANTWRITE;
  CloseHandle(txn);  // rolls back what was not committed
  return result;
}
