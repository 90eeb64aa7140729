/*
 * Carries samples from one input pin through a transform to one output pin. The pins forward
 * connection steps, types, flushes and segments to the filter's hooks and combine them with the
 * base pin's own work. A sample goes from the input pin's Receive to the filter's, which gets an
 * output buffer, copies the sample's properties to it, calls Transform and delivers the result.
 * m_csFilter covers state changes, pin creation and flushes, and m_csReceive covers samples and
 * the end of the stream; Stop and Pause, which need both, take the filter lock first.
 */
#include "platform/dshow/transform_filter.h"

#include <cstring>
#include <new>

#include "platform/com/task_mem.h"
#include "platform/dshow/pos_pass_thru.h"

namespace {
HRESULT AllocId(const char16_t* id, LPWSTR* out) {
  if (!out) return E_POINTER;
  // Counts the terminator, so "In" takes three characters. The copy lives in task memory, which
  // the caller frees with CoTaskMemFree.
  size_t n = std::char_traits<char16_t>::length(id) + 1;
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(n * sizeof(WCHAR)));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, id, n * sizeof(WCHAR));
  return S_OK;
}
}  // namespace

// ---- CTransformInputPin ----

CTransformInputPin::CTransformInputPin(const char* pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr,
                                       LPCWSTR pName)
    : CBaseInputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter) {}

HRESULT CTransformInputPin::QueryId(LPWSTR* Id) { return AllocId(u"In", Id); }

HRESULT CTransformInputPin::CheckConnect(IPin* pPin) {
  // The filter's hook is asked first and can refuse the peer before the base pin makes its own
  // checks.
  HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pPin);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CheckConnect(pPin);
}

HRESULT CTransformInputPin::BreakConnect() {
  m_pTransformFilter->BreakConnect(PINDIR_INPUT);
  return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* pReceivePin) {
  HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, pReceivePin);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType* pmt) {
  HRESULT hr = m_pTransformFilter->CheckInputType(pmt);
  // Any answer but S_OK is handed back as it is, S_FALSE included, and skips the check against the
  // output type.
  if (hr != S_OK) return hr;
  CTransformOutputPin* out = m_pTransformFilter->m_pOutput;
  // With the output already connected, a new input type must also work with the type agreed there,
  // because nothing here renegotiates that connection.
  if (out && out->IsConnected()) return m_pTransformFilter->CheckTransform(pmt, &out->CurrentMediaType());
  return S_OK;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType* pmt) {
  // The pin takes the type first, so the filter's hook is told only of types the base has stored.
  HRESULT hr = CBasePin::SetMediaType(pmt);
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->SetMediaType(PINDIR_INPUT, pmt);
}

HRESULT CTransformInputPin::CheckStreaming() {
  CTransformOutputPin* out = m_pTransformFilter->m_pOutput;
  // Without a connected output there is nowhere to send data, so samples and the end of the stream
  // are refused before the base checks.
  if (!out || !out->IsConnected()) return VFW_E_NOT_CONNECTED;
  return CBaseInputPin::CheckStreaming();
}

HRESULT CTransformInputPin::Receive(IMediaSample* pSample) {
  // Held through the transform and the delivery. Stop takes the same lock, and so waits until no
  // sample is in work.
  CAutoLock lock(&m_pTransformFilter->m_csReceive);
  // The base checks the sample and reads the properties that the filter then gets through
  // SampleProps. Any result but S_OK, such as S_FALSE during a flush, returns without a transform.
  HRESULT hr = CBaseInputPin::Receive(pSample);
  if (hr == S_OK) hr = m_pTransformFilter->Receive(pSample);
  return hr;
}

HRESULT CTransformInputPin::EndOfStream() {
  // Sharing the lock with Receive keeps the end of the stream from overtaking a sample that is
  // still being transformed.
  CAutoLock lock(&m_pTransformFilter->m_csReceive);
  HRESULT hr = CheckStreaming();
  if (hr == S_OK) hr = m_pTransformFilter->EndOfStream();
  return hr;
}

