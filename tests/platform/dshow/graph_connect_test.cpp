// The graph's filter list and its direct connections: names, enumeration, negotiation and refusal
// of types, disconnection and reconnection.
#include "platform/dshow/null_renderer.h"
#include "tests/platform/dshow/graph_test_support.h"

namespace {
using namespace graph_test;

// Exercises the graph's bookkeeping and pin connections, mostly without streaming. Source() and
// Sink() build filters from lists of media types, and the order of those lists decides what
// negotiation picks. Tests then connect the pins through the graph and read the outcome back from
// the pins with Connection() and Connected(), so both ends are checked and not just the return
// code. Connections are made while the graph is stopped.
class GraphConnectTest : public GraphFixture {
 protected:
  IBaseFilter* Source(std::vector<CMediaType> types) {
    PushSourceConfig sc;
    sc.types = std::move(types);
    // A short, finite stream, so a test that runs the graph reaches completion.
    sc.frameCount = 3;
    sc.provider = PatternProvider(16);
    return AddSource(std::move(sc));
  }
  CSampleSink* Sink(std::vector<CMediaType> types) {
    SampleSinkConfig kc;
    kc.types = std::move(types);
    return AddSink(std::move(kc));
  }
  // A pin without a connection fails the expectation but does not end the test; the caller then
  // compares against a default-constructed type.
  static CMediaType Connection(IPin* pin) {
    CMediaType mt;
    EXPECT_EQ(S_OK, pin->ConnectionMediaType(&mt));
    return mt;
  }
  static bool Connected(IPin* pin) {
    IPin* peer = nullptr;
    const HRESULT hr = pin->ConnectedTo(&peer);
    // ConnectedTo hands out a counted pointer. The answer rests on the result code alone, so the
    // reference is dropped at once.
    if (peer) peer->Release();
    return hr == S_OK;
  }
};

TEST_F(GraphConnectTest, NamesAreUniqueAndFiltersCanBeFoundAndEnumerated) {
  IBaseFilter* a = Source({Rgb24()});
  IBaseFilter* b = nullptr;
  // Created directly and not through Source(), because the test has to call AddFilter itself to
  // choose the names.
  ASSERT_EQ(S_OK, CPushSource::Create(PushSourceConfig{{Rgb24()}, 1, 0, 2, 0, PatternProvider(1)}, &b));
  Own(b);
  // A success code: the first filter already holds the name "Source", so this one joins under a
  // changed name, "Source 0001".
  EXPECT_EQ(VFW_S_DUPLICATE_NAME, graph_->AddFilter(b, u"Source"));
  // Here the filter itself is already in the graph, so even an unused name is refused, and the
  // name it has stays as it was.
  EXPECT_EQ(VFW_E_DUPLICATE_NAME, graph_->AddFilter(b, u"Other"));
  FILTER_INFO info{};
  ASSERT_EQ(S_OK, b->QueryFilterInfo(&info));
  EXPECT_EQ(std::u16string(u"Source 0001"), std::u16string(info.achName));
  // The graph pointer in FILTER_INFO carries a reference that the caller must give back.
  if (info.pGraph) info.pGraph->Release();

  IBaseFilter* found = nullptr;
  ASSERT_EQ(S_OK, graph_->FindFilterByName(u"Source 0001", &found));
  EXPECT_EQ(b, found);
  found->Release();
  // Lookup is case-sensitive, and a miss sets the output to null; found still held the old pointer
  // to b before this call.
  EXPECT_EQ(VFW_E_NOT_FOUND, graph_->FindFilterByName(u"source", &found));
  EXPECT_EQ(nullptr, found);

  IEnumFilters* e = nullptr;
  ASSERT_EQ(S_OK, graph_->EnumFilters(&e));
  IBaseFilter* list[3] = {};
  ULONG fetched = 0;
  // Three are asked for and two exist: S_FALSE reports the short count, yet both entries are valid
  // and each must be released.
  EXPECT_EQ(S_FALSE, e->Next(3, list, &fetched));
  ASSERT_EQ(2u, fetched);
  EXPECT_EQ(a, list[0]);
  EXPECT_EQ(b, list[1]);
  list[0]->Release();
  list[1]->Release();
  // A change of the list puts the enumerator out of step until it is reset.
  ASSERT_EQ(S_OK, graph_->RemoveFilter(b));
  EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, e->Next(1, list, &fetched));
  ASSERT_EQ(S_OK, e->Reset());
  EXPECT_EQ(S_OK, e->Next(1, list, &fetched));
  list[0]->Release();
  EXPECT_EQ(S_FALSE, e->Next(1, list, &fetched));
  e->Release();
  EXPECT_EQ(VFW_E_NOT_FOUND, graph_->RemoveFilter(b));
  // Leaving the graph does not destroy b, which the test still holds; it just no longer names a
  // graph.
  ASSERT_EQ(S_OK, b->QueryFilterInfo(&info));
  EXPECT_EQ(nullptr, info.pGraph);
}

