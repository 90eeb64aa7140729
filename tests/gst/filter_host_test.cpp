// The filter hosted in its graph: frames go in as the buffers' own memory and come out in buffers
// of the host's allocator (no copy), stream events pass through the filter, a reconnection takes a
// new size, and the frame clock numbers frames from the position set.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstring>

#include "engine/field_interpolation.h"
#include "gst/filter_host.h"
#include "gst/segment_syntax.h"
#include "tests/gst/gst_test_support.h"

using namespace hvp::gst;
using namespace hvp::gst::test;

namespace {

// Builds a bottomless test pattern as one block of DIB rows, each DibStride(w, 24) bytes long. The
// caller owns the returned reference and must unref it.
GstBuffer* Frame(int w, int h, uint8_t seed) {
  const gsize size = static_cast<gsize>(DibStride(w, 24)) * h;
  GstBuffer* b = gst_buffer_new_allocate(nullptr, size, nullptr);
  GstMapInfo map;
  gst_buffer_map(b, &map, GST_MAP_WRITE);
  // The i / 96 term adds a step at each row of a 32-pixel frame, whose stride is 96, so
  // neighbouring rows differ. With seed 1, byte 0 is 13 and byte 96 is (672 + 13 + 31) & 0xFF =
  // 204.
  for (gsize i = 0; i < size; ++i) map.data[i] = static_cast<uint8_t>((i * 7 + seed * 13 + (i / 96) * 31) & 0xFF);
  gst_buffer_unmap(b, &map);
  return b;
}

struct Host {
  std::unique_ptr<CFilterHost> host;
  // A constructor cannot use ASSERT, so a failed Create is only recorded and host stays null. Each
  // test therefore asserts h.host before using it.
  Host() {
    InitGstreamer();
    std::string error;
    host.reset(CFilterHost::Create(&error));
    EXPECT_TRUE(host) << error;
    if (host) {
      ComScope com;
      IHVPDeinterlace* d = host->Deinterlace();
      // The reset comes first, as it would otherwise undo the Even setting.
      d->ResetToDefaults();
      d->put_Even(VARIANT_TRUE);
    }
  }
};

TEST(FilterHost, FramesPassWithoutCopiesAndEventsReachTheFilter) {
  Host h;
  ASSERT_TRUE(h.host);
  ASSERT_EQ(h.host->Connect(MakeVideoType(32, 16, 24, 400000)), S_OK);
  LONG inWidth = 0, inHeight = 0;
  h.host->Deinterlace()->get_InWidth(&inWidth);
  h.host->Deinterlace()->get_InHeight(&inHeight);
  EXPECT_EQ(inWidth, 32);
  // A negative height marks a top-down DIB, the row order of the buffers.
  EXPECT_EQ(inHeight, -16);
  for (int k = 0; k < 3; ++k) {
    GstBuffer* in = Frame(32, 16, static_cast<uint8_t>(k));
    std::vector<GstBuffer*> out;
    ASSERT_EQ(h.host->Deliver(in, k, true, k == 0, &out), S_OK);
    ASSERT_EQ(out.size(), 1u);
    const std::vector<uint8_t> input = BufferBytes(in);
    std::vector<uint8_t> want(input.size());
    // The expected bytes come from calling the engine directly on the same input, so a mismatch
    // points at the hosting and not at the interpolation.
    InterpolateField(KernelFormat{24, DibStride(32, 24)}, WorkRect{0, 0, 32, 16}, input.data(), want.data(), 0, 1);
    EXPECT_EQ(BufferBytes(out[0]), want);
    // Deliver leaves the input reference with the test and hands over one for the output, so both
    // are released here.
    gst_buffer_unref(out[0]);
    gst_buffer_unref(in);
  }
  EXPECT_EQ(h.host->NewSegment(0, 10000000, 1.0), S_OK);
  EXPECT_EQ(h.host->BeginFlush(), S_OK);
  EXPECT_EQ(h.host->EndFlush(), S_OK);
  EXPECT_EQ(h.host->EndOfStream(), S_OK);
  const GstSinkCounts counts = h.host->SinkCounts();
  EXPECT_EQ(counts.samples, 3);
  EXPECT_EQ(counts.copied, 0) << "the filter writes into the buffers that go downstream";
  // Exactly one of each: connecting and delivering must add no stream events of their own.
  EXPECT_EQ(counts.newSegment, 1);
  EXPECT_EQ(counts.beginFlush, 1);
  EXPECT_EQ(counts.endFlush, 1);
  EXPECT_EQ(counts.endOfStream, 1);
}

TEST(FilterHost, ReconnectsAtANewSize) {
  Host h;
  ASSERT_TRUE(h.host);
  // The same host connects twice with no teardown between. The expected size drops from 96 * 16 =
  // 1536 bytes to 60 * 10 = 600, so a buffer size kept from the first connection fails.
  for (const auto& [w, hgt] : {std::pair{32, 16}, std::pair{20, 10}}) {
    ASSERT_EQ(h.host->Connect(MakeVideoType(w, hgt, 24, 400000)), S_OK);
    GstBuffer* in = Frame(w, hgt, 1);
    std::vector<GstBuffer*> out;
    ASSERT_EQ(h.host->Deliver(in, 0, true, true, &out), S_OK);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(gst_buffer_get_size(out[0]), static_cast<gsize>(DibStride(w, 24)) * hgt);
    gst_buffer_unref(out[0]);
    gst_buffer_unref(in);
    LONG inWidth = 0;
    h.host->Deinterlace()->get_InWidth(&inWidth);
    EXPECT_EQ(inWidth, w);
  }
}

// With segments "1,pass;5,deint", a frame position of 2 makes sample k frame 3 + k: samples 0 and
// 1 (frames 3, 4) pass, sample 2 (frame 5) is deinterlaced.
TEST(FilterHost, FramesAreNumberedFromThePositionSet) {
  Host h;
  ASSERT_TRUE(h.host);
  std::string error;
  ASSERT_EQ(ApplySegments(h.host->Deinterlace(), "1,pass;5,deint", &error), S_OK) << error;
  ASSERT_EQ(h.host->Connect(MakeVideoType(32, 16, 24, 333333)), S_OK);
  h.host->SetDurationFrames(100);
  // Set after connecting and before the first Deliver, whose index still starts at 0.
  ASSERT_EQ(h.host->SetFramePosition(2), S_OK);
  for (int k = 0; k < 3; ++k) {
    GstBuffer* in = Frame(32, 16, static_cast<uint8_t>(k));
    std::vector<GstBuffer*> out;
    ASSERT_EQ(h.host->Deliver(in, k, true, k == 0, &out), S_OK);
    ASSERT_EQ(out.size(), 1u);
    // A passed frame equals its input byte for byte. For sample 2 any difference will do, which
    // the row-to-row changes in Frame's pattern provide.
    EXPECT_EQ(BufferBytes(out[0]) == BufferBytes(in), k < 2) << "sample " << k;
    gst_buffer_unref(out[0]);
    gst_buffer_unref(in);
  }
}

}  // namespace
