// A key snapshot puts a key back exactly as captured: its values with their types and bytes, none
// of the values or subkeys added since, or no key at all when there was none.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/registry/key_snapshot.h"
#include "platform/registry/registry.h"
#include "tests/platform/registry/registry_test_env.h"

namespace {

using hvp::test::TempStore;
// Captures a key with CRegKeySnapshot, alters it and checks what Restore leaves behind. ReadKey
// turns the key into a map plus a subkey count, so the states before and after can be compared
// whole. One test covers a key that existed, the other a key that did not.
constexpr const char* kPath = "Software\\Test\\Snapshot";

// The defaulted comparison covers type and bytes, so comparing two maps checks names, types and
// data together.
struct Stored {
  DWORD type;
  std::vector<BYTE> data;
  bool operator==(const Stored&) const = default;
};

// The key's values and its count of subkeys; false when the key is missing.
bool ReadKey(std::map<std::string, Stored>* values, DWORD* subkeys) {
  values->clear();
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameLen = sizeof name, type = 0;
    BYTE data[256];
    DWORD size = sizeof data;
    // Any failure ends the walk, including data over 256 bytes, so values used in these tests must
    // fit the buffers.
    if (RegEnumValueA(key, i, name, &nameLen, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
    (*values)[std::string(name, nameLen)] = Stored{type, std::vector<BYTE>(data, data + size)};
  }
  *subkeys = 0;
  RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr);
  RegCloseKey(key);
  return true;
}

void Set(HKEY key, const char* name, DWORD type, std::vector<BYTE> data) {
  // A failed ASSERT leaves only this helper; the calling test continues.
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())));
}

HKEY Create(const char* path) {
  HKEY key = nullptr;
  EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           KEY_ALL_ACCESS, nullptr, &key, nullptr));
  return key;
}

TEST(RegKeySnapshot, PutsBackTheValuesAndDropsWhatCameSince) {
  TempStore store;
  HKEY key = Create(kPath);
  Set(key, "", REG_SZ, {'d', 0});
  Set(key, "Enable", REG_DWORD, {1, 0, 0, 0});
  Set(key, "Seg[0]", REG_BINARY, std::vector<BYTE>(64, 0xA5));
  Set(key, "Empty", REG_BINARY, {});
  std::map<std::string, Stored> before, after;
  DWORD subkeys = 0;
  ASSERT_TRUE(ReadKey(&before, &subkeys));

  CRegKeySnapshot snapshot;
  snapshot.Capture(HKEY_CURRENT_USER, kPath);
  Set(key, "Enable", REG_DWORD, {0, 0, 0, 0});
  Set(key, "Seg[1]", REG_BINARY, std::vector<BYTE>(64, 1));
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueA(key, "Seg[0]"));
  RegCloseKey(key);
  // Two new levels below the key mean that Restore must remove a whole tree, not just a leaf.
  RegCloseKey(Create("Software\\Test\\Snapshot\\Added\\Deeper"));

  EXPECT_EQ(ERROR_SUCCESS, snapshot.Restore());
  ASSERT_TRUE(ReadKey(&after, &subkeys));
  EXPECT_EQ(before, after);
  EXPECT_EQ(0u, subkeys);
  // A second restore finds the key as it leaves it.
  EXPECT_EQ(ERROR_SUCCESS, snapshot.Restore());
  ASSERT_TRUE(ReadKey(&after, &subkeys));
  EXPECT_EQ(before, after);
}

TEST(RegKeySnapshot, AKeyThatWasMissingIsMissingAgain) {
  TempStore store;
  CRegKeySnapshot unset;
  // Without a prior Capture there is no key to restore, which is an error, unlike a captured key
  // that was missing.
  EXPECT_EQ(ERROR_INVALID_HANDLE, unset.Restore());

  CRegKeySnapshot snapshot;
  snapshot.Capture(HKEY_CURRENT_USER, kPath);
  EXPECT_EQ(ERROR_SUCCESS, snapshot.Restore());  // still missing: nothing to do
  HKEY key = Create(kPath);
  Set(key, "Enable", REG_DWORD, {1, 0, 0, 0});
  RegCloseKey(key);
  RegCloseKey(Create("Software\\Test\\Snapshot\\Sub"));

  EXPECT_EQ(ERROR_SUCCESS, snapshot.Restore());
  std::map<std::string, Stored> values;
  DWORD subkeys = 0;
  EXPECT_FALSE(ReadKey(&values, &subkeys));
  HKEY parent = nullptr;
  // Software\Test did not exist at capture either, but Restore removes only the captured key and
  // what lies below it, so the parent stays.
  EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Test", 0, KEY_READ, &parent));
  RegCloseKey(parent);
}

}  // namespace
