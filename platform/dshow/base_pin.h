// Pins: CBasePin (connection negotiation, IPin, IQualityControl), CBaseInputPin (IMemInputPin and
// the checks of Receive) and CBaseOutputPin (allocator negotiation and delivery). Pins count their
// references on the filter and use the filter's lock.
#pragma once
#include <atomic>
#include <string>

#include "platform/com/com_ptr.h"
#include "platform/dshow/base_filter.h"
#include "platform/dshow/interfaces.h"
#include "platform/dshow/media_type.h"

class CBasePin : public CUnknown, public IPin, public IQualityControl {
 public:
  CBasePin(const char* pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
           PIN_DIRECTION dir);
  ~CBasePin() override;

  DECLARE_IUNKNOWN
  // IPin, IQualityControl, IUnknown.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  // The pin lives inside its filter: references are the filter's.
  ULONG NonDelegatingAddRef() override;
  ULONG NonDelegatingRelease() override;

  // IPin. Connect tries the given complete type, or else this pin's types and then the receiving
  // pin's (each filtered by a partial type when one is given).
  HRESULT Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
  HRESULT ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
  HRESULT Disconnect() override;
  HRESULT ConnectedTo(IPin** pPin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
  HRESULT QueryPinInfo(PIN_INFO* pInfo) override;
  HRESULT QueryDirection(PIN_DIRECTION* pPinDir) override;
  HRESULT QueryId(LPWSTR* Id) override;
  // S_OK when CheckMediaType gives S_OK, else S_FALSE.
  HRESULT QueryAccept(const AM_MEDIA_TYPE* pmt) override;
  HRESULT EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
  HRESULT QueryInternalConnections(IPin** apPin, ULONG* nPin) override;  // E_NOTIMPL
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override = 0;
  HRESULT EndFlush() override = 0;
  // Records the segment.
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

  // IQualityControl: no quality handling here (E_NOTIMPL); SetSink keeps the sink unreferenced.
  HRESULT Notify(IBaseFilter* pSender, Quality q) override;
  HRESULT SetSink(IQualityControl* piqc) override;

  // Hooks of the connection protocol.
  virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
  virtual HRESULT SetMediaType(const CMediaType* pmt);
  virtual HRESULT CheckConnect(IPin* pPin);
  virtual HRESULT BreakConnect();
  virtual HRESULT CompleteConnect(IPin* pReceivePin);
  // The types this pin proposes, from 0; VFW_S_NO_MORE_ITEMS past the end. E_UNEXPECTED by default.
  virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType);
  virtual LONG GetMediaTypeVersion();
  void IncrementTypeVersion();

  // State changes of the filter, for connected pins.
  virtual HRESULT Active();
  virtual HRESULT Inactive();
  virtual HRESULT Run(REFERENCE_TIME tStart);

  BOOL IsConnected() const { return m_Connected != nullptr; }
  IPin* GetConnected() const { return m_Connected.get(); }
  BOOL IsStopped() const { return m_pFilter->IsStopped(); }
  const std::u16string& Name() const { return m_name; }
  const CMediaType& CurrentMediaType() const { return m_mt; }
  REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
  REFERENCE_TIME CurrentStopTime() const { return m_tStop; }
  double CurrentRate() const { return m_dRate; }
  BOOL CanReconnectWhenActive() const { return m_bCanReconnectWhenActive; }
  void SetReconnectWhenActive(bool bCanReconnect) { m_bCanReconnectWhenActive = bCanReconnect; }

 protected:
  virtual HRESULT AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt);
  virtual HRESULT AttemptConnection(IPin* pReceivePin, const CMediaType* pmt);
  // Tries each type of the enumerator that matches the partial type (if any).
  virtual HRESULT TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum);
  virtual HRESULT DisconnectInternal();

  WCHAR* m_pName;  // null-terminated copy of the pin name
  ComPtr<IPin> m_Connected;
  PIN_DIRECTION m_dir;
  CCritSec* m_pLock;
  // Read by the streaming thread without the filter lock while state changes write it.
  std::atomic<bool> m_bRunTimeError{false};
  bool m_bCanReconnectWhenActive = false;
  bool m_bTryMyTypesFirst = true;  // proposals of this pin before the receiving pin's
  CBaseFilter* m_pFilter;
  IQualityControl* m_pQSink = nullptr;
  LONG m_TypeVersion = 1;
  CMediaType m_mt;
  REFERENCE_TIME m_tStart = 0;
  REFERENCE_TIME m_tStop = INT64_MAX;
  double m_dRate = 1.0;

 private:
  std::u16string m_name;
};

