// The system reference clock: monotonic readings and advise requests served on its own thread.
#include <gtest/gtest.h>

#include "platform/com/activation.h"
#include "platform/dshow/reference_clock.h"
#include "platform/kernel/event.h"

namespace {

// Checks the system reference clock through its COM interface: readings, one-shot and periodic
// advises, refused arguments and release. Each test gets a fresh clock from SetUp, and Now()
// supplies both the base time of an advise and the later reading held against its due time.
// Signals come from another thread, so a test waits on its event first and reads the time
// afterwards.
class GraphClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_IReferenceClock,
                                     reinterpret_cast<void**>(&clock_)));
  }
  // Runs even when SetUp fails, hence the null check. The clock has to go before COM is shut down.
  void TearDown() override {
    if (clock_) clock_->Release();
    CoUninitialize();
  }
  REFERENCE_TIME Now() {
    REFERENCE_TIME t = 0;
    EXPECT_TRUE(SUCCEEDED(clock_->GetTime(&t)));
    return t;
  }
  IReferenceClock* clock_ = nullptr;
};

TEST_F(GraphClockTest, ReadingsNeverGoBack) {
  REFERENCE_TIME last = Now();
  for (int i = 0; i < 1000; ++i) {
    const REFERENCE_TIME t = Now();
    ASSERT_GE(t, last);
    last = t;
  }
  EXPECT_EQ(E_POINTER, clock_->GetTime(nullptr));
}

TEST_F(GraphClockTest, AdviseTimeSetsTheEventOnceTheTimeHasCome) {
  CEvent done(true);
  DWORD_PTR cookie = 0;
  const REFERENCE_TIME base = Now();
  const REFERENCE_TIME offset = 20000;  // 2 ms
  ASSERT_EQ(S_OK, clock_->AdviseTime(base, offset, reinterpret_cast<HEVENT>(done.Handle()), &cookie));
  EXPECT_NE(0u, cookie);
  ASSERT_TRUE(done.Wait());
  // The due time is base + offset in 100 ns units, so a reading taken after the wake-up must lie
  // at least 20000 past base.
  EXPECT_GE(Now(), base + offset);
  // A fired one-shot advise is gone.
  EXPECT_EQ(S_FALSE, clock_->Unadvise(cookie));
}

TEST_F(GraphClockTest, AdvisePeriodicKeepsSignallingUntilUnadvised) {
  CEvent tick(false);
  DWORD_PTR cookie = 0;
  const REFERENCE_TIME start = Now();
  const REFERENCE_TIME period = 10000;  // 1 ms
  ASSERT_EQ(S_OK, clock_->AdvisePeriodic(start, period, reinterpret_cast<HSEMAPHORE>(tick.Handle()), &cookie));
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(tick.Wait());
    // Tick i is due at start + (i - 1) * period: the first at start itself, the third 20000 units
    // later.
    EXPECT_GE(Now(), start + (i - 1) * period);
  }
  EXPECT_EQ(S_OK, clock_->Unadvise(cookie));
  EXPECT_EQ(S_FALSE, clock_->Unadvise(cookie));
}

TEST_F(GraphClockTest, BadAdviseArgumentsAreRefused) {
  CEvent e(true);
  // Starts at 1 so that the zero checked below proves the refused call cleared it.
  DWORD_PTR cookie = 1;
  EXPECT_EQ(E_POINTER, clock_->AdviseTime(0, 0, reinterpret_cast<HEVENT>(e.Handle()), nullptr));
  EXPECT_EQ(E_INVALIDARG, clock_->AdviseTime(0, 0, 0, &cookie));
  EXPECT_EQ(0u, cookie);
  EXPECT_EQ(E_INVALIDARG, clock_->AdvisePeriodic(0, 0, reinterpret_cast<HSEMAPHORE>(e.Handle()), &cookie));
  EXPECT_EQ(E_INVALIDARG, clock_->AdvisePeriodic(-1, 10, reinterpret_cast<HSEMAPHORE>(e.Handle()), &cookie));
}

TEST_F(GraphClockTest, ReleasingTheClockWithPendingAdvisesStopsItsThread) {
  CEvent never(true);
  DWORD_PTR cookie = 0;
  // 10'000'000'000 units of 100 ns are 1000 seconds, so the advise is still pending when the clock
  // is released.
  ASSERT_EQ(S_OK, clock_->AdviseTime(Now(), 10'000'000'000LL, reinterpret_cast<HEVENT>(never.Handle()), &cookie));
  clock_->Release();
  // Keeps TearDown from releasing the clock a second time.
  clock_ = nullptr;
  EXPECT_FALSE(never.Check());
}

}  // namespace
