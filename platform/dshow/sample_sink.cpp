/*
 * Takes samples at the end of a graph, copies what each one carries into a SinkSample for the
 * configured callback, and keeps a count of samples and a list of stream events. The answer for
 * Receive, the count and the list are shared between the threads that call the pin and those that
 * query the sink, so they are touched only under m_lock. Both callbacks run after that lock is
 * released, which lets them call the sink's own accessors.
 */
#include "platform/dshow/sample_sink.h"

#include <new>

CSampleSink::CSampleSink(SampleSinkConfig config, const char* name, REFCLSID clsid)
    : CBaseRenderer(name, clsid), m_config(std::move(config)) {}

HRESULT CSampleSink::Create(SampleSinkConfig config, CSampleSink** ppSink) {
  if (!ppSink) return E_POINTER;
  *ppSink = nullptr;
  return FinishCreate(new (std::nothrow) CSampleSink(std::move(config), "Sample sink", CLSID_HvpSampleSink), ppSink);
}

HRESULT CSampleSink::CheckMediaType(const CMediaType* pmt) {
  if (m_config.accept) return m_config.accept(*pmt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  for (const CMediaType& t : m_config.types)
    if (t == *pmt) return S_OK;
  return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CSampleSink::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (!pMediaType) return E_POINTER;
  if (iPosition < 0) return E_INVALIDARG;
  const auto& types = m_config.types;
  if (m_config.accept || static_cast<size_t>(iPosition) >= types.size()) return VFW_S_NO_MORE_ITEMS;
  return pMediaType->Set(types[static_cast<size_t>(iPosition)]);
}

HRESULT CSampleSink::DoRenderSample(IMediaSample* pSample) {
  HRESULT hr;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_samples;
    // Read before the callback runs, so a SetReceiveResult made inside onSample applies from the
    // next sample on.
    hr = m_receiveResult;
  }
  if (m_config.onSample) {
    SinkSample s;
    s.sample = pSample;
    BYTE* data = nullptr;
    const LONG length = pSample->GetActualDataLength();
    // The data stays empty when copying is off, GetPointer fails or the length is zero; the
    // callback is still called.
    if (m_config.copyData && SUCCEEDED(pSample->GetPointer(&data)) && data && length > 0)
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
      // GetMediaType hands its caller an allocated type, which has to be freed here.
      DeleteMediaType(type);
    }
    m_config.onSample(s);
  }
  return hr;
}

void CSampleSink::Record(const SinkRecord& r) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Stored before onRecord is called, so a callback that asks for Records finds this entry.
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
