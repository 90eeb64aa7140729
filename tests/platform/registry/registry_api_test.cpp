// The Reg* calls against a real store file: keys, values, names, enumeration, access, handles.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/platform/registry/registry_test_env.h"

namespace {

// Checks the registry calls against a store that the fixture holds for one test at a time,
// comparing return codes, sizes and bytes. Create, Open, Set and Get wrap the calls that the tests
// repeat, while SubKeys and ValueNames turn enumeration into vectors, so one comparison covers
// both content and order. Create and Open record a failure but still return the handle variable,
// so the test carries on after it. Handles are plain values that the tests must close themselves.
// Tests that need a fresh read close the key, call HvpRegistryReset and open it again.
constexpr const char* kFilterKey = "SOFTWARE\\HALO Systems, Inc.\\DShow\\Filters\\Deinterlace2";

// The explicit length keeps embedded and trailing NULs: Bytes("hello\0", 6) is five letters and a
// NUL, where a plain conversion from const char* would stop at five.
std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

// Uses EXPECT_EQ because the fatal ASSERT macros only work in functions returning void.
HKEY Create(HKEY root, const char* path, REGSAM sam = KEY_ALL_ACCESS, DWORD* disposition = nullptr) {
  HKEY h = nullptr;
  EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, sam, nullptr, &h,
                            disposition),
            ERROR_SUCCESS)
      << path;
  return h;
}

HKEY Open(HKEY root, const char* path, REGSAM sam = KEY_READ) {
  HKEY h = nullptr;
  EXPECT_EQ(RegOpenKeyExA(root, path, 0, sam, &h), ERROR_SUCCESS) << path;
  return h;
}

// Passes exactly data.size() bytes and adds no terminator, so "abc" under REG_SZ is written as
// three bytes.
LONG Set(HKEY h, const char* name, DWORD type, const std::string& data) {
  return RegSetValueExA(h, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                        static_cast<DWORD>(data.size()));
}

// The value's type and bytes through the size query and a second read.
LONG Get(HKEY h, const char* name, DWORD* type, std::string* data) {
  DWORD size = 0;
  LONG rc = RegQueryValueExA(h, name, nullptr, type, nullptr, &size);
  // Leaves *data untouched on this path, so callers must look at the return code before the data.
  if (rc != ERROR_SUCCESS) return rc;
  // An empty value gives a zero-length string, whose data() is still non-null, so the second call
  // stays a read and does not become another size query.
  std::string buffer(size, '\0');
  rc = RegQueryValueExA(h, name, nullptr, type, reinterpret_cast<BYTE*>(buffer.data()), &size);
  *data = buffer.substr(0, size);
  return rc;
}

std::vector<std::string> SubKeys(HKEY h) {
  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    char name[256];
    // Reset on every pass because the call replaces it with the name's length. After a name such
    // as "b" it would be 1, too small for the next one.
    DWORD cch = sizeof name;
    const LONG rc = RegEnumKeyExA(h, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    EXPECT_EQ(rc, ERROR_SUCCESS);
    // An error other than the end marker must also leave the loop, or a lasting failure would
    // repeat for ever.
    if (rc != ERROR_SUCCESS) break;
    names.emplace_back(name, cch);
  }
  return names;
}

// Same walk as SubKeys, but for values. The type, data and size arguments are null, so values of
// any size can be listed by name.
std::vector<std::string> ValueNames(HKEY h) {
  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD cch = sizeof name;
    const LONG rc = RegEnumValueA(h, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    EXPECT_EQ(rc, ERROR_SUCCESS);
    if (rc != ERROR_SUCCESS) break;
    names.emplace_back(name, cch);
  }
  return names;
}

class RegistryApi : public ::testing::Test {
 protected:
  // gtest builds a new fixture object for each TEST_F, so this member is constructed before the
  // test body and destroyed after it.
  hvp::test::TempStore m_store;
};

