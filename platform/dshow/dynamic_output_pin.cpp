/*
 * Holds back delivery on an output pin so that its connection can be rebuilt while other threads
 * stream. Streaming threads enter through StartUsingOutputPin and leave through
 * StopUsingOutputPin, which count the uses per thread and in total under m_BlockStateLock. Block
 * goes straight to BLOCKED when the total is zero and otherwise to PENDING, which the last
 * StopUsingOutputPin turns into BLOCKED. UnblockLocked goes back to NOT_BLOCKED and sets the event
 * that held threads wait on.
 */
#include "platform/dshow/dynamic_output_pin.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "platform/kernel/event.h"

CDynamicOutputPin::CDynamicOutputPin(const char* pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                                     LPCWSTR pName)
    : CBaseOutputPin(pObjectName, pFilter, pLock, phr, pName) {
  // An auto-reset event would wake a single held thread per unblock; all of them have to go on.
  m_hUnblockOutputPinEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  if (!m_hUnblockOutputPinEvent && phr) *phr = E_OUTOFMEMORY;
  m_users.reserve(4);
}

CDynamicOutputPin::~CDynamicOutputPin() {
  if (m_hUnblockOutputPinEvent) CloseHandle(m_hUnblockOutputPinEvent);
}

HRESULT CDynamicOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualGUID(riid, IID_IPinFlowControl)) return GetInterface(static_cast<IPinFlowControl*>(this), ppv);
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

// Call with m_BlockStateLock held. The notify event tells a waiter that the wait is over, not that
// the block succeeded, so a woken waiter must look at m_BlockState.
void CDynamicOutputPin::UnblockLocked() {
  // Whoever waits for a block that will now never come must wake up too.
  if (m_BlockState == PENDING && m_hNotifyCallerPinBlockedEvent) SetEvent(m_hNotifyCallerPinBlockedEvent);
  m_hNotifyCallerPinBlockedEvent = nullptr;
  m_BlockState = NOT_BLOCKED;
  m_BlockCallerThread = std::thread::id();
  SetEvent(m_hUnblockOutputPinEvent);
}

HRESULT CDynamicOutputPin::Block(DWORD dwBlockFlags, HANDLE hEvent) {
  if (dwBlockFlags & ~AM_PIN_FLOW_CONTROL_BLOCK) return E_INVALIDARG;
  if (!(dwBlockFlags & AM_PIN_FLOW_CONTROL_BLOCK)) {
    if (hEvent) return E_INVALIDARG;
    CAutoLock lock(&m_BlockStateLock);
    UnblockLocked();
    return S_OK;
  }

  HANDLE hWait = nullptr;
  HANDLE hStop = nullptr;
  {
    CAutoLock lock(&m_BlockStateLock);
    if (m_BlockState != NOT_BLOCKED) {
      return m_BlockCallerThread == std::this_thread::get_id() ? VFW_E_PIN_ALREADY_BLOCKED_ON_THIS_THREAD
                                                                : VFW_E_PIN_ALREADY_BLOCKED;
    }
    m_BlockCallerThread = std::this_thread::get_id();
    // Reset before the lock is released, so that a thread which then finds the pin blocked does
    // not see the event still set from before.
    ResetEvent(m_hUnblockOutputPinEvent);
    if (m_dwNumOutstandingOutputPinUsers == 0) {
      m_BlockState = BLOCKED;
      if (hEvent) SetEvent(hEvent);
      return S_OK;
    }
    // Example: two threads use the pin once each, total 2. The first stop leaves 1 and the state
    // PENDING; the second reaches 0, makes it BLOCKED and sets the notify event.
    m_BlockState = PENDING;
    m_stateChanged.notify_all();
    if (hEvent) {
      m_hNotifyCallerPinBlockedEvent = hEvent;
      return S_OK;
    }
    // Synchronous: wait, without the lock, for the last user to leave.
    hWait = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!hWait) {
      UnblockLocked();
      return E_OUTOFMEMORY;
    }
    // The private event takes the place of a caller's event, so StopUsingOutputPin and
    // UnblockLocked wake both kinds of waiter in the same way.
    m_hNotifyCallerPinBlockedEvent = hWait;
    hStop = m_hStopEvent;
  }

  HANDLE handles[2] = {hWait, hStop};
  DWORD r = WaitForMultipleObjects(hStop ? 2 : 1, handles, FALSE, INFINITE);
  HRESULT hr;
  {
    CAutoLock lock(&m_BlockStateLock);
    // hWait is closed below; left in the field, a later stop or unblock would set a closed handle.
    if (m_hNotifyCallerPinBlockedEvent == hWait) m_hNotifyCallerPinBlockedEvent = nullptr;
    // The state decides, not r: if the stop event was set but the last user had already left, the
    // block holds and the call succeeds.
    if (m_BlockState == BLOCKED) {
      hr = S_OK;
    } else {
      // Stopped (or unblocked by someone else) before the block took effect.
      if (m_BlockState == PENDING) UnblockLocked();
      hr = (r == WAIT_FAILED) ? E_FAIL : VFW_E_STATE_CHANGED;
    }
  }
  CloseHandle(hWait);
  return hr;
}

