// hvp-reg as a real process on a temporary store: commands, exit codes, export/import round trip.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <signal.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/platform/registry/registry_test_env.h"

namespace {

using hvp::test::ReadFile;
using hvp::test::TempStore;
using hvp::test::WriteFile;

// Runs hvp-reg as a child process on a temporary store and checks its exit code and output against
// what the registry calls in this process find in the same store. Data flows both ways: some tests
// let the tool write and read the result back here, others build keys with Create and Set and let
// the tool export them. Snapshot turns a tree into a list that can be compared before and after.
// The expected exit codes are 0 for success, 1 for a usage error, 2 for a key or value not found,
// and 3 for an unusable file or store. HvpRegistryReset separates this process's registry calls
// from changes made to the store by SQLite directly or by a killed child.
struct ToolResult {
  // Stays -1 when the spawn fails, which matches no exit code the tests expect.
  int exit = -1;
  std::string out;
  std::string err;
};

class HvpRegTool : public ::testing::Test {
 protected:
  // Waits for the child to end before reading its two output files, so the result is complete. The
  // files lie in the store's directory and are truncated at each call, so a result holds one run's
  // text only.
  ToolResult Tool(const std::vector<std::string>& args) {
    const std::string outPath = m_store.dir() + "/stdout", errPath = m_store.dir() + "/stderr";
    std::vector<std::string> all{HVP_REG_TOOL};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of all, which must stay unchanged until the spawn.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    ToolResult r;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
      r.exit = hvp::test::Wait(pid);
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = ReadFile(outPath);
    r.err = ReadFile(errPath);
    return r;
  }

  // A member of the fixture, which GoogleTest builds anew for each test, so no test sees another's
  // keys.
  TempStore m_store;
};

// Opens the key, making it if needed; the caller has to close the handle. EXPECT is used because a
// function that returns a value cannot contain ASSERT.
HKEY Create(HKEY root, const std::string& path) {
  HKEY h = nullptr;
  EXPECT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
            ERROR_SUCCESS)
      << path;
  return h;
}

// Stores exactly data.size() bytes and adds no terminator, so callers spell out the NULs they
// want. A failed ASSERT leaves only this function, and the calling test goes on.
void Set(HKEY h, const std::string& name, DWORD type, const std::string& data) {
  ASSERT_EQ(RegSetValueExA(h, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                           static_cast<DWORD>(data.size())),
            ERROR_SUCCESS)
      << name;
}

// Every key and value below `path`, in enumeration order, with exact bytes.
using Entry = std::tuple<std::string, std::string, DWORD, std::string>;
void Snapshot(HKEY key, const std::string& path, std::vector<Entry>* out) {
  // The marker entry records the key itself; without it a key that has no values would leave no
  // trace in the comparison.
  out->emplace_back(path, "<key>", 0, "");
  for (DWORD i = 0;; ++i) {
    char name[1024];
    std::string data(70000, '\0');
    // Both sizes are capacity on the way in and actual length on the way out, so they must be set
    // again for each value.
    DWORD cch = sizeof name, cb = static_cast<DWORD>(data.size()), type = 0;
    const LONG rc = RegEnumValueA(key, i, name, &cch, nullptr, &type,
                                  reinterpret_cast<BYTE*>(data.data()), &cb);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    out->emplace_back(path, std::string(name, cch), type, data.substr(0, cb));
  }
  // Subkeys are numbered separately from values, so the index starts again at 0.
  for (DWORD i = 0;; ++i) {
    char name[1024];
    DWORD cch = sizeof name;
    const LONG rc = RegEnumKeyExA(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    HKEY sub = nullptr;
    ASSERT_EQ(RegOpenKeyExA(key, name, 0, KEY_READ, &sub), ERROR_SUCCESS);
    // Goes depth first, so a key's whole subtree is listed before its next sibling. The path grows
    // by one name per level, as in Round\Trip to Round\Trip\Empty key.
    Snapshot(sub, path + "\\" + std::string(name, cch), out);
    RegCloseKey(sub);
  }
}

// An existing key yields at least its marker entry, so an empty result means that the key could
// not be opened.
std::vector<Entry> SnapshotOf(const char* path) {
  std::vector<Entry> entries;
  HKEY h = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &h) != ERROR_SUCCESS) return entries;
  Snapshot(h, path, &entries);
  RegCloseKey(h);
  return entries;
}

