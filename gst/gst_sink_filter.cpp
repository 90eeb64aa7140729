/*
 * Ends the graph: takes the filter's uncompressed frames and passes each on as a GstBuffer through
 * a callback. The pin offers upstream an allocator of GstBuffer-backed samples, so Receive can
 * usually pass on the buffer itself and copies only samples from elsewhere. The pin also counts
 * frames and stream events in the filter's m_counts, under m_countLock, for Counts to read.
 */
#include "gst/gst_sink_filter.h"

#include <new>

#include "gst/gst_buffer_allocator.h"
#include "gst/gst_media_sample.h"
#include "platform/dshow/dshow_codes.h"

// ---- CGstSinkPin ----

CGstSinkPin::CGstSinkPin(CGstSinkFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin("GStreamer sink pin", filter, lock, phr, u"In"), m_sink(filter) {}

HRESULT CGstSinkPin::CheckMediaType(const CMediaType* pmt) {
  if (!pmt) return E_POINTER;
  // The length test has to come before the cast below, which reads the whole header.
  if (!IsEqualGUID(pmt->majortype, MEDIATYPE_Video) || !IsEqualGUID(pmt->formattype, FORMAT_VideoInfo) ||
      !pmt->pbFormat || pmt->cbFormat < sizeof(VIDEOINFOHEADER))
    return VFW_E_TYPE_NOT_ACCEPTED;
  const BITMAPINFOHEADER& bih = reinterpret_cast<const VIDEOINFOHEADER*>(pmt->pbFormat)->bmiHeader;
  if (bih.biCompression != BI_RGB || (bih.biBitCount != 8 && bih.biBitCount != 24)) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CGstSinkPin::GetAllocator(IMemAllocator** ppAllocator) {
  if (!ppAllocator) return E_POINTER;
  CAutoLock lock(m_pLock);
  // Made on first request and then kept, so later calls return the same allocator.
  if (!m_pAllocator) {
    const HRESULT hr = CGstBufferAllocator::Create(&m_pAllocator);
    if (FAILED(hr)) return hr;
  }
  return m_pAllocator.CopyTo(ppAllocator);
}

HRESULT CGstSinkPin::Receive(IMediaSample* pSample) {
  HRESULT hr = CBaseInputPin::Receive(pSample);
  // A flushing pin answers S_FALSE, which FAILED would let through; the frame is dropped without
  // being counted.
  if (hr != S_OK) return hr;
  const LONG length = pSample->GetActualDataLength();
  GstBuffer* buffer = GstBufferOfSample(pSample);
  bool copied = false;
  if (buffer) {
    // The sample keeps its own reference; this one is for the callback, so the buffer outlives the
    // sample.
    buffer = gst_buffer_ref(buffer);
  } else {
    // The filter took its buffers from an allocator of its own: the one copy left.
    BYTE* data = nullptr;
    if (FAILED(pSample->GetPointer(&data)) || !data || length < 0) return E_UNEXPECTED;
    buffer = gst_buffer_new_memdup(data, static_cast<gsize>(length));
    copied = true;
  }
  if (length >= 0 && static_cast<gsize>(length) < gst_buffer_get_size(buffer))
    gst_buffer_set_size(buffer, length);
  {
    // The lock ends with this block, so the callback below runs without it.
    std::lock_guard<std::mutex> lock(m_sink->m_countLock);
    ++m_sink->m_counts.samples;
    if (copied) ++m_sink->m_counts.copied;
  }
  // The callback takes over the reference, whether the buffer was shared or copied.
  m_sink->m_onFrame(buffer);
  return S_OK;
}

HRESULT CGstSinkPin::EndOfStream() {
  const HRESULT hr = CheckStreaming();
  // A refused end of stream is not counted, whereas the flush and segment calls below count
  // whatever the base class returns.
  if (hr != S_OK) return hr;
  std::lock_guard<std::mutex> lock(m_sink->m_countLock);
  ++m_sink->m_counts.endOfStream;
  return S_OK;
}

HRESULT CGstSinkPin::BeginFlush() {
  const HRESULT hr = CBaseInputPin::BeginFlush();
  std::lock_guard<std::mutex> lock(m_sink->m_countLock);
  ++m_sink->m_counts.beginFlush;
  return hr;
}

HRESULT CGstSinkPin::EndFlush() {
  const HRESULT hr = CBaseInputPin::EndFlush();
  std::lock_guard<std::mutex> lock(m_sink->m_countLock);
  ++m_sink->m_counts.endFlush;
  return hr;
}

HRESULT CGstSinkPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  const HRESULT hr = CBaseInputPin::NewSegment(tStart, tStop, dRate);
  std::lock_guard<std::mutex> lock(m_sink->m_countLock);
  ++m_sink->m_counts.newSegment;
  return hr;
}

// ---- CGstSinkFilter ----

CGstSinkFilter::CGstSinkFilter(GstFrameCallback onFrame)
    : CBaseFilter("GStreamer sink", nullptr, &m_csFilter, CLSID_HvpGstSink), m_onFrame(std::move(onFrame)) {}

CGstSinkFilter::~CGstSinkFilter() = default;

HRESULT CGstSinkFilter::Create(GstFrameCallback onFrame, CGstSinkFilter** ppFilter) {
  if (!ppFilter) return E_POINTER;
  *ppFilter = nullptr;
  if (!onFrame) return E_INVALIDARG;
  auto* sink = new (std::nothrow) CGstSinkFilter(std::move(onFrame));
  if (!sink) return E_OUTOFMEMORY;
  HRESULT hr = S_OK;
  sink->m_pin.reset(new (std::nothrow) CGstSinkPin(sink, &sink->m_csFilter, &hr));
  // A pin can be allocated and still report failure through hr, while a failed allocation leaves
  // hr at S_OK; the return below tells them apart.
  if (!sink->m_pin || FAILED(hr)) {
    delete sink;
    return FAILED(hr) ? hr : E_OUTOFMEMORY;
  }
  sink->AddRef();
  *ppFilter = sink;
  return S_OK;
}

CBasePin* CGstSinkFilter::GetPin(int n) { return n == 0 ? m_pin.get() : nullptr; }

GstSinkCounts CGstSinkFilter::Counts() {
  // Samples and copies are counted under one lock, so a snapshot cannot show more copies than
  // samples.
  std::lock_guard<std::mutex> lock(m_countLock);
  return m_counts;
}
