// Events of the graph manager: the filters notify from their own threads; the application reads
// them from the queue. EC_COMPLETE is held back until every renderer has reported it.
#include "platform/com/bstr.h"
#include "platform/dshow/filter_graph.h"

HRESULT CFilterGraph::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
  // Only the event lock: a filter may notify from a thread that the state change is waiting on.
  CAutoLock lock(&m_csEvents);
  switch (EventCode) {
    case EC_COMPLETE: {
      const bool defaultHandling = m_noDefaultHandling.count(EC_COMPLETE) == 0;
      const HRESULT hr = static_cast<HRESULT>(EventParam1);
      if (FAILED(hr) && SUCCEEDED(m_completionResult)) m_completionResult = hr;
      // A renderer that reports twice is counted once; one that does not name itself counts each time.
      if (EventParam2) {
        m_finishedRenderers.insert(EventParam2);
      } else {
        ++m_anonymousFinished;
      }
      if (!defaultHandling) m_events.Post(EventCode, EventParam1, EventParam2);
      const size_t finished = m_finishedRenderers.size() + static_cast<size_t>(m_anonymousFinished);
      if (!m_completePosted && finished >= m_renderersExpected) {
        m_completePosted = true;
        if (defaultHandling) m_events.Post(EC_COMPLETE, m_completionResult, 0);
        m_events.SetCompletion(EC_COMPLETE);
      }
      return S_OK;
    }
    case EC_ERRORABORT:
    case EC_USERABORT:
      m_events.Post(EventCode, EventParam1, EventParam2);
      m_events.SetCompletion(EventCode);
      return S_OK;
    default:
      m_events.Post(EventCode, EventParam1, EventParam2);
      return S_OK;
  }
}

HRESULT CFilterGraph::GetEventHandle(OAEVENT* hEvent) {
  if (!hEvent) return E_POINTER;
  *hEvent = reinterpret_cast<OAEVENT>(m_hEventSignal);
  return S_OK;
}

HRESULT CFilterGraph::GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) {
  return m_events.Get(lEventCode, lParam1, lParam2, msTimeout);
}

HRESULT CFilterGraph::WaitForCompletion(LONG msTimeout, LONG* pEvCode) {
  if (!pEvCode) return E_POINTER;
  *pEvCode = 0;
  {
    CAutoLock lock(&m_csGraph);
    if (m_state != State_Running) return VFW_E_WRONG_STATE;
  }
  return m_events.WaitCompletion(msTimeout, pEvCode);
}

HRESULT CFilterGraph::CancelDefaultHandling(LONG lEvCode) {
  // EC_COMPLETE is the one event this graph handles itself.
  if (lEvCode != EC_COMPLETE) return E_INVALIDARG;
  CAutoLock lock(&m_csEvents);
  m_noDefaultHandling.insert(lEvCode);
  return S_OK;
}

HRESULT CFilterGraph::RestoreDefaultHandling(LONG lEvCode) {
  if (lEvCode != EC_COMPLETE) return E_INVALIDARG;
  CAutoLock lock(&m_csEvents);
  m_noDefaultHandling.erase(lEvCode);
  return S_OK;
}

HRESULT CFilterGraph::FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) {
  // EC_OLE_EVENT carries two strings that the application owns once it has the event; the application frees them here.
  if (lEvCode == EC_OLE_EVENT) {
    SysFreeString(reinterpret_cast<BSTR>(lParam1));
    SysFreeString(reinterpret_cast<BSTR>(lParam2));
  }
  return S_OK;
}

HRESULT CFilterGraph::SetNotifyWindow(OAHWND hwnd, LONG, LONG_PTR) {
  // No window messages on this platform: only "no window" can be set.
  return hwnd == 0 ? S_OK : E_NOTIMPL;
}

HRESULT CFilterGraph::SetNotifyFlags(LONG lNoNotifyFlags) {
  if (lNoNotifyFlags != 0 && lNoNotifyFlags != AM_MEDIAEVENT_NONOTIFY) return E_INVALIDARG;
  CAutoLock lock(&m_csEvents);
  m_notifyFlags = lNoNotifyFlags;
  m_events.SetDiscard(lNoNotifyFlags == AM_MEDIAEVENT_NONOTIFY);
  return S_OK;
}

HRESULT CFilterGraph::GetNotifyFlags(LONG* lplNoNotifyFlags) {
  if (!lplNoNotifyFlags) return E_POINTER;
  CAutoLock lock(&m_csEvents);
  *lplNoNotifyFlags = m_notifyFlags;
  return S_OK;
}