// Counts newlines, so a message lacking its final newline would count as 0 lines.
size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST_F(HvpRegTool, HelpAndUsageErrors) {
  const ToolResult help = Tool({"--help"});
  EXPECT_EQ(help.exit, 0);
  EXPECT_NE(help.out.find("Export format"), std::string::npos);
  EXPECT_NE(help.out.find("Exit status"), std::string::npos);
  // The cases include a number with trailing text, 0x100000000, which is one more than a DWORD can
  // hold, binary data with an odd count of hex digits, deleting a whole root, an unknown option
  // and an export without a file name.
  const std::vector<std::vector<std::string>> usage = {
      {},
      {"frobnicate"},
      {"query"},
      {"query", "HKXX\\Software"},
      {"add", "HKCU\\K", "/t", "REG_DWORD"},
      {"add", "HKCU\\K", "/v", "n", "/t", "REG_DWORD", "/d", "12x"},
      {"add", "HKCU\\K", "/v", "n", "/t", "REG_DWORD", "/d", "0x100000000"},
      {"add", "HKCU\\K", "/v", "n", "/t", "REG_BINARY", "/d", "abc"},
      {"add", "HKCU\\K", "/v", "n", "/t", "REG_WHATEVER"},
      {"add", "HKCU\\K", "/v"},
      {"delete", "HKLM"},
      {"query", "HKCU\\K", "-zap"},
      {"export", "HKCU\\K"},
  };
  for (const auto& args : usage) {
    const ToolResult r = Tool(args);
    // The first case has no arguments at all, hence the guard before args[0].
    EXPECT_EQ(r.exit, 1) << (args.empty() ? "" : args[0]) << " " << r.err;
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
  }
  // None of them wrote anything.
  HKEY h = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "K", 0, KEY_READ, &h), ERROR_FILE_NOT_FOUND);
}

