// State changes, the clock and the run start time of the graph manager. Every state change runs
// on the caller's thread and visits the filters downstream-first, so that a filter never delivers
// to a neighbour that is not yet ready for it, and a stopping renderer releases an upstream
// thread waiting on it before that filter is stopped.
#include <algorithm>
#include <chrono>
#include <functional>
#include <set>

#include "platform/dshow/filter_graph.h"
#include "platform/dshow/filter_graph_util.h"
#include "platform/dshow/reference_clock.h"
#include "platform/kernel/debug_log.h"
#include "platform/kernel/event.h"

namespace {

HVP_LOG_CATEGORY(g_log, "dshow");

// A state change asked of the graph and its outcome.
HRESULT LogStateChange(const char* change, HRESULT hr) {
  if (SUCCEEDED(hr)) HVP_LOG_INFO(g_log, "graph: %s (0x%08X)", change, static_cast<unsigned>(hr));
  else HVP_LOG_WARNING(g_log, "graph: %s failed (0x%08X)", change, static_cast<unsigned>(hr));
  return hr;
}
// Time from the Run call to stream time zero, so that every filter has started when it arrives.
constexpr REFERENCE_TIME kStartLatency = 100000;  // 10 ms

}  // namespace

std::vector<ComPtr<IBaseFilter>> CFilterGraph::SortedFiltersLocked() {
  std::vector<ComPtr<IBaseFilter>> order;
  std::set<IBaseFilter*> seen;
  std::set<IBaseFilter*> members;
  for (auto& e : m_filters) members.insert(e.filter.get());
  // Depth first, a filter after everything downstream of it; "seen" also stops a loop.
  std::function<void(IBaseFilter*)> visit = [&](IBaseFilter* f) {
    if (!seen.insert(f).second) return;
    for (const ComPtr<IBaseFilter>& d : DownstreamFilters(f))
      if (members.count(d.get())) visit(d.get());
    order.emplace_back(f);
  };
  for (auto& e : m_filters) visit(e.filter.get());
  return order;
}

std::vector<ComPtr<IBaseFilter>> CFilterGraph::RenderersLocked() {
  std::vector<ComPtr<IBaseFilter>> result;
  for (auto& e : m_filters)
    if (IsRendererFilter(e.filter.get())) result.push_back(e.filter);
  return result;
}

void CFilterGraph::ResetCompletionLocked() {
  const size_t count = RenderersLocked().size();
  CAutoLock lock(&m_csEvents);
  m_finishedRenderers.clear();
  m_anonymousFinished = 0;
  m_renderersExpected = count;
  m_completionResult = S_OK;
  m_completePosted = false;
  m_events.ResetCompletion();
}

REFERENCE_TIME CFilterGraph::ClockNow() {
  REFERENCE_TIME now = 0;
  if (m_clock && SUCCEEDED(m_clock->GetTime(&now))) return now;
  return CSystemClock::Now();
}

HRESULT CFilterGraph::SetDefaultSyncSource() {
  CAutoLock lock(&m_csGraph);
  if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
  ComPtr<IReferenceClock> clock;
  // A renderer that keeps its own time is preferred: it is the one that presents the samples.
  for (const ComPtr<IBaseFilter>& f : SortedFiltersLocked())
    if ((clock = f.As<IReferenceClock>(IID_IReferenceClock))) break;
  if (!clock) {
    const HRESULT hr = CSystemClock::CreateInstance(nullptr, IID_IReferenceClock, clock.PutVoid());
    if (FAILED(hr)) return hr;
  }
  return SetSyncSource(clock.get());
}

HRESULT CFilterGraph::SetSyncSource(IReferenceClock* pClock) {
  CAutoLock lock(&m_csGraph);
  if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
  m_clock = ComPtr<IReferenceClock>(pClock);
  m_clockChosen = true;
  for (auto& e : m_filters) e.filter->SetSyncSource(m_clock.get());
  return S_OK;
}

HRESULT CFilterGraph::GetSyncSource(IReferenceClock** pClock) {
  if (!pClock) return E_POINTER;
  CAutoLock lock(&m_csGraph);
  m_clock.CopyTo(pClock);
  return m_clock ? S_OK : S_FALSE;
}

HRESULT CFilterGraph::GetClassID(CLSID* pClassID) {
  if (!pClassID) return E_POINTER;
  *pClassID = CLSID_FilterGraph;
  return S_OK;
}

HRESULT CFilterGraph::PauseLocked() {
  if (m_state == State_Stopped) {
    if (!m_clockChosen) {
      const HRESULT hr = SetDefaultSyncSource();
      if (FAILED(hr)) return hr;
    }
    ResetCompletionLocked();
  } else if (m_state == State_Running) {
    m_pausedStreamTime = ClockNow() - m_tStart;
  }
  const std::vector<ComPtr<IBaseFilter>> sorted = SortedFiltersLocked();
  HRESULT result = S_OK;
  for (const ComPtr<IBaseFilter>& f : sorted) {
    const HRESULT hr = f->Pause();
    if (FAILED(hr)) {
      result = hr;
      break;
    }
    if (hr != S_OK && result == S_OK) result = hr;
  }
  if (FAILED(result)) {
    // A graph whose filters did not all pause is left stopped, not half paused.
    StopLocked();
    return result;
  }
  m_state = State_Paused;
  return result;
}