TEST_F(GraphConnectTest, NegotiationTakesTheFirstTypeBothSidesAccept) {
  // The source offers Rgb32 first, which the sink does not list, so negotiation has to move on to
  // Rgb24.
  IBaseFilter* source = Source({Rgb32(), Rgb24()});
  CSampleSink* sink = Sink({Rgb24()});
  ASSERT_EQ(S_OK, graph_->Connect(OutPin(source), sink->InputPin()));
  EXPECT_TRUE(Connection(OutPin(source)) == Rgb24());
  EXPECT_TRUE(Connection(sink->InputPin()) == Rgb24());
  EXPECT_EQ(VFW_E_ALREADY_CONNECTED, graph_->ConnectDirect(OutPin(source), sink->InputPin(), nullptr));
}

TEST_F(GraphConnectTest, AGivenTypeIsTheOnlyOneTried) {
  IBaseFilter* source = Source({Rgb32(), Rgb24()});
  CSampleSink* sink = Sink({Rgb32(), Rgb24()});
  // Both sides list Rgb32 first, so ending up with Rgb24 shows that the given type was used and no
  // negotiation took place.
  const CMediaType second = Rgb24();
  ASSERT_EQ(S_OK, graph_->ConnectDirect(OutPin(source), sink->InputPin(), &second));
  EXPECT_TRUE(Connection(sink->InputPin()) == second);
}

TEST_F(GraphConnectTest, RefusedTypesLeaveThePinsUnconnected) {
  IBaseFilter* source = Source({Rgb32()});
  CSampleSink* sink = Sink({Rgb24()});
  const CMediaType offered = Rgb24();
  // The offered type suits the sink but not the source: one unwilling side is enough to refuse.
  EXPECT_TRUE(FAILED(graph_->ConnectDirect(OutPin(source), sink->InputPin(), &offered)));
  EXPECT_TRUE(FAILED(graph_->Connect(OutPin(source), sink->InputPin())));
  EXPECT_FALSE(Connected(OutPin(source)));
  EXPECT_FALSE(Connected(sink->InputPin()));
  const CMediaType refused = Rgb32();
  // S_FALSE is a success code, so a refusal by QueryAccept has to be compared exactly and not
  // tested with FAILED.
  EXPECT_EQ(S_FALSE, sink->InputPin()->QueryAccept(&refused));
  EXPECT_EQ(S_OK, sink->InputPin()->QueryAccept(&offered));
}

TEST_F(GraphConnectTest, DirectionAndMembershipAreChecked) {
  IBaseFilter* source = Source({Rgb24()});
  CSampleSink* sink = Sink({Rgb24()});
  // The output pin comes first in the argument list; swapping the two is an error and is not
  // corrected.
  EXPECT_EQ(VFW_E_INVALID_DIRECTION, graph_->Connect(sink->InputPin(), OutPin(source)));
  EXPECT_EQ(E_POINTER, graph_->Connect(nullptr, sink->InputPin()));
  // Created but not added to the graph, so its pin is valid while its filter is no member.
  CSampleSink* outsider = nullptr;
  ASSERT_EQ(S_OK, CSampleSink::Create(SampleSinkConfig{{Rgb24()}, {}, {}, {}, true}, &outsider));
  Own(static_cast<IBaseFilter*>(outsider));
  EXPECT_EQ(VFW_E_NOT_IN_GRAPH, graph_->Connect(OutPin(source), outsider->InputPin()));
  // A renderer made through the class table takes any video.
  IBaseFilter* nullRenderer = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&nullRenderer)));
  Own(nullRenderer);
  ASSERT_EQ(S_OK, graph_->AddFilter(nullRenderer, u"Null"));
  IPin* in = nullptr;
  ASSERT_EQ(S_OK, nullRenderer->FindPin(u"In", &in));
  // The reference from FindPin is dropped early; the pin stays usable because the filter is still
  // held.
  in->Release();
  // Also shows that the refused attempts above left the source's output pin free.
  ASSERT_EQ(S_OK, graph_->Connect(OutPin(source), in));
  ASSERT_TRUE(SUCCEEDED(control_->Run()));
  LONG code = 0;
  EXPECT_EQ(S_OK, events_->WaitForCompletion(-1, &code));
  EXPECT_EQ(EC_COMPLETE, code);
}

