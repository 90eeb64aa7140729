/*
 * Connects the filter's two pins to the filter: each negotiation step asks the filter and also
 * runs the DirectShow base class, and the filter can refuse before the base class acts. The input
 * must be connected first, because the output pin's types are proposed and checked against the
 * input's current type. Samples pass through under the receive lock, while flushes and the
 * end-of-stream check take the filter lock. Seeking calls on the output pin go upstream through a
 * pass-through object made on first request. On the way, durations and seeks are also noted as
 * frame counts in m_framePosition.
 */
#include "filter/deinterlace_pins.h"

#include <cstring>

#include "filter/video_filter_base.h"
#include "platform/com/task_mem.h"
#include "platform/dshow/dshow_codes.h"
#include "platform/dshow/pos_pass_thru.h"

namespace {

// A task-memory copy of a pin id for QueryId.
HRESULT CopyPinId(const char16_t* id, LPWSTR* out) {
  if (!out) return E_POINTER;
  // The extra unit is the terminating zero, which the memcpy then copies with the text: u"In"
  // takes (2 + 1) * 2 = 6 bytes.
  const size_t bytes = (std::char_traits<char16_t>::length(id) + 1) * sizeof(char16_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, id, bytes);
  return S_OK;
}

}  // namespace

// ---- input pin ----

CDeinterlaceInputPin::CDeinterlaceInputPin(CVideoFilterBase* filter, HRESULT* phr)
    : CBaseInputPin(nullptr, filter, filter->FilterLock(), phr, u"XForm In"), m_pFilter(filter) {}

// The id differs from the pin's name, "XForm In". The caller owns the returned string and frees it
// with CoTaskMemFree.
HRESULT CDeinterlaceInputPin::QueryId(LPWSTR* id) { return CopyPinId(u"In", id); }

HRESULT CDeinterlaceInputPin::CheckConnect(IPin* pin) {
  const HRESULT hr = m_pFilter->CheckConnect(PINDIR_INPUT, pin);
  if (FAILED(hr)) return hr;
  return CBasePin::CheckConnect(pin);
}

HRESULT CDeinterlaceInputPin::BreakConnect() {
  // The filter goes first: for the input it resets its frame format and disconnects the output pin
  // and its peer, so the downstream link is gone before the base class ends this one.
  m_pFilter->BreakConnect(PINDIR_INPUT);
  return CBaseInputPin::BreakConnect();
}

HRESULT CDeinterlaceInputPin::CompleteConnect(IPin* pin) {
  const HRESULT hr = m_pFilter->CompleteConnect(PINDIR_INPUT, pin);
  if (FAILED(hr)) return hr;
  return CBasePin::CompleteConnect(pin);
}

HRESULT CDeinterlaceInputPin::CheckMediaType(const CMediaType* type) {
  const HRESULT hr = m_pFilter->CheckInputType(type);
  // Compared with S_OK rather than tested with FAILED, so a success code such as S_FALSE also
  // refuses the type.
  if (hr != S_OK) return hr;
  CDeinterlaceOutputPin* out = m_pFilter->OutputPin();
  // With the output already connected, the new input type must also go with the output's current
  // type. This is more than a query: CheckTransform can store a new frame rate and refit the ROI
  // in the settings.
  if (out && out->IsConnected()) return m_pFilter->CheckTransform(type, &out->CurrentMediaType());
  return S_OK;
}

HRESULT CDeinterlaceInputPin::SetMediaType(const CMediaType* type) {
  CBasePin::SetMediaType(type);
  return m_pFilter->SetMediaType(PINDIR_INPUT, type);
}

// Samples are taken while the output is unconnected: the delivery path swallows them (S_OK
// upstream, one quality-change event), which it could never do if they were refused here.
HRESULT CDeinterlaceInputPin::CheckStreaming() {
  // Flushing is tested before stopped, so a pin in both states answers S_FALSE, which is not a
  // failure code, instead of VFW_E_WRONG_STATE.
  if (IsFlushing()) return S_FALSE;
  if (IsStopped()) return VFW_E_WRONG_STATE;
  if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
  return S_OK;
}

HRESULT CDeinterlaceInputPin::Receive(IMediaSample* sample) {
  // Held across both the base class's checks and the filter's whole handling of the sample, so
  // samples are processed one at a time. Only S_OK from the base class lets the sample through;
  // S_FALSE during a flush goes straight back upstream.
  CAutoLock lock(m_pFilter->ReceiveLock());
  HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr == S_OK) hr = m_pFilter->Receive(sample);
  return hr;
}