HRESULT CTransformInputPin::BeginFlush() {
  // The receive lock is deliberately left alone: the streaming thread may be blocked downstream
  // while holding it, and this flush is what frees that thread.
  CAutoLock lock(&m_pTransformFilter->m_csFilter);
  CTransformOutputPin* out = m_pTransformFilter->m_pOutput;
  if (!IsConnected() || !out || !out->IsConnected()) return VFW_E_NOT_CONNECTED;
  // This pin starts to refuse samples before the flush goes downstream, so no new sample follows
  // it there.
  HRESULT hr = CBaseInputPin::BeginFlush();
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->BeginFlush();
}

HRESULT CTransformInputPin::EndFlush() {
  CAutoLock lock(&m_pTransformFilter->m_csFilter);
  CTransformOutputPin* out = m_pTransformFilter->m_pOutput;
  if (!IsConnected() || !out || !out->IsConnected()) return VFW_E_NOT_CONNECTED;
  // The reverse order of BeginFlush: downstream leaves its flush first, and only then does this
  // pin take samples again.
  HRESULT hr = m_pTransformFilter->EndFlush();
  if (FAILED(hr)) return hr;
  return CBaseInputPin::EndFlush();
}

HRESULT CTransformInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  CBasePin::NewSegment(tStart, tStop, dRate);
  return m_pTransformFilter->NewSegment(tStart, tStop, dRate);
}

// ---- CTransformOutputPin ----

CTransformOutputPin::CTransformOutputPin(const char* pObjectName, CTransformFilter* pTransformFilter,
                                         HRESULT* phr, LPCWSTR pName)
    : CBaseOutputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter) {}

CTransformOutputPin::~CTransformOutputPin() = default;

HRESULT CTransformOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualGUID(riid, IID_IMediaPosition) || IsEqualGUID(riid, IID_IMediaSeeking)) {
    // Made on the first request and then kept, so both seeking interfaces come from one object,
    // which passes the calls upstream through the input pin.
    if (!m_pPosition) {
      HRESULT hr = CreatePosPassThru(GetOwner(), FALSE, m_pTransformFilter->m_pInput, &m_pPosition);
      if (FAILED(hr)) return hr;
    }
    return m_pPosition->QueryInterface(riid, ppv);
  }
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTransformOutputPin::QueryId(LPWSTR* Id) { return AllocId(u"Out", Id); }

HRESULT CTransformOutputPin::CheckConnect(IPin* pPin) {
  CTransformInputPin* in = m_pTransformFilter->m_pInput;
  // Output types are judged against the input's current type, so the input has to be connected
  // first.
  if (!in || !in->IsConnected()) return E_UNEXPECTED;
  HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pPin);
  if (FAILED(hr)) return hr;
  return CBaseOutputPin::CheckConnect(pPin);
}

HRESULT CTransformOutputPin::BreakConnect() {
  m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
  return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* pReceivePin) {
  HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, pReceivePin);
  if (FAILED(hr)) return hr;
  return CBaseOutputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* pmt) {
  CTransformInputPin* in = m_pTransformFilter->m_pInput;
  if (!in || !in->IsConnected()) return E_INVALIDARG;
  return m_pTransformFilter->CheckTransform(&in->CurrentMediaType(), pmt);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* pmt) {
  HRESULT hr = CBasePin::SetMediaType(pmt);
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, pmt);
}

HRESULT CTransformOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  CTransformInputPin* in = m_pTransformFilter->m_pInput;
  // With no input type there is nothing to derive proposals from; this success code simply ends
  // the enumeration.
  if (!in || !in->IsConnected()) return VFW_S_NO_MORE_ITEMS;
  return m_pTransformFilter->GetMediaType(iPosition, pMediaType);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
  return m_pTransformFilter->DecideBufferSize(pAlloc, pProp);
}

