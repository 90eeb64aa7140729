// The sink side of the hosted graph: a renderer with one input pin ("In") that offers an allocator
// of GstBuffers, so the hosted filter writes its output frames into the buffers that go downstream,
// and hands each received frame to a callback as a GstBuffer (a sample from another allocator is
// copied). Flushes, segments and end of stream that the filter passes on are counted.
#pragma once
#include <gst/gst.h>

#include <functional>
#include <memory>
#include <mutex>

#include "platform/dshow/base_filter.h"
#include "platform/dshow/base_pin.h"

// {5A1E7C3D-9B2F-4D80-A6E4-0F8C2B7D3E95}: a private class id, not registered anywhere.
HVP_DEFINE_GUID(CLSID_HvpGstSink, 0x5A1E7C3D, 0x9B2F, 0x4D80, 0xA6, 0xE4, 0x0F, 0x8C, 0x2B, 0x7D, 0x3E, 0x95);

// A frame from the filter: the buffer (a reference for the callee) and the sample's stamps.
using GstFrameCallback = std::function<void(GstBuffer* buffer)>;

struct GstSinkCounts {
  LONG samples = 0, copied = 0, beginFlush = 0, endFlush = 0, newSegment = 0, endOfStream = 0;
};

class CGstSinkFilter;

class CGstSinkPin : public CBaseInputPin {
 public:
  CGstSinkPin(CGstSinkFilter* filter, CCritSec* lock, HRESULT* phr);

  // Uncompressed video in a VIDEOINFOHEADER, as the hosted filter gives it.
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetAllocator(IMemAllocator** ppAllocator) override;
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

 private:
  CGstSinkFilter* const m_sink;
};

class CGstSinkFilter : private CFilterLockHolder, public CBaseFilter {
 public:
  // A new sink, referenced once.
  static HRESULT Create(GstFrameCallback onFrame, CGstSinkFilter** ppFilter);
  ~CGstSinkFilter() override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;
  CGstSinkPin* Pin() { return m_pin.get(); }
  GstSinkCounts Counts();

 private:
  friend class CGstSinkPin;
  explicit CGstSinkFilter(GstFrameCallback onFrame);

  GstFrameCallback m_onFrame;
  std::unique_ptr<CGstSinkPin> m_pin;
  std::mutex m_countLock;
  GstSinkCounts m_counts;
};
