// Shared pieces of the graph tests: video types, a frame pattern, and a collector that records
// what a sink receives and lets a test wait for it (condition variable, no sleeps).
#pragma once
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/com/activation.h"
#include "platform/com/com_ptr.h"
#include "platform/dshow/filter_graph.h"
#include "platform/dshow/push_source.h"
#include "platform/dshow/sample_sink.h"

namespace graph_test {

inline CMediaType VideoType(const GUID& subtype, WORD bits, LONG width, LONG height, REFERENCE_TIME avg) {
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Video);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER vih{};
  vih.AvgTimePerFrame = avg;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = width;
  vih.bmiHeader.biHeight = height;
  vih.bmiHeader.biPlanes = 1;
  vih.bmiHeader.biBitCount = bits;
  vih.bmiHeader.biCompression = BI_RGB;
  vih.bmiHeader.biSizeImage = DIBSIZE(vih.bmiHeader);
  mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
  mt.SetSampleSize(vih.bmiHeader.biSizeImage);
  return mt;
}

inline CMediaType Rgb24(LONG w = 8, LONG h = 4, REFERENCE_TIME avg = 400000) {
  return VideoType(MEDIASUBTYPE_RGB24, 24, w, h, avg);
}
inline CMediaType Rgb32(LONG w = 8, LONG h = 4, REFERENCE_TIME avg = 400000) {
  return VideoType(MEDIASUBTYPE_RGB32, 32, w, h, avg);
}

// The byte every position of frame n holds.
inline BYTE FrameByte(LONGLONG n) { return static_cast<BYTE>(n * 7 + 1); }

inline PushFrameProvider PatternProvider(LONG bytes) {
  return [bytes](LONGLONG n, PushFrame& f) {
    const LONG len = bytes < f.capacity ? bytes : f.capacity;
    for (LONG i = 0; i < len; ++i) f.buffer[i] = FrameByte(n);
    f.length = len;
    return true;
  };
}

// What a sink saw, readable from the test thread while the streaming thread adds to it.
class Collector {
 public:
  struct Item {
    LONGLONG mediaStart, mediaStop;
    REFERENCE_TIME start, stop;
    HRESULT timeResult;
    bool sync, preroll, discontinuity, typeChanged;
    CMediaType type;
    std::vector<BYTE> data;
  };

  std::function<void(const SinkSample&)> SampleFn() {
    return [this](const SinkSample& s) {
      std::function<void(const SinkSample&)> hook;
      {
        std::lock_guard<std::mutex> lock(m_lock);
        m_items.push_back(Item{s.mediaStart, s.mediaStop, s.start, s.stop, s.timeResult, s.syncPoint, s.preroll,
                               s.discontinuity, s.typeChanged, s.type, s.data});
        hook = m_hook;
      }
      m_changed.notify_all();
      if (hook) hook(s);
    };
  }
  std::function<void(const SinkRecord&)> RecordFn() {
    return [this](const SinkRecord& r) {
      {
        std::lock_guard<std::mutex> lock(m_lock);
        m_records.push_back(r);
      }
      m_changed.notify_all();
    };
  }
  // Runs on the streaming thread after each sample is recorded.
  void SetHook(std::function<void(const SinkSample&)> hook) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_hook = std::move(hook);
  }
  void WaitFor(const std::function<bool(const std::vector<Item>&, const std::vector<SinkRecord>&)>& pred) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [&] { return pred(m_items, m_records); });
  }
  void WaitForSamples(size_t n) {
    WaitFor([n](const std::vector<Item>& items, const std::vector<SinkRecord>&) { return items.size() >= n; });
  }
  void WaitForRecord(SinkRecord::Kind kind, size_t count = 1) {
    WaitFor([=](const std::vector<Item>&, const std::vector<SinkRecord>& records) {
      size_t c = 0;
      for (const auto& r : records) c += r.kind == kind;
      return c >= count;
    });
  }
  std::vector<Item> Items() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_items;
  }
  std::vector<SinkRecord> Records() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_records;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_items.clear();
    m_records.clear();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Item> m_items;
  std::vector<SinkRecord> m_records;
  std::function<void(const SinkSample&)> m_hook;
};

