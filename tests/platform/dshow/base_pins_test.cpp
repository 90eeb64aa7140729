// Connection negotiation, streaming checks and state changes of the base classes, through a small
// source -> transform -> sink chain built on them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/com/com_ptr.h"
#include "platform/com/task_mem.h"
#include "platform/dshow/mem_allocator.h"
#include "tests/platform/dshow/base_class_test_filters.h"

namespace {
using namespace hvp_test;

class BasePinsTest : public ::testing::Test {
 protected:
  // The source takes YUY2 but does not propose it, and neither the transform nor the sink accepts
  // it. That gives the tests a type whose refusal must come from the receiving side.
  void SetUp() override {
    source->pin.proposes = {MEDIASUBTYPE_RGB8, MEDIASUBTYPE_RGB24};
    source->pin.accepts = {MEDIASUBTYPE_RGB8, MEDIASUBTYPE_RGB24, MEDIASUBTYPE_YUY2};
    sink->pin.accepts = {MEDIASUBTYPE_RGB8, MEDIASUBTYPE_RGB24};
  }
  // Connected pins hold each other's filters, as in a graph: break the links before release.
  void TearDown() override {
    // Comes before the loop because a pin of an active filter refuses to disconnect with
    // VFW_E_NOT_STOPPED.
    StopAll();
    for (IPin* pin : {static_cast<IPin*>(&source->pin), static_cast<IPin*>(invert->GetPin(0)),
                      static_cast<IPin*>(invert->GetPin(1)), static_cast<IPin*>(&sink->pin)}) {
      // Each end is cleared on its own. The result is ignored, since a pin that was not connected
      // answers S_FALSE.
      pin->Disconnect();
    }
  }
  // The transform's input has to be connected first, because its output proposes the input's type.
  // The second link is given no type, so it has to negotiate that one itself.
  void ConnectChain(const GUID& subtype) {
    CMediaType mt = VideoType(subtype);
    ASSERT_EQ(source->pin.Connect(invert->GetPin(0), &mt), S_OK);
    ASSERT_EQ(invert->GetPin(1)->Connect(&sink->pin, nullptr), S_OK);
  }
  // Goes from the sink up to the source, so each receiver is ready before the filter that feeds
  // it.
  void PauseAll() {
    ASSERT_EQ(sink->Pause(), S_OK);
    ASSERT_EQ(invert->Pause(), S_OK);
    ASSERT_EQ(source->Pause(), S_OK);
  }
  // Ignores the results, so TearDown can call it again after a test has already stopped the chain.
  void StopAll() {
    source->Stop();
    invert->Stop();
    sink->Stop();
  }
  // Returns a filled sample whose reference the caller must release. With one buffer and no flags,
  // a second call would block while the first sample is still held. The 48 bytes are one RGB24
  // frame: 8 pixels x 3 bytes x 2 rows.
  IMediaSample* SourceSample(BYTE fill, REFERENCE_TIME start, REFERENCE_TIME stop) {
    IMediaSample* s = nullptr;
    EXPECT_EQ(source->pin.GetDeliveryBuffer(&s, &start, &stop, 0), S_OK);
    if (!s) return nullptr;
    BYTE* data = nullptr;
    s->GetPointer(&data);
    std::memset(data, fill, 48);
    s->SetActualDataLength(48);
    s->SetSyncPoint(TRUE);
    return s;
  }

