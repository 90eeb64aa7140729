#include "platform/dshow/sample_sink.h"

#include <new>

// ---- CSampleSinkPin ----

CSampleSinkPin::CSampleSinkPin(CSampleSink* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin("Sample sink pin", filter, lock, phr, u"In"), m_sink(filter) {}

HRESULT CSampleSinkPin::CheckMediaType(const CMediaType* pmt) {
  if (!pmt) return E_POINTER;
  const SampleSinkConfig& config = m_sink->m_config;
  if (config.accept) return config.accept(*pmt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  for (const CMediaType& t : config.types)
    if (t == *pmt) return S_OK;
  return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CSampleSinkPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (!pMediaType) return E_POINTER;
  if (iPosition < 0) return E_INVALIDARG;
  const auto& types = m_sink->m_config.types;
  if (m_sink->m_config.accept || static_cast<size_t>(iPosition) >= types.size()) return VFW_S_NO_MORE_ITEMS;
  return pMediaType->Set(types[static_cast<size_t>(iPosition)]);
}

HRESULT CSampleSinkPin::Receive(IMediaSample* pSample) {
  CAutoLock lock(&m_csReceive);
  HRESULT hr = CBaseInputPin::Receive(pSample);
  if (hr != S_OK) return hr;
  {
    std::lock_guard<std::mutex> guard(m_sink->m_lock);
    ++m_sink->m_samples;
    hr = m_sink->m_receiveResult;
  }
  const SampleSinkConfig& config = m_sink->m_config;
  if (config.onSample) {
    SinkSample s;
    s.sample = pSample;
    BYTE* data = nullptr;
    const LONG length = pSample->GetActualDataLength();
    if (config.copyData && SUCCEEDED(pSample->GetPointer(&data)) && data && length > 0)
      s.data.assign(data, data + length);
    s.timeResult = pSample->GetTime(&s.start, &s.stop);
    s.mediaTimeResult = pSample->GetMediaTime(&s.mediaStart, &s.mediaStop);
    s.syncPoint = pSample->IsSyncPoint() == S_OK;
    s.preroll = pSample->IsPreroll() == S_OK;
    s.discontinuity = pSample->IsDiscontinuity() == S_OK;
    AM_MEDIA_TYPE* type = nullptr;
    if (pSample->GetMediaType(&type) == S_OK && type) {
      s.typeChanged = true;
      s.type.Set(*type);
      DeleteMediaType(type);
    }
    config.onSample(s);
  }
  return hr;
}

HRESULT CSampleSinkPin::EndOfStream() {
  {
    CAutoLock lock(&m_csReceive);
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
  }
  // Notified before it is recorded: whoever sees the record knows the graph has been told.
  m_sink->OnEndOfStream();
  m_sink->Record(SinkRecord{SinkRecord::EndOfStream});
  return S_OK;
}

HRESULT CSampleSinkPin::CheckStreaming() {
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  if (m_flushing) return S_FALSE;
  if (IsStopped()) return VFW_E_WRONG_STATE;
  if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
  return S_OK;
}

HRESULT CSampleSinkPin::BeginFlush() {
  // Not under the receive lock: flushing is what frees a sample stuck downstream of it.
  m_flushing = true;
  const HRESULT hr = CBaseInputPin::BeginFlush();
  if (FAILED(hr)) {
    m_flushing = false;
    return hr;
  }
  m_sink->OnFlush();
  m_sink->Record(SinkRecord{SinkRecord::BeginFlush});
  return hr;
}

HRESULT CSampleSinkPin::EndFlush() {
  // The sample that was being handed over when the flush began is done before the flush ends.
  CAutoLock lock(&m_csReceive);
  m_sink->Record(SinkRecord{SinkRecord::EndFlush});
  const HRESULT hr = CBaseInputPin::EndFlush();
  m_flushing = false;
  return hr;
}

HRESULT CSampleSinkPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  const HRESULT hr = CBaseInputPin::NewSegment(tStart, tStop, dRate);
  m_sink->Record(SinkRecord{SinkRecord::NewSegment, tStart, tStop, dRate});
  return hr;
}

// ---- CSampleSink ----

CSampleSink::CSampleSink(SampleSinkConfig config, const char* name, REFCLSID clsid)
    : CBaseFilter(name, nullptr, &m_csFilter, clsid), m_config(std::move(config)) {}

CSampleSink::~CSampleSink() {
  if (m_pPosition) m_pPosition->NonDelegatingRelease();
}

HRESULT CSampleSink::Init() {
  HRESULT hr = S_OK;
  m_pin.reset(new (std::nothrow) CSampleSinkPin(this, &m_csFilter, &hr));
  if (!m_pin) return E_OUTOFMEMORY;
  if (FAILED(hr)) return hr;
  m_pPosition = new (std::nothrow) CPosPassThru("Sample sink seeking", GetOwner(), &hr, m_pin.get());
  if (!m_pPosition) return E_OUTOFMEMORY;
  m_pPosition->NonDelegatingAddRef();
  return hr;
}

HRESULT CSampleSink::Create(SampleSinkConfig config, CSampleSink** ppSink) {
  if (!ppSink) return E_POINTER;
  *ppSink = nullptr;
  auto* sink = new (std::nothrow) CSampleSink(std::move(config), "Sample sink", CLSID_HvpSampleSink);
  if (!sink) return E_OUTOFMEMORY;
  const HRESULT hr = sink->Init();
  if (FAILED(hr)) {
    delete sink;
    return hr;
  }
  sink->AddRef();
  *ppSink = sink;
  return S_OK;
}

HRESULT CSampleSink::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualGUID(riid, IID_IMediaSeeking) || IsEqualGUID(riid, IID_IMediaPosition))
    return m_pPosition->NonDelegatingQueryInterface(riid, ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CSampleSink::GetPin(int n) { return n == 0 ? m_pin.get() : nullptr; }

IPin* CSampleSink::InputPin() { return m_pin.get(); }

HRESULT CSampleSink::Stop() {
  // The pin's streaming flags change under the receive lock, as the streaming thread reads them.
  HRESULT hr;
  {
    CAutoLock receive(&m_pin->m_csReceive);
    hr = CBaseFilter::Stop();
    m_pin->m_flushing = false;
  }
  std::lock_guard<std::mutex> lock(m_lock);
  m_eosReceived = false;
  m_completeSent = false;
  return hr;
}

HRESULT CSampleSink::Run(REFERENCE_TIME tStart) {
  const HRESULT hr = CBaseFilter::Run(tStart);
  if (FAILED(hr)) return hr;
  bool send = false;
  {
    // An end of stream that came while paused completes the stream once running.
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_eosReceived && !m_completeSent) send = m_completeSent = true;
  }
  if (send) NotifyEvent(EC_COMPLETE, S_OK, 0);
  return hr;
}

void CSampleSink::OnEndOfStream() {
  bool send = false;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_eosReceived = true;
    if (m_State == State_Running && !m_completeSent) send = m_completeSent = true;
  }
  if (send) NotifyEvent(EC_COMPLETE, S_OK, 0);
}

void CSampleSink::OnFlush() {
  // A flush starts the stream over: its end has to come again.
  std::lock_guard<std::mutex> lock(m_lock);
  m_eosReceived = false;
  m_completeSent = false;
}

void CSampleSink::Record(const SinkRecord& r) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_records.push_back(r);
  }
  if (m_config.onRecord) m_config.onRecord(r);
}

void CSampleSink::SetReceiveResult(HRESULT hr) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_receiveResult = hr;
}

HRESULT CSampleSink::ReceiveResult() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_receiveResult;
}

std::vector<SinkRecord> CSampleSink::Records() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_records;
}

LONG CSampleSink::SamplesReceived() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_samples;
}
