// A separate process for the registry tests:
//   write KEY PREFIX COUNT     COUNT values PREFIX<i> = "PREFIX:<i>" under HKCU\KEY, one call each
//   set KEY NAME TYPE HEX      one value
//   expect KEY NAME TYPE HEX   exit 0 when the value is exactly that, 2 when missing, 1 otherwise
//   readonly KEY NAME HEX      the store is expected read-only: the value reads back, every write
//                              is refused with ERROR_ACCESS_DENIED (runs as nobody when root)
//   crash-set KEY NAME HEX     sets a REG_BINARY value and ends without closing the store (its
//                              write-ahead log stays as a killed writer leaves it)
//   read-as KEY NAME HEX       as nobody when root: 0 when the value is exactly that, 10 when the
//                              store is refused with ERROR_CANTREAD, 1 otherwise
//   txn-rounds KEY TAG COUNT ROUNDS
//                              ROUNDS transactions (0: until killed), each replacing HKCU\KEY with
//                              "Count" = n and n values V<i> = "TAG:<round>", n = COUNT (0: 1 + the
//                              round modulo 40)
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/kernel/event.h"
#include "platform/kernel/last_error.h"
#include "platform/registry/registry.h"

namespace {

std::vector<BYTE> FromHex(const std::string& hex) {
  std::vector<BYTE> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<BYTE>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

LONG Read(const char* key, const char* name, DWORD* type, std::vector<BYTE>* data) {
  HKEY h = nullptr;
  LONG rc = RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &h);
  if (rc != ERROR_SUCCESS) return rc;
  DWORD size = 0;
  rc = RegQueryValueExA(h, name, nullptr, type, nullptr, &size);
  if (rc == ERROR_SUCCESS) {
    data->assign(size, 0);
    rc = RegQueryValueExA(h, name, nullptr, type, data->data(), &size);
  }
  RegCloseKey(h);
  return rc;
}

int Fail(const char* what, LONG rc, int code) {
  std::fprintf(stderr, "registry_helper: %s: %d\n", what, static_cast<int>(rc));
  return code;
}

int Write(const char* key, const std::string& prefix, int count) {
  for (int i = 0; i < count; ++i) {
    HKEY h = nullptr;
    LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &h, nullptr);
    if (rc != ERROR_SUCCESS) return Fail("create", rc, 1);
    const std::string name = prefix + std::to_string(i);
    const std::string data = prefix + ":" + std::to_string(i);
    rc = RegSetValueExA(h, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                        static_cast<DWORD>(data.size() + 1));
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS) return Fail("set", rc, 1);
  }
  return 0;
}

int Set(const char* key, const char* name, DWORD type, const std::vector<BYTE>& data) {
  HKEY h = nullptr;
  LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_WRITE, nullptr, &h,
                            nullptr);
  if (rc != ERROR_SUCCESS) return Fail("create", rc, 1);
  rc = RegSetValueExA(h, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
  RegCloseKey(h);
  return rc == ERROR_SUCCESS ? 0 : Fail("set", rc, 1);
}

int Expect(const char* key, const char* name, DWORD type, const std::vector<BYTE>& want) {
  DWORD gotType = 0;
  std::vector<BYTE> got;
  const LONG rc = Read(key, name, &gotType, &got);
  if (rc == ERROR_FILE_NOT_FOUND) return 2;
  if (rc != ERROR_SUCCESS) return Fail("read", rc, 1);
  return gotType == type && got == want ? 0 : 1;
}

