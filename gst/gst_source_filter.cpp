/*
 * Feeds GstBuffers into a hosted filter graph through a single output pin and answers seeking
 * queries about them. A caller makes the filter with Create, gives the pin its one media type
 * before connecting, then pushes frames through DeliverBuffer, which wraps each in a media sample
 * and also moves the reported position. Position and duration are held as frame numbers under
 * m_posLock and turned into the current time format only on the way in or out. The media type is
 * guarded by m_pLock instead.
 */
#include "gst/gst_source_filter.h"

#include <new>

#include "gst/gst_media_sample.h"
#include "platform/com/com_ptr.h"
#include "platform/dshow/dshow_codes.h"

// ---- CGstSourcePin ----

CGstSourcePin::CGstSourcePin(CGstSourceFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseOutputPin("GStreamer source pin", filter, lock, phr, u"Out") {}

HRESULT CGstSourcePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualGUID(riid, IID_IMediaSeeking)) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

void CGstSourcePin::SetType(const CMediaType& type) {
  CAutoLock lock(m_pLock);
  m_type = type;
}

HRESULT CGstSourcePin::CheckMediaType(const CMediaType* pmt) {
  if (!pmt) return E_POINTER;
  // A type that was never set is not valid, so connections are refused until SetType has run.
  CAutoLock lock(m_pLock);
  return m_type.IsValid() && *pmt == m_type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CGstSourcePin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (!pMediaType) return E_POINTER;
  if (iPosition < 0) return E_INVALIDARG;
  CAutoLock lock(m_pLock);
  if (iPosition > 0 || !m_type.IsValid()) return VFW_S_NO_MORE_ITEMS;
  return pMediaType->Set(m_type);
}

HRESULT CGstSourcePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
  if (!pAlloc || !pRequest) return E_POINTER;
  ALLOCATOR_PROPERTIES request = *pRequest;
  // One buffer of one byte is enough, since DeliverBuffer sends samples that wrap the GstBuffers
  // and takes nothing from the allocator. The alignment is raised to at least 1 because an
  // allocator may refuse 0.
  request.cBuffers = 1;
  request.cbBuffer = 1;
  if (request.cbAlign < 1) request.cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  return pAlloc->SetProperties(&request, &actual);
}

HRESULT CGstSourcePin::DeliverBuffer(GstBuffer* buffer, REFERENCE_TIME start, REFERENCE_TIME stop, bool syncPoint,
                                     bool discontinuity) {
  // The sample gets a reference of its own, so the caller's stays with the caller.
  const auto sample = ComPtr<CGstMediaSample>::Attach(CGstMediaSample::Wrap(gst_buffer_ref(buffer), GST_MAP_READ));
  if (!sample) return E_OUTOFMEMORY;
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(syncPoint);
  sample->SetDiscontinuity(discontinuity);
  {
    // Recorded before Deliver, so a position query made during delivery already sees this frame:
    // start = 999999 gives 999999 / 333333 = 3. The lock ends with the block because such a query
    // takes it too.
    std::lock_guard<std::mutex> lock(m_posLock);
    m_currentFrame = start / kFrameClockStep;
  }
  return Deliver(sample.get());
}

void CGstSourcePin::SetDurationFrames(LONGLONG frames) {
  std::lock_guard<std::mutex> lock(m_posLock);
  m_durationFrames = frames;
}

// Any format other than TIME_FORMAT_FRAME is treated as media time: 30 frames become 9999990.
LONGLONG CGstSourcePin::FromFramesLocked(LONGLONG frames, const GUID& format) const {
  return IsEqualGUID(format, TIME_FORMAT_FRAME) ? frames : frames * kFrameClockStep;
}

// The division truncates, so a time inside a frame maps to that frame: 500000 / 333333 = 1.
LONGLONG CGstSourcePin::ToFramesLocked(LONGLONG value, const GUID& format) const {
  return IsEqualGUID(format, TIME_FORMAT_FRAME) ? value : value / kFrameClockStep;
}

HRESULT CGstSourcePin::GetDuration(LONGLONG* pDuration) {
  if (!pDuration) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_posLock);
  // An unknown length (a live source, a stream without a duration) is not guessed.
  if (m_durationFrames < 0) return E_NOTIMPL;
  *pDuration = FromFramesLocked(m_durationFrames, m_timeFormat);
  return S_OK;
}

