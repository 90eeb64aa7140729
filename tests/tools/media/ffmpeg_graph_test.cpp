// The FFmpeg source and writer in a real graph made through CoCreateInstance(CLSID_FilterGraph).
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
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void**>(&graph_)));
    ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_)));
    ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events_)));
    ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking_)));
  }
  void TearDown() override {
    if (control_) control_->Stop();
    if (source_) source_->Release();
    if (sink_) static_cast<IBaseFilter*>(sink_)->Release();
    if (seeking_) seeking_->Release();
    if (events_) events_->Release();
    if (control_) control_->Release();
    if (graph_) graph_->Release();
    CoUninitialize();
  }
  void Build(const std::string& in, ReaderOptions ro, WriterSinkOptions wo) {
    std::string error;
    ASSERT_EQ(S_OK, CFfmpegSource::Create(in, ro, &source_, &error)) << error;
    ASSERT_EQ(S_OK, CFfmpegWriterSink::Create(wo, &sink_));
    ASSERT_TRUE(SUCCEEDED(graph_->AddFilter(source_, u"Source")));
    ASSERT_TRUE(SUCCEEDED(graph_->AddFilter(sink_, u"Writer")));
    IPin* out = nullptr;
    ASSERT_EQ(S_OK, source_->FindPin(u"Out", &out));
    ASSERT_EQ(S_OK, graph_->ConnectDirect(out, sink_->InputPin(), nullptr));
    out->Release();
  }
  LONG RunToCompletion() {
    EXPECT_TRUE(SUCCEEDED(control_->Run()));
    LONG code = 0;
    EXPECT_EQ(S_OK, events_->WaitForCompletion(static_cast<LONG>(INFINITE), &code));
    control_->Stop();
    return code;
  }
  CFfmpegSource* Source() { return static_cast<CFfmpegSource*>(source_); }

  IGraphBuilder* graph_ = nullptr;
  IMediaControl* control_ = nullptr;
  IMediaEventEx* events_ = nullptr;
  IMediaSeeking* seeking_ = nullptr;
  IBaseFilter* source_ = nullptr;
  CFfmpegWriterSink* sink_ = nullptr;
};

struct GraphCase {
  bool gray, topDown;
};
class MediaGraphCopy : public MediaGraph, public ::testing::WithParamInterface<GraphCase> {};

// source -> writer runs to EC_COMPLETE and the file holds exactly the input's frames.
TEST_P(MediaGraphCopy, RunsToCompleteAndWritesTheInputFrames) {
  ScratchDir dir;
  std::string in = MakeClip(dir, "in.mkv", "63x47", "25", 10);
  std::string out = dir / "out.mkv";
  ReaderOptions ro{-1, GetParam().gray, GetParam().topDown};
  Build(in, ro, WriterSinkOptions{out, "", 0, 1});

  AM_MEDIA_TYPE mt{};
  IPin* pin = sink_->InputPin();
  ASSERT_EQ(S_OK, pin->ConnectionMediaType(&mt));
  EXPECT_TRUE(IsEqualGUID(mt.majortype, MEDIATYPE_Video));
  EXPECT_TRUE(IsEqualGUID(mt.subtype, GetParam().gray ? MEDIASUBTYPE_RGB8 : MEDIASUBTYPE_RGB24));
  ASSERT_TRUE(IsEqualGUID(mt.formattype, FORMAT_VideoInfo));
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
  EXPECT_EQ(vih->AvgTimePerFrame, 400000);
  EXPECT_EQ(vih->bmiHeader.biWidth, 63);
  EXPECT_EQ(vih->bmiHeader.biHeight, GetParam().topDown ? -47 : 47);
  EXPECT_EQ(vih->bmiHeader.biSizeImage, DIBSIZE(vih->bmiHeader));
  if (GetParam().gray) {
    ASSERT_EQ(mt.cbFormat, sizeof(VIDEOINFOHEADER) + SIZE_PALETTE);
    EXPECT_EQ(COLORS(vih)[200].rgbGreen, 200);
  }
  FreeMediaType(mt);

  EXPECT_EQ(RunToCompletion(), EC_COMPLETE);
  EXPECT_EQ(sink_->FramesWritten(), 10);
  EXPECT_TRUE(sink_->Finished());
  EXPECT_EQ(sink_->LastError(), "");
  auto expect = ReadAll(in, ro);
  auto got = ReadAll(out, ro);
  ASSERT_EQ(got.size(), expect.size());
  for (size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k].data, expect[k].data) << k;
    EXPECT_EQ(got[k].start, expect[k].start) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, MediaGraphCopy,
                         ::testing::Values(GraphCase{false, false}, GraphCase{true, false}, GraphCase{false, true}));

