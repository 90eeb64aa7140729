// The FFmpeg source and writer in a real graph made through CoCreateInstance(CLSID_FilterGraph).
#include <condition_variable>
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/com/activation.h"
#include "platform/dshow/dshow_codes.h"
#include "platform/dshow/filter_graph.h"
#include "platform/kernel/event.h"
#include "tests/tools/media/media_test_support.h"
#include "tools/media/ffmpeg_source.h"
#include "tools/media/ffmpeg_writer_sink.h"

using namespace hvp::media;
using namespace hvp::media::test;

namespace {

// With a rate of 0/1 the copy test still expects the input's frame times in the file. The tests
// that give 25/1 set the output's frame spacing themselves: 400000 units of 100 ns.
WriterSinkOptions SinkTo(const std::string& path, int rateNum, int rateDen) {
  WriterSinkOptions o;
  o.path = path;
  o.rateNum = rateNum;
  o.rateDen = rateDen;
  return o;
}

// Opens the file afresh and reads to its end. Each frame is copied into the list, so using one
// VideoFrame for all reads does not disturb those already stored.
std::vector<VideoFrame> ReadAll(const std::string& path, ReaderOptions o = {}) {
  FfmpegReader r(path, o);
  std::vector<VideoFrame> out;
  VideoFrame f;
  while (r.ReadFrame(f)) out.push_back(f);
  return out;
}

class MediaGraph : public ::testing::Test {
 protected:
  void SetUp() override {
    // S_FALSE, for a thread already initialised, counts as success too and has to be balanced by
    // CoUninitialize just the same.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     graph_.PutVoid()));
    ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaControl, control_.PutVoid()));
    ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaEventEx, events_.PutVoid()));
    ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaSeeking, seeking_.PutVoid()));
  }
  void TearDown() override {
    // Stopping comes first so that no streaming is under way while the filters are let go. Every
    // interface must be released before CoUninitialize. The pointer is null if SetUp ended early.
    if (control_) control_->Stop();
    source_ = nullptr;
    sink_ = nullptr;
    seeking_ = nullptr;
    events_ = nullptr;
    control_ = nullptr;
    graph_ = nullptr;
    CoUninitialize();
  }
  // flipped: connected in the row order the source offers second.
  void Build(const std::string& in, ReaderOptions ro, WriterSinkOptions wo, bool flipped = false) {
    // Creates both filters, adds them to the graph and joins their pins; the graph must exist, so
    // this runs after SetUp. The options for the writer are fixed here, before anything streams.
    std::string error;
    ASSERT_EQ(S_OK, CFfmpegSource::Create(in, ro, &source_, &error)) << error;
    ASSERT_EQ(S_OK, CFfmpegWriterSink::Create(wo, &sink_));
    ASSERT_TRUE(SUCCEEDED(graph_->AddFilter(source_.get(), u"Source")));
    ASSERT_TRUE(SUCCEEDED(graph_->AddFilter(sink_.get(), u"Writer")));
    ComPtr<IPin> out;
    ASSERT_EQ(S_OK, source_->FindPin(u"Out", &out));
    // ConnectDirect puts no other filter in between, so the writer sees exactly what the source
    // offers. A null type leaves the choice to the two pins; the flipped type forces the source's
    // second offer.
    ASSERT_EQ(S_OK, graph_->ConnectDirect(out.get(), sink_->InputPin(), flipped ? &Source()->FlippedType() : nullptr));
  }
  // Returns the code of the event that ended the run. The graph is stopped before returning, so
  // callers can read the output file and the sink's counters without streaming going on beside
  // them. The wait has no time limit.
  LONG RunToCompletion() {
    EXPECT_TRUE(SUCCEEDED(control_->Run()));
    LONG code = 0;
    EXPECT_EQ(S_OK, events_->WaitForCompletion(static_cast<LONG>(INFINITE), &code));
    control_->Stop();
    return code;
  }
  // The cast holds because source_ is filled only by CFfmpegSource::Create in these tests.
  CFfmpegSource* Source() { return static_cast<CFfmpegSource*>(source_.get()); }

  ComPtr<IGraphBuilder> graph_;
  ComPtr<IMediaControl> control_;
  ComPtr<IMediaEventEx> events_;
  ComPtr<IMediaSeeking> seeking_;
  ComPtr<IBaseFilter> source_;
  ComPtr<CFfmpegWriterSink> sink_;
};

