// Segments set up on the settings page decide what happens to real frames: after Apply, video
// streamed through the filter in a graph comes out passed through where a "No Deinterlace"
// segment covers it and deinterlaced from where a "Deinterlace" segment starts.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <random>

#include "platform/com/activation.h"
#include "platform/dshow/filter_graph.h"
#include "platform/dshow/media_type.h"
#include "platform/dshow/push_source.h"
#include "platform/dshow/sample_sink.h"
#include "tests/pages/deinterlace_page_support.h"

namespace settingspage_test {
namespace {

constexpr LONG kWidth = 64, kHeight = 32;
constexpr LONGLONG kFrames = 8;

CMediaType Rgb24() {
  VIDEOINFOHEADER vih{};
  vih.AvgTimePerFrame = 333333;
  BITMAPINFOHEADER& bi = vih.bmiHeader;
  bi.biSize = sizeof(BITMAPINFOHEADER);
  bi.biWidth = kWidth;
  bi.biHeight = kHeight;
  bi.biPlanes = 1;
  bi.biBitCount = 24;
  bi.biCompression = BI_RGB;
  bi.biSizeImage = DIBSIZE(bi);
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_RGB24);
  mt.SetFormatType(&FORMAT_VideoInfo);
  mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof vih);
  mt.SetSampleSize(bi.biSizeImage);
  return mt;
}

// Frame n: noise, combed enough that deinterlacing changes it.
std::vector<BYTE> Frame(LONGLONG n) {
  std::vector<BYTE> f(static_cast<size_t>(kWidth * 3 * kHeight));
  std::mt19937 rng(static_cast<uint32_t>(500 + n));
  for (BYTE& b : f) b = static_cast<BYTE>(rng());
  return f;
}

TEST_F(SettingsPageTest, SegmentsAddedOnThePagePassAndDeinterlaceTheirFrames) {
  Open();
  PickTimeFormat(1);  // frame format
  // From frame 0: no deinterlacing.
  host().click(kAddSegment);
  host().click(kSegmentOpNoDeint);
  // After it (on the empty line): from frame 4, every frame deinterlaced.
  ClickLine(1);
  host().click(kAddSegment);
  TypeInto(kSegmentMilliSeconds, "4");
  host().click(kSegmentOpDeint);
  ASSERT_EQ(Lines(), (std::vector<std::string>{" 0  ( N )", " 4  ( D )", ""}));
  ASSERT_EQ(S_OK, host().Apply());

  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  IGraphBuilder* graph = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&graph)));
  IBaseFilter* deint = nullptr;
  ASSERT_EQ(S_OK, host().filter()->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&deint)));
  const CMediaType type = Rgb24();
  PushSourceConfig config;
  config.types = {type};
  config.frameCount = kFrames;
  config.provider = [](LONGLONG n, PushFrame& f) {
    if (n >= kFrames) return false;
    const std::vector<BYTE> data = Frame(n);
    std::memcpy(f.buffer, data.data(), data.size());
    f.length = static_cast<LONG>(data.size());
    return true;
  };
  IBaseFilter* source = nullptr;
  ASSERT_EQ(S_OK, CPushSource::Create(std::move(config), &source));
  std::mutex lock;
  std::vector<std::vector<BYTE>> received;
  SampleSinkConfig sinkConfig;
  sinkConfig.accept = [](const AM_MEDIA_TYPE& t) { return t.majortype == MEDIATYPE_Video; };
  sinkConfig.onSample = [&](const SinkSample& s) {
    std::lock_guard<std::mutex> g(lock);
    received.push_back(s.data);
  };
  CSampleSink* sink = nullptr;
  ASSERT_EQ(S_OK, CSampleSink::Create(std::move(sinkConfig), &sink));
  ASSERT_EQ(S_OK, graph->AddFilter(source, u"Source"));
  ASSERT_EQ(S_OK, graph->AddFilter(deint, u"Deinterlace"));
  ASSERT_EQ(S_OK, graph->AddFilter(sink, u"Sink"));
  IPin* out = nullptr;
  IPin* in = nullptr;
  IPin* deintOut = nullptr;
  ASSERT_EQ(S_OK, source->FindPin(u"Out", &out));
  ASSERT_EQ(S_OK, deint->FindPin(u"In", &in));
  ASSERT_EQ(S_OK, deint->FindPin(u"Out", &deintOut));
  ASSERT_EQ(S_OK, graph->ConnectDirect(out, in, &type));
  ASSERT_EQ(S_OK, graph->ConnectDirect(deintOut, sink->InputPin(), nullptr));
  out->Release();
  in->Release();
  deintOut->Release();

  IMediaControl* control = nullptr;
  IMediaEventEx* events = nullptr;
  ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)));
  ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events)));
  ASSERT_EQ(S_OK, control->Run());
  LONG code = 0;
  // A guard against a hang, not a time limit.
  EXPECT_EQ(S_OK, events->WaitForCompletion(60000, &code));
  control->Stop();

  {
    std::lock_guard<std::mutex> g(lock);
    ASSERT_EQ(received.size(), static_cast<size_t>(kFrames));
    // Frames count from 1: frames 1 to 3 lie in the first segment, 4 on in the second.
    for (LONGLONG n = 0; n < kFrames; ++n) {
      const bool passed = n + 1 < 4;
      EXPECT_EQ(received[static_cast<size_t>(n)] == Frame(n), passed) << "frame " << n + 1;
    }
  }

  graph->RemoveFilter(source);
  graph->RemoveFilter(deint);
  graph->RemoveFilter(sink);
  events->Release();
  control->Release();
  source->Release();
  sink->Release();
  deint->Release();
  graph->Release();
  CoUninitialize();
}

}  // namespace
}  // namespace settingspage_test
