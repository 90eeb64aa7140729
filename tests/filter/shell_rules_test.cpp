// Rules of the filter shell, each checked where it shows: in real graphs of the stock source, the
// filter and the stock sink, or on the filter's own operations.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "filter/media_types.h"
#include "filter/sample_properties.h"
#include "platform/com/task_mem.h"
#include "platform/dshow/mem_allocator.h"
#include "tests/filter/deinterlace_graph_support.h"

namespace deint_test {
namespace {

// Both casts are unchecked, so pass only a filter whose pin "Out" really is a
// CDeinterlaceOutputPin. The step through CBasePin turns the interface pointer into the pin object
// before the final downcast. The callers here do not release the result.
CDeinterlaceOutputPin* OutputOf(IBaseFilter* filter) {
  return static_cast<CDeinterlaceOutputPin*>(static_cast<CBasePin*>(PinOf(filter, u"Out")));
}

HVP_DEFINE_GUID(CLSID_FlagSink, 0x5E1F0020, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20);

// A real memory allocator seen through a wrapper that records the flags each GetBuffer was asked
// with and can report a grant of less than was asked (fewer or smaller buffers), or fail
// SetProperties.
class CWatchedAllocator final : public IMemAllocator {
 public:
  // The inner allocator does the real work; this object changes only what it reports and records.
  CWatchedAllocator() { CreateMemoryAllocator(&m_inner); }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMemAllocator) {
      *ppv = static_cast<IMemAllocator*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  // The new count is kept in a local because the member no longer exists once delete this has run.
  ULONG Release() override {
    const ULONG r = --m_refs;
    if (r == 0) delete this;
    return r;
  }
  // A set failure is returned before the inner allocator is touched. Otherwise the inner allocator
  // gets the unchanged request and only the report is reduced: if it grants 384 bytes and
  // smallerBuffers is 1, the caller reads 383 although the real buffer is full size.
  HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override {
    if (FAILED(failSetProperties)) return failSetProperties;
    const HRESULT hr = m_inner->SetProperties(request, actual);
    if (SUCCEEDED(hr) && actual) {
      actual->cBuffers -= fewerBuffers;
      actual->cbBuffer -= smallerBuffers;
    }
    return hr;
  }
  HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) override { return m_inner->GetProperties(props); }
  HRESULT Commit() override { return m_inner->Commit(); }
  HRESULT Decommit() override { return m_inner->Decommit(); }
  // The flags are recorded even when the inner call then fails. The lock is dropped before the
  // inner call, since that call may wait for a free buffer and would otherwise keep Flags()
  // waiting as well.
  HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) override {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_flags.push_back(flags);
    }
    return m_inner->GetBuffer(sample, start, stop, flags);
  }
  HRESULT ReleaseBuffer(IMediaSample* sample) override { return m_inner->ReleaseBuffer(sample); }

  // Returns a copy made under the lock, so a test can walk it without racing a streaming thread
  // that is still adding entries.
  std::vector<DWORD> Flags() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_flags;
  }
  // Amounts subtracted from the reported grant, so zero reports the truth. No lock guards these
  // fields or the failure code below: set them before the allocator is put to use.
  LONG fewerBuffers = 0, smallerBuffers = 0;
  HRESULT failSetProperties = S_OK;

 private:
  // Private, so the object can be neither deleted directly nor placed on the stack; it ends
  // through Release.
  ~CWatchedAllocator() = default;
  // Starts at one: whoever creates the allocator with new holds a reference and has to Release it,
  // as the sink pin's destructor and the buffer size test do.
  std::atomic<ULONG> m_refs{1};
  ComPtr<IMemAllocator> m_inner;
  std::mutex m_lock;
  std::vector<DWORD> m_flags;
};

// A sink whose input pin hands out a watched allocator and may be connected while running.
class CFlagSink;
class CFlagSinkPin final : public CBaseInputPin {
 public:
  CFlagSinkPin(CBaseFilter* filter, CCritSec* lock) : CBaseInputPin("flag sink pin", filter, lock, nullptr, u"In") {
    // A base pin refuses a connection while its filter is active unless this is set, and the flag
    // test connects this pin in a running graph.
    SetReconnectWhenActive(true);
  }
  HRESULT CheckMediaType(const CMediaType* type) override { return AnyVideo(*type) ? S_OK : S_FALSE; }
  // Offers the watched allocator for the connection, so the GetBuffer calls made upstream pass
  // through its record. The reference added here belongs to the caller; the pin keeps its own.
  HRESULT GetAllocator(IMemAllocator** out) override {
    if (!out) return E_POINTER;
    *out = allocator;
    allocator->AddRef();
    return S_OK;
  }
  // The base class decides first whether the sample may be taken. The signal is set only on S_OK,
  // so a test that waits for it knows that a sample was accepted, not merely offered.
  HRESULT Receive(IMediaSample* sample) override {
    const HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr == S_OK) received.Set();
    return hr;
  }
  CWatchedAllocator* allocator = new CWatchedAllocator;  // the pin's reference
  Signal received;  // the first sample came
  // Gives up the reference held since construction. The allocator itself lives on for as long as
  // someone else still holds one.
  ~CFlagSinkPin() override { allocator->Release(); }
};

class CFlagSink final : public CBaseFilter {
 public:
  // The AddRef stands for the creator's reference, since a base filter starts with a count of
  // zero. The base class receives just the address of m_lock, which is constructed after it.
  CFlagSink() : CBaseFilter("flag sink", nullptr, &m_lock, CLSID_FlagSink), pin(this, &m_lock) { AddRef(); }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &pin : nullptr; }
  // Declared before the pin that is given its address, so the lock is constructed first and
  // destroyed last.
  CCritSec m_lock;
  CFlagSinkPin pin;
};

