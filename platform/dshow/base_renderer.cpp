#include "platform/dshow/base_renderer.h"

#include <new>

// ---- CRendererInputPin ----

CRendererInputPin::CRendererInputPin(CBaseRenderer* renderer, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin("Renderer input pin", renderer, lock, phr, u"In"), m_renderer(renderer) {}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* pmt) {
  if (!pmt) return E_POINTER;
  return m_renderer->CheckMediaType(pmt);
}

HRESULT CRendererInputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  return m_renderer->GetMediaType(iPosition, pMediaType);
}

HRESULT CRendererInputPin::Receive(IMediaSample* pSample) {
  CAutoLock lock(&m_renderer->m_csReceive);
  const HRESULT hr = CBaseInputPin::Receive(pSample);
  if (hr != S_OK) return hr;
  return m_renderer->DoRenderSample(pSample);
}

HRESULT CRendererInputPin::EndOfStream() {
  {
    CAutoLock lock(&m_renderer->m_csReceive);
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    m_renderer->OnReceiveEndOfStream();
  }
  // Outside the receive lock: the graph may act on the event at once.
  m_renderer->SendEndOfStream();
  m_renderer->OnEndOfStreamDone();
  return S_OK;
}

HRESULT CRendererInputPin::CheckStreaming() {
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  if (m_flushing) return S_FALSE;
  if (IsStopped()) return VFW_E_WRONG_STATE;
  if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
  return S_OK;
}

HRESULT CRendererInputPin::BeginFlush() {
  // Not under the receive lock: flushing is what frees a sample stuck downstream of it.
  m_flushing = true;
  const HRESULT hr = CBaseInputPin::BeginFlush();
  if (FAILED(hr)) {
    m_flushing = false;
    return hr;
  }
  // A flush starts the stream over: its end has to come again.
  m_renderer->ResetEndOfStream();
  m_renderer->OnBeginFlush();
  return hr;
}

HRESULT CRendererInputPin::EndFlush() {
  // The sample that was being handed over when the flush began is done before the flush ends.
  CAutoLock lock(&m_renderer->m_csReceive);
  m_renderer->OnEndFlush();
  const HRESULT hr = CBaseInputPin::EndFlush();
  m_flushing = false;
  return hr;
}

HRESULT CRendererInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  const HRESULT hr = CBaseInputPin::NewSegment(tStart, tStop, dRate);
  m_renderer->OnNewSegment(tStart, tStop, dRate);
  return hr;
}

// ---- CBaseRenderer ----

CBaseRenderer::CBaseRenderer(const char* pName, REFCLSID clsid) : CBaseFilter(pName, nullptr, &m_csFilter, clsid) {}

CBaseRenderer::~CBaseRenderer() = default;

HRESULT CBaseRenderer::Init() {
  HRESULT hr = S_OK;
  m_pin.reset(new (std::nothrow) CRendererInputPin(this, &m_csFilter, &hr));
  if (!m_pin) return E_OUTOFMEMORY;
  if (FAILED(hr)) return hr;
  auto* position = new (std::nothrow) CPosPassThru("Renderer seeking", GetOwner(), &hr, m_pin.get());
  if (!position) return E_OUTOFMEMORY;
  // Aggregated: held and asked through its own (non-delegating) unknown.
  m_pPosition = ComPtr<IUnknown>(position->NonDelegatingUnknown());
  return hr;
}

HRESULT CBaseRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualGUID(riid, IID_IMediaSeeking) || IsEqualGUID(riid, IID_IMediaPosition))
    return m_pPosition->QueryInterface(riid, ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CBaseRenderer::GetPin(int n) { return n == 0 ? m_pin.get() : nullptr; }

IPin* CBaseRenderer::InputPin() { return m_pin.get(); }

HRESULT CBaseRenderer::GetMediaType(int iPosition, CMediaType* pMediaType) {
  return m_pin->CBasePin::GetMediaType(iPosition, pMediaType);
}

HRESULT CBaseRenderer::Stop() {
  // The pin's streaming flags change under the receive lock, as the streaming thread reads them.
  HRESULT hr;
  {
    CAutoLock receive(&m_csReceive);
    hr = CBaseFilter::Stop();
    m_pin->m_flushing = false;
    OnStopStreaming();
  }
  ResetEndOfStream();
  return hr;
}

HRESULT CBaseRenderer::Pause() {
  // Leaving the stop: no sample is being received, so waiting for the receive lock is short.
  if (m_State != State_Stopped) return CBaseFilter::Pause();
  CAutoLock receive(&m_csReceive);
  CAutoLock lock(m_pLock);
  if (m_State == State_Stopped && m_pin->IsConnected()) {
    const HRESULT hr = OnStartStreaming();
    if (FAILED(hr)) return hr;
  }
  return CBaseFilter::Pause();
}

HRESULT CBaseRenderer::Run(REFERENCE_TIME tStart) {
  const HRESULT hr = CBaseFilter::Run(tStart);
  if (FAILED(hr)) return hr;
  bool send = false;
  {
    // An end of stream that came while paused completes the stream once running.
    std::lock_guard<std::mutex> lock(m_eosLock);
    if (m_eosReceived && !m_completeSent) send = m_completeSent = true;
  }
  if (send) NotifyEvent(EC_COMPLETE, S_OK, 0);
  return hr;
}

void CBaseRenderer::SendEndOfStream() {
  bool send = false;
  {
    std::lock_guard<std::mutex> lock(m_eosLock);
    m_eosReceived = true;
    if (m_State == State_Running && !m_completeSent) send = m_completeSent = true;
  }
  if (send) NotifyEvent(EC_COMPLETE, S_OK, 0);
}

void CBaseRenderer::ResetEndOfStream() {
  std::lock_guard<std::mutex> lock(m_eosLock);
  m_eosReceived = false;
  m_completeSent = false;
}
