// Files written whole or not at all: the target is the old file until the new one is complete,
// permissions follow the umask, a discarded or failed write leaves nothing, and temporaries of
// dead writers are removed at the next write while a live writer's are kept.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/kernel/atomic_file.h"

namespace {

namespace fs = std::filesystem;

struct TempFolder {
  TempFolder() {
    char pattern[] = "/tmp/hvp-atomic-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempFolder() { fs::remove_all(path); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename());
    return names;
  }
  std::string path;
};

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A pid that no process has any more.
pid_t DeadPid() {
  const pid_t child = fork();
  if (child == 0) std::_Exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

TEST(AtomicFile, TheTargetIsTheOldFileUntilTheNewOneIsComplete) {
  TempFolder dir;
  const std::string target = dir.path + "/out.txt";
  ASSERT_EQ(hvp::kernel::WriteFileAtomically(target, "old"), 0);
  hvp::kernel::AtomicFile file;
  ASSERT_EQ(file.Open(target, 0640), 0);
  ASSERT_EQ(file.Write("new "), 0);
  EXPECT_EQ(Read(target), "old");
  ASSERT_EQ(file.Write("text"), 0);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.txt"});  // unnamed while written
  ASSERT_EQ(file.Commit(), 0);
  EXPECT_EQ(Read(target), "new text");
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u & ~[] { const mode_t m = umask(0); umask(m); return m; }());
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.txt"});
}

TEST(AtomicFile, DiscardedAndFailedWritesLeaveTheTargetAndNothingElse) {
  TempFolder dir;
  const std::string target = dir.path + "/out.txt";
  ASSERT_EQ(hvp::kernel::WriteFileAtomically(target, "old"), 0);
  {
    hvp::kernel::AtomicFile file;
    ASSERT_EQ(file.Open(target), 0);
    ASSERT_EQ(file.Write("never"), 0);
  }  // destroyed uncommitted
  EXPECT_EQ(Read(target), "old");
  // The name is a folder: renaming over it fails.
  fs::create_directory(dir.path + "/sub");
  EXPECT_NE(hvp::kernel::WriteFileAtomically(dir.path + "/sub", "x"), 0);
  EXPECT_NE(hvp::kernel::WriteFileAtomically(dir.path + "/missing/out.txt", "x"), 0);
  std::vector<std::string> names = dir.Names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"out.txt", "sub"}));
}

TEST(AtomicFile, TemporariesOfDeadWritersGoAtTheNextWrite) {
  TempFolder dir;
  const std::string dead = std::to_string(DeadPid());
  const std::string live = std::to_string(getppid());
  for (const std::string& name :
       {".out.txt.~" + dead + "-3.tmp", ".out.txt.~" + live + "-3.tmp", ".other.~" + dead + "-1.tmp",
        "out.txt.~" + dead + "-3.tmp"}) {
    std::ofstream(dir.path + "/" + name) << "left";
  }
  ASSERT_EQ(hvp::kernel::WriteFileAtomically(dir.path + "/out.txt", "x"), 0);
  std::vector<std::string> names = dir.Names();
  std::sort(names.begin(), names.end());
  // Only the dead writer's temporary of this very file goes.
  EXPECT_EQ(names, (std::vector<std::string>{".other.~" + dead + "-1.tmp",
                                             ".out.txt.~" + live + "-3.tmp", "out.txt",
                                             "out.txt.~" + dead + "-3.tmp"}));
}

}  // namespace