TEST_F(HvpRegTool, AddQueryAndDelete) {
  const std::string key = "HKCU\\SOFTWARE\\HALO Systems, Inc.\\DShow\\Filters\\Deinterlace2";
  struct Case {
    const char* name;
    const char* type;
    const char* data;
    DWORD storedType;
    std::string stored;
    const char* shown;
  };
  // Stored strings with a NUL inside carry an explicit length, since a plain literal would be cut
  // at the first NUL. 42 is 0x2a and is stored as 2a 00 00 00, while the big-endian type keeps 01
  // 02 03 04 in written order. In the list, backslash-zero separates the strings: a\0bc becomes a,
  // NUL, b, c, NUL, NUL, six bytes.
  const Case cases[] = {
      {"Enable", "REG_DWORD", "42", REG_DWORD, std::string("\x2a\0\0\0", 4), "REG_DWORD    0x2a"},
      {"Big", "reg_dword_big_endian", "0x01020304", REG_DWORD_BIG_ENDIAN, "\x01\x02\x03\x04",
       "REG_DWORD_BIG_ENDIAN    0x1020304"},
      {"Quad", "REG_QWORD", "0x1122334455667788", REG_QWORD, "\x88\x77\x66\x55\x44\x33\x22\x11",
       "REG_QWORD    0x1122334455667788"},
      {"Text", "REG_SZ", "hello world", REG_SZ, std::string("hello world\0", 12),
       "REG_SZ    hello world"},
      {"Path", "REG_EXPAND_SZ", "%HOME%\\x", REG_EXPAND_SZ, std::string("%HOME%\\x\0", 9),
       "REG_EXPAND_SZ    %HOME%\\x"},
      {"List", "REG_MULTI_SZ", "a\\0bc", REG_MULTI_SZ, std::string("a\0bc\0\0", 6),
       "REG_MULTI_SZ    a\\0bc"},
      {"Blob", "REG_BINARY", "00ff10", REG_BINARY, std::string("\0\xff\x10", 3),
       "REG_BINARY    00FF10"},
      {"Typed", "0x4000", "beef", 0x4000, "\xbe\xef", "0x00004000    BEEF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Tool({"add", key, "/v", c.name, "/t", c.type, "/d", c.data, "/f"}).exit, 0);
    HKEY h = nullptr;
    // substr(5) removes the leading HKCU and its backslash, since the API takes the root as a
    // handle.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, key.substr(5).c_str(), 0, KEY_READ, &h), ERROR_SUCCESS);
    BYTE buffer[64];
    DWORD size = sizeof buffer, type = 0;
    EXPECT_EQ(RegQueryValueExA(h, c.name, nullptr, &type, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, c.storedType);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), c.stored);
    RegCloseKey(h);
    const ToolResult q = Tool({"query", key, "/v", c.name});
    EXPECT_EQ(q.exit, 0);
    // Name, type and data are separated by four spaces in the query output; the name and first gap
    // are joined here, the rest is in shown.
    EXPECT_NE(q.out.find(std::string(c.name) + "    " + c.shown), std::string::npos) << q.out;
  }
  // No /t is given, and the query below expects REG_SZ as the type.
  ASSERT_EQ(Tool({"add", key, "/ve", "/d", "default"}).exit, 0);
  // Uses the long root name and a lower-case "software", so the lookup has to ignore case; /s has
  // to reach a key three levels further down.
  const ToolResult all = Tool({"query", "HKEY_CURRENT_USER\\software\\HALO Systems, Inc.", "/s"});
  EXPECT_EQ(all.exit, 0);
  EXPECT_NE(all.out.find("(Default)    REG_SZ    default"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("Enable    REG_DWORD    0x2a"), std::string::npos) << all.out;

  EXPECT_EQ(Tool({"query", key, "/v", "Missing"}).exit, 2);
  EXPECT_EQ(Tool({"query", "HKCU\\No\\Such\\Key"}).exit, 2);
  EXPECT_EQ(Tool({"delete", key, "/v", "Missing"}).exit, 2);
  EXPECT_EQ(Tool({"delete", key, "/v", "Enable", "/f"}).exit, 0);
  EXPECT_EQ(Tool({"query", key, "/v", "Enable"}).exit, 2);
  EXPECT_EQ(Tool({"delete", key, "/va"}).exit, 0);
  EXPECT_EQ(Tool({"query", key, "/ve"}).exit, 2);
  // An add without a value makes just the keys, so the delete that follows has to remove a tree
  // with nested subkeys. Deleting it a second time must report not found.
  ASSERT_EQ(Tool({"add", key + "\\Deeper\\Still"}).exit, 0);
  EXPECT_EQ(Tool({"delete", "HKCU\\SOFTWARE\\HALO Systems, Inc.", "/f"}).exit, 0);
  EXPECT_EQ(Tool({"query", "HKCU\\SOFTWARE\\HALO Systems, Inc."}).exit, 2);
  EXPECT_EQ(Tool({"delete", "HKCU\\SOFTWARE\\HALO Systems, Inc."}).exit, 2);
}

TEST_F(HvpRegTool, ExportImportRoundTripsEveryByte) {
  std::string everyByte;
  for (int i = 0; i < 256; ++i) everyByte += static_cast<char>(i);
  // The names use the characters the export format itself gives a meaning to, such as quotes,
  // percent signs, equals signs, brackets and line ends, plus bytes that are not valid UTF-8. Any
  // one left unescaped would change how the file is read back.
  const std::vector<std::string> oddNames = {
      "it's \"quoted\"", "100% %41 %%", "a\\\\b\\\\\\c", "line\nbreak\r\n", "tab\there",
      "=x:y", "; not a comment", "[bracket]", " spaced ", "\xC3\xA4\xFF\x80", "'); DROP TABLE keys; --",
  };
  HKEY top = Create(HKEY_CURRENT_USER, "Round\\Trip");
  Set(top, "", REG_SZ, std::string("default\0", 8));
  Set(top, "None", REG_NONE, "");
  Set(top, "Sz", REG_SZ, std::string("text\0", 5));
  Set(top, "Expand", REG_EXPAND_SZ, std::string("%PATH%\0", 7));
  Set(top, "Binary", REG_BINARY, everyByte);
  Set(top, "Dword", REG_DWORD, std::string("\x01\0\0\0", 4));
  Set(top, "Seg[0]", REG_DWORD, everyByte.substr(0, 64));  // 64 bytes under a DWORD type
  Set(top, "Big", REG_DWORD_BIG_ENDIAN, "\x01\x02\x03\x04");
  Set(top, "Multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5));
  Set(top, "Qword", REG_QWORD, "\x01\x02\x03\x04\x05\x06\x07\x08");
  // The highest possible type number, with data that consists only of line-end characters.
  Set(top, "Odd type", 0xFFFFFFFFu, "\n\r");
  for (const std::string& n : oddNames) Set(top, n, REG_BINARY, n);
  for (const std::string& n : oddNames) {
    if (n.find('\\') != std::string::npos) continue;  // not possible in a key name
    // Makes two levels at once. The text %25 in the name looks like an escaped percent sign and
    // has to come back as these three characters.
    HKEY sub = Create(top, n + "\\Inner %25");
    // The 128 bytes from 0x80 to 0xFF, stored as REG_SZ without a terminator; the round trip must
    // not add one.
    Set(sub, n, REG_SZ, everyByte.substr(128));
    RegCloseKey(sub);
  }
  // A key without values or subkeys survives only if the export writes a line for the key itself.
  RegCloseKey(Create(top, "Empty key"));
  RegCloseKey(top);

  const std::vector<Entry> before = SnapshotOf("Round\\Trip");
  // Guards against comparing two nearly empty lists. The setup makes 54 entries: the top key, its
  // 22 values, three entries for each of ten odd names, and the empty key.
  ASSERT_GT(before.size(), 30u);
  const std::string file = m_store.dir() + "/export.txt";
  ToolResult r = Tool({"export", "HKCU\\round\\trip", file});
  ASSERT_EQ(r.exit, 0) << r.err;
  const std::string text = ReadFile(file);
  // The export may hold only printable ASCII and newlines, so every other byte has to be escaped.
  for (char c : text) ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << static_cast<int>(c);
  EXPECT_EQ(text.rfind("HVP-REG 1\n", 0), 0u);
  // The export was asked for in lower case, yet the file must show the key as it was created.
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Round\\Trip]"), std::string::npos);

  ASSERT_EQ(Tool({"delete", "HKCU\\Round", "/f"}).exit, 0);
  // Proves that the tree is gone, so the match after the import cannot come from leftover keys.
  ASSERT_TRUE(SnapshotOf("Round\\Trip").empty());
  r = Tool({"import", file});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(SnapshotOf("Round\\Trip"), before);
  // Importing again changes nothing.
  ASSERT_EQ(Tool({"import", file}).exit, 0);
  EXPECT_EQ(SnapshotOf("Round\\Trip"), before);
}

TEST_F(HvpRegTool, MalformedImportFilesWriteNothing) {
  // Most of the files below start with this valid key and value and break only afterwards. An
  // import that wrote as it read would leave the key Imported behind, which the loop checks for.
  const std::string good = "HVP-REG 1\n[HKEY_CURRENT_USER\\Imported]\n\"v\"=REG_BINARY:00\n";
  const std::vector<std::string> files = {
      "",
      "[HKEY_CURRENT_USER\\Imported]\n",
      good + "\"w\"=REG_BINARY:0\n",
      good + "\"w\"=REG_BINARY:zz\n",
      good + "\"w\"=REG_NOPE:00\n",
      good + "\"w=REG_BINARY:00\n",
      good + "\"w%G0\"=REG_BINARY:00\n",
      good + "[HKEY_NOWHERE\\X]\n",
      good + "[HKEY_CURRENT_USER\\A\\\\B]\n",
      good + "[HKEY_CURRENT_USER\\A%5CB]\n",
      good + "[HKEY_CURRENT_USER\\A\n",
      good + "garbage\n",
      "HVP-REG 1\n\"v\"=REG_BINARY:00\n",
  };
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string file = m_store.dir() + "/bad.txt";
    WriteFile(file, files[i]);
    const ToolResult r = Tool({"import", file});
    EXPECT_EQ(r.exit, 3);
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("bad.txt"), std::string::npos) << r.err;
    HKEY h = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Imported", 0, KEY_READ, &h), ERROR_FILE_NOT_FOUND);
  }
  EXPECT_EQ(Tool({"import", m_store.dir() + "/missing.txt"}).exit, 3);
  WriteFile(m_store.dir() + "/good.txt", good);
  // The shared beginning is accepted on its own, so the refusals above were caused by what was
  // added to it.
  EXPECT_EQ(Tool({"import", m_store.dir() + "/good.txt"}).exit, 0);
  EXPECT_EQ(Tool({"query", "HKCU\\Imported", "/v", "v"}).exit, 0);
}

