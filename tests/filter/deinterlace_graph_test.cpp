// The module's filter in real graphs: stock source -> deinterlace filter -> stock sink, streamed on
// the source's thread; outputs checked byte for byte against the engine functions.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/frame_decision.h"
#include "filter/media_types.h"
#include "tests/filter/deinterlace_graph_support.h"

namespace deint_test {
namespace {

// The registry file is the test program's own (deinterlace_graph_support.h).

constexpr REFERENCE_TIME kFrame = 333333;

FrameFormat FormatOf(const CMediaType& type) { return FrameFormatFromType(type); }

// ---- accepted formats, default settings ----

struct FormatCase {
  const char* name;
  LONG width, height;
  WORD bits;
  Palette palette;
};

class AcceptedFormat : public DeinterlaceGraph, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(AcceptedFormat, EveryFrameIsTheEngineResultWithTheInputsProperties) {
  const FormatCase& c = GetParam();
  const CMediaType type = VideoType(c.width, c.height, c.bits, c.palette);
  const FrameFormat format = FormatOf(type);
  constexpr LONGLONG kFrames = 5;
  Collector& collector = collector_;
  BuildChain(type, kFrames, [&](LONGLONG n) { return NoiseFrame(format.ImageSize, n); }, collector);
  EXPECT_EQ(EC_COMPLETE, RunToCompletion());