// The stop is the end of the stream, so an unknown length fails here as well.
HRESULT CGstSourcePin::GetStopPosition(LONGLONG* pStop) { return GetDuration(pStop); }

HRESULT CGstSourcePin::GetCurrentPosition(LONGLONG* pCurrent) {
  if (!pCurrent) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_posLock);
  *pCurrent = FromFramesLocked(m_currentFrame, m_timeFormat);
  return S_OK;
}

HRESULT CGstSourcePin::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                         const GUID* pSourceFormat) {
  if (!pTarget) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_posLock);
  // A null format pointer stands for the current time format. Equal formats return the value
  // untouched, while a conversion between different ones goes through frames.
  const GUID target = pTargetFormat ? *pTargetFormat : m_timeFormat;
  const GUID source = pSourceFormat ? *pSourceFormat : m_timeFormat;
  if (!Supported(target) || !Supported(source)) return E_INVALIDARG;
  *pTarget = IsEqualGUID(target, source) ? Source : FromFramesLocked(ToFramesLocked(Source, source), target);
  return S_OK;
}

HRESULT CGstSourcePin::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG*, DWORD) {
  const DWORD mode = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
  if (mode == AM_SEEKING_NoPositioning) return S_OK;
  if (!pCurrent) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_posLock);
  // The value is read in the current time format. In media time, a relative move of 999999 from
  // frame 10 ends at frame 13.
  const LONGLONG frames = ToFramesLocked(*pCurrent, m_timeFormat);
  if (mode == AM_SEEKING_AbsolutePositioning) m_currentFrame = frames;
  else if (mode == AM_SEEKING_RelativePositioning) m_currentFrame += frames;
  else return E_INVALIDARG;
  return S_OK;
}

HRESULT CGstSourcePin::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  if (!pCurrent && !pStop) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_posLock);
  if (pCurrent) *pCurrent = FromFramesLocked(m_currentFrame, m_timeFormat);
  // Unlike GetDuration, an unknown length is reported as 0 here, so the current position can still
  // be returned.
  if (pStop) *pStop = FromFramesLocked(m_durationFrames < 0 ? 0 : m_durationFrames, m_timeFormat);
  return S_OK;
}

HRESULT CGstSourcePin::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  if (!pEarliest && !pLatest) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_posLock);
  if (pEarliest) *pEarliest = 0;
  // With an unknown length, the range ends at the frame last delivered or set.
  if (pLatest) *pLatest = FromFramesLocked(m_durationFrames < 0 ? m_currentFrame : m_durationFrames, m_timeFormat);
  return S_OK;
}

HRESULT CGstSourcePin::SetRate(double dRate) {
  // The negated comparison refuses NaN along with zero and negative rates.
  if (!(dRate > 0.0)) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(m_posLock);
  m_rate = dRate;
  return S_OK;
}

HRESULT CGstSourcePin::GetRate(double* pdRate) {
  if (!pdRate) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_posLock);
  *pdRate = m_rate;
  return S_OK;
}

HRESULT CGstSourcePin::GetPreroll(LONGLONG* pllPreroll) {
  if (!pllPreroll) return E_POINTER;
  *pllPreroll = 0;
  return S_OK;
}

// ---- CGstSourceFilter ----

CGstSourceFilter::CGstSourceFilter() : CBaseFilter("GStreamer source", nullptr, &m_csFilter, CLSID_HvpGstSource) {}

CGstSourceFilter::~CGstSourceFilter() = default;

HRESULT CGstSourceFilter::Create(CGstSourceFilter** ppFilter) {
  if (!ppFilter) return E_POINTER;
  *ppFilter = nullptr;
  auto* source = new (std::nothrow) CGstSourceFilter();
  if (!source) return E_OUTOFMEMORY;
  HRESULT hr = S_OK;
  source->m_pin.reset(new (std::nothrow) CGstSourcePin(source, &source->m_csFilter, &hr));
  // A failed allocation leaves hr at S_OK, hence the fallback to E_OUTOFMEMORY. The first
  // reference is only added below, so here the filter is deleted directly.
  if (!source->m_pin || FAILED(hr)) {
    delete source;
    return FAILED(hr) ? hr : E_OUTOFMEMORY;
  }
  source->AddRef();
  *ppFilter = source;
  return S_OK;
}

// The pin stays owned by the filter, and no reference is added for the caller.
CBasePin* CGstSourceFilter::GetPin(int n) { return n == 0 ? m_pin.get() : nullptr; }
