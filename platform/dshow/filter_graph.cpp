// Filter list, connections and lifetime of the graph manager.
#include "platform/dshow/filter_graph.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <new>

#include "platform/dshow/dshow_log.h"
#include "platform/dshow/filter_graph_util.h"
#include "platform/dshow/media_type.h"
#include "platform/kernel/event.h"

namespace {
HVP_LOG_CATEGORY(g_graphLog, "dshow");
}  // namespace

// Enumerates a snapshot of the graph's filters; reports VFW_E_ENUM_OUT_OF_SYNC once the list
// has changed, until Reset takes a fresh snapshot.
class CGraphFilterEnum : public CUnknown, public IEnumFilters {
 public:
  // GetOwner supplies the unknown to hold, which for an aggregated graph is the outer object's.
  // The position is given so that Clone can continue where the original stands.
  CGraphFilterEnum(CFilterGraph* graph, size_t position)
      : CUnknown("Filter enumerator", nullptr), m_graph(graph), m_graphRef(graph->GetOwner()) {
    Snapshot();
    m_position = position;
  }

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualGUID(riid, IID_IEnumFilters)) return GetInterface(static_cast<IEnumFilters*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }

  HRESULT Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) override {
    if (!ppFilter) return E_POINTER;
    if (cFilters > 1 && !pcFetched) return E_INVALIDARG;
    if (pcFetched) *pcFetched = 0;
    if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG fetched = 0;
    while (fetched < cFilters && m_position < m_filters.size()) {
      m_filters[m_position++].CopyTo(&ppFilter[fetched]);
      ++fetched;
    }
    if (pcFetched) *pcFetched = fetched;
    return fetched == cFilters ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG cFilters) override {
    if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    // Example: 5 filters at position 3 leave 2. Skip(2) moves to the end with S_OK; Skip(4) also
    // stops at the end but returns S_FALSE.
    const size_t left = m_filters.size() - m_position;
    if (cFilters > left) {
      m_position = m_filters.size();
      return S_FALSE;
    }
    m_position += cFilters;
    return S_OK;
  }
  HRESULT Reset() override {
    m_filters.clear();
    Snapshot();
    m_position = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumFilters** ppEnum) override {
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    auto* e = new (std::nothrow) CGraphFilterEnum(m_graph, m_position);
    if (!e) return E_OUTOFMEMORY;
    // This query takes the reference that the caller receives.
    return e->NonDelegatingQueryInterface(IID_IEnumFilters, reinterpret_cast<void**>(ppEnum));
  }

 private:
  // The version and the list are copied under one lock, so they belong together. The copied
  // references keep the filters alive, and Next can walk them without holding the graph lock.
  void Snapshot() {
    CAutoLock lock(&m_graph->m_csGraph);
    m_version = m_graph->m_version;
    for (auto& e : m_graph->m_filters) m_filters.push_back(e.filter);
  }
  bool OutOfSync() {
    CAutoLock lock(&m_graph->m_csGraph);
    return m_version != m_graph->m_version;
  }

  // Plain pointer for reaching the graph's members; the reference is held by m_graphRef.
  CFilterGraph* m_graph;
  ComPtr<IUnknown> m_graphRef;  // keeps the graph alive while the enumerator is
  std::vector<ComPtr<IBaseFilter>> m_filters;
  size_t m_position = 0;
  DWORD m_version = 0;
};

// A constructor cannot return an error, so a failed event creation shows as a null m_hEventSignal,
// which CreateInstance checks before handing out the graph.
CFilterGraph::CFilterGraph(IUnknown* outer)
    : CUnknown("Filter graph", outer),
      m_timeFormat(TIME_FORMAT_MEDIA_TIME),
      m_hEventSignal(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      m_events(m_hEventSignal) {}

CFilterGraph::~CFilterGraph() {
  {
    CAutoLock lock(&m_csGraph);
    // Everything is stopped first, so the removals below find the filters of a stopped graph. The
    // event is closed after the filters and the clock have been let go.
    StopLocked();
    // Removing each filter breaks its connections, which would otherwise keep the pins alive.
    while (!m_filters.empty()) RemoveLocked(m_filters.back().filter.get(), true);
    m_clock = nullptr;
  }
  if (m_hEventSignal) CloseHandle(m_hEventSignal);
}

HRESULT CFilterGraph::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // COM aggregation rule: an outer object has to ask for IUnknown, because it needs the inner
  // non-delegating one to control the graph's lifetime.
  if (outer && !IsEqualGUID(riid, IID_IUnknown)) return E_NOINTERFACE;
  auto* graph = new (std::nothrow) CFilterGraph(outer);
  if (!graph) return E_OUTOFMEMORY;
  if (!graph->m_hEventSignal) {
    delete graph;
    return E_OUTOFMEMORY;
  }
  return QueryNewObject(graph, riid, ppv);
}