struct GraphCase {
  bool gray, topDown;
  bool flipped = false;  // connected in the other row order, which the source offers second
};
class MediaGraphCopy : public MediaGraph, public ::testing::WithParamInterface<GraphCase> {};

// source -> writer runs to EC_COMPLETE and the file holds exactly the input's frames.
TEST_P(MediaGraphCopy, RunsToCompleteAndWritesTheInputFrames) {
  ScratchDir dir;
  std::string in = MakeClip(dir, "in.mkv", "63x47", "25", 10);
  std::string out = dir / "out.mkv";
  ReaderOptions ro{-1, GetParam().gray, GetParam().topDown};
  Build(in, ro, SinkTo(out, 0, 1), GetParam().flipped);
  // Flipping inverts the reader's order: a top-down reader connected flipped gives a bottom-up
  // connection, and the other way round.
  const bool topDown = GetParam().topDown != GetParam().flipped;

  AM_MEDIA_TYPE mt{};
  IPin* pin = sink_->InputPin();
  ASSERT_EQ(S_OK, pin->ConnectionMediaType(&mt));
  EXPECT_TRUE(IsEqualGUID(mt.majortype, MEDIATYPE_Video));
  EXPECT_TRUE(IsEqualGUID(mt.subtype, GetParam().gray ? MEDIASUBTYPE_RGB8 : MEDIASUBTYPE_RGB24));
  ASSERT_TRUE(IsEqualGUID(mt.formattype, FORMAT_VideoInfo));
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
  // One frame at 25 per second in units of 100 ns: 10,000,000 / 25.
  EXPECT_EQ(vih->AvgTimePerFrame, 400000);
  EXPECT_EQ(vih->bmiHeader.biWidth, 63);
  // A negative height marks a top-down picture, the first row in memory being the top one.
  EXPECT_EQ(vih->bmiHeader.biHeight, topDown ? -47 : 47);
  EXPECT_EQ(vih->bmiHeader.biSizeImage, DIBSIZE(vih->bmiHeader));
  if (GetParam().gray) {
    // An 8-bit picture has its palette of 256 entries right behind the header; entry 200 must be
    // the gray of value 200.
    ASSERT_EQ(mt.cbFormat, sizeof(VIDEOINFOHEADER) + SIZE_PALETTE);
    EXPECT_EQ(COLORS(vih)[200].rgbGreen, 200);
  }
  // This frees the format block, so vih must not be used from here on.
  FreeMediaType(mt);
  // Both row orders are offered, the reader's own first.
  ComPtr<IPin> sourcePin;
  ASSERT_EQ(S_OK, source_->FindPin(u"Out", &sourcePin));
  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(S_OK, sourcePin->EnumMediaTypes(&types));
  // Room for three where two are expected: S_FALSE together with a count of 2 shows that the list
  // ends there.
  AM_MEDIA_TYPE* offered[3] = {};
  ULONG fetched = 0;
  EXPECT_EQ(S_FALSE, types->Next(3, offered, &fetched));
  ASSERT_EQ(fetched, 2u);
  for (ULONG i = 0; i < fetched; ++i) {
    const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(offered[i]->pbFormat);
    // Depends on the reader's order alone, not on how the pins are connected. For a top-down
    // reader i = 0 gives -47 and i = 1 gives 47; for a bottom-up one the signs swap.
    EXPECT_EQ(v->bmiHeader.biHeight, (GetParam().topDown == (i == 0)) ? -47 : 47) << i;
    // The enumerator allocated both the structure and its format block, and this frees the two
    // together.
    DeleteMediaType(offered[i]);
  }

  EXPECT_EQ(RunToCompletion(), EC_COMPLETE);
  EXPECT_EQ(sink_->FramesWritten(), 10);
  EXPECT_TRUE(sink_->Finished());
  EXPECT_EQ(sink_->LastError(), "");
  // Both files are read with the same options, so a picture that went through the graph in the
  // other row order must still have been written the right way up to compare equal.
  auto expect = ReadAll(in, ro);
  auto got = ReadAll(out, ro);
  ASSERT_EQ(got.size(), expect.size());
  for (size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k].data, expect[k].data) << k;
    EXPECT_EQ(got[k].start, expect[k].start) << k;
  }
}