// ---- seeking with nothing upstream ----

TEST_F(DeinterlaceGraph, SeekingWithTheInputUnconnectedIsNotImplemented) {
  ComPtr<IMediaSeeking> seeking;
  ASSERT_EQ(S_OK, PinOf(filter_, u"Out")->QueryInterface(IID_IMediaSeeking, seeking.PutVoid()));
  LONGLONG a = 0, b = 0;
  DWORD caps = 0;
  GUID format = TIME_FORMAT_NONE;
  double rate = 0;
  // Each seeking method is wrapped in a call without arguments, so one loop can check them all and
  // a failure prints the name of the method concerned. The output variables are there to make the
  // calls valid; their values are not examined.
  const std::pair<const char*, std::function<HRESULT()>> calls[] = {
      {"GetCapabilities", [&] { return seeking->GetCapabilities(&caps); }},
      {"CheckCapabilities", [&] { return seeking->CheckCapabilities(&caps); }},
      {"IsFormatSupported", [&] { return seeking->IsFormatSupported(&TIME_FORMAT_FRAME); }},
      {"QueryPreferredFormat", [&] { return seeking->QueryPreferredFormat(&format); }},
      {"GetTimeFormat", [&] { return seeking->GetTimeFormat(&format); }},
      {"IsUsingTimeFormat", [&] { return seeking->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME); }},
      {"SetTimeFormat", [&] { return seeking->SetTimeFormat(&TIME_FORMAT_FRAME); }},
      {"GetDuration", [&] { return seeking->GetDuration(&a); }},
      {"GetStopPosition", [&] { return seeking->GetStopPosition(&a); }},
      {"GetCurrentPosition", [&] { return seeking->GetCurrentPosition(&a); }},
      {"ConvertTimeFormat",
       [&] { return seeking->ConvertTimeFormat(&a, &TIME_FORMAT_FRAME, 0, &TIME_FORMAT_MEDIA_TIME); }},
      {"SetPositions",
       [&] { return seeking->SetPositions(&a, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning); }},
      {"GetPositions", [&] { return seeking->GetPositions(&a, &b); }},
      {"GetAvailable", [&] { return seeking->GetAvailable(&a, &b); }},
      {"SetRate", [&] { return seeking->SetRate(1.0); }},
      {"GetRate", [&] { return seeking->GetRate(&rate); }},
      {"GetPreroll", [&] { return seeking->GetPreroll(&a); }},
  };
  for (const auto& [name, call] : calls) EXPECT_EQ(E_NOTIMPL, call()) << name;
  // Nothing was recorded from a seek that went nowhere.
  EXPECT_EQ(0, OutputOf(filter_)->Position().PositionSet.load());
  // GetDuration was among the calls above, so a refused query must not leave a duration marked as
  // known either.
  EXPECT_EQ(0, OutputOf(filter_)->Position().DurationKnown.load());
}


// ---- the frame position through Stop and Run ----

struct PositionCase {
  const char* name;
  ULONG currentFrame;        // before the operation, after a seek to it
  bool stop;                 // Stop, else Run from stopped
  // Compared only in the Stop rows. The Run rows check expectPositionSet alone, so their zeros
  // here have no effect.
  ULONG expectCurrent, expectSeekBase;
  LONG expectPositionSet;
};

// The graph fixture already is a gtest test class, so the parameter is added through
// WithParamInterface; TestWithParam would bring in a second test base.
class PositionOnStateChange : public DeinterlaceGraph, public ::testing::WithParamInterface<PositionCase> {};

// Seeks the output pin in a graph that never streams, confirms that the seek was recorded, then
// applies one state change to the filter and reads the position again. Without streaming, no
// delivered frame can move the counter between the steps.
TEST_P(PositionOnStateChange, StopResetsItAndRunClearsAPositionAtTheStart) {
  const PositionCase& c = GetParam();
  const CMediaType type = VideoType(16, 8, 24);
  // A frame of this type takes 16 * 8 pixels * 3 bytes = 384 bytes, the size passed to NoiseFrame.
  // The tests below that use the same type rely on the same figure.
  BuildChain(type, 60, [](LONGLONG n) { return NoiseFrame(384, n); }, collector_);
  ComPtr<IMediaSeeking> seeking;
  ASSERT_EQ(S_OK, PinOf(filter_, u"Out")->QueryInterface(IID_IMediaSeeking, seeking.PutVoid()));
  // In frame format the position passed to SetPositions is the frame number itself. In media time
  // the value 30 would mean 30 units of 100 ns instead.
  ASSERT_EQ(S_OK, seeking->SetTimeFormat(&TIME_FORMAT_FRAME));
  LONGLONG current = c.currentFrame;
  ASSERT_EQ(S_OK, seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr,
                                        AM_SEEKING_NoPositioning));
  // A reference to the pin's live position, not a copy, so the later loads see what Stop or Run
  // wrote.
  FramePosition& position = OutputOf(filter_)->Position();
  // Proves the starting state: without these two checks a seek that did nothing would let the rows
  // that expect zeros pass.
  ASSERT_EQ(c.currentFrame, position.CurrentFrame.load());
  ASSERT_EQ(1, position.PositionSet.load());
  if (c.stop) {
    ASSERT_EQ(S_OK, filter_->Stop());  // already stopped: it still resets
    EXPECT_EQ(c.expectCurrent, position.CurrentFrame.load());
    EXPECT_EQ(c.expectSeekBase, position.SeekBaseFrame.load());
  } else {
    // The filter alone, its neighbours stopped: nothing streams, so only Run touches the position.
    ASSERT_EQ(S_OK, filter_->Run(0));
  }
  EXPECT_EQ(c.expectPositionSet, position.PositionSet.load());
  // Ends the running state the Run rows leave behind; for the Stop rows it is one more harmless
  // repeat.
  filter_->Stop();
}