HRESULT CFilterGraph::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // Base interfaces are answered through the interface derived from them: IFilterGraph by
  // IGraphBuilder, IMediaEvent by IMediaEventEx, IPersist by IMediaFilter. The casts matter, since
  // with multiple inheritance each interface has its own pointer value.
  if (IsEqualGUID(riid, IID_IFilterGraph) || IsEqualGUID(riid, IID_IGraphBuilder))
    return GetInterface(static_cast<IGraphBuilder*>(this), ppv);
  if (IsEqualGUID(riid, IID_IMediaControl)) return GetInterface(static_cast<IMediaControl*>(this), ppv);
  if (IsEqualGUID(riid, IID_IMediaEvent) || IsEqualGUID(riid, IID_IMediaEventEx))
    return GetInterface(static_cast<IMediaEventEx*>(this), ppv);
  if (IsEqualGUID(riid, IID_IMediaEventSink)) return GetInterface(static_cast<IMediaEventSink*>(this), ppv);
  if (IsEqualGUID(riid, IID_IMediaSeeking)) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  if (IsEqualGUID(riid, IID_IMediaFilter) || IsEqualGUID(riid, IID_IPersist))
    return GetInterface(static_cast<IMediaFilter*>(this), ppv);
  if (IsEqualGUID(riid, IID_IGraphConfig)) return GetInterface(static_cast<IGraphConfig*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Call with m_csGraph held. The result points into m_filters, so it is good only until a filter is
// added or removed. Filters are matched by their IBaseFilter pointer.
CFilterGraph::Entry* CFilterGraph::FindLocked(IBaseFilter* filter) {
  for (auto& e : m_filters)
    if (e.filter.get() == filter) return &e;
  return nullptr;
}

// Call with m_csGraph held, and keep it until the filter is in the list; otherwise another thread
// could take the same name.
std::u16string CFilterGraph::UniqueNameLocked(LPCWSTR requested, bool* renamed) {
  *renamed = false;
  std::u16string base = requested && *requested ? std::u16string(requested) : std::u16string(u"Filter");
  // Names must fit FILTER_INFO's 128 characters with room for the suffix.
  if (base.size() > 120) base.resize(120);
  auto taken = [this](const std::u16string& n) {
    return std::any_of(m_filters.begin(), m_filters.end(), [&](const Entry& e) { return e.name == n; });
  };
  // An unnamed filter is not "renamed": it never asked for a name.
  if (!taken(base)) return base;
  if (requested && *requested) *renamed = true;
  // Example: with "Source" taken the first candidate is "Source 0001", then "Source 0002". The
  // suffix adds 5 characters up to 9999, so a base cut to 120 gives 125, which leaves room for the
  // terminator.
  for (unsigned n = 1;; ++n) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, " %04u", n);
    std::u16string candidate = base;
    for (const char* p = suffix; *p; ++p) candidate.push_back(static_cast<char16_t>(*p));
    if (!taken(candidate)) return candidate;
  }
}

