// Small filters built on the base classes for the base-class tests: a source with one output pin,
// a sink with one input pin, and a transform that inverts the bytes of RGB frames.
#pragma once
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/dshow/base_filter.h"
#include "platform/dshow/base_pin.h"
#include "platform/dshow/transform_filter.h"

namespace hvp_test {

HVP_DEFINE_GUID(CLSID_TestSource, 0x5E1F0001, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
HVP_DEFINE_GUID(CLSID_TestSink, 0x5E1F0002, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02);
HVP_DEFINE_GUID(CLSID_TestInvert, 0x5E1F0003, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03);

inline constexpr LONG kWidth = 8;
inline constexpr LONG kHeight = 2;

// Builds a complete video type for an 8 x 2 frame. RGB8 gets 8 bits per pixel and a 16-byte image;
// other subtypes, YUY2 and RGB32 included, get 24 bits, so rows of 24 bytes and 48 in all. The
// tests tell types apart by subtype, not by these sizes.
inline CMediaType VideoType(const GUID& subtype) {
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER vih{};
  // In units of 100 ns: 40 ms a frame, or 25 frames a second.
  vih.AvgTimePerFrame = 400000;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = kWidth;
  vih.bmiHeader.biHeight = kHeight;
  vih.bmiHeader.biBitCount = IsEqualGUID(subtype, MEDIASUBTYPE_RGB8) ? 8 : 24;
  vih.bmiHeader.biSizeImage = DIBSIZE(vih.bmiHeader);
  mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih));
  mt.SetSampleSize(vih.bmiHeader.biSizeImage);
  return mt;
}

inline bool ListHas(const std::vector<GUID>& list, const GUID& g) {
  for (const GUID& x : list)
    if (IsEqualGUID(x, g)) return true;
  return false;
}

// A pin's record of the subtypes its CheckMediaType was asked about.
struct TypeLog {
  // In the order asked, refused subtypes and repeats included, so a test can replay the whole
  // negotiation.
  std::vector<GUID> checked;
};

// The filter holds its pin by value and the pin's constructor takes the filter, so the constructor
// is defined below, once CSourceFilter is complete and converts to its base.
class CSourceFilter;

class CSourcePin : public CBaseOutputPin {
 public:
  CSourcePin(CSourceFilter* filter, CCritSec* lock, HRESULT* phr);
  // Logs before answering, so refusals are recorded too. A refusal is S_FALSE, which SUCCEEDED()
  // lets through: compare with S_OK.
  HRESULT CheckMediaType(const CMediaType* pmt) override {
    log.checked.push_back(pmt->subtype);
    return ListHas(accepts, pmt->subtype) ? S_OK : S_FALSE;
  }
  HRESULT GetMediaType(int i, CMediaType* pmt) override {
    if (i < 0) return E_INVALIDARG;
    // The end of the list is a success code as well, so a caller walking the proposals has to stop
    // on anything but S_OK.
    if (i >= static_cast<int>(proposes.size())) return VFW_S_NO_MORE_ITEMS;
    *pmt = VideoType(proposes[i]);
    return S_OK;
  }
  // Replaces whatever was requested with a single buffer. A source that still holds its sample
  // therefore blocks when it asks for another, which the allocator test relies on; 4096 bytes is
  // ample for the 48-byte frame.
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) override {
    req->cBuffers = 1;
    req->cbBuffer = 4096;
    ALLOCATOR_PROPERTIES got{};
    return alloc->SetProperties(req, &got);
  }
  std::vector<GUID> proposes;
  std::vector<GUID> accepts;
  TypeLog log;
};

class CSourceFilter : public CBaseFilter {
 public:
  CSourceFilter() : CBaseFilter("source", nullptr, &m_lock, CLSID_TestSource), pin(this, &m_lock, nullptr) {}
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &pin : nullptr; }
  // Declared before the pin, which is given its address: members are built in this order and
  // destroyed in reverse, so the lock outlives the pin.
  CCritSec m_lock;
  CSourcePin pin;
};

