// Streaming through graphs of the stock push source and sample sink: frames, times and flags,
// state changes, end of stream, buffers, and seeks while running.
#include <atomic>
#include <future>

#include "tests/platform/dshow/graph_test_support.h"

namespace {
using namespace graph_test;

// In 100 ns units, so 40 ms a frame. It has to equal the default average frame time of Rgb24(),
// because the expected times below are worked out from it: frame 3 runs from 1200000 to 1600000.
constexpr REFERENCE_TIME kDur = 400000;

class GraphStreamTest : public GraphFixture {};

TEST_F(GraphStreamTest, FramesArriveInOrderWithTimesFlagsAndTypeChange) {
  const CMediaType wide = Rgb24(16, 4);
  PushSourceConfig sc;
  sc.types = {Rgb24()};
  sc.frameCount = 8;
  // Room for the wide type, 192 bytes a frame, where the 8 by 4 type the stream starts with needs
  // 96.
  sc.bufferSize = 16 * 4 * 3;
  sc.provider = [&wide](LONGLONG n, PushFrame& f) {
    for (LONG i = 0; i < 10; ++i) f.buffer[i] = FrameByte(n);
    f.length = 10;
    f.syncPoint = n % 3 == 0;
    f.preroll = n == 1;
    // Set only for frame 5 and otherwise left as the source prepared it. Frame 0 is expected to be
    // a discontinuity too, though the provider never asks for that.
    if (n == 5) f.discontinuity = true;
    if (n == 6) f.mediaType = &wide;
    return true;
  };
  source_ = AddSource(std::move(sc));
  Collector& got = got_;
  SampleSinkConfig kc;
  kc.types = {Rgb24(), wide};
  kc.onSample = got.SampleFn();
  kc.onRecord = got.RecordFn();
  sink_ = AddSink(std::move(kc));
  ASSERT_EQ(S_OK, graph_->Connect(OutPin(source_), sink_->InputPin()));

  ASSERT_TRUE(SUCCEEDED(control_->Run()));
  // Waiting leaves the event in the queue, which is why NextEvent can still fetch the same
  // EC_COMPLETE afterwards and read its result.
  EXPECT_EQ(EC_COMPLETE, WaitCompletion());
  LONG_PTR result = -1;
  EXPECT_EQ(EC_COMPLETE, NextEvent(&result));
  EXPECT_EQ(S_OK, static_cast<HRESULT>(result));

  const auto items = got.Items();
  ASSERT_EQ(8u, items.size());
  for (LONGLONG n = 0; n < 8; ++n) {
    const auto& it = items[static_cast<size_t>(n)];
    SCOPED_TRACE(n);
    EXPECT_EQ(S_OK, it.timeResult);
    EXPECT_EQ(n * kDur, it.start);
    EXPECT_EQ((n + 1) * kDur, it.stop);
    // Media times count frames, so frame n covers n to n + 1 whatever its duration.
    EXPECT_EQ(n, it.mediaStart);
    EXPECT_EQ(n + 1, it.mediaStop);
    EXPECT_EQ(n % 3 == 0, it.sync);
    EXPECT_EQ(n == 1, it.preroll);
    EXPECT_EQ(n == 0 || n == 5, it.discontinuity);
    // Only the sample that brings the new type is marked; frame 7 already has the wide type and
    // reports no change.
    EXPECT_EQ(n == 6, it.typeChanged);
    EXPECT_EQ(std::vector<BYTE>(10, FrameByte(n)), it.data);
  }
  EXPECT_TRUE(items[6].type == wide);
  // The sink tells the graph before it records the end of the stream.
  got.WaitForRecord(SinkRecord::EndOfStream);
  const auto records = got.Records();
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(SinkRecord::NewSegment, records[0].kind);
  EXPECT_EQ(0, records[0].start);
  // The segment covers the whole stream, 8 * 400000 = 3200000, and is announced before the first
  // sample.
  EXPECT_EQ(8 * kDur, records[0].stop);
  EXPECT_EQ(1.0, records[0].rate);
  EXPECT_EQ(SinkRecord::EndOfStream, records[1].kind);
}

// Takes one graph through pause, run, stop and a second run, checking the state, the event queue
// and the delivered frames at each step.
TEST_F(GraphStreamTest, PauseRunStopAndRunAgain) {
  Collector& got = got_;
  BuildChain(5, got);
  OAFilterState fs = -1;
  ASSERT_TRUE(SUCCEEDED(control_->Pause()));
  // Pause may succeed before the change is finished, so GetState gets up to a second to see it
  // through.
  EXPECT_EQ(S_OK, control_->GetState(1000, &fs));
  EXPECT_EQ(State_Paused, fs);
  // A paused source streams; the sink holds back EC_COMPLETE until the graph runs.
  got.WaitForRecord(SinkRecord::EndOfStream);
  // All five frames pass through a pool of two buffers while paused, so the sink must give each
  // buffer back without waiting for the graph to run.
  EXPECT_EQ(5u, got.Items().size());
  EXPECT_EQ(0, NextEvent());
  ASSERT_TRUE(SUCCEEDED(control_->Run()));
  EXPECT_EQ(S_OK, control_->GetState(1000, &fs));
  EXPECT_EQ(State_Running, fs);
  EXPECT_EQ(EC_COMPLETE, WaitCompletion());
  REFERENCE_TIME start = 0;
  IGraphConfig* config = nullptr;
  ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IGraphConfig, reinterpret_cast<void**>(&config)));
  EXPECT_EQ(S_OK, config->GetStartTime(&start));
  EXPECT_GT(start, 0);

  ASSERT_EQ(S_OK, control_->Stop());
  EXPECT_EQ(S_OK, control_->GetState(0, &fs));
  EXPECT_EQ(State_Stopped, fs);
  // The start time can be had only while the graph is not stopped; the same call succeeded before
  // Stop.
  EXPECT_EQ(VFW_E_WRONG_STATE, config->GetStartTime(&start));
  config->Release();
  // The completion of the first run outlives the stop, and there is exactly one. Taking it out
  // here leaves the queue empty for the second run.
  EXPECT_EQ(EC_COMPLETE, NextEvent());
  EXPECT_EQ(0, NextEvent());

  // Back to the start and once more: the same frames, times from zero again.
  got.Clear();
  LONGLONG zero = 0;
  // Without this seek the next run would go on from where the first one ended, and no frames would
  // be left to deliver.
  ASSERT_EQ(S_OK, seeking_->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
  ASSERT_TRUE(SUCCEEDED(control_->Run()));
  EXPECT_EQ(EC_COMPLETE, WaitCompletion());
  const auto items = got.Items();
  ASSERT_EQ(5u, items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(static_cast<LONGLONG>(i), items[i].mediaStart);
    EXPECT_EQ(static_cast<REFERENCE_TIME>(i) * kDur, items[i].start);
  }
}

