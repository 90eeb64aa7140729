// The filter's output pin blocked through IPinFlowControl while video streams: a block asked for
// during a delivery takes effect after the frame's outputs (one, or the pair at double rate),
// unblocking lets the stream go on, and Stop ends a delivery that waits on a blocked pin.
#include <gtest/gtest.h>

#include <thread>

#include "filter/media_types.h"
#include "tests/filter/deinterlace_graph_support.h"

namespace deint_test {
namespace {

CDeinterlaceOutputPin* OutputOf(IBaseFilter* filter) {
  return static_cast<CDeinterlaceOutputPin*>(static_cast<CBasePin*>(PinOf(filter, u"Out")));
}

class BlockDuringDelivery : public DeinterlaceGraph, public ::testing::WithParamInterface<int32_t> {};

TEST_P(BlockDuringDelivery, TakesEffectAfterTheFramesOutputsAndUnblockingResumes) {
  const int32_t doubleRate = GetParam();
  const size_t perFrame = doubleRate ? 2 : 1;
  const CMediaType type = VideoType(16, 8, 24);
  const FrameFormat format = FrameFormatFromType(type);
  constexpr LONGLONG kFrames = 3;
  ChangeSettings([&](DeinterlaceSettings& s) { s.DoubleFrameRate = doubleRate; });
  BuildChain(type, kFrames, [&](LONGLONG n) { return NoiseFrame(format.ImageSize, n); }, collector_);

  ComPtr<IPinFlowControl> flow;
  ASSERT_EQ(S_OK, PinOf(filter_, u"Out")->QueryInterface(IID_IPinFlowControl, flow.PutVoid()));
  CDeinterlaceOutputPin* out = OutputOf(filter_);
  HRESULT hrBlock = E_FAIL;
  std::thread application;
  Signal requested;
  size_t seen = 0;
  // While the first output of the first frame is inside the sink, an application blocks the pin
  // (and waits for the block); the delivery goes on once the block is pending.
  collector_.SetHook([&](const SinkSample&) {
    if (++seen != 1) return;
    application = std::thread([&] { hrBlock = flow->Block(AM_PIN_FLOW_CONTROL_BLOCK, nullptr); });
    EXPECT_TRUE(out->WaitForBlockRequest(60000));  // a guard against a hang, not a time limit
    requested.Set();
  });
  ASSERT_EQ(S_OK, control_->Run());
  ASSERT_TRUE(requested.Wait());
  application.join();
  EXPECT_EQ(S_OK, hrBlock);
  EXPECT_TRUE(out->IsBlocked());
  // The block came into effect once the frame was out, and holds the next one back.
  EXPECT_EQ(perFrame, collector_.Items().size());

  ASSERT_EQ(S_OK, flow->Block(0, nullptr));
  LONG code = 0;
  EXPECT_EQ(S_OK, events_->WaitForCompletion(60000, &code));
  EXPECT_EQ(EC_COMPLETE, code);
  EXPECT_EQ(perFrame * kFrames, collector_.Items().size());
}

INSTANTIATE_TEST_SUITE_P(Rates, BlockDuringDelivery, ::testing::Values(0, 1));

// End of stream, a flush or a new segment waits on a blocked pin with the filter lock held; Stop
// from another thread ends the wait instead of waiting for the lock.
TEST_F(DeinterlaceGraph, StopEndsADeliveryWaitingOnABlockedPin) {
  const CMediaType type = VideoType(16, 8, 24);
  BuildChain(type, 1, [](LONGLONG n) { return NoiseFrame(384, n); }, collector_);
  EXPECT_EQ(EC_COMPLETE, RunToCompletion());  // running, the source done

  CDeinterlaceOutputPin* out = OutputOf(filter_);
  ASSERT_EQ(S_OK, out->Block(AM_PIN_FLOW_CONTROL_BLOCK, nullptr));  // nobody on it: at once
  HRESULT hrEos = S_OK;
  std::thread streaming([&] { hrEos = PinOf(filter_, u"In")->EndOfStream(); });
  ASSERT_TRUE(out->WaitForWaitingUsers(1, 60000));
  HRESULT hrStop = E_FAIL;
  std::thread controlling([&] { hrStop = filter_->Stop(); });
  controlling.join();
  streaming.join();
  EXPECT_EQ(S_OK, hrStop);
  EXPECT_EQ(VFW_E_STATE_CHANGED, hrEos);
  FILTER_STATE state = State_Running;
  EXPECT_EQ(S_OK, filter_->GetState(0, &state));
  EXPECT_EQ(State_Stopped, state);
  out->Block(0, nullptr);
}

}  // namespace
}  // namespace deint_test
