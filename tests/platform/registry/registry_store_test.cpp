// The store file: where it lives, files that are not a registry, stores that cannot be written.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <string>

#include "platform/registry/registry.h"
#include "tests/platform/registry/registry_test_env.h"

namespace {

using hvp::test::ReadFile;
using hvp::test::RunProgram;
using hvp::test::TempStore;
using hvp::test::WriteFile;

// Puts different files and permissions where the registry expects its store, then checks the
// result codes and the bytes left on disk. CreateAndSet makes an ordinary write through the
// registry calls, while MakeSqlite and WriteFile prepare files behind the registry's back.
// Switching files goes through TempStore::Use, which resets the registry so that the next call
// opens the new path. The comparisons of whole files likewise come after a reset, when this
// process no longer holds the store open.
LONG CreateAndSet(const char* path, const char* name, const std::string& data) {
  HKEY h = nullptr;
  LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                            nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExA(h, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(data.data()),
                      static_cast<DWORD>(data.size()));
  RegCloseKey(h);
  return rc;
}

// Returns void because the ASSERT macros leave the function with a plain return. Closing the
// database matters: the caller takes a copy of the file's bytes straight afterwards.
void MakeSqlite(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  sqlite3_close(db);
}

TEST(RegistryStorePath, FollowsTheEnvironment) {
  struct Case {
    const char* hvp;
    const char* xdg;
    const char* home;
    const char* expected;
  };
  // The first setting that is present wins, in the order hvp, xdg, home, and an empty string
  // counts as absent: "" with "/xdg" gives /xdg/hvp/registry.db. Only hvp names the file itself;
  // the other two name a folder to which the rest of the path is added.
  const Case cases[] = {
      {"/x/reg.db", "/xdg", "/home/u", "/x/reg.db"},
      {nullptr, "/xdg", "/home/u", "/xdg/hvp/registry.db"},
      {"", "/xdg", "/home/u", "/xdg/hvp/registry.db"},
      {nullptr, nullptr, "/home/u", "/home/u/.local/share/hvp/registry.db"},
      {nullptr, "", "/home/u", "/home/u/.local/share/hvp/registry.db"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HvpRegistryPathFor(c.hvp, c.xdg, c.home), c.expected);
  }
}

TEST(RegistryStore, MissingFoldersAreCreatedAndAnEmptyFileBecomesAStore) {
  TempStore store;
  // Neither a nor a/b exists in the fresh folder, so the write below succeeds only if both are
  // made on the way.
  store.Use("a/b/registry.db");
  ASSERT_EQ(CreateAndSet("K", "v", "data"), ERROR_SUCCESS);
  EXPECT_TRUE(std::filesystem::exists(store.path()));
  store.Use("empty.db");
  WriteFile(store.path(), "");
  ASSERT_EQ(CreateAndSet("K", "v", "data"), ERROR_SUCCESS);
  EXPECT_GT(std::filesystem::file_size(store.path()), 0u);
}

TEST(RegistryStore, FilesThatAreNotARegistryAreRefusedAndLeftAlone) {
  TempStore store;
  // The fixed seed gives the same noise in every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string noise(8192, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  struct Case {
    const char* name;
    std::string bytes;  // written as is, unless sql is given
    const char* sql;
  };
  // The first two are not SQLite files at all. The rest are valid databases, so opening them
  // without an error is not enough to accept them: even a table called keys with familiar columns
  // is refused, and so is a user_version of 99.
  const Case cases[] = {
      {"noise.db", noise, nullptr},
      {"text.db", "[HKEY_CURRENT_USER\\K]\n\"v\"=dword:00000001\n", nullptr},
      {"other-schema.db", "", "CREATE TABLE notes(x); INSERT INTO notes VALUES ('mine');"},
      {"lookalike.db", "",
       "CREATE TABLE keys(id INTEGER PRIMARY KEY, parent, name, name_folded);"},
      {"other-app.db", "", "PRAGMA application_id = 1234;"},
      {"future-version.db", "",
       "PRAGMA application_id = 1213616210; PRAGMA user_version = 99; CREATE TABLE t(x);"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store.Use(c.name);
    if (c.sql) {
      MakeSqlite(store.path(), c.sql);
    } else {
      WriteFile(store.path(), c.bytes);
    }
    // Taken before the first registry call, so that even a change made merely by opening the file
    // would show.
    const std::string before = ReadFile(store.path());
    HKEY h = nullptr;
    // The predefined root needs no opening first, so each kind of call meets the bad file by
    // itself and must report it, not just the first one.
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "K", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                              nullptr),
              ERROR_BADDB);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "K", 0, KEY_READ, &h), ERROR_BADDB);
    const BYTE one = 1;
    EXPECT_EQ(RegSetValueExA(HKEY_CURRENT_USER, "v", 0, REG_BINARY, &one, 1), ERROR_BADDB);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "K"), ERROR_BADDB);
    char name[16];
    DWORD cch = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(HKEY_CURRENT_USER, 0, name, &cch, nullptr, nullptr, nullptr, nullptr),
              ERROR_BADDB);
    HvpRegistryReset();
    EXPECT_EQ(ReadFile(store.path()), before);
  }
}

// The store is written, closed, made read-only, and a separate process (as nobody when the tests
// run as root) must read it and be refused every write. The data must be as it was.
void CheckReadOnly(std::filesystem::perms folder, std::filesystem::perms file) {
  TempStore store;
  // 64 bytes of 0x11 are the same data as the 128 hex digits '1' handed to the helper below.
  ASSERT_EQ(CreateAndSet("Settings", "Seg[0]", std::string(64, '\x11')), ERROR_SUCCESS);
  HvpRegistryReset();
  // With no log left beside it, the main file holds all the data, and comparing that one file is
  // enough.
  ASSERT_FALSE(std::filesystem::exists(store.path() + "-wal"));
  const std::string before = ReadFile(store.path());
  std::filesystem::permissions(store.path(), file);
  std::filesystem::permissions(store.dir(), folder);
  EXPECT_EQ(RunProgram({HVP_REGISTRY_HELPER, "readonly", "Settings", "Seg[0]", std::string(128, '1')}),
            0);
  // Access is given back before the file is read again and before TempStore removes the folder,
  // which needs write permission on it.
  std::filesystem::permissions(store.dir(), std::filesystem::perms::owner_all);
  std::filesystem::permissions(store.path(), std::filesystem::perms::owner_all);
  EXPECT_EQ(ReadFile(store.path()), before);
}

TEST(RegistryStore, ReadOnlyFileRefusesWritesAndKeepsItsData) {
  using std::filesystem::perms;
  // The folder is open to everyone, so the file's own mode is the only thing that can stop a
  // write. mkdtemp makes the folder for its owner alone, and another user could not even reach the
  // file.
  CheckReadOnly(perms::all, perms::owner_read | perms::group_read | perms::others_read);
}

TEST(RegistryStore, ReadOnlyFolderRefusesWritesAndKeepsItsData) {
  using std::filesystem::perms;
  const perms readAndSearch = perms::owner_read | perms::owner_exec | perms::group_read |
                              perms::group_exec | perms::others_read | perms::others_exec;
  // The file itself writable: the folder alone stops the journal and so every write.
  CheckReadOnly(readAndSearch, perms::all);
  CheckReadOnly(readAndSearch, perms::owner_read | perms::group_read | perms::others_read);
}

}  // namespace