// Each run of the streaming thread starts a segment where the position stands: after a stop
// the stream goes on from there, its times from zero again.
TEST_F(GraphStreamTest, RunningAgainAfterAStopStartsASegmentAtThePosition) {
  // Atomic because the streaming thread reads it in the provider while the test thread owns the
  // changes.
  std::atomic<LONGLONG> last{4};  // the provider ends the stream before this frame
  PushSourceConfig sc;
  sc.types = {Rgb24()};
  sc.frameCount = 10;
  sc.provider = [&last](LONGLONG n, PushFrame& f) {
    // Returning false ends the stream early: frames 0 to 3 are delivered although frameCount
    // allows ten.
    if (n >= last) return false;
    f.buffer[0] = FrameByte(n);
    f.length = 1;
    return true;
  };
  source_ = AddSource(std::move(sc));
  Collector& got = got_;
  SampleSinkConfig kc;
  kc.types = {Rgb24()};
  kc.onSample = got.SampleFn();
  kc.onRecord = got.RecordFn();
  sink_ = AddSink(std::move(kc));
  ASSERT_EQ(S_OK, graph_->Connect(OutPin(source_), sink_->InputPin()));

  ASSERT_TRUE(SUCCEEDED(control_->Run()));
  EXPECT_EQ(EC_COMPLETE, WaitCompletion());
  ASSERT_EQ(4u, got.Items().size());
  ASSERT_EQ(S_OK, control_->Stop());
  // In frames the position reads 4; in the default media time it would be 1600000.
  ASSERT_EQ(S_OK, seeking_->SetTimeFormat(&TIME_FORMAT_FRAME));
  LONGLONG position = -1;
  ASSERT_EQ(S_OK, seeking_->GetCurrentPosition(&position));
  EXPECT_EQ(4, position);

  got.Clear();
  // Now the provider no longer cuts the stream short, and frameCount ends it after frame 9. Frames
  // 4 to 9 make the six items expected below.
  last = 10;
  ASSERT_TRUE(SUCCEEDED(control_->Run()));
  EXPECT_EQ(EC_COMPLETE, WaitCompletion());
  got.WaitForRecord(SinkRecord::EndOfStream);
  const auto items = got.Items();
  ASSERT_EQ(6u, items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    // Media times keep the place in the stream while sample times restart with the segment: the
    // first item is frame 4 stamped 0, the second is frame 5 stamped 400000.
    EXPECT_EQ(4 + static_cast<LONGLONG>(i), items[i].mediaStart);
    EXPECT_EQ(static_cast<REFERENCE_TIME>(i) * kDur, items[i].start);
    EXPECT_EQ(i == 0, items[i].discontinuity);
  }
  const auto records = got.Records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(SinkRecord::NewSegment, records.front().kind);
  // The segment itself is given in stream time, 1600000 to 4000000, even though its samples are
  // stamped from zero.
  EXPECT_EQ(4 * kDur, records.front().start);
  EXPECT_EQ(10 * kDur, records.front().stop);
  ASSERT_EQ(S_OK, seeking_->GetCurrentPosition(&position));
  EXPECT_EQ(10, position);
}

