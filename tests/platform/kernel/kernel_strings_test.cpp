// Code-page conversion, the C runtime's number and path helpers, file attributes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/kernel/last_error.h"
#include "platform/kernel/strings.h"

namespace {

// Converts in two calls: the first, without a buffer, asks for the size, and the second fills a
// string of exactly that size and must report the same count. Zero means failure and becomes a
// marker text. Empty input would give the marker too, since a length of 0 is refused.
std::u16string ToWide(const std::string& bytes, DWORD flags = 0) {
  int n = MultiByteToWideChar(CP_UTF8, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n == 0) return u"<fail>";
  std::u16string out(static_cast<size_t>(n), u'\0');
  EXPECT_EQ(n, MultiByteToWideChar(CP_UTF8, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n));
  return out;
}

// Bytes that form the start of a valid sequence share one U+FFFD, while bytes that cannot belong
// together get one each. E2 82 is a good beginning cut short, so it gives one; in E0 80 80 the 80
// may not follow E0, so all three bytes are replaced singly.
TEST(CodePageTest, DecodesUtf8AndReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"A\xC3\xA9", u"A\u00e9"},
      {"\xE2\x9C\x93", u"\u2713"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xC3", u"\uFFFD"},                                  // cut short at the end
      {"\xE2\x82" "A", u"\uFFFD" "A"},                      // cut short before ASCII
      {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},              // overlong
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                        // overlong two-byte
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},              // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},    // above U+10FFFF
      {"\xF0\x9F\x98", u"\uFFFD"},
      {"\xFF" "b", u"\uFFFD" "b"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},  // explicit length keeps nulls
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.out, ToWide(c.in));
    // The helper must agree with the raw call, including for embedded nulls.
    EXPECT_EQ(c.out, Utf8ToUtf16(c.in));
  }
  SetLastError(0);
  // The length of 3 takes in the lone C3. With this flag the call fails instead of replacing it,
  // even when only the size is asked for.
  EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "ok\xC3", 3, nullptr, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION), GetLastError());
  EXPECT_EQ(u"ok\u00e9", ToWide("ok\xC3\xA9", MB_ERR_INVALID_CHARS));
}

TEST(CodePageTest, SizeQueriesTerminatorsAndArgumentErrors) {
  // Six bytes but five characters, as the accented letter takes two. With a length of -1 the
  // terminator is converted as well, giving 6 wide units and, on the way back, 7 bytes.
  const char* text = "h\xC3\xA9llo";
  EXPECT_EQ(6, MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0));  // terminator counted
  WCHAR wide[6];
  EXPECT_EQ(6, MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, wide, 6));
  EXPECT_EQ(std::u16string(u"h\u00e9llo"), std::u16string(wide));
  SetLastError(0);
  // One unit short, room for the text but not its terminator: the call fails rather than cutting.
  EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 5));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());

  EXPECT_EQ(7, WideCharToMultiByte(CP_UTF8, 0, u"h\u00e9llo", -1, nullptr, 0, nullptr, nullptr));
  char narrow[7];
  EXPECT_EQ(7, WideCharToMultiByte(CP_UTF8, 0, u"h\u00e9llo", -1, narrow, 7, nullptr, nullptr));
  EXPECT_STREQ(text, narrow);
  EXPECT_EQ(0, WideCharToMultiByte(CP_UTF8, 0, u"h\u00e9llo", -1, narrow, 6, nullptr, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());

  // Each failing call and the error it must leave.
  const std::pair<std::function<int()>, LONG> bad[] = {
      {[] { return MultiByteToWideChar(1252, 0, "a", 1, nullptr, 0); }, ERROR_INVALID_PARAMETER},
      {[] { return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", 1, nullptr, 0); }, ERROR_INVALID_FLAGS},
      {[] { return MultiByteToWideChar(CP_UTF8, 0, "a", 0, nullptr, 0); }, ERROR_INVALID_PARAMETER},
      {[] { return MultiByteToWideChar(CP_UTF8, 0, nullptr, 1, nullptr, 0); }, ERROR_INVALID_PARAMETER},
      {[] { return MultiByteToWideChar(CP_UTF8, 0, "a", 1, nullptr, 4); }, ERROR_INVALID_PARAMETER},
      {[] { return WideCharToMultiByte(CP_UTF8, WC_DEFAULTCHAR, u"a", 1, nullptr, 0, nullptr, nullptr); },
       ERROR_INVALID_FLAGS},
      {[] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, nullptr, 0, "?", nullptr); }, ERROR_INVALID_PARAMETER},
      {[] { return WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, u"a", 1, nullptr, 0, nullptr, nullptr); },
       ERROR_INVALID_FLAGS},
      {[] { return WideCharToMultiByte(65000, 0, u"a", 1, nullptr, 0, nullptr, nullptr); }, ERROR_INVALID_PARAMETER},
  };
  // The index in the trace names the failing row, as the calls themselves cannot be printed. The
  // error is cleared each time so that no row passes on the error of the one before.
  for (size_t i = 0; i < std::size(bad); ++i) {
    SCOPED_TRACE(i);
    SetLastError(0);
    EXPECT_EQ(0, bad[i].first());
    EXPECT_EQ(static_cast<DWORD>(bad[i].second), GetLastError());
  }
}

