// Seeking on the graph: each renderer's IMediaSeeking, or that of the output pins feeding it,
// takes the call; they pass it upstream until the source answers.
#include <algorithm>

#include "platform/dshow/filter_graph.h"
#include "platform/dshow/filter_graph_util.h"
#include "platform/kernel/debug_log.h"

namespace {
HVP_LOG_CATEGORY(g_log, "dshow");
}  // namespace

// The caller holds m_csGraph. The result follows the order of m_filters, which matters because
// several getters ask just the first entry. A renderer without its own IMediaSeeking adds one
// entry for each connected input pin whose peer offers the interface, so it may add several or
// none.
std::vector<ComPtr<IMediaSeeking>> CFilterGraph::SeekersLocked() {
  std::vector<ComPtr<IMediaSeeking>> result;
  for (const ComPtr<IBaseFilter>& r : RenderersLocked()) {
    if (ComPtr<IMediaSeeking> s = r.As<IMediaSeeking>(IID_IMediaSeeking)) {
      result.push_back(std::move(s));
      continue;
    }
    ForEachPin(r.get(), [&](IPin* pin, PIN_DIRECTION dir) {
      if (dir != PINDIR_INPUT) return;
      ComPtr<IPin> peer;
      if (FAILED(pin->ConnectedTo(&peer)) || !peer) return;
      if (ComPtr<IMediaSeeking> ps = peer.As<IMediaSeeking>(IID_IMediaSeeking)) result.push_back(std::move(ps));
    });
  }
  return result;
}

HRESULT CFilterGraph::GetCapabilities(DWORD* pCapabilities) {
  if (!pCapabilities) return E_POINTER;
  *pCapabilities = 0;
  CAutoLock lock(&m_csGraph);
  std::vector<ComPtr<IMediaSeeking>> seekers = SeekersLocked();
  if (seekers.empty()) return E_NOTIMPL;
  // The graph can do what every stream can do.
  DWORD caps = ~0u;
  HRESULT result = S_OK;
  for (const ComPtr<IMediaSeeking>& s : seekers) {
    DWORD c = 0;
    const HRESULT hr = s->GetCapabilities(&c);
    if (FAILED(hr)) {
      result = hr;
      break;
    }
    // Starting from all bits set, each stream clears what it lacks: answers of 0x7 and 0x5 leave
    // 0x5. If a stream fails, the whole call fails and the caller keeps the zero written at the
    // start.
    caps &= c;
  }
  if (SUCCEEDED(result)) *pCapabilities = caps;
  return result;
}

HRESULT CFilterGraph::CheckCapabilities(DWORD* pCapabilities) {
  if (!pCapabilities) return E_POINTER;
  DWORD caps = 0;
  const HRESULT hr = GetCapabilities(&caps);
  if (FAILED(hr)) return hr;
  const DWORD asked = *pCapabilities;
  *pCapabilities = asked & caps;
  // Asking for 0x5 when the graph has 0x4 gives back 0x4 and S_FALSE; when it has 0x2, the result
  // is 0 and E_FAIL. Asking for nothing gives S_OK, since the equality test comes first.
  if (*pCapabilities == asked) return S_OK;
  return *pCapabilities ? S_FALSE : E_FAIL;
}

HRESULT CFilterGraph::IsFormatSupported(const GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  CAutoLock lock(&m_csGraph);
  std::vector<ComPtr<IMediaSeeking>> seekers = SeekersLocked();
  // Without streams the answer matches SetTimeFormat, which then accepts media time and refuses
  // other formats.
  if (seekers.empty()) return IsEqualGUID(*pFormat, TIME_FORMAT_MEDIA_TIME) ? S_OK : S_FALSE;
  HRESULT result = S_OK;
  for (const ComPtr<IMediaSeeking>& s : seekers)
    if (s->IsFormatSupported(pFormat) != S_OK) result = S_FALSE;
  return result;
}

