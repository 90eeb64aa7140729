// Windows' limits on names and depth, enumeration that continues correctly from where it stopped,
// damaged stores whose keys form a cycle, and a read-only reader of a store a writer left behind.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/platform/registry/registry_test_env.h"

namespace {

using hvp::test::RunProgram;
using hvp::test::TempStore;

LONG Create(HKEY parent, const std::string& path, HKEY* out = nullptr) {
  HKEY h = nullptr;
  const LONG rc = RegCreateKeyExA(parent, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                                  nullptr);
  if (rc == ERROR_SUCCESS) {
    if (out) {
      *out = h;
    } else {
      RegCloseKey(h);
    }
  }
  return rc;
}

std::string Levels(size_t n) {
  std::string path;
  for (size_t i = 0; i < n; ++i) path += (i ? "\\L" : "L") + std::to_string(i % 10);
  return path;
}

TEST(RegistryLimits, KeyNamesAndDepth) {
  TempStore store;
  const std::string two = "\xC3\xA9";  // one character, two bytes
  struct Case {
    std::string path;
    LONG expected;
  } cases[] = {
      {std::string(255, 'k'), ERROR_SUCCESS},
      {std::string(256, 'k'), ERROR_INVALID_PARAMETER},
      {"A\\" + std::string(256, 'k') + "\\B", ERROR_INVALID_PARAMETER},
      {[&] { std::string s; for (int i = 0; i < 255; ++i) s += two; return s; }(), ERROR_SUCCESS},
      {Levels(512), ERROR_SUCCESS},
      {Levels(513), ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Create(HKEY_CURRENT_USER, c.path), c.expected) << c.path.size();
  }
  // Depth counts from the root, whatever handle the path starts from.
  HKEY deep = nullptr;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, Levels(511), &deep), ERROR_SUCCESS);
  EXPECT_EQ(Create(deep, "X"), ERROR_SUCCESS);
  EXPECT_EQ(Create(deep, "X\\Y"), ERROR_INVALID_PARAMETER);
  RegCloseKey(deep);
  // Under HKCR (HKLM\SOFTWARE\Classes) two levels are taken already.
  EXPECT_EQ(Create(HKEY_CLASSES_ROOT, Levels(510)), ERROR_SUCCESS);
  EXPECT_EQ(Create(HKEY_CLASSES_ROOT, Levels(511)), ERROR_INVALID_PARAMETER);
  HKEY nothing = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, Levels(513).c_str(), 0, KEY_READ, &nothing),
            ERROR_INVALID_PARAMETER);
}

TEST(RegistryLimits, ValueNames) {
  TempStore store;
  HKEY h = nullptr;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "V", &h), ERROR_SUCCESS);
  const BYTE data = 1;
  EXPECT_EQ(RegSetValueExA(h, std::string(16383, 'v').c_str(), 0, REG_BINARY, &data, 1),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(h, std::string(16384, 'v').c_str(), 0, REG_BINARY, &data, 1),
            ERROR_INVALID_PARAMETER);
  RegCloseKey(h);
}

