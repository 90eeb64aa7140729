// A pass-through filter whose output is a dynamic output pin, between the push source and the
// sink: blocking the pin holds the stream back, unblocking lets it go on, and the graph's
// IGraphConfig reaches the filter.
#include <condition_variable>
#include <mutex>

#include "platform/dshow/dynamic_output_pin.h"
#include "platform/kernel/event.h"
#include "tests/platform/dshow/graph_test_support.h"

namespace {
using namespace graph_test;

// Puts a small pass-through filter between source and sink to test blocking on its dynamic output
// pin. Samples, end of stream, flushes and new segments enter at CPassInPin and go through
// CPassThrough::Downstream, which marks the output pin as in use around each call; a blocked pin
// holds the streaming thread there. The graph's configuration interface and the filter's stop
// event reach the pin when the filter joins a graph. The tests meet the streaming thread at two
// points: a gate in the sink's sample hook and the count kept by Entered().
class CPassThrough;

// The pin's larger methods are defined after CPassThrough, because they call into it and need its
// full declaration.
class CPassInPin : public CBaseInputPin {
 public:
  CPassInPin(CPassThrough* f, CCritSec* lock, HRESULT* phr);
  HRESULT CheckMediaType(const CMediaType* pmt) override { return *pmt == Rgb24() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME s, REFERENCE_TIME e, double r) override;

 private:
  // Not counted: the filter owns this pin through m_in, so it outlives the pointer.
  CPassThrough* m_f;
};

class CPassOutPin : public CDynamicOutputPin {
 public:
  CPassOutPin(CBaseFilter* f, CCritSec* lock, HRESULT* phr) : CDynamicOutputPin("Pass out", f, lock, phr, u"Out") {}
  HRESULT CheckMediaType(const CMediaType* pmt) override { return *pmt == Rgb24() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
  HRESULT GetMediaType(int i, CMediaType* pmt) override {
    // One type is on offer, at index 0; any other index ends the enumeration.
    if (i != 0) return VFW_S_NO_MORE_ITEMS;
    return pmt->Set(Rgb24());
  }
  HRESULT DecideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES* req) override {
    ALLOCATOR_PROPERTIES want = *req, got{};
    // Receive hands the upstream sample on as it is, so frames are not copied into this buffer.
    // Its 96 bytes match the argument given to PatternProvider in Build.
    want.cBuffers = 1;
    want.cbBuffer = 96;
    // An alignment of zero or less in the request is raised to 1, meaning no constraint.
    if (want.cbAlign <= 0) want.cbAlign = 1;
    return a->SetProperties(&want, &got);
  }
};

// Hands each sample on as it is, every downstream call bracketed by Start/StopUsingOutputPin.
class CPassThrough : private CFilterLockHolder, public CBaseFilter {
 public:
  // CFilterLockHolder is the first base, so the lock is constructed before CBaseFilter and the two
  // pins are given its address.
  CPassThrough() : CBaseFilter("Pass-through", nullptr, &m_csFilter, GUID_NULL), m_stop(true, true) {
    HRESULT hr = S_OK;
    m_in = std::make_unique<CPassInPin>(this, &m_csFilter, &hr);
    m_out = std::make_unique<CPassOutPin>(this, &m_csFilter, &hr);
  }
  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int n) override { return n == 0 ? static_cast<CBasePin*>(m_in.get()) : n == 1 ? m_out.get() : nullptr; }
  HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override {
    CAutoLock lock(&m_csFilter);
    if (!graph) {
      // Leaving the graph: the pin forgets the configuration interface and the stop event before
      // the base class drops the graph.
      m_out->SetConfigInfo(nullptr, nullptr);
      return CBaseFilter::JoinFilterGraph(nullptr, name);
    }
    IGraphConfig* config = nullptr;
    const HRESULT hr = graph->QueryInterface(IID_IGraphConfig, reinterpret_cast<void**>(&config));
    // The interface is asked for before joining, so a graph without it is refused while the filter
    // is still outside.
    if (FAILED(hr)) return hr;
    const HRESULT joined = CBaseFilter::JoinFilterGraph(graph, name);
    if (SUCCEEDED(joined)) m_out->SetConfigInfo(config, m_stop.Handle());
    // Gives back the reference from QueryInterface whether or not the join succeeded.
    config->Release();
    return joined;
  }
  HRESULT Stop() override {
    // Has to come before the base class stop: a streaming thread waiting at the blocked pin is
    // woken by this event, and otherwise stopping could wait for it forever.
    m_stop.Set();
    return CBaseFilter::Stop();
  }
  HRESULT Pause() override {
    // Cleared before streaming starts, or a blocked pin would see the stop signal at once and not
    // hold the thread.
    m_stop.Reset();
    return CBaseFilter::Pause();
  }
  // Runs downstream calls the way the filter's streaming thread does.
  template <class F>
  HRESULT Downstream(F call) {
    // Waits here while the pin is blocked. If it fails, because the filter is stopping for
    // instance, the call is skipped and there is no use to end.
    HRESULT hr = m_out->StartUsingOutputPin();
    if (FAILED(hr)) return hr;
    hr = call(m_out.get());
    m_out->StopUsingOutputPin();
    return hr;
  }
  CPassOutPin* Out() { return m_out.get(); }
  IPin* In() { return m_in.get(); }
  // Samples that reached Receive, blocked at the pin or not.
  void Entered() {
    {
      // The count changes under the lock, so WaitEntered cannot miss an increase between its test
      // and its sleep.
      std::lock_guard<std::mutex> lock(m_enteredLock);
      ++m_entered;
    }
    m_enteredCv.notify_all();
  }
  void WaitEntered(int n) {
    std::unique_lock<std::mutex> lock(m_enteredLock);
    // The count is not reset, so the wait returns at once when n samples have already entered.
    m_enteredCv.wait(lock, [&] { return m_entered >= n; });
  }