int ReadOnly(const char* key, const char* name, const std::vector<BYTE>& want) {
  if (geteuid() == 0) {
    // Root writes through any file mode; nobody does not.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
      return Fail("drop privileges", 0, 9);
    }
  }
  DWORD type = 0;
  std::vector<BYTE> got;
  LONG rc = Read(key, name, &type, &got);
  if (rc != ERROR_SUCCESS || got != want) return Fail("read before writes", rc, 2);
  HKEY h = nullptr;
  rc = RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_ALL_ACCESS, &h);
  if (rc != ERROR_SUCCESS) return Fail("open", rc, 2);
  const BYTE byte = 1;
  rc = RegSetValueExA(h, name, 0, REG_BINARY, &byte, 1);
  if (rc != ERROR_ACCESS_DENIED) return Fail("set value", rc, 3);
  rc = RegSetValueExA(h, "new value", 0, REG_BINARY, &byte, 1);
  if (rc != ERROR_ACCESS_DENIED) return Fail("add value", rc, 3);
  rc = RegDeleteValueA(h, name);
  if (rc != ERROR_ACCESS_DENIED) return Fail("delete value", rc, 4);
  HKEY sub = nullptr;
  rc = RegCreateKeyExA(h, "new key", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr);
  if (rc != ERROR_ACCESS_DENIED) return Fail("create key", rc, 5);
  RegCloseKey(h);
  rc = RegDeleteKeyA(HKEY_CURRENT_USER, key);
  if (rc != ERROR_ACCESS_DENIED) return Fail("delete key", rc, 6);
  rc = Read(key, name, &type, &got);
  if (rc != ERROR_SUCCESS || got != want) return Fail("read after writes", rc, 7);
  return 0;
}

bool DropPrivileges() {
  return geteuid() != 0 ||
         (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0);
}

int CrashSet(const char* key, const char* name, const std::vector<BYTE>& data) {
  if (Set(key, name, REG_BINARY, data) != 0) return 1;
  std::_Exit(0);
}

int ReadAs(const char* key, const char* name, const std::vector<BYTE>& want) {
  if (!DropPrivileges()) return Fail("drop privileges", 0, 9);
  DWORD type = 0;
  std::vector<BYTE> got;
  const LONG rc = Read(key, name, &type, &got);
  if (rc == ERROR_CANTREAD) return 10;
  if (rc != ERROR_SUCCESS) return Fail("read", rc, 1);
  return got == want ? 0 : 1;
}

int TxnRounds(const char* key, const std::string& tag, int count, int rounds) {
  for (int round = 0; rounds == 0 || round < rounds; ++round) {
    HANDLE txn = CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr);
    if (txn == INVALID_HANDLE_VALUE) return Fail("transaction", 0, 1);
    HKEY h = nullptr;
    LONG rc = RegDeleteKeyTransactedA(HKEY_CURRENT_USER, key, 0, 0, txn, nullptr);
    if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) {
      rc = RegCreateKeyTransactedA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                   &h, nullptr, txn, nullptr);
    }
    if (rc != ERROR_SUCCESS) return Fail("create", rc, 1);
    const DWORD n = count > 0 ? static_cast<DWORD>(count) : 1 + static_cast<DWORD>(round % 40);
    rc = RegSetValueExA(h, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), sizeof n);
    const std::string data = tag + ":" + std::to_string(round);
    for (DWORD i = 0; rc == ERROR_SUCCESS && i < n; ++i) {
      const std::string name = "V" + std::to_string(i);
      rc = RegSetValueExA(h, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>(data.size() + 1));
    }
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS) return Fail("set", rc, 1);
    if (!CommitTransaction(txn)) return Fail("commit", static_cast<LONG>(GetLastError()), 1);
    CloseHandle(txn);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "write" && argc == 5) return Write(argv[2], argv[3], std::atoi(argv[4]));
  if (command == "set" && argc == 6) {
    return Set(argv[2], argv[3], static_cast<DWORD>(std::stoul(argv[4])), FromHex(argv[5]));
  }
  if (command == "expect" && argc == 6) {
    return Expect(argv[2], argv[3], static_cast<DWORD>(std::stoul(argv[4])), FromHex(argv[5]));
  }
  if (command == "readonly" && argc == 5) return ReadOnly(argv[2], argv[3], FromHex(argv[4]));
  if (command == "crash-set" && argc == 5) return CrashSet(argv[2], argv[3], FromHex(argv[4]));
  if (command == "read-as" && argc == 5) return ReadAs(argv[2], argv[3], FromHex(argv[4]));
  if (command == "txn-rounds" && argc == 6) {
    return TxnRounds(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
  }
  std::fprintf(stderr, "usage: registry_helper write|set|expect|readonly ...\n");
  return 64;
}