HRESULT CFilterGraph::QueryPreferredFormat(GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  *pFormat = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT CFilterGraph::GetTimeFormat(GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  CAutoLock lock(&m_csGraph);
  *pFormat = m_timeFormat;
  return S_OK;
}

HRESULT CFilterGraph::IsUsingTimeFormat(const GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  CAutoLock lock(&m_csGraph);
  return IsEqualGUID(*pFormat, m_timeFormat) ? S_OK : S_FALSE;
}

HRESULT CFilterGraph::SetTimeFormat(const GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  CAutoLock lock(&m_csGraph);
  std::vector<ComPtr<IMediaSeeking>> seekers = SeekersLocked();
  if (seekers.empty()) {
    if (!IsEqualGUID(*pFormat, TIME_FORMAT_MEDIA_TIME)) return E_NOTIMPL;
    m_timeFormat = *pFormat;
    return S_OK;
  }
  HRESULT result = S_OK;
  size_t done = 0;
  // The index outlives the loop to mark how far the switch got. If the second of three streams
  // refuses, done is 1, so just the first is put back; m_timeFormat still holds the old format for
  // that, as it changes after all streams have accepted.
  for (; done < seekers.size(); ++done) {
    result = seekers[done]->SetTimeFormat(pFormat);
    if (FAILED(result)) break;
  }
  if (FAILED(result)) {
    // All streams keep one format: the ones already switched go back.
    for (size_t i = 0; i < done; ++i) seekers[i]->SetTimeFormat(&m_timeFormat);
  } else {
    m_timeFormat = *pFormat;
  }
  return result;
}

namespace {
// The largest answer of all streams (the graph lasts as long as its longest stream).
template <class Call>
HRESULT LargestOf(const std::vector<ComPtr<IMediaSeeking>>& seekers, LONGLONG* out, Call call) {
  // The caller holds m_csGraph. Failing streams are skipped as long as one answers: 40, a failure
  // and 70 give 70 with S_OK. If all fail, the first error is returned and *out is left untouched.
  if (seekers.empty()) return E_NOTIMPL;
  HRESULT first = S_OK;
  bool any = false;
  for (const ComPtr<IMediaSeeking>& s : seekers) {
    LONGLONG v = 0;
    const HRESULT hr = call(s.get(), &v);
    if (FAILED(hr)) {
      if (SUCCEEDED(first)) first = hr;
      continue;
    }
    // The flag makes the first answer count whatever *out held on entry, so the caller need not
    // initialise it.
    if (!any || v > *out) *out = v;
    any = true;
  }
  return any ? S_OK : first;
}
}  // namespace

HRESULT CFilterGraph::GetDuration(LONGLONG* pDuration) {
  if (!pDuration) return E_POINTER;
  CAutoLock lock(&m_csGraph);
  std::vector<ComPtr<IMediaSeeking>> seekers = SeekersLocked();
  const HRESULT hr = LargestOf(seekers, pDuration, [](IMediaSeeking* s, LONGLONG* v) { return s->GetDuration(v); });
  return hr;
}

HRESULT CFilterGraph::GetStopPosition(LONGLONG* pStop) {
  if (!pStop) return E_POINTER;
  CAutoLock lock(&m_csGraph);
  std::vector<ComPtr<IMediaSeeking>> seekers = SeekersLocked();
  const HRESULT hr = LargestOf(seekers, pStop, [](IMediaSeeking* s, LONGLONG* v) { return s->GetStopPosition(v); });
  return hr;
}

// The position is what the streams report; neither the graph clock nor m_tStart enters into it.
HRESULT CFilterGraph::GetCurrentPosition(LONGLONG* pCurrent) {
  if (!pCurrent) return E_POINTER;
  CAutoLock lock(&m_csGraph);
  std::vector<ComPtr<IMediaSeeking>> seekers = SeekersLocked();
  const HRESULT hr =
      LargestOf(seekers, pCurrent, [](IMediaSeeking* s, LONGLONG* v) { return s->GetCurrentPosition(v); });
  return hr;
}

HRESULT CFilterGraph::GetPreroll(LONGLONG* pllPreroll) {
  if (!pllPreroll) return E_POINTER;
  CAutoLock lock(&m_csGraph);
  std::vector<ComPtr<IMediaSeeking>> seekers = SeekersLocked();
  const HRESULT hr = LargestOf(seekers, pllPreroll, [](IMediaSeeking* s, LONGLONG* v) { return s->GetPreroll(v); });
  return hr;
}

HRESULT CFilterGraph::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                        const GUID* pSourceFormat) {
  if (!pTarget) return E_POINTER;
  CAutoLock lock(&m_csGraph);
  // A null format means the one in use.
  const GUID target = pTargetFormat ? *pTargetFormat : m_timeFormat;
  const GUID source = pSourceFormat ? *pSourceFormat : m_timeFormat;
  // Equal formats need no stream, so this also works in a graph that cannot seek. Two null formats
  // both become m_timeFormat and end here.
  if (IsEqualGUID(target, source)) {
    *pTarget = Source;
    return S_OK;
  }
  std::vector<ComPtr<IMediaSeeking>> seekers = SeekersLocked();
  HRESULT hr = E_NOTIMPL;
  // The first stream able to convert settles it. If none can, the last stream's error is returned,
  // or E_NOTIMPL when there are no streams.
  for (const ComPtr<IMediaSeeking>& s : seekers) {
    hr = s->ConvertTimeFormat(pTarget, &target, Source, &source);
    if (SUCCEEDED(hr)) break;
  }
  return hr;
}

