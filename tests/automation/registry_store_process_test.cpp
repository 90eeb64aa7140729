// The filter's settings commit across processes: two processes committing at once, and processes
// killed at random points of their commits, always leave one commit's key whole (never values of
// two commits, never a count without its segments), as another process reads it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "platform/kernel/event.h"
#include "platform/registry/registry.h"
#include "settings/registry_store.h"
#include "tests/automation/store_test_support.h"
#include "tests/platform/registry/registry_test_env.h"

namespace {

using hvp::test::Spawn;
using hvp::test::Wait;

// The key as one commit of the helper leaves it, read in one transaction.
::testing::AssertionResult OneCommit() {
  HANDLE txn = CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr);
  HKEY key = nullptr;
  const LONG rc = RegOpenKeyTransactedA(HKEY_LOCAL_MACHINE, kSettingsRegistryKey, 0, KEY_READ, &key,
                                        txn, nullptr);
  if (rc == ERROR_FILE_NOT_FOUND) {
    CloseHandle(txn);
    return ::testing::AssertionSuccess();  // no commit finished yet
  }
  if (rc != ERROR_SUCCESS) return ::testing::AssertionFailure() << "open " << rc;
  auto dword = [&](const char* name) {
    DWORD v = 0xFFFFFFFF, size = sizeof v;
    RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
    return v;
  };
  const DWORD left = dword("Left"), count = dword("SegCount");
  DWORD values = 0;
  RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                   nullptr, nullptr, nullptr);
  auto result = ::testing::AssertionSuccess();
  if (values != 23 + count) result = ::testing::AssertionFailure() << values << " values, count " << count;
  for (DWORD i = 0; result && i <= count; ++i) {
    const std::string name = "Seg[" + std::to_string(i) + "]";
    BYTE record[kSegmentRecordSize] = {};
    DWORD size = sizeof record;
    const LONG got = RegQueryValueExA(key, name.c_str(), nullptr, nullptr, record, &size);
    if (i == count) {
      if (got != ERROR_FILE_NOT_FOUND) result = ::testing::AssertionFailure() << name << " left over";
      break;
    }
    SegmentData segment;
    SegmentFromRecord(record, segment);
    if (got != ERROR_SUCCESS || static_cast<DWORD>(segment.Data) != left)
      result = ::testing::AssertionFailure() << name << " of another commit than Left " << left;
  }
  RegCloseKey(key);
  CloseHandle(txn);
  return result;
}

class SettingsCommitProcesses : public ::testing::Test {
 protected:
  void SetUp() override { UseTempRegistry(m_dir); }
  void TearDown() override { HvpRegistryReset(); }
  CTempDir m_dir;
};

TEST_F(SettingsCommitProcesses, TwoProcessesCommittingAtOnceLeaveOneWholeCommit) {
  const pid_t a = Spawn({SETTINGS_COMMIT_HELPER, "100000", "0", "60"});
  const pid_t b = Spawn({SETTINGS_COMMIT_HELPER, "200000", "3", "60"});
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(OneCommit()) << "read " << i;
  ASSERT_EQ(Wait(a), 0);
  ASSERT_EQ(Wait(b), 0);
  EXPECT_TRUE(OneCommit());
}

TEST_F(SettingsCommitProcesses, AKilledCommitLeavesTheOldKeyOrTheNew) {
  std::mt19937 random(31);
  // Bounded: 25 kills, each within 40 ms of a process that commits over and over.
  for (int kill = 0; kill < 25; ++kill) {
    const pid_t child = Spawn({SETTINGS_COMMIT_HELPER, std::to_string(1000 * (kill + 1)), "0", "0"});
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
    ::kill(child, SIGKILL);
    Wait(child);
    HvpRegistryReset();
    ASSERT_TRUE(OneCommit()) << "after kill " << kill;
  }
}

}  // namespace
