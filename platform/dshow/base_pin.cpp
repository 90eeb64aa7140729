/*
 * Connects pins, agrees on a media type and an allocator, and passes samples and stream commands
 * to the next filter. Connect tries candidate types one by one: each attempt checks the type
 * locally, offers it to the peer's ReceiveConnection, and finishes with CompleteConnect, where an
 * output pin settles the allocator. A failed attempt is undone through BreakConnect before the
 * next starts. Once connected, Active commits the output pin's allocator, GetDeliveryBuffer takes
 * samples from it and Deliver hands them to the peer's Receive. Connection changes are made under
 * the lock the pin was constructed with.
 */
#include "platform/dshow/base_pin.h"

#include <cstring>
#include <new>
#include <utility>

#include "platform/com/task_mem.h"
#include "platform/dshow/dshow_log.h"
#include "platform/dshow/enum_media_types.h"
#include "platform/dshow/mem_allocator.h"

namespace {
HVP_LOG_CATEGORY(g_log, "dshow");

// A null name yields an allocated empty string, so a null result means only that memory ran out.
// The caller owns the array and frees it with delete[].
WCHAR* CopyName(LPCWSTR name, size_t* len) {
  size_t n = 0;
  if (name)
    while (name[n]) ++n;
  WCHAR* copy = new (std::nothrow) WCHAR[n + 1];
  if (copy) {
    for (size_t i = 0; i < n; ++i) copy[i] = name[i];
    copy[n] = 0;
  }
  *len = copy ? n : 0;
  return copy;
}

// Callers normalise "not this type" answers to one code.
HRESULT TypeRefusal(HRESULT hr) {
  // Success codes other than S_OK are refusals too: S_FALSE becomes VFW_E_TYPE_NOT_ACCEPTED, while
  // E_OUTOFMEMORY passes through unchanged.
  if (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) return VFW_E_TYPE_NOT_ACCEPTED;
  return hr;
}

// A failure that says more than "this type would not do": the first one is reported.
bool IsStrongFailure(HRESULT hr) {
  return FAILED(hr) && hr != VFW_E_TYPE_NOT_ACCEPTED && hr != VFW_E_NO_ACCEPTABLE_TYPES;
}
}  // namespace

// ---- CBasePin ----

CBasePin::CBasePin(const char* pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
                   PIN_DIRECTION dir)
    : CUnknown(pObjectName, nullptr), m_dir(dir), m_pLock(pLock), m_pFilter(pFilter) {
  // A constructor has no return value, so a failed copy is reported through phr. On success phr is
  // left untouched, which preserves an error set earlier.
  size_t n = 0;
  m_pName = CopyName(pName, &n);
  if (m_pName) {
    m_name.assign(m_pName, n);
  } else if (phr) {
    *phr = E_OUTOFMEMORY;
  }
}

CBasePin::~CBasePin() { delete[] m_pName; }

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualGUID(riid, IID_IPin)) return GetInterface(static_cast<IPin*>(this), ppv);
  if (IsEqualGUID(riid, IID_IQualityControl)) return GetInterface(static_cast<IQualityControl*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// A pin has no lifetime of its own: references to it are counted on the filter, so holding a pin
// keeps the filter alive and releasing a pin does not delete it alone.
ULONG CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }
ULONG CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

HRESULT CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
  if (!pReceivePin) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_Connected) return VFW_E_ALREADY_CONNECTED;
  // A pin that is not stopped may connect only if m_bCanReconnectWhenActive allows it.
  // ReceiveConnection applies the same test on the other side.
  if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
  HRESULT hr;
  if (!pmt) {
    hr = AgreeMediaType(pReceivePin, nullptr);
  } else {
    CMediaType partial(*pmt);
    hr = AgreeMediaType(pReceivePin, &partial);
  }
  if (SUCCEEDED(hr))
    HVP_LOG_INFO(g_log, "%s: connected as %s", HvpLogPin(m_pFilter->FilterName().c_str(), m_pName).s,
                 HvpLogMediaType(&m_mt).s);
  else
    HVP_LOG_INFO(g_log, "%s: no connection (0x%08X)", HvpLogPin(m_pFilter->FilterName().c_str(), m_pName).s,
                 static_cast<unsigned>(hr));
  return hr;
}

HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt) {
  // A fully specified type leaves nothing to negotiate: it gets one attempt, and neither pin's
  // list is enumerated.
  if (pmt && !pmt->IsPartiallySpecified()) return AttemptConnection(pReceivePin, pmt);
  HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
  for (int pass = 0; pass < 2; ++pass) {
    // With m_bTryMyTypesFirst set, pass 0 uses this pin's types and pass 1 the peer's. With it
    // clear, pass 0 gives true == false, so the peer's list comes first and pass 1 (false ==
    // false) uses ours.
    bool mine = (pass == 0) == m_bTryMyTypesFirst;
    ComPtr<IEnumMediaTypes> pEnum;
    HRESULT hr = mine ? EnumMediaTypes(&pEnum) : pReceivePin->EnumMediaTypes(&pEnum);
    if (FAILED(hr) || !pEnum) continue;
    hr = TryMediaTypes(pReceivePin, pmt, pEnum.get());
    if (SUCCEEDED(hr)) return S_OK;
    // Only the first strong failure is kept. If one list ends in VFW_E_NO_TRANSPORT and the next
    // in E_OUTOFMEMORY, the caller sees VFW_E_NO_TRANSPORT.
    if (IsStrongFailure(hr) && hrFailure == VFW_E_NO_ACCEPTABLE_TYPES) hrFailure = hr;
  }
  return hrFailure;
}

HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum) {
  HRESULT hr = pEnum->Reset();
  if (FAILED(hr)) return hr;
  HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
  for (;;) {
    AM_MEDIA_TYPE* candidate = nullptr;
    ULONG fetched = 0;
    hr = pEnum->Next(1, &candidate, &fetched);
    if (hr != S_OK || fetched != 1 || !candidate) break;
    CMediaType type(*candidate);
    // The enumerator hands over ownership of the candidate. Freeing it right after the copy means
    // that no later continue or return has to clean up.
    DeleteMediaType(candidate);
    // A partial type acts as a filter: candidates that contradict it are skipped without an
    // attempt and do not affect the reported failure.
    if (pmt && !type.MatchesPartial(pmt)) continue;
    hr = AttemptConnection(pReceivePin, &type);
    if (SUCCEEDED(hr)) return hr;
    if (IsStrongFailure(hr) && hrFailure == VFW_E_NO_ACCEPTABLE_TYPES) hrFailure = hr;
  }
  return hrFailure;
}

HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt) {
  // Repeated for each candidate type, because BreakConnect after a failed attempt drops what the
  // check acquired, such as the output pin's m_pInputPin.
  HRESULT hr = CheckConnect(pReceivePin);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  hr = CheckMediaType(pmt);
  HVP_LOG_DEBUG(g_log, "%s: proposes %s (its own check: 0x%08X)", HvpLogPin(m_pFilter->FilterName().c_str(), m_pName).s,
                HvpLogMediaType(pmt).s, static_cast<unsigned>(hr));
  if (hr == S_OK) {
    // Set before the peer is called, so that m_Connected and m_mt already describe the connection
    // while ReceiveConnection and CompleteConnect run.
    m_Connected = ComPtr<IPin>(pReceivePin);
    hr = SetMediaType(pmt);
    if (SUCCEEDED(hr)) {
      hr = pReceivePin->ReceiveConnection(static_cast<IPin*>(this), pmt);
      if (FAILED(hr))
        HVP_LOG_DEBUG(g_log, "%s: the peer refuses %s (0x%08X)", HvpLogPin(m_pFilter->FilterName().c_str(), m_pName).s,
                      HvpLogMediaType(pmt).s, static_cast<unsigned>(hr));
      if (SUCCEEDED(hr)) {
        hr = CompleteConnect(pReceivePin);
        if (SUCCEEDED(hr)) return hr;
        // The peer accepted in ReceiveConnection and regards itself as connected, so it must be
        // told to let go. When ReceiveConnection itself fails, the peer has done its own cleanup.
        pReceivePin->Disconnect();
      }
    }
  } else {
    hr = TypeRefusal(hr);
  }
  // Reached by each failure after CheckConnect. The peer reference goes first, so here
  // BreakConnect runs with m_Connected already null, unlike in DisconnectInternal.
  m_Connected = nullptr;
  BreakConnect();
  return hr;
}