TEST(CodePageTest, EncodesUtf16AndHandlesUnpairedSurrogates) {
  // The emoji is a surrogate pair in UTF-16 and a single four-byte sequence in UTF-8, so the round
  // trip checks that pairs are joined and split again.
  const std::u16string text = u"Gr\u00fc\u00dfe \U0001F600 \u2713";
  std::string utf8 = Utf16ToUtf8(text);
  EXPECT_EQ("Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80 \xE2\x9C\x93", utf8);
  EXPECT_EQ(text, Utf8ToUtf16(utf8));

  // D800 needs a low surrogate after it and DC00 a high one before it; neither has its partner.
  // Each becomes the three bytes of U+FFFD, so the length is 1 + 3 + 1 + 3 and the terminator, 9
  // in all.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
  char out[16] = {};
  int n = WideCharToMultiByte(CP_UTF8, 0, lone, -1, out, sizeof(out), nullptr, nullptr);
  EXPECT_EQ(9, n);
  EXPECT_STREQ("a\xEF\xBF\xBD" "b\xEF\xBF\xBD", out);
  SetLastError(0);
  EXPECT_EQ(0, WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, -1, out, sizeof(out), nullptr, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION), GetLastError());

  BOOL used = FALSE;
  std::memset(out, 0, sizeof(out));
  // The caller's default character replaces each lone surrogate with a single byte: four
  // characters and the terminator make 5.
  EXPECT_EQ(5, WideCharToMultiByte(CP_ACP, 0, lone, -1, out, sizeof(out), "#", &used));
  EXPECT_STREQ("a#b#", out);
  EXPECT_EQ(TRUE, used);
  // used still holds TRUE from the call before, so this shows that a conversion without
  // replacements clears it.
  EXPECT_EQ(3, WideCharToMultiByte(CP_ACP, 0, u"ab", -1, out, sizeof(out), nullptr, &used));
  EXPECT_EQ(FALSE, used);
  // An explicit length of 2 converts just those units and adds no terminator, hence the comparison
  // by bytes. Without a default character CP_ACP falls back to '?', where CP_UTF8 used U+FFFD.
  EXPECT_EQ(2, WideCharToMultiByte(CP_ACP, 0, lone, 2, out, sizeof(out), nullptr, nullptr));
  EXPECT_EQ(0, std::memcmp(out, "a?", 2));
}

// LONG has 32 bits here whatever the width of the platform's long. Only radix 10 writes a minus
// sign; other radixes show the bit pattern, so -1 in hexadecimal is eight f's and -8 in octal is
// 37777777770.
TEST(CrtHelpersTest, LongConversionsHaveWindowsWidths) {
  struct Case {
    LONG value;
    int radix;
    const char* text;
  } cases[] = {
      {0, 10, "0"},         {-123, 10, "-123"},       {INT32_MIN, 10, "-2147483648"},
      {INT32_MAX, 10, "2147483647"}, {-1, 16, "ffffffff"}, {255, 2, "11111111"},
      {35, 36, "z"},        {-8, 8, "37777777770"},
  };
  for (const Case& c : cases) {
    // The longest result a 32-bit value can give is 32 binary digits and a terminator.
    char buf[40];
    EXPECT_STREQ(c.text, _ltoa(c.value, buf, c.radix));
  }
  char buf[40];
  EXPECT_STREQ("4294967295", _ultoa(0xFFFFFFFFu, buf, 10));

  // Parsing skips leading white space, stops at the first character that is no digit and clamps to
  // the 32-bit range: 3000000000 becomes INT32_MAX. Text without digits gives 0.
  struct Parse {
    const char* text;
    LONG value;
  } parses[] = {
      {"  42xyz", 42}, {"-17", -17}, {"+5", 5}, {"3000000000", INT32_MAX},
      {"-3000000000", INT32_MIN}, {"-2147483648", INT32_MIN}, {"2147483647", INT32_MAX},
      {"99999999999999999999999", INT32_MAX}, {"abc", 0}, {"", 0}, {"\t\n 7", 7},
  };
  for (const Parse& p : parses) {
    EXPECT_EQ(p.value, atol32(p.text)) << p.text;
  }
}