// Frames 0 and 1 both count as the start, so Run clears the mark for them, while a seek to 30
// keeps it. The row's name becomes part of the test's name, so it must be unique and consist of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, PositionOnStateChange,
    ::testing::Values(PositionCase{"StopAfterASeek", 30, true, 0, 0, 0},
                      PositionCase{"StopAtTheStart", 1, true, 0, 0, 0},
                      PositionCase{"RunAfterASeekKeepsIt", 30, false, 0, 0, 1},
                      PositionCase{"RunAtFrameOneClearsIt", 1, false, 0, 0, 0},
                      PositionCase{"RunAtFrameZeroClearsIt", 0, false, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeinterlaceGraph, StopAfterStreamingRestartsTheNumbering) {
  const CMediaType type = VideoType(16, 8, 24);
  BuildChain(type, 5, [](LONGLONG n) { return NoiseFrame(384, n); }, collector_);
  EXPECT_EQ(EC_COMPLETE, RunToCompletion());
  FramePosition& position = OutputOf(filter_)->Position();
  // Reaching the end of the stream does not reset the counter: after five frames it stands at 5,
  // and it is Stop that returns it to zero.
  EXPECT_EQ(5u, position.CurrentFrame.load());
  ASSERT_EQ(S_OK, control_->Stop());
  EXPECT_EQ(0u, position.CurrentFrame.load());
  EXPECT_EQ(0u, position.SeekBaseFrame.load());
  EXPECT_EQ(0, position.PositionSet.load());
}

// ---- output types ----

// An output type whose header differs from the input's in one field, the size kept.
struct HeaderCase {
  const char* name;
  // Edits the header of the proposed output type in place; the input type is a separate object and
  // keeps its values.
  std::function<void(BITMAPINFOHEADER&)> change;
  HRESULT expected;
};

class OutputHeader : public DeinterlaceGraph, public ::testing::WithParamInterface<HeaderCase> {};

// Connects the input, builds an equal output type, alters one header field and asks the filter for
// its verdict. The check runs twice, once on the filter directly and once through the output pin.
TEST_P(OutputHeader, OnlyTheInputsOwnHeaderIsAccepted) {
  const HeaderCase& c = GetParam();
  const CMediaType input = VideoType(16, 8, 24);
  IBaseFilter* source = AddSource(input, 4, [](LONGLONG n) { return NoiseFrame(384, n); });
  ASSERT_EQ(S_OK, graph_->ConnectDirect(PinOf(source, u"Out"), PinOf(filter_, u"In"), &input));
  CMediaType output = VideoType(16, 8, 24);
  c.change(reinterpret_cast<VIDEOINFOHEADER*>(output.pbFormat)->bmiHeader);
  EXPECT_EQ(c.expected, object_->CheckTransform(&input, &output));
  // The output pin asks the same when a downstream pin proposes the type.
  EXPECT_EQ(c.expected == S_OK ? S_OK : S_FALSE, PinOf(filter_, u"Out")->QueryAccept(&output));
}

// The row "Same" is the control: it shows that the refusals come from the altered field and not
// from the rest of the type. Fields that do not affect the pixel layout, such as the pels per
// metre, lead to a refusal too.
INSTANTIATE_TEST_SUITE_P(
    Fields, OutputHeader,
    ::testing::Values(HeaderCase{"Same", [](BITMAPINFOHEADER&) {}, S_OK},
                      HeaderCase{"XPelsPerMeter", [](BITMAPINFOHEADER& b) { b.biXPelsPerMeter = 2835; }, E_INVALIDARG},
                      HeaderCase{"YPelsPerMeter", [](BITMAPINFOHEADER& b) { b.biYPelsPerMeter = 2835; }, E_INVALIDARG},
                      HeaderCase{"SizeImage", [](BITMAPINFOHEADER& b) { b.biSizeImage += 4; }, E_INVALIDARG},
                      HeaderCase{"ClrImportant", [](BITMAPINFOHEADER& b) { b.biClrImportant = 1; }, E_INVALIDARG},
                      HeaderCase{"Planes", [](BITMAPINFOHEADER& b) { b.biPlanes = 2; }, E_INVALIDARG},
                      HeaderCase{"Height", [](BITMAPINFOHEADER& b) { b.biHeight = 4; }, E_INVALIDARG}),
    [](const auto& info) { return std::string(info.param.name); });

struct OfferCase {
  const char* name;
  int position;
  int32_t doubleRate;
  REFERENCE_TIME avg;   // of the input
  DWORD sizeImage;      // of the input; 0 gives variable-size samples
  HRESULT expected;
};

class OutputOffer : public DeinterlaceGraph, public ::testing::WithParamInterface<OfferCase> {};

// Connects the input with a given type, sets the rate, then asks the filter for the type at one
// position and compares it piece by piece with the input's.
TEST_P(OutputOffer, IsTheInputTypeWithTheFrameTimeAndNoRectangles) {
  const OfferCase& c = GetParam();
  CMediaType input = VideoType(16, 8, 24, Palette::None, c.avg);
  auto* in = reinterpret_cast<VIDEOINFOHEADER*>(input.pbFormat);
  // Both rectangles are given non-zero values so that their clearing in the offered type can be
  // seen; with empty ones the comparison would pass in any case.
  in->rcSource = RECT{1, 2, 15, 7};
  in->rcTarget = RECT{3, 4, 13, 6};
  in->bmiHeader.biSizeImage = c.sizeImage;
  IBaseFilter* source = AddSource(input, 4, [](LONGLONG n) { return NoiseFrame(384, n); });
  ASSERT_EQ(S_OK, graph_->ConnectDirect(PinOf(source, u"Out"), PinOf(filter_, u"In"), &input));
  ChangeSettings([&](DeinterlaceSettings& s) { s.DoubleFrameRate = c.doubleRate; });

  CMediaType offered;
  // VFW_S_NO_MORE_ITEMS is a success code, so the result is compared exactly; a test with
  // SUCCEEDED could not tell an offered type from the end of the list.
  ASSERT_EQ(c.expected, object_->GetMediaType(c.position, &offered));
  if (c.expected != S_OK) return;
  EXPECT_EQ(MEDIASUBTYPE_RGB24, offered.subtype);
  ASSERT_GE(offered.cbFormat, sizeof(VIDEOINFOHEADER));
  const auto* out = reinterpret_cast<const VIDEOINFOHEADER*>(offered.pbFormat);
  // Compares the header as raw bytes, so every field has to match the input's, including a
  // biSizeImage of 0.
  EXPECT_EQ(0, std::memcmp(&in->bmiHeader, &out->bmiHeader, sizeof(BITMAPINFOHEADER)));
  const RECT zero{};
  EXPECT_EQ(0, std::memcmp(&zero, &out->rcSource, sizeof(RECT)));
  EXPECT_EQ(0, std::memcmp(&zero, &out->rcTarget, sizeof(RECT)));
  // Setting DoubleFrameRate doubles the time per frame: 400000 becomes 800000.
  const REFERENCE_TIME avg = c.doubleRate ? 2 * c.avg : c.avg;
  EXPECT_EQ(avg, out->AvgTimePerFrame);
  // The pacing interval is the reciprocal of the offered frame time, 1 / 800000 = 0.00000125 in
  // the double rate row. A frame time of 0 must give 0 and not a division by zero. The quotient is
  // formed in double and then narrowed, and the comparison is exact.
  EXPECT_EQ(avg == 0 ? 0.0f : static_cast<float>(1.0 / static_cast<double>(avg)), object_->PacingInterval());
  // A biSizeImage of 0 means the size is not fixed, and lSampleSize is then left unchecked.
  EXPECT_EQ(c.sizeImage != 0, offered.bFixedSizeSamples != FALSE);
  if (c.sizeImage != 0) {
    EXPECT_EQ(c.sizeImage, offered.lSampleSize);
  }
}

// Position 0 is the single type on offer. Any later position, near or far, ends the list, while a
// negative one is an error. "NoFrameTime" asks for the double rate as well, since twice 0 must
// remain 0.
INSTANTIATE_TEST_SUITE_P(
    Positions, OutputOffer,
    ::testing::Values(OfferCase{"First", 0, 0, 333333, 384, S_OK},
                      OfferCase{"FirstDoubleRate", 0, 1, 400000, 384, S_OK},
                      OfferCase{"NoFrameTime", 0, 1, 0, 384, S_OK},
                      OfferCase{"VariableSize", 0, 0, 333333, 0, S_OK},
                      OfferCase{"Second", 1, 0, 333333, 384, VFW_S_NO_MORE_ITEMS},
                      OfferCase{"Far", 7, 0, 333333, 384, VFW_S_NO_MORE_ITEMS},
                      OfferCase{"Negative", -1, 0, 333333, 384, E_INVALIDARG}),
    [](const auto& info) { return std::string(info.param.name); });

// The offered type is the one the downstream connection gets.
TEST_F(DeinterlaceGraph, TheConnectionTakesTheOfferedType) {
  // The rectangle is set on the input side, so a zero one at the sink proves that the connection
  // used the offered type and not a plain copy of the input's.
  CMediaType input = VideoType(16, 8, 24);
  reinterpret_cast<VIDEOINFOHEADER*>(input.pbFormat)->rcSource = RECT{1, 2, 15, 7};
  BuildChain(input, 2, [](LONGLONG n) { return NoiseFrame(384, n); }, collector_);
  AM_MEDIA_TYPE mt{};
  ASSERT_EQ(S_OK, sink_->InputPin()->ConnectionMediaType(&mt));
  const RECT zero{};
  EXPECT_EQ(0, std::memcmp(&zero, &reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->rcSource, sizeof(RECT)));
  // ConnectionMediaType hands out a copy whose format block belongs to the caller.
  FreeMediaType(mt);
}

// ---- buffers ----

struct BufferCase {
  const char* name;
  bool inputConnected;
  LONG fewer, smaller;
  HRESULT failSetProperties;
  HRESULT expected;
};

class BufferSize : public DeinterlaceGraph, public ::testing::WithParamInterface<BufferCase> {};

// Calls DecideBufferSize directly with an allocator whose grant the row controls, so no downstream
// connection is needed. Without a connected input there is no frame size to ask for, and the call
// must fail.
TEST_P(BufferSize, OneFrameSizedBufferOrNothing) {
  const BufferCase& c = GetParam();
  const CMediaType input = VideoType(16, 8, 24);
  if (c.inputConnected) {
    IBaseFilter* source = AddSource(input, 4, [](LONGLONG n) { return NoiseFrame(384, n); });
    ASSERT_EQ(S_OK, graph_->ConnectDirect(PinOf(source, u"Out"), PinOf(filter_, u"In"), &input));
  }
  CWatchedAllocator* allocator = new CWatchedAllocator;
  allocator->fewerBuffers = c.fewer;
  allocator->smallerBuffers = c.smaller;
  allocator->failSetProperties = c.failSetProperties;
  // The count and size are deliberately wrong for this video: the filter has to replace 3 buffers
  // of 100 bytes with 1 of 384.
  ALLOCATOR_PROPERTIES request{3, 100, 16, 0};  // the filter asks for what it needs
  EXPECT_EQ(c.expected, object_->DecideBufferSize(allocator, &request));
  if (c.inputConnected) {
    // Checked for the failing rows as well: the filter writes its needs into the request before
    // the allocator's answer can turn it down.
    EXPECT_EQ(1, request.cBuffers);
    EXPECT_EQ(384, request.cbBuffer);
    EXPECT_EQ(16, request.cbAlign);  // alignment and prefix stay as given
  }
  // Gives back the reference that came with new; the private destructor leaves no other way to
  // free it.
  allocator->Release();
}

// With 1 buffer of 384 bytes granted, "Smaller" reports 352 bytes, "OneByteSmaller" 383 and
// "Fewer" 0 buffers, and each is too little. An error from SetProperties itself is passed on
// unchanged instead of becoming E_FAIL.
INSTANTIATE_TEST_SUITE_P(
    Grants, BufferSize,
    ::testing::Values(BufferCase{"AsAsked", true, 0, 0, S_OK, S_OK},
                      BufferCase{"Smaller", true, 0, 32, S_OK, E_FAIL},
                      BufferCase{"OneByteSmaller", true, 0, 1, S_OK, E_FAIL},
                      BufferCase{"Fewer", true, 1, 0, S_OK, E_FAIL},
                      BufferCase{"Refused", true, 0, 0, VFW_E_BADALIGN, VFW_E_BADALIGN},
                      BufferCase{"InputUnconnected", false, 0, 0, S_OK, E_UNEXPECTED}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the flags of GetBuffer ----

// The output connected while the graph runs, after frames were swallowed for want of it: the
// first output sample is asked for with AM_GBF_PREVFRAMESKIPPED, the following ones without.
// Frames that are not splice points are asked for with AM_GBF_NOTASYNCPOINT.
class BufferFlags : public DeinterlaceGraph, public ::testing::WithParamInterface<bool> {};

// Runs the graph with the output open until a frame is lost, connects the sink in mid-stream, and
// then reads from the sink's allocator which flags each buffer was requested with.
TEST_P(BufferFlags, FollowTheSkippedFrameAndTheSyncPoint) {
  const bool syncPoints = GetParam();
  const CMediaType type = VideoType(16, 8, 24);
  PushSourceConfig config;
  config.types = {type};
  // Far more frames than the test consumes, so the stream cannot end before the sink is connected.
  config.frameCount = 1 << 30;
  config.provider = [&](LONGLONG n, PushFrame& f) {
    const std::vector<BYTE> data = NoiseFrame(384, n);
    std::memcpy(f.buffer, data.data(), data.size());
    f.length = 384;
    f.syncPoint = syncPoints;
    return true;
  };
  source_ = AddSourceConfig(std::move(config));
  CFlagSink* sink = new CFlagSink;
  owned_.push_back(sink);
  ASSERT_EQ(S_OK, graph_->AddFilter(sink, u"Flag sink"));
  ASSERT_EQ(S_OK, graph_->ConnectDirect(PinOf(source_, u"Out"), PinOf(filter_, u"In"), &type));
  ASSERT_EQ(S_OK, control_->Run());
  // A frame was swallowed: the quality change says so.
  LONG code = 0;
  LONG_PTR a = 0, b = 0;
  do {
    // Other events may come first, so they are drawn off until the quality change appears. Each
    // event's parameters have to be freed, whatever its code.
    ASSERT_EQ(S_OK, events_->GetEvent(&code, &a, &b, 60000));  // a guard, not a time limit
    events_->FreeEventParams(code, a, b);
  } while (code != EC_QUALITY_CHANGE);
  // Connected while blocked, so that the streaming thread sees the connection whole.
  CDeinterlaceOutputPin* out = OutputOf(filter_);
  // With no event passed, Block returns once the pin is blocked, so no frame can be passing
  // through the output during the connection.
  ASSERT_EQ(S_OK, out->Block(AM_PIN_FLOW_CONTROL_BLOCK, nullptr));
  // The output pin needs the same permission as the sink's pin, as its filter is running too.
  out->SetReconnectWhenActive(true);
  ASSERT_EQ(S_OK, graph_->ConnectDirect(out, &sink->pin, nullptr));
  // Lifting the block lets the waiting stream go on, and the next frame is the first to request a
  // buffer from the sink's allocator.
  ASSERT_EQ(S_OK, out->Block(0, nullptr));
  ASSERT_TRUE(sink->pin.received.Wait());
  // Stopping ends the streaming before the flags are read, so the record is complete. The wait
  // above guarantees at least one entry.
  ASSERT_EQ(S_OK, control_->Stop());

  const std::vector<DWORD> flags = sink->pin.allocator->Flags();
  ASSERT_GE(flags.size(), 1u);
  const DWORD sync = syncPoints ? 0 : AM_GBF_NOTASYNCPOINT;
  // For frames that are not sync points the expected series is PREVFRAMESKIPPED with
  // NOTASYNCPOINT, then NOTASYNCPOINT alone; for sync points it is PREVFRAMESKIPPED, then 0. The
  // skip is reported once and must not stick to later requests.
  EXPECT_EQ(AM_GBF_PREVFRAMESKIPPED | sync, flags[0]);
  for (size_t k = 1; k < flags.size(); ++k) EXPECT_EQ(sync, flags[k]) << k;
}

INSTANTIATE_TEST_SUITE_P(SyncPoints, BufferFlags, ::testing::Bool());

// ---- quality ----

class CQualityLog final : public IQualityControl {
 public:
  // Returns the pointer without counting it, which is consistent with the fixed values AddRef and
  // Release return below.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = (riid == IID_IUnknown || riid == IID_IQualityControl) ? static_cast<IQualityControl*>(this) : nullptr;
    return *ppv ? S_OK : E_NOINTERFACE;
  }
  // Lives on the test's stack, longer than the pin keeps it.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  // Stores the message before answering. The vectors have no lock: the one test that uses them
  // calls Notify from its own thread in a graph that is not running.
  HRESULT Notify(IBaseFilter* sender, Quality q) override {
    senders.push_back(sender);
    qualities.push_back(q);
    return answer;
  }
  HRESULT SetSink(IQualityControl*) override { return E_NOTIMPL; }
  std::vector<IBaseFilter*> senders;
  std::vector<Quality> qualities;
  HRESULT answer = S_OK;
};

TEST_F(DeinterlaceGraph, QualityMessagesGoUpstream) {
  const CMediaType type = VideoType(16, 8, 24);
  BuildChain(type, 2, [](LONGLONG n) { return NoiseFrame(384, n); }, collector_);
  ComPtr<IQualityControl> out, in;
  ASSERT_EQ(S_OK, PinOf(filter_, u"Out")->QueryInterface(IID_IQualityControl, out.PutVoid()));
  ASSERT_EQ(S_OK, PinOf(filter_, u"In")->QueryInterface(IID_IQualityControl, in.PutVoid()));
  // The four fields hold different values, so a field that is lost or swapped on the way shows up.
  const Quality q{Famine, 700, -20000, 123456};
  // No sink of its own: the message goes to the upstream pin, whose answer comes back.
  EXPECT_EQ(E_NOTIMPL, out->Notify(filter_, q));
  // With a sink set on the input pin, the sink gets it from the filter, unchanged.
  CQualityLog log;
  // Differs both from S_OK and from the E_NOTIMPL seen above, so the result of the next Notify can
  // only be this sink's own answer.
  log.answer = S_FALSE;
  ASSERT_EQ(S_OK, in->SetSink(&log));
  EXPECT_EQ(S_FALSE, out->Notify(filter_, q));
  ASSERT_EQ(1u, log.qualities.size());
  // The cast picks the IBaseFilter part of the object, since interface pointers are compared by
  // address.
  EXPECT_EQ(static_cast<IBaseFilter*>(object_), log.senders[0]);
  EXPECT_EQ(Famine, log.qualities[0].Type);
  EXPECT_EQ(700, log.qualities[0].Proportion);
  EXPECT_EQ(-20000, log.qualities[0].Late);
  EXPECT_EQ(123456, log.qualities[0].TimeStamp);
  // The log is a local object, so the pin has to let go of it before the test returns.
  in->SetSink(nullptr);
}

// ---- joining a graph ----

// A graph that offers IFilterGraph and nothing of IGraphConfig.
class CPlainGraph final : public IFilterGraph {
 public:
  // Any other interface, IGraphConfig included, is refused with a null pointer; that refusal is
  // what the join test depends on.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = (riid == IID_IUnknown || riid == IID_IFilterGraph) ? static_cast<IFilterGraph*>(this) : nullptr;
    return *ppv ? S_OK : E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  // This and the methods below just satisfy the interface. A filter that tried to use the graph
  // would get an error.
  HRESULT AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
  HRESULT EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
  HRESULT FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  HRESULT ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT Reconnect(IPin*) override { return E_NOTIMPL; }
  HRESULT Disconnect(IPin*) override { return E_NOTIMPL; }
  HRESULT SetDefaultSyncSource() override { return E_NOTIMPL; }
};

TEST(JoinFilterGraph, AGraphWithoutGraphConfigIsRefused) {
  // Attach takes over the reference that CreateModuleFilter returns without adding another, so the
  // filter is freed with the pointer.
  ComPtr<IBaseFilter> filter = ComPtr<IBaseFilter>::Attach(CreateModuleFilter());
  ASSERT_TRUE(filter);
  // Declared after the filter and therefore destroyed before it, so the filter must not still
  // point to this graph when the test ends.
  CPlainGraph plain;
  EXPECT_EQ(E_NOINTERFACE, filter->JoinFilterGraph(&plain, u"Deinterlace"));
  FILTER_INFO info{};
  ASSERT_EQ(S_OK, filter->QueryFilterInfo(&info));
  EXPECT_EQ(nullptr, info.pGraph);  // not joined
  // QueryFilterInfo adds a reference to the graph it reports. The expectation above does not stop
  // the test when it fails, so the reference is given back here if there is one.
  if (info.pGraph) info.pGraph->Release();
  // Leaving no graph is always possible.
  EXPECT_EQ(S_OK, filter->JoinFilterGraph(nullptr, nullptr));
}

// ---- sample properties ----

// A real sample whose answers to some property queries are replaced.
class CAnsweringSample final : public IMediaSample {
 public:
  // The inner sample is borrowed, not counted: the caller must keep it alive for as long as the
  // wrapper is used.
  explicit CAnsweringSample(IMediaSample* inner) : m_inner(inner) {}
  // IMediaSample2 is refused along with everything else, so its combined property query cannot
  // bypass the replaced answers.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = (riid == IID_IUnknown || riid == IID_IMediaSample) ? static_cast<IMediaSample*>(this) : nullptr;
    return *ppv ? S_OK : E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetPointer(BYTE** p) override { return m_inner->GetPointer(p); }
  LONG GetSize() override { return m_inner->GetSize(); }
  // The inner sample still fills in the times; only the result code is replaced. In the row
  // "NoStopTime" the caller thus sees valid numbers together with a code that tells it not to copy
  // them.
  HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override {
    m_inner->GetTime(start, stop);
    return time;
  }
  HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override { return m_inner->SetTime(start, stop); }
  HRESULT IsSyncPoint() override { return sync; }
  HRESULT SetSyncPoint(BOOL b) override { return m_inner->SetSyncPoint(b); }
  HRESULT IsPreroll() override { return preroll; }
  HRESULT SetPreroll(BOOL b) override { return m_inner->SetPreroll(b); }
  LONG GetActualDataLength() override { return m_inner->GetActualDataLength(); }
  HRESULT SetActualDataLength(LONG n) override { return m_inner->SetActualDataLength(n); }
  HRESULT GetMediaType(AM_MEDIA_TYPE** t) override { return m_inner->GetMediaType(t); }
  HRESULT SetMediaType(AM_MEDIA_TYPE* t) override { return m_inner->SetMediaType(t); }
  HRESULT IsDiscontinuity() override { return discontinuity; }
  HRESULT SetDiscontinuity(BOOL b) override { return m_inner->SetDiscontinuity(b); }
  HRESULT GetMediaTime(LONGLONG* start, LONGLONG* stop) override { return m_inner->GetMediaTime(start, stop); }
  HRESULT SetMediaTime(LONGLONG* start, LONGLONG* stop) override { return m_inner->SetMediaTime(start, stop); }
  // The defaults describe a sample with a time and with all three flags off.
  HRESULT time = S_OK, sync = S_FALSE, preroll = S_FALSE, discontinuity = S_FALSE;

 private:
  IMediaSample* m_inner;
};

struct CopyCase {
  const char* name;
  HRESULT time, sync, preroll, discontinuity;  // the input's answers
  HRESULT expected;
  // What reached the output: each copied flag is FALSE (the answers are S_FALSE), each flag not
  // copied keeps the output's TRUE.
  bool timeCopied, syncCopied, typeCopied, prerollCopied, discontinuityCopied;
};

// Needs samples but no graph, so it derives from the plain parameterised test class.
class SamplePropertyCopy : public ::testing::TestWithParam<CopyCase> {};

// Gives the output flags opposite to the input's answers, runs the copy, and tells from each
// property of the output whether the copy got that far. The row's columns follow the order of
// copying.
TEST_P(SamplePropertyCopy, CopiesInOrderAndStopsAtAFailingQuery) {
  const CopyCase& c = GetParam();
  ComPtr<IMemAllocator> allocator;
  ASSERT_EQ(S_OK, CreateMemoryAllocator(&allocator));
  // Two buffers, because input and output are held at the same time; with one, the second
  // GetBuffer would wait for ever.
  ALLOCATOR_PROPERTIES want{2, 64, 1, 0}, got{};
  ASSERT_EQ(S_OK, allocator->SetProperties(&want, &got));
  // GetBuffer fails on an allocator that is not committed.
  ASSERT_EQ(S_OK, allocator->Commit());
  ComPtr<IMediaSample> in, out;
  ASSERT_EQ(S_OK, allocator->GetBuffer(&in, nullptr, nullptr, 0));
  ASSERT_EQ(S_OK, allocator->GetBuffer(&out, nullptr, nullptr, 0));
  REFERENCE_TIME start = 100, stop = 200;
  ASSERT_EQ(S_OK, in->SetTime(&start, &stop));
  LONGLONG mediaStart = 7, mediaStop = 8;
  ASSERT_EQ(S_OK, in->SetMediaTime(&mediaStart, &mediaStop));
  CMediaType type = VideoType(16, 8, 24);
  ASSERT_EQ(S_OK, in->SetMediaType(&type));
  // The input answers S_FALSE unless a row says otherwise, so a flag that was copied turns from
  // TRUE to FALSE and one that was not reached stays TRUE.
  out->SetSyncPoint(TRUE);
  out->SetPreroll(TRUE);
  out->SetDiscontinuity(TRUE);
  CAnsweringSample input(in.get());
  input.time = c.time;
  input.sync = c.sync;
  input.preroll = c.preroll;
  input.discontinuity = c.discontinuity;

  EXPECT_EQ(c.expected, CopySampleProperties(&input, out.get()));
  REFERENCE_TIME s = 0, e = 0;
  // The output was never given a time, so an omitted copy shows as VFW_E_SAMPLE_TIME_NOT_SET.
  EXPECT_EQ(c.timeCopied ? S_OK : VFW_E_SAMPLE_TIME_NOT_SET, out->GetTime(&s, &e));
  if (c.timeCopied) {
    EXPECT_EQ(100, s);
    EXPECT_EQ(200, e);
  }
  LONGLONG ms = 0, me = 0;
  EXPECT_EQ(S_OK, out->GetMediaTime(&ms, &me));  // always before the first flag
  EXPECT_EQ(c.syncCopied ? S_FALSE : S_OK, out->IsSyncPoint());
  AM_MEDIA_TYPE* carried = nullptr;
  EXPECT_EQ(c.typeCopied ? S_OK : S_FALSE, out->GetMediaType(&carried));
  // GetMediaType allocates the structure and its format block for the caller, so both are freed
  // here.
  if (carried) DeleteMediaType(carried);
  EXPECT_EQ(c.prerollCopied ? S_FALSE : S_OK, out->IsPreroll());
  EXPECT_EQ(c.discontinuityCopied ? S_FALSE : S_OK, out->IsDiscontinuity());
  in = nullptr;
  out = nullptr;
  // Both samples have been released by now, so every buffer is back and the memory can go at once.
  allocator->Decommit();
}

// A missing time or stop time is no failure: the time is skipped and the rest copied. In
// "PrerollFails" the time, sync point and type have already reached the output, but the
// discontinuity has not. The result is E_UNEXPECTED, not the sample's E_FAIL. HRESULT 2 passes
// SUCCEEDED but is neither S_OK nor S_FALSE, so it counts as a failure.
INSTANTIATE_TEST_SUITE_P(
    Answers, SamplePropertyCopy,
    ::testing::Values(
        CopyCase{"Everything", S_OK, S_FALSE, S_FALSE, S_FALSE, S_OK, true, true, true, true, true},
        CopyCase{"NoStopTime", VFW_S_NO_STOP_TIME, S_FALSE, S_FALSE, S_FALSE, S_OK, false, true, true, true, true},
        CopyCase{"NoTime", VFW_E_SAMPLE_TIME_NOT_SET, S_FALSE, S_FALSE, S_FALSE, S_OK, false, true, true, true, true},
        CopyCase{"SyncPointFails", S_OK, E_FAIL, S_FALSE, S_FALSE, E_UNEXPECTED, true, false, false, false, false},
        CopyCase{"PrerollFails", S_OK, S_FALSE, E_FAIL, S_FALSE, E_UNEXPECTED, true, true, true, false, false},
        CopyCase{"DiscontinuityFails", S_OK, S_FALSE, S_FALSE, E_FAIL, E_UNEXPECTED, true, true, true, true, false},
        CopyCase{"OddSuccessIsAFailure", S_OK, S_FALSE, HRESULT{2}, S_FALSE, E_UNEXPECTED, true, true, true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- pins by name, flushing without a downstream side, the page list ----

TEST_F(DeinterlaceGraph, PinsAreFoundByTheirExactNames) {
  IPin* in = PinOf(filter_, u"XForm In");
  IPin* out = PinOf(filter_, u"XForm Out");
  ASSERT_NE(nullptr, in);
  ASSERT_NE(nullptr, out);
  // Each pin answers to two names. The rest are near misses in case, length or a trailing space,
  // and must find nothing.
  const std::pair<const char16_t*, IPin*> names[] = {
      {u"In", in},      {u"XForm In", in}, {u"Out", out}, {u"XForm Out", out}, {u"in", nullptr},
      {u"IN", nullptr}, {u"XForm in", nullptr}, {u"Input", nullptr}, {u"", nullptr}, {u"Out ", nullptr},
  };
  for (const auto& [name, pin] : names) {
    // The names are plain ASCII, so narrowing them character by character loses nothing in the
    // trace.
    SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
    // Starts as a non-null dummy, so the comparison below proves that FindPin writes null when it
    // finds nothing.
    IPin* found = reinterpret_cast<IPin*>(1);
    EXPECT_EQ(pin ? S_OK : VFW_E_NOT_FOUND, filter_->FindPin(name, &found));
    EXPECT_EQ(pin, found);
    // A pin that is found comes with a reference for the caller.
    if (found) found->Release();
  }
  EXPECT_EQ(E_POINTER, filter_->FindPin(u"In", nullptr));
  // QueryId gives the names FindPin takes back.
  const std::pair<IPin*, std::u16string> ids[] = {{in, u"In"}, {out, u"XForm Out"}};
  for (const auto& [pin, id] : ids) {
    LPWSTR got = nullptr;
    ASSERT_EQ(S_OK, pin->QueryId(&got));
    EXPECT_EQ(id, std::u16string(got));
    // QueryId allocates the string with the task allocator, and the caller frees it.
    CoTaskMemFree(got);
  }
}

class FlushUnconnected : public DeinterlaceGraph, public ::testing::WithParamInterface<bool> {};

// The output is unconnected in both rows, so connecting the input alone must not be enough for a
// flush to begin or end.
TEST_P(FlushUnconnected, IsRefusedWhileEitherPinLacksAConnection) {
  const bool inputConnected = GetParam();
  const CMediaType type = VideoType(16, 8, 24);
  if (inputConnected) {
    IBaseFilter* source = AddSource(type, 2, [](LONGLONG n) { return NoiseFrame(384, n); });
    ASSERT_EQ(S_OK, graph_->ConnectDirect(PinOf(source, u"Out"), PinOf(filter_, u"In"), &type));
  }
  IPin* in = PinOf(filter_, u"In");
  EXPECT_EQ(VFW_E_NOT_CONNECTED, in->BeginFlush());
  EXPECT_EQ(VFW_E_NOT_CONNECTED, in->EndFlush());
  // Nothing was flushing: samples are still taken after the refused flush.
  EXPECT_FALSE(static_cast<CDeinterlaceInputPin*>(static_cast<CBasePin*>(in))->IsFlushing());
}

INSTANTIATE_TEST_SUITE_P(Inputs, FlushUnconnected, ::testing::Bool());

TEST_F(DeinterlaceGraph, PagesComeMainPageFirstAndAboutLast) {
  ComPtr<ISpecifyPropertyPages> specify;
  ASSERT_EQ(S_OK, filter_->QueryInterface(IID_ISpecifyPropertyPages, specify.PutVoid()));
  CAUUID pages{};
  ASSERT_EQ(S_OK, specify->GetPages(&pages));
  // Asserted rather than expected, because the lines below index the array up to element 3.
  ASSERT_EQ(4u, pages.cElems);
  EXPECT_EQ(CLSID_DeinterlacePropertyPage, pages.pElems[0]);
  EXPECT_EQ(CLSID_DeinterlaceROIPage, pages.pElems[1]);
  EXPECT_EQ(CLSID_DeinterlaceIOPage, pages.pElems[2]);
  EXPECT_EQ(CLSID_DeinterlaceAboutPage, pages.pElems[3]);
  // The page array is allocated for the caller, who has to free it.
  CoTaskMemFree(pages.pElems);
  EXPECT_EQ(E_POINTER, specify->GetPages(nullptr));
}

}  // namespace
}  // namespace deint_test