TEST_F(HvpRegTool, AStoreThatIsNotARegistryIsReportedAndKept) {
  m_store.Use("notes.txt");
  WriteFile(m_store.path(), "just some notes\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"query", "HKCU\\K"},
        std::vector<std::string>{"add", "HKCU\\K", "/v", "n", "/d", "x"}}) {
    const ToolResult r = Tool(args);
    EXPECT_EQ(r.exit, 3);
    EXPECT_EQ(Lines(r.err), 1u);
    EXPECT_NE(r.err.find("not a registry"), std::string::npos) << r.err;
  }
  // Even the add command must leave a file it does not recognise byte for byte as it was.
  EXPECT_EQ(ReadFile(m_store.path()), "just some notes\n");
}

// Hostile import files: a key nested far deeper than the registry allows, and names holding a NUL
// that would cut them to another key's or value's name. Each is refused whole with one line.
TEST_F(HvpRegTool, DeepKeysAndNulNamesAreRefusedWhole) {
  std::string deep = "HVP-REG 1\n[HKEY_CURRENT_USER\\Deep";
  for (int i = 0; i < 100000; ++i) deep += "\\d";
  deep += "]\n\"v\"=REG_DWORD:01000000\n";
  // why is a piece of the expected error text, which ties each refusal to its own reason and not
  // just to exit code 3. The last case uses a single name of 256 characters.
  struct Case {
    std::string text;
    std::string why;
  } cases[] = {
      {deep, "deeper"},
      {"HVP-REG 1\n[HKEY_CURRENT_USER\\Deep]\n[HKEY_CURRENT_USER\\Deep\\T%00hidden\\sub]\n"
       "\"v\"=REG_SZ:00\n",
       "NUL in key name"},
      {"HVP-REG 1\n[HKEY_CURRENT_USER\\Deep]\n\"a%00b\"=REG_SZ:00\n", "NUL in value name"},
      {"HVP-REG 1\n[HKEY_CURRENT_USER\\Deep\\" + std::string(256, 'n') + "]\n", "longer"},
  };
  for (const Case& c : cases) {
    const std::string file = m_store.dir() + "/hostile.txt";
    WriteFile(file, c.text);
    const ToolResult r = Tool({"import", file});
    EXPECT_EQ(r.exit, 3) << c.why;
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    HKEY h = nullptr;
    // Two of the files open Deep validly before the faulty line, so finding the key would show a
    // partial import.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Deep", 0, KEY_READ, &h), ERROR_FILE_NOT_FOUND)
        << c.why;
  }
}

