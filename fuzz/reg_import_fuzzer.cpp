// hvp-reg's import file: arbitrary text through the parser; a file that parses is imported into a
// registry of the fuzzer's own in one transaction, which is then rolled back, so hostile names and
// paths reach the registry's limits and checks.
#include <stdlib.h>

#include <cstdint>
#include <string>

#include "platform/kernel/event.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_test_support.h"
#include "tools/hvp_reg/reg_import.h"

namespace {

void UseOwnStore() {
  static const bool done = [] {
    char pattern[] = "/tmp/hvp-reg-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) abort();
    setenv("HVP_REGISTRY", (std::string(pattern) + "/registry.db").c_str(), 1);
    HvpRegistryReset();
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UseOwnStore();
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto keys = hvp::reg::ParseImport("fuzz.txt", text, &error);
  if (!keys) {
    if (error.empty()) abort();  // every refusal names its reason
    return 0;
  }
  size_t values = 0;
  for (const auto& k : *keys) values += k.values.size();
  if (keys->size() > 64 || values > 256) return 0;  // bounded work per input
  for (const auto& k : *keys) {
    if (k.key.subKey.find('\0') != std::string::npos) abort();
    for (const auto& v : k.values) {
      if (v.name.find('\0') != std::string::npos) abort();
    }
  }
  const HANDLE txn = CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr);
  if (txn == INVALID_HANDLE_VALUE) abort();
  for (const auto& k : *keys) {
    HKEY h = nullptr;
    if (RegCreateKeyTransactedA(k.key.root, k.key.subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &h, nullptr, txn, nullptr) != ERROR_SUCCESS)
      continue;
    for (const auto& v : k.values) {
      RegSetValueExA(h, v.name.c_str(), 0, v.type, reinterpret_cast<const BYTE*>(v.data.data()),
                     static_cast<DWORD>(v.data.size()));
      DWORD got = 0;
      RegQueryValueExA(h, v.name.c_str(), nullptr, nullptr, nullptr, &got);
    }
    RegCloseKey(h);
  }
  RollbackTransaction(txn);
  CloseHandle(txn);
  return 0;
}