// Positions in frames through the graph's IMediaSeeking reach the source: the file holds
// exactly frames 3 to 7 of a clip whose key frames are 5 apart.
TEST_F(MediaGraph, SeekInFramesThroughTheGraph) {
  ScratchDir dir;
  std::string in = MakeClip(dir, "gop.mkv", "64x48", "25", 12, {"-c:v", "mpeg4", "-g", "5", "-bf", "0"});
  std::string out = dir / "part.avi";
  Build(in, {}, WriterSinkOptions{out, "", 25, 1});

  ASSERT_EQ(S_OK, seeking_->IsFormatSupported(&TIME_FORMAT_FRAME));
  ASSERT_EQ(S_OK, seeking_->SetTimeFormat(&TIME_FORMAT_FRAME));
  LONGLONG duration = 0;
  ASSERT_EQ(S_OK, seeking_->GetDuration(&duration));
  EXPECT_EQ(duration, 12);
  GUID format{};
  ASSERT_EQ(S_OK, seeking_->GetTimeFormat(&format));
  EXPECT_TRUE(IsEqualGUID(format, TIME_FORMAT_FRAME));
  LONGLONG start = 3, stop = 8;
  ASSERT_EQ(S_OK, seeking_->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning));
  LONGLONG current = -1;
  ASSERT_EQ(S_OK, seeking_->GetCurrentPosition(&current));
  EXPECT_EQ(current, 3);

  IMediaSeeking* sourceSeeking = nullptr;
  IPin* outPin = nullptr;
  ASSERT_EQ(S_OK, source_->FindPin(u"Out", &outPin));
  ASSERT_EQ(S_OK, outPin->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&sourceSeeking)));
  outPin->Release();
  LONGLONG converted = 0;
  EXPECT_EQ(S_OK, sourceSeeking->ConvertTimeFormat(&converted, &TIME_FORMAT_MEDIA_TIME, 7, &TIME_FORMAT_FRAME));
  EXPECT_EQ(converted, 2800000);
  EXPECT_EQ(S_OK, sourceSeeking->ConvertTimeFormat(&converted, &TIME_FORMAT_FRAME, 2799999, &TIME_FORMAT_MEDIA_TIME));
  EXPECT_EQ(converted, 6);
  EXPECT_EQ(S_FALSE, sourceSeeking->IsFormatSupported(&TIME_FORMAT_BYTE));
  EXPECT_EQ(E_INVALIDARG, sourceSeeking->SetTimeFormat(&TIME_FORMAT_BYTE));

  EXPECT_EQ(RunToCompletion(), EC_COMPLETE);
  ASSERT_EQ(S_OK, sourceSeeking->GetCurrentPosition(&current));
  EXPECT_EQ(current, 8);
  sourceSeeking->Release();
  EXPECT_EQ(sink_->FramesWritten(), 5);
  auto all = ReadAll(in);
  auto got = ReadAll(out);
  ASSERT_EQ(got.size(), 5u);
  for (size_t k = 0; k < got.size(); ++k) {
    // mpeg4 is lossy; the FFV1 copy of what the source pushed is not.
    EXPECT_EQ(got[k].data, all[k + 3].data) << k;
    EXPECT_EQ(got[k].start, static_cast<int64_t>(k) * 400000) << k;
  }
}

// A writer that cannot open fails the pause with its message; nothing is left behind.
TEST_F(MediaGraph, UnwritableOutputFailsThePause) {
  ScratchDir dir;
  std::string in = MakeClip(dir, "in.mkv", "32x16", "25", 3);
  Build(in, {}, WriterSinkOptions{dir / "missing/out.mkv", "", 0, 1});
  EXPECT_TRUE(FAILED(control_->Run()));
  EXPECT_THAT(sink_->LastError(), ::testing::HasSubstr("cannot write the output"));
  control_->Stop();
  EXPECT_THAT(dir.Entries(), ::testing::ElementsAre("in.mkv"));
}

}  // namespace
