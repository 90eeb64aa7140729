// Registry transactions: all of a transaction or none of it is seen, by this process and by
// others, after a commit, a rollback, a failed call or a kill; two committing processes never mix.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "platform/kernel/event.h"
#include "platform/kernel/last_error.h"
#include "platform/registry/registry.h"
#include "tests/platform/registry/registry_test_env.h"

namespace {

using hvp::test::RunProgram;
using hvp::test::Spawn;
using hvp::test::TempStore;
using hvp::test::Wait;

HANDLE NewTransaction() { return CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr); }

LONG SetString(HKEY h, const char* name, const std::string& value) {
  return RegSetValueExA(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1));
}

std::string Hex(const std::string& s) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// What another process sees of HKCU\T, value "a" (REG_SZ "1"): 0 present, 2 missing.
int OtherProcessSees() {
  return RunProgram({HVP_REGISTRY_HELPER, "expect", "T", "a", "1", Hex(std::string("1", 2))});
}

TEST(RegistryTransaction, CommitShowsEverythingAndRollbackNothing) {
  TempStore store;
  for (const bool commit : {false, true}) {
    HANDLE txn = NewTransaction();
    ASSERT_NE(txn, INVALID_HANDLE_VALUE);
    HKEY h = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyTransactedA(HKEY_CURRENT_USER, "T", 0, nullptr, 0, KEY_ALL_ACCESS,
                                      nullptr, &h, &disposition, txn, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    ASSERT_EQ(SetString(h, "a", "1"), ERROR_SUCCESS);
    // A subkey opened through a transacted handle belongs to the transaction too.
    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKeyExA(h, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(SetString(sub, "b", "2"), ERROR_SUCCESS);
    // Inside, the transaction reads its own writes; outside nothing shows yet.
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(h, "a", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    HKEY outside = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "T", 0, KEY_READ, &outside), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(OtherProcessSees(), 2);
    ASSERT_TRUE(commit ? CommitTransaction(txn) : RollbackTransaction(txn));
    // The transaction is over: its handles serve no more calls, and it cannot end twice.
    EXPECT_EQ(SetString(h, "late", "x"), ERROR_TRANSACTION_NOT_ACTIVE);
    EXPECT_FALSE(CommitTransaction(txn));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TRANSACTION_NOT_ACTIVE));
    RegCloseKey(sub);
    RegCloseKey(h);
    EXPECT_TRUE(CloseHandle(txn));
    EXPECT_EQ(OtherProcessSees(), commit ? 0 : 2);
    const LONG opened = RegOpenKeyExA(HKEY_CURRENT_USER, "T\\Sub", 0, KEY_READ, &outside);
    EXPECT_EQ(opened, commit ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    if (opened == ERROR_SUCCESS) RegCloseKey(outside);
  }
}

TEST(RegistryTransaction, ClosingAnActiveTransactionRollsItBack) {
  TempStore store;
  HANDLE txn = NewTransaction();
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyTransactedA(HKEY_CURRENT_USER, "T", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    &h, nullptr, txn, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(SetString(h, "a", "1"), ERROR_SUCCESS);
  EXPECT_TRUE(CloseHandle(txn));
  EXPECT_EQ(SetString(h, "b", "1"), ERROR_TRANSACTION_NOT_ACTIVE);
  RegCloseKey(h);
  EXPECT_EQ(OtherProcessSees(), 2);
  // And a write outside it goes through at once (the store's lock went with it).
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "T", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                            nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(SetString(h, "a", "1"), ERROR_SUCCESS);
  RegCloseKey(h);
  EXPECT_EQ(OtherProcessSees(), 0);
}

TEST(RegistryTransaction, AFailedCallLeavesTheRestOfTheTransaction) {
  TempStore store;
  HANDLE txn = NewTransaction();
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyTransactedA(HKEY_CURRENT_USER, "T", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    &h, nullptr, txn, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(SetString(h, "a", "1"), ERROR_SUCCESS);
  HKEY sub = nullptr;
  ASSERT_EQ(RegCreateKeyExA(h, "S", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(sub);
  // Refused (the key has a subkey): nothing of it, and the transaction goes on.
  EXPECT_EQ(RegDeleteKeyTransactedA(HKEY_CURRENT_USER, "T", 0, 0, txn, nullptr),
            ERROR_ACCESS_DENIED);
  ASSERT_TRUE(CommitTransaction(txn));
  CloseHandle(txn);
  RegCloseKey(h);
  EXPECT_EQ(OtherProcessSees(), 0);
}

TEST(RegistryTransaction, UnknownTransactionHandlesAreRefused) {
  TempStore store;
  HKEY h = nullptr;
  const HANDLE bogus = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7f0ff004));
  EXPECT_EQ(RegCreateKeyTransactedA(HKEY_CURRENT_USER, "T", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    &h, nullptr, bogus, nullptr),
            ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyTransactedA(HKEY_CURRENT_USER, "T", 0, KEY_READ, &h, bogus, nullptr),
            ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CommitTransaction(bogus));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(RollbackTransaction(bogus));
  EXPECT_FALSE(CloseHandle(bogus));
}

// HKCU\K as one commit of the helper's txn-rounds left it: "Count" = n and exactly the values
// V0..V(n-1), all one text. Read in one transaction, so a commit running meanwhile cannot mix in.
::testing::AssertionResult Consistent(const char* key) {
  HANDLE txn = NewTransaction();
  HKEY h = nullptr;
  const LONG rc = RegOpenKeyTransactedA(HKEY_CURRENT_USER, key, 0, KEY_READ, &h, txn, nullptr);
  if (rc == ERROR_FILE_NOT_FOUND) {
    CloseHandle(txn);
    return ::testing::AssertionSuccess();  // killed before its first commit
  }
  if (rc != ERROR_SUCCESS) return ::testing::AssertionFailure() << "open: " << rc;
  DWORD count = 0, size = sizeof count;
  auto result = ::testing::AssertionSuccess();
  if (RegQueryValueExA(h, "Count", nullptr, nullptr, reinterpret_cast<BYTE*>(&count), &size) !=
      ERROR_SUCCESS) {
    result = ::testing::AssertionFailure() << "no Count";
  }
  std::string first;
  DWORD values = 0;
  for (DWORD i = 0;; ++i) {
    char name[64];
    char data[64];
    DWORD cch = sizeof name, cb = sizeof data;
    const LONG e = RegEnumValueA(h, i, name, &cch, nullptr, nullptr,
                                 reinterpret_cast<BYTE*>(data), &cb);
    if (e == ERROR_NO_MORE_ITEMS) break;
    if (e != ERROR_SUCCESS) {
      result = ::testing::AssertionFailure() << "enumerate: " << e;
      break;
    }
    ++values;
    if (name[0] != 'V') continue;
    if (first.empty()) first.assign(data, cb);
    if (first != std::string(data, cb)) {
      result = ::testing::AssertionFailure() << "mixed: " << first.c_str() << " and " << data;
    }
  }
  if (result && values != count + 1) {
    result = ::testing::AssertionFailure() << "Count " << count << " with " << values << " values";
  }
  RegCloseKey(h);
  CloseHandle(txn);
  return result;
}

TEST(RegistryTransaction, TwoProcessesCommittingAtOnceNeverMix) {
  TempStore store;
  const pid_t a = Spawn({HVP_REGISTRY_HELPER, "txn-rounds", "K", "a", "30", "40"});
  const pid_t b = Spawn({HVP_REGISTRY_HELPER, "txn-rounds", "K", "b", "7", "40"});
  // Checked meanwhile too, from this process.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(Consistent("K"));
  ASSERT_EQ(Wait(a), 0);
  ASSERT_EQ(Wait(b), 0);
  EXPECT_TRUE(Consistent("K"));
}

TEST(RegistryTransaction, AKilledCommitLeavesTheOldKeyOrTheNew) {
  TempStore store;
  std::mt19937 random(20261224);
  // Bounded: 25 kills at random points of a process that commits over and over.
  for (int kill = 0; kill < 25; ++kill) {
    const pid_t child = Spawn({HVP_REGISTRY_HELPER, "txn-rounds", "K", "k" + std::to_string(kill),
                               "0", "0"});
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
    ::kill(child, SIGKILL);
    Wait(child);
    HvpRegistryReset();
    ASSERT_TRUE(Consistent("K")) << "after kill " << kill;
  }
}

}  // namespace