// Stops the graph when it goes out of scope: declared after the locals a sink hook uses, it
// ends the streaming before they are destroyed, even when an assertion returns early.
class StopOnExit {
 public:
  explicit StopOnExit(IMediaControl* control) : m_control(control) {}
  ~StopOnExit() { m_control->Stop(); }

 private:
  IMediaControl* m_control;
};

// A graph made through CoCreateInstance, with the interfaces the tests use. The collectors are
// members so that they outlive the streaming, which TearDown stops.
class GraphFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     graph_.PutVoid()));
    ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaControl, control_.PutVoid()));
    ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaEventEx, events_.PutVoid()));
    ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaSeeking, seeking_.PutVoid()));
  }
  void TearDown() override {
    if (control_) control_->Stop();
    owned_.clear();
    seeking_ = nullptr;
    events_ = nullptr;
    control_ = nullptr;
    graph_ = nullptr;
    CoUninitialize();
  }
  // Keeps the reference a Create gave until the test ends.
  void Own(IUnknown* object) { owned_.push_back(ComPtr<IUnknown>::Attach(object)); }

  IBaseFilter* AddSource(PushSourceConfig config, LPCWSTR name = u"Source") {
    IBaseFilter* source = nullptr;
    EXPECT_EQ(S_OK, CPushSource::Create(std::move(config), &source));
    if (!source) return nullptr;
    Own(source);
    EXPECT_TRUE(SUCCEEDED(graph_->AddFilter(source, name)));
    return source;
  }
  CSampleSink* AddSink(SampleSinkConfig config, LPCWSTR name = u"Sink") {
    CSampleSink* sink = nullptr;
    EXPECT_EQ(S_OK, CSampleSink::Create(std::move(config), &sink));
    if (!sink) return nullptr;
    Own(static_cast<IBaseFilter*>(sink));
    EXPECT_TRUE(SUCCEEDED(graph_->AddFilter(sink, name)));
    return sink;
  }
  // Source of `frames` RGB24 frames and a sink taking RGB24, connected.
  void BuildChain(LONGLONG frames, Collector& collector, LONG buffers = 2) {
    PushSourceConfig sc;
    sc.types = {Rgb24()};
    sc.frameCount = frames;
    sc.buffers = buffers;
    sc.provider = PatternProvider(96);
    source_ = AddSource(std::move(sc));
    SampleSinkConfig kc;
    kc.types = {Rgb24()};
    kc.onSample = collector.SampleFn();
    kc.onRecord = collector.RecordFn();
    sink_ = AddSink(std::move(kc));
    ASSERT_EQ(S_OK, graph_->Connect(OutPin(source_), sink_->InputPin()));
  }
  static IPin* OutPin(IBaseFilter* f) {
    IPin* pin = nullptr;
    f->FindPin(u"Out", &pin);
    if (pin) pin->Release();  // the filter keeps it alive
    return pin;
  }
  LONG WaitCompletion() {
    LONG code = 0;
    EXPECT_EQ(S_OK, events_->WaitForCompletion(-1, &code));
    return code;
  }
  // The next event, or 0 when none is waiting.
  LONG NextEvent(LONG_PTR* p1 = nullptr) {
    LONG code = 0;
    LONG_PTR a = 0, b = 0;
    if (events_->GetEvent(&code, &a, &b, 0) != S_OK) return 0;
    if (p1) *p1 = a;
    events_->FreeEventParams(code, a, b);
    return code;
  }

  ComPtr<IGraphBuilder> graph_;
  ComPtr<IMediaControl> control_;
  ComPtr<IMediaEventEx> events_;
  ComPtr<IMediaSeeking> seeking_;
  IBaseFilter* source_ = nullptr;
  CSampleSink* sink_ = nullptr;
  std::vector<ComPtr<IUnknown>> owned_;
  Collector got_;
  Collector got2_;
};

}  // namespace graph_test