HRESULT CDeinterlaceInputPin::EndOfStream() {
  HRESULT hr;
  {
    // The filter lock covers only the look at the connection and the streaming state, and is
    // released before the filter handles the end of stream. Unlike a sample, an end of stream is
    // refused when the output is unconnected.
    CAutoLock lock(m_pFilter->FilterLock());
    CDeinterlaceOutputPin* out = m_pFilter->OutputPin();
    hr = (!out || !out->IsConnected()) ? VFW_E_NOT_CONNECTED : CheckStreaming();
  }
  if (hr == S_OK) hr = m_pFilter->EndOfStream();
  return hr;
}

HRESULT CDeinterlaceInputPin::BeginFlush() {
  // The filter lock, not the receive lock: a Receive blocked in delivery holds the latter, and the
  // flush is what has to release it.
  CAutoLock lock(m_pFilter->FilterLock());
  CDeinterlaceOutputPin* out = m_pFilter->OutputPin();
  if (!IsConnected() || !out || !out->IsConnected()) return VFW_E_NOT_CONNECTED;
  // This pin starts flushing before the filter does, so that new samples are already turned away
  // when the flush moves on.
  const HRESULT hr = CBaseInputPin::BeginFlush();
  if (FAILED(hr)) return hr;
  return m_pFilter->BeginFlush();
}

HRESULT CDeinterlaceInputPin::EndFlush() {
  CAutoLock lock(m_pFilter->FilterLock());
  CDeinterlaceOutputPin* out = m_pFilter->OutputPin();
  if (!IsConnected() || !out || !out->IsConnected()) return VFW_E_NOT_CONNECTED;
  // The reverse order of BeginFlush: the filter finishes first and the pin takes samples again
  // only afterwards. If the filter fails, the pin goes on flushing.
  const HRESULT hr = m_pFilter->EndFlush();
  if (FAILED(hr)) return hr;
  return CBaseInputPin::EndFlush();
}

HRESULT CDeinterlaceInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CBasePin::NewSegment(start, stop, rate);
  return m_pFilter->NewSegment(start, stop, rate);
}

// ---- output pin ----

CDeinterlaceOutputPin::CDeinterlaceOutputPin(CVideoFilterBase* filter, HRESULT* phr)
    : CDynamicOutputPin(nullptr, filter, filter->FilterLock(), phr, u"XForm Out"),
      m_pFilter(filter) {}

CDeinterlaceOutputPin::~CDeinterlaceOutputPin() = default;

HRESULT CDeinterlaceOutputPin::EnsurePosition() {
  // The first test spares later calls the mutex; the second, under it, stops two racing threads
  // from each making an object. m_pPosition is stored only once m_position holds the finished
  // object, and a failure stores nothing, so the next request tries again.
  if (m_pPosition.load()) return S_OK;
  std::lock_guard<std::mutex> lock(m_positionLock);
  if (m_pPosition.load()) return S_OK;
  const HRESULT hr = CreatePosPassThru(GetOwner(), FALSE, m_pFilter->InputPin(), &m_position);
  if (SUCCEEDED(hr)) m_pPosition.store(m_position.get());
  return hr;
}

HRESULT CDeinterlaceOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IMediaPosition || riid == IID_IMediaSeeking) {
    // Needed for IMediaSeeking too, although the pin answers that itself: UpstreamSeeking finds
    // nothing to forward to until this object exists.
    const HRESULT hr = EnsurePosition();
    if (FAILED(hr)) return hr;
    // The pin returns its own IMediaSeeking so that it can note frame counts in passing.
    // IMediaPosition comes directly from the pass-through object, and calls on it bypass those
    // notes.
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return m_pPosition.load()->QueryInterface(riid, ppv);
  }
  if (riid == IID_IAMVideoCompression) return m_pFilter->GetOwner()->QueryInterface(riid, ppv);
  return CDynamicOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CDeinterlaceOutputPin::CheckConnect(IPin* pin) {
  CDeinterlaceInputPin* in = m_pFilter->InputPin();
  // The output's type is derived from the input's, so there is nothing to negotiate until the
  // input is connected.
  if (!in || !in->IsConnected()) return E_UNEXPECTED;
  const HRESULT hr = m_pFilter->CheckConnect(PINDIR_OUTPUT, pin);
  if (FAILED(hr)) return hr;
  return CBaseOutputPin::CheckConnect(pin);
}