HRESULT CTransformOutputPin::Notify(IBaseFilter* pSender, Quality q) {
  (void)pSender;
  HRESULT hr = m_pTransformFilter->AlterQuality(q);
  // S_FALSE means the filter has not dealt with the quality message, and only then does it travel
  // upstream. The default AlterQuality answers S_FALSE, so by default the message is passed on.
  if (hr != S_FALSE) return hr;
  CTransformInputPin* in = m_pTransformFilter->m_pInput;
  return in ? in->PassNotify(q) : VFW_E_NOT_FOUND;
}

// ---- CTransformFilter ----

CTransformFilter::CTransformFilter(const char* pName, IUnknown* pUnk, REFCLSID clsid)
    : CBaseFilter(pName, pUnk, &m_csFilter, clsid) {}

CTransformFilter::~CTransformFilter() {
  // The filter owns its pins through plain pointers. Both are null if GetPin never made them,
  // which delete accepts.
  delete m_pInput;
  delete m_pOutput;
}

CTransformInputPin* CTransformFilter::CreateInputPin(HRESULT* phr) {
  // Failure can show as a null pointer or as an error in *phr, so GetPin tests for both.
  return new (std::nothrow) CTransformInputPin("Transform input pin", this, phr, u"XForm In");
}

CTransformOutputPin* CTransformFilter::CreateOutputPin(HRESULT* phr) {
  return new (std::nothrow) CTransformOutputPin("Transform output pin", this, phr, u"XForm Out");
}

int CTransformFilter::GetPinCount() { return 2; }

CBasePin* CTransformFilter::GetPin(int n) {
  CAutoLock lock(&m_csFilter);
  // The first call makes both pins, whichever is asked for. If the second cannot be made the first
  // is deleted again, so m_pInput being set means that m_pOutput is set too; Stop, Pause and
  // Receive count on this.
  if (!m_pInput) {
    HRESULT hr = S_OK;
    m_pInput = CreateInputPin(&hr);
    if (!m_pInput || FAILED(hr)) {
      delete m_pInput;
      m_pInput = nullptr;
      return nullptr;
    }
    m_pOutput = CreateOutputPin(&hr);
    if (!m_pOutput || FAILED(hr)) {
      delete m_pOutput;
      m_pOutput = nullptr;
      delete m_pInput;
      m_pInput = nullptr;
      return nullptr;
    }
  }
  if (n == 0) return m_pInput;
  if (n == 1) return m_pOutput;
  return nullptr;
}

HRESULT CTransformFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
  if (!ppPin) return E_POINTER;
  *ppPin = nullptr;
  if (!Id) return E_POINTER;
  std::u16string_view id(Id);
  // These ids match what QueryId answers and differ from the pin names "XForm In" and "XForm Out".
  // Any other string goes to the base class's search.
  int index = id == u"In" ? 0 : id == u"Out" ? 1 : -1;
  if (index < 0) return CBaseFilter::FindPin(Id, ppPin);
  CBasePin* pin = GetPin(index);
  // The index is 0 or 1 here, so a null pin can only mean that the pins could not be made.
  if (!pin) return E_OUTOFMEMORY;
  *ppPin = pin;
  // The reference belongs to the caller, who must release it.
  pin->AddRef();
  return S_OK;
}

HRESULT CTransformFilter::Transform(IMediaSample* pIn, IMediaSample* pOut) {
  // A filter that keeps the default Receive must supply the transform itself.
  (void)pIn;
  (void)pOut;
  return E_UNEXPECTED;
}

HRESULT CTransformFilter::StartStreaming() { return S_OK; }
HRESULT CTransformFilter::StopStreaming() { return S_OK; }
HRESULT CTransformFilter::AlterQuality(Quality q) {
  (void)q;
  return S_FALSE;
}
HRESULT CTransformFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) {
  (void)direction;
  (void)pmt;
  return S_OK;
}
HRESULT CTransformFilter::CheckConnect(PIN_DIRECTION dir, IPin* pPin) {
  (void)dir;
  (void)pPin;
  return S_OK;
}
HRESULT CTransformFilter::BreakConnect(PIN_DIRECTION dir) {
  (void)dir;
  return S_OK;
}
HRESULT CTransformFilter::CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin) {
  (void)direction;
  (void)pReceivePin;
  return S_OK;
}

HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOutSample) {
  (void)pSample;
  *ppOutSample = nullptr;
  // These are the properties of the sample the input pin received last, so this method has to run
  // within Receive for that same sample.
  const AM_SAMPLE2_PROPERTIES* props = m_pInput->SampleProps();
  DWORD flags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
  // A sample that is no sync point is announced as such when the buffer is requested, as is a
  // frame dropped just before it.
  if (!(props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT)) flags |= AM_GBF_NOTASYNCPOINT;
  REFERENCE_TIME start = props->tStart;
  REFERENCE_TIME stop = props->tStop;
  ComPtr<IMediaSample> out;
  // A time that the input sample does not carry is passed as null, not as a meaningless value.
  HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) ? &start : nullptr,
                                            (props->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &stop : nullptr, flags);
  if (FAILED(hr)) return hr;

  // IMediaSample2 takes the properties in one call; a sample without it gets them through the
  // separate setters below.
  if (ComPtr<IMediaSample2> out2 = out.As<IMediaSample2>(IID_IMediaSample2)) {
    AM_SAMPLE2_PROPERTIES outProps{};
    // Reads the fields up to and including tStop, so that lActual is written back below with the
    // output sample's own value.
    hr = out2->GetProperties(offsetof(AM_SAMPLE2_PROPERTIES, tStop) + sizeof(REFERENCE_TIME),
                             reinterpret_cast<BYTE*>(&outProps));
    if (SUCCEEDED(hr)) {
      // Cutting the size off before dwStreamId leaves the output sample's stream id, media type
      // and buffer fields untouched.
      outProps.cbData = offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId);
      outProps.dwTypeSpecificFlags = props->dwTypeSpecificFlags;
      // The type-changed flag speaks of the sample's own format, so the output keeps its own bit
      // and takes the other flags from the input. A sync point on the input and a type change on
      // the output end up both set.
      outProps.dwSampleFlags =
          (outProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) | (props->dwSampleFlags & ~AM_SAMPLE_TYPECHANGED);
      outProps.tStart = props->tStart;
      outProps.tStop = props->tStop;
      hr = out2->SetProperties(outProps.cbData, reinterpret_cast<BYTE*>(&outProps));
    }
    if (FAILED(hr)) return hr;
  } else {
    if (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) out->SetTime(&start, &stop);
    if (props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT) out->SetSyncPoint(TRUE);
    if (props->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) out->SetDiscontinuity(TRUE);
    if (props->dwSampleFlags & AM_SAMPLE_PREROLL) out->SetPreroll(TRUE);
  }
  if (props->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) m_bSampleSkipped = FALSE;
  LONGLONG mediaStart, mediaEnd;
  // Media times are not part of the property structure, so they are copied separately, and only
  // when the input has them.
  if (pSample->GetMediaTime(&mediaStart, &mediaEnd) == S_OK) out->SetMediaTime(&mediaStart, &mediaEnd);
  *ppOutSample = out.Detach();  // the caller's reference
  return S_OK;
}