// Two separate chains share one graph. The graph may report completion only once both sinks have
// reached their end of stream, and then only once.
TEST_F(GraphStreamTest, CompletionWaitsForEveryRenderer) {
  Collector& a = got_;
  Collector& b = got2_;
  BuildChain(3, a);
  // Built by hand instead of by BuildChain, which would overwrite source_ and sink_ and use the
  // default filter names.
  PushSourceConfig sc;
  sc.types = {Rgb24()};
  sc.frameCount = 3;
  sc.provider = PatternProvider(96);
  IBaseFilter* source2 = AddSource(std::move(sc), u"Source");  // same name: made unique
  SampleSinkConfig kc;
  kc.types = {Rgb24()};
  kc.onSample = b.SampleFn();
  kc.onRecord = b.RecordFn();
  CSampleSink* sink2 = AddSink(std::move(kc), u"Sink 2");
  ASSERT_EQ(S_OK, graph_->Connect(OutPin(source2), sink2->InputPin()));
  // The second sink holds its first sample until the first chain has finished.
  std::mutex gateLock;
  std::condition_variable gateCv;
  bool open = false;
  // Declared after the gate's locals, so it is destroyed first and the hook cannot touch them
  // after they are gone.
  const StopOnExit stopFirst(control_.get());
  b.SetHook([&](const SinkSample&) {
    std::unique_lock<std::mutex> lock(gateLock);
    gateCv.wait(lock, [&] { return open; });
  });

  ASSERT_TRUE(SUCCEEDED(control_->Run()));
  a.WaitForRecord(SinkRecord::EndOfStream);
  LONG code = 0;
  // A timeout of 0 only polls, and E_ABORT means not complete yet. By now the first sink has told
  // the graph it is done, so this shows the graph really is waiting for the second.
  EXPECT_EQ(E_ABORT, events_->WaitForCompletion(0, &code));
  EXPECT_EQ(0, NextEvent());
  {
    // The flag changes under the lock so that the hook cannot check it, miss the change and then
    // sleep through the notification.
    std::lock_guard<std::mutex> lock(gateLock);
    open = true;
  }
  gateCv.notify_all();
  EXPECT_EQ(EC_COMPLETE, WaitCompletion());
  // Two sinks finished, but the graph merges their reports into a single event.
  EXPECT_EQ(EC_COMPLETE, NextEvent());
  EXPECT_EQ(0, NextEvent());
}