// Being woken only permits another try: a new block may come in before this thread has the lock
// again, so each round checks the state afresh.
HRESULT CDynamicOutputPin::StartUsingOutputPin() {
  const std::thread::id self = std::this_thread::get_id();
  for (;;) {
    HANDLE hStop;
    {
      CAutoLock lock(&m_BlockStateLock);
      auto user = std::find_if(m_users.begin(), m_users.end(), [&](const auto& u) { return u.first == self; });
      // A pending block waits for this thread's outer use to end; waiting here for the block
      // would wait for ourselves.
      if (user != m_users.end()) {
        ++user->second;
        ++m_dwNumOutstandingOutputPinUsers;
        return S_OK;
      }
      if (m_BlockState == NOT_BLOCKED) {
        m_users.emplace_back(self, 1);
        ++m_dwNumOutstandingOutputPinUsers;
        return S_OK;
      }
      hStop = m_hStopEvent;
      ++m_dwWaitingUsers;
    }
    m_stateChanged.notify_all();
    HANDLE handles[2] = {m_hUnblockOutputPinEvent, hStop};
    DWORD r = WaitForMultipleObjects(hStop ? 2 : 1, handles, FALSE, INFINITE);
    {
      CAutoLock lock(&m_BlockStateLock);
      --m_dwWaitingUsers;
    }
    // With both events set the wait reports the lower index, the unblock, and the loop tries
    // again. No use is counted on these two exits, so no StopUsingOutputPin may follow them.
    if (r == WAIT_OBJECT_0 + 1) return VFW_E_STATE_CHANGED;
    if (r == WAIT_FAILED) return E_FAIL;
  }
}

void CDynamicOutputPin::StopUsingOutputPin() {
  CAutoLock lock(&m_BlockStateLock);
  const std::thread::id self = std::this_thread::get_id();
  auto user = std::find_if(m_users.begin(), m_users.end(), [&](const auto& u) { return u.first == self; });
  // The order of m_users has no meaning, so the last entry fills the gap and nothing is shifted.
  if (user != m_users.end() && --user->second == 0) {
    *user = m_users.back();
    m_users.pop_back();
  }
  if (m_dwNumOutstandingOutputPinUsers > 0) --m_dwNumOutstandingOutputPinUsers;
  if (m_dwNumOutstandingOutputPinUsers == 0 && m_BlockState == PENDING) {
    m_BlockState = BLOCKED;
    if (m_hNotifyCallerPinBlockedEvent) SetEvent(m_hNotifyCallerPinBlockedEvent);
    m_hNotifyCallerPinBlockedEvent = nullptr;
  }
}

bool CDynamicOutputPin::StreamingThreadUsingOutputPin() {
  CAutoLock lock(&m_BlockStateLock);
  return m_dwNumOutstandingOutputPinUsers > 0;
}

bool CDynamicOutputPin::WaitForWaitingUsers(DWORD count, DWORD timeoutMs) {
  // The wait releases the lock while it sleeps, so other threads can change the state it tests.
  std::unique_lock<CCritSec> lock(m_BlockStateLock);
  return m_stateChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [&] { return m_dwWaitingUsers >= count; });
}

bool CDynamicOutputPin::WaitForBlockRequest(DWORD timeoutMs) {
  std::unique_lock<CCritSec> lock(m_BlockStateLock);
  return m_stateChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return m_BlockState != NOT_BLOCKED; });
}

bool CDynamicOutputPin::IsBlocked() {
  CAutoLock lock(&m_BlockStateLock);
  return m_BlockState == BLOCKED;
}

// A thread already waiting keeps the stop event it copied earlier; a new handle applies to later
// waits.
void CDynamicOutputPin::SetConfigInfo(IGraphConfig* pGraphConfig, HANDLE hStopEvent) {
  CAutoLock lock(&m_BlockStateLock);
  m_pGraphConfig = pGraphConfig;
  m_hStopEvent = hStopEvent;
}

HRESULT CDynamicOutputPin::CompleteConnect(IPin* pReceivePin) {
  HRESULT hr = CBaseOutputPin::CompleteConnect(pReceivePin);
  if (FAILED(hr)) return hr;
  // A pin reconnected while the graph runs must be able to deliver at once.
  if (!IsStopped() && m_pAllocator) hr = m_pAllocator->Commit();
  return hr;
}
