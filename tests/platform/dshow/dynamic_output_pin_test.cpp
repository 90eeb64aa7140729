// Blocking a dynamic output pin while real threads use it.
#include "platform/dshow/dynamic_output_pin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/kernel/event.h"

namespace {

HVP_DEFINE_GUID(CLSID_TestDynamic, 0x5E1F0010, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10);

class CDynFilter;

// The least a concrete pin needs. No test connects it, so the buffer size is not negotiated and
// E_NOTIMPL is enough.
class CDynPin : public CDynamicOutputPin {
 public:
  CDynPin(CBaseFilter* f, CCritSec* lock) : CDynamicOutputPin("dyn pin", f, lock, nullptr, u"Out") {}
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  HRESULT DecideBufferSize(IMemAllocator*, ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
};

// Holds its single pin by value, so pin and filter share one lifetime. The constructor takes the
// first reference itself, which lets the fixture destroy the filter with a plain Release.
class CDynFilter : public CBaseFilter {
 public:
  CDynFilter() : CBaseFilter("dyn", nullptr, &m_lock, CLSID_TestDynamic), pin(this, &m_lock) { AddRef(); }
  ~CDynFilter() override = default;
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &pin : nullptr; }
  CCritSec m_lock;
  CDynPin pin;
};

class DynamicOutputPinTest : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so the stop event still exists while the filter and its
  // pin go away.
  ~DynamicOutputPinTest() override { filter->Release(); }
  CDynFilter* filter = new CDynFilter;
  CDynPin& pin = filter->pin;
  CEvent stop{true, false};
};

TEST_F(DynamicOutputPinTest, AsynchronousBlockCompletesWhenTheLastUserLeaves) {
  pin.SetConfigInfo(nullptr, stop.Handle());
  CEvent using_(true, false), finish(true, false), blocked(true, false);
  std::thread streaming([&] {
    ASSERT_EQ(pin.StartUsingOutputPin(), S_OK);
    using_.Set();
    finish.Wait();
    pin.StopUsingOutputPin();
  });
  // Without this wait the block could arrive before the streaming thread is on the pin, and would
  // then take effect at once.
  using_.Wait();
  EXPECT_TRUE(pin.StreamingThreadUsingOutputPin());
  ASSERT_EQ(pin.Block(AM_PIN_FLOW_CONTROL_BLOCK, blocked.Handle()), S_OK);
  // The streaming thread is still inside: the block is pending.
  EXPECT_FALSE(blocked.Check());
  EXPECT_FALSE(pin.IsBlocked());
  // A second block is refused while the first is pending. The error code tells the thread that
  // asked for the first block apart from other threads, as the next call shows.
  EXPECT_EQ(pin.Block(AM_PIN_FLOW_CONTROL_BLOCK, nullptr), VFW_E_PIN_ALREADY_BLOCKED_ON_THIS_THREAD);
  HRESULT other = S_OK;
  std::thread([&] { other = pin.Block(AM_PIN_FLOW_CONTROL_BLOCK, nullptr); }).join();
  EXPECT_EQ(other, VFW_E_PIN_ALREADY_BLOCKED);

  finish.Set();
  // After the join StopUsingOutputPin has returned, so the checks below do not race with the
  // thread that completes the block.
  streaming.join();
  EXPECT_TRUE(blocked.Check());
  EXPECT_TRUE(pin.IsBlocked());
  EXPECT_FALSE(pin.StreamingThreadUsingOutputPin());

  ASSERT_EQ(pin.Block(0, nullptr), S_OK);
  EXPECT_FALSE(pin.IsBlocked());
  EXPECT_EQ(pin.StartUsingOutputPin(), S_OK);
  pin.StopUsingOutputPin();
}

TEST_F(DynamicOutputPinTest, UsersWaitWhileBlockedUntilUnblockedOrStopped) {
  pin.SetConfigInfo(nullptr, stop.Handle());
  CEvent blocked(true, false);
  ASSERT_EQ(pin.Block(AM_PIN_FLOW_CONTROL_BLOCK, blocked.Handle()), S_OK);
  EXPECT_TRUE(blocked.Check());  // nobody used the pin: in effect at once

  std::atomic<bool> unblocked{false};
  bool sawUnblocked = false;
  HRESULT hrUser = E_FAIL;
  // The thread may reach the pin before or after the unblock. Either way its start can only
  // succeed once the block is lifted, and the flag is set before that, so it has to read true.
  std::thread user([&] {
    hrUser = pin.StartUsingOutputPin();
    sawUnblocked = unblocked.load();
    if (SUCCEEDED(hrUser)) pin.StopUsingOutputPin();
  });
  unblocked = true;
  ASSERT_EQ(pin.Block(0, nullptr), S_OK);
  user.join();
  EXPECT_EQ(hrUser, S_OK);
  EXPECT_TRUE(sawUnblocked);

  ASSERT_EQ(pin.Block(AM_PIN_FLOW_CONTROL_BLOCK, nullptr), S_OK);
  stop.Set();  // the filter stops: nobody waits for the block to lift
  // Starts as S_OK so that a thread which failed to store its result would not pass for a refusal.
  HRESULT hrStopped = S_OK;
  std::thread([&] { hrStopped = pin.StartUsingOutputPin(); }).join();
  EXPECT_EQ(hrStopped, VFW_E_STATE_CHANGED);
  EXPECT_FALSE(pin.StreamingThreadUsingOutputPin());
}