  ComPtr<CSourceFilter> source{new CSourceFilter};
  ComPtr<CInvertFilter> invert{new CInvertFilter};
  ComPtr<CSinkFilter> sink{new CSinkFilter};
};

TEST_F(BasePinsTest, WithoutATypeTheOutputPinsTypesComeFirstThenTheReceivers) {
  // The source's only proposal is refused downstream; of the sink's proposals the source
  // refuses RGB32 and takes RGB24.
  source->pin.proposes = {MEDIASUBTYPE_YUY2};
  source->pin.accepts = {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_RGB24};
  sink->pin.proposes = {MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB24};
  // The sink would take RGB32, so its absence from the result is down to the source alone.
  sink->pin.accepts = {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB32};
  ASSERT_EQ(source->pin.Connect(&sink->pin, nullptr), S_OK);
  EXPECT_TRUE(IsEqualGUID(source->pin.CurrentMediaType().subtype, MEDIASUBTYPE_RGB24));
  EXPECT_TRUE(IsEqualGUID(sink->pin.CurrentMediaType().subtype, MEDIASUBTYPE_RGB24));
  // The source checks its own YUY2 proposal, then the sink's RGB32, which it refuses, then the
  // sink's RGB24, which it takes.
  ASSERT_EQ(source->pin.log.checked.size(), 3u);
  EXPECT_TRUE(IsEqualGUID(source->pin.log.checked[0], MEDIASUBTYPE_YUY2));
  EXPECT_TRUE(IsEqualGUID(source->pin.log.checked[1], MEDIASUBTYPE_RGB32));
  EXPECT_TRUE(IsEqualGUID(source->pin.log.checked[2], MEDIASUBTYPE_RGB24));
  // The sink sees YUY2 and RGB24 but not RGB32: the source checks a candidate first, and one it
  // refuses goes no further.
  ASSERT_EQ(sink->pin.log.checked.size(), 2u);
  EXPECT_TRUE(IsEqualGUID(sink->pin.log.checked[0], MEDIASUBTYPE_YUY2));
  EXPECT_EQ(source->pin.Connect(&sink->pin, nullptr), VFW_E_ALREADY_CONNECTED);
}

TEST_F(BasePinsTest, AGivenTypeIsTheOnlyOneTriedAndAPartialOneFilters) {
  // A complete type is tried alone. RGB8 would have suited both pins, yet there is no fallback to
  // the proposals.
  CMediaType yuy2 = VideoType(MEDIASUBTYPE_YUY2);
  EXPECT_EQ(source->pin.Connect(&sink->pin, &yuy2), VFW_E_TYPE_NOT_ACCEPTED);
  EXPECT_FALSE(source->pin.IsConnected());
  EXPECT_FALSE(sink->pin.IsConnected());

  // With no format type set this is a partial type, which selects among the proposals: RGB8 comes
  // first in the source's list but does not match, so RGB24 is connected.
  CMediaType partial(&MEDIATYPE_Video);
  partial.SetSubtype(&MEDIASUBTYPE_RGB24);
  ASSERT_EQ(source->pin.Connect(&sink->pin, &partial), S_OK);
  EXPECT_TRUE(IsEqualGUID(sink->pin.CurrentMediaType().subtype, MEDIASUBTYPE_RGB24));
  EXPECT_EQ(source->pin.Disconnect(), S_OK);
  EXPECT_EQ(source->pin.Disconnect(), S_FALSE);
  // The sink is still connected at this point, as Disconnect on the source cleared just the
  // source's end.
  EXPECT_EQ(sink->pin.Disconnect(), S_OK);

  partial.SetSubtype(&MEDIASUBTYPE_RGB565);  // nobody proposes it
  // The code differs from the refusal above: here no proposal matched, so no candidate was there
  // to be refused.
  EXPECT_EQ(source->pin.Connect(&sink->pin, &partial), VFW_E_NO_ACCEPTABLE_TYPES);
}

TEST_F(BasePinsTest, ConnectionQueries) {
  // A bogus non-null value, so the check below proves that the failed call clears the pointer.
  IPin* peer = reinterpret_cast<IPin*>(1);
  AM_MEDIA_TYPE mt;
  std::memset(&mt, 0xCD, sizeof(mt));  // garbage must not be freed
  EXPECT_EQ(source->pin.ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(peer, nullptr);
  EXPECT_EQ(source->pin.ConnectionMediaType(&mt), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(mt.pbFormat, nullptr);

  ASSERT_EQ(source->pin.Connect(&sink->pin, nullptr), S_OK);
  ASSERT_EQ(source->pin.ConnectedTo(&peer), S_OK);
  EXPECT_EQ(peer, static_cast<IPin*>(&sink->pin));
  // ConnectedTo handed out a reference of its own.
  peer->Release();
  ASSERT_EQ(source->pin.ConnectionMediaType(&mt), S_OK);
  EXPECT_TRUE(IsEqualGUID(mt.subtype, MEDIASUBTYPE_RGB8));  // the source's first proposal
  // The format block is a copy, so freeing mt leaves the pin's own type intact.
  EXPECT_NE(mt.pbFormat, source->pin.CurrentMediaType().pbFormat);
  FreeMediaType(mt);

  // AddRef returns the new count, so one less is the count before it. The Release restores that,
  // and refs is what must remain once the reference from QueryPinInfo is given back.
  ULONG refs = sink->AddRef() - 1;
  sink->Release();
  PIN_INFO info{};
  ASSERT_EQ(sink->pin.QueryPinInfo(&info), S_OK);
  EXPECT_EQ(info.pFilter, static_cast<IBaseFilter*>(sink.get()));
  EXPECT_EQ(info.dir, PINDIR_INPUT);
  EXPECT_EQ(std::u16string(info.achName), u"In");
  EXPECT_EQ(info.pFilter->Release(), refs);  // the reference QueryPinInfo added is the caller's

  LPWSTR id = nullptr;
  ASSERT_EQ(invert->GetPin(0)->QueryId(&id), S_OK);
  EXPECT_EQ(std::u16string(id), u"In");
  // The string was allocated for the caller, who frees it with the task allocator.
  CoTaskMemFree(id);
  IPin* found = nullptr;
  EXPECT_EQ(invert->FindPin(u"XForm Out", &found), S_OK);
  EXPECT_EQ(found, static_cast<IPin*>(invert->GetPin(1)));
  found->Release();
  // Pin ids are matched by case, and a failed search clears found, which still held the pin
  // released above.
  EXPECT_EQ(invert->FindPin(u"xform out", &found), VFW_E_NOT_FOUND);
  EXPECT_EQ(found, nullptr);

  EXPECT_EQ(sink->pin.QueryAccept(&sink->pin.CurrentMediaType()), S_OK);
  CMediaType yuy2 = VideoType(MEDIASUBTYPE_YUY2);
  EXPECT_EQ(sink->pin.QueryAccept(&yuy2), S_FALSE);
}

TEST_F(BasePinsTest, TransformNegotiatesItsOutputFromItsInput) {
  // No output type, and no connection, before the input is connected.
  EXPECT_EQ(invert->GetPin(1)->Connect(&sink->pin, nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
  // Naming a type skips the proposals and reaches the check of the type itself, which fails
  // differently while the input has no connection.
  CMediaType rgb24 = VideoType(MEDIASUBTYPE_RGB24);
  EXPECT_EQ(invert->GetPin(1)->Connect(&sink->pin, &rgb24), E_UNEXPECTED);
  ConnectChain(MEDIASUBTYPE_RGB24);
  EXPECT_TRUE(IsEqualGUID(sink->pin.CurrentMediaType().subtype, MEDIASUBTYPE_RGB24));
  EXPECT_TRUE(invert->OutputPin()->CurrentMediaType() == invert->InputPin()->CurrentMediaType());
  EXPECT_NE(invert->OutputPin()->Allocator(), nullptr);
  EXPECT_EQ(invert->GetPin(0)->Disconnect(), S_OK);
}

TEST_F(BasePinsTest, SamplesFlowWithTheirPropertiesAndFlushingRefusesThem) {
  ConnectChain(MEDIASUBTYPE_RGB24);
  ASSERT_EQ(source->Pause(), S_OK);  // commits the buffers; the transform is still stopped
  IMediaSample* s = SourceSample(0x0F, 1000, 2000);
  ASSERT_NE(s, nullptr);
  // The receiver's state decides: the source is paused and its buffers exist, but the transform's
  // input is still stopped.
  EXPECT_EQ(source->pin.Deliver(s), VFW_E_WRONG_STATE);
  PauseAll();
  // The sample is still held and is sent again below: Deliver does not use up the caller's
  // reference.
  EXPECT_EQ(invert->starts, 1);
  ASSERT_EQ(source->pin.Deliver(s), S_OK);
  ASSERT_EQ(sink->pin.frames.size(), 1u);
  // 0x0F inverted is 0xF0, over exactly the 48 bytes the source declared.
  EXPECT_EQ(sink->pin.frames[0], std::vector<BYTE>(48, 0xF0));
  // Refers into the vector, so it is good until the next accepted sample, which may move the
  // elements.
  const AM_SAMPLE2_PROPERTIES& p = sink->pin.props[0];
  // The times and the sync point set on the source's sample must survive the copy into the
  // transform's own output sample.
  EXPECT_EQ(p.tStart, 1000);
  EXPECT_EQ(p.tStop, 2000);
  EXPECT_TRUE(p.dwSampleFlags & AM_SAMPLE_SPLICEPOINT);
  EXPECT_TRUE(p.dwSampleFlags & AM_SAMPLE_TIMEVALID);
  EXPECT_EQ(p.dwStreamId, AM_STREAM_MEDIA);

  // The flush enters at the transform's input and has to travel on to the sink. Until EndFlush,
  // samples are turned away with S_FALSE, which is not an error code.
  ASSERT_EQ(invert->GetPin(0)->BeginFlush(), S_OK);
  EXPECT_EQ(sink->pin.beginFlushes, 1);
  EXPECT_EQ(source->pin.Deliver(s), S_FALSE);
  ASSERT_EQ(invert->GetPin(0)->EndFlush(), S_OK);
  EXPECT_EQ(source->pin.Deliver(s), S_OK);
  // Two frames out of three deliveries since the pause: the one refused during the flush left no
  // trace.
  EXPECT_EQ(sink->pin.frames.size(), 2u);

  EXPECT_EQ(invert->GetPin(0)->EndOfStream(), S_OK);
  EXPECT_EQ(sink->pin.endOfStreams, 1);
  EXPECT_EQ(source->pin.Disconnect(), VFW_E_NOT_STOPPED);
  s->Release();
  StopAll();
  EXPECT_EQ(invert->stops, 1);
}

TEST_F(BasePinsTest, ARefusedTypeChangeOnASampleIsARunTimeErrorUntilFlushed) {
  ConnectChain(MEDIASUBTYPE_RGB24);
  PauseAll();
  IMediaSample* s = SourceSample(1, 0, 1);
  CMediaType yuy2 = VideoType(MEDIASUBTYPE_YUY2);
  // A type attached to a sample announces a format change in mid-stream. The transform does not
  // take YUY2, so delivery fails although the connection itself is sound.
  s->SetMediaType(&yuy2);
  EXPECT_EQ(source->pin.Deliver(s), VFW_E_INVALIDMEDIATYPE);
  EXPECT_EQ(sink->pin.endOfStreams, 1);  // the stream was ended downstream
  // With the type removed the sample is acceptable again, so the next failure can come only from
  // the error the pin remembers.
  s->SetMediaType(nullptr);
  EXPECT_EQ(source->pin.Deliver(s), VFW_E_RUNTIME_ERROR);
  // A flush, begun and ended, clears the remembered error without stopping the filter.
  invert->GetPin(0)->BeginFlush();
  invert->GetPin(0)->EndFlush();
  EXPECT_EQ(source->pin.Deliver(s), S_OK);
  s->Release();
  StopAll();
}

TEST_F(BasePinsTest, PauseCommitsTheAllocatorsAndStopReleasesASourceWaitingForABuffer) {
  ConnectChain(MEDIASUBTYPE_RGB24);
  // Borrowed from the pin without a reference, so it is not released here.
  IMemAllocator* upstream = source->pin.Allocator();
  IMediaSample* s = nullptr;
  // Buffers exist only once the allocator is committed, which pausing does. The no-wait flag makes
  // the call return instead of blocking.
  EXPECT_EQ(upstream->GetBuffer(&s, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_NOT_COMMITTED);
  PauseAll();
  ASSERT_EQ(upstream->GetBuffer(&s, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);  // the only buffer

  // Starts as S_OK so that the final check cannot pass unless the thread stored its result. It is
  // read only after join, which makes the access from two threads sound.
  HRESULT hrWaiter = S_OK;
  std::thread streaming([&] {
    IMediaSample* next = nullptr;
    // No flags, so this blocks: the only buffer is held by the test's thread.
    hrWaiter = source->pin.GetDeliveryBuffer(&next, nullptr, nullptr, 0);
  });
  // Without this the transform might stop before the thread asks for a buffer, and the same error
  // code would come back with no wait having been broken. The cast needs the agreed allocator to
  // be a CMemAllocator.
  static_cast<CMemAllocator*>(upstream)->WaitForWaitingThreads(1);
  // Stopping the receiver is enough: it decommits the allocator it shares with the source, which
  // is itself still paused.
  EXPECT_EQ(invert->Stop(), S_OK);
  streaming.join();
  EXPECT_EQ(hrWaiter, VFW_E_NOT_COMMITTED);
  // The sample was held across the decommit and is given back only now.
  s->Release();
  StopAll();
}

TEST_F(BasePinsTest, AnUnconnectedInputSendsEndOfStreamOncePerRun) {
  ASSERT_EQ(source->pin.Connect(invert->GetPin(0), nullptr), S_OK);
  ASSERT_EQ(invert->GetPin(1)->Connect(&sink->pin, nullptr), S_OK);
  // Both ends of the upstream link are broken, while the output stays connected so that the end of
  // stream has somewhere to go.
  ASSERT_EQ(invert->GetPin(0)->Disconnect(), S_OK);
  ASSERT_EQ(source->pin.Disconnect(), S_OK);
  ASSERT_EQ(invert->Pause(), S_OK);
  // Already paused, so this must not send a second end of stream; the Stop below is what allows
  // another.
  ASSERT_EQ(invert->Pause(), S_OK);
  EXPECT_EQ(sink->pin.endOfStreams, 1);
  ASSERT_EQ(invert->Stop(), S_OK);
  ASSERT_EQ(invert->Pause(), S_OK);
  EXPECT_EQ(sink->pin.endOfStreams, 2);
  invert->Stop();
}

TEST_F(BasePinsTest, RunPausesFirstAndStateIsReported) {
  ConnectChain(MEDIASUBTYPE_RGB24);
  FILTER_STATE fs;
  // Called on a stopped filter with no Pause before it. The transform's start count below shows
  // that Run passed through the paused state by itself.
  ASSERT_EQ(sink->Run(500), S_OK);
  sink->GetState(0, &fs);
  EXPECT_EQ(fs, State_Running);
  ASSERT_EQ(invert->Run(500), S_OK);
  EXPECT_EQ(invert->starts, 1);
  invert->GetState(0, &fs);
  EXPECT_EQ(fs, State_Running);
  StopAll();
  invert->GetState(0, &fs);
  EXPECT_EQ(fs, State_Stopped);
}

TEST_F(BasePinsTest, FilterAnswersItsInterfacesAndInfo) {
  IUnknown* unk = invert->NonDelegatingUnknown();
  for (const GUID* iid : {&IID_IBaseFilter, &IID_IMediaFilter, &IID_IPersist, &IID_IAMovieSetup, &IID_IUnknown}) {
    IUnknown* face = nullptr;
    EXPECT_EQ(unk->QueryInterface(*iid, reinterpret_cast<void**>(&face)), S_OK);
    face->Release();
  }
  IUnknown* none = nullptr;
  // The pins are objects of their own, so the filter does not answer for their interface.
  EXPECT_EQ(unk->QueryInterface(IID_IPin, reinterpret_cast<void**>(&none)), E_NOINTERFACE);
  CLSID clsid;
  invert->GetClassID(&clsid);
  EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_TestInvert));
  EXPECT_EQ(invert->Register(), S_FALSE);  // no setup data
  FILTER_INFO fi{};
  // A null graph still sets the name, and leaves no graph reference for QueryFilterInfo to hand
  // out.
  ASSERT_EQ(invert->JoinFilterGraph(nullptr, u"Inverter"), S_OK);
  ASSERT_EQ(invert->QueryFilterInfo(&fi), S_OK);
  EXPECT_EQ(std::u16string(fi.achName), u"Inverter");
  EXPECT_EQ(fi.pGraph, nullptr);
  EXPECT_EQ(invert->NotifyEvent(EC_COMPLETE, 0, 0), E_NOTIMPL);  // no graph to tell
  REFERENCE_TIME t;
  // No clock was set, so there is nothing to measure stream time against.
  EXPECT_EQ(invert->StreamTime(t), VFW_E_NO_CLOCK);
}

TEST_F(BasePinsTest, PinEnumeratorIsOutOfSyncAfterThePinsChangeUntilReset) {
  IEnumPins* e = nullptr;
  ASSERT_EQ(invert->EnumPins(&e), S_OK);
  IPin* pins[3] = {};
  ULONG got = 0;
  // Asking for three of two pins yields both, with S_FALSE for the shortfall; each one returned
  // carries a reference to release.
  EXPECT_EQ(e->Next(3, pins, &got), S_FALSE);
  ASSERT_EQ(got, 2u);
  EXPECT_EQ(pins[0], static_cast<IPin*>(invert->GetPin(0)));
  pins[0]->Release();
  pins[1]->Release();
  // The count may be left out only when asking for a single pin, as is done further down, because
  // otherwise the caller could not tell how many arrived.
  EXPECT_EQ(e->Next(2, pins, nullptr), E_INVALIDARG);
  e->Reset();
  EXPECT_EQ(e->Skip(1), S_OK);
  // One pin is left after the first Skip, so five cannot be skipped.
  EXPECT_EQ(e->Skip(5), S_FALSE);

  // Stands for a change in the set of pins: the enumerator compares versions, and Next, Skip and
  // Clone all fail until Reset adopts the new one.
  invert->IncrementPinVersion();
  EXPECT_EQ(e->Next(1, pins, &got), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(e->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
  IEnumPins* clone = nullptr;
  EXPECT_EQ(e->Clone(&clone), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->Next(1, pins, nullptr), S_OK);
  pins[0]->Release();
  ASSERT_EQ(e->Clone(&clone), S_OK);
  EXPECT_EQ(clone->Next(1, pins, &got), S_OK);  // the clone goes on from the same place
  // The original had handed out pin 0 before it was cloned, so the clone's first pin is pin 1.
  EXPECT_EQ(pins[0], static_cast<IPin*>(invert->GetPin(1)));
  pins[0]->Release();
  clone->Release();
  e->Release();
}

TEST_F(BasePinsTest, MediaTypeEnumeratorHandsOutCopiesAndFollowsTheTypeVersion) {
  IEnumMediaTypes* e = nullptr;
  ASSERT_EQ(source->pin.EnumMediaTypes(&e), S_OK);
  AM_MEDIA_TYPE* types[3] = {};
  ULONG got = 0;
  EXPECT_EQ(e->Next(3, types, &got), S_FALSE);
  ASSERT_EQ(got, 2u);
  EXPECT_TRUE(IsEqualGUID(types[0]->subtype, MEDIASUBTYPE_RGB8));
  EXPECT_TRUE(IsEqualGUID(types[1]->subtype, MEDIASUBTYPE_RGB24));
  EXPECT_EQ(types[1]->cbFormat, sizeof(VIDEOINFOHEADER));
  // Each entry is an allocation of its own with its own format block, and DeleteMediaType frees
  // both.
  DeleteMediaType(types[0]);
  DeleteMediaType(types[1]);
  // A version change followed by Reset does no harm; the next one, without a Reset, puts the
  // enumerator out of step.
  source->pin.IncrementTypeVersion();
  e->Reset();
  EXPECT_EQ(e->Skip(1), S_OK);
  source->pin.IncrementTypeVersion();
  EXPECT_EQ(e->Next(1, types, &got), VFW_E_ENUM_OUT_OF_SYNC);
  e->Reset();
  EXPECT_EQ(e->Next(1, types, &got), S_OK);
  DeleteMediaType(types[0]);
  e->Release();
}

TEST_F(BasePinsTest, OutputPinSeekingPassesUpstream) {
  IMediaSeeking* seeking = nullptr;
  ASSERT_EQ(invert->GetPin(1)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)), S_OK);
  IMediaPosition* position = nullptr;
  ASSERT_EQ(invert->GetPin(1)->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&position)), S_OK);
  LONGLONG duration = 0;
  EXPECT_EQ(seeking->GetDuration(&duration), VFW_E_NOT_CONNECTED);
  ASSERT_EQ(source->pin.Connect(invert->GetPin(0), nullptr), S_OK);
  // The answer changes from not connected to not implemented, which shows that the question now
  // reaches the source's pin.
  EXPECT_EQ(seeking->GetDuration(&duration), E_NOTIMPL);  // the source does not seek
  REFTIME length = 0;
  EXPECT_EQ(position->get_Duration(&length), E_NOTIMPL);
  UINT count = 0;
  EXPECT_EQ(position->GetTypeInfoCount(&count), E_NOTIMPL);
  // The faces belong to the pin: they share its identity.
  IUnknown* a = nullptr;
  IUnknown* b = nullptr;
  seeking->QueryInterface(IID_IPin, reinterpret_cast<void**>(&a));
  invert->GetPin(1)->QueryInterface(IID_IPin, reinterpret_cast<void**>(&b));
  // Both routes must lead to the same IPin pointer, the one on the left starting from the seeking
  // interface.
  EXPECT_EQ(a, b);
  a->Release();
  b->Release();
  position->Release();
  seeking->Release();
}

}  // namespace
