// Events with real threads: waits released by other threads, time-outs, auto-reset hand-off.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/kernel/event.h"
#include "platform/kernel/last_error.h"

namespace {

TEST(EventTest, ManualResetReleasesAWaiterAndStaysSignalled) {
  HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(nullptr, ev);
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(ev, 0));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(ev, 10));
  // Starts as a value the wait must overwrite, so a thread that never stored its result cannot
  // pass.
  DWORD result = WAIT_FAILED;
  std::thread waiter([&] { result = WaitForSingleObject(ev, INFINITE); });
  // The waiter may not be waiting yet. A manual-reset event stays signalled, so it is released in
  // either order.
  ASSERT_EQ(TRUE, SetEvent(ev));
  waiter.join();
  EXPECT_EQ(WAIT_OBJECT_0, result);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ev, 0));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ev, 0));
  ASSERT_EQ(TRUE, ResetEvent(ev));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(ev, 0));
  EXPECT_EQ(TRUE, CloseHandle(ev));
}

// The second event, woke, reports back to the main thread, which lets each round be checked before
// the next set.
TEST(EventTest, AutoResetHandsEachSetToExactlyOneWaiter) {
  HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE woke = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ev, INFINITE));
      ++released;
      // Signalled after the count is raised, so the main thread reads the exact number once woke
      // releases it.
      SetEvent(woke);
    });
  }
  // Each round waits for woke before setting again. Two sets in a row on an auto-reset event could
  // merge into one, and a waiter would then block forever at the join.
  for (int round = 1; round <= 3; ++round) {
    ASSERT_EQ(TRUE, SetEvent(ev));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(woke, INFINITE));
    // The set was consumed by the one waiter it released.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(ev, 0));
    EXPECT_EQ(round, released.load());
  }
  for (auto& t : waiters) t.join();
  EXPECT_EQ(3, released.load());
  CloseHandle(ev);
  CloseHandle(woke);
}

TEST(EventTest, WaitForMultipleObjectsAnyAndAll) {
  HANDLE evs[2] = {CreateEventA(nullptr, FALSE, FALSE, nullptr), CreateEventA(nullptr, FALSE, FALSE, nullptr)};
  SetEvent(evs[1]);
  // The result is WAIT_OBJECT_0 plus the index of the signalled event, here 1.
  EXPECT_EQ(WAIT_OBJECT_0 + 1, WaitForMultipleObjects(2, evs, FALSE, 0));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(2, evs, FALSE, 0));  // consumed
  SetEvent(evs[0]);
  // Waiting for all takes nothing until all are signalled.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(2, evs, TRUE, 5));
  // Shows that the timed-out wait left the first event signalled, and takes it so that the
  // threaded part starts with both unsignalled.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(evs[0], 0));

  DWORD result = WAIT_FAILED;
  // Tells only that the thread is running, not that it already waits. That is enough, because both
  // events stay set until the wait for all takes them.
  CEvent started(true);
  std::thread waiter([&] {
    started.Set();
    result = WaitForMultipleObjects(2, evs, TRUE, INFINITE);
  });
  ASSERT_TRUE(started.Wait());
  SetEvent(evs[0]);
  SetEvent(evs[1]);
  waiter.join();
  EXPECT_EQ(WAIT_OBJECT_0, result);
  EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(2, evs, FALSE, 0));  // both taken

  // A count of zero is refused with an error instead of timing out or succeeding at once.
  EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjects(0, evs, FALSE, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  CloseHandle(evs[0]);
  CloseHandle(evs[1]);
}

TEST(EventTest, ClosedAndUnknownHandlesFail) {
  HANDLE ev = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  ASSERT_EQ(TRUE, CloseHandle(ev));
  // Cleared so that the error read below is the one left by the second close.
  SetLastError(0);
  EXPECT_EQ(FALSE, CloseHandle(ev));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(ev, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_EQ(FALSE, SetEvent(ev));
  EXPECT_EQ(FALSE, ResetEvent(nullptr));
  EXPECT_EQ(FALSE, CloseHandle(INVALID_HANDLE_VALUE));
}

// Two creations under one name give different handles to one event, so setting it through a is
// seen through b. Closing a leaves the event alive for b; once b closes too, the name is free, and
// c is a new, unsignalled event rather than the old signalled one.
TEST(EventTest, NamedEventsAreSharedUntilTheLastHandleCloses) {
  HANDLE a = CreateEventA(nullptr, TRUE, FALSE, "hvp-test-named");
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
  HANDLE b = CreateEventA(nullptr, TRUE, FALSE, "hvp-test-named");
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
  ASSERT_NE(a, b);
  SetEvent(a);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(b, 0));
  CloseHandle(a);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(b, 0));
  CloseHandle(b);
  HANDLE c = CreateEventA(nullptr, TRUE, FALSE, "hvp-test-named");
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(c, 0));
  CloseHandle(c);
}

// A CEvent made without arguments is auto-reset and unsignalled, so the first successful Check
// uses up the signal and the next one fails. The one made with two true arguments starts signalled
// and stays so until Reset.
TEST(EventTest, CEventWrapsAnEvent) {
  CEvent autoEvent;
  EXPECT_FALSE(autoEvent.Check());
  autoEvent.Set();
  EXPECT_TRUE(autoEvent.Check());
  EXPECT_FALSE(autoEvent.Check());
  CEvent manual(true, true);
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));
  manual.Reset();
  EXPECT_FALSE(manual.Wait(1));
  // The wrapper also passes as a plain HANDLE to the wait functions.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(manual, 0));
  bool got = false;
  std::thread t([&] { got = autoEvent.Wait(); });
  autoEvent.Set();
  t.join();
  EXPECT_TRUE(got);
}

}  // namespace
