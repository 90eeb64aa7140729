// Settings changed from another thread while video streams: every change lands between frames
// (the run is clean under ThreadSanitizer), and each output is one of the results the settings
// on either side of a change allow. The frame rate changed from several threads while another
// pauses and runs the graph: each reconnection is one step, so the graph ends connected at the
// rate stored, and streams on.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>
#include <thread>

#include "interfaces/hvp_deinterlace.h"
#include "filter/media_types.h"
#include "tests/filter/deinterlace_graph_support.h"

namespace deint_test {
namespace {

TEST_F(DeinterlaceGraph, SettingsChangeWhileVideoStreams) {
  const CMediaType type = VideoType(40, 24, 24);
  const FrameFormat format = FrameFormatFromType(type);
  const std::vector<BYTE> frame = NoiseFrame(format.ImageSize, 0);
  constexpr LONGLONG kFrames = 150;
  Collector& collector = collector_;
  BuildChain(type, kFrames, [&](LONGLONG) { return frame; }, collector);

  std::atomic<bool> done{false};
  std::thread changer([&] {
    for (int i = 0; !done.load(); ++i) {
      ChangeSettings([i](DeinterlaceSettings& s) {
        s.Even = i & 1;
        s.Resize = (i >> 1) & 1;
        s.EnableROI = (i & 4) ? VARIANT_TRUE : VARIANT_FALSE;
        s.ROILeft = 3, s.ROITop = 2, s.ROIRight = 30, s.ROIBottom = 20;
      });
      // The segment list changes under its own lock while the streaming thread walks it.
      SegmentList& segments = object_->Settings().Segments();
      if (i & 8) {
        segments.InsertSegment(-1, object_->Settings().Get());
      } else {
        segments.RemoveSegmentAt(0);
      }
    }
  });
  const LONG code = RunToCompletion();
  done = true;
  changer.join();
  EXPECT_EQ(EC_COMPLETE, code);

  // Every output is one of the frames a settings state allows: the input itself (a segment that
  // passes it) or the engine's result under some combination of the changed switches.
  std::vector<std::vector<BYTE>> allowed = {frame};
  for (int i = 0; i < 8; ++i) {
    DeinterlaceSettings s = object_->Settings().Get();
    s.Even = i & 1;
    s.Resize = (i >> 1) & 1;
    s.EnableROI = (i & 4) ? VARIANT_TRUE : VARIANT_FALSE;
    allowed.push_back(EngineResult(s, format, frame, s.Even ? 0 : 1));
  }
  const std::vector<Received> items = collector.Items();
  ASSERT_EQ(static_cast<size_t>(kFrames), items.size());
  for (size_t k = 0; k < items.size(); ++k) {
    bool found = false;
    for (const std::vector<BYTE>& a : allowed) found = found || SamePixels(format, a, items[k].data);
    EXPECT_TRUE(found) << k;
  }
}

REFERENCE_TIME AvgTimeOfConnection(IPin* pin) {
  AM_MEDIA_TYPE mt{};
  if (pin->ConnectionMediaType(&mt) != S_OK) return -1;
  const REFERENCE_TIME avg = AvgTimePerFrameOf(mt);
  FreeMediaType(mt);
  return avg;
}

TEST_F(DeinterlaceGraph, RateChangesRacingPauseAndRunLeaveTheGraphConnectedAndStreaming) {
  const CMediaType type = VideoType(16, 8, 24);
  const std::vector<BYTE> frame = NoiseFrame(384, 0);
  BuildChain(type, 1 << 30, [frame](LONGLONG) { return frame; }, collector_);
  ASSERT_EQ(S_OK, control_->Run());
  collector_.WaitForSamples(2);
  ComPtr<IHVPDeinterlace> deint;
  ASSERT_EQ(S_OK, filter_->QueryInterface(IID_IHVPDeinterlace, deint.PutVoid()));

  constexpr int kRounds = 40;
  std::atomic<int> refused{0};
  auto toggler = [&](int phase) {
    for (int i = 0; i < kRounds; ++i) {
      if (deint->put_DoubleFrameRate(((i + phase) & 1) ? VARIANT_TRUE : VARIANT_FALSE) != S_OK) ++refused;
    }
  };
  std::thread rate1(toggler, 0), rate2(toggler, 1);
  std::thread switches([&] {
    for (int i = 0; i < 4 * kRounds; ++i) {
      deint->put_Even((i & 1) ? VARIANT_TRUE : VARIANT_FALSE);
      deint->put_Resize((i & 2) ? VARIANT_TRUE : VARIANT_FALSE);
    }
  });
  std::thread states([&] {
    for (int i = 0; i < kRounds; ++i) {
      control_->Pause();
      control_->Run();
    }
  });
  rate1.join();
  rate2.join();
  switches.join();
  states.join();
  EXPECT_EQ(0, refused.load());

  // Connected at the stored rate, all the way down.
  const bool doubled = object_->Settings().Get().DoubleFrameRate != 0;
  ASSERT_EQ(doubled ? 666666 : 333333, AvgTimeOfConnection(sink_->InputPin()));
  ASSERT_EQ(doubled ? 666666 : 333333, AvgTimeOfConnection(PinOf(filter_, u"Out")));
  ASSERT_EQ(S_OK, control_->Run());
  const size_t before = collector_.Items().size();
  collector_.WaitForSamples(before + 4);
}

}  // namespace
}  // namespace deint_test
