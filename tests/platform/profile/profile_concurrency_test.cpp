/*
 * Sets several writers on one profile file at once, first as two forked processes and then as four
 * threads with a reader beside them. Each writer adds keys under its own prefix, so a key that is
 * absent afterwards means one writer's update overwrote another's. All of them also fight over one
 * shared key. The keys are checked only after every writer has ended.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/profile/profile.h"
#include "tests/platform/profile/profile_test_files.h"

namespace {

using hvp::profile::test::TempDir;
using hvp::profile::test::WriteText;

// Writes kWrites keys of its own and keeps overwriting one shared key; the count of failed calls.
int WriteMany(const std::string& file, const std::string& prefix, int writes) {
  int failures = 0;
  for (int i = 0; i < writes; ++i) {
    std::string key = prefix + std::to_string(i);
    // Ties the value to the key, so that B10 must hold 30 and a mixed-up value shows as well as a
    // lost key.
    std::string value = std::to_string(i * 3);
    if (!WritePrivateProfileStringA("Shared", key.c_str(), value.c_str(), file.c_str())) ++failures;
    if (!WritePrivateProfileStringA("Shared", "Last", key.c_str(), file.c_str())) ++failures;
  }
  return failures;
}

void ExpectAllKeys(const std::string& file, const std::vector<std::string>& prefixes, int writes) {
  for (const std::string& prefix : prefixes) {
    for (int i = 0; i < writes; ++i) {
      std::string key = prefix + std::to_string(i);
      // The default of -1 comes back as 0xFFFFFFFF, which no i * 3 equals here, so a lost key
      // cannot pass for a stored one.
      ASSERT_EQ(GetPrivateProfileIntA("Shared", key.c_str(), -1, file.c_str()),
                static_cast<UINT>(i * 3))
          << key << " lost";
    }
  }
  std::vector<char> list(1 << 16);
  DWORD n = GetPrivateProfileStringA("Shared", nullptr, "", list.data(),
                                     static_cast<DWORD>(list.size()), file.c_str());
  size_t keys = 0;
  // Each name in the list ends in a null and n leaves out the closing one, so the nulls count the
  // names: 2 * 150 + 2 = 302 for the two processes.
  for (DWORD i = 0; i < n; ++i) keys += list[i] == '\0';
  // The marker, "Last", and every written key, none twice.
  EXPECT_EQ(keys, prefixes.size() * writes + 2);
}

TEST(ProfileConcurrencyTest, TwoProcessesWritingAtOnceLoseNoKeys) {
  TempDir dir;
  const std::string file = dir.File("shared.ini");
  WriteText(file, "; shared by two writers\n[Shared]\nMarker=yes\n");
  constexpr int kWrites = 150;
  // The pipe is a starting gate and carries no data: a read blocks while a write end is open and
  // returns 0 once the last one is closed. That is why each child must first close its own copy.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (const char* prefix : {"A", "B"}) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Both start when the parent closes the pipe.
      close(go[1]);
      char c;
      while (read(go[0], &c, 1) > 0) {
      }
      // Ends the child here, so it neither runs the rest of the test, which would remove the
      // shared folder, nor the exit handlers inherited from the parent.
      _exit(WriteMany(file, prefix, kWrites) == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  close(go[0]);
  close(go[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write failed in " << pid;
  }
  ExpectAllKeys(file, {"A", "B"}, kWrites);
  EXPECT_EQ(hvp::profile::test::ReadText(file).rfind("; shared by two writers\n[Shared]\nMarker=yes\n", 0),
            0u);
}

TEST(ProfileConcurrencyTest, ThreadsWritingAtOnceLoseNoKeysAndReadersSeeWholeFiles) {
  TempDir dir;
  const std::string file = dir.File("threads.ini");
  WriteText(file, "[Shared]\nMarker=yes\n");
  constexpr int kWrites = 60;
  const std::vector<std::string> prefixes = {"T0_", "T1_", "T2_", "T3_"};
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    // The body runs before the flag is tested, so there is at least one read even if the writers
    // finish first.
    do {
      char out[8];
      GetPrivateProfileStringA("Shared", "Marker", "missing", out, sizeof out, file.c_str());
      if (std::strcmp(out, "yes") != 0) ++torn;
    } while (!done);
  });
  std::vector<std::thread> writers;
  for (const std::string& prefix : prefixes) {
    writers.emplace_back([&, prefix] { failures += WriteMany(file, prefix, kWrites); });
  }
  for (std::thread& t : writers) t.join();
  // Set only after the joins, so the reader keeps going for as long as there are writes.
  done = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(torn, 0) << "a reader saw a file without its marker";
  ExpectAllKeys(file, prefixes, kWrites);
}

}  // namespace
