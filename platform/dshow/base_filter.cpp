/*
 * Moves a filter between stopped, paused and running and passes the changes on to its connected
 * pins, which the derived class supplies through GetPinCount and GetPin. Run goes through Pause
 * when the filter is stopped, so pins are activated before they are told to run. NotifyEvent can
 * deliver nothing until JoinFilterGraph has supplied a graph with an event sink. State changes,
 * the clock and the graph pointers are written under the lock the derived class hands in; Run
 * calls Pause while holding it, so that lock must be re-entrant.
 */
#include "platform/dshow/base_filter.h"

#include <new>

#include "platform/com/activation.h"
#include "platform/com/task_mem.h"
#include "platform/dshow/base_pin.h"
#include "platform/dshow/dshow_log.h"
#include "platform/dshow/enum_pins.h"

namespace {
HVP_LOG_CATEGORY(g_log, "dshow");

size_t WLen(LPCWSTR s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}
}  // namespace

CBaseFilter::CBaseFilter(const char* pName, IUnknown* pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* phr)
    : CUnknown(pName, pUnk), m_clsid(clsid), m_pLock(pLock) {
  (void)phr;
}

CBaseFilter::~CBaseFilter() {
  delete[] m_pName;
}

// Each cast selects the base subobject whose vtable matches the requested interface; with several
// bases these have different addresses. Other ids are left to CUnknown.
HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualGUID(riid, IID_IBaseFilter)) return GetInterface(static_cast<IBaseFilter*>(this), ppv);
  if (IsEqualGUID(riid, IID_IMediaFilter)) return GetInterface(static_cast<IMediaFilter*>(this), ppv);
  if (IsEqualGUID(riid, IID_IPersist)) return GetInterface(static_cast<IPersist*>(this), ppv);
  if (IsEqualGUID(riid, IID_IAMovieSetup)) return GetInterface(static_cast<IAMovieSetup*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseFilter::StreamTime(REFERENCE_TIME& rtStream) {
  CAutoLock lock(m_pLock);
  if (!m_pClock) return VFW_E_NO_CLOCK;
  HRESULT hr = m_pClock->GetTime(&rtStream);
  if (FAILED(hr)) return hr;
  // With m_tStart at 20000000 and the clock at 25000000 the result is 5000000, half a second in
  // 100-ns units.
  rtStream -= m_tStart;
  return S_OK;
}

LONG CBaseFilter::GetPinVersion() { return m_PinVersion; }
void CBaseFilter::IncrementPinVersion() { ++m_PinVersion; }
const AMOVIESETUP_FILTER* CBaseFilter::GetSetupData() { return nullptr; }

HRESULT CBaseFilter::GetClassID(CLSID* pClsID) {
  if (!pClsID) return E_POINTER;
  *pClsID = m_clsid;
  return S_OK;
}

HRESULT CBaseFilter::Stop() {
  CAutoLock lock(m_pLock);
  HRESULT hr = S_OK;
  if (m_State != State_Stopped) {
    int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        // A failing pin does not end the loop: the others are still inactivated, the filter still
        // becomes stopped, and the first error is returned.
        HRESULT hrPin = pin->Inactive();
        if (FAILED(hrPin) && SUCCEEDED(hr)) hr = hrPin;
      }
    }
  }
  if (m_State != State_Stopped) HVP_LOG_DEBUG(g_log, "%s: stopped", HvpLogName(m_name.c_str()).s);
  m_State = State_Stopped;
  return hr;
}

HRESULT CBaseFilter::Pause() {
  CAutoLock lock(m_pLock);
  // Pins are activated only when leaving State_Stopped; coming from State_Running, only the state
  // changes. If a pin fails, the function returns before m_State is written, so the filter still
  // counts as stopped.
  if (m_State == State_Stopped) {
    int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT hr = pin->Active();
        if (FAILED(hr)) return hr;
      }
    }
  }
  if (m_State != State_Paused) HVP_LOG_DEBUG(g_log, "%s: paused", HvpLogName(m_name.c_str()).s);
  m_State = State_Paused;
  return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(m_pLock);
  // Stored before any pin is told to run, so StreamTime already measures from the new start. If
  // the filter is already running, this is the only effect of the call.
  m_tStart = tStart;
  if (m_State == State_Stopped) {
    // Through the (possibly overridden) Pause, as a graph would.
    HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  if (m_State != State_Running) {
    int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT hr = pin->Run(tStart);
        if (FAILED(hr)) return hr;
      }
    }
  }
  if (m_State != State_Running) HVP_LOG_DEBUG(g_log, "%s: running", HvpLogName(m_name.c_str()).s);
  m_State = State_Running;
  return S_OK;
}

// Reads the atomic state without the lock, so the caller is not held up by a transition in
// progress. The timeout is ignored and the state is reported as it stands.
HRESULT CBaseFilter::GetState(DWORD dwMSecs, FILTER_STATE* State) {
  (void)dwMSecs;
  if (!State) return E_POINTER;
  *State = m_State;
  return S_OK;
}