TEST_F(RegistryApi, CreateMakesEveryLevelAndReportsDisposition) {
  DWORD disposition = 0;
  HKEY h = Create(HKEY_LOCAL_MACHINE, kFilterKey, KEY_ALL_ACCESS, &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
  // The same path in other letter case must reach the key made above, which the disposition
  // proves.
  h = Create(HKEY_LOCAL_MACHINE, "software\\halo systems, inc.\\DSHOW\\filters\\deinterlace2",
             KEY_ALL_ACCESS, &disposition);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(h);
  // Only the deepest key was asked for, so these opens show that its parents were made too. The
  // last path ends in a backslash, which is accepted, unlike the leading and doubled ones in
  // MalformedPathsAreRefused.
  for (const char* level : {"SOFTWARE\\HALO Systems, Inc.", "SOFTWARE\\HALO Systems, Inc.\\DShow",
                            "SOFTWARE\\HALO Systems, Inc.\\DShow\\Filters\\"}) {
    RegCloseKey(Open(HKEY_LOCAL_MACHINE, level));
  }
  HKEY missing = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nobody", 0, KEY_READ, &missing),
            ERROR_FILE_NOT_FOUND);
  // The variable started as null, so this shows that the failed open handed out no handle.
  EXPECT_EQ(missing, nullptr);
  // HKCU is a tree of its own.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kFilterKey, 0, KEY_READ, &missing),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryApi, MalformedPathsAreRefused) {
  HKEY h = nullptr;
  // Once the C++ escapes are resolved these are a leading backslash, a doubled one, a lone one,
  // and a run of three between two names.
  for (const char* path : {"\\SOFTWARE", "SOFTWARE\\\\X", "\\", "A\\\\\\B"}) {
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                              nullptr),
              ERROR_BAD_PATHNAME)
        << path;
  }
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "X", 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &h, nullptr),
            ERROR_INVALID_PARAMETER);
  // A refused path must not leave its valid first part behind: "SOFTWARE" or "A" would show up
  // here if levels were created before the whole path was checked.
  EXPECT_EQ(SubKeys(HKEY_CURRENT_USER), std::vector<std::string>{});
}

