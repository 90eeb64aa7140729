// CBaseFilter: IBaseFilter over the pins a derived class provides (GetPinCount / GetPin). State
// changes activate the connected pins when leaving State_Stopped and inactivate them on Stop; the
// graph pointer and its event sink are held without a reference (the graph owns the filter).
#pragma once
#include <atomic>
#include <string>

#include "platform/com/com_ptr.h"
#include "platform/com/unknown.h"
#include "platform/dshow/interfaces.h"
#include "platform/kernel/critsec.h"

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup {
 public:
  // pLock: the derived class's lock, taken by every state change (the pins share it).
  CBaseFilter(const char* pName, IUnknown* pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* phr = nullptr);
  ~CBaseFilter() override;

  DECLARE_IUNKNOWN
  // IBaseFilter, IMediaFilter, IPersist, IAMovieSetup, IUnknown.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // Stream time: the clock's time minus the run start; VFW_E_NO_CLOCK without a clock.
  virtual HRESULT StreamTime(REFERENCE_TIME& rtStream);
  // Changes whenever the set of pins changes; enumerators compare it.
  virtual LONG GetPinVersion();
  virtual int GetPinCount() = 0;
  virtual CBasePin* GetPin(int n) = 0;
  // Registration data for IAMovieSetup; none by default.
  virtual const AMOVIESETUP_FILTER* GetSetupData();

  // IPersist
  HRESULT GetClassID(CLSID* pClsID) override;
  // IMediaFilter
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME tStart) override;
  HRESULT GetState(DWORD dwMSecs, FILTER_STATE* State) override;
  HRESULT SetSyncSource(IReferenceClock* pClock) override;
  HRESULT GetSyncSource(IReferenceClock** pClock) override;
  // IBaseFilter
  HRESULT EnumPins(IEnumPins** ppEnum) override;
  // Compares the pins' names exactly; VFW_E_NOT_FOUND and a null pin otherwise.
  HRESULT FindPin(LPCWSTR Id, IPin** ppPin) override;
  HRESULT QueryFilterInfo(FILTER_INFO* pInfo) override;
  HRESULT JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
  HRESULT QueryVendorInfo(LPWSTR* pVendorInfo) override;
  // IAMovieSetup: registers GetSetupData() with the filter mapper (S_FALSE when there is none).
  HRESULT Register() override;
  HRESULT Unregister() override;

  // Sends an event to the graph; E_NOTIMPL outside a graph. EC_COMPLETE carries this filter.
  HRESULT NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2);
  void IncrementPinVersion();
  BOOL IsActive();
  BOOL IsStopped() { return m_State == State_Stopped; }
  IFilterGraph* GetFilterGraph() { return m_pGraph; }
  // The name given by JoinFilterGraph (empty before).
  const std::u16string& FilterName() const { return m_name; }

 protected:
  std::atomic<FILTER_STATE> m_State{State_Stopped};
  ComPtr<IReferenceClock> m_pClock;
  REFERENCE_TIME m_tStart = 0;
  CLSID m_clsid;
  CCritSec* m_pLock;
  WCHAR* m_pName = nullptr;  // the graph's name for the filter, null-terminated, or null
  IFilterGraph* m_pGraph = nullptr;   // not referenced
  IMediaEventSink* m_pSink = nullptr;  // not referenced
  std::atomic<LONG> m_PinVersion{1};

 private:
  std::u16string m_name;
};

// The lock of a filter that owns it: a base listed before CBaseFilter, so that the lock is built
// before the filter that is handed a pointer to it and destroyed after it.
class CFilterLockHolder {
 protected:
  CCritSec m_csFilter;
};
