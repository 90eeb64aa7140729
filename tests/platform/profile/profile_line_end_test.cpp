// CR, LF and CR LF each end a line, for reading and for editing; and a file is parsed once while it
// stays unchanged, yet every change (in place or by replacement) is seen at the next read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/profile/profile.h"
#include "tests/platform/profile/profile_test_files.h"

namespace hvp::profile::test {
namespace {

std::string Get(const std::string& path, const char* app, const char* key) {
  char buf[64];
  GetPrivateProfileStringA(app, key, "<missing>", buf, sizeof buf, path.c_str());
  return buf;
}

TEST(ProfileLineEnds, BareCarriageReturnsEndLinesForReadsAndEdits) {
  TempDir dir;
  const std::string path = dir.File("cr.ini");
  struct Case {
    std::string text;
    std::string written;  // the file after [New] Enabled=1 is set
  } cases[] = {
      // The last line ends in a bare CR: the new section starts on a line of its own.
      {"[Other]\r\nx=1\r", "[Other]\r\nx=1\r[New]\r\nEnabled=1\r\n"},
      // Old Macintosh files: CR alone throughout, and new lines take it too.
      {"[Other]\rx=1\ry=2\r", "[Other]\rx=1\ry=2\r[New]\rEnabled=1\r"},
      // Mixed ends, and a CR LF split across a bare CR.
      {"[Other]\nx=1\r\r\ny=2", "[Other]\nx=1\r\r\ny=2\n[New]\nEnabled=1\n"},
  };
  for (const Case& c : cases) {
    WriteText(path, c.text);
    EXPECT_EQ(Get(path, "Other", "x"), "1");
    ASSERT_TRUE(WritePrivateProfileStringA("New", "Enabled", "1", path.c_str()));
    EXPECT_EQ(ReadText(path), c.written);
    EXPECT_EQ(Get(path, "New", "Enabled"), "1");
    EXPECT_EQ(Get(path, "Other", "x"), "1");
    EXPECT_EQ(Get(path, "Other", "Enabled"), "<missing>");
  }
  // A value edited in place keeps the line's own end.
  WriteText(path, "[A]\rk=old\rn=2\r");
  ASSERT_TRUE(WritePrivateProfileStringA("A", "k", "new", path.c_str()));
  EXPECT_EQ(ReadText(path), "[A]\rk=new\rn=2\r");
}

TEST(ProfileCache, EveryChangeOfTheFileIsSeenAtTheNextRead) {
  TempDir dir;
  const std::string path = dir.File("c.ini");
  WriteText(path, "[S]\nk=1\n");
  EXPECT_EQ(Get(path, "S", "k"), "1");
  // Rewritten in place with the same size and then given another modification time.
  {
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "2", 1, 6), 1);
    const timespec times[2] = {{0, UTIME_OMIT}, {12345, 678}};
    ASSERT_EQ(futimens(fd, times), 0);
    close(fd);
  }
  EXPECT_EQ(Get(path, "S", "k"), "2");
  // In place with another size.
  WriteText(path, "[S]\nk=333\n");
  EXPECT_EQ(Get(path, "S", "k"), "333");
  // Replaced by another file.
  const std::string other = dir.File("other.ini");
  WriteText(other, "[S]\nk=4\n");
  ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
  EXPECT_EQ(Get(path, "S", "k"), "4");
  // Written through the profile calls, then read at once.
  ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "5", path.c_str()));
  EXPECT_EQ(Get(path, "S", "k"), "5");
  // Another file read in between, and the first again.
  EXPECT_EQ(Get(other, "S", "k"), "<missing>");
  EXPECT_EQ(Get(path, "S", "k"), "5");
  ASSERT_EQ(unlink(path.c_str()), 0);
  EXPECT_EQ(Get(path, "S", "k"), "<missing>");
}

// Reads in file order are served from where the last one stopped; whatever the order, the first
// key of the first section of a name is the one read.
TEST(ProfileCache, ReadsInAnyOrderFindTheFirstKeyOfTheFirstSection) {
  TempDir dir;
  const std::string path = dir.File("d.ini");
  WriteText(path, "[A]\nk=1\nj=2\nk=3\n[B]\nk=4\n[a]\nk=5\nm=6\n[B]\nn=7\n");
  const struct {
    const char* app;
    const char* key;
    const char* expected;
  } reads[] = {{"A", "k", "1"}, {"A", "j", "2"}, {"A", "k", "1"}, {"B", "k", "4"},
               {"A", "m", "<missing>"}, {"a", "k", "1"}, {"B", "n", "<missing>"},
               {"b", "K", "4"}, {"A", "j", "2"}, {"C", "k", "<missing>"}};
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& r : reads) EXPECT_EQ(Get(path, r.app, r.key), r.expected) << r.app << r.key;
  }
}

}  // namespace
}  // namespace hvp::profile::test