TEST_F(GraphConnectTest, DisconnectReconnectAndRemove) {
  // Both sides accept both sizes, so the size found on a connection tells which path chose it.
  IBaseFilter* source = Source({Rgb24(), Rgb24(16, 8)});
  CSampleSink* sink = Sink({Rgb24(), Rgb24(16, 8)});
  IPin* out = OutPin(source);
  IPin* in = sink->InputPin();
  ASSERT_EQ(S_OK, graph_->Connect(out, in));
  // Disconnect lets go of one end only.
  ASSERT_EQ(S_OK, graph_->Disconnect(in));
  EXPECT_FALSE(Connected(in));
  EXPECT_TRUE(Connected(out));
  ASSERT_EQ(S_OK, graph_->Disconnect(out));
  // Disconnecting a free pin is no error, but S_FALSE tells it apart from a real disconnection.
  EXPECT_EQ(S_FALSE, graph_->Disconnect(out));
  EXPECT_EQ(VFW_E_NOT_CONNECTED, graph_->Reconnect(out));

  const CMediaType big = Rgb24(16, 8);
  ASSERT_EQ(S_OK, graph_->ConnectDirect(out, in, &big));
  // Reconnect keeps the type; the configuration interface can give another.
  ASSERT_EQ(S_OK, graph_->Reconnect(in));
  // A fresh negotiation would have settled on the first listed type, Rgb24(), so finding the
  // larger one proves the old type was kept.
  EXPECT_TRUE(Connection(in) == big);
  IGraphConfig* config = nullptr;
  ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IGraphConfig, reinterpret_cast<void**>(&config)));
  const CMediaType small = Rgb24();
  ASSERT_EQ(S_OK, config->Reconnect(out, nullptr, &small, nullptr, nullptr, 0));
  EXPECT_TRUE(Connection(in) == small);
  EXPECT_EQ(E_NOTIMPL, config->AddFilterToCache(source));
  // Starts at a value other than the expected one, so a call that writes nothing is noticed.
  DWORD flags = 7;
  ASSERT_EQ(S_OK, config->SetFilterFlags(source, AM_FILTER_FLAGS_REMOVABLE));
  ASSERT_EQ(S_OK, config->GetFilterFlags(source, &flags));
  EXPECT_EQ(AM_FILTER_FLAGS_REMOVABLE, flags);
  config->Release();
  EXPECT_EQ(E_NOTIMPL, graph_->Render(out));

  // A filter leaving the graph takes its connections down at both ends.
  ASSERT_EQ(S_OK, graph_->RemoveFilter(sink));
  EXPECT_FALSE(Connected(out));
  EXPECT_FALSE(Connected(in));
}

TEST_F(GraphConnectTest, ConnectingARunningGraphIsRefused) {
  IBaseFilter* source = Source({Rgb24()});
  CSampleSink* sink = Sink({Rgb24()});
  // Pausing is enough to leave the stopped state, and that state is what a connection requires.
  ASSERT_TRUE(SUCCEEDED(control_->Pause()));
  EXPECT_EQ(VFW_E_NOT_STOPPED, graph_->Connect(OutPin(source), sink->InputPin()));
  ASSERT_EQ(S_OK, control_->Stop());
  // The same pins connect after the stop, so the refusal changed nothing on them.
  EXPECT_EQ(S_OK, graph_->Connect(OutPin(source), sink->InputPin()));
}

}  // namespace