TEST_F(DynamicOutputPinTest, SynchronousBlockWaitsForTheUser) {
  // This thread is the user, so the block has to be requested from another one: a synchronous
  // block waits until the user has left.
  ASSERT_EQ(pin.StartUsingOutputPin(), S_OK);
  std::atomic<bool> userGone{false};
  bool sawUserGone = false;
  HRESULT hrBlock = E_FAIL;
  std::thread blocker([&] {
    hrBlock = pin.Block(AM_PIN_FLOW_CONTROL_BLOCK, nullptr);
    sawUserGone = userGone.load();
  });
  // Set before leaving the pin, so a block that returned too early could be caught reading false.
  userGone = true;
  pin.StopUsingOutputPin();
  blocker.join();
  EXPECT_EQ(hrBlock, S_OK);
  EXPECT_TRUE(sawUserGone);
  EXPECT_TRUE(pin.IsBlocked());
  pin.Block(0, nullptr);
}

TEST_F(DynamicOutputPinTest, SynchronousBlockGivesUpWhenTheFilterStops) {
  stop.Set();
  pin.SetConfigInfo(nullptr, stop.Handle());
  ASSERT_EQ(pin.StartUsingOutputPin(), S_OK);  // not blocked: the stop event does not matter
  // The only user is this same thread, so the wait could not end by itself. The stop event ends
  // it, and the block is withdrawn instead of staying pending.
  EXPECT_EQ(pin.Block(AM_PIN_FLOW_CONTROL_BLOCK, nullptr), VFW_E_STATE_CHANGED);
  EXPECT_FALSE(pin.IsBlocked());
  pin.StopUsingOutputPin();
  EXPECT_EQ(pin.Block(AM_PIN_FLOW_CONTROL_BLOCK, nullptr), S_OK);  // no user: at once
  EXPECT_TRUE(pin.IsBlocked());
}

TEST_F(DynamicOutputPinTest, AThreadAlreadyUsingThePinDoesNotWaitForAPendingBlock) {
  pin.SetConfigInfo(nullptr, stop.Handle());
  CEvent blocked(true, false);
  ASSERT_EQ(pin.StartUsingOutputPin(), S_OK);
  // Passing an event makes the block asynchronous, so the call returns although this thread is on
  // the pin.
  ASSERT_EQ(pin.Block(AM_PIN_FLOW_CONTROL_BLOCK, blocked.Handle()), S_OK);
  // Nested: the outer use keeps the block pending, so waiting here would never end.
  ASSERT_EQ(pin.StartUsingOutputPin(), S_OK);
  pin.StopUsingOutputPin();
  EXPECT_FALSE(blocked.Check());  // the outer use is still on
  // Another thread is a new user: it is kept out while the block is pending.
  HRESULT hrOther = S_OK;
  std::thread other([&] { hrOther = pin.StartUsingOutputPin(); });
  // Ends the outer use, which completes the block. The other thread is waiting or has yet to
  // arrive, and in neither case counts as a user that would hold the block up.
  pin.StopUsingOutputPin();
  EXPECT_TRUE(blocked.Check());
  EXPECT_TRUE(pin.IsBlocked());
  // The block is not lifted in this test, so the stop event is what lets the other thread return.
  stop.Set();
  other.join();
  EXPECT_EQ(hrOther, VFW_E_STATE_CHANGED);
  EXPECT_FALSE(pin.StreamingThreadUsingOutputPin());
}

TEST_F(DynamicOutputPinTest, UseGuardStopsOnlyWhatItStarted) {
  pin.SetConfigInfo(nullptr, stop.Handle());
  {
    const COutputPinUse use(&pin);
    EXPECT_EQ(use.Result(), S_OK);
    EXPECT_TRUE(use.Using());
    EXPECT_TRUE(pin.StreamingThreadUsingOutputPin());
  }
  EXPECT_FALSE(pin.StreamingThreadUsingOutputPin());
  {
    COutputPinUse use(&pin);
    // Leaves the pin before the scope ends. The second End and the destructor must then do
    // nothing, or the pin would be left more often than it was entered.
    use.End();
    EXPECT_FALSE(pin.StreamingThreadUsingOutputPin());
    use.End();  // once only
  }
  // A start refused by the stop event stops nothing: the pending block still waits for the user
  // that really is on the pin.
  CEvent blocked(true, false);
  ASSERT_EQ(pin.StartUsingOutputPin(), S_OK);
  ASSERT_EQ(pin.Block(AM_PIN_FLOW_CONTROL_BLOCK, blocked.Handle()), S_OK);
  stop.Set();
  std::thread([&] {
    // If this guard's destructor left the pin after the refused start, it would cancel the main
    // thread's use and complete the block too early.
    const COutputPinUse use(&pin);
    EXPECT_EQ(use.Result(), VFW_E_STATE_CHANGED);
    EXPECT_FALSE(use.Using());
  }).join();
  EXPECT_FALSE(blocked.Check());
  EXPECT_TRUE(pin.StreamingThreadUsingOutputPin());
  pin.StopUsingOutputPin();
  EXPECT_TRUE(blocked.Check());
}

TEST_F(DynamicOutputPinTest, BadArgumentsAndTheInterface) {
  CEvent e(true, false);
  // A flag bit that Block does not accept.
  EXPECT_EQ(pin.Block(0x2, nullptr), E_INVALIDARG);
  // An event only makes sense for a block, since an unblock has no later completion to signal.
  EXPECT_EQ(pin.Block(0, e.Handle()), E_INVALIDARG);
  IPinFlowControl* flow = nullptr;
  ASSERT_EQ(pin.QueryInterface(IID_IPinFlowControl, reinterpret_cast<void**>(&flow)), S_OK);
  EXPECT_EQ(flow, static_cast<IPinFlowControl*>(&pin));
  flow->Release();
}

}  // namespace
