/*
 * Checks how an integer is read from a profile value, and when the caller's default is used
 * instead. A table of single lines is written one at a time to a small file and read back, then
 * missing files, sections and names are tried.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/core/hresult.h"
#include "platform/kernel/last_error.h"
#include "platform/profile/profile.h"
#include "tests/platform/profile/profile_test_files.h"

namespace {

using hvp::profile::test::TempDir;
using hvp::profile::test::WriteText;

struct IntCase {
  const char* line;  // the key's line in section [n], or null for no key at all
  UINT expected;
};

// A value that is present but has no leading number gives 0, while an empty value, a bare key or a
// missing key gives the default, 99. Numbers wrap at 32 bits: 4294967297 is 2^32 + 1 and reads as
// 1, and -17 reads as 4294967279.
const IntCase kIntCases[] = {
    {"v=42", 42u},
    {"v =   -17", static_cast<UINT>(-17)},
    {"v=+8", 8u},
    {"v=0x1F", 31u},
    {"v=0XfF", 255u},
    {"v=-0x10", static_cast<UINT>(-16)},
    {"v=12abc", 12u},
    {"v=1.5", 1u},
    {"v=\"7\"", 7u},
    {"v=007", 7u},
    {"v=0x", 0u},
    {"v=abc", 0u},
    {"v=-", 0u},
    {"v=- 5", 0u},
    {"v=4294967297", 1u},
    {"v=-1", 0xFFFFFFFFu},
    {"v=", 99u},
    {"v", 99u},
    {nullptr, 99u},
};

TEST(ProfileIntTest, ParsesAsWindowsDoes) {
  TempDir dir;
  const std::string file = dir.File("int.ini");
  for (const IntCase& c : kIntCases) {
    SCOPED_TRACE(c.line ? c.line : "(missing)");
    WriteText(file, std::string("[n]\nother=5\n") + (c.line ? c.line : "") + "\n");
    EXPECT_EQ(GetPrivateProfileIntA("n", "v", 99, file.c_str()), c.expected);
    // The same read with the names in the other case must find the same key.
    EXPECT_EQ(GetPrivateProfileIntA("N", "V", 99, file.c_str()), c.expected);
  }
}

TEST(ProfileIntTest, MissingFileSectionOrNamesGiveTheDefault) {
  TempDir dir;
  const std::string file = dir.File("int.ini");
  EXPECT_EQ(GetPrivateProfileIntA("n", "v", -3, file.c_str()), static_cast<UINT>(-3));
  // The default alone cannot tell a missing key from a stored value; the last error can.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  WriteText(file, "[n]\nv=1\n");
  EXPECT_EQ(GetPrivateProfileIntA("m", "v", 7, file.c_str()), 7u);
  EXPECT_EQ(GetPrivateProfileIntA(nullptr, "v", 7, file.c_str()), 7u);
  EXPECT_EQ(GetPrivateProfileIntA("n", nullptr, 7, file.c_str()), 7u);
  EXPECT_EQ(GetPrivateProfileIntA("n", "v", 7, nullptr), 7u);
  EXPECT_EQ(GetPrivateProfileIntA("n", "v", 7, file.c_str()), 1u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
}

}  // namespace