// The receiving half of AttemptConnection, run on the peer's pin in the same order: direction,
// type, m_Connected, SetMediaType, CompleteConnect. The type is copied because the caller keeps
// ownership of pmt.
HRESULT CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
  if (!pConnector || !pmt) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_Connected) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
  HRESULT hr = CheckConnect(pConnector);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  CMediaType type(*pmt);
  hr = CheckMediaType(&type);
  HVP_LOG_DEBUG(g_log, "%s: %s %s (0x%08X)", HvpLogPin(m_pFilter->FilterName().c_str(), m_pName).s,
                hr == S_OK ? "accepts" : "refuses", HvpLogMediaType(&type).s, static_cast<unsigned>(hr));
  if (hr != S_OK) {
    BreakConnect();
    return TypeRefusal(hr);
  }
  m_Connected = ComPtr<IPin>(pConnector);
  hr = SetMediaType(&type);
  if (SUCCEEDED(hr)) {
    hr = CompleteConnect(pConnector);
    if (SUCCEEDED(hr)) return S_OK;
  }
  m_Connected = nullptr;
  BreakConnect();
  return hr;
}

HRESULT CBasePin::Disconnect() {
  CAutoLock lock(m_pLock);
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  return DisconnectInternal();
}

// Takes no lock and does not check the state; Disconnect does both first. BreakConnect runs while
// m_Connected is still set, so an override can reach the peer, and if it fails the pin stays
// connected.
HRESULT CBasePin::DisconnectInternal() {
  if (!m_Connected) return S_FALSE;
  HVP_LOG_DEBUG(g_log, "%s: disconnects", HvpLogPin(m_pFilter->FilterName().c_str(), m_pName).s);
  HRESULT hr = BreakConnect();
  if (FAILED(hr)) return hr;
  m_Connected = nullptr;
  return S_OK;
}

HRESULT CBasePin::ConnectedTo(IPin** pPin) {
  if (!pPin) return E_POINTER;
  m_Connected.CopyTo(pPin);
  return *pPin ? S_OK : VFW_E_NOT_CONNECTED;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (!m_Connected) {
    // The caller's structure may hold anything: overwrite, do not free.
    *pmt = AM_MEDIA_TYPE{};
    pmt->bFixedSizeSamples = TRUE;
    pmt->lSampleSize = 1;
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(pmt, &m_mt);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* pInfo) {
  if (!pInfo) return E_POINTER;
  pInfo->pFilter = m_pFilter;
  // The caller receives a reference to the filter in pFilter and must release it.
  m_pFilter->AddRef();
  size_t n = m_name.size() < MAX_PIN_NAME - 1 ? m_name.size() : MAX_PIN_NAME - 1;
  for (size_t i = 0; i < n; ++i) pInfo->achName[i] = m_name[i];
  pInfo->achName[n] = 0;
  pInfo->dir = m_dir;
  return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
  if (!pPinDir) return E_POINTER;
  *pPinDir = m_dir;
  return S_OK;
}

HRESULT CBasePin::QueryId(LPWSTR* Id) {
  if (!Id) return E_POINTER;
  // The size is in bytes and includes the terminator: a two-character name needs (2 + 1) * 2 = 6.
  // The block comes from the COM task allocator because the caller frees it with CoTaskMemFree.
  size_t bytes = (m_name.size() + 1) * sizeof(WCHAR);
  *Id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*Id) return E_OUTOFMEMORY;
  std::memcpy(*Id, m_name.c_str(), bytes);
  return S_OK;
}

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  CMediaType type(*pmt);
  HRESULT hr = CheckMediaType(&type);
  // The reason for a refusal is dropped: every result of CheckMediaType other than S_OK becomes
  // S_FALSE, which is still a success code, so callers must compare with S_OK.
  return hr == S_OK ? S_OK : S_FALSE;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
  if (!ppEnum) return E_POINTER;
  auto* e = new (std::nothrow) CEnumMediaTypes(this, nullptr);
  *ppEnum = e;
  if (!e) return E_OUTOFMEMORY;
  e->AddRef();
  return S_OK;
}