HRESULT CFilterGraph::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) {
  // Only the positioning bits decide whether a value is required; other flag bits do not make a
  // null pointer an error.
  const bool moveCurrent = (dwCurrentFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_NoPositioning;
  const bool moveStop = (dwStopFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_NoPositioning;
  if ((moveCurrent && !pCurrent) || (moveStop && !pStop)) return E_POINTER;
  // Held through the pause, the seek and the restart, so no other state change gets in between.
  // Filters can still call Notify meanwhile, as it takes m_csEvents and not this lock.
  CAutoLock lock(&m_csGraph);
  std::vector<ComPtr<IMediaSeeking>> seekers = SeekersLocked();
  if (seekers.empty()) return E_NOTIMPL;
  // A running graph pauses for the seek and starts again with stream time zero at the new position.
  const bool wasRunning = m_state == State_Running;
  HRESULT result = wasRunning ? PauseLocked() : S_OK;
  if (SUCCEEDED(result)) {
    // Taken before the loop because the first stream's answer overwrites *pCurrent and *pStop,
    // while later streams must still receive the original request.
    const LONGLONG current = pCurrent ? *pCurrent : 0;
    const LONGLONG stop = pStop ? *pStop : 0;
    bool first = true;
    for (const ComPtr<IMediaSeeking>& s : seekers) {
      // Each stream gets the caller's values; the first stream's answer goes back to the caller.
      LONGLONG c = current, e = stop;
      // A failure does not end the loop: the remaining streams are still asked to seek, and the
      // first error is the one returned.
      const HRESULT hr = s->SetPositions(pCurrent ? &c : nullptr, dwCurrentFlags, pStop ? &e : nullptr, dwStopFlags);
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
      if (first) {
        if (pCurrent) *pCurrent = c;
        if (pStop) *pStop = e;
        first = false;
      }
    }
    if (moveCurrent) {
      // RunLocked subtracts this from the new start time, so zero makes the start now plus the 10
      // ms latency. When only the stop position moves, the value saved by PauseLocked stays and
      // playback resumes at the stream time where it paused.
      m_pausedStreamTime = 0;
      // The renderers will see a new end of stream after the new segment.
      ResetCompletionLocked();
    }
    // The restart happens even if a stream refused the seek, so that a running graph is not left
    // paused. Resetting completion above comes first, or it could erase an end of stream reported
    // by the new run.
    if (wasRunning && m_state == State_Paused) {
      const HRESULT hr = RunLocked(0);
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
  }
  // After a seek these are the first stream's answers, not the values asked for; -1 is logged for
  // a null pointer.
  HVP_LOG_INFO(g_log, "graph: seek to %lld (flags 0x%X), stop %lld (flags 0x%X)%s: 0x%08X",
               pCurrent ? static_cast<long long>(*pCurrent) : -1LL, static_cast<unsigned>(dwCurrentFlags),
               pStop ? static_cast<long long>(*pStop) : -1LL, static_cast<unsigned>(dwStopFlags),
               wasRunning ? " while running" : "", static_cast<unsigned>(result));
  return result;
}

HRESULT CFilterGraph::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  if (!pCurrent && !pStop) return E_POINTER;
  CAutoLock lock(&m_csGraph);
  std::vector<ComPtr<IMediaSeeking>> seekers = SeekersLocked();
  // The first stream speaks for the graph. One of the two pointers may be null here and is passed
  // on as it is.
  const HRESULT hr = seekers.empty() ? E_NOTIMPL : seekers.front()->GetPositions(pCurrent, pStop);
  return hr;
}

HRESULT CFilterGraph::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  if (!pEarliest && !pLatest) return E_POINTER;
  CAutoLock lock(&m_csGraph);
  std::vector<ComPtr<IMediaSeeking>> seekers = SeekersLocked();
  const HRESULT hr = seekers.empty() ? E_NOTIMPL : seekers.front()->GetAvailable(pEarliest, pLatest);
  return hr;
}

HRESULT CFilterGraph::SetRate(double dRate) {
  // Zero is refused before any stream is asked; negative rates are left for the streams to judge.
  if (dRate == 0.0) return E_INVALIDARG;
  CAutoLock lock(&m_csGraph);
  std::vector<ComPtr<IMediaSeeking>> seekers = SeekersLocked();
  HRESULT result = seekers.empty() ? E_NOTIMPL : S_OK;
  for (const ComPtr<IMediaSeeking>& s : seekers) {
    const HRESULT hr = s->SetRate(dRate);
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  return result;
}

HRESULT CFilterGraph::GetRate(double* pdRate) {
  if (!pdRate) return E_POINTER;
  CAutoLock lock(&m_csGraph);
  std::vector<ComPtr<IMediaSeeking>> seekers = SeekersLocked();
  // One stream is enough to ask, as SetRate hands the same value to each of them.
  const HRESULT hr = seekers.empty() ? E_NOTIMPL : seekers.front()->GetRate(pdRate);
  return hr;
}
