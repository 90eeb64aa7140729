#include "platform/dshow/push_source.h"

#include <algorithm>
#include <new>

namespace {
constexpr REFERENCE_TIME kDefaultFrameDuration = 333333;
// DeliverFrame: downstream took no more (a success code, so no error is reported).
constexpr HRESULT kDeliveryStopped = 2;

REFERENCE_TIME TypeFrameDuration(const AM_MEDIA_TYPE& mt) {
  if (IsEqualGUID(mt.formattype, FORMAT_VideoInfo) && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
    return reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->AvgTimePerFrame;
  return 0;
}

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
  if (config.types.empty() || !config.provider || config.frameCount < 0 || config.buffers < 1)
    return E_INVALIDARG;
  auto* source = new (std::nothrow) CPushSource(std::move(config));
  if (!source) return E_OUTOFMEMORY;
  HRESULT hr = S_OK;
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
    : CBaseOutputPin("Push source pin", filter, lock, phr, u"Out"),
      m_source(filter),
      m_stopFrame(filter->Config().frameCount) {
  m_typeFrameDuration = TypeFrameDuration(filter->Config().types.front());
}

CPushSourcePin::~CPushSourcePin() { StopWorker(); }

HRESULT CPushSourcePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualGUID(riid, IID_IMediaSeeking)) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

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
  if (static_cast<size_t>(iPosition) >= types.size()) return VFW_S_NO_MORE_ITEMS;
  return pMediaType->Set(types[static_cast<size_t>(iPosition)]);
}

HRESULT CPushSourcePin::SetMediaType(const CMediaType* pmt) {
  const HRESULT hr = CBaseOutputPin::SetMediaType(pmt);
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

HRESULT CPushSourcePin::Active() {
  const HRESULT hr = CBaseOutputPin::Active();
  if (FAILED(hr)) return hr;
  StopWorker();
  {
    std::lock_guard<std::mutex> lock(m_threadLock);
    m_exit = false;
    m_holdRequested = false;
    m_parked = false;
  }
  m_worker = std::thread([this] { Worker(); });
  return S_OK;
}

void CPushSourcePin::StopWorker() {
  {
    std::lock_guard<std::mutex> lock(m_threadLock);
    m_exit = true;
  }
  m_threadWake.notify_all();
  if (m_worker.joinable()) m_worker.join();
}

HRESULT CPushSourcePin::Inactive() {
  {
    std::lock_guard<std::mutex> lock(m_threadLock);
    m_exit = true;
  }
  m_threadWake.notify_all();
  // Decommitting wakes a thread waiting for a buffer; only then can it see the request to exit.
  const HRESULT hr = CBaseOutputPin::Inactive();
  if (m_worker.joinable()) m_worker.join();
  return hr;
}

void CPushSourcePin::Worker() {
  bool newSegment = true;
  bool streaming = true;  // false after the end of the stream or a delivery failure
  bool firstOfSegment = true;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m_threadLock);
      // Idle (stream over) threads wait here for a seek or the stop.
      if (!streaming && !m_holdRequested && !m_exit)
        m_threadWake.wait(lock, [this] { return m_holdRequested || m_exit; });
      if (m_holdRequested && !m_exit) {
        m_parked = true;
        m_threadWake.notify_all();
        m_threadWake.wait(lock, [this] { return !m_holdRequested || m_exit; });
        m_parked = false;
        newSegment = true;
        streaming = true;
      }
      if (m_exit) return;
    }
    LONGLONG n, stop, generation;
    REFERENCE_TIME segmentStart, segmentStop;
    double rate;
    {
      std::lock_guard<std::mutex> lock(m_posLock);
      n = m_nextFrame;
      stop = m_stopFrame;
      generation = m_generation;
      const REFERENCE_TIME duration = FrameDurationLocked();
      segmentStart = m_segmentStart * duration;
      segmentStop = m_stopFrame * duration;
      rate = m_rate;
    }
    if (newSegment) {
      DeliverNewSegment(segmentStart, segmentStop, rate);
      newSegment = false;
      firstOfSegment = true;
    }
    if (n >= stop) {
      DeliverEndOfStream();
      streaming = false;
      continue;
    }
    const HRESULT hr = DeliverFrame(n, generation, firstOfSegment);
    if (hr == S_OK) {
      firstOfSegment = false;
      continue;
    }
    streaming = false;
    // A frame this source could not make is reported before the stream is ended, so that the
    // application learns of the abort first; the provider's end is just the end.
    if (FAILED(hr)) m_source->NotifyEvent(EC_ERRORABORT, hr, 0);
    if (hr == S_FALSE || FAILED(hr)) DeliverEndOfStream();
  }
}