HRESULT CBasePin::QueryInternalConnections(IPin** apPin, ULONG* nPin) {
  (void)apPin;
  (void)nPin;
  return E_NOTIMPL;
}

HRESULT CBasePin::EndOfStream() { return S_OK; }

HRESULT CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  m_tStart = tStart;
  m_tStop = tStop;
  m_dRate = dRate;
  return S_OK;
}

HRESULT CBasePin::Notify(IBaseFilter* pSender, Quality q) {
  (void)pSender;
  (void)q;
  return E_NOTIMPL;
}

HRESULT CBasePin::SetSink(IQualityControl* piqc) {
  CAutoLock lock(m_pLock);
  m_pQSink = piqc;
  return S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType* pmt) {
  HRESULT hr = m_mt.Set(*pmt);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CBasePin::CheckConnect(IPin* pPin) {
  PIN_DIRECTION pd;
  HRESULT hr = pPin->QueryDirection(&pd);
  if (FAILED(hr)) return hr;
  // A connection needs one input and one output, so a peer with this pin's own direction is
  // rejected.
  if (pd == m_dir) return VFW_E_INVALID_DIRECTION;
  return S_OK;
}

HRESULT CBasePin::BreakConnect() { return S_OK; }
HRESULT CBasePin::CompleteConnect(IPin* pReceivePin) {
  (void)pReceivePin;
  return S_OK;
}

HRESULT CBasePin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  (void)iPosition;
  (void)pMediaType;
  return E_UNEXPECTED;
}

LONG CBasePin::GetMediaTypeVersion() { return m_TypeVersion; }
void CBasePin::IncrementTypeVersion() { ++m_TypeVersion; }

HRESULT CBasePin::Active() { return S_OK; }
HRESULT CBasePin::Inactive() {
  // Stopping clears the error flag, so a stream that broke off can be started again.
  m_bRunTimeError = false;
  return S_OK;
}
HRESULT CBasePin::Run(REFERENCE_TIME tStart) {
  (void)tStart;
  return S_OK;
}

// ---- CBaseInputPin ----

CBaseInputPin::CBaseInputPin(const char* pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                             LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() { DeleteMediaType(m_pSampleType); }

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualGUID(riid, IID_IMemInputPin)) return GetInterface(static_cast<IMemInputPin*>(this), ppv);
  return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator) {
  if (!ppAllocator) return E_POINTER;
  CAutoLock lock(m_pLock);
  // Created on first request and then kept, so repeated calls return the same allocator until
  // NotifyAllocator replaces it or BreakConnect drops it.
  if (!m_pAllocator) {
    HRESULT hr = CreateMemoryAllocator(&m_pAllocator);
    if (FAILED(hr)) {
      *ppAllocator = nullptr;
      return hr;
    }
  }
  return m_pAllocator.CopyTo(ppAllocator);
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
  if (!pAllocator) return E_POINTER;
  CAutoLock lock(m_pLock);
  // The output pin has the final word: its choice may be the allocator handed out by GetAllocator
  // or one of its own.
  m_pAllocator = ComPtr<IMemAllocator>(pAllocator);
  m_bReadOnly = bReadOnly;
  return S_OK;
}

HRESULT CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) {
  (void)pProps;
  // DecideAllocator ignores this result and continues with the zeroed properties it passed in.
  return E_NOTIMPL;
}