// VFW_S_DUPLICATE_NAME is a success code: the filter was added under a changed name. Adding the
// same filter twice fails instead, with VFW_E_DUPLICATE_NAME.
HRESULT CFilterGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
  if (!pFilter) return E_POINTER;
  CAutoLock lock(&m_csGraph);
  if (FindLocked(pFilter)) return VFW_E_DUPLICATE_NAME;
  bool renamed = false;
  const std::u16string name = UniqueNameLocked(pName, &renamed);
  // The filter holds the graph without a reference, as the graph holds it with one.
  HRESULT hr = pFilter->JoinFilterGraph(static_cast<IFilterGraph*>(this), name.c_str());
  // The filter is listed only after it has accepted the graph, so a refusal leaves the list and
  // the version as they were.
  if (FAILED(hr)) return hr;
  m_filters.push_back(Entry{ComPtr<IBaseFilter>(pFilter), name, 0});
  ++m_version;
  // A filter that joins late gets the clock the graph already uses.
  if (m_clock) pFilter->SetSyncSource(m_clock.get());
  return renamed ? VFW_S_DUPLICATE_NAME : S_OK;
}

// Call with m_csGraph held. The order is disconnect, stop, drop the clock, leave the graph, and
// only then lose the list entry. The results of these calls are ignored, so a filter that reports
// an error is removed all the same.
HRESULT CFilterGraph::RemoveLocked(IBaseFilter* filter, bool disconnect) {
  auto it = std::find_if(m_filters.begin(), m_filters.end(), [&](const Entry& e) { return e.filter.get() == filter; });
  if (it == m_filters.end()) return VFW_E_NOT_FOUND;
  if (disconnect) {
    // A filter leaving the graph takes none of its connections along: both ends let go.
    ForEachPin(filter, [](IPin* pin, PIN_DIRECTION) {
      ComPtr<IPin> peer;
      if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
        peer->Disconnect();
        pin->Disconnect();
      }
    });
  }
  if (m_state != State_Stopped) filter->Stop();
  filter->SetSyncSource(nullptr);
  filter->JoinFilterGraph(nullptr, nullptr);
  // The destructor passes a pointer taken from the list entry itself, so erasing the entry could
  // destroy the filter while the list is being changed. Moved out here, the reference lasts until
  // the function returns, after the list and version are consistent again.
  const ComPtr<IBaseFilter> leaving = std::move(it->filter);  // the graph's reference, dropped last
  m_filters.erase(it);
  // Makes existing filter enumerators report that they are out of sync.
  ++m_version;
  return S_OK;
}

HRESULT CFilterGraph::RemoveFilter(IBaseFilter* pFilter) {
  if (!pFilter) return E_POINTER;
  CAutoLock lock(&m_csGraph);
  return RemoveLocked(pFilter, true);
}

HRESULT CFilterGraph::EnumFilters(IEnumFilters** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = nullptr;
  auto* e = new (std::nothrow) CGraphFilterEnum(this, 0);
  if (!e) return E_OUTOFMEMORY;
  return e->NonDelegatingQueryInterface(IID_IEnumFilters, reinterpret_cast<void**>(ppEnum));
}

HRESULT CFilterGraph::FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) {
  if (!ppFilter) return E_POINTER;
  *ppFilter = nullptr;
  if (!pName) return E_POINTER;
  CAutoLock lock(&m_csGraph);
  for (auto& e : m_filters) {
    // The comparison is exact, case included, and against the stored name. A filter that AddFilter
    // renamed or whose name was cut to 120 characters is found under the new name, not the
    // requested one.
    if (e.name == pName) return e.filter.CopyTo(ppFilter);
  }
  return VFW_E_NOT_FOUND;
}