// A store with keys deeper than any the registry makes, or in a cycle: export and query /s end
// with an error naming the damage, never a crash.
TEST_F(HvpRegTool, ADamagedTreeIsReportedNotFollowed) {
  // Made through the registry calls so that the tables exist and the SQL below has a row to attach
  // its chain to.
  HKEY h = Create(HKEY_CURRENT_USER, "Chain");
  RegCloseKey(h);
  HvpRegistryReset();
  sqlite3* db = nullptr;
  // The inserted rows get ids 100001 to 102000, well away from the few keys already there. Row 1
  // has Chain as its parent and each later row the id before it, as 100002 under 100001.
  ASSERT_EQ(sqlite3_open(m_store.path().c_str(), &db), SQLITE_OK);
  // 2,000 levels below HKCU\Chain, written behind the registry's back.
  ASSERT_EQ(sqlite3_exec(db,
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
                         " WHERE i < 2000) INSERT INTO keys(id, parent, name, name_folded)"
                         " SELECT 100000 + i, CASE i WHEN 1 THEN (SELECT id FROM keys"
                         " WHERE name = 'Chain') ELSE 100000 + i - 1 END, 'c', 'C' FROM n;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Closed before the tool starts, so this connection cannot hold up the tool's own access to the
  // file.
  sqlite3_close(db);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"export", "HKCU\\Chain", m_store.dir() + "/out.txt"},
        std::vector<std::string>{"query", "HKCU\\Chain", "/s"}}) {
    const ToolResult r = Tool(args);
    EXPECT_EQ(r.exit, 3) << args[0];
    EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
  }
  ASSERT_EQ(sqlite3_open(m_store.path().c_str(), &db), SQLITE_OK);
  // The machine root its own parent.
  ASSERT_EQ(sqlite3_exec(db, "UPDATE keys SET parent = 1 WHERE id = 1;", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"export", "HKLM", m_store.dir() + "/out.txt"},
        std::vector<std::string>{"query", "HKLM", "/s"}}) {
    const ToolResult r = Tool(args);
    EXPECT_EQ(r.exit, 3) << args[0];
    EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
  }
  // Both failed exports named this file, and neither may leave even a part of it.
  EXPECT_FALSE(std::filesystem::exists(m_store.dir() + "/out.txt"));
}