// Enumeration by ascending indexes runs from a cursor; what it returns must be exactly what
// counting from the start returns, also when the key changes between calls or two handles walk it.
TEST(RegistryLimits, EnumerationFromTheCursorMatchesCountingFromTheStart) {
  TempStore store;
  HKEY a = nullptr, b = nullptr;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "E", &a), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "E", 0, KEY_ALL_ACCESS, &b), ERROR_SUCCESS);
  for (int i = 0; i < 6; ++i) {
    const BYTE d = static_cast<BYTE>(i);
    ASSERT_EQ(RegSetValueExA(a, ("v" + std::to_string(i)).c_str(), 0, REG_BINARY, &d, 1),
              ERROR_SUCCESS);
    ASSERT_EQ(Create(a, "k" + std::to_string(5 - i)), ERROR_SUCCESS);
  }
  auto value = [](HKEY h, DWORD i) {
    char name[16];
    DWORD cch = sizeof name;
    const LONG rc = RegEnumValueA(h, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
    return rc == ERROR_SUCCESS ? std::string(name, cch) : "#" + std::to_string(rc);
  };
  auto key = [](HKEY h, DWORD i) {
    char name[16];
    DWORD cch = sizeof name;
    const LONG rc = RegEnumKeyExA(h, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
    return rc == ERROR_SUCCESS ? std::string(name, cch) : "#" + std::to_string(rc);
  };
  EXPECT_EQ(value(a, 0), "v0");
  EXPECT_EQ(value(b, 0), "v0");
  EXPECT_EQ(value(a, 1), "v1");
  EXPECT_EQ(value(a, 1), "v1");  // the same index again
  EXPECT_EQ(value(b, 1), "v1");
  // A value deleted in the middle: the next index counts without it.
  ASSERT_EQ(RegDeleteValueA(b, "v2"), ERROR_SUCCESS);
  EXPECT_EQ(value(a, 2), "v3");
  EXPECT_EQ(value(a, 3), "v4");
  EXPECT_EQ(value(a, 1), "v1");  // backwards
  EXPECT_EQ(value(a, 5), "#259");
  // The same for subkeys, in name order; a key deleted in the middle, one added in front.
  EXPECT_EQ(key(a, 0), "k0");
  EXPECT_EQ(key(a, 1), "k1");
  ASSERT_EQ(RegDeleteKeyA(b, "k2"), ERROR_SUCCESS);
  EXPECT_EQ(key(a, 2), "k3");
  ASSERT_EQ(Create(b, "a"), ERROR_SUCCESS);
  EXPECT_EQ(key(a, 3), "k3");
  EXPECT_EQ(key(a, 4), "k4");
  EXPECT_EQ(key(a, 6), "#259");
  // A short buffer (ERROR_MORE_DATA) and then the same index with room.
  char tiny[2];
  DWORD cch = 1;
  EXPECT_EQ(RegEnumKeyExA(a, 0, tiny, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  EXPECT_EQ(key(a, 0), "a");
  RegCloseKey(a);
  RegCloseKey(b);
}

void Damage(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

TEST(RegistryLimits, ACycleInADamagedStoreIsDamage) {
  TempStore store;
  HKEY b = nullptr;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "A\\B\\C"), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "A\\B", 0, KEY_ALL_ACCESS, &b), ERROR_SUCCESS);
  HvpRegistryReset();  // forgets the handle too
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "A\\B", 0, KEY_ALL_ACCESS, &b), ERROR_SUCCESS);
  // A made a child of its own grandchild; and the machine root its own parent.
  Damage(store.path(),
         "UPDATE keys SET parent = (SELECT id FROM keys WHERE name = 'C') WHERE name = 'A';"
         "UPDATE keys SET parent = 1 WHERE id = 1;");
  HKEY h = nullptr;
  // The root listed as its own child cannot be opened as one.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", 0, KEY_READ, &h),
            ERROR_REGISTRY_CORRUPT);
  EXPECT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, nullptr), ERROR_REGISTRY_CORRUPT);
  // B -> C -> A -> B: walked down or up, the cycle is found, never followed for ever.
  EXPECT_EQ(RegDeleteTreeA(b, nullptr), ERROR_REGISTRY_CORRUPT);
  EXPECT_EQ(Create(b, "New"), ERROR_REGISTRY_CORRUPT);
  // Nothing was changed by the refused calls.
  EXPECT_EQ(RegOpenKeyExA(b, "C\\A\\B\\C", 0, KEY_READ, &h), ERROR_SUCCESS);
  RegCloseKey(h);
  RegCloseKey(b);
}

TEST(RegistryLimits, AReaderWithoutWriteAccessNeverAnswersFromStaleData) {
  TempStore store;
  // Written and committed by a process that dies without merging its log.
  ASSERT_EQ(RunProgram({HVP_REGISTRY_HELPER, "crash-set", "W", "v", "0102"}), 0);
  ASSERT_TRUE(std::filesystem::exists(store.path() + "-wal"));
  std::filesystem::remove(store.path() + "-shm");
  using std::filesystem::perms;
  std::filesystem::permissions(store.dir(), perms::owner_read | perms::owner_exec |
                                                perms::group_read | perms::group_exec |
                                                perms::others_read | perms::others_exec);
  std::filesystem::permissions(store.path(), perms::owner_all | perms::group_read |
                                                 perms::others_read);
  std::filesystem::permissions(store.path() + "-wal", perms::owner_all | perms::group_read |
                                                          perms::others_read);
  // The committed value, or a clear refusal: never the store without it.
  const int seen = RunProgram({HVP_REGISTRY_HELPER, "read-as", "W", "v", "0102"});
  EXPECT_TRUE(seen == 0 || seen == 10) << seen;
  RecordProperty("reader", seen);
  std::filesystem::permissions(store.dir(), perms::owner_all);
  // A writer merges the log; from then on the reader sees the value.
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "W", 0, KEY_READ, &h), ERROR_SUCCESS);
  RegCloseKey(h);
  HvpRegistryReset();
  std::filesystem::permissions(store.dir(), perms::owner_read | perms::owner_exec |
                                                perms::group_read | perms::group_exec |
                                                perms::others_read | perms::others_exec);
  EXPECT_EQ(RunProgram({HVP_REGISTRY_HELPER, "read-as", "W", "v", "0102"}), 0);
  std::filesystem::permissions(store.dir(), perms::owner_all);
}

}  // namespace