TEST_F(RegistryApi, ValuesKeepExactlyTheBytesWritten) {
  struct Case {
    const char* name;
    DWORD type;
    std::string data;
  };
  const std::string segment(64, '\x5A');
  // Type and size deliberately disagree in places: REG_DWORD carries 64, 4 and 1 bytes, and one
  // string lacks its terminator. The type is a label returned as given, not a rule for the data.
  // NULs, 0xFF and the CR LF pair would expose any handling of the data as text.
  const Case cases[] = {
      {"Seg[0]", REG_DWORD, segment},  // a 64-byte record under a DWORD type
      {"Enable", REG_DWORD, Bytes("\x01\x00\x00\x00", 4)},
      {"Short", REG_DWORD, Bytes("\x07", 1)},
      {"Text", REG_SZ, Bytes("hello\0", 6)},
      {"Unterminated", REG_SZ, "abc"},
      {"Expand", REG_EXPAND_SZ, Bytes("%HOME%\\x\0", 9)},
      {"Multi", REG_MULTI_SZ, Bytes("a\0bc\0\0", 6)},
      {"Quad", REG_QWORD, Bytes("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
      {"Binary", REG_BINARY, Bytes("\x00\xFF\x00\x80\r\n", 6)},
      {"Empty", REG_BINARY, ""},
      {"None", REG_NONE, Bytes("\0\0", 2)},
      {"Odd type", 0x12345678u, "x"},
  };
  HKEY h = Create(HKEY_LOCAL_MACHINE, kFilterKey);
  for (const Case& c : cases) ASSERT_EQ(Set(h, c.name, c.type, c.data), ERROR_SUCCESS) << c.name;
  RegCloseKey(h);
  HvpRegistryReset();  // read back through a new connection
  h = Open(HKEY_LOCAL_MACHINE, kFilterKey);
  for (const Case& c : cases) {
    DWORD type = 0;
    std::string data;
    ASSERT_EQ(Get(h, c.name, &type, &data), ERROR_SUCCESS) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(data, c.data) << c.name;
  }
  RegCloseKey(h);
}

TEST_F(RegistryApi, QueryFollowsTheSizeProtocol) {
  HKEY h = Create(HKEY_CURRENT_USER, "Q");
  ASSERT_EQ(Set(h, "V", REG_BINARY, "12345678"), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  EXPECT_EQ(RegQueryValueExA(h, "V", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(size, 8u);
  // With no output wanted at all, the call still answers whether the value exists.
  EXPECT_EQ(RegQueryValueExA(h, "V", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  BYTE buffer[16] = {};
  // Four bytes cannot hold the eight stored, so the call fails and reports the size needed. The
  // caller can then retry with that size, as the next step does with exactly 8.
  size = 4;
  EXPECT_EQ(RegQueryValueExA(h, "V", nullptr, &type, buffer, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 8u);
  size = 8;
  EXPECT_EQ(RegQueryValueExA(h, "V", nullptr, &type, buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(Bytes(buffer, size), "12345678");
  size = sizeof buffer;
  EXPECT_EQ(RegQueryValueExA(h, "Missing", nullptr, &type, buffer, &size), ERROR_FILE_NOT_FOUND);
  // A buffer without a size gives the call no bound for writing, so it is refused even though the
  // value exists.
  EXPECT_EQ(RegQueryValueExA(h, "V", nullptr, &type, buffer, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegDeleteValueA(h, "Missing"), ERROR_FILE_NOT_FOUND);
  // Deletes "V" through its lowercase spelling; the query that follows confirms that it is gone.
  EXPECT_EQ(RegDeleteValueA(h, "v"), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(h, "V", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(h);
}

TEST_F(RegistryApi, NullAndEmptyNamesAreTheDefaultValue) {
  HKEY h = Create(HKEY_CLASSES_ROOT, "CLSID\\{00000000-0000-0000-0000-000000000001}\\InprocServer32");
  ASSERT_EQ(Set(h, nullptr, REG_SZ, Bytes("/opt/m.so\0", 10)), ERROR_SUCCESS);
  DWORD type = 0;
  std::string data;
  EXPECT_EQ(Get(h, "", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(data, Bytes("/opt/m.so\0", 10));
  // Swaps the spellings: the first round wrote with null and read with "", this one does the
  // reverse. The new data is 6 bytes against 10 before, so leftover old bytes would be noticed.
  ASSERT_EQ(Set(h, "", REG_SZ, Bytes("/b.so\0", 6)), ERROR_SUCCESS);
  EXPECT_EQ(Get(h, nullptr, &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(data, Bytes("/b.so\0", 6));
  // A single empty name proves that both spellings hit one value, not two.
  EXPECT_EQ(ValueNames(h), std::vector<std::string>{""});
  RegCloseKey(h);
  // HKEY_CLASSES_ROOT is HKLM\SOFTWARE\Classes.
  h = Open(HKEY_LOCAL_MACHINE,
           "SOFTWARE\\Classes\\CLSID\\{00000000-0000-0000-0000-000000000001}\\InprocServer32");
  EXPECT_EQ(Get(h, nullptr, &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(data, Bytes("/b.so\0", 6));
  RegCloseKey(h);
}

TEST_F(RegistryApi, NamesAreCaseInsensitiveAndCasePreserving) {
  HKEY h = Create(HKEY_CURRENT_USER, "MixedCase\\Inner");
  // Four ASCII characters stand in for the four bytes of a DWORD, since Set adds no terminator.
  ASSERT_EQ(Set(h, "Enable", REG_DWORD, "1111"), ERROR_SUCCESS);
  ASSERT_EQ(Set(h, "Second", REG_DWORD, "2222"), ERROR_SUCCESS);
  ASSERT_EQ(Set(h, "ENABLE", REG_DWORD, "3333"), ERROR_SUCCESS);  // overwrites, keeps spelling
  RegCloseKey(h);
  h = Open(HKEY_CURRENT_USER, "mixedcase\\INNER");
  DWORD type = 0;
  std::string data;
  EXPECT_EQ(Get(h, "enable", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(data, "3333");
  // "ENABLE" changed the data of the first value but neither its spelling nor its position, and it
  // added no third entry.
  EXPECT_EQ(ValueNames(h), (std::vector<std::string>{"Enable", "Second"}));
  RegCloseKey(h);
  EXPECT_EQ(SubKeys(HKEY_CURRENT_USER), std::vector<std::string>{"MixedCase"});
  // Folding is ASCII only: other bytes compare exactly.
  RegCloseKey(Create(HKEY_CURRENT_USER, "\xC3\xA4"));  // a-umlaut
  HKEY other = nullptr;
  // These bytes are the UTF-8 capital of the letter created above, so a match here would mean that
  // folding reached beyond ASCII.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "\xC3\x84", 0, KEY_READ, &other), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryApi, SubkeysEnumerateByNameAndValuesByCreation) {
  HKEY h = Create(HKEY_CURRENT_USER, "Order");
  // Created out of order so that sorting has to happen. Compared in uppercase, "A10" comes before
  // "A2" because '1' sorts before '2', and '_' (0x5F) follows 'C' (0x43). Folding to lowercase
  // would put '_' before 'a' (0x61).
  for (const char* name : {"b", "_x", "C", "a10", "a2"}) RegCloseKey(Create(h, name));
  // Uppercase ordering puts '_' after the letters, as Windows does.
  EXPECT_EQ(SubKeys(h), (std::vector<std::string>{"a10", "a2", "b", "C", "_x"}));
  for (const char* name : {"z", "y", "x"}) ASSERT_EQ(Set(h, name, REG_SZ, name), ERROR_SUCCESS);
  ASSERT_EQ(Set(h, "Y", REG_SZ, "again"), ERROR_SUCCESS);  // keeps its place
  // The order goes from z, y, x to y, x after the delete, and then to y, x, w. A new value joins
  // the end and does not take the freed place.
  ASSERT_EQ(RegDeleteValueA(h, "z"), ERROR_SUCCESS);
  ASSERT_EQ(Set(h, "w", REG_SZ, "w"), ERROR_SUCCESS);
  EXPECT_EQ(ValueNames(h), (std::vector<std::string>{"y", "x", "w"}));

  // Three chars hold "_x" and its terminator but not "a10", so one buffer serves both the failing
  // and the successful calls.
  char name[3];
  DWORD cch = sizeof name;  // "a10" needs 4 chars with its terminator
  EXPECT_EQ(RegEnumKeyExA(h, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  EXPECT_EQ(cch, 3u);
  cch = sizeof name;
  // Starts non-zero so that the zero check below proves the call wrote the time.
  FILETIME time{1, 1};
  EXPECT_EQ(RegEnumKeyExA(h, 4, name, &cch, nullptr, nullptr, nullptr, &time), ERROR_SUCCESS);
  EXPECT_EQ(std::string(name), "_x");
  EXPECT_EQ(time.dwLowDateTime | time.dwHighDateTime, 0u);
  cch = sizeof name;
  // Five subkeys occupy indexes 0 to 4, so 5 is the first one past the end.
  EXPECT_EQ(RegEnumKeyExA(h, 5, name, &cch, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
  // The name "y" fits but two bytes cannot hold its data, so the data size alone causes
  // ERROR_MORE_DATA here.
  DWORD type = 0, size = 2;
  BYTE data[8];
  cch = sizeof name;
  EXPECT_EQ(RegEnumValueA(h, 0, name, &cch, nullptr, &type, data, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 5u);  // "again", as written
  size = sizeof data;
  cch = sizeof name;
  EXPECT_EQ(RegEnumValueA(h, 2, name, &cch, nullptr, &type, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(Bytes(data, size), "w");
  EXPECT_EQ(type, REG_SZ);

  // The maxima count no terminators: 3 is "a10", 1 is any of the value names, and 5 is "again",
  // stored in "y" by the write to "Y".
  DWORD subKeys = 0, maxSubKey = 0, values = 0, maxName = 0, maxData = 0;
  EXPECT_EQ(RegQueryInfoKeyA(h, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &values,
                             &maxName, &maxData, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 5u);
  EXPECT_EQ(maxSubKey, 3u);
  EXPECT_EQ(values, 3u);
  EXPECT_EQ(maxName, 1u);
  EXPECT_EQ(maxData, 5u);
  RegCloseKey(h);
}

TEST_F(RegistryApi, OddNamesAreStoredAsNames) {
  // Quotes, percent signs, SQL fragments, outer spaces, a tab and non-ASCII bytes must all come
  // back unchanged. None holds a backslash, so each can also serve as a single key level.
  const std::vector<std::string> names = {
      "it's \"quoted\"",       "100% %s %n %%",       "'); DROP TABLE keys; --",
      "x\" OR 1=1 --",         "Robert'); DELETE FROM \"values\"; --",
      " spaced ",              "\xC3\x84pfel",        "tab\there",
  };
  HKEY h = Create(HKEY_CURRENT_USER, "Odd");
  for (const std::string& n : names) {
    ASSERT_EQ(Set(h, n.c_str(), REG_SZ, n), ERROR_SUCCESS) << n;
    RegCloseKey(Create(h, n.c_str()));
  }
  // Backslash runs are part of a value name (only key paths split on them).
  ASSERT_EQ(Set(h, "a\\\\b\\", REG_SZ, "bs"), ERROR_SUCCESS);
  RegCloseKey(h);
  HvpRegistryReset();
  h = Open(HKEY_CURRENT_USER, "Odd");
  // Values enumerate in creation order, so the expected list is the names as written, followed by
  // the backslash name that was set last.
  std::vector<std::string> expectedValues = names;
  expectedValues.push_back("a\\\\b\\");
  EXPECT_EQ(ValueNames(h), expectedValues);
  // Compares only the count because subkeys come back sorted by name, not in the order of this
  // list. The backslash name is absent since it was only set as a value.
  EXPECT_EQ(SubKeys(h).size(), names.size());
  for (const std::string& n : names) {
    DWORD type = 0;
    std::string data;
    EXPECT_EQ(Get(h, n.c_str(), &type, &data), ERROR_SUCCESS) << n;
    EXPECT_EQ(data, n);
    RegCloseKey(Open(h, n.c_str()));
  }
  RegCloseKey(h);
}

TEST_F(RegistryApi, DeleteKeyRefusesSubkeysAndDeleteTreeRemovesAll) {
  HKEY h = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\T\\A\\B");
  ASSERT_EQ(Set(h, "v", REG_DWORD, "1234"), ERROR_SUCCESS);
  RegCloseKey(h);
  // A still contains B, so it can be deleted only after B, as the two successful calls below do.
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\T\\A"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\T\\Nope"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\T\\a\\b"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\T\\A"), ERROR_SUCCESS);
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\T\\A", 0, KEY_READ, &gone),
            ERROR_FILE_NOT_FOUND);
  // A recreated key starts empty.
  h = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\T\\A\\B");
  DWORD type = 0;
  std::string data;
  // The path exists again, but the value set before the deletion must not return with it.
  EXPECT_EQ(Get(h, "v", &type, &data), ERROR_FILE_NOT_FOUND);
  RegCloseKey(h);

  RegCloseKey(Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\T\\C\\D\\E"));
  h = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\T");
  ASSERT_EQ(Set(h, "top", REG_DWORD, "1234"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeA(h, nullptr), ERROR_SUCCESS);  // empties, keeps the key
  EXPECT_EQ(SubKeys(h), std::vector<std::string>{});
  EXPECT_EQ(ValueNames(h), std::vector<std::string>{});
  RegCloseKey(h);
  // Given a name, the call removes that key as well; with null above it only emptied the key
  // behind the handle.
  EXPECT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\T"), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", 0, KEY_READ, &gone),
            ERROR_FILE_NOT_FOUND);
  // An empty path means the key of the handle itself, here a predefined root.
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED);  // a root stays
}

TEST_F(RegistryApi, AccessRightsOfTheHandleAreEnforced) {
  HKEY w = Create(HKEY_CURRENT_USER, "Rights\\Child");
  ASSERT_EQ(Set(w, "v", REG_DWORD, "1234"), ERROR_SUCCESS);
  RegCloseKey(w);
  HKEY r = Open(HKEY_CURRENT_USER, "Rights", KEY_READ);
  HKEY sub = nullptr;
  EXPECT_EQ(Set(r, "v", REG_DWORD, "9999"), ERROR_ACCESS_DENIED);
  // "v" lives in Child, not in Rights, yet the answer is access denied and not file not found:
  // rights are checked before the value is looked up.
  EXPECT_EQ(RegDeleteValueA(r, "v"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyExA(r, "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(r, "Child"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteTreeA(r, "Child"), ERROR_ACCESS_DENIED);
  // Opening an existing key through RegCreateKeyExA needs no create right.
  DWORD disposition = 0;
  EXPECT_EQ(RegCreateKeyExA(r, "Child", 0, nullptr, 0, KEY_READ, nullptr, &sub, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  DWORD type = 0;
  std::string data;
  EXPECT_EQ(Get(sub, "v", &type, &data), ERROR_SUCCESS);
  // The original data shows that the refused delete of Child, alone or as a tree, changed nothing.
  EXPECT_EQ(data, "1234");
  RegCloseKey(sub);
  RegCloseKey(r);

  // KEY_WRITE does not include the right to query values, so reading and enumerating fail while
  // setting works.
  HKEY wo = Open(HKEY_CURRENT_USER, "Rights\\Child", KEY_WRITE);
  EXPECT_EQ(Get(wo, "v", &type, &data), ERROR_ACCESS_DENIED);
  char name[8];
  DWORD cch = sizeof name;
  EXPECT_EQ(RegEnumValueA(wo, 0, name, &cch, nullptr, nullptr, nullptr, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(Set(wo, "v", REG_DWORD, "5678"), ERROR_SUCCESS);
  RegCloseKey(wo);
}

TEST_F(RegistryApi, UnknownAndDeletedHandles) {
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x12345))),
            ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
  HKEY h = Create(HKEY_CURRENT_USER, "Doomed");
  // A second handle shows that deletion affects every handle open on the key, not just one of
  // them.
  HKEY other = Open(HKEY_CURRENT_USER, "Doomed", KEY_ALL_ACCESS);
  ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Doomed"), ERROR_SUCCESS);
  RegCloseKey(Create(HKEY_CURRENT_USER, "Doomed"));  // same name, another key
  DWORD type = 0;
  std::string data;
  // Handles follow the key they were opened on, not its path, so the new "Doomed" must not receive
  // this write.
  EXPECT_EQ(Set(h, "v", REG_DWORD, "1234"), ERROR_KEY_DELETED);
  EXPECT_EQ(Get(other, "v", &type, &data), ERROR_KEY_DELETED);
  HKEY sub = nullptr;
  EXPECT_EQ(RegCreateKeyExA(h, "S", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
            ERROR_KEY_DELETED);
  EXPECT_EQ(RegQueryInfoKeyA(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr),
            ERROR_KEY_DELETED);
  // A handle to a deleted key still has to be closed, and that succeeds once.
  EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(h), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(other), ERROR_SUCCESS);
  // Once closed, the handle is unknown, which takes precedence over the key having been deleted.
  EXPECT_EQ(Set(h, "v", REG_DWORD, "1234"), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(RegistryApi, ThreadsWritingAtOnceLoseNothing) {
  constexpr int kThreads = 6, kValues = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Captures t by value, since the loop goes on changing it while the threads run.
    threads.emplace_back([t] {
      for (int i = 0; i < kValues; ++i) {
        HKEY h = nullptr;
        // All threads race to create the same two levels. A failed ASSERT here returns from the
        // lambda only, so it ends one thread's work and the others continue.
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Threads\\Shared", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        // Names run from "t0.0" to "t5.39" without repeats, so no write replaces another and a
        // lost one lowers the count.
        const std::string name = "t" + std::to_string(t) + "." + std::to_string(i);
        ASSERT_EQ(Set(h, name.c_str(), REG_SZ, name), ERROR_SUCCESS);
        DWORD type = 0;
        std::string data;
        EXPECT_EQ(Get(h, name.c_str(), &type, &data), ERROR_SUCCESS);
        EXPECT_EQ(data, name);
        ASSERT_EQ(RegCloseKey(h), ERROR_SUCCESS);
      }
    });
  }
  // Joining first makes the count below final; destroying a thread that is still joinable would
  // also end the process.
  for (std::thread& t : threads) t.join();
  HKEY h = Open(HKEY_CURRENT_USER, "Threads\\Shared");
  DWORD values = 0;
  EXPECT_EQ(RegQueryInfoKeyA(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                             nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  // 6 threads times 40 values gives 240.
  EXPECT_EQ(values, static_cast<DWORD>(kThreads * kValues));
  RegCloseKey(h);
}

}  // namespace
