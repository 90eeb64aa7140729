/*
 * Checks that writing a profile changes just the lines concerned and keeps the remaining text byte
 * for byte. Most tests write a known file, make one or more calls, and compare the whole file with
 * the expected text. Passing null for the value deletes a key, and null for the key deletes a
 * section. The failure tests also check the last error, that the old contents survive, and that no
 * temporary file stays behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/hresult.h"
#include "platform/kernel/last_error.h"
#include "platform/profile/profile.h"
#include "tests/platform/profile/profile_test_files.h"

namespace {

using hvp::profile::test::Crlf;
using hvp::profile::test::ReadText;
using hvp::profile::test::TempDir;
using hvp::profile::test::WriteText;

// The order of the names is whatever the file system gives, so callers compare lists of at most
// one entry or look only at the size.
std::vector<std::string> Entries(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(e.path().filename().string());
  }
  return names;
}

// Replaces the first occurrence only. If the text is not found, the test is marked failed, so that
// a mistyped expectation does not pass as "unchanged".
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The blanks, the comments and the doubled key are there to be disturbed: each edit must leave
// those it does not concern as they are.
const std::string kBase =
    "; profile written by hand\n"
    "[Filter A]\n"
    "Name = Alpha\n"
    "  Count=3\n"
    "\n"
    "; about B\n"
    "[Filter B]\n"
    "dup = first\n"
    "Dup = second\n"
    "; note at the end of B\n"
    "\n"
    "\n"
    "[Other]\n"
    "x=1\n";

struct WriteCase {
  const char* app;
  const char* key;
  const char* value;
  std::string expected;
};

// A new key goes after the last key line of its section, ahead of trailing comments and blank
// lines, so Added lands before the note at the end of B. Setting a doubled key changes the first
// line only, while deleting it removes both. Deleting a section takes everything up to the next
// header, but "; about B" stays because it stands above the header. Deleting what is not there
// succeeds and changes nothing.
std::vector<WriteCase> WriteCases() {
  return {
      {"Filter A", "name", "Omega", Replace(kBase, "Name = Alpha", "Name = Omega")},
      {"filter a", "COUNT", "4", Replace(kBase, "  Count=3", "  Count=4")},
      {" Filter A\t", " Name ", "Spaced", Replace(kBase, "Name = Alpha", "Name = Spaced")},
      {"Filter B", "DUP", "third", Replace(kBase, "dup = first", "dup = third")},
      {"Filter A", "New", "n", Replace(kBase, "  Count=3\n", "  Count=3\nNew=n\n")},
      {"Filter B", "Added", "a", Replace(kBase, "Dup = second\n", "Dup = second\nAdded=a\n")},
      {"Fresh", "k", "v", kBase + "[Fresh]\nk=v\n"},
      {"Filter B", "dup", nullptr, Replace(kBase, "dup = first\nDup = second\n", "")},
      {"Filter B", nullptr, nullptr,
       Replace(kBase, "[Filter B]\ndup = first\nDup = second\n; note at the end of B\n\n\n", "")},
      {"Filter B", nullptr, "ignored",
       Replace(kBase, "[Filter B]\ndup = first\nDup = second\n; note at the end of B\n\n\n", "")},
      {"Filter A", "Name", "Alpha", kBase},
      {"Filter A", "Missing", nullptr, kBase},
      {"Missing", nullptr, nullptr, kBase},
  };
}

class ProfileWriteTest : public ::testing::TestWithParam<bool> {
 protected:
  // Gives the sample and the expected text the same line ends, so a write that adds the wrong kind
  // to a CR LF file fails the comparison.
  std::string Styled(const std::string& text) const { return GetParam() ? Crlf(text) : text; }
  TempDir m_dir;
  std::string m_file = m_dir.File("edit.ini");
};

TEST_P(ProfileWriteTest, EditsOnlyTheLinesConcerned) {
  for (const WriteCase& c : WriteCases()) {
    SCOPED_TRACE(std::string(c.app) + "/" + (c.key ? c.key : "(null)") + "=" +
                 (c.value ? c.value : "(null)"));
    // Every case starts from the full sample again, so no edit depends on an earlier one.
    WriteText(m_file, Styled(kBase));
    EXPECT_TRUE(WritePrivateProfileStringA(c.app, c.key, c.value, m_file.c_str()));
    EXPECT_EQ(ReadText(m_file), Styled(c.expected));
    EXPECT_EQ(Entries(m_dir), std::vector<std::string>{"edit.ini"}) << "temporary file left";
  }
}

TEST_P(ProfileWriteTest, EndsAnUnterminatedLastLineBeforeAddingLines) {
  const std::string nl = GetParam() ? "\r\n" : "\n";
  // Changing the last line in place leaves it without a line end, as it was. Adding a line first
  // ends the old one, since otherwise the result would be "a=1b=2", and the new line gets an end
  // too.
  struct Case {
    const char* app;
    const char* key;
    std::string expected;
  } cases[] = {{"s", "a", "[s]" + nl + "a=2"},
               {"s", "b", "[s]" + nl + "a=1" + nl + "b=2" + nl},
               {"t", "k", "[s]" + nl + "a=1" + nl + "[t]" + nl + "k=2" + nl}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    WriteText(m_file, "[s]" + nl + "a=1");
    EXPECT_TRUE(WritePrivateProfileStringA(c.app, c.key, "2", m_file.c_str()));
    EXPECT_EQ(ReadText(m_file), c.expected);
  }
}

// Names the two runs lf and crlf in the test output instead of by number.
INSTANTIATE_TEST_SUITE_P(LineEndings, ProfileWriteTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "crlf" : "lf"; });

TEST(ProfileWriteFileTest, WritesToTheFirstOfDuplicateSectionsAndDeletesThemAll) {
  TempDir dir;
  const std::string file = dir.File("dup.ini");
  WriteText(file, "[s]\na=1\n[x]\n[S]\nb=2\n");
  // The key b exists only in the second section, yet the write adds it to the first. Reads look in
  // the first section too, so they return 3, and the old b=2 remains but is hidden.
  ASSERT_TRUE(WritePrivateProfileStringA("s", "b", "3", file.c_str()));
  EXPECT_EQ(ReadText(file), "[s]\na=1\nb=3\n[x]\n[S]\nb=2\n");
  EXPECT_EQ(GetPrivateProfileIntA("S", "b", 0, file.c_str()), 3u);
  ASSERT_TRUE(WritePrivateProfileStringA("S", nullptr, nullptr, file.c_str()));
  EXPECT_EQ(ReadText(file), "[x]\n");
}

TEST(ProfileWriteFileTest, CreatesAMissingFileButNotForADeletion) {
  TempDir dir;
  const std::string file = dir.File("new.ini");
  // Deleting from a file that does not exist has nothing to do: it succeeds and must not leave an
  // empty file.
  EXPECT_TRUE(WritePrivateProfileStringA("s", "k", nullptr, file.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringA("s", nullptr, nullptr, file.c_str()));
  EXPECT_FALSE(std::filesystem::exists(file));
  ASSERT_TRUE(WritePrivateProfileStringA("s", "k", "v", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("t", "k", "w", file.c_str()));
  // By now [t] follows [s], so the new key has to be inserted in the middle and not appended to
  // the file. An empty value still writes the key, unlike a null one.
  ASSERT_TRUE(WritePrivateProfileStringA("s", "k2", "", file.c_str()));
  EXPECT_EQ(ReadText(file), "[s]\nk=v\nk2=\n[t]\nk=w\n");
}

TEST(ProfileWriteFileTest, ValuesReadBackAsWritten) {
  TempDir dir;
  const std::string file = dir.File("values.ini");
  std::vector<std::pair<std::string, std::string>> keys;
  for (int i = 0; i < 30; ++i) keys.emplace_back("Key" + std::to_string(i), std::to_string(i * -7));
  // A semicolon inside a value is plain text; it starts a comment only at the beginning of a line.
  keys.emplace_back("Text", "a = b ; not a comment");
  keys.emplace_back("Quoted", "'kept inside'");
  for (const auto& [key, value] : keys) {
    ASSERT_TRUE(WritePrivateProfileStringA("Settings", key.c_str(), value.c_str(), file.c_str()));
  }
  std::string list;
  for (const auto& [key, value] : keys) {
    SCOPED_TRACE(key);
    char out[64];
    GetPrivateProfileStringA("settings", key.c_str(), "Error", out, sizeof out, file.c_str());
    // The quotes are written to the file as given, but a read strips a matching pair, so this one
    // value comes back shorter.
    EXPECT_EQ(std::string(out), value == "'kept inside'" ? "kept inside" : value);
    list += key + '\0';
  }
  char out[1024];
  DWORD n = GetPrivateProfileStringA("Settings", nullptr, "", out, sizeof out, file.c_str());
  // Keys are listed in the order they were written, each with its null; n leaves out the closing
  // null, so the two strings match in length.
  EXPECT_EQ(std::string(out, n), list);
}

TEST(ProfileWriteFileTest, KeepsPermissionsAndWritesThroughSymbolicLinks) {
  TempDir dir;
  const std::string real = dir.File("real.ini");
  const std::string link = dir.File("link.ini");
  WriteText(real, "[s]\nk=1\n");
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  // The link's target is relative, so it must be resolved from the link's own folder and not from
  // the current directory.
  std::filesystem::create_symlink("real.ini", link);
  ASSERT_TRUE(WritePrivateProfileStringA("s", "k", "2", link.c_str()));
  // Replacing the file at the link's path would turn the link into a regular file and leave
  // real.ini with the old value.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadText(real), "[s]\nk=2\n");
  struct stat st;
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions, which a newly created replacement
  // would not have by itself.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(ProfileWriteFileTest, ReplacesRelativePathsInTheCurrentDirectory) {
  TempDir dir;
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  BOOL ok = WritePrivateProfileStringA("s", "k", "v", "relative.ini");
  // Restored before the assertion, which returns on failure and would leave the process in a
  // folder that is about to be removed.
  std::filesystem::current_path(previous);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ReadText(dir.File("relative.ini")), "[s]\nk=v\n");
}

// A folder that refuses writes: a read-only one, or, for root whom permission bits do not stop,
// a "folder" that is a regular file.
TEST(ProfileWriteFailureTest, UnwritableFolderFailsAndKeepsTheOldFile) {
  TempDir dir;
  const std::string old = "[s]\nk=old\n";
  std::string file;
  DWORD expected;
  // Root gets a path that runs through a regular file, which fails as a missing path; other users
  // get a folder without write permission, which fails as access denied. The old text is therefore
  // in a different file in each case.
  if (geteuid() == 0) {
    WriteText(dir.File("plain"), old);
    file = dir.File("plain/settings.ini");
    expected = ERROR_PATH_NOT_FOUND;
  } else {
    file = dir.File("settings.ini");
    WriteText(file, old);
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    expected = ERROR_ACCESS_DENIED;
  }
  SetLastError(0);
  EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "new", file.c_str()));
  EXPECT_EQ(GetLastError(), expected);
  SetLastError(0);
  // Deleting a section has to rewrite the file too, so it must fail in the same way as setting a
  // key.
  EXPECT_FALSE(WritePrivateProfileStringA("s", nullptr, nullptr, file.c_str()));
  EXPECT_EQ(GetLastError(), expected);
  const std::string kept = geteuid() == 0 ? dir.File("plain") : file;
  EXPECT_EQ(ReadText(kept), old);
  EXPECT_EQ(Entries(dir).size(), 1u) << "temporary file left";
}

TEST(ProfileWriteFailureTest, ReadOnlyFileFailsAndStaysAsItWas) {
  // The folder remains writable here, and POSIX lets a rename replace a read-only file in such a
  // folder. The refusal must therefore come from the file's own permissions.
  if (geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  TempDir dir;
  const std::string file = dir.File("locked.ini");
  WriteText(file, "[s]\nk=old\n");
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "new", file.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(ReadText(file), "[s]\nk=old\n");
}

TEST(ProfileWriteFailureTest, BadPathsGiveTheirCodes) {
  TempDir dir;
  struct Case {
    std::string path;
    DWORD code;
  } cases[] = {{dir.File("no/such/folder.ini"), ERROR_PATH_NOT_FOUND},
               {dir.path().string(), ERROR_ACCESS_DENIED},
               {dir.path().string() + "/", ERROR_PATH_NOT_FOUND},
               {"", ERROR_PATH_NOT_FOUND},
               {dir.File(std::string(300, 'n')), ERROR_FILENAME_EXCED_RANGE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "v", c.path.c_str()));
    EXPECT_EQ(GetLastError(), c.code);
  }
  // None of the failed writes may have created a file or a folder on the way.
  EXPECT_TRUE(Entries(dir).empty());
}

TEST(ProfileWriteFailureTest, BadArgumentsAreRefusedAndTheFileKept) {
  TempDir dir;
  const std::string file = dir.File("args.ini");
  WriteText(file, "[s]\nk=v\n");
  struct Case {
    const char* app;
    const char* key;
    const char* value;
    const char* path;
  } cases[] = {{nullptr, "k", "v", file.c_str()},       {"s", "k", "v", nullptr},
               {"s", "k", "v\n[t]\nx=1", file.c_str()}, {"s", "k\r", "v", file.c_str()},
               {"s\nt", "k", "v", file.c_str()},       {"s\n", nullptr, nullptr, file.c_str()}};
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringA(c.app, c.key, c.value, c.path));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  // Checked once after all the cases, as none of them may have touched the file.
  EXPECT_EQ(ReadText(file), "[s]\nk=v\n");
  // All three null asks for a cache flush: nothing is cached, so it succeeds.
  EXPECT_TRUE(WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str()));
}

}  // namespace
