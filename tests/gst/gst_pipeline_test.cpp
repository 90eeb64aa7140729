// The element in whole pipelines: gst-inspect-1.0 finds the plugin through GST_PLUGIN_PATH and lists
// every property; gst-launch-1.0 sets every property by name; a seek in
// filesrc ! decodebin ! videoconvert ! hvpdeinterlace numbers frames from the position sought, as
// hvpdeint --start does.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/field_interpolation.h"
#include "gst/tsan_annotations.h"
#include "tests/gst/gst_test_support.h"

using namespace hvp::gst::test;

namespace {

const std::map<std::string, std::string> kPluginEnv = {
    {"GST_PLUGIN_PATH", HVP_GST_PLUGIN_DIR}, {"GST_REGISTRY", HVP_GST_TEST_REGISTRY}, {"GST_REGISTRY_FORK", "no"}};

std::vector<GParamSpec*> WritableTypelibProperties(GstElement* e) {
  guint n = 0;
  GParamSpec** specs = g_object_class_list_properties(G_OBJECT_GET_CLASS(e), &n);
  std::vector<GParamSpec*> out;
  for (guint i = 0; i < n; ++i) {
    const std::string blurb = g_param_spec_get_blurb(specs[i]) ? g_param_spec_get_blurb(specs[i]) : "";
    if (blurb.rfind("property ", 0) == 0 && (specs[i]->flags & G_PARAM_WRITABLE)) out.push_back(specs[i]);
  }
  g_free(specs);
  return out;
}

TEST(Inspect, GstInspectFindsThePluginAndListsEveryProperty) {
  InitGstreamer();
  const ProcessResult r = RunProcess({HVP_GST_INSPECT, "hvpdeinterlace"}, kPluginEnv);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  GstElement* e = gst_element_factory_make("hvpdeinterlace", nullptr);
  ASSERT_NE(e, nullptr);
  guint n = 0;
  GParamSpec** specs = g_object_class_list_properties(G_OBJECT_GET_CLASS(e), &n);
  int fromTypelib = 0;
  for (guint i = 0; i < n; ++i) {
    const std::string name = std::string("  ") + g_param_spec_get_name(specs[i]);
    EXPECT_TRUE(r.out.find(name + " ") != std::string::npos || r.out.find(name + ":") != std::string::npos) << name;
    const std::string blurb = g_param_spec_get_blurb(specs[i]);
    if (blurb.rfind("property ", 0) == 0) {
      ++fromTypelib;
      EXPECT_NE(r.out.find(blurb), std::string::npos) << blurb;
    }
  }
  EXPECT_EQ(fromTypelib, 26);  // every property of IHVPDeinterlace
  g_free(specs);
  gst_object_unref(e);
}

TEST(Launch, EveryPropertySetByNameReachesTheFilter) {
  InitGstreamer();
  GstElement* fresh = gst_element_factory_make("hvpdeinterlace", nullptr);
  ASSERT_NE(fresh, nullptr);
  g_object_set(fresh, "reset", TRUE, "save", FALSE, nullptr);
  std::vector<std::string> argv = {HVP_GST_LAUNCH, "fakesrc", "num-buffers=0", "!", "hvpdeinterlace", "reset=true",
                                   "save=false"};
  std::vector<std::pair<std::string, std::string>> expected;  // filter property name, serialized value
  std::vector<GParamSpec*> specs = WritableTypelibProperties(fresh);
  // The far edges first: each edge is clamped against the other's current value.
  std::stable_partition(specs.begin(), specs.end(), [](GParamSpec* s) {
    const std::string n = g_param_spec_get_name(s);
    return n == "roi-right" || n == "roi-bottom";
  });
  for (GParamSpec* spec : specs) {
    const std::string name = g_param_spec_get_name(spec);
    GValue v = G_VALUE_INIT;
    g_value_init(&v, G_PARAM_SPEC_VALUE_TYPE(spec));
    g_object_get_property(G_OBJECT(fresh), name.c_str(), &v);
    // A value other than the default, inside every clamp of a frame not yet connected.
    if (G_VALUE_HOLDS_BOOLEAN(&v)) g_value_set_boolean(&v, !g_value_get_boolean(&v));
    else if (G_VALUE_HOLDS_INT(&v)) g_value_set_int(&v, name == "roi-left" || name == "roi-top" ? 7 : 321);
    else if (G_VALUE_HOLDS_DOUBLE(&v)) g_value_set_double(&v, 12.5);
    else if (G_VALUE_HOLDS_ENUM(&v)) g_value_set_enum(&v, g_value_get_enum(&v) == 0 ? 1 : 0);
    gchar* text = gst_value_serialize(&v);
    argv.push_back(name + "=" + text);
    expected.emplace_back(g_param_spec_get_nick(spec), text);
    g_free(text);
    g_value_unset(&v);
  }
  gst_object_unref(fresh);
  ASSERT_EQ(expected.size(), 17u);  // the writable properties of IHVPDeinterlace
  argv.insert(argv.end(), {"segments=00:00:02.000,pass;00:00:04.000,pattern,1,2,3,pass", "pattern=4,5,6,pass", "!",
                           "fakesink"});
  auto env = kPluginEnv;
  env["GST_DEBUG"] = "hvpdeinterlace:4";
  const ProcessResult r = RunProcess(argv, env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const auto& [name, value] : expected)
    EXPECT_NE(r.err.find("filter property " + name + " = " + value), std::string::npos) << name << " = " << value;
  EXPECT_NE(r.err.find("filter segments = 00:00:02.000,pass;00:00:04.000,pattern,1,2,3,pass"), std::string::npos);
  EXPECT_NE(r.err.find("filter pattern = 4,5,6,pass"), std::string::npos);
}

TEST(Launch, DoubleRatePipelineRuns) {
  TempDir dir;
  const std::string out = dir.File("out.raw");
  const ProcessResult r = RunProcess({HVP_GST_LAUNCH, "-q", "videotestsrc", "num-buffers=7", "!",
                                      "video/x-raw,format=BGR,width=64,height=48,framerate=25/1,interlace-mode=interleaved",
                                      "!", "hvpdeinterlace", "reset=true", "save=false", "double-rate=true", "!",
                                      "video/x-raw,framerate=50/1", "!", "filesink", "location=" + out},
                                     kPluginEnv);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(std::filesystem::file_size(out), 14u * 64 * 3 * 48);
}

// --- Seeking ---

struct Clip {
  TempDir dir;
  std::string path = dir.File("clip.mkv");
  Clip() {
    // 60 lossless frames at 30 fps, every one a key frame and each unlike the others.
    const ProcessResult r = RunProcess({HVP_FFMPEG, "-v", "error", "-y", "-f", "lavfi", "-i",
                                        "testsrc2=size=64x48:rate=30,noise=alls=40:allf=t", "-frames:v", "60", "-c:v", "png", path});
    if (r.exitCode != 0) ADD_FAILURE() << r.err;
  }
};

// What the appsink receives, copied on the streaming thread and read by the test under one lock.
struct Received {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::vector<uint8_t>> frames;
  bool eos = false;
};

GstFlowReturn OnSample(GstAppSink* sink, gpointer data) {
  auto* r = static_cast<Received*>(data);
  HVP_TSAN_HANDED_OVER(r);
  GstSample* s = gst_app_sink_pull_sample(sink);
  if (!s) return GST_FLOW_ERROR;
  std::vector<uint8_t> bytes = BufferBytes(gst_sample_get_buffer(s));
  gst_sample_unref(s);
  std::lock_guard<std::mutex> lock(r->lock);
  r->frames.push_back(std::move(bytes));
  return GST_FLOW_OK;
}

void OnEos(GstAppSink*, gpointer data) {
  auto* r = static_cast<Received*>(data);
  HVP_TSAN_HANDED_OVER(r);
  std::lock_guard<std::mutex> lock(r->lock);
  r->eos = true;
  r->changed.notify_all();
}

// Runs the clip through `middle`, seeking to seekSeconds first when it is not negative; the
// frames that come out, in order.
std::vector<std::vector<uint8_t>> Frames(const std::string& clip, const std::string& middle, double seekSeconds) {
  const std::string line = "filesrc location=" + clip + " ! decodebin ! videoconvert ! video/x-raw,format=BGR ! " +
                           middle + " ! appsink name=out sync=false";
  GError* error = nullptr;
  GstElement* pipe = gst_parse_launch(line.c_str(), &error);
  if (!pipe) {
    ADD_FAILURE() << (error ? error->message : "parse");
    return {};
  }
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipe), "out");
  gst_element_set_state(pipe, GST_STATE_PAUSED);
  EXPECT_EQ(gst_element_get_state(pipe, nullptr, nullptr, 30 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
  if (seekSeconds >= 0) {
    EXPECT_TRUE(gst_element_seek_simple(pipe, GST_FORMAT_TIME,
                                        static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                        static_cast<gint64>(seekSeconds * GST_SECOND)));
    EXPECT_EQ(gst_element_get_state(pipe, nullptr, nullptr, 30 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
  }
  // Frames count from here: the preroll frame before a seek is flushed by it.
  Received received;
  GstAppSinkCallbacks callbacks{};
  callbacks.eos = OnEos;
  callbacks.new_sample = OnSample;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &received, nullptr);
  HVP_TSAN_PUBLISHED(&received);
  gst_element_set_state(pipe, GST_STATE_PLAYING);
  std::vector<std::vector<uint8_t>> frames;
  {
    std::unique_lock<std::mutex> lock(received.lock);
    EXPECT_TRUE(received.changed.wait_for(lock, std::chrono::seconds(60), [&] { return received.eos; }));
  }
  gst_element_set_state(pipe, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipe);
  std::lock_guard<std::mutex> lock(received.lock);
  return std::move(received.frames);
}

std::vector<uint8_t> Deinterlaced(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out(in.size());
  InterpolateField(KernelFormat{24, DibStride(64, 24)}, WorkRect{0, 0, 64, 48}, in.data(), out.data(), 0, 1);
  return out;
}

TEST(Seek, ASeekRestartsFrameNumberingAtTheFrameSoughtAsHvpdeintStartDoes) {
  InitGstreamer();
  Clip clip;
  const std::vector<std::vector<uint8_t>> input = Frames(clip.path, "identity", -1);
  ASSERT_EQ(input.size(), 60u);
  // Frames 1 to 34 (input indices 0 to 33) pass, 35 on are deinterlaced.
  const std::string element =
      "hvpdeinterlace reset=true save=false field=top mode=all auto-deinterlace=false segments=\"1,pass;35,deint\"";
  for (const double seek : {-1.0, 1.0, 1.5}) {
    const size_t sought = seek < 0 ? 0 : static_cast<size_t>(seek * 30 + 0.5);
    const std::vector<std::vector<uint8_t>> out = Frames(clip.path, element, seek);
    ASSERT_FALSE(out.empty());
    // The decoder may hand over the frame just before the position too: whichever frame comes
    // first, the filter numbers it as the input does.
    size_t first = 0;
    while (first < input.size() && out[0] != input[first] && out[0] != Deinterlaced(input[first])) ++first;
    ASSERT_TRUE(first == sought || first + 1 == sought) << "seek " << seek << ": first frame " << first;
    ASSERT_EQ(out.size(), 60 - first) << "seek " << seek;
    for (size_t j = 0; j < out.size(); ++j) {
      const size_t index = first + j;  // the input frame, numbered index + 1 by the filter
      if (index + 1 < 35) EXPECT_EQ(out[j], input[index]) << "seek " << seek << ": frame " << index + 1 << " passes";
      else EXPECT_EQ(out[j], Deinterlaced(input[index])) << "seek " << seek << ": frame " << index + 1 << " is deinterlaced";
    }
  }
}

}  // namespace
