// Several processes on one store: concurrent writers lose nothing, each sees what others wrote.
#include <gtest/gtest.h>

#include <string>

#include "platform/registry/registry.h"
#include "tests/platform/registry/registry_test_env.h"

namespace {

using hvp::test::RunProgram;
using hvp::test::Spawn;
using hvp::test::TempStore;
using hvp::test::Wait;

// Lets helper programs and this process work on one store, then judges it by the values read back
// and by the helpers' exit codes. Query fetches values for both tests and returns the stored bytes
// at their full length, a terminating zero included, so expected strings must carry that zero as
// well. Each helper has ended before its result is judged, which keeps the checks independent of
// timing.
std::string Query(HKEY h, const std::string& name) {
  char buffer[64];
  DWORD size = sizeof buffer;
  DWORD type = 0;
  // The size goes in as the room of 64 bytes and comes back as the length stored. A value that
  // does not fit also reads as missing.
  if (RegQueryValueExA(h, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
      ERROR_SUCCESS) {
    return "<missing>";
  }
  return std::string(buffer, size);
}

TEST(RegistryProcesses, TwoWritersOfOneKeyLoseNothing) {
  TempStore store;
  constexpr int kWrites = 250;
  // Both start on a store that does not exist yet: creating it is part of the race.
  const pid_t a = Spawn({HVP_REGISTRY_HELPER, "write", "Shared\\Key", "a", std::to_string(kWrites)});
  const pid_t b = Spawn({HVP_REGISTRY_HELPER, "write", "Shared\\Key", "b", std::to_string(kWrites)});
  ASSERT_EQ(Wait(a), 0);
  ASSERT_EQ(Wait(b), 0);
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Shared\\Key", 0, KEY_READ, &h), ERROR_SUCCESS);
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyA(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                             nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  // The names a0..a249 and b0..b249 do not overlap, so 2 * 250 = 500 values must exist; a smaller
  // count means that one writer undid the other's work.
  EXPECT_EQ(values, 2u * kWrites);
  for (const char* prefix : {"a", "b"}) {
    for (int i = 0; i < kWrites; ++i) {
      const std::string name = prefix + std::to_string(i);
      const std::string expected = std::string(prefix) + ":" + std::to_string(i);
      // One byte more than size() takes in the terminating zero: for a7 the text "a:7" is compared
      // as 4 bytes.
      ASSERT_EQ(Query(h, name), std::string(expected.c_str(), expected.size() + 1)) << name;
    }
  }
  RegCloseKey(h);
}

TEST(RegistryProcesses, WhatOneProcessWritesTheNextReads) {
  TempStore store;
  const std::string data = "00ff10203a5c22";
  ASSERT_EQ(RunProgram({HVP_REGISTRY_HELPER, "set", "Hand\\Over", "Blob", "3", data}), 0);
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "hand\\over", 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
  // The length 7 is given because the data begins with a zero byte, where a plain C string would
  // end. Key and value were written as Hand\Over and Blob, so this also needs lookups that ignore
  // case.
  EXPECT_EQ(Query(h, "blob"), std::string("\x00\xff\x10\x20\x3a\x5c\x22", 7));
  // And back: written here while this process keeps its connection open.
  const BYTE reply[] = {0xde, 0xad, 0xbe, 0xef};
  ASSERT_EQ(RegSetValueExA(h, "Reply", 0, REG_DWORD, reply, sizeof reply), ERROR_SUCCESS);
  EXPECT_EQ(RunProgram({HVP_REGISTRY_HELPER, "expect", "Hand\\Over", "reply", "4", "deadbeef"}), 0);
  // Wrong data must give 1 and a missing value 2, which shows that the 0 above comes from a real
  // comparison.
  EXPECT_EQ(RunProgram({HVP_REGISTRY_HELPER, "expect", "Hand\\Over", "reply", "4", "deadbeee"}), 1);
  EXPECT_EQ(RunProgram({HVP_REGISTRY_HELPER, "expect", "Hand\\Over", "other", "4", "deadbeef"}), 2);
  RegCloseKey(h);
}

}  // namespace