 private:
  // Declared before the pins and so destroyed after them; the output pin has been given its
  // handle.
  CEvent m_stop;
  std::mutex m_enteredLock;
  std::condition_variable m_enteredCv;
  int m_entered = 0;
  std::unique_ptr<CPassInPin> m_in;
  std::unique_ptr<CPassOutPin> m_out;
};

CPassInPin::CPassInPin(CPassThrough* f, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin("Pass in", f, lock, phr, u"In"), m_f(f) {}
HRESULT CPassInPin::Receive(IMediaSample* s) {
  HRESULT hr = CBaseInputPin::Receive(s);
  // Compared with S_OK because S_FALSE, a success code, also means that the sample is not to be
  // passed on.
  if (hr != S_OK) return hr;
  // Counted before Downstream, so a sample held at a blocked pin is already visible to
  // WaitEntered.
  m_f->Entered();
  return m_f->Downstream([s](CPassOutPin* out) { return out->Deliver(s); });
}
HRESULT CPassInPin::EndOfStream() {
  // Takes the same path as samples, so the end of the stream also waits at a blocked pin.
  return m_f->Downstream([](CPassOutPin* out) { return out->DeliverEndOfStream(); });
}
HRESULT CPassInPin::BeginFlush() {
  // The input pin starts refusing samples before the flush travels on, so no new data follows it
  // downstream.
  CBaseInputPin::BeginFlush();
  return m_f->Downstream([](CPassOutPin* out) { return out->DeliverBeginFlush(); });
}
HRESULT CPassInPin::EndFlush() {
  // The reverse order of BeginFlush: downstream is ready again before this pin takes samples.
  m_f->Downstream([](CPassOutPin* out) { return out->DeliverEndFlush(); });
  return CBaseInputPin::EndFlush();
}
HRESULT CPassInPin::NewSegment(REFERENCE_TIME s, REFERENCE_TIME e, double r) {
  CBaseInputPin::NewSegment(s, e, r);
  return m_f->Downstream([=](CPassOutPin* out) { return out->DeliverNewSegment(s, e, r); });
}

// Records what the graph passes to Reconfigure and whether the pin was blocked at that moment. It
// lives on the test's stack, so AddRef and Release return fixed numbers and delete nothing.
class CountingCallback : public IGraphConfigCallback {
 public:
  explicit CountingCallback(CPassOutPin* pin) : m_pin(pin) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IGraphConfigCallback)) {
      *ppv = this;
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT Reconfigure(PVOID context, DWORD flags) override {
    seenContext = context;
    seenFlags = flags;
    sawBlocked = m_pin->IsBlocked();
    // Different from S_OK, so the test can see that the callback's own result comes back through
    // the graph.
    return S_FALSE;
  }
  PVOID seenContext = nullptr;
  DWORD seenFlags = 0;
  bool sawBlocked = false;

 private:
  CPassOutPin* m_pin;
};

class GraphDynamicPinTest : public GraphFixture {
 protected:
  void Build(LONGLONG frames) {
    PushSourceConfig sc;
    sc.types = {Rgb24()};
    sc.frameCount = frames;
    sc.provider = PatternProvider(96);
    source_ = AddSource(std::move(sc));
    pass_ = new CPassThrough();
    // Takes the test's own reference, which is then handed to the fixture by Own.
    pass_->AddRef();
    Own(static_cast<IBaseFilter*>(pass_));
    ASSERT_EQ(S_OK, graph_->AddFilter(pass_, u"Pass"));
    SampleSinkConfig kc;
    kc.types = {Rgb24()};
    kc.onSample = got_.SampleFn();
    kc.onRecord = got_.RecordFn();
    sink_ = AddSink(std::move(kc));
    // Both filters of a connection must already be in the graph, hence connecting comes last.
    ASSERT_EQ(S_OK, graph_->Connect(OutPin(source_), pass_->In()));
    ASSERT_EQ(S_OK, graph_->Connect(pass_->Out(), sink_->InputPin()));
  }
  CPassThrough* pass_ = nullptr;
};