HRESULT CPushSourcePin::DeliverFrame(LONGLONG n, LONGLONG generation, bool firstOfSegment) {
  IMediaSample* sample = nullptr;
  HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
  // No buffer: the allocator was decommitted by a stop.
  if (FAILED(hr)) return kDeliveryStopped;
  PushFrame frame;
  BYTE* buffer = nullptr;
  sample->GetPointer(&buffer);
  frame.buffer = buffer;
  frame.capacity = sample->GetSize();
  frame.length = frame.capacity;
  frame.discontinuity = firstOfSegment;
  if (!m_source->Config().provider(n, frame)) {
    sample->Release();
    return S_FALSE;
  }
  REFERENCE_TIME start, end;
  {
    std::lock_guard<std::mutex> lock(m_posLock);
    const REFERENCE_TIME duration = FrameDurationLocked();
    start = static_cast<REFERENCE_TIME>(static_cast<double>((n - m_segmentStart) * duration) / m_rate);
    end = static_cast<REFERENCE_TIME>(static_cast<double>((n + 1 - m_segmentStart) * duration) / m_rate);
  }
  LONGLONG mediaStart = n, mediaEnd = n + 1;
  hr = sample->SetActualDataLength(std::clamp(frame.length, LONG{0}, frame.capacity));
  if (SUCCEEDED(hr)) hr = sample->SetTime(&start, &end);
  if (SUCCEEDED(hr)) hr = sample->SetMediaTime(&mediaStart, &mediaEnd);
  if (SUCCEEDED(hr)) hr = sample->SetSyncPoint(frame.syncPoint);
  if (SUCCEEDED(hr)) hr = sample->SetDiscontinuity(frame.discontinuity);
  if (SUCCEEDED(hr)) hr = sample->SetPreroll(frame.preroll);
  if (SUCCEEDED(hr) && frame.mediaType) {
    // The downstream pin is asked first; a type it refuses ends the stream with an error.
    IPin* peer = GetConnected();
    hr = peer && peer->QueryAccept(frame.mediaType) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    if (SUCCEEDED(hr)) hr = sample->SetMediaType(const_cast<AM_MEDIA_TYPE*>(frame.mediaType));
    if (SUCCEEDED(hr)) {
      std::lock_guard<std::mutex> lock(m_posLock);
      m_typeFrameDuration = TypeFrameDuration(*frame.mediaType);
    }
  }
  if (FAILED(hr)) {
    sample->Release();
    return hr;
  }
  hr = Deliver(sample);
  sample->Release();
  // Downstream refused the sample (stopping, flushing, or failing): this source stops pushing and
  // leaves any report to the filter that refused.
  if (hr != S_OK) return kDeliveryStopped;
  std::lock_guard<std::mutex> lock(m_posLock);
  // A seek that came in meanwhile has already chosen the next frame.
  if (m_generation == generation) m_nextFrame = n + 1;
  return S_OK;
}

// ---- IMediaSeeking ----

LONGLONG CPushSourcePin::ToFramesLocked(LONGLONG v, const GUID& format) const {
  return IsEqualGUID(format, TIME_FORMAT_FRAME) ? v : v / FrameDurationLocked();
}

LONGLONG CPushSourcePin::FromFramesLocked(LONGLONG frames, const GUID& format) const {
  return IsEqualGUID(format, TIME_FORMAT_FRAME) ? frames : frames * FrameDurationLocked();
}

HRESULT CPushSourcePin::GetDuration(LONGLONG* pDuration) {
  if (!pDuration) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_posLock);
  *pDuration = FromFramesLocked(m_source->Config().frameCount, m_timeFormat);
  return S_OK;
}

HRESULT CPushSourcePin::GetStopPosition(LONGLONG* pStop) {
  if (!pStop) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_posLock);
  *pStop = FromFramesLocked(m_stopFrame, m_timeFormat);
  return S_OK;
}

HRESULT CPushSourcePin::GetCurrentPosition(LONGLONG* pCurrent) {
  if (!pCurrent) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_posLock);
  *pCurrent = FromFramesLocked(m_nextFrame, m_timeFormat);
  return S_OK;
}

HRESULT CPushSourcePin::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  if (!pCurrent && !pStop) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_posLock);
  if (pCurrent) *pCurrent = FromFramesLocked(m_nextFrame, m_timeFormat);
  if (pStop) *pStop = FromFramesLocked(m_stopFrame, m_timeFormat);
  return S_OK;
}