// The last two cases connect in the second order offered: colour bottom-up becomes top-down, and
// gray top-down becomes bottom-up.
INSTANTIATE_TEST_SUITE_P(Layouts, MediaGraphCopy,
                         ::testing::Values(GraphCase{false, false}, GraphCase{true, false}, GraphCase{false, true},
                                           GraphCase{false, false, true}, GraphCase{true, true, true}));

// Positions in frames through the graph's IMediaSeeking reach the source: the file holds
// exactly frames 3 to 7 of a clip whose key frames are 5 apart.
TEST_F(MediaGraph, SeekInFramesThroughTheGraph) {
  ScratchDir dir;
  // Key frames are 0, 5 and 10, so frame 3 can be reached only by decoding from frame 0 and
  // dropping the first three.
  std::string in = MakeClip(dir, "gop.mkv", "64x48", "25", 12, {"-c:v", "mpeg4", "-g", "5", "-bf", "0"});
  std::string out = dir / "part.avi";
  Build(in, {}, SinkTo(out, 25, 1));

  ASSERT_EQ(S_OK, seeking_->IsFormatSupported(&TIME_FORMAT_FRAME));
  // The calls below speak in the format set here, so it has to come first. The duration is then 12
  // frames rather than 4,800,000 units of time.
  ASSERT_EQ(S_OK, seeking_->SetTimeFormat(&TIME_FORMAT_FRAME));
  LONGLONG duration = 0;
  ASSERT_EQ(S_OK, seeking_->GetDuration(&duration));
  EXPECT_EQ(duration, 12);
  GUID format{};
  ASSERT_EQ(S_OK, seeking_->GetTimeFormat(&format));
  EXPECT_TRUE(IsEqualGUID(format, TIME_FORMAT_FRAME));
  // The stop is exclusive: 3 to 8 covers frames 3, 4, 5, 6 and 7, the five expected below.
  LONGLONG start = 3, stop = 8;
  ASSERT_EQ(S_OK, seeking_->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning));
  LONGLONG current = -1;
  ASSERT_EQ(S_OK, seeking_->GetCurrentPosition(&current));
  EXPECT_EQ(current, 3);

  IMediaSeeking* sourceSeeking = nullptr;
  IPin* outPin = nullptr;
  ASSERT_EQ(S_OK, source_->FindPin(u"Out", &outPin));
  // Asks the source's pin directly, past the graph. FindPin and QueryInterface each hand over a
  // reference, given back by the two Release calls.
  ASSERT_EQ(S_OK, outPin->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&sourceSeeking)));
  outPin->Release();
  LONGLONG converted = 0;
  // Frame 7 starts at 7 * 400000 = 2800000. The way back rounds down: 2799999 is one unit earlier
  // and still inside frame 6.
  EXPECT_EQ(S_OK, sourceSeeking->ConvertTimeFormat(&converted, &TIME_FORMAT_MEDIA_TIME, 7, &TIME_FORMAT_FRAME));
  EXPECT_EQ(converted, 2800000);
  EXPECT_EQ(S_OK, sourceSeeking->ConvertTimeFormat(&converted, &TIME_FORMAT_FRAME, 2799999, &TIME_FORMAT_MEDIA_TIME));
  EXPECT_EQ(converted, 6);
  // The query answers an unsupported format with S_FALSE, which still counts as success, while
  // setting it is an error.
  EXPECT_EQ(S_FALSE, sourceSeeking->IsFormatSupported(&TIME_FORMAT_BYTE));
  EXPECT_EQ(E_INVALIDARG, sourceSeeking->SetTimeFormat(&TIME_FORMAT_BYTE));

  EXPECT_EQ(RunToCompletion(), EC_COMPLETE);
  ASSERT_EQ(S_OK, sourceSeeking->GetCurrentPosition(&current));
  // After a full run the position is the stop, one past the last frame delivered.
  EXPECT_EQ(current, 8);
  sourceSeeking->Release();
  EXPECT_EQ(sink_->FramesWritten(), 5);
  auto all = ReadAll(in);
  auto got = ReadAll(out);
  ASSERT_EQ(got.size(), 5u);
  for (size_t k = 0; k < got.size(); ++k) {
    // mpeg4 is lossy; the FFV1 copy of what the source pushed is not.
    EXPECT_EQ(got[k].data, all[k + 3].data) << k;
    // The part begins at time 0 in its own file, although its first frame is frame 3 of the clip.
    EXPECT_EQ(got[k].start, static_cast<int64_t>(k) * 400000) << k;
  }
}