  const std::vector<Received> items = collector.Items();
  ASSERT_EQ(static_cast<size_t>(kFrames), items.size());
  const DeinterlaceSettings s = object_->Settings().Get();
  for (LONGLONG n = 0; n < kFrames; ++n) {
    SCOPED_TRACE(n);
    const Received& r = items[static_cast<size_t>(n)];
    EXPECT_TRUE(SamePixels(format, EngineResult(s, format, NoiseFrame(format.ImageSize, n), 1), r.data));
    EXPECT_EQ(S_OK, r.timeResult);
    EXPECT_EQ(n * kFrame, r.start);
    EXPECT_EQ((n + 1) * kFrame, r.stop);
    EXPECT_EQ(S_OK, r.mediaTimeResult);
    EXPECT_EQ(n, r.mediaStart);
    EXPECT_TRUE(r.sync);
    EXPECT_EQ(n == 0, r.discontinuity);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AcceptedFormat,
    ::testing::Values(FormatCase{"Rgb24BottomUp", 37, 26, 24, Palette::None},
                      FormatCase{"Rgb24TopDown", 32, -21, 24, Palette::None},
                      FormatCase{"Grey8", 35, 24, 8, Palette::Grey}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- refused formats ----

CMediaType VideoInfo2Type() {
  CMediaType mt = VideoType(32, 16, 24);
  std::vector<BYTE> block(112, 0);  // a VIDEOINFOHEADER2 carries its bitmap header at 48
  auto* bi = reinterpret_cast<BITMAPINFOHEADER*>(block.data() + 48);
  *bi = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
  mt.SetFormatType(&FORMAT_VideoInfo2);
  mt.SetFormat(block.data(), static_cast<ULONG>(block.size()));
  return mt;
}

struct RefusedCase {
  const char* name;
  std::function<CMediaType()> type;
};

class RefusedFormat : public DeinterlaceGraph, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedFormat, TheInputPinRefusesAndStaysUnconnected) {
  const CMediaType type = GetParam().type();
  IBaseFilter* source = AddSource(type, 1, [](LONGLONG) { return std::vector<BYTE>(16); });
  IPin* in = PinOf(filter_, u"In");
  EXPECT_EQ(S_FALSE, in->QueryAccept(&type));
  EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, object_->CheckInputType(&type));
  EXPECT_TRUE(FAILED(graph_->ConnectDirect(PinOf(source, u"Out"), in, &type)));
  IPin* peer = nullptr;
  EXPECT_EQ(VFW_E_NOT_CONNECTED, in->ConnectedTo(&peer));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RefusedFormat,
    ::testing::Values(RefusedCase{"Rgb32", [] { return VideoType(32, 16, 32); }},
                      RefusedCase{"Rgb16", [] { return VideoType(32, 16, 16); }},
                      RefusedCase{"Colour8", [] { return VideoType(32, 16, 8, Palette::Colour); }},
                      RefusedCase{"VideoInfo2", VideoInfo2Type}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- ROI and protected area ----

struct RegionCase {
  const char* name;
  int32_t even, resize;
  LONG height;
};

class Regions : public DeinterlaceGraph, public ::testing::WithParamInterface<RegionCase> {};

TEST_P(Regions, OnlyTheWorkRectangleChangesAndTheProtectedAreaNever) {
  const RegionCase& c = GetParam();
  const CMediaType type = VideoType(48, c.height, 24);
  const FrameFormat format = FormatOf(type);
  Collector& collector = collector_;
  BuildChain(type, 3, [&](LONGLONG n) { return NoiseFrame(format.ImageSize, n); }, collector);
  ChangeSettings([&](DeinterlaceSettings& s) {
    s.Even = c.even;
    s.Resize = c.resize;
    s.EnableROI = VARIANT_TRUE;
    s.ROILeft = 5, s.ROITop = 3, s.ROIRight = 41, s.ROIBottom = 30;
    s.EnableProtectedArea = VARIANT_TRUE;
    s.ProtectedAreaLeft = 10, s.ProtectedAreaTop = 7, s.ProtectedAreaRight = 22;
    s.ProtectedAreaBottom = 19;
  });
  EXPECT_EQ(EC_COMPLETE, RunToCompletion());
  const std::vector<Received> items = collector.Items();
  ASSERT_EQ(3u, items.size());
  const DeinterlaceSettings s = object_->Settings().Get();
  for (LONGLONG n = 0; n < 3; ++n) {
    const std::vector<BYTE> input = NoiseFrame(format.ImageSize, n);
    const std::vector<BYTE> expected = EngineResult(s, format, input, c.even ? 0 : 1);
    EXPECT_TRUE(SameBytes(expected, items[static_cast<size_t>(n)].data)) << n;
    EXPECT_NE(input, expected);  // the kernel did change something
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, Regions,
                         ::testing::Values(RegionCase{"OddAverage", 0, 0, 36},
                                           RegionCase{"EvenAverageTopDown", 1, 0, -36},
                                           RegionCase{"OddResize", 0, 1, 36},
                                           RegionCase{"EvenResizeTopDown", 1, 1, -35}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the frame decision from sample times ----

// Each output is either the engine's result or the input itself; which one follows the engine's
// decision for the frame number the sample's start time gives.
void ExpectDecisions(const std::vector<Received>& items, const FrameFormat& format,
                     const DeinterlaceSettings& s, const std::function<bool(ULONG)>& decide,
                     const std::function<ULONG(size_t)>& frameOf, LONGLONG firstSource) {
  size_t deinterlaced = 0, passed = 0;
  for (size_t k = 0; k < items.size(); ++k) {
    SCOPED_TRACE(k);
    const std::vector<BYTE> input = NoiseFrame(format.ImageSize, firstSource + static_cast<LONGLONG>(k));
    if (decide(frameOf(k))) {
      EXPECT_TRUE(SamePixels(format, EngineResult(s, format, input, 1), items[k].data));
      ++deinterlaced;
    } else {
      EXPECT_TRUE(SamePixels(format, input, items[k].data));
      ++passed;
    }
  }
  EXPECT_GT(deinterlaced, 0u);
  EXPECT_GT(passed, 0u);
}

TEST_F(DeinterlaceGraph, GlobalPatternAndSegmentsFollowTheSampleTimes) {
  const CMediaType type = VideoType(24, 12, 24);
  const FrameFormat format = FormatOf(type);
  constexpr LONGLONG kFrames = 40;
  Collector& collector = collector_;
  BuildChain(type, kFrames, [&](LONGLONG n) { return NoiseFrame(format.ImageSize, n); }, collector);
  ChangeSettings([](DeinterlaceSettings& s) {
    s.EnableGlobalPattern = VARIANT_TRUE;
    s.DeintPreamble = VARIANT_FALSE;
    s.PreambleFrames = 4;
    s.NoDeinterlaceFrames = 3;
    s.DeinterlaceFrames = 2;
    s.SegmentsTimeFormat = SEGMENT_TIME_FORMAT_FRAME;
  });
  SegmentList& segments = object_->Settings().Segments();
  ASSERT_TRUE(segments.InsertSegment(-1, object_->Settings().Get()));
  ASSERT_TRUE(segments.ModifySegment(0, [](SegmentData& d) {
    d.StartFrame = 16;
    d.OperationMode = MODE_DEINTERLACE_ALL;
  }));
  ASSERT_TRUE(segments.InsertSegment(-1, object_->Settings().Get()));
  ASSERT_TRUE(segments.ModifySegment(1, [](SegmentData& d) {
    d.StartFrame = 24;
    d.OperationMode = MODE_NO_DEINTERLACE;
  }));
  EXPECT_EQ(EC_COMPLETE, RunToCompletion());
  const std::vector<Received> items = collector.Items();
  ASSERT_EQ(static_cast<size_t>(kFrames), items.size());
  const DeinterlaceSettings s = object_->Settings().Get();
  // The frame number is the sample's start over the nominal frame duration, plus one.
  const auto frameOf = [&](size_t k) { return static_cast<ULONG>(items[k].start / kFrame + 1); };
  // The last segment runs through the stream's last frame (its end, exclusive, is one past the
  // length read in frames through the filter's own seeking).
  const auto decide = [&](ULONG f) {
    return DecideFrame(s, segments, f, 30.0, [] { return LONGLONG{kFrames + 1}; });
  };
  ExpectDecisions(items, format, s, decide, frameOf, 0);
  EXPECT_TRUE(decide(17));   // inside the first segment, which the global pattern would skip
  EXPECT_FALSE(decide(30));  // inside the last
  EXPECT_FALSE(DecideGlobal(s, 17));
}

TEST_F(DeinterlaceGraph, SeekingThroughTheOutputPinFeedsTheFrameNumbers) {
  const CMediaType type = VideoType(24, 12, 24);
  const FrameFormat format = FormatOf(type);
  constexpr LONGLONG kFrames = 60;
  Collector& collector = collector_;
  BuildChain(type, kFrames, [&](LONGLONG n) { return NoiseFrame(format.ImageSize, n); }, collector);
  IMediaSeeking* seeking = nullptr;
  ASSERT_EQ(S_OK, PinOf(filter_, u"Out")->QueryInterface(IID_IMediaSeeking,
                                                         reinterpret_cast<void**>(&seeking)));
  FramePosition& position = static_cast<CDeinterlaceOutputPin*>(
                                static_cast<CBasePin*>(PinOf(filter_, u"Out")))
                                ->Position();
  LONGLONG duration = 0;
  ASSERT_EQ(S_OK, seeking->GetDuration(&duration));
  EXPECT_EQ(kFrames * kFrame, duration);
  EXPECT_EQ(60u, position.FrameLimit.load());
  EXPECT_EQ(1, position.DurationKnown.load());

  LONGLONG current = 10000000;
  ASSERT_EQ(S_OK, seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr,
                                        AM_SEEKING_NoPositioning));
  EXPECT_EQ(30u, position.CurrentFrame.load());
  EXPECT_EQ(30u, position.SeekBaseFrame.load());
  EXPECT_EQ(1, position.PositionSet.load());
  seeking->Release();

  ChangeSettings([](DeinterlaceSettings& s) { s.SegmentsTimeFormat = SEGMENT_TIME_FORMAT_FRAME; });
  SegmentList& segments = object_->Settings().Segments();
  ASSERT_TRUE(segments.InsertSegment(-1, object_->Settings().Get()));
  ASSERT_TRUE(segments.ModifySegment(0, [](SegmentData& d) {
    d.StartFrame = 36;
    d.OperationMode = MODE_NO_DEINTERLACE;
  }));
  EXPECT_EQ(EC_COMPLETE, RunToCompletion());
  const std::vector<Received> items = collector.Items();
  ASSERT_EQ(30u, items.size());  // source frames 30..59, their times restarting at zero
  EXPECT_EQ(0, items[0].start);
  const DeinterlaceSettings s = object_->Settings().Get();
  // After the seek, frame numbers count on from the seek's frame: 31, 32, ..., 60; the last
  // segment passes frames 36 to 60, the stream's last frame included.
  EXPECT_EQ(60u, static_cast<ULONG>(31 + items.size() - 1));
  ExpectDecisions(items, format, s, [](ULONG f) { return f < 36; },
                  [](size_t k) { return static_cast<ULONG>(31 + k); }, 30);
}

// ---- double rate ----

TEST_F(DeinterlaceGraph, DoubleRateGivesTwoFieldsPerFrameWithTheSameTimes) {
  const CMediaType type = VideoType(30, 20, 24);
  const FrameFormat format = FormatOf(type);
  constexpr LONGLONG kFrames = 4;
  ChangeSettings([](DeinterlaceSettings& s) {
    s.DoubleFrameRate = 1;
    s.StartWithEvenFrame = 1;
    s.Even = 0;
    // A global pattern that would pass every frame through: double rate does not ask it.
    s.EnableGlobalPattern = VARIANT_TRUE;
    s.DeintPreamble = VARIANT_FALSE;
    s.PreambleFrames = 1000;
  });
  Collector& collector = collector_;
  BuildChain(type, kFrames, [&](LONGLONG n) { return NoiseFrame(format.ImageSize, n); }, collector);
  AM_MEDIA_TYPE out{};
  ASSERT_EQ(S_OK, PinOf(filter_, u"Out")->ConnectionMediaType(&out));
  EXPECT_EQ(2 * kFrame, reinterpret_cast<VIDEOINFOHEADER*>(out.pbFormat)->AvgTimePerFrame);
  FreeMediaType(out);
  EXPECT_EQ(EC_COMPLETE, RunToCompletion());

  const std::vector<Received> items = collector.Items();
  ASSERT_EQ(static_cast<size_t>(2 * kFrames), items.size());
  const DeinterlaceSettings s = object_->Settings().Get();
  for (LONGLONG n = 0; n < kFrames; ++n) {
    SCOPED_TRACE(n);
    const std::vector<BYTE> input = NoiseFrame(format.ImageSize, n);
    const Received& first = items[static_cast<size_t>(2 * n)];
    const Received& second = items[static_cast<size_t>(2 * n + 1)];
    EXPECT_TRUE(SamePixels(format, EngineResult(s, format, input, 0), first.data));  // even rows kept first
    EXPECT_TRUE(SamePixels(format, EngineResult(s, format, input, 1), second.data));
    EXPECT_EQ(n * kFrame, first.start);
    EXPECT_EQ(first.start, second.start);
    EXPECT_EQ(first.stop, second.stop);
  }
  FramePosition& position =
      static_cast<CDeinterlaceOutputPin*>(static_cast<CBasePin*>(PinOf(filter_, u"Out")))->Position();
  EXPECT_EQ(static_cast<ULONG>(2 * kFrames), position.FrameLimit.load());
}

TEST_F(DeinterlaceGraph, DownstreamRejectingTheFirstOfAPairDoesNotStopTheSecond) {
  const CMediaType type = VideoType(16, 8, 24);
  const FrameFormat format = FormatOf(type);
  constexpr LONGLONG kFrames = 5;
  ChangeSettings([](DeinterlaceSettings& s) { s.DoubleFrameRate = 1; });
  Collector& collector = collector_;
  BuildChain(type, kFrames, [&](LONGLONG n) { return NoiseFrame(format.ImageSize, n); }, collector);
  // The sink refuses every first output of a pair and takes every second: the answer for the
  // next sample is set as each one arrives.
  sink_->SetReceiveResult(E_FAIL);
  size_t seen = 0;
  collector.SetHook([&](const SinkSample&) {
    ++seen;
    sink_->SetReceiveResult(seen % 2 == 1 ? S_OK : E_FAIL);
  });
  // Receive returns the second delivery's S_OK, so the source goes on to its end.
  EXPECT_EQ(EC_COMPLETE, RunToCompletion());
  EXPECT_EQ(static_cast<size_t>(2 * kFrames), collector.Items().size());
}

// ---- other stream ids, unconnected pins ----

class NonMediaStream : public DeinterlaceGraph, public ::testing::WithParamInterface<int32_t> {};

TEST_P(NonMediaStream, GoesDownstreamUnchangedAndAlone) {
  ChangeSettings([&](DeinterlaceSettings& s) { s.DoubleFrameRate = GetParam(); });
  const CMediaType type = VideoType(16, 8, 24);
  Collector& collector = collector_;
  BuildChain(type, 0, [](LONGLONG) { return std::vector<BYTE>(); }, collector);
  ASSERT_EQ(S_OK, control_->Pause());
  IMemInputPin* in = nullptr;
  ASSERT_EQ(S_OK, PinOf(filter_, u"In")->QueryInterface(IID_IMemInputPin,
                                                        reinterpret_cast<void**>(&in)));
  IMemAllocator* allocator = nullptr;
  ASSERT_EQ(S_OK, in->GetAllocator(&allocator));
  IMediaSample* sample = nullptr;
  ASSERT_EQ(S_OK, allocator->GetBuffer(&sample, nullptr, nullptr, 0));
  IMediaSample2* sample2 = nullptr;
  ASSERT_EQ(S_OK, sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2)));
  AM_SAMPLE2_PROPERTIES props{};
  ASSERT_EQ(S_OK, sample2->GetProperties(sizeof props, reinterpret_cast<BYTE*>(&props)));
  props.dwStreamId = AM_STREAM_CONTROL;
  props.lActual = 7;
  ASSERT_EQ(S_OK, sample2->SetProperties(sizeof props, reinterpret_cast<BYTE*>(&props)));
  sample2->Release();
  IMediaSample* received = nullptr;
  collector.SetHook([&](const SinkSample& s) { received = s.sample; });

  EXPECT_EQ(S_OK, in->Receive(sample));
  EXPECT_EQ(sample, received);  // the input sample itself
  EXPECT_EQ(1u, collector.Items().size());
  EXPECT_EQ(7u, collector.Items()[0].data.size());
  sample->Release();
  allocator->Release();
  in->Release();
}

INSTANTIATE_TEST_SUITE_P(Rates, NonMediaStream, ::testing::Values(0, 1));

class UnconnectedOutput : public DeinterlaceGraph, public ::testing::WithParamInterface<int32_t> {};

TEST_P(UnconnectedOutput, SwallowsEverySampleWithOneQualityChange) {
  ChangeSettings([&](DeinterlaceSettings& s) { s.DoubleFrameRate = GetParam(); });
  const CMediaType type = VideoType(16, 8, 24);
  constexpr LONGLONG kFrames = 6;
  Signal ended;
  PushSourceConfig config;
  config.types = {type};
  config.frameCount = kFrames + 1;
  // Asked for frame kFrames only after every earlier one was taken with S_OK.
  config.provider = [&](LONGLONG n, PushFrame& f) {
    if (n >= kFrames) {
      ended.Set();
      return false;
    }
    std::memset(f.buffer, static_cast<int>(n), static_cast<size_t>(f.capacity));
    return true;
  };
  source_ = AddSourceConfig(std::move(config));
  ASSERT_EQ(S_OK, graph_->ConnectDirect(PinOf(source_, u"Out"), PinOf(filter_, u"In"), &type));
  ASSERT_EQ(S_OK, control_->Run());
  ASSERT_TRUE(ended.Wait());
  const std::vector<LONG> events = DrainEvents();
  EXPECT_EQ(1, std::count(events.begin(), events.end(), EC_QUALITY_CHANGE));
  EXPECT_EQ(0, std::count(events.begin(), events.end(), EC_ERRORABORT));
  FramePosition& position =
      static_cast<CDeinterlaceOutputPin*>(static_cast<CBasePin*>(PinOf(filter_, u"Out")))->Position();
  EXPECT_EQ(static_cast<ULONG>(kFrames), position.FrameLimit.load());
}

INSTANTIATE_TEST_SUITE_P(Rates, UnconnectedOutput, ::testing::Values(0, 1));

TEST_F(DeinterlaceGraph, DisconnectingTheInputDisconnectsTheOutput) {
  const CMediaType type = VideoType(16, 8, 24);
  Collector& collector = collector_;
  BuildChain(type, 1, [](LONGLONG) { return std::vector<BYTE>(384); }, collector);
  IPin* peer = nullptr;
  ASSERT_EQ(S_OK, sink_->InputPin()->ConnectedTo(&peer));
  peer->Release();
  ASSERT_EQ(S_OK, graph_->Disconnect(PinOf(filter_, u"In")));
  EXPECT_EQ(VFW_E_NOT_CONNECTED, PinOf(filter_, u"Out")->ConnectedTo(&peer));
  EXPECT_EQ(VFW_E_NOT_CONNECTED, sink_->InputPin()->ConnectedTo(&peer));
}

TEST_F(DeinterlaceGraph, PauseWithNothingConnectedSendsNothingAndPauses) {
  // The output can only be connected after the input and loses its link with it, so the end of
  // stream of an unconnected input has no downstream to reach in a graph.
  ASSERT_EQ(S_OK, control_->Pause());
  FILTER_STATE state = State_Stopped;
  EXPECT_EQ(S_OK, filter_->GetState(0, &state));
  EXPECT_EQ(State_Paused, state);
  EXPECT_EQ(S_OK, control_->Stop());
}

}  // namespace
}  // namespace deint_test