class CBaseInputPin : public CBasePin, public IMemInputPin {
 public:
  CBaseInputPin(const char* pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
  ~CBaseInputPin() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IMemInputPin. GetAllocator hands out the agreed allocator, creating a CMemAllocator if none.
  HRESULT GetAllocator(IMemAllocator** ppAllocator) override;
  HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
  HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;  // E_NOTIMPL
  // The checks before a derived pin processes a sample: CheckStreaming's result, then the sample's
  // properties into SampleProps(), then a type change carried on the sample must pass
  // CheckMediaType (else end of stream, EC_ERRORABORT, run-time error, VFW_E_INVALIDMEDIATYPE).
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) override;
  // S_OK when a connected downstream input pin may block (or none is connected), else S_FALSE.
  HRESULT ReceiveCanBlock() override;

  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;  // also clears the run-time error

  // VFW_E_NOT_CONNECTED, S_FALSE while flushing, VFW_E_WRONG_STATE when stopped,
  // VFW_E_RUNTIME_ERROR after a run-time error, else S_OK.
  virtual HRESULT CheckStreaming();
  // Passes a quality message upstream: to the sink set with SetSink, else to the connected pin.
  HRESULT PassNotify(Quality& q);
  HRESULT Inactive() override;  // decommits the allocator
  HRESULT BreakConnect() override;

  AM_SAMPLE2_PROPERTIES* SampleProps() { return &m_SampleProps; }
  BOOL IsFlushing() const { return m_bFlushing.load(); }
  BOOL IsReadOnly() const { return m_bReadOnly; }

 protected:
  ComPtr<IMemAllocator> m_pAllocator;
  BOOL m_bReadOnly = FALSE;
  // Read by the streaming thread without the filter lock while flushes write it.
  std::atomic<BOOL> m_bFlushing{FALSE};
  AM_SAMPLE2_PROPERTIES m_SampleProps{};
  AM_MEDIA_TYPE* m_pSampleType = nullptr;  // type read from a plain IMediaSample, owned
};

class CBaseOutputPin : public CBasePin {
 public:
  CBaseOutputPin(const char* pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
  ~CBaseOutputPin() override;

  // Needs IMemInputPin on the receiving pin.
  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT BreakConnect() override;
  // Agrees the allocator (DecideAllocator).
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT Active() override;    // commits the allocator
  HRESULT Inactive() override;  // decommits it, releasing a thread waiting in GetBuffer

  // Output pins are not told about streaming from upstream: E_UNEXPECTED.
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

  // The downstream pin's allocator if it offers one, else our own (InitAllocator); sized by
  // DecideBufferSize from the downstream requirements, then NotifyAllocator.
  virtual HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc);
  virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* ppropInputRequest) = 0;
  virtual HRESULT InitAllocator(IMemAllocator** ppAlloc);
  virtual HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                    REFERENCE_TIME* pEndTime, DWORD dwFlags);
  // To the connected IMemInputPin; VFW_E_NOT_CONNECTED without one.
  virtual HRESULT Deliver(IMediaSample* pSample);
  virtual HRESULT DeliverEndOfStream();
  virtual HRESULT DeliverBeginFlush();
  virtual HRESULT DeliverEndFlush();
  virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

  IMemAllocator* Allocator() const { return m_pAllocator.get(); }
  IMemInputPin* InputPin() const { return m_pInputPin.get(); }

 protected:
  ComPtr<IMemAllocator> m_pAllocator;
  ComPtr<IMemInputPin> m_pInputPin;
};