// A writer that cannot open fails the pause with its message; nothing is left behind.
TEST_F(MediaGraph, UnwritableOutputFailsThePause) {
  ScratchDir dir;
  std::string in = MakeClip(dir, "in.mkv", "32x16", "25", 3);
  // The folder "missing" does not exist, so the writer cannot create its file there.
  Build(in, {}, SinkTo(dir / "missing/out.mkv", 0, 1));
  EXPECT_TRUE(FAILED(control_->Run()));
  EXPECT_THAT(sink_->LastError(), ::testing::HasSubstr("cannot write the output"));
  control_->Stop();
  // The folder listing would show a partial or temporary file as well.
  EXPECT_THAT(dir.Entries(), ::testing::ElementsAre("in.mkv"));
}

// A renderer that holds the stream in the Receive of its n-th sample until a flush frees it, so a
// test can seek while the source is certainly streaming.
struct GateRecord {
  // The pixels are copied out because the sample's buffer may be used again once Receive returns.
  std::vector<uint8_t> data;
  REFERENCE_TIME start = 0, stop = 0;
  LONGLONG mediaStart = 0;
  bool discontinuity = false, syncPoint = false;
};

class CGateSink;
class CGatePin : public CBaseInputPin {
 public:
  CGatePin(CGateSink* filter, CCritSec* lock, HRESULT* phr);
  // Takes 24-bit colour only, so the recorded bytes can be compared directly with the reader's
  // default frames.
  HRESULT CheckMediaType(const CMediaType* pmt) override {
    return IsEqualGUID(pmt->subtype, MEDIASUBTYPE_RGB24) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override {
    // Called by the source while the test may be looking at the same lists, hence the lock.
    std::lock_guard<std::mutex> lock(m);
    segments.push_back(tStart);
    return CBaseInputPin::NewSegment(tStart, tStop, dRate);
  }
  // Guards the fields below, which the streaming thread and the test thread share. The one
  // condition variable serves both directions: it tells the test that a sample is held, and it
  // wakes the held Receive on a flush.
  std::mutex m;
  std::condition_variable cv;
  int holdAt = 3;  // samples received before the one held
  int received = 0;
  bool holding = false;
  std::vector<GateRecord> records;
  std::vector<REFERENCE_TIME> segments;

 private:
  // A plain pointer back to the owner: the sink owns the pin through unique_ptr, so it outlives
  // the pin.
  CGateSink* m_sink;
};

// Bases are constructed in the order listed. The lock's holder comes first so that m_csFilter
// exists when CBaseFilter is given its address, and is destroyed after it.
class CGateSink : private CFilterLockHolder, public CBaseFilter {
 public:
  CGateSink() : CBaseFilter("Gate", nullptr, &m_csFilter, GUID_NULL) {
    HRESULT hr = S_OK;
    pin = std::make_unique<CGatePin>(this, &m_csFilter, &hr);
  }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? pin.get() : nullptr; }
  std::unique_ptr<CGatePin> pin;
};