// The pins must be given as output, then input; they are not swapped. Reconnect calls this with
// m_csGraph already held, so the lock must let the same thread enter again.
HRESULT CFilterGraph::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) {
  if (!ppinOut || !ppinIn) return E_POINTER;
  PIN_DIRECTION dirOut, dirIn;
  HRESULT hr = ppinOut->QueryDirection(&dirOut);
  if (FAILED(hr)) return hr;
  hr = ppinIn->QueryDirection(&dirIn);
  if (FAILED(hr)) return hr;
  if (dirOut != PINDIR_OUTPUT || dirIn != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
  CAutoLock lock(&m_csGraph);
  // Both filters must belong to this graph: a connection across graphs could not be driven.
  const ComPtr<IBaseFilter> fOut = PinFilter(ppinOut);
  const ComPtr<IBaseFilter> fIn = PinFilter(ppinIn);
  if (!fOut || !fIn || !FindLocked(fOut.get()) || !FindLocked(fIn.get())) return VFW_E_NOT_IN_GRAPH;
  // The output pin negotiates: the given type, else its own types, then the input pin's.
  return ppinOut->Connect(ppinIn, pmt);
}

// A direct connection only: this graph manager inserts no intermediate filters.
HRESULT CFilterGraph::Connect(IPin* ppinOut, IPin* ppinIn) { return ConnectDirect(ppinOut, ppinIn, nullptr); }

HRESULT CFilterGraph::Disconnect(IPin* ppin) {
  if (!ppin) return E_POINTER;
  CAutoLock lock(&m_csGraph);
  return ppin->Disconnect();
}

// Finds the other end and sorts the two pins by direction, then leaves the work to the
// IGraphConfig overload below. No type is passed, so that overload first tries the type of the
// present connection. peer keeps the other pin alive for the whole call.
HRESULT CFilterGraph::Reconnect(IPin* ppin) {
  if (!ppin) return E_POINTER;
  PIN_DIRECTION dir;
  HRESULT hr = ppin->QueryDirection(&dir);
  if (FAILED(hr)) return hr;
  ComPtr<IPin> peer;
  hr = ppin->ConnectedTo(&peer);
  if (FAILED(hr) || !peer) return VFW_E_NOT_CONNECTED;
  IPin* out = dir == PINDIR_OUTPUT ? ppin : peer.get();
  IPin* in = dir == PINDIR_OUTPUT ? peer.get() : ppin;
  return Reconnect(out, in, nullptr, nullptr, nullptr, 0);
}

HRESULT CFilterGraph::Render(IPin*) {
  // Rendering means finding and inserting filters through a filter mapper, which this graph lacks.
  return E_NOTIMPL;
}
HRESULT CFilterGraph::RenderFile(LPCWSTR, LPCWSTR) { return E_NOTIMPL; }
// The output is cleared even though the call is not supported, so a caller that ignores the result
// does not use a stray pointer.
HRESULT CFilterGraph::AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter** ppFilter) {
  if (ppFilter) *ppFilter = nullptr;
  return E_NOTIMPL;
}
HRESULT CFilterGraph::SetLogFile(DWORD_PTR) { return S_OK; }
// Abort has no effect here: ShouldOperationContinue goes on answering S_OK, which means carry on.
HRESULT CFilterGraph::Abort() { return S_OK; }
HRESULT CFilterGraph::ShouldOperationContinue() { return S_OK; }

// A count of 0 tells automation clients that there is no type information. The other three
// IDispatch methods return E_NOTIMPL to match, so the interfaces have to be called directly.
HRESULT CFilterGraph::GetTypeInfoCount(UINT* pctinfo) {
  if (!pctinfo) return E_POINTER;
  *pctinfo = 0;
  return S_OK;
}
HRESULT CFilterGraph::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
  if (ppTInfo) *ppTInfo = nullptr;
  return E_NOTIMPL;
}
HRESULT CFilterGraph::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
HRESULT CFilterGraph::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return E_NOTIMPL;
}

// IGraphConfig ---------------------------------------------------------------------------------

HRESULT CFilterGraph::Reconnect(IPin* pOutputPin, IPin* pInputPin, const AM_MEDIA_TYPE* pmtFirstConnection,
                                IBaseFilter*, HANDLE, DWORD) {
  // The filter, the event handle and the flags are unnamed and ignored. The pins are not checked
  // for direction here; ConnectDirect does that.
  if (!pOutputPin && !pInputPin) return E_INVALIDARG;
  IPin* out = pOutputPin;
  IPin* in = pInputPin;
  ComPtr<IPin> found;
  // One end may be left out: it is the pin the other end is connected to.
  if (!out || !in) {
    // found holds a reference on the pin looked up, which keeps it alive while the connection is
    // taken down below.
    IPin* known = out ? out : in;
    if (FAILED(known->ConnectedTo(&found)) || !found) return VFW_E_NOT_CONNECTED;
    (out ? in : out) = found.get();
  }
  CAutoLock lock(&m_csGraph);
  // Without a type the connection is remade with the type it had.
  CMediaType previous;
  const AM_MEDIA_TYPE* type = pmtFirstConnection;
  // Has to be read before the disconnect, while the connection still has a type. If it cannot be
  // read, type stays null and the first attempt below already negotiates freely.
  if (!type && SUCCEEDED(out->ConnectionMediaType(&previous))) type = &previous;
  out->Disconnect();
  in->Disconnect();
  HRESULT hr = ConnectDirect(out, in, type);
  HVP_LOG_INFO(g_graphLog, "graph: reconnection with %s: 0x%08X", HvpLogMediaType(type).s, static_cast<unsigned>(hr));
  // Only the remembered type may be given up for another. A type passed by the caller is binding,
  // so its failure is returned at once. When the last attempt fails the pins stay disconnected.
  if (FAILED(hr) && type == &previous) {
    hr = ConnectDirect(out, in, nullptr);
    HVP_LOG_INFO(g_graphLog, "graph: reconnection with any type: 0x%08X", static_cast<unsigned>(hr));
  }
  return hr;
}

