// CBaseRenderer: a filter with one input pin ("In") that consumes the stream. The base checks each
// sample (CBaseInputPin::Receive) and hands it to DoRenderSample under the receive lock; it keeps
// flushes, new segments and the end of the stream, and signals EC_COMPLETE once per run: at the
// end of the stream while running, or on Run when the end came while paused. A flush or a stop
// starts the stream over. Seeking calls pass upstream through CPosPassThru.
// Lock order: m_csReceive, then the filter lock.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/dshow/base_filter.h"
#include "platform/dshow/base_pin.h"
#include "platform/dshow/pos_pass_thru.h"

class CBaseRenderer;

class CRendererInputPin : public CBaseInputPin {
 public:
  CRendererInputPin(CBaseRenderer* renderer, CCritSec* lock, HRESULT* phr);

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
  // The base checks, with a flushing flag of its own that the flushing thread may set while a
  // sample is being received.
  HRESULT CheckStreaming() override;

 private:
  friend class CBaseRenderer;
  CBaseRenderer* const m_renderer;
  std::atomic<bool> m_flushing{false};
};

class CBaseRenderer : private CFilterLockHolder, public CBaseFilter {
 public:
  ~CBaseRenderer() override;

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;
  IPin* InputPin();

  HRESULT Stop() override;
  HRESULT Pause() override;  // OnStartStreaming when leaving the stop
  HRESULT Run(REFERENCE_TIME tStart) override;

 protected:
  CBaseRenderer(const char* pName, REFCLSID clsid);
  // Makes the pin and the seeking pass-through; a failure leaves the object to be deleted.
  HRESULT Init();
  // For a subclass's Create: initialises a new renderer (null: out of memory) and gives it out with
  // one reference, or deletes it.
  template <class T>
  static HRESULT FinishCreate(T* renderer, T** ppRenderer) {
    if (!renderer) return E_OUTOFMEMORY;
    const HRESULT hr = renderer->Init();
    if (FAILED(hr)) {
      delete renderer;
      return hr;
    }
    renderer->AddRef();
    *ppRenderer = renderer;
    return S_OK;
  }

  // What a renderer writes. The first two are the pin's connection hooks.
  virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
  virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType);  // none proposed by default
  // One sample that passed the base checks, under m_csReceive; its answer is Receive's.
  virtual HRESULT DoRenderSample(IMediaSample* pSample) = 0;
  // Under m_csReceive: leaving the stop while connected (a failure stops the pause), and on Stop.
  virtual HRESULT OnStartStreaming() { return S_OK; }
  virtual void OnStopStreaming() {}
  // Under m_csReceive: the end of the stream passed the checks; EC_COMPLETE comes after.
  virtual void OnReceiveEndOfStream() {}
  // Notices on the calling thread, after the base has done its part (OnEndFlush: under
  // m_csReceive, before the pin leaves the flush).
  virtual void OnEndOfStreamDone() {}
  virtual void OnBeginFlush() {}
  virtual void OnEndFlush() {}
  virtual void OnNewSegment(REFERENCE_TIME, REFERENCE_TIME, double) {}

  const CRendererInputPin* Pin() const { return m_pin.get(); }

  CCritSec m_csReceive;  // held around each sample; EndFlush, the end of the stream and Stop wait on it

 private:
  friend class CRendererInputPin;
  void SendEndOfStream();
  void ResetEndOfStream();

  std::unique_ptr<CRendererInputPin> m_pin;
  ComPtr<IUnknown> m_pPosition;  // the seeking pass-through, aggregated

  std::mutex m_eosLock;  // the two below
  bool m_eosReceived = false;  // since the last stop or flush
  bool m_completeSent = false;
};
