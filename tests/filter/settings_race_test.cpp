// Settings changed from another thread while video streams: every change lands between frames
// (the run is clean under ThreadSanitizer), and each output is one of the results the settings
// on either side of a change allow.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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

}  // namespace
}  // namespace deint_test