CGatePin::CGatePin(CGateSink* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin("Gate pin", filter, lock, phr, u"In"), m_sink(filter) {}

HRESULT CGatePin::Receive(IMediaSample* pSample) {
  // The base class refuses samples while flushing or stopped. Its answer goes back to the source
  // unchanged, and such a sample is neither counted nor recorded.
  HRESULT hr = CBaseInputPin::Receive(pSample);
  if (hr != S_OK) return hr;
  std::unique_lock<std::mutex> lock(m);
  // The old count is compared: samples 0, 1 and 2 pass, and the fourth finds received equal to 3
  // and is held. The count then stands at 4, so nothing after the seek is held again.
  if (received++ == holdAt) {
    holding = true;
    cv.notify_all();
    // The wait gives up the mutex, without which neither the test nor BeginFlush could get in.
    // S_FALSE then tells the source to stop sending, and the held sample is dropped unrecorded.
    cv.wait(lock, [this] { return IsFlushing() != FALSE; });
    holding = false;
    return S_FALSE;
  }
  GateRecord r;
  BYTE* p = nullptr;
  pSample->GetPointer(&p);
  r.data.assign(p, p + pSample->GetActualDataLength());
  pSample->GetTime(&r.start, &r.stop);
  LONGLONG mediaStop = 0;
  pSample->GetMediaTime(&r.mediaStart, &mediaStop);
  r.discontinuity = pSample->IsDiscontinuity() == S_OK;
  r.syncPoint = pSample->IsSyncPoint() == S_OK;
  records.push_back(std::move(r));
  return S_OK;
}

HRESULT CGatePin::EndOfStream() {
  // An end of stream that arrives while flushing or stopped belongs to a run already given up and
  // must not complete the graph.
  if (CheckStreaming() != S_OK) return S_FALSE;
  // The graph reports completion to the test only after its renderer has sent this event.
  m_sink->NotifyEvent(EC_COMPLETE, S_OK, 0);
  return S_OK;
}

HRESULT CGatePin::BeginFlush() {
  // The base class sets the flushing state first, as the waiting Receive tests it. Taking the
  // mutex before notifying closes the gap in which Receive has seen the old state but is not yet
  // asleep; otherwise the wake-up could be lost and the seek would hang.
  const HRESULT hr = CBaseInputPin::BeginFlush();
  std::lock_guard<std::mutex> lock(m);
  cv.notify_all();
  return hr;
}

// A seek while streaming flushes, starts a new segment at the new position and streams on from
// exactly the frame asked for, with a discontinuity and times from 0 again.
TEST_F(MediaGraph, SeekWhileRunningFlushesAndResumesAtTheFrame) {
  ScratchDir dir;
  std::string in = MakeClip(dir, "gop.mkv", "64x48", "25", 12, {"-c:v", "mpeg4", "-g", "5", "-bf", "0"});
  std::string error;
  ASSERT_EQ(S_OK, CFfmpegSource::Create(in, {}, &source_, &error)) << error;
  // The base filter starts without a reference, so one is taken here for the test. The guard gives
  // it back on every way out, also when an ASSERT leaves early, and keeps the pin alive for the
  // checks after the stop.
  auto* gate = new CGateSink;
  gate->AddRef();
  struct Release {
    CGateSink* g;
    ~Release() { g->Release(); }
  } releaseGate{gate};
  ASSERT_TRUE(SUCCEEDED(graph_->AddFilter(source_.get(), u"Source")));
  ASSERT_TRUE(SUCCEEDED(graph_->AddFilter(gate, u"Gate")));
  IPin* out = nullptr;
  ASSERT_EQ(S_OK, source_->FindPin(u"Out", &out));
  ASSERT_EQ(S_OK, graph_->ConnectDirect(out, gate->pin.get(), nullptr));
  out->Release();
  ASSERT_EQ(S_OK, seeking_->SetTimeFormat(&TIME_FORMAT_FRAME));

  ASSERT_TRUE(SUCCEEDED(control_->Run()));
  {
    // Returns once the source is blocked inside Receive with frame 3. The lock's scope ends before
    // the seek because the flush takes the same mutex.
    std::unique_lock<std::mutex> lock(gate->pin->m);
    gate->pin->cv.wait(lock, [&] { return gate->pin->holding; });
  }
  LONGLONG target = 8;
  // Only the start moves; the stop stays at the end of the clip.
  ASSERT_EQ(S_OK, seeking_->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
  LONG code = 0;
  EXPECT_EQ(S_OK, events_->WaitForCompletion(static_cast<LONG>(INFINITE), &code));
  EXPECT_EQ(code, EC_COMPLETE);
  control_->Stop();

  auto all = ReadAll(in);
  std::lock_guard<std::mutex> lock(gate->pin->m);
  const auto& r = gate->pin->records;
  ASSERT_EQ(r.size(), 7u);  // frames 0-2, the held one dropped, then 8-11
  const LONGLONG expectFrames[] = {0, 1, 2, 8, 9, 10, 11};
  for (size_t i = 0; i < r.size(); ++i) {
    SCOPED_TRACE(i);
    const LONGLONG n = expectFrames[i];
    EXPECT_EQ(r[i].mediaStart, n);
    EXPECT_EQ(r[i].data, all[n].data);
    EXPECT_EQ(r[i].discontinuity, i == 0 || i == 3);
    // Frame 8 is the first after the seek yet no key frame: the flag tells how the frame was
    // coded, not where streaming began. Of the seven, only frames 0 and 10 carry it.
    EXPECT_EQ(r[i].syncPoint, n % 5 == 0);
    // On the deinterlacing filter's frame clock: the k-th frame since the seek at k x 333,333.
    const LONGLONG base = i < 3 ? 0 : 8;
    // Frame 10 is the second after frame 8: it runs from 666666 to 999999, while its media time
    // remains 10.
    EXPECT_EQ(r[i].start, (n - base) * 333333);
    EXPECT_EQ(r[i].stop, (n - base + 1) * 333333);
  }
  // Segment starts are in the clip's own time at 25 frames per second, so frame 8 gives 3,200,000,
  // not a multiple of 333333.
  EXPECT_THAT(gate->pin->segments, ::testing::ElementsAre(0, 8 * 400000));
}


// The end of the stream after a failure upstream is no completion: the file is not finished, and
// without any frame there is nothing to finish either.
TEST_F(MediaGraph, OnlyACleanEndFinishesTheFile) {
  ScratchDir dir;
  std::string in = MakeClip(dir, "in.mkv", "32x16", "25", 4);
  const std::string out = dir / "out.mkv";
  WriterSinkOptions o = SinkTo(out, 25, 1);
  // Claims a failure from the start, although the source itself delivers all its frames.
  o.upstreamFailed = [] { return true; };
  Build(in, {}, o);
  // The graph still completes, so a waiting caller is not left hanging; only Finished tells that
  // the file is no good.
  EXPECT_EQ(RunToCompletion(), EC_COMPLETE);
  EXPECT_FALSE(sink_->Finished());
  control_->Stop();
  // After the stop the output must be gone, under its own name or another.
  EXPECT_THAT(dir.Entries(), ::testing::ElementsAre("in.mkv"));
}
}  // namespace