// Both slashes separate folders, and the folder part keeps its last one. The extension starts at
// the last dot of the file name, so x.so.1 splits into x.so and .1, while a dot in a folder name
// does not count.
TEST(CrtHelpersTest, SplitAndMakePaths) {
  struct Case {
    const char* path;
    const char* dir;
    const char* fname;
    const char* ext;
  } cases[] = {
      {"/usr/lib/x.so.1", "/usr/lib/", "x.so", ".1"},
      {"file", "", "file", ""},
      {"/dir.d/name", "/dir.d/", "name", ""},
      {"rel/a\\b.txt", "rel/a\\", "b", ".txt"},
      {".hidden", "", "", ".hidden"},
      {"/a/b/", "/a/b/", "", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The drive starts as "x" to show that it is really emptied, not just left alone.
    char drive[_MAX_DRIVE] = "x", dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
    _splitpath(c.path, drive, dir, fname, ext);
    EXPECT_STREQ("", drive);
    EXPECT_STREQ(c.dir, dir);
    EXPECT_STREQ(c.fname, fname);
    EXPECT_STREQ(c.ext, ext);
  }
  // Parts longer than their buffers are cut, never overrun.
  std::string longName = "/d/" + std::string(400, 'n') + ".e";
  // One element more than the limit, to hold a mark that an overrun would destroy.
  char fname[_MAX_FNAME + 1];
  fname[_MAX_FNAME] = '#';
  // Parts the caller does not want may be null. Of the 400 letters _MAX_FNAME - 1 remain, and the
  // terminator takes the last place.
  _splitpath(longName.c_str(), nullptr, nullptr, fname, nullptr);
  EXPECT_EQ(std::string(_MAX_FNAME - 1, 'n'), std::string(fname));
  EXPECT_EQ('#', fname[_MAX_FNAME]);

  char path[_MAX_PATH];
  // The slash after the folder and the dot before the extension are added when missing, and not
  // doubled when already there, as the next call shows.
  _makepath(path, nullptr, "/tmp", "help", "chm");
  EXPECT_STREQ("/tmp/help.chm", path);
  _makepath(path, "", "/tmp/", "a", ".b");
  EXPECT_STREQ("/tmp/a.b", path);
  _makepath(path, nullptr, nullptr, "plain", nullptr);
  EXPECT_STREQ("plain", path);
}

TEST(FileAttributesTest, DirectoriesFilesAndMissingPaths) {
  char pattern[] = "/tmp/hvp-kernel-attr-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  const std::string dir = pattern;
  const std::string file = dir + "/f.txt", readOnly = dir + "/ro.txt";
  std::ofstream(file) << "x";
  std::ofstream(readOnly) << "y";
  ASSERT_EQ(0, chmod(readOnly.c_str(), 0444));

  EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesA(dir.c_str()));
  EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, GetFileAttributesA(file.c_str()));
  EXPECT_EQ(FILE_ATTRIBUTE_READONLY, GetFileAttributesA(readOnly.c_str()));
  // An absent name in an existing folder is a missing file. When the folder itself is absent, or a
  // plain file stands in its place, the path is what is missing.
  struct Missing {
    std::string path;
    DWORD error;
  } missing[] = {
      {dir + "/absent", static_cast<DWORD>(ERROR_FILE_NOT_FOUND)},
      {dir + "/no/absent", static_cast<DWORD>(ERROR_PATH_NOT_FOUND)},
      {file + "/below", static_cast<DWORD>(ERROR_PATH_NOT_FOUND)},
  };
  for (const Missing& m : missing) {
    SetLastError(0);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(m.path.c_str())) << m.path;
    EXPECT_EQ(m.error, GetLastError()) << m.path;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