TEST_F(GraphStreamTest, WithoutDefaultHandlingEachRendererReportsItself) {
  Collector& got = got_;
  BuildChain(2, got);
  // With the graph's own handling off, the sink's EC_COMPLETE reaches the application as it was
  // sent.
  ASSERT_EQ(S_OK, events_->CancelDefaultHandling(EC_COMPLETE));
  ASSERT_TRUE(SUCCEEDED(control_->Run()));
  EXPECT_EQ(EC_COMPLETE, WaitCompletion());
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  // Read directly because NextEvent drops the second parameter, which here names the renderer that
  // finished.
  ASSERT_EQ(S_OK, events_->GetEvent(&code, &p1, &p2, 0));
  EXPECT_EQ(EC_COMPLETE, code);
  // The event carries the IBaseFilter pointer. The cast matters, since that base may sit at
  // another address than the CSampleSink object.
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(sink_)), p2);
}

TEST_F(GraphStreamTest, ASingleBufferMakesTheSourceWaitForItsReturn) {
  Collector& got = got_;
  BuildChain(4, got, 1);
  IMediaSample* held = nullptr;
  std::promise<void> heldSet;  // the hook runs after the sample is recorded: wait for it too
  std::atomic<bool> released{false};
  // Written by the streaming thread alone and read by the test only after completion, so it needs
  // no lock.
  std::vector<bool> releasedWhenReceived;
  const StopOnExit stopFirst(control_.get());
  got.SetHook([&](const SinkSample& s) {
    if (s.mediaStart == 0) {
      // The extra reference keeps the buffer out of the pool after the sink is done with it, so
      // the source finds none for frame 1.
      s.sample->AddRef();
      held = s.sample;
      heldSet.set_value();
    } else {
      releasedWhenReceived.push_back(released.load());
    }
  });
  ASSERT_TRUE(SUCCEEDED(control_->Run()));
  got.WaitForSamples(1);
  // The promise also makes the hook's write to held visible to this thread before it is used.
  heldSet.get_future().wait();

  IMemInputPin* input = nullptr;
  ASSERT_EQ(S_OK, sink_->InputPin()->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input)));
  IMemAllocator* allocator = nullptr;
  ASSERT_EQ(S_OK, input->GetAllocator(&allocator));
  input->Release();
  ALLOCATOR_PROPERTIES props{};
  ASSERT_EQ(S_OK, allocator->GetProperties(&props));
  EXPECT_EQ(1, props.cBuffers);
  // The one buffer is ours: nobody, the source included, can have another.
  IMediaSample* extra = nullptr;
  EXPECT_EQ(VFW_E_TIMEOUT, allocator->GetBuffer(&extra, nullptr, nullptr, AM_GBF_NOWAIT));
  allocator->Release();
  EXPECT_EQ(1u, got.Items().size());

  // Set before the release, because the source can deliver frame 1 as soon as the buffer is back.
  // In the other order a later sample could still see false.
  released = true;
  held->Release();
  EXPECT_EQ(EC_COMPLETE, WaitCompletion());
  EXPECT_EQ(4u, got.Items().size());
  // One entry for each of frames 1 to 3; frame 0 took the other branch of the hook.
  EXPECT_EQ(std::vector<bool>(3, true), releasedWhenReceived);
}