// The order decides the answer: during a flush the result is S_FALSE even if the pin is also
// stopped or in error. S_FALSE passes SUCCEEDED, so callers must test for S_OK to drop the sample.
HRESULT CBaseInputPin::CheckStreaming() {
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  if (m_bFlushing) return S_FALSE;
  if (IsStopped()) return VFW_E_WRONG_STATE;
  if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
  return S_OK;
}

HRESULT CBaseInputPin::Receive(IMediaSample* pSample) {
  if (!pSample) return E_POINTER;
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;

  // The type copied from the previous plain sample is owned by the pin and lives until here, since
  // m_SampleProps.pMediaType may have pointed to it in the meantime.
  DeleteMediaType(m_pSampleType);
  m_pSampleType = nullptr;
  ComPtr<IMediaSample2> sample2;
  if (SUCCEEDED(pSample->QueryInterface(IID_IMediaSample2, sample2.PutVoid())) && sample2) {
    // One call fills the whole structure. A type in pMediaType then belongs to the sample, which
    // is why m_pSampleType stays null on this path.
    hr = sample2->GetProperties(sizeof(m_SampleProps), reinterpret_cast<BYTE*>(&m_SampleProps));
    if (FAILED(hr)) return hr;
  } else {
    // A plain sample: rebuild the properties from its getters.
    m_SampleProps = AM_SAMPLE2_PROPERTIES{};
    m_SampleProps.cbData = sizeof(m_SampleProps);
    hr = pSample->GetTime(&m_SampleProps.tStart, &m_SampleProps.tStop);
    // GetTime succeeds with VFW_S_NO_STOP_TIME when only the start is known: that sets TIMEVALID
    // alone, while S_OK sets STOPVALID too. A failure leaves both flags clear.
    if (SUCCEEDED(hr)) {
      m_SampleProps.dwSampleFlags |= AM_SAMPLE_TIMEVALID;
      if (hr == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_STOPVALID;
    }
    if (pSample->IsSyncPoint() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
    if (pSample->IsPreroll() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_PREROLL;
    if (pSample->IsDiscontinuity() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
    // GetMediaType answers S_FALSE when the type has not changed, so only S_OK with a non-null
    // type marks a change.
    if (pSample->GetMediaType(&m_pSampleType) == S_OK && m_pSampleType) {
      m_SampleProps.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
      m_SampleProps.pMediaType = m_pSampleType;
    }
    pSample->GetPointer(&m_SampleProps.pbBuffer);
    m_SampleProps.lActual = pSample->GetActualDataLength();
    m_SampleProps.cbBuffer = pSample->GetSize();
    m_SampleProps.dwStreamId = AM_STREAM_MEDIA;
  }

  // Only acceptance is checked here; m_mt is not updated. Applying the new type is left to whoever
  // reads m_SampleProps afterwards.
  if ((m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) && m_SampleProps.pMediaType) {
    CMediaType type(*m_SampleProps.pMediaType);
    if (CheckMediaType(&type) != S_OK) {
      // The stream cannot go on in a type we refuse: end it and tell the graph.
      EndOfStream();
      m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
      // From now on CheckStreaming turns samples away with VFW_E_RUNTIME_ERROR, until EndFlush or
      // Inactive clears the flag.
      m_bRunTimeError = true;
      return VFW_E_INVALIDMEDIATYPE;
    }
  }
  return S_OK;
}

HRESULT CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) {
  if (!pSamples || !nSamplesProcessed) return E_POINTER;
  HRESULT hr = S_OK;
  *nSamplesProcessed = 0;
  while (nSamples-- > 0) {
    // The processed count doubles as the index. If the second of three samples is refused, the
    // loop ends with a count of 1 and returns that sample's code; zero samples give S_OK and 0.
    hr = Receive(pSamples[*nSamplesProcessed]);
    if (hr != S_OK) break;
    ++*nSamplesProcessed;
  }
  return hr;
}

// Answers S_FALSE, meaning Receive will not block, only if there is a connected output and every
// such output leads to an input that also answers S_FALSE. Otherwise, including with no connected
// outputs, it answers S_OK.
HRESULT CBaseInputPin::ReceiveCanBlock() {
  int count = m_pFilter->GetPinCount();
  int outputs = 0;
  for (int i = 0; i < count; ++i) {
    CBasePin* pin = m_pFilter->GetPin(i);
    PIN_DIRECTION dir;
    if (!pin || FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) continue;
    IPin* connected = pin->GetConnected();
    if (!connected) continue;
    ++outputs;
    ComPtr<IMemInputPin> input;
    if (FAILED(connected->QueryInterface(IID_IMemInputPin, input.PutVoid())) || !input) return S_OK;
    if (input->ReceiveCanBlock() != S_FALSE) return S_OK;
  }
  return outputs == 0 ? S_OK : S_FALSE;
}

HRESULT CBaseInputPin::BeginFlush() {
  CAutoLock lock(m_pLock);
  // While this is set, CheckStreaming returns S_FALSE and Receive drops samples without treating
  // them as errors.
  m_bFlushing = TRUE;
  return S_OK;
}

HRESULT CBaseInputPin::EndFlush() {
  CAutoLock lock(m_pLock);
  m_bFlushing = FALSE;
  // A flush discards the old stream, so an error recorded for it no longer applies to what
  // follows.
  m_bRunTimeError = false;
  return S_OK;
}

HRESULT CBaseInputPin::PassNotify(Quality& q) {
  // Quality messages travel upstream: a sink set through SetSink takes precedence, otherwise the
  // connected output pin is asked for IQualityControl.
  if (m_pQSink) return m_pQSink->Notify(m_pFilter, q);
  if (!m_Connected) return VFW_E_NOT_FOUND;
  ComPtr<IQualityControl> qc = m_Connected.As<IQualityControl>(IID_IQualityControl);
  if (!qc) return VFW_E_NOT_FOUND;
  return qc->Notify(m_pFilter, q);
}

HRESULT CBaseInputPin::Inactive() {
  // Both flags are cleared before the allocator test, so they are reset even when
  // VFW_E_NO_ALLOCATOR is returned.
  m_bRunTimeError = false;
  m_bFlushing = FALSE;
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  // Decommitting makes threads waiting in GetBuffer return with an error, so a blocked upstream
  // thread can finish when the filter stops.
  return m_pAllocator->Decommit();
}

HRESULT CBaseInputPin::BreakConnect() {
  if (m_pAllocator) {
    // Buffers may still be decommitting; the pin lets go of the allocator either way.
    m_pAllocator->Decommit();
    m_pAllocator = nullptr;
  }
  return S_OK;
}

// ---- CBaseOutputPin ----

CBaseOutputPin::CBaseOutputPin(const char* pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                               LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_OUTPUT) {}

CBaseOutputPin::~CBaseOutputPin() = default;

// Besides the direction, the peer must offer IMemInputPin, the interface through which samples are
// delivered. It is stored in m_pInputPin here because CompleteConnect and Deliver rely on it.
HRESULT CBaseOutputPin::CheckConnect(IPin* pPin) {
  HRESULT hr = CBasePin::CheckConnect(pPin);
  if (FAILED(hr)) return hr;
  ComPtr<IMemInputPin> input;
  hr = pPin->QueryInterface(IID_IMemInputPin, input.PutVoid());
  if (FAILED(hr) || !input) return VFW_E_NO_TRANSPORT;
  m_pInputPin = std::move(input);
  return S_OK;
}

HRESULT CBaseOutputPin::BreakConnect() {
  if (m_pAllocator) {
    HRESULT hr = m_pAllocator->Decommit();
    // A failed Decommit keeps both the allocator and m_pInputPin, and DisconnectInternal then
    // leaves the pin connected.
    if (FAILED(hr)) return hr;
    m_pAllocator = nullptr;
  }
  m_pInputPin = nullptr;
  return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin* pReceivePin) {
  (void)pReceivePin;
  // The allocator is negotiated last because DecideBufferSize may depend on the media type, which
  // both pins have accepted by now.
  return DecideAllocator(m_pInputPin.get(), &m_pAllocator);
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** ppAlloc) { return CreateMemoryAllocator(ppAlloc); }

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
  if (!pPin || !ppAlloc) return E_POINTER;
  // The reference the caller passed in is let go of first.
  ComPtr<IMemAllocator>::Attach(std::exchange(*ppAlloc, nullptr)).Reset();
  ALLOCATOR_PROPERTIES prop{};
  // The answer is optional: an input pin that returns E_NOTIMPL leaves the properties at zero,
  // meaning no preference.
  pPin->GetAllocatorRequirements(&prop);
  // An alignment of 1 means no constraint, while 0 is not a usable alignment for an allocator.
  if (prop.cbAlign == 0) prop.cbAlign = 1;
  // Sizes the buffers first and tells the input pin only if that worked. Both attempts share prop,
  // so anything DecideBufferSize changes in the first is carried into the second.
  auto agree = [&](IMemAllocator* alloc) {
    const HRESULT hr = DecideBufferSize(alloc, &prop);
    return SUCCEEDED(hr) ? pPin->NotifyAllocator(alloc, FALSE) : hr;
  };

  // The downstream allocator first, so that its buffers need no copy; then our own.
  ComPtr<IMemAllocator> alloc;
  HRESULT hr = pPin->GetAllocator(&alloc);
  if (SUCCEEDED(hr) && alloc && SUCCEEDED(agree(alloc.get()))) {
    *ppAlloc = alloc.Detach();
    return S_OK;
  }
  // Reached when the input pin offers no allocator, or when sizing or notification failed with the
  // one it offered. The error from that first attempt is dropped, and the result of this one is
  // returned.
  hr = InitAllocator(&alloc);
  if (SUCCEEDED(hr)) hr = agree(alloc.get());
  if (SUCCEEDED(hr)) {
    *ppAlloc = alloc.Detach();
    return S_OK;
  }
  return hr;
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                          REFERENCE_TIME* pEndTime, DWORD dwFlags) {
  if (!ppSample) return E_POINTER;
  *ppSample = nullptr;
  // There is an allocator only after CompleteConnect has succeeded. GetBuffer may wait until a
  // sample is free, and it fails once the allocator is decommitted.
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample) {
  if (!m_pInputPin) return VFW_E_NOT_CONNECTED;
  // Runs the peer's Receive on the calling thread, so its result, S_FALSE during a flush included,
  // comes straight back to the sender.
  return m_pInputPin->Receive(pSample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
  IPin* connected = m_Connected.get();
  if (!connected) return VFW_E_NOT_CONNECTED;
  // Stream commands go through IPin on the connected pin, whereas samples go through IMemInputPin.
  return connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
  IPin* connected = m_Connected.get();
  if (!connected) return VFW_E_NOT_CONNECTED;
  return connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
  IPin* connected = m_Connected.get();
  if (!connected) return VFW_E_NOT_CONNECTED;
  return connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  IPin* connected = m_Connected.get();
  if (!connected) return VFW_E_NOT_CONNECTED;
  return connected->NewSegment(tStart, tStop, dRate);
}

HRESULT CBaseOutputPin::Active() {
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  // Allocates the buffers. Until this has run, GetBuffer on the allocator fails, so
  // CBaseFilter::Pause calls it before any data flows.
  return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
  m_bRunTimeError = false;
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  // Releases threads waiting for a buffer; the allocator itself is kept, so the next Active can
  // commit it again.
  return m_pAllocator->Decommit();
}

// End of stream and flushes travel downstream and arrive at input pins, so receiving one on an
// output pin is a caller's mistake. To send them, use DeliverEndOfStream, DeliverBeginFlush and
// DeliverEndFlush.
HRESULT CBaseOutputPin::EndOfStream() { return E_UNEXPECTED; }
HRESULT CBaseOutputPin::BeginFlush() { return E_UNEXPECTED; }
HRESULT CBaseOutputPin::EndFlush() { return E_UNEXPECTED; }