inline CSourcePin::CSourcePin(CSourceFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseOutputPin("source pin", filter, lock, phr, u"Out") {}

class CSinkFilter;

class CSinkPin : public CBaseInputPin {
 public:
  CSinkPin(CSinkFilter* filter, CCritSec* lock, HRESULT* phr);
  HRESULT CheckMediaType(const CMediaType* pmt) override {
    log.checked.push_back(pmt->subtype);
    return ListHas(accepts, pmt->subtype) ? S_OK : S_FALSE;
  }
  HRESULT GetMediaType(int i, CMediaType* pmt) override {
    if (i < 0) return E_INVALIDARG;
    if (i >= static_cast<int>(proposes.size())) return VFW_S_NO_MORE_ITEMS;
    *pmt = VideoType(proposes[i]);
    return S_OK;
  }
  // The base class goes first: it decides whether the sample may come in and fills in the
  // properties read below. Anything but S_OK, S_FALSE included, is handed back and nothing is
  // recorded.
  HRESULT Receive(IMediaSample* sample) override {
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    std::lock_guard<std::mutex> lock(m_received);
    // One entry goes into props and one into frames for each accepted sample, so the same index
    // means the same sample in both.
    props.push_back(*SampleProps());
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // The bytes are copied because the buffer returns to its allocator for reuse once the sample
    // is released.
    frames.emplace_back(data, data + sample->GetActualDataLength());
    return S_OK;
  }
  // Counts without calling the base class, whereas BeginFlush counts and then lets the base do its
  // work.
  HRESULT EndOfStream() override {
    ++endOfStreams;
    return S_OK;
  }
  HRESULT BeginFlush() override {
    ++beginFlushes;
    return CBaseInputPin::BeginFlush();
  }
  std::vector<GUID> proposes;
  std::vector<GUID> accepts;
  TypeLog log;
  std::mutex m_received;
  std::vector<AM_SAMPLE2_PROPERTIES> props;
  std::vector<std::vector<BYTE>> frames;
  int endOfStreams = 0;
  int beginFlushes = 0;
};

class CSinkFilter : public CBaseFilter {
 public:
  CSinkFilter() : CBaseFilter("sink", nullptr, &m_lock, CLSID_TestSink), pin(this, &m_lock, nullptr) {}
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &pin : nullptr; }
  CCritSec m_lock;
  CSinkPin pin;
};

inline CSinkPin::CSinkPin(CSinkFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin("sink pin", filter, lock, phr, u"In") {}

// Takes RGB8 and RGB24 video and gives the same type out, every byte inverted.
class CInvertFilter : public CVideoTransformFilter {
 public:
  CInvertFilter() : CVideoTransformFilter("invert", nullptr, CLSID_TestInvert) {}
  HRESULT CheckInputType(const CMediaType* mt) override {
    if (!IsEqualGUID(mt->majortype, MEDIATYPE_Video)) return VFW_E_TYPE_NOT_ACCEPTED;
    if (!IsEqualGUID(mt->subtype, MEDIASUBTYPE_RGB24) && !IsEqualGUID(mt->subtype, MEDIASUBTYPE_RGB8))
      return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
  }
  // Compares subtypes alone, as the bytes are inverted in place and neither size nor layout
  // changes.
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
    return IsEqualGUID(in->subtype, out->subtype) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Offers one type, the input's current one, so the output has something to propose only after
  // the input is connected.
  HRESULT GetMediaType(int i, CMediaType* pmt) override {
    if (i < 0) return E_INVALIDARG;
    if (i > 0) return VFW_S_NO_MORE_ITEMS;
    *pmt = m_pInput->CurrentMediaType();
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) override {
    req->cBuffers = 1;
    req->cbBuffer = 4096;
    ALLOCATOR_PROPERTIES got{};
    return alloc->SetProperties(req, &got);
  }
  // Works on bytes, not pixels, so RGB8 and RGB24 take the same path: 0x0F becomes 0xF0. The
  // output buffer must hold as many bytes as the input carries, and the length set at the end
  // tells the receiver how many count.
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    in->GetPointer(&src);
    out->GetPointer(&dst);
    LONG n = in->GetActualDataLength();
    for (LONG i = 0; i < n; ++i) dst[i] = static_cast<BYTE>(~src[i]);
    return out->SetActualDataLength(n);
  }
  // Counts starts, and StopStreaming counts stops, so tests can check that a change of state
  // starts or stops streaming just once.
  HRESULT StartStreaming() override {
    ++starts;
    return S_OK;
  }
  HRESULT StopStreaming() override {
    ++stops;
    return S_OK;
  }
  int starts = 0;
  int stops = 0;
};

}  // namespace hvp_test
