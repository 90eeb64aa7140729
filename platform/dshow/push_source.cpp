/*
 * Produces a stream of numbered frames by asking a configured callback for each one. Create checks
 * the configuration and builds the filter with its single pin; the pin draws its types, buffer
 * sizes and length from that configuration, and FillBuffer turns the current frame number into
 * times and a filled sample. Positions are kept as frame numbers. Once the pin is built, the
 * position and the type's frame duration are shared between threads under m_posLock, which the
 * methods ending in Locked rely on their caller to hold.
 */
#include "platform/dshow/push_source.h"

#include <algorithm>
#include <new>

namespace {
// In units of 100 ns: about 33.3 ms, or 30 frames a second.
constexpr REFERENCE_TIME kDefaultFrameDuration = 333333;

// Zero means that the type names no duration, and FrameDurationLocked then falls back to the
// default. The size check keeps a short format block from being read as a whole header.
REFERENCE_TIME TypeFrameDuration(const AM_MEDIA_TYPE& mt) {
  if (IsEqualGUID(mt.formattype, FORMAT_VideoInfo) && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
    return reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->AvgTimePerFrame;
  return 0;
}

// biSizeImage may be zero for uncompressed bitmaps, so the size is then computed from the
// dimensions: 320 x 240 at 24 bits gives 960 * 240 = 230400 bytes.
LONG TypeSampleSize(const AM_MEDIA_TYPE& mt) {
  if (mt.lSampleSize) return static_cast<LONG>(mt.lSampleSize);
  if (IsEqualGUID(mt.formattype, FORMAT_VideoInfo) && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    const BITMAPINFOHEADER& bih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
    return static_cast<LONG>(bih.biSizeImage ? bih.biSizeImage : DIBSIZE(bih));
  }
  return 0;
}
}  // namespace

// ---- CPushSource ----

CPushSource::CPushSource(PushSourceConfig config)
    : CBaseFilter("Push source", nullptr, &m_csFilter, CLSID_HvpPushSource), m_config(std::move(config)) {}

CPushSource::~CPushSource() = default;

HRESULT CPushSource::Create(PushSourceConfig config, IBaseFilter** ppFilter) {
  if (!ppFilter) return E_POINTER;
  *ppFilter = nullptr;
  // The pin's constructor takes the first type and FillBuffer calls the provider without testing
  // either, so both must be present here. A frame count of zero is allowed.
  if (config.types.empty() || !config.provider || config.frameCount < 0 || config.buffers < 1)
    return E_INVALIDARG;
  auto* source = new (std::nothrow) CPushSource(std::move(config));
  if (!source) return E_OUTOFMEMORY;
  HRESULT hr = S_OK;
  // The pin's constructor reads the filter's configuration, so the filter has to exist first. The
  // filter owns the pin from here on.
  source->m_pin.reset(new (std::nothrow) CPushSourcePin(source, &source->m_csFilter, &hr));
  if (!source->m_pin || FAILED(hr)) {
    delete source;
    return source ? hr : E_OUTOFMEMORY;
  }
  *ppFilter = static_cast<IBaseFilter*>(source);
  source->AddRef();
  return S_OK;
}

CBasePin* CPushSource::GetPin(int n) { return n == 0 ? m_pin.get() : nullptr; }

// ---- CPushSourcePin ----

CPushSourcePin::CPushSourcePin(CPushSource* filter, CCritSec* lock, HRESULT* phr)
    : CSourceStream("Push source pin", filter, lock, phr, u"Out"), m_source(filter) {
  // The leading true marks a position counted in frames: a source of 100 frames starts with
  // current 0 and stop 100.
  m_stop = SourcePosition{true, filter->Config().frameCount};
  m_current = SourcePosition{true, 0};
  // Until a connection sets a type, the first one offered supplies the duration.
  m_typeFrameDuration = TypeFrameDuration(filter->Config().types.front());
}

// The thread calls FillBuffer on this class, so it must end before this part of the object is
// destroyed; the base destructor would be too late.
CPushSourcePin::~CPushSourcePin() { StopThread(); }

HRESULT CPushSourcePin::CheckMediaType(const CMediaType* pmt) {
  if (!pmt) return E_POINTER;
  for (const CMediaType& t : m_source->Config().types)
    if (t == *pmt) return S_OK;
  return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CPushSourcePin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (!pMediaType) return E_POINTER;
  if (iPosition < 0) return E_INVALIDARG;
  const auto& types = m_source->Config().types;
  // This is a success code, so a caller listing the types must compare with S_OK and not use
  // SUCCEEDED.
  if (static_cast<size_t>(iPosition) >= types.size()) return VFW_S_NO_MORE_ITEMS;
  return pMediaType->Set(types[static_cast<size_t>(iPosition)]);
}

HRESULT CPushSourcePin::SetMediaType(const CMediaType* pmt) {
  const HRESULT hr = CSourceStream::SetMediaType(pmt);
  if (SUCCEEDED(hr)) {
    std::lock_guard<std::mutex> lock(m_posLock);
    m_typeFrameDuration = TypeFrameDuration(*pmt);
  }
  return hr;
}

HRESULT CPushSourcePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
  if (!pAlloc || !pRequest) return E_POINTER;
  const PushSourceConfig& config = m_source->Config();
  ALLOCATOR_PROPERTIES want = *pRequest;
  want.cBuffers = config.buffers;
  // A configured size replaces the type's size, but a larger size already in the request wins:
  // 1000 configured and 4096 requested gives 4096.
  want.cbBuffer = std::max(config.bufferSize ? config.bufferSize : TypeSampleSize(m_mt), pRequest->cbBuffer);
  if (want.cbBuffer <= 0) want.cbBuffer = 1;
  if (want.cbAlign <= 0) want.cbAlign = 1;
  ALLOCATOR_PROPERTIES got{};
  const HRESULT hr = pAlloc->SetProperties(&want, &got);
  if (FAILED(hr)) return hr;
  // A buffer count other than the one asked for would change how the source waits on its buffers.
  if (got.cBuffers != want.cBuffers || got.cbBuffer < want.cbBuffer) return E_FAIL;
  return S_OK;
}