HRESULT CTransformFilter::Receive(IMediaSample* pSample) {
  const AM_SAMPLE2_PROPERTIES* props = m_pInput->SampleProps();
  // Control data is not ours to transform.
  if (props->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(pSample);
  ComPtr<IMediaSample> out;
  HRESULT hr = InitializeOutputSample(pSample, &out);
  if (FAILED(hr)) return hr;
  hr = Transform(pSample, out.get());
  if (FAILED(hr)) return hr;
  // Any success code but S_OK counts as a dropped frame. Receive still answers S_OK then, so that
  // the source keeps sending.
  if (hr == S_OK) {
    // The result of the delivery goes back upstream, which is how the source learns that
    // downstream refused the sample.
    hr = m_pOutput->Deliver(out.get());
    m_bSampleSkipped = FALSE;
  } else {
    // S_FALSE: the frame is dropped; the graph hears about it once per run.
    m_bSampleSkipped = TRUE;
    if (!m_bQualityChanged) {
      NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
      m_bQualityChanged = TRUE;
    }
    hr = S_OK;
  }
  return hr;
}

// Before the pins exist there is no one to tell, and these calls succeed without doing anything.
HRESULT CTransformFilter::EndOfStream() { return m_pOutput ? m_pOutput->DeliverEndOfStream() : S_OK; }
HRESULT CTransformFilter::BeginFlush() { return m_pOutput ? m_pOutput->DeliverBeginFlush() : S_OK; }
HRESULT CTransformFilter::EndFlush() { return m_pOutput ? m_pOutput->DeliverEndFlush() : S_OK; }
HRESULT CTransformFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  return m_pOutput ? m_pOutput->DeliverNewSegment(tStart, tStop, dRate) : S_OK;
}

HRESULT CTransformFilter::Stop() {
  CAutoLock lock(&m_csFilter);
  if (m_State == State_Stopped) return S_OK;
  // Pause calls StartStreaming only when both pins are connected, so without a full connection
  // there is no streaming to stop.
  if (!m_pInput || !m_pInput->IsConnected() || !m_pOutput->IsConnected()) {
    m_State = State_Stopped;
    m_bEOSDelivered = FALSE;
    return S_OK;
  }
  // Decommit upstream first: a source blocked in GetBuffer lets go, and the streaming thread
  // leaves Receive so that the receive lock can be had.
  m_pInput->Inactive();
  // Waits for a Receive in progress to finish, so StopStreaming can release resources without a
  // Transform still using them.
  CAutoLock receive(&m_csReceive);
  m_pOutput->Inactive();
  HRESULT hr = StopStreaming();
  if (SUCCEEDED(hr)) {
    m_State = State_Stopped;
    m_bEOSDelivered = FALSE;
  }
  return hr;
}

HRESULT CTransformFilter::Pause() {
  CAutoLock lock(&m_csFilter);
  HRESULT hr = S_OK;
  if (m_State == State_Paused) {
    // nothing to change
  } else if (!m_pInput || !m_pInput->IsConnected()) {
    // No input will ever come: tell downstream at once, and only once.
    if (m_pOutput && !m_bEOSDelivered) {
      // Stop clears the flag, so the next pause after a stop sends the end of the stream again.
      m_pOutput->DeliverEndOfStream();
      m_bEOSDelivered = TRUE;
    }
    m_State = State_Paused;
  } else if (!m_pOutput->IsConnected()) {
    // Only the state changes here: streaming is not started, and CheckStreaming refuses samples
    // while the output is unconnected.
    m_State = State_Paused;
  } else {
    // StartStreaming runs only when coming from the stopped state, not when a running filter is
    // paused. It must succeed before CBaseFilter::Pause activates the pins, because samples can
    // arrive from then on.
    if (m_State == State_Stopped) {
      CAutoLock receive(&m_csReceive);
      hr = StartStreaming();
    }
    if (SUCCEEDED(hr)) hr = CBaseFilter::Pause();
  }
  // Reset on every pause, also one from running, so the next dropped frame is reported to the
  // graph again.
  m_bSampleSkipped = FALSE;
  m_bQualityChanged = FALSE;
  return hr;
}

// ---- CVideoTransformFilter ----

CVideoTransformFilter::CVideoTransformFilter(const char* pName, IUnknown* pUnk, REFCLSID clsid)
    : CTransformFilter(pName, pUnk, clsid) {}

CVideoTransformFilter::~CVideoTransformFilter() = default;