TEST_F(GraphStreamTest, AFailingReceiveStopsTheSource) {
  Collector& got = got_;
  BuildChain(6, got);
  got.SetHook([&](const SinkSample& s) {
    if (s.mediaStart == 2) sink_->SetReceiveResult(E_FAIL);
  });
  ASSERT_TRUE(SUCCEEDED(control_->Run()));
  // Sample 3 is the first answered with the failure: the source delivers nothing after it and
  // no end of stream; stopping still works.
  got.WaitForSamples(4);
  // After Stop nothing more is delivered, so the count of four, samples 0 to 3, is final.
  ASSERT_EQ(S_OK, control_->Stop());
  EXPECT_EQ(4u, got.Items().size());
  for (const auto& r : got.Records()) EXPECT_NE(SinkRecord::EndOfStream, r.kind);
}

// The provider switches to RGB32 at frame 2, a type the sink does not list. The stream must end in
// an error event instead of a completion.
TEST_F(GraphStreamTest, ATypeTheSinkRefusesAbortsTheStream) {
  const CMediaType other = Rgb32();
  PushSourceConfig sc;
  sc.types = {Rgb24()};
  sc.frameCount = 5;
  sc.provider = [&other](LONGLONG n, PushFrame& f) {
    if (n == 2) f.mediaType = &other;
    return true;
  };
  source_ = AddSource(std::move(sc));
  Collector& got = got_;
  SampleSinkConfig kc;
  kc.types = {Rgb24()};
  kc.onSample = got.SampleFn();
  sink_ = AddSink(std::move(kc));
  ASSERT_EQ(S_OK, graph_->Connect(OutPin(source_), sink_->InputPin()));
  ASSERT_TRUE(SUCCEEDED(control_->Run()));
  // WaitForCompletion itself succeeds; the code it returns tells an abort from a normal end.
  EXPECT_EQ(EC_ERRORABORT, WaitCompletion());
  LONG_PTR p1 = 0;
  EXPECT_EQ(EC_ERRORABORT, NextEvent(&p1));
  // The first parameter of EC_ERRORABORT holds the HRESULT that caused it.
  EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, static_cast<HRESULT>(p1));
  // Frames 0 and 1 only: the refused frame never reaches the collector.
  EXPECT_EQ(2u, got.Items().size());
}