REFERENCE_TIME CPushSourcePin::FrameDurationLocked() const {
  const REFERENCE_TIME configured = m_source->Config().frameDuration;
  if (configured > 0) return configured;
  return m_typeFrameDuration > 0 ? m_typeFrameDuration : kDefaultFrameDuration;
}

LONGLONG CPushSourcePin::DurationLocked(bool frames) const {
  const LONGLONG count = m_source->Config().frameCount;
  // For example, 100 frames of 333333 last 33333300 units, about 3.3 seconds.
  return frames ? count : count * FrameDurationLocked();
}

SourcePosition CPushSourcePin::NormalizeLocked(const SourcePosition& p) const {
  return SourcePosition{true, ToFormatLocked(p, TIME_FORMAT_FRAME)};
}

HRESULT CPushSourcePin::FillBuffer(IMediaSample* pSample, SourceFrame* pFrame) {
  LONGLONG n;
  {
    // The number and both times are taken in one locked step, so a seek cannot mix them. Frame 3
    // at 333333 runs from 999999 to 1333332. The lock is released before the provider runs, so
    // slow provider code does not hold up a seek.
    std::lock_guard<std::mutex> lock(m_posLock);
    n = m_current.value;
    const REFERENCE_TIME duration = FrameDurationLocked();
    pFrame->index = n;
    pFrame->start = n * duration;
    pFrame->stop = (n + 1) * duration;
  }
  PushFrame frame;
  BYTE* buffer = nullptr;
  pSample->GetPointer(&buffer);
  frame.buffer = buffer;
  frame.capacity = pSample->GetSize();
  frame.length = frame.capacity;
  frame.discontinuity = pFrame->discontinuity;
  if (!m_source->Config().provider(n, frame)) return S_FALSE;
  // The provider may change the flag; it goes back to the caller through pFrame and is not set on
  // the sample here.
  pFrame->discontinuity = frame.discontinuity;
  // A length outside the buffer is brought into range: with a capacity of 4096, 5000 becomes 4096
  // and -1 becomes 0.
  HRESULT hr = pSample->SetActualDataLength(std::clamp(frame.length, LONG{0}, frame.capacity));
  if (SUCCEEDED(hr)) hr = pSample->SetSyncPoint(frame.syncPoint);
  if (SUCCEEDED(hr)) hr = pSample->SetPreroll(frame.preroll);
  if (SUCCEEDED(hr) && frame.mediaType) {
    // The downstream pin is asked first; a type it refuses ends the stream with an error.
    IPin* peer = GetConnected();
    hr = peer && peer->QueryAccept(frame.mediaType) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    if (SUCCEEDED(hr)) hr = pSample->SetMediaType(const_cast<AM_MEDIA_TYPE*>(frame.mediaType));
    if (SUCCEEDED(hr)) {
      std::lock_guard<std::mutex> lock(m_posLock);
      // This frame's times were computed above with the old duration; the new one counts from the
      // next frame, and only when the configuration sets none.
      m_typeFrameDuration = TypeFrameDuration(*frame.mediaType);
    }
  }
  return FAILED(hr) ? hr : S_OK;
}