HRESULT CDeinterlaceOutputPin::BreakConnect() {
  m_pFilter->BreakConnect(PINDIR_OUTPUT);
  const HRESULT hr = CBaseOutputPin::BreakConnect();
  // Turns other success codes, such as S_FALSE, into S_OK.
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CDeinterlaceOutputPin::CompleteConnect(IPin* pin) {
  const HRESULT hr = m_pFilter->CompleteConnect(PINDIR_OUTPUT, pin);
  if (FAILED(hr)) return hr;
  return CDynamicOutputPin::CompleteConnect(pin);
}

HRESULT CDeinterlaceOutputPin::CheckMediaType(const CMediaType* type) {
  CDeinterlaceInputPin* in = m_pFilter->InputPin();
  if (!in || !in->IsConnected()) return E_INVALIDARG;
  return m_pFilter->CheckTransform(&in->CurrentMediaType(), type);
}

HRESULT CDeinterlaceOutputPin::SetMediaType(const CMediaType* type) {
  CBasePin::SetMediaType(type);
  return m_pFilter->SetMediaType(PINDIR_OUTPUT, type);
}

HRESULT CDeinterlaceOutputPin::GetMediaType(int position, CMediaType* type) {
  CDeinterlaceInputPin* in = m_pFilter->InputPin();
  // A success code that ends the enumeration: an unconnected input simply means an empty list of
  // types. Once it is connected, the filter offers a single type, at position 0.
  if (!in || !in->IsConnected()) return VFW_S_NO_MORE_ITEMS;
  return m_pFilter->GetMediaType(position, type);
}

HRESULT CDeinterlaceOutputPin::DecideBufferSize(IMemAllocator* allocator,
                                                ALLOCATOR_PROPERTIES* properties) {
  return m_pFilter->DecideBufferSize(allocator, properties);
}

HRESULT CDeinterlaceOutputPin::Notify(IBaseFilter*, Quality q) {
  const HRESULT hr = m_pFilter->AlterQuality(q);
  // S_FALSE means the filter did not deal with the quality message, which then goes on upstream
  // through the input pin. Any other result ends it here.
  if (hr != S_FALSE) return hr;
  return m_pFilter->InputPin()->PassNotify(q);
}

// ---- IMediaSeeking: everything goes upstream through the pass-through object ----

ComPtr<IMediaSeeking> CDeinterlaceOutputPin::UpstreamSeeking() {
  IUnknown* position = m_pPosition.load();
  if (!position) return nullptr;
  // With the input unconnected there is no upstream side to seek: E_NOTIMPL, as for a source
  // that does not seek, rather than the pass-through object's VFW_E_NOT_CONNECTED.
  CDeinterlaceInputPin* in = m_pFilter->InputPin();
  if (!in || !in->IsConnected()) return nullptr;
  // The returned pointer holds its own reference for as long as the forwarded call runs.
  ComPtr<IMediaSeeking> seeking;
  if (FAILED(position->QueryInterface(IID_IMediaSeeking, seeking.PutVoid()))) return nullptr;
  return seeking;
}

namespace {

// Gives the seeking methods one shared answer, E_NOTIMPL, when there is no upstream to ask;
// otherwise the result of `call` is returned as it is.
template <class F>
HRESULT Upstream(const ComPtr<IMediaSeeking>& seeking, F call) {
  if (!seeking) return E_NOTIMPL;
  return call(seeking.get());
}

// A position in the upstream time format turned into a frame count (low 32 bits); false for a
// format that has no frames.
bool FramesOf(IMediaSeeking* seeking, LONGLONG value, REFERENCE_TIME frameDuration, ULONG& frames) {
  // Preset so that a failing GetTimeFormat matches neither format below and gives false.
  GUID format = TIME_FORMAT_NONE;
  seeking->GetTimeFormat(&format);
  if (format == TIME_FORMAT_MEDIA_TIME) {
    // Whole frames only, and frameDuration must not be zero: at 400,000 units a frame, both
    // 10,000,000 and 10,300,000 give 25.
    frames = static_cast<ULONG>(value / frameDuration);
    return true;
  }
  if (format == TIME_FORMAT_FRAME) {
    frames = static_cast<ULONG>(value);
    return true;
  }
  return false;
}

}  // namespace

HRESULT CDeinterlaceOutputPin::GetCapabilities(DWORD* c) {
  return Upstream(UpstreamSeeking(), [&](IMediaSeeking* s) { return s->GetCapabilities(c); });
}
HRESULT CDeinterlaceOutputPin::CheckCapabilities(DWORD* c) {
  return Upstream(UpstreamSeeking(), [&](IMediaSeeking* s) { return s->CheckCapabilities(c); });
}
HRESULT CDeinterlaceOutputPin::IsFormatSupported(const GUID* f) {
  return Upstream(UpstreamSeeking(), [&](IMediaSeeking* s) { return s->IsFormatSupported(f); });
}
HRESULT CDeinterlaceOutputPin::QueryPreferredFormat(GUID* f) {
  return Upstream(UpstreamSeeking(), [&](IMediaSeeking* s) { return s->QueryPreferredFormat(f); });
}
HRESULT CDeinterlaceOutputPin::GetTimeFormat(GUID* f) {
  return Upstream(UpstreamSeeking(), [&](IMediaSeeking* s) { return s->GetTimeFormat(f); });
}
HRESULT CDeinterlaceOutputPin::IsUsingTimeFormat(const GUID* f) {
  return Upstream(UpstreamSeeking(), [&](IMediaSeeking* s) { return s->IsUsingTimeFormat(f); });
}
HRESULT CDeinterlaceOutputPin::SetTimeFormat(const GUID* f) {
  return Upstream(UpstreamSeeking(), [&](IMediaSeeking* s) { return s->SetTimeFormat(f); });
}

HRESULT CDeinterlaceOutputPin::GetDuration(LONGLONG* duration) {
  return Upstream(UpstreamSeeking(), [&](IMediaSeeking* s) {
    const HRESULT hr = s->GetDuration(duration);
    if (FAILED(hr)) return hr;
    ULONG frames = 0;
    // The caller gets upstream's value untouched; the frame count is only noted on the side. In a
    // format without frames, a limit set earlier still counts as a known duration.
    if (FramesOf(s, *duration, m_pFilter->FrameDuration(), frames)) {
      m_framePosition.OnDuration(frames);
    } else if (m_framePosition.FrameLimit != 0) {
      m_framePosition.DurationKnown = 1;
    }
    return hr;
  });
}

HRESULT CDeinterlaceOutputPin::GetStopPosition(LONGLONG* stop) {
  return Upstream(UpstreamSeeking(), [&](IMediaSeeking* s) { return s->GetStopPosition(stop); });
}
HRESULT CDeinterlaceOutputPin::GetCurrentPosition(LONGLONG* current) {
  return Upstream(UpstreamSeeking(), [&](IMediaSeeking* s) { return s->GetCurrentPosition(current); });
}
HRESULT CDeinterlaceOutputPin::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat,
                                                 LONGLONG source, const GUID* sourceFormat) {
  return Upstream(UpstreamSeeking(), [&](IMediaSeeking* s) {
    return s->ConvertTimeFormat(target, targetFormat, source, sourceFormat);
  });
}