HRESULT CFilterGraph::RunLocked(REFERENCE_TIME tStart) {
  HRESULT result = S_OK;
  if (m_state == State_Stopped) {
    result = PauseLocked();
    if (FAILED(result)) return result;
  }
  // Resuming keeps the stream time where the pause froze it.
  m_tStart = tStart ? tStart : ClockNow() + kStartLatency - m_pausedStreamTime;
  const std::vector<ComPtr<IBaseFilter>> sorted = SortedFiltersLocked();
  HRESULT hrRun = S_OK;
  for (const ComPtr<IBaseFilter>& f : sorted) {
    const HRESULT hr = f->Run(m_tStart);
    if (FAILED(hr)) {
      hrRun = hr;
      break;
    }
    if (hr != S_OK && hrRun == S_OK) hrRun = hr;
  }
  if (FAILED(hrRun)) {
    StopLocked();
    return hrRun;
  }
  m_state = State_Running;
  return hrRun != S_OK ? hrRun : result;
}

HRESULT CFilterGraph::StopLocked() {
  const std::vector<ComPtr<IBaseFilter>> sorted = SortedFiltersLocked();
  HRESULT result = S_OK;
  for (const ComPtr<IBaseFilter>& f : sorted) {
    const HRESULT hr = f->Stop();
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  m_state = State_Stopped;
  m_pausedStreamTime = 0;
  ResetCompletionLocked();
  return result;
}

HRESULT CFilterGraph::Run() {
  CAutoLock lock(&m_csGraph);
  return LogStateChange("run", RunLocked(0));
}

HRESULT CFilterGraph::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(&m_csGraph);
  return LogStateChange("run", RunLocked(tStart));
}

HRESULT CFilterGraph::Pause() {
  CAutoLock lock(&m_csGraph);
  return LogStateChange("pause", PauseLocked());
}

HRESULT CFilterGraph::Stop() {
  CAutoLock lock(&m_csGraph);
  return LogStateChange("stop", StopLocked());
}

HRESULT CFilterGraph::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) {
  if (!State) return E_POINTER;
  std::vector<ComPtr<IBaseFilter>> filters;
  {
    CAutoLock lock(&m_csGraph);
    *State = m_state;
    filters = SortedFiltersLocked();
  }
  // The time-out is for the whole graph; the lock is not held while a filter completes its change.
  using clock = std::chrono::steady_clock;
  const bool forever = dwMilliSecsTimeout == INFINITE;
  const auto deadline = clock::now() + std::chrono::milliseconds(forever ? 0 : dwMilliSecsTimeout);
  HRESULT result = S_OK;
  for (const ComPtr<IBaseFilter>& f : filters) {
    DWORD left = INFINITE;
    if (!forever) {
      const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
      left = rest > 0 ? static_cast<DWORD>(rest) : 0;
    }
    FILTER_STATE fs;
    const HRESULT hr = f->GetState(left, &fs);
    if (FAILED(hr)) {
      result = hr;
      break;
    }
    if (hr == VFW_S_STATE_INTERMEDIATE) result = hr;
    else if (hr == VFW_S_CANT_CUE && result == S_OK) result = hr;
  }
  return result;
}

HRESULT CFilterGraph::GetState(LONG msTimeout, OAFilterState* pfs) {
  if (!pfs) return E_POINTER;
  FILTER_STATE fs = State_Stopped;
  const HRESULT hr = GetState(msTimeout < 0 ? INFINITE : static_cast<DWORD>(msTimeout), &fs);
  *pfs = static_cast<OAFilterState>(fs);
  return hr;
}

// Opening files needs source filters found through a filter mapper, which this graph lacks.
HRESULT CFilterGraph::RenderFile(BSTR) { return E_NOTIMPL; }
HRESULT CFilterGraph::AddSourceFilter(BSTR, IDispatch** ppUnk) {
  if (ppUnk) *ppUnk = nullptr;
  return E_NOTIMPL;
}
// The automation collections of filters are not offered; EnumFilters gives the same list.
HRESULT CFilterGraph::get_FilterCollection(IDispatch** ppUnk) {
  if (ppUnk) *ppUnk = nullptr;
  return E_NOTIMPL;
}
HRESULT CFilterGraph::get_RegFilterCollection(IDispatch** ppUnk) {
  if (ppUnk) *ppUnk = nullptr;
  return E_NOTIMPL;
}

HRESULT CFilterGraph::StopWhenReady() {
  HRESULT hr = Pause();
  if (FAILED(hr)) return hr;
  FILTER_STATE fs;
  hr = GetState(static_cast<DWORD>(INFINITE), &fs);
  const HRESULT hrStop = Stop();
  return FAILED(hr) ? hr : hrStop;
}
