// ReconnectDownstream on a running graph of several filters below the deinterlace filter: the
// graph is stopped, every link down to the sink is remade in order (the first with the given
// type), and the graph runs again.
#include <gtest/gtest.h>

#include "interfaces/hvp_deinterlace.h"
#include "filter/media_types.h"
#include "filter/reconnect_downstream.h"
#include "tests/filter/deinterlace_graph_support.h"

namespace deint_test {
namespace {

REFERENCE_TIME AvgTimeOfConnection(IPin* pin) {
  AM_MEDIA_TYPE mt{};
  if (pin->ConnectionMediaType(&mt) != S_OK) return -1;
  const REFERENCE_TIME avg = AvgTimePerFrameOf(mt);
  FreeMediaType(mt);
  return avg;
}

class Reconnect : public DeinterlaceGraph {
 protected:
  // source -> this test's filter -> a second deinterlace filter -> sink, running.
  void BuildAndRun() {
    second_ = CreateModuleFilter();
    ASSERT_NE(nullptr, second_);
    owned_.push_back(second_);
    ASSERT_EQ(S_OK, graph_->AddFilter(second_, u"Second"));
    const CMediaType type = VideoType(16, 8, 24);
    source_ = AddSource(type, 1 << 30, [](LONGLONG n) { return NoiseFrame(384, n); });
    sink_ = AddSink(collector_);
    ASSERT_EQ(S_OK, graph_->ConnectDirect(PinOf(source_, u"Out"), PinOf(filter_, u"In"), &type));
    ASSERT_EQ(S_OK, graph_->ConnectDirect(PinOf(filter_, u"Out"), PinOf(second_, u"In"), nullptr));
    ASSERT_EQ(S_OK, graph_->ConnectDirect(PinOf(second_, u"Out"), sink_->InputPin(), nullptr));
    ASSERT_EQ(S_OK, control_->Run());
    collector_.WaitForSamples(3);
  }
  IBaseFilter* second_ = nullptr;
};

TEST_F(Reconnect, RemakesEveryLinkInOrderAndRunsAgain) {
  BuildAndRun();
  EXPECT_EQ(333333, AvgTimeOfConnection(sink_->InputPin()));
  // Double rate doubles the frame time of the type the filter offers.
  ChangeSettings([](DeinterlaceSettings& s) { s.DoubleFrameRate = 1; });
  CMediaType offered;
  ASSERT_EQ(S_OK, object_->GetMediaType(0, &offered));
  EXPECT_EQ(666666, AvgTimePerFrameOf(offered));

  IGraphBuilder* builder = graph_;
  ASSERT_EQ(S_OK, object_->ReconnectDownstream(builder, PinOf(filter_, u"Out"), &offered));

  // The first link took the given type; the second could only be remade after it (the second
  // filter's output connects only while its input is connected) and took the type that follows.
  EXPECT_EQ(666666, AvgTimeOfConnection(PinOf(filter_, u"Out")));
  EXPECT_EQ(666666, AvgTimeOfConnection(PinOf(second_, u"In")));
  EXPECT_EQ(666666, AvgTimeOfConnection(sink_->InputPin()));
  OAFilterState state = State_Stopped;
  EXPECT_EQ(S_OK, control_->GetState(1000, &state));
  EXPECT_EQ(State_Running, state);
  // Streaming again, now two outputs per input at the first filter.
  const size_t before = collector_.Items().size();
  collector_.WaitForSamples(before + 4);
}

TEST_F(Reconnect, ThroughTheFilterInItsGraph) {
  BuildAndRun();
  ChangeSettings([](DeinterlaceSettings& s) { s.DoubleFrameRate = 1; });
  ASSERT_EQ(S_OK, object_->ReconnectOutput());
  EXPECT_EQ(666666, AvgTimeOfConnection(sink_->InputPin()));
  OAFilterState state = State_Stopped;
  EXPECT_EQ(S_OK, control_->GetState(1000, &state));
  EXPECT_EQ(State_Running, state);
}

TEST_F(Reconnect, APausedGraphStaysStopped) {
  const CMediaType type = VideoType(16, 8, 24);
  BuildChain(type, 1 << 30, [](LONGLONG n) { return NoiseFrame(384, n); }, collector_);
  ASSERT_EQ(S_OK, control_->Pause());
  ASSERT_EQ(S_OK, ReconnectDownstream(graph_, PinOf(filter_, u"Out"), nullptr));
  OAFilterState state = State_Running;
  EXPECT_EQ(S_OK, control_->GetState(1000, &state));
  EXPECT_EQ(State_Stopped, state);
  IPin* peer = nullptr;
  ASSERT_EQ(S_OK, PinOf(filter_, u"Out")->ConnectedTo(&peer));
  EXPECT_EQ(sink_->InputPin(), peer);
  peer->Release();
}

// A downstream pin that refuses the doubled rate: the setter reports the failed reconnection
// instead of S_OK, the output is left unconnected, and the filter can be connected and run again.
TEST_F(Reconnect, AFailedReconnectionIsReportedAndTheFilterStaysUsable) {
  const CMediaType type = VideoType(16, 8, 24);
  source_ = AddSource(type, 1 << 30, [](LONGLONG n) { return NoiseFrame(384, n); });
  SampleSinkConfig config;
  config.accept = [](const AM_MEDIA_TYPE& t) { return AnyVideo(t) && AvgTimePerFrameOf(t) == 333333; };
  config.onSample = collector_.SampleFn();
  CSampleSink* sink = nullptr;
  ASSERT_EQ(S_OK, CSampleSink::Create(std::move(config), &sink));
  owned_.push_back(static_cast<IBaseFilter*>(sink));
  ASSERT_EQ(S_OK, graph_->AddFilter(sink, u"Single rate only"));
  ASSERT_EQ(S_OK, graph_->ConnectDirect(PinOf(source_, u"Out"), PinOf(filter_, u"In"), &type));
  ASSERT_EQ(S_OK, graph_->ConnectDirect(PinOf(filter_, u"Out"), sink->InputPin(), nullptr));
  ASSERT_EQ(S_OK, control_->Run());
  collector_.WaitForSamples(2);

  ComPtr<IHVPDeinterlace> deint;
  ASSERT_EQ(S_OK, filter_->QueryInterface(IID_IHVPDeinterlace, deint.PutVoid()));
  const HRESULT hr = deint->put_DoubleFrameRate(VARIANT_TRUE);
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  IPin* peer = nullptr;
  EXPECT_EQ(VFW_E_NOT_CONNECTED, PinOf(filter_, u"Out")->ConnectedTo(&peer));
  OAFilterState state = State_Stopped;
  EXPECT_EQ(S_OK, control_->GetState(1000, &state));
  EXPECT_EQ(State_Running, state);  // it ran, so it runs again

  // Back at single rate, connected by the application: the stream goes on.
  EXPECT_EQ(S_OK, deint->put_DoubleFrameRate(VARIANT_FALSE));
  ASSERT_EQ(S_OK, control_->Stop());
  ASSERT_EQ(S_OK, graph_->ConnectDirect(PinOf(filter_, u"Out"), sink->InputPin(), nullptr));
  ASSERT_EQ(S_OK, control_->Run());
  const size_t before = collector_.Items().size();
  collector_.WaitForSamples(before + 3);
}

TEST_F(Reconnect, MissingGraphOrPin) {
  EXPECT_EQ(E_POINTER, ReconnectDownstream(nullptr, PinOf(filter_, u"Out"), nullptr));
  EXPECT_EQ(E_POINTER, ReconnectDownstream(graph_, nullptr, nullptr));
  EXPECT_EQ(VFW_E_NOT_CONNECTED, object_->ReconnectOutput());
}

}  // namespace
}  // namespace deint_test