HRESULT CBaseFilter::SetSyncSource(IReferenceClock* pClock) {
  CAutoLock lock(m_pLock);
  m_pClock = ComPtr<IReferenceClock>(pClock);
  return S_OK;
}

HRESULT CBaseFilter::GetSyncSource(IReferenceClock** pClock) {
  if (!pClock) return E_POINTER;
  CAutoLock lock(m_pLock);
  return m_pClock.CopyTo(pClock);
}

HRESULT CBaseFilter::EnumPins(IEnumPins** ppEnum) {
  if (!ppEnum) return E_POINTER;
  auto* e = new (std::nothrow) CEnumPins(this, nullptr);
  *ppEnum = e;
  if (!e) return E_OUTOFMEMORY;
  e->AddRef();
  return S_OK;
}

HRESULT CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
  if (!ppPin) return E_POINTER;
  *ppPin = nullptr;
  if (!Id) return E_POINTER;
  CAutoLock lock(m_pLock);
  std::u16string_view id(Id);
  int count = GetPinCount();
  for (int i = 0; i < count; ++i) {
    CBasePin* pin = GetPin(i);
    if (pin && pin->Name() == id) {
      *ppPin = pin;
      // The reference belongs to the caller. A pin forwards its count to the filter, so this keeps
      // the whole filter alive.
      pin->AddRef();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
  if (!pInfo) return E_POINTER;
  // Longer names are cut to MAX_FILTER_NAME - 1 characters, which leaves room for the terminator.
  size_t n = m_name.size() < MAX_FILTER_NAME - 1 ? m_name.size() : MAX_FILTER_NAME - 1;
  for (size_t i = 0; i < n; ++i) pInfo->achName[i] = m_name[i];
  pInfo->achName[n] = 0;
  pInfo->pGraph = m_pGraph;
  // The filter itself holds no reference to the graph, but the caller gets one and must release
  // it.
  if (m_pGraph) m_pGraph->AddRef();
  return S_OK;
}

HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
  CAutoLock lock(m_pLock);
  // The graph holds the filter: a reference back would make a cycle.
  m_pGraph = pGraph;
  m_pSink = nullptr;
  if (pGraph) {
    // Kept without its reference, as the graph is.
    m_pSink = ComPtr<IFilterGraph>(pGraph).As<IMediaEventSink>(IID_IMediaEventSink).get();
  }
  // The old name is dropped first, so after a null pName or a failed allocation both copies are
  // empty rather than stale.
  delete[] m_pName;
  m_pName = nullptr;
  m_name.clear();
  if (pName) {
    size_t n = WLen(pName);
    m_pName = new (std::nothrow) WCHAR[n + 1];
    if (!m_pName) return E_OUTOFMEMORY;
    // Running to i == n copies the terminator as well.
    for (size_t i = 0; i <= n; ++i) m_pName[i] = pName[i];
    m_name.assign(pName, n);
  }
  return S_OK;
}

HRESULT CBaseFilter::QueryVendorInfo(LPWSTR* pVendorInfo) {
  (void)pVendorInfo;
  return E_NOTIMPL;
}

HRESULT CBaseFilter::Register() {
  const AMOVIESETUP_FILTER* setup = GetSetupData();
  if (!setup) return S_FALSE;
  ComPtr<IFilterMapper2> mapper;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                mapper.PutVoid());
  if (FAILED(hr)) return hr;
  REGFILTER2 rf2{};
  // Version 1 tells the mapper to read the cPins and rgPins members of the structure, which are
  // the ones filled in below.
  rf2.dwVersion = 1;
  rf2.dwMerit = setup->dwMerit;
  rf2.cPins = setup->nPins;
  rf2.rgPins = setup->lpPin;
  hr = mapper->RegisterFilter(*setup->clsID, setup->strName, nullptr, &CLSID_LegacyAmFilterCategory, nullptr,
                              &rf2);
  return hr;
}

HRESULT CBaseFilter::Unregister() {
  const AMOVIESETUP_FILTER* setup = GetSetupData();
  if (!setup) return S_FALSE;
  ComPtr<IFilterMapper2> mapper;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                mapper.PutVoid());
  if (FAILED(hr)) return hr;
  return mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *setup->clsID);
}

HRESULT CBaseFilter::NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
  // Outside a graph, or in a graph without IMediaEventSink, this is null and the event is not
  // sent.
  IMediaEventSink* sink = m_pSink;
  if (!sink) return E_NOTIMPL;
  // The graph counts EC_COMPLETE per renderer, so it must know which filter sent it.
  if (EventCode == EC_COMPLETE) EventParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
  return sink->Notify(EventCode, EventParam1, EventParam2);
}

BOOL CBaseFilter::IsActive() {
  CAutoLock lock(m_pLock);
  return m_State != State_Stopped;
}