HRESULT CDeinterlaceOutputPin::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                            DWORD stopFlags) {
  return Upstream(UpstreamSeeking(), [&](IMediaSeeking* s) {
    ULONG frames = 0;
    // Worked out before the call, because upstream may overwrite *current when the flags ask for
    // the time back. A seek to 20,000,000 at 400,000 units a frame stores 50, which becomes the
    // seek base below. With a null `current`, only the stop position is passed on and nothing is
    // noted.
    if (current && FramesOf(s, *current, m_pFilter->FrameDuration(), frames)) {
      m_framePosition.CurrentFrame = frames;
    }
    const HRESULT hr = s->SetPositions(current, currentFlags, stop, stopFlags);
    if (current) {
      // The base before the flag: a reader that sees the flag sees the base.
      m_framePosition.SeekBaseFrame = m_framePosition.CurrentFrame.load();
      m_framePosition.PositionSet = 1;
    }
    return hr;
  });
}

// Reading positions leaves m_framePosition alone, unlike GetDuration and SetPositions.
HRESULT CDeinterlaceOutputPin::GetPositions(LONGLONG* current, LONGLONG* stop) {
  return Upstream(UpstreamSeeking(), [&](IMediaSeeking* s) { return s->GetPositions(current, stop); });
}
HRESULT CDeinterlaceOutputPin::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  return Upstream(UpstreamSeeking(), [&](IMediaSeeking* s) { return s->GetAvailable(earliest, latest); });
}
// Nothing is stored here: GetRate asks upstream again.
HRESULT CDeinterlaceOutputPin::SetRate(double rate) {
  return Upstream(UpstreamSeeking(), [&](IMediaSeeking* s) { return s->SetRate(rate); });
}
HRESULT CDeinterlaceOutputPin::GetRate(double* rate) {
  return Upstream(UpstreamSeeking(), [&](IMediaSeeking* s) { return s->GetRate(rate); });
}
HRESULT CDeinterlaceOutputPin::GetPreroll(LONGLONG* preroll) {
  return Upstream(UpstreamSeeking(), [&](IMediaSeeking* s) { return s->GetPreroll(preroll); });
}
