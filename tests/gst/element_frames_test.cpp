// Frames through the hvpdeinterlace element (loaded from the built plugin, hosting the built
// module): videotestsrc's pictures come out exactly as the engine's kernels make them, at single
// and double rate, with the time stamps and rates GStreamer expects.
#include <gst/check/gstharness.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/field_interpolation.h"
#include "tests/gst/gst_test_support.h"

using namespace hvp::gst::test;

namespace {

// Settings that leave every frame to the kernels, whatever the store holds.
const char* const kPlainSettings[][2] = {
    {"reset", "true"},           {"save", "false"},         {"enabled", "true"},
    {"auto-deinterlace", "false"}, {"enable-global-pattern", "false"}, {"segments", ""},
    {"enable-roi", "false"},     {"enable-protected-area", "false"}, {"resize", "false"},
};

// Owns the harnesses of one test, so a test that leaves early through a failed ASSERT still
// releases them. Both pointers start null and are checked one by one, because a test may fail
// before the second is made or, as in CapsChange, leave src unset.
struct Harnesses {
  GstHarness* src = nullptr;  // videotestsrc ! capsfilter
  GstHarness* h = nullptr;    // the element
  ~Harnesses() {
    if (h) gst_harness_teardown(h);
    if (src) gst_harness_teardown(src);
  }
};

// Builds raw video caps at a fixed 25 frames per second, the rate the time stamp tests count with
// (40 ms a frame). `extra` is appended as it stands, so it has to begin with its own comma, as in
// ",field-order=bottom-field-first".
std::string Caps(const std::string& format, int w, int h, const std::string& mode, const std::string& extra = "") {
  return "video/x-raw,format=" + format + ",width=" + std::to_string(w) + ",height=" + std::to_string(h) +
         ",framerate=25/1,interlace-mode=" + mode + extra;
}

// Each value is text that gst_util_set_object_arg parses by the property's own type, so one list
// can mix booleans, enumerations and numbers. The pairs are applied in the order given, and a
// later one overrides an earlier one of the same name.
void SetProps(GstElement* e, const std::vector<std::pair<std::string, std::string>>& props) {
  for (const auto& [name, value] : props) gst_util_set_object_arg(G_OBJECT(e), name.c_str(), value.c_str());
}

// Applies kPlainSettings first and the test's own properties after them, so that a case can turn
// one back on: resize goes to false here and then to true for the resize cases. The caller owns
// the harness and has to tear it down.
GstHarness* Element(const std::vector<std::pair<std::string, std::string>>& props) {
  GstHarness* h = gst_harness_new("hvpdeinterlace");
  for (const auto& p : kPlainSettings) gst_util_set_object_arg(G_OBJECT(h->element), p[0], p[1]);
  SetProps(h->element, props);
  return h;
}

// A zone plate: every row differs from its neighbours, and every frame from the one before.
GstHarness* TestSource(const std::string& caps, const char* pattern = "zone-plate kx2=20 ky2=20 kt=3") {
  // `pattern` is pasted into a launch line, so the words after the pattern's name (kx2, ky2, kt)
  // become further properties of videotestsrc. The quotes keep the caps string together as the
  // value of one property.
  const std::string line = std::string("videotestsrc pattern=") + pattern + " ! capsfilter caps=\"" + caps + "\"";
  GstHarness* src = gst_harness_new_parse(line.c_str());
  // A harness does not start an element that has no sink pad by itself, so the source has to be
  // set playing before a buffer can be pulled from it.
  gst_harness_play(src);
  return src;
}

// The picture's bytes, without the padding at the end of each row (which no one writes).
std::vector<uint8_t> Pixels(const std::vector<uint8_t>& frame, int w, int h, int bits) {
  // `stride` is the distance between rows and `row` the bytes that hold pixels. At 33 pixels of 24
  // bits a row holds 99 bytes and the next one starts at byte 100, so one byte per row is left out
  // of the comparison.
  const size_t stride = DibStride(w, static_cast<DWORD>(bits)), row = static_cast<size_t>(w) * bits / 8;
  std::vector<uint8_t> out;
  // The second condition stops at the last complete row of a short buffer instead of reading past
  // its end. The result then has fewer bytes than the reference, and the comparison fails as it
  // should.
  for (int y = 0; y < h && (y + 1) * stride <= frame.size(); ++y)
    out.insert(out.end(), frame.begin() + y * stride, frame.begin() + y * stride + row);
  return out;
}

// The kernels' result for one frame: InterpolateField (or the resizing kernel) over the whole
// frame, from memory row parity `parity`.
std::vector<uint8_t> Reference(const std::vector<uint8_t>& in, int w, int h, int bits, int parity, bool resize) {
  // Takes the frame with its padding, as the element receives it, but returns pixels only, ready
  // to compare with Pixels() of an output. Input and output share one stride and size, also when
  // resizing.
  const DWORD stride = DibStride(w, static_cast<DWORD>(bits));
  const KernelFormat format{static_cast<DWORD>(bits), stride};
  const WorkRect rect{0, 0, w, h};
  std::vector<uint8_t> out(in.size());
  if (resize) {
    // The resizing kernel needs working memory from its caller, here as large as a whole frame. It
    // is also given the bytes per pixel: 3 for BGR, 1 for GRAY8.
    std::vector<BYTE> scratch(static_cast<size_t>(stride) * h);
    InterpolateFieldResize(format, rect, in.data(), out.data(), parity, bits / 8, scratch);
  } else {
    InterpolateField(format, rect, in.data(), out.data(), parity, 1);
  }
  return Pixels(out, w, h, bits);
}

// One row of the equality test. The length of `parities` is also the number of outputs expected
// per input frame, and its order is their order: {1, 0} means two outputs, the first made from row
// parity 1.
struct KernelCase {
  const char* name;
  const char* format;
  int width, height;
  std::vector<std::pair<std::string, std::string>> props;
  std::vector<int> parities;  // per output of one input frame
  bool resize;
};

class KernelEquality : public ::testing::TestWithParam<KernelCase> {};

// Each source picture goes two ways: through the element, and as a copy through Reference() with
// the parity the case names. Both results are cut down to their pixels and must agree byte for
// byte.
TEST_P(KernelEquality, VideotestsrcThroughTheElementEqualsTheKernels) {
  InitGstreamer();
  const KernelCase& c = GetParam();
  const std::string caps = Caps(c.format, c.width, c.height, "interleaved");
  Harnesses hs;
  hs.src = TestSource(caps);
  hs.h = Element(c.props);
  gst_harness_set_src_caps_str(hs.h, caps.c_str());
  // Every format but GRAY8 counts as 24 bits here, so a case with another pixel size needs its own
  // branch.
  const int bits = std::string(c.format) == "GRAY8" ? 8 : 24;
  for (int frame = 0; frame < 3; ++frame) {
    GstBuffer* in = gst_harness_pull(hs.src);
    ASSERT_NE(in, nullptr);
    // Copied before the push, because gst_harness_push takes ownership of the buffer and `in` must
    // not be used after it.
    const std::vector<uint8_t> input = BufferBytes(in);
    ASSERT_EQ(gst_harness_push(hs.h, in), GST_FLOW_OK);
    // The outputs have to be queued when the push returns. Checking the number first also keeps
    // the pulls below from waiting for a buffer that does not come.
    ASSERT_EQ(gst_harness_buffers_in_queue(hs.h), c.parities.size()) << "frame " << frame;
    for (int parity : c.parities) {
      GstBuffer* out = gst_harness_pull(hs.h);
      const std::vector<uint8_t> got = Pixels(BufferBytes(out), c.width, c.height, bits);
      const std::vector<uint8_t> want = Reference(input, c.width, c.height, bits, parity, c.resize);
      ASSERT_EQ(gst_buffer_get_size(out) == 0, false);
      // Used for the failure message alone. If one side is just a shorter copy of the other,
      // `diff` ends at the shorter length; the comparison of the whole vectors decides the result.
      size_t diff = 0;
      while (diff < got.size() && diff < want.size() && got[diff] == want[diff]) ++diff;
      EXPECT_TRUE(got == want) << c.name << ": frame " << frame << ", parity " << parity << ", first difference at byte "
                               << diff << " of " << want.size();
      EXPECT_NE(got, Pixels(input, c.width, c.height, bits)) << "a frame the kernel leaves unchanged proves nothing";
      gst_buffer_unref(out);
    }
  }
}

// The odd widths 33 and 41 give rows with padding, and the heights 17 and 31 leave a last row
// without a partner. The case without properties, whose caps name no field order either, expects
// parity 0.
INSTANTIATE_TEST_SUITE_P(
    Frames, KernelEquality,
    ::testing::Values(
        KernelCase{"BGR top", "BGR", 64, 48, {{"field", "top"}}, {0}, false},
        KernelCase{"BGR odd size, bottom", "BGR", 33, 17, {{"field", "bottom"}}, {1}, false},
        KernelCase{"BGR field-order from the caps", "BGR", 64, 48, {}, {0}, false},
        KernelCase{"GRAY8", "GRAY8", 41, 30, {{"field", "top"}}, {0}, false},
        KernelCase{"BGR resize", "BGR", 64, 48, {{"field", "top"}, {"resize", "true"}}, {0}, true},
        KernelCase{"GRAY8 resize bottom", "GRAY8", 40, 31, {{"field", "bottom"}, {"resize", "true"}}, {1}, true},
        KernelCase{"BGR double rate, top first", "BGR", 64, 48, {{"double-rate", "true"}, {"first-field", "top"}},
                   {0, 1}, false},
        KernelCase{"BGR double rate, bottom first", "BGR", 48, 20,
                   {{"double-frame-rate", "true"}, {"first-field", "bottom"}}, {1, 0}, false}),
    [](const ::testing::TestParamInfo<KernelCase>& info) {
      // Test names may hold only letters, digits and underscores, so "BGR odd size, bottom"
      // becomes "BGR_odd_size__bottom". Two cases must still differ after this replacement.
      std::string n = info.param.name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// A caps field-order of bottom-field-first keeps the bottom field, unless the field property or
// the filter's own Even says otherwise.
TEST(FieldOrder, BottomFieldFirstCapsKeepTheBottomFieldUnlessAPropertySaysOtherwise) {
  InitGstreamer();
  const std::string caps = Caps("BGR", 64, 48, "interleaved", ",field-order=bottom-field-first");
  struct Case {
    std::vector<std::pair<std::string, std::string>> props;
    int parity;
  } cases[] = {{{}, 1}, {{{"field", "top"}}, 0}, {{{"even", "true"}}, 0}, {{{"even", "false"}}, 1}};
  // The caps alone give parity 1, and field=top or even=true turn it to 0. With even=false the
  // expected parity is 1 again, the same as from the caps alone.
  for (const Case& c : cases) {
    Harnesses hs;
    // The source's caps carry no field order; the element alone is told of it, through the caps
    // set on its own harness below. The picture is therefore the same in every case and only the
    // choice of field differs.
    hs.src = TestSource(Caps("BGR", 64, 48, "interleaved"));
    hs.h = Element(c.props);
    gst_harness_set_src_caps_str(hs.h, caps.c_str());
    GstBuffer* in = gst_harness_pull(hs.src);
    const std::vector<uint8_t> input = BufferBytes(in);
    ASSERT_EQ(gst_harness_push(hs.h, in), GST_FLOW_OK);
    GstBuffer* out = gst_harness_pull(hs.h);
    EXPECT_EQ(Pixels(BufferBytes(out), 64, 48, 24), Reference(input, 64, 48, 24, c.parity, false));
    gst_buffer_unref(out);
  }
}

// Pulls the next picture and gives it known times. A pulled buffer may be shared, so it is made
// writable before its fields change. The caller owns the result, and gst_harness_push takes it
// over.
GstBuffer* Stamped(GstHarness* src, GstClockTime pts, GstClockTime duration) {
  GstBuffer* b = gst_buffer_make_writable(gst_harness_pull(src));
  GST_BUFFER_PTS(b) = pts;
  GST_BUFFER_DTS(b) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DURATION(b) = duration;
  return b;
}

// Double rate: twice the frames at twice the rate, each output halfway to the next input frame,
// from the buffers' durations or, without them, from the caps' rate.
TEST(DoubleRate, DoublesFramesAndRateWithEvenTimeStamps) {
  InitGstreamer();
  const GstClockTime frame = GST_SECOND / 25;
  for (const bool withDuration : {true, false}) {
    Harnesses hs;
    const std::string caps = Caps("BGR", 32, 16, "interleaved");
    hs.src = TestSource(caps);
    hs.h = Element({{"double-rate", "true"}});
    gst_harness_set_src_caps_str(hs.h, caps.c_str());
    const int frames = 5;
    // Starting at 10 s rather than 0 makes outputs fail that are numbered from zero instead of
    // from the input's time stamps.
    const GstClockTime start = 10 * GST_SECOND;
    for (int i = 0; i < frames; ++i)
      ASSERT_EQ(gst_harness_push(hs.h, Stamped(hs.src, start + i * frame, withDuration ? frame : GST_CLOCK_TIME_NONE)),
                GST_FLOW_OK);
    ASSERT_EQ(gst_harness_buffers_in_queue(hs.h), 2u * frames);
    for (int j = 0; j < 2 * frames; ++j) {
      GstBuffer* out = gst_harness_pull(hs.h);
      // Output j starts j half frames after `start`: with 40 ms frames, output 3 is due at 10.060
      // s. The next check takes the end from j + 1, so each output must end exactly where the next
      // begins, without gap or overlap.
      EXPECT_EQ(GST_BUFFER_PTS(out), start + gst_util_uint64_scale(frame, j, 2)) << j;
      EXPECT_EQ(GST_BUFFER_PTS(out) + GST_BUFFER_DURATION(out), start + gst_util_uint64_scale(frame, j + 1, 2)) << j;
      EXPECT_FALSE(GST_BUFFER_FLAG_IS_SET(out, GST_VIDEO_BUFFER_FLAG_INTERLACED));
      gst_buffer_unref(out);
    }
    // The harness's sink pad is the one the element pushes into, so its current caps are the
    // element's output caps. The call returns a reference that has to be released.
    GstCaps* outCaps = gst_pad_get_current_caps(hs.h->sinkpad);
    ASSERT_NE(outCaps, nullptr);
    gint n = 0, d = 0;
    const GstStructure* s = gst_caps_get_structure(outCaps, 0);
    EXPECT_TRUE(gst_structure_get_fraction(s, "framerate", &n, &d));
    // Compared as a product, so that any form of the fraction passes, 50/1 as well as 100/2.
    EXPECT_EQ(n * 1, 50 * d);
    EXPECT_STREQ(gst_structure_get_string(s, "interlace-mode"), "progressive");
    gst_caps_unref(outCaps);
  }
}

TEST(DoubleRate, SingleRateKeepsTheInputTimes) {
  InitGstreamer();
  Harnesses hs;
  const std::string caps = Caps("BGR", 32, 16, "interleaved");
  hs.src = TestSource(caps);
  hs.h = Element({{"double-rate", "false"}});
  gst_harness_set_src_caps_str(hs.h, caps.c_str());
  const GstClockTime frame = GST_SECOND / 25;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(gst_harness_push(hs.h, Stamped(hs.src, i * frame, frame)), GST_FLOW_OK);
  ASSERT_EQ(gst_harness_buffers_in_queue(hs.h), 3u);
  for (int i = 0; i < 3; ++i) {
    GstBuffer* out = gst_harness_pull(hs.h);
    EXPECT_EQ(GST_BUFFER_PTS(out), i * frame);
    EXPECT_EQ(GST_BUFFER_DURATION(out), frame);
    gst_buffer_unref(out);
  }
}

// Progressive streams pass untouched (the same buffer); in a mixed stream only the frames flagged
// interlaced go through the filter; mode=all sends every frame through it.
TEST(InterlaceMode, ProgressiveAndMixedFramesPassUnlessModeIsAll) {
  InitGstreamer();
  struct Case {
    const char* mode;
    const char* property;
    bool flagged;
    bool processed;
  } cases[] = {{"progressive", "auto", false, false}, {"mixed", "auto", false, false},
               {"mixed", "auto", true, true},         {"progressive", "all", false, true}};
  for (const Case& c : cases) {
    Harnesses hs;
    // The source is progressive in every case, while the element is told c.mode. Whether a frame
    // counts as interlaced thus depends on the case's caps and on the flag set below, not on the
    // source.
    hs.src = TestSource(Caps("BGR", 32, 16, "progressive"));
    hs.h = Element({{"mode", c.property}, {"field", "top"}});
    gst_harness_set_src_caps_str(hs.h, Caps("BGR", 32, 16, c.mode).c_str());
    GstBuffer* in = gst_buffer_make_writable(gst_harness_pull(hs.src));
    if (c.flagged) GST_BUFFER_FLAG_SET(in, GST_VIDEO_BUFFER_FLAG_INTERLACED);
    const std::vector<uint8_t> input = BufferBytes(in);
    ASSERT_EQ(gst_harness_push(hs.h, in), GST_FLOW_OK);
    GstBuffer* out = gst_harness_pull(hs.h);
    ASSERT_NE(out, nullptr);
    // A processed frame is compared by its pixels, since the padding is not part of the kernel's
    // result. A frame that passes is compared as a whole buffer, padding included.
    if (c.processed) EXPECT_EQ(Pixels(BufferBytes(out), 32, 16, 24), Reference(input, 32, 16, 24, 0, false)) << c.mode << " " << c.property;
    else EXPECT_EQ(BufferBytes(out), input) << c.mode << " " << c.property;
    gst_buffer_unref(out);
  }
}

// New caps of another size reconnect the filter at that size; the frames that follow are its.
TEST(CapsChange, ANewSizeReconnectsTheFilter) {
  InitGstreamer();
  Harnesses hs;
  hs.h = Element({{"field", "top"}});
  // One element lives through all three sizes, first smaller and then back to the first, so
  // anything kept from the size before would show in the pictures or in the reported size.
  for (const auto& [w, h] : {std::pair{64, 48}, std::pair{30, 20}, std::pair{64, 48}}) {
    const std::string caps = Caps("BGR", w, h, "interleaved");
    // The source is made anew for each size and torn down at the end of the round. It stays out of
    // `hs`, whose src remains null.
    GstHarness* src = TestSource(caps);
    gst_harness_set_src_caps_str(hs.h, caps.c_str());
    for (int i = 0; i < 2; ++i) {
      GstBuffer* in = gst_harness_pull(src);
      const std::vector<uint8_t> input = BufferBytes(in);
      ASSERT_EQ(gst_harness_push(hs.h, in), GST_FLOW_OK);
      GstBuffer* out = gst_harness_pull(hs.h);
      EXPECT_EQ(Pixels(BufferBytes(out), w, h, 24), Reference(input, w, h, 24, 0, false)) << w << "x" << h;
      gst_buffer_unref(out);
    }
    gint inWidth = 0, inHeight = 0;
    g_object_get(hs.h->element, "in-width", &inWidth, "in-height", &inHeight, nullptr);
    EXPECT_EQ(inWidth, w);
    EXPECT_EQ(inHeight, -h);  // top-down frames
    gst_harness_teardown(src);
  }
}

}  // namespace

namespace {

// Turning double rate on while frames flow reconnects the filter's output at the doubled rate:
// the caps follow and the frames after it come in pairs, numbered on.
TEST(DoubleRate, TurningItOnMidStreamDoublesTheFramesThatFollow) {
  InitGstreamer();
  Harnesses hs;
  const std::string caps = Caps("BGR", 32, 16, "interleaved");
  hs.src = TestSource(caps);
  hs.h = Element({{"double-rate", "false"}, {"field", "top"}, {"first-field", "top"}});
  gst_harness_set_src_caps_str(hs.h, caps.c_str());
  const GstClockTime frame = GST_SECOND / 25;
  for (int i = 0; i < 2; ++i) ASSERT_EQ(gst_harness_push(hs.h, Stamped(hs.src, i * frame, frame)), GST_FLOW_OK);
  ASSERT_EQ(gst_harness_buffers_in_queue(hs.h), 2u);
  // Set between two pushes, without new caps on the input. The element has to renegotiate its
  // output by itself before the third frame comes out.
  g_object_set(hs.h->element, "double-rate", TRUE, nullptr);
  for (int i = 2; i < 4; ++i) ASSERT_EQ(gst_harness_push(hs.h, Stamped(hs.src, i * frame, frame)), GST_FLOW_OK);
  // Two outputs from the first two frames and two each from the next two: 2 + 2 * 2 = 6.
  ASSERT_EQ(gst_harness_buffers_in_queue(hs.h), 6u);
  // In milliseconds: 0, 40, 80, 100, 120, 140. The spacing halves from the third input frame on,
  // and the times of the inputs themselves are kept.
  const GstClockTime want[] = {0, frame, 2 * frame, 2 * frame + frame / 2, 3 * frame, 3 * frame + frame / 2};
  for (GstClockTime pts : want) {
    GstBuffer* out = gst_harness_pull(hs.h);
    EXPECT_EQ(GST_BUFFER_PTS(out), pts);
    gst_buffer_unref(out);
  }
  GstCaps* outCaps = gst_pad_get_current_caps(hs.h->sinkpad);
  gint n = 0, d = 0;
  ASSERT_TRUE(gst_structure_get_fraction(gst_caps_get_structure(outCaps, 0), "framerate", &n, &d));
  EXPECT_EQ(n, 50 * d);
  gst_caps_unref(outCaps);
}

}  // namespace