// The sink holds the third sample until the test opens the gate, so the block is asked for while
// the streaming thread is inside the pin and takes effect when it leaves.
class GraphDynamicPinBlockTest : public GraphDynamicPinTest {
 protected:
  void HoldThirdSample() {
    got_.SetHook([this](const SinkSample& s) {
      // mediaStart counts frames from 0, so 2 is the third sample. Others pass straight through.
      if (s.mediaStart != 2) return;
      std::unique_lock<std::mutex> lock(m_gateLock);
      m_gateCv.wait(lock, [this] { return m_open; });
    });
  }
  void OpenGate() {
    {
      std::lock_guard<std::mutex> lock(m_gateLock);
      // The gate stays open once opened, so a second call, as from TearDown, changes nothing.
      m_open = true;
    }
    m_gateCv.notify_all();
  }
  // Blocks the pin while the third sample is held, then lets that sample go.
  void BlockAtThirdSample() {
    got_.WaitForSamples(3);
    CEvent blocked(true);
    // With an event given, Block returns without waiting. That matters here: the streaming thread
    // is still inside the pin and cannot leave until the gate opens below.
    ASSERT_EQ(S_OK, pass_->Out()->Block(AM_PIN_FLOW_CONTROL_BLOCK, blocked.Handle()));
    // Opening the gate before asking for the block would let further samples through and spoil the
    // count of three.
    OpenGate();
    ASSERT_TRUE(blocked.Wait());
    EXPECT_TRUE(pass_->Out()->IsBlocked());
    // The fourth sample has reached the filter and waits at the blocked pin.
    pass_->WaitEntered(4);
  }
  void TearDown() override {
    // After a failed assertion the streaming thread may still be held in the hook; it must be let
    // go before the graph is torn down.
    OpenGate();
    GraphDynamicPinTest::TearDown();
  }

 private:
  std::mutex m_gateLock;
  std::condition_variable m_gateCv;
  bool m_open = false;
};

TEST_F(GraphDynamicPinBlockTest, BlockingHoldsTheStreamAndUnblockingReleasesIt) {
  Build(40);
  HoldThirdSample();
  ASSERT_TRUE(SUCCEEDED(control_->Run()));
  BlockAtThirdSample();
  // The fourth sample has entered the filter but not the sink: four counted by Entered, three
  // recorded here.
  EXPECT_EQ(3u, got_.Items().size());
  // The block belongs to the thread that asked for it, so a second request from that thread gets
  // its own error code.
  EXPECT_EQ(VFW_E_PIN_ALREADY_BLOCKED_ON_THIS_THREAD, pass_->Out()->Block(AM_PIN_FLOW_CONTROL_BLOCK, nullptr));

  // The graph's configuration interface runs the callback while the pin stays blocked.
  IGraphConfig* config = nullptr;
  ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IGraphConfig, reinterpret_cast<void**>(&config)));
  CountingCallback callback(pass_->Out());
  int context = 0;
  EXPECT_EQ(S_FALSE, config->Reconfigure(&callback, &context, 5, nullptr));
  EXPECT_EQ(&context, callback.seenContext);
  EXPECT_EQ(5u, callback.seenFlags);
  EXPECT_TRUE(callback.sawBlocked);
  config->Release();
  EXPECT_EQ(3u, got_.Items().size());

  // Flags of 0 lift the block, and the waiting fourth sample moves on.
  ASSERT_EQ(S_OK, pass_->Out()->Block(0, nullptr));
  EXPECT_FALSE(pass_->Out()->IsBlocked());
  EXPECT_EQ(EC_COMPLETE, WaitCompletion());
  const auto items = got_.Items();
  ASSERT_EQ(40u, items.size());
  // Start times running 0, 1, 2 up to 39 show that the block lost, repeated and reordered nothing.
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(static_cast<LONGLONG>(i), items[i].mediaStart);
}

TEST_F(GraphDynamicPinBlockTest, StoppingReleasesAThreadWaitingAtABlockedPin) {
  Build(40);
  HoldThirdSample();
  ASSERT_TRUE(SUCCEEDED(control_->Run()));
  BlockAtThirdSample();
  // Stopping sets the filter's stop event: the streaming thread gives up waiting and the stop ends.
  EXPECT_EQ(S_OK, control_->Stop());
  // The held fourth sample is given up and not delivered late.
  EXPECT_EQ(3u, got_.Items().size());
}

}  // namespace