// Seeks while running, first in frames and then in media time. The sink holds the fifth sample
// of a segment until the flush of the next seek arrives, so each seek lands mid-stream.
TEST_F(GraphStreamTest, SeeksWhileRunningInBothTimeFormats) {
  Collector& got = got_;
  BuildChain(1000, got);
  std::mutex gateLock;
  std::condition_variable gateCv;
  // segment starts at -1 so that the first discontinuity makes it 0. released counts the flushes
  // seen so far, not samples.
  int segment = -1, released = 0;
  size_t inSegment = 0;
  const StopOnExit stopFirst(control_.get());
  got.SetHook([&](const SinkSample& s) {
    std::unique_lock<std::mutex> lock(gateLock);
    if (s.discontinuity) {
      ++segment;
      inSegment = 0;
    }
    // The fifth sample of the first two segments waits for the flush of the next seek.
    if (++inSegment == 5 && segment < 2) {
      const int mine = segment;
      gateCv.wait(lock, [&] { return released > mine; });
    }
  });
  auto flushOpensGate = [&] {
    std::lock_guard<std::mutex> lock(gateLock);
    ++released;
    gateCv.notify_all();
  };

  LONGLONG duration = 0;
  ASSERT_EQ(S_OK, seeking_->GetDuration(&duration));
  EXPECT_EQ(1000 * kDur, duration);
  ASSERT_EQ(S_OK, seeking_->SetTimeFormat(&TIME_FORMAT_FRAME));
  ASSERT_EQ(S_OK, seeking_->GetDuration(&duration));
  EXPECT_EQ(1000, duration);
  LONGLONG converted = 0;
  ASSERT_EQ(S_OK, seeking_->ConvertTimeFormat(&converted, &TIME_FORMAT_MEDIA_TIME, 30, &TIME_FORMAT_FRAME));
  EXPECT_EQ(30 * kDur, converted);

  ASSERT_TRUE(SUCCEEDED(control_->Run()));
  got.WaitForSamples(5);

  // The seek's flush reaches the sink while the fifth sample waits there; that releases it.
  std::thread opener([&] {
    got.WaitForRecord(SinkRecord::BeginFlush, 1);
    flushOpensGate();
  });
  LONGLONG target = 500;
  ASSERT_EQ(S_OK, seeking_->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
  opener.join();
  // Samples of the first segment are still in the list, so only those from frame 500 on are
  // counted. The fifth is frame 504, where the hook holds the stream again.
  got.WaitFor([](const std::vector<Collector::Item>& items, const std::vector<SinkRecord>&) {
    size_t after = 0;
    for (const auto& it : items) after += it.mediaStart >= 500;
    return after >= 5;
  });
  LONGLONG position = 0;
  ASSERT_EQ(S_OK, seeking_->GetCurrentPosition(&position));
  EXPECT_GE(position, 504);

  // Now in media time, with an end: frames 900 to 909, then the end of the stream.
  std::thread opener2([&] {
    // The collector is not cleared between the seeks, so the second flush is the second BeginFlush
    // in the list.
    got.WaitForRecord(SinkRecord::BeginFlush, 2);
    flushOpensGate();
  });
  ASSERT_EQ(S_OK, seeking_->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME));
  LONGLONG from = 900 * kDur, to = 910 * kDur;
  ASSERT_EQ(S_OK, seeking_->SetPositions(&from, AM_SEEKING_AbsolutePositioning, &to, AM_SEEKING_AbsolutePositioning));
  opener2.join();
  EXPECT_EQ(EC_COMPLETE, WaitCompletion());
  got.WaitForRecord(SinkRecord::EndOfStream);

  const auto items = got.Items();
  // Each segment runs in order from its first frame, which is a discontinuity stamped at zero.
  std::vector<std::vector<Collector::Item>> segments;
  for (const auto& it : items) {
    if (it.discontinuity) segments.emplace_back();
    ASSERT_FALSE(segments.empty());
    segments.back().push_back(it);
  }
  ASSERT_EQ(3u, segments.size());
  const LONGLONG firsts[3] = {0, 500, 900};
  for (size_t s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    // At least five, since each of the first two segments was held at its fifth sample; the exact
    // number is checked only for the last segment.
    ASSERT_GE(segments[s].size(), 5u);
    for (size_t i = 0; i < segments[s].size(); ++i) {
      EXPECT_EQ(firsts[s] + static_cast<LONGLONG>(i), segments[s][i].mediaStart);
      EXPECT_EQ(static_cast<REFERENCE_TIME>(i) * kDur, segments[s][i].start);
      EXPECT_EQ(std::vector<BYTE>(96, FrameByte(segments[s][i].mediaStart)), segments[s][i].data);
    }
  }
  // The stop position is exclusive: 900 up to but not including 910.
  EXPECT_EQ(10u, segments[2].size());

  // Flush, then a new segment at the new position, for each seek; the stream's end last.
  std::vector<SinkRecord::Kind> kinds;
  std::vector<REFERENCE_TIME> segmentStarts;
  for (const auto& r : got.Records()) {
    kinds.push_back(r.kind);
    if (r.kind == SinkRecord::NewSegment) segmentStarts.push_back(r.start);
  }
  const std::vector<SinkRecord::Kind> expected = {
      SinkRecord::NewSegment, SinkRecord::BeginFlush, SinkRecord::EndFlush, SinkRecord::NewSegment,
      SinkRecord::BeginFlush, SinkRecord::EndFlush,   SinkRecord::NewSegment, SinkRecord::EndOfStream};
  EXPECT_EQ(expected, kinds);
  // Segment starts are in media time for both seeks, although the first was asked for in frames.
  EXPECT_EQ((std::vector<REFERENCE_TIME>{0, 500 * kDur, 900 * kDur}), segmentStarts);
}

