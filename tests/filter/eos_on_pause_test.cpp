// End of stream on Pause: a filter whose input is unconnected will never get a sample, so Pause
// tells downstream once per run; Stop starts a new run. With the input connected Pause sends
// none. The output cannot be connected while the input is not (its type comes from the input's),
// so the filter's own count of those deliveries is what shows them.
#include <gtest/gtest.h>

#include <string>

#include "tests/filter/deinterlace_graph_support.h"

namespace deint_test {
namespace {

enum class Op { Pause, Run, Stop };

struct Step {
  Op op;
  FILTER_STATE state;  // the filter's state after the step
  LONG sent;           // ends of stream sent on Pause so far
};

const char* NameOf(Op op) { return op == Op::Pause ? "Pause" : op == Op::Run ? "Run" : "Stop"; }

// Runs `steps` on the filter itself (not through a graph), checking result, state and count.
void RunSteps(IBaseFilter* filter, CDeinterlaceFilter* object, const std::vector<Step>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE("step " + std::to_string(i) + ": " + NameOf(s.op));
    const HRESULT hr = s.op == Op::Pause ? filter->Pause()
                       : s.op == Op::Run ? filter->Run(0)
                                         : filter->Stop();
    EXPECT_EQ(S_OK, hr);
    EXPECT_EQ(s.state, object->State());
    EXPECT_EQ(s.sent, object->EndOfStreamsSentOnPause());
  }
}

// Every way into Paused: from Stopped, again while Paused, from Running, and through Run from
// Stopped; only the first of each run sends.
const std::vector<Step> kRuns = {
    {Op::Pause, State_Paused, 1},  {Op::Pause, State_Paused, 1},  {Op::Run, State_Running, 1},
    {Op::Pause, State_Paused, 1},  {Op::Stop, State_Stopped, 1},  {Op::Stop, State_Stopped, 1},
    {Op::Pause, State_Paused, 2},  {Op::Run, State_Running, 2},   {Op::Pause, State_Paused, 2},
    {Op::Stop, State_Stopped, 2},  {Op::Run, State_Running, 3},   {Op::Pause, State_Paused, 3},
    {Op::Stop, State_Stopped, 3},
};

class EosOnPause : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    filter_ = CreateModuleFilter();
    ASSERT_NE(nullptr, filter_);
    object_ = FilterObject(filter_);
  }
  void TearDown() override {
    if (filter_) {
      filter_->Stop();
      filter_->Release();
    }
    CoUninitialize();
  }
  IBaseFilter* filter_ = nullptr;
  CDeinterlaceFilter* object_ = nullptr;
};

TEST_F(EosOnPause, UnconnectedInputSendsOncePerRun) {
  ASSERT_NE(nullptr, object_->GetPin(1));  // the pins exist
  ASSERT_FALSE(object_->InputPin()->IsConnected());
  ASSERT_FALSE(object_->OutputPin()->IsConnected());
  EXPECT_EQ(0, object_->EndOfStreamsSentOnPause());
  RunSteps(filter_, object_, kRuns);
}

TEST_F(EosOnPause, PauseBeforeThePinsExistSendsNone) {
  // Nothing to send through before anyone asked for a pin, and the run is not marked as told:
  // pins made later in the same run send one at its next Pause.
  ASSERT_EQ(nullptr, object_->OutputPin());
  RunSteps(filter_, object_, {{Op::Pause, State_Paused, 0}});
  ASSERT_EQ(nullptr, object_->OutputPin());
  ASSERT_NE(nullptr, object_->GetPin(1));
  RunSteps(filter_, object_,
           {{Op::Run, State_Running, 0}, {Op::Pause, State_Paused, 1}, {Op::Run, State_Running, 1},
            {Op::Pause, State_Paused, 1}, {Op::Stop, State_Stopped, 1}, {Op::Pause, State_Paused, 2}});
}

// With the input connected, whether the output is or not, no step sends one.
class EosOnPauseConnected : public DeinterlaceGraph {
 protected:
  void Check(bool connectOutput) {
    const CMediaType type = VideoType(64, 48, 24);
    source_ = AddSource(type, 4, [](LONGLONG n) { return NoiseFrame(64 * 48 * 3, n); });
    ASSERT_NE(nullptr, source_);
    ASSERT_EQ(S_OK, graph_->ConnectDirect(PinOf(source_, u"Out"), PinOf(filter_, u"In"), &type));
    if (connectOutput) {
      sink_ = AddSink(collector_);
      ASSERT_NE(nullptr, sink_);
      ASSERT_EQ(S_OK, graph_->ConnectDirect(PinOf(filter_, u"Out"), sink_->InputPin(), nullptr));
    }
    ASSERT_TRUE(object_->InputPin()->IsConnected());
    ASSERT_EQ(connectOutput, object_->OutputPin()->IsConnected() != FALSE);
    std::vector<Step> steps = kRuns;
    for (Step& s : steps) s.sent = 0;
    RunSteps(filter_, object_, steps);
    EXPECT_EQ(0u, collector_.CountRecords(SinkRecord::Kind::EndOfStream));
  }
};

TEST_F(EosOnPauseConnected, InputOnly) { Check(false); }
TEST_F(EosOnPauseConnected, InputAndOutput) { Check(true); }

}  // namespace
}  // namespace deint_test
