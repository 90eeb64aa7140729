/*
 * Checks what reading a profile returns: the text, the length, the last error, and the bytes left
 * alone past the caller's buffer. One hand-edited sample is read in three encodings of the same
 * lines, a smaller file is read through buffers of chosen sizes, and then come paths that cannot
 * be read and a very long line. Passing null for the key or the section asks for a list of names,
 * each ended by a null, with one more null to close the list.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/core/hresult.h"
#include "platform/kernel/last_error.h"
#include "platform/profile/profile.h"
#include "tests/platform/profile/profile_test_files.h"

namespace {

using hvp::profile::test::Crlf;
using hvp::profile::test::TempDir;
using hvp::profile::test::WriteText;

// A file as a person might edit it: comments, odd spacing, quotes, duplicates.
const std::string kHandEdited =
    "; exported by hand\n"
    "# another comment\n"
    "orphan=before any section\n"
    "\n"
    "[General]\n"
    "Name = Alpha\n"
    "\tTabbed\t=\ttab value\t\n"
    "Quoted = \"  spaced  \"\n"
    "Single = 'single'\n"
    "Mismatched = \"half'\n"
    "OnlyQuote = \"\n"
    "Empty =\n"
    "Bare\n"
    "Dup = first\n"
    "dup = second\n"
    "Equals = a=b=c\n"
    ";Commented = no\n"
    "[ Spaced Section ]\n"
    "  key  =  v  \n"
    "\n"
    "[general]\n"
    "Late = only in the duplicate section\n"
    "Name = Beta\n"
    "[NoClose\n"
    "k = nc";

struct ReadCase {
  const char* app;
  const char* key;
  const char* def;
  const char* expected;
  // The last error expected after the call; it separates a key that is present but empty from one
  // that is absent.
  DWORD lastError;
};

// Names match without regard to case or surrounding blanks, and the first match wins, so Dup gives
// "first" and Late, found only in the second [general], is missing. Only a matching pair of quotes
// is stripped, which keeps the blanks inside. A section header counts without its closing bracket,
// but a key above the first header cannot be reached, not even through an empty section name. A
// default loses its trailing blanks and keeps its leading ones.
const ReadCase kReadCases[] = {
    {"General", "Name", "x", "Alpha", ERROR_SUCCESS},
    {"GENERAL", "name", "x", "Alpha", ERROR_SUCCESS},
    {"General", "Tabbed", "x", "tab value", ERROR_SUCCESS},
    {"General", "Quoted", "x", "  spaced  ", ERROR_SUCCESS},
    {"General", "Single", "x", "single", ERROR_SUCCESS},
    {"General", "Mismatched", "x", "\"half'", ERROR_SUCCESS},
    {"General", "OnlyQuote", "x", "\"", ERROR_SUCCESS},
    {"General", "Empty", "x", "", ERROR_SUCCESS},
    {"General", "Bare", "x", "", ERROR_SUCCESS},
    {"General", "Dup", "x", "first", ERROR_SUCCESS},
    {"General", "Equals", "x", "a=b=c", ERROR_SUCCESS},
    {"Spaced Section", "KEY", "x", "v", ERROR_SUCCESS},
    {" spaced section\t", " key ", "x", "v", ERROR_SUCCESS},
    {"NoClose", "k", "x", "nc", ERROR_SUCCESS},
    {"General", "Late", "dflt", "dflt", ERROR_FILE_NOT_FOUND},
    {"General", "Commented", "dflt", "dflt", ERROR_FILE_NOT_FOUND},
    {"General", "orphan", "dflt", "dflt", ERROR_FILE_NOT_FOUND},
    {"", "orphan", "dflt", "dflt", ERROR_FILE_NOT_FOUND},
    {"Missing", "Name", "dflt  \t ", "dflt", ERROR_FILE_NOT_FOUND},
    {"Missing", "Name", "  lead", "  lead", ERROR_FILE_NOT_FOUND},
    {"Missing", "Name", nullptr, "", ERROR_FILE_NOT_FOUND},
};

// Runs each test on the same sample with LF ends, with CR LF ends and with a UTF-8 byte order mark
// in front. The expected results do not depend on the form.
class ProfileReadTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    std::string text = kHandEdited;
    if (std::string(GetParam()) == "crlf") text = Crlf(text);
    if (std::string(GetParam()) == "bom") text = "\xEF\xBB\xBF" + text;
    WriteText(m_file, text);
  }
  TempDir m_dir;
  // Must be declared after m_dir, since members are initialised in order and the path is built
  // from the folder.
  std::string m_file = m_dir.File("hand.ini");
};

TEST_P(ProfileReadTest, ReadsValuesAsWindowsDoes) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(std::string(c.app) + "/" + c.key);
    char out[64];
    // Filling the buffer with a marker ensures that the terminating null comes from the call and
    // not from earlier contents.
    std::memset(out, '#', sizeof out);
    // A value that neither outcome uses, so a successful read has to reset the last error itself,
    // not just leave it alone.
    SetLastError(12345);
    DWORD n = GetPrivateProfileStringA(c.app, c.key, c.def, out, sizeof out, m_file.c_str());
    EXPECT_STREQ(out, c.expected);
    EXPECT_EQ(n, std::strlen(c.expected));
    EXPECT_EQ(GetLastError(), c.lastError);
  }
}

TEST_P(ProfileReadTest, ListsSectionNamesOnceEach) {
  char out[128];
  DWORD n = GetPrivateProfileStringA(nullptr, "ignored", "x", out, sizeof out, m_file.c_str());
  // The length is given because the text contains nulls: 8 + 15 + 8 characters for the three names
  // with their nulls, and 1 for the closing null, make 32. The call returns 31, without the
  // closing one. The second [general] adds no entry.
  const std::string expected("General\0Spaced Section\0NoClose\0\0", 32);
  EXPECT_EQ(n, expected.size() - 1);
  EXPECT_EQ(std::string(out, n + 1), expected);
}

// Keys come from the first [General] only, so Late is not listed, and Dup appears once although it
// has two lines. Commented-out lines are left out, while Bare, which has no equals sign, is a key.
TEST_P(ProfileReadTest, ListsKeyNamesOfTheFirstSectionOnceEach) {
  char out[256];
  DWORD n = GetPrivateProfileStringA("general", nullptr, "x", out, sizeof out, m_file.c_str());
  std::vector<std::string> names;
  // Steps from name to name and stops at the empty string that the closing null forms.
  for (const char* p = out; *p; p += std::strlen(p) + 1) names.push_back(p);
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "Tabbed", "Quoted", "Single", "Mismatched",
                                             "OnlyQuote", "Empty", "Bare", "Dup", "Equals"}));
  size_t total = 0;
  for (const std::string& name : names) total += name.size() + 1;
  EXPECT_EQ(n, total);
  EXPECT_EQ(out[n], '\0');
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
}

INSTANTIATE_TEST_SUITE_P(LineEndings, ProfileReadTest, ::testing::Values("lf", "crlf", "bom"));

class ProfileBufferTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteText(m_file, "[a]\nkey=Alpha\n[bb]\n[ccc]\n"); }
  TempDir m_dir;
  std::string m_file = m_dir.File("small.ini");
};

// The size includes the terminating null, so size 5 leaves room for "Alph" and the call returns 4.
// A default is cut the same way: "def" in 3 characters becomes "de".
TEST_F(ProfileBufferTest, TruncatesValuesAndDefaultsToSizeMinusOne) {
  struct Case {
    const char* key;
    DWORD size;
    const char* expected;
  } cases[] = {{"key", 6, "Alpha"}, {"key", 5, "Alph"}, {"key", 3, "Al"}, {"key", 1, ""},
               {"none", 4, "def"},  {"none", 3, "de"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " size " + std::to_string(c.size));
    char out[16];
    std::memset(out, '#', sizeof out);
    DWORD n = GetPrivateProfileStringA("a", c.key, "def", out, c.size, m_file.c_str());
    EXPECT_STREQ(out, c.expected);
    EXPECT_EQ(n, std::strlen(c.expected));
    // The first byte after the stated size must still hold the marker; the real array is larger,
    // so the check itself stays in bounds.
    EXPECT_EQ(out[c.size], '#') << "wrote past the buffer";
  }
}

// With no room even for a null, the buffer must stay untouched, not be set to an empty string.
TEST_F(ProfileBufferTest, ZeroSizeOrNullBufferCopiesNothing) {
  char out[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(GetPrivateProfileStringA("a", "key", "d", out, 0, m_file.c_str()), 0u);
  EXPECT_EQ(out[0], '#');
  EXPECT_EQ(GetPrivateProfileStringA("a", "key", "d", nullptr, 4, m_file.c_str()), 0u);
}

TEST_F(ProfileBufferTest, CutsListsWithTwoNullsAndReturnsSizeMinusTwo) {
  // The whole list is "a\0bb\0ccc\0" and its closing null: 10 characters.
  struct Case {
    DWORD size;
    DWORD result;
    // The cut may fall inside a name: size 9 keeps the 7 characters "a\0bb\0cc" and adds two
    // nulls, and 7 is returned. With size 1 there is room for a single null only.
    std::string expected;
  } cases[] = {{10, 9, std::string("a\0bb\0ccc\0\0", 10)},
               {9, 7, std::string("a\0bb\0cc\0\0", 9)},
               {5, 3, std::string("a\0b\0\0", 5)},
               {2, 0, std::string("\0\0", 2)},
               {1, 0, std::string("\0", 1)}};
  for (const Case& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    char out[16];
    std::memset(out, '#', sizeof out);
    DWORD n = GetPrivateProfileStringA(nullptr, nullptr, nullptr, out, c.size, m_file.c_str());
    EXPECT_EQ(n, c.result);
    // Compares the full stated size, as a comparison of C strings would stop at the first null.
    EXPECT_EQ(std::string(out, c.size), c.expected);
    EXPECT_EQ(out[c.size], '#') << "wrote past the buffer";
  }
}

// A section without keys and a missing section give the same empty list, so only the last error
// tells them apart. The default is not used for lists.
TEST_F(ProfileBufferTest, EmptyListsAreADoubleNull) {
  char out[8];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(GetPrivateProfileStringA("bb", nullptr, "d", out, sizeof out, m_file.c_str()), 0u);
  EXPECT_EQ(std::string(out, 2), std::string("\0\0", 2));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(GetPrivateProfileStringA("missing", nullptr, "d", out, sizeof out, m_file.c_str()), 0u);
  EXPECT_EQ(std::string(out, 2), std::string("\0\0", 2));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(ProfileReadFileTest, MissingOrUnreadableFilesReadAsEmpty) {
  TempDir dir;
  WriteText(dir.File("plain"), "[a]\nkey=1\n");
  // In turn: a file that does not exist, a folder in place of a file, a path that runs through a
  // regular file, and an empty path. Each must read like a file without keys.
  std::vector<std::string> paths = {dir.File("missing.ini"), dir.path().string(),
                                    dir.File("plain/below.ini"), ""};
  if (geteuid() != 0) {
    // Permission bits do not stop root from reading.
    WriteText(dir.File("locked.ini"), "[a]\nkey=secret\n");
    ASSERT_EQ(chmod(dir.File("locked.ini").c_str(), 0), 0);
    paths.push_back(dir.File("locked.ini"));
  }
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    char out[16];
    // Cleared before each path, so the error checked below was set by this read and not by the
    // previous one.
    SetLastError(0);
    EXPECT_EQ(GetPrivateProfileStringA("a", "key", "dflt", out, sizeof out, path.c_str()), 4u);
    EXPECT_STREQ(out, "dflt");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, nullptr, out, sizeof out, path.c_str()), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  }
  char out[8];
  EXPECT_EQ(GetPrivateProfileStringA("a", "key", "dflt", out, sizeof out, nullptr), 4u);
  EXPECT_STREQ(out, "dflt");
}

TEST(ProfileReadFileTest, ReadsLongLinesWhole) {
  TempDir dir;
  // The last character differs from the rest, so a value that lost its end would not compare
  // equal. The key after it shows that reading resumes at the right line.
  std::string value(300000, 'v');
  value.back() = 'z';
  WriteText(dir.File("long.ini"), "[s]\nlong=" + value + "\nafter=1\n");
  std::vector<char> out(value.size() + 1);
  DWORD n = GetPrivateProfileStringA("s", "long", "", out.data(), static_cast<DWORD>(out.size()),
                                     dir.File("long.ini").c_str());
  EXPECT_EQ(n, value.size());
  EXPECT_EQ(std::string(out.data()), value);
  EXPECT_EQ(GetPrivateProfileIntA("s", "after", 0, dir.File("long.ini").c_str()), 1u);
}

}  // namespace