HRESULT CPushSourcePin::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  if (!pEarliest && !pLatest) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_posLock);
  if (pEarliest) *pEarliest = 0;
  if (pLatest) *pLatest = FromFramesLocked(m_source->Config().frameCount, m_timeFormat);
  return S_OK;
}

HRESULT CPushSourcePin::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                          const GUID* pSourceFormat) {
  if (!pTarget) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_posLock);
  const GUID target = pTargetFormat ? *pTargetFormat : m_timeFormat;
  const GUID source = pSourceFormat ? *pSourceFormat : m_timeFormat;
  if (!Supported(target) || !Supported(source)) return E_INVALIDARG;
  *pTarget = FromFramesLocked(ToFramesLocked(Source, source), target);
  if (IsEqualGUID(target, source)) *pTarget = Source;
  return S_OK;
}

HRESULT CPushSourcePin::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) {
  const DWORD currentMode = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
  const DWORD stopMode = dwStopFlags & AM_SEEKING_PositioningBitsMask;
  if ((currentMode && !pCurrent) || (stopMode && !pStop)) return E_POINTER;
  std::lock_guard<std::mutex> seekLock(m_seekLock);
  const LONGLONG length = m_source->Config().frameCount;
  LONGLONG newCurrent, newStop;
  {
    std::lock_guard<std::mutex> lock(m_posLock);
    newCurrent = m_nextFrame;
    newStop = m_stopFrame;
    if (currentMode == AM_SEEKING_AbsolutePositioning) newCurrent = ToFramesLocked(*pCurrent, m_timeFormat);
    else if (currentMode != AM_SEEKING_NoPositioning) newCurrent += ToFramesLocked(*pCurrent, m_timeFormat);
    if (stopMode == AM_SEEKING_AbsolutePositioning) newStop = ToFramesLocked(*pStop, m_timeFormat);
    else if (stopMode == AM_SEEKING_RelativePositioning) newStop += ToFramesLocked(*pStop, m_timeFormat);
    else if (stopMode == AM_SEEKING_IncrementalPositioning) newStop = newCurrent + ToFramesLocked(*pStop, m_timeFormat);
    newCurrent = std::clamp<LONGLONG>(newCurrent, 0, length);
    newStop = std::clamp<LONGLONG>(newStop, 0, length);
  }
  if (currentMode == AM_SEEKING_NoPositioning) {
    // Moving only the end needs no flush: the thread reads it before every frame.
    std::lock_guard<std::mutex> lock(m_posLock);
    m_stopFrame = newStop;
  } else {
    bool running;
    {
      std::lock_guard<std::mutex> lock(m_threadLock);
      running = m_worker.joinable() && !m_exit;
      if (running) m_holdRequested = true;
    }
    if (running) {
      // Flushing first frees a thread blocked downstream or on a buffer, then it parks.
      DeliverBeginFlush();
      std::unique_lock<std::mutex> lock(m_threadLock);
      m_threadWake.notify_all();
      m_threadWake.wait(lock, [this] { return m_parked || m_exit; });
    }
    {
      std::lock_guard<std::mutex> lock(m_posLock);
      m_nextFrame = newCurrent;
      m_segmentStart = newCurrent;
      m_stopFrame = newStop;
      ++m_generation;
    }
    if (running) {
      DeliverEndFlush();
      std::lock_guard<std::mutex> lock(m_threadLock);
      m_holdRequested = false;
      m_threadWake.notify_all();
    }
  }
  std::lock_guard<std::mutex> lock(m_posLock);
  if (pCurrent && (dwCurrentFlags & AM_SEEKING_ReturnTime)) *pCurrent = FromFramesLocked(newCurrent, m_timeFormat);
  if (pStop && (dwStopFlags & AM_SEEKING_ReturnTime)) *pStop = FromFramesLocked(newStop, m_timeFormat);
  return S_OK;
}

HRESULT CPushSourcePin::SetRate(double dRate) {
  if (!(dRate > 0.0)) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(m_posLock);
  m_rate = dRate;
  return S_OK;
}

HRESULT CPushSourcePin::GetRate(double* pdRate) {
  if (!pdRate) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_posLock);
  *pdRate = m_rate;
  return S_OK;
}

HRESULT CPushSourcePin::GetPreroll(LONGLONG* pllPreroll) {
  if (!pllPreroll) return E_POINTER;
  *pllPreroll = 0;
  return S_OK;
}