HRESULT CFilterGraph::Reconfigure(IGraphConfigCallback* pCallback, PVOID pvContext, DWORD dwFlags, HANDLE) {
  if (!pCallback) return E_POINTER;
  // Holding the graph lock keeps state changes out while the callback rebuilds connections.
  CAutoLock lock(&m_csGraph);
  // The callback may call back into the graph on this thread, as Reconnect does with the lock
  // held. It must not wait for another thread that needs the graph lock, since that thread cannot
  // get it before the callback returns.
  return pCallback->Reconfigure(pvContext, dwFlags);
}

// This graph keeps no cache of spare filters.
HRESULT CFilterGraph::AddFilterToCache(IBaseFilter*) { return E_NOTIMPL; }
HRESULT CFilterGraph::EnumCacheFilter(IEnumFilters** pEnum) {
  if (pEnum) *pEnum = nullptr;
  return E_NOTIMPL;
}
HRESULT CFilterGraph::RemoveFilterFromCache(IBaseFilter*) { return E_NOTIMPL; }
// Pushing data through a pin connection needs IPinConnection support, which no pin here offers.
HRESULT CFilterGraph::PushThroughData(IPin*, IPinConnection*, HANDLE) { return E_NOTIMPL; }

HRESULT CFilterGraph::GetStartTime(REFERENCE_TIME* prtStart) {
  if (!prtStart) return E_POINTER;
  CAutoLock lock(&m_csGraph);
  // The start time has a meaning only while the graph runs; in the paused and stopped states the
  // output is left untouched.
  if (m_state != State_Running) return VFW_E_WRONG_STATE;
  *prtStart = m_tStart;
  return S_OK;
}

HRESULT CFilterGraph::SetFilterFlags(IBaseFilter* pFilter, DWORD dwFlags) {
  if (!pFilter) return E_POINTER;
  // Unknown bits are refused before anything is stored. The value replaces the old flags and is
  // not merged with them, so 0 clears the flag.
  if (dwFlags & ~static_cast<DWORD>(AM_FILTER_FLAGS_REMOVABLE)) return E_INVALIDARG;
  CAutoLock lock(&m_csGraph);
  Entry* e = FindLocked(pFilter);
  if (!e) return VFW_E_NOT_FOUND;
  e->flags = dwFlags;
  return S_OK;
}

HRESULT CFilterGraph::GetFilterFlags(IBaseFilter* pFilter, DWORD* pdwFlags) {
  if (!pFilter || !pdwFlags) return E_POINTER;
  CAutoLock lock(&m_csGraph);
  Entry* e = FindLocked(pFilter);
  if (!e) return VFW_E_NOT_FOUND;
  *pdwFlags = e->flags;
  return S_OK;
}

// With REMFILTERF_LEAVECONNECTED the filter leaves the graph but its pins stay connected, and the
// caller then has to undo those connections. Without that bit this does the same as RemoveFilter;
// other bits are ignored.
HRESULT CFilterGraph::RemoveFilterEx(IBaseFilter* pFilter, DWORD Flags) {
  if (!pFilter) return E_POINTER;
  CAutoLock lock(&m_csGraph);
  return RemoveLocked(pFilter, !(Flags & REMFILTERF_LEAVECONNECTED));
}
