/*
 * Passes video samples from an input pin straight to an output pin, showing them to a callback on
 * the way. Receive() does this on the streaming thread and checks m_stop, which EndStream() may
 * set from another thread. A requested stop and the upstream's own end both go through
 * EndStreamOnce(), where m_eosSent prevents a second end of stream until a flush clears it. The
 * output pin takes its media type from the input, so the input has to be connected first.
 */
#include "tools/hvpdeint/sample_tap.h"

#include <new>

#include "platform/dshow/dshow_codes.h"

namespace hvpdeint {

// {6A1F3C52-8E47-4B9D-A2C6-3D5E7F90B1A4}: private, never registered.
HVP_DEFINE_GUID(CLSID_HvpdeintSampleTap, 0x6A1F3C52, 0x8E47, 0x4B9D, 0xA2, 0xC6, 0x3D, 0x5E, 0x7F, 0x90, 0xB1, 0xA4);

CSampleTapInput::CSampleTapInput(CSampleTap* tap, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin("Tap input", tap, lock, phr, u"In"), m_tap(tap) {}

HRESULT CSampleTapInput::CheckMediaType(const CMediaType* pmt) {
  return IsEqualGUID(pmt->majortype, MEDIATYPE_Video) && IsEqualGUID(pmt->formattype, FORMAT_VideoInfo)
             ? S_OK
             : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CSampleTapInput::Receive(IMediaSample* pSample) {
  if (m_tap->m_stop.load()) {
    m_tap->EndStreamOnce();
    return S_FALSE;
  }
  HRESULT hr = CBaseInputPin::Receive(pSample);
  // A result other than S_OK, S_FALSE included, goes back upstream before the callback sees the
  // sample.
  if (hr != S_OK) return hr;
  if (m_tap->m_onSample) m_tap->m_onSample(pSample);
  // Checked again because the stop may arrive during the callback, for instance while it waits in
  // Hold(); that sample has been shown but is not delivered.
  if (m_tap->m_stop.load()) {
    m_tap->EndStreamOnce();
    return S_FALSE;
  }
  return m_tap->m_output->Deliver(pSample);
}

HRESULT CSampleTapInput::EndOfStream() {
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return m_tap->EndStreamOnce();
}

HRESULT CSampleTapInput::BeginFlush() {
  CAutoLock lock(m_pLock);
  // The input pin enters its flush first, so it is already refusing samples when the flush reaches
  // downstream.
  HRESULT hr = CBaseInputPin::BeginFlush();
  if (FAILED(hr)) return hr;
  return m_tap->m_output->DeliverBeginFlush();
}

HRESULT CSampleTapInput::EndFlush() {
  CAutoLock lock(m_pLock);
  // A new stream may follow the flush and needs its own end. m_stop stays set, so after
  // EndStream() the next sample ends the stream again.
  m_tap->m_eosSent = false;
  HRESULT hr = m_tap->m_output->DeliverEndFlush();
  if (FAILED(hr)) return hr;
  return CBaseInputPin::EndFlush();
}

HRESULT CSampleTapInput::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  CBaseInputPin::NewSegment(tStart, tStop, dRate);
  return m_tap->m_output->DeliverNewSegment(tStart, tStop, dRate);
}

CSampleTapOutput::CSampleTapOutput(CSampleTap* tap, CCritSec* lock, HRESULT* phr)
    : CBaseOutputPin("Tap output", tap, lock, phr, u"Out"), m_tap(tap) {}

HRESULT CSampleTapOutput::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (IsEqualGUID(riid, IID_IMediaSeeking) || IsEqualGUID(riid, IID_IMediaPosition)) {
    if (!ppv) return E_POINTER;
    return m_tap->m_pPosition->NonDelegatingQueryInterface(riid, ppv);
  }
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

// Exactly the type coming in: samples are handed on as they are.
HRESULT CSampleTapOutput::CheckMediaType(const CMediaType* pmt) {
  if (!m_tap->m_input->IsConnected()) return VFW_E_NOT_CONNECTED;
  return *pmt == m_tap->m_input->CurrentMediaType() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CSampleTapOutput::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition < 0) return E_INVALIDARG;
  if (!m_tap->m_input->IsConnected()) return VFW_E_NOT_CONNECTED;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  *pMediaType = m_tap->m_input->CurrentMediaType();
  return S_OK;
}

// The allocator only completes the connection: the upstream's samples are what goes down.
HRESULT CSampleTapOutput::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
  if (pRequest->cBuffers < 1) pRequest->cBuffers = 1;
  if (pRequest->cbBuffer < 1) pRequest->cbBuffer = 1;
  if (pRequest->cbAlign < 1) pRequest->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  return pAlloc->SetProperties(pRequest, &actual);
}

CSampleTap::CSampleTap(SampleFn onSample)
    : CBaseFilter("Sample tap", nullptr, &m_csFilter, CLSID_HvpdeintSampleTap), m_onSample(std::move(onSample)) {}

CSampleTap* CSampleTap::Create(SampleFn onSample) {
  auto* tap = new (std::nothrow) CSampleTap(std::move(onSample));
  if (!tap) return nullptr;
  HRESULT hr = S_OK;
  tap->m_input.reset(new (std::nothrow) CSampleTapInput(tap, &tap->m_csFilter, &hr));
  tap->m_output.reset(new (std::nothrow) CSampleTapOutput(tap, &tap->m_csFilter, &hr));
  if (tap->m_input && tap->m_output && SUCCEEDED(hr))
    tap->m_pPosition = new (std::nothrow) CPosPassThru("Tap seeking", tap->GetOwner(), &hr, tap->m_input.get());
  // No references are held yet, so the objects are deleted directly. The pointer is cleared first
  // because the destructor would otherwise release the deleted helper.
  if (!tap->m_pPosition || FAILED(hr)) {
    delete tap->m_pPosition;
    tap->m_pPosition = nullptr;
    delete tap;
    return nullptr;
  }
  // One reference on the helper belongs to the tap and is dropped in its destructor; the next one
  // is the caller's.
  tap->m_pPosition->NonDelegatingAddRef();
  tap->NonDelegatingAddRef();
  return tap;
}

CSampleTap::~CSampleTap() {
  if (m_pPosition) m_pPosition->NonDelegatingRelease();
}

CBasePin* CSampleTap::GetPin(int n) {
  if (n == 0) return m_input.get();
  if (n == 1) return m_output.get();
  return nullptr;
}

IPin* CSampleTap::InputPin() { return m_input.get(); }
IPin* CSampleTap::OutputPin() { return m_output.get(); }

void CSampleTap::EndStream() {
  {
    // m_stop is atomic, yet it changes under the lock: otherwise Hold() could test it, miss the
    // notification before falling asleep and wait forever.
    std::lock_guard<std::mutex> lock(m_holdLock);
    m_stop = true;
  }
  m_holdWake.notify_all();
}

void CSampleTap::Hold() {
  std::unique_lock<std::mutex> lock(m_holdLock);
  m_holdWake.wait(lock, [this] { return m_stop.load(); });
}

HRESULT CSampleTap::EndStreamOnce() {
  // The exchange lets one caller through even if two arrive together; the other gets S_OK without
  // sending.
  if (m_eosSent.exchange(true)) return S_OK;
  return m_output->DeliverEndOfStream();
}

}  // namespace hvpdeint