// Asks the output pin directly, with the graph never run, so positions change only through these
// calls.
TEST_F(GraphStreamTest, SourceSeekingAnswersInBothFormats) {
  Collector& got = got_;
  BuildChain(90, got);
  IMediaSeeking* pin = nullptr;
  ASSERT_EQ(S_OK, OutPin(source_)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pin)));
  EXPECT_EQ(S_OK, pin->IsFormatSupported(&TIME_FORMAT_FRAME));
  EXPECT_EQ(S_OK, pin->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME));
  EXPECT_EQ(S_FALSE, pin->IsFormatSupported(&TIME_FORMAT_BYTE));
  EXPECT_EQ(E_INVALIDARG, pin->SetTimeFormat(&TIME_FORMAT_BYTE));
  GUID format{};
  ASSERT_EQ(S_OK, pin->GetTimeFormat(&format));
  // The refused byte format left the default in place.
  EXPECT_TRUE(IsEqualGUID(format, TIME_FORMAT_MEDIA_TIME));
  LONGLONG v = 0;
  // 4000005 lies 5 units into frame 10, and the conversion rounds down.
  ASSERT_EQ(S_OK, pin->ConvertTimeFormat(&v, &TIME_FORMAT_FRAME, 10 * kDur + 5, &TIME_FORMAT_MEDIA_TIME));
  EXPECT_EQ(10, v);
  EXPECT_EQ(E_INVALIDARG, pin->ConvertTimeFormat(&v, &TIME_FORMAT_BYTE, 1, nullptr));
  // Relative and incremental positions, and the answer in the format in use.
  ASSERT_EQ(S_OK, pin->SetTimeFormat(&TIME_FORMAT_FRAME));
  LONGLONG cur = 20, stop = 10;
  // An incremental stop is added to the new current position, 20 + 10 = 30. ReturnTime writes the
  // resulting positions back into the arguments.
  ASSERT_EQ(S_OK, pin->SetPositions(&cur, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime, &stop,
                                    AM_SEEKING_IncrementalPositioning | AM_SEEKING_ReturnTime));
  EXPECT_EQ(20, cur);
  EXPECT_EQ(30, stop);
  cur = 5;
  // Relative to the current position: 20 + 5 = 25, with the stop left at 30.
  ASSERT_EQ(S_OK, pin->SetPositions(&cur, AM_SEEKING_RelativePositioning, nullptr, AM_SEEKING_NoPositioning));
  LONGLONG c = 0, s = 0;
  ASSERT_EQ(S_OK, pin->GetPositions(&c, &s));
  EXPECT_EQ(25, c);
  EXPECT_EQ(30, s);
  // Positions are kept inside the stream.
  cur = 5000;
  ASSERT_EQ(S_OK, pin->SetPositions(&cur, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime, nullptr, 0));
  EXPECT_EQ(90, cur);
  ASSERT_EQ(S_OK, pin->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME));
  ASSERT_EQ(S_OK, pin->GetDuration(&v));
  EXPECT_EQ(90 * kDur, v);
  DWORD caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanPlayBackwards;
  // S_FALSE means that only some of the capabilities asked for are there, and caps is cut down to
  // those.
  EXPECT_EQ(S_FALSE, pin->CheckCapabilities(&caps));
  EXPECT_EQ(AM_SEEKING_CanSeekAbsolute, caps);
  pin->Release();
}

}  // namespace