// Killed at random points, an import leaves all of the file or none of it, and an export leaves
// the old file or the complete new one; neither leaves a temporary behind.
TEST_F(HvpRegTool, KilledImportsAndExportsLeaveAllOrNothing) {
  constexpr int kKeys = 400;
  std::string text = "HVP-REG 1\n";
  for (int i = 0; i < kKeys; ++i) {
    text += "[HKEY_CURRENT_USER\\Imp\\k" + std::to_string(i) + "]\n\"v\"=REG_DWORD:01000000\n";
  }
  const std::string file = m_store.dir() + "/imp.txt";
  WriteFile(file, text);
  const std::string exported = m_store.dir() + "/exported.txt";
  // The old text shows whether an export has replaced the file yet.
  WriteFile(exported, "old\n");
  // The fixed seed repeats the same delays in every run, though where a kill lands still depends
  // on the machine's timing.
  std::mt19937 random(1224);
  // Even rounds kill an import and odd rounds an export, six of each. The counter hides the
  // function of the same name, which is why the call below is written with a leading ::.
  for (int kill = 0; kill < 12; ++kill) {
    const bool import = kill % 2 == 0;
    std::vector<std::string> args{HVP_REG_TOOL};
    if (import) {
      args.insert(args.end(), {"import", file});
    } else {
      args.insert(args.end(), {"export", "HKCU\\Imp", exported});
    }
    const pid_t child = hvp::test::Spawn(args);
    ASSERT_GT(child, 0);
    // Waits between 0 and 29,999 microseconds, so kills can fall at different stages of the
    // child's work.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
    ::kill(child, SIGKILL);
    // Reaps the child, so it has surely ended before the store and the export are examined.
    hvp::test::Wait(child);
    HvpRegistryReset();
    HKEY h = nullptr;
    // Stays 0 when the key does not exist, which counts as nothing imported. After one import has
    // completed, later rounds have to keep finding all 400.
    DWORD subKeys = 0;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Imp", 0, KEY_READ, &h) == ERROR_SUCCESS) {
      ASSERT_EQ(RegQueryInfoKeyA(h, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr),
                ERROR_SUCCESS);
      RegCloseKey(h);
    }
    EXPECT_TRUE(subKeys == 0 || subKeys == kKeys) << subKeys;
    const std::string out = ReadFile(exported);
    EXPECT_TRUE(out == "old\n" || out.find("[HKEY_CURRENT_USER\\Imp\\k99]") != std::string::npos)
        << out.size();
    if (out != "old\n") {
      // Every key in the file has this same value line, so a complete export ends with it
      // whichever key comes last, and one cut off inside a line does not.
      const std::string last = "\"v\"=REG_DWORD:01000000\n";
      ASSERT_GE(out.size(), last.size());
      EXPECT_EQ(out.substr(out.size() - last.size()), last);
    }
  }
  // A kill between naming the finished file and renaming it may leave it; the next write of the
  // same file removes such leftovers of dead processes.
  ASSERT_EQ(Tool({"import", file}).exit, 0);
  ASSERT_EQ(Tool({"export", "HKCU\\Imp", exported}).exit, 0);
  for (const auto& entry : std::filesystem::directory_iterator(m_store.dir())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.find("tmp") == std::string::npos && name.find(".~") == std::string::npos)
        << name;
  }
}

}  // namespace
