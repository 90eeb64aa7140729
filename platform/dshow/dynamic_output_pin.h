// CDynamicOutputPin: an output pin that can be blocked while the graph reconfigures. Every thread
// that calls downstream brackets the call with StartUsingOutputPin / StopUsingOutputPin; a block
// (IPinFlowControl) takes effect once no thread uses the pin, and new users wait until unblocked
// or until the stop event is set. A thread that already uses the pin may use it again (nested
// uses, as a delivery that asks for its next output sample makes) without waiting for a block.
#pragma once
#include <condition_variable>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dshow/base_pin.h"

class CDynamicOutputPin : public CBaseOutputPin, public IPinFlowControl {
 public:
  CDynamicOutputPin(const char* pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                    LPCWSTR pName);
  ~CDynamicOutputPin() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // AM_PIN_FLOW_CONTROL_BLOCK: without an event, returns once the block is in effect (or
  // VFW_E_STATE_CHANGED, unblocked, if the stop event is set first); with an event, returns at
  // once and sets the event when the block takes effect. 0 unblocks (no event allowed).
  // VFW_E_PIN_ALREADY_BLOCKED(_ON_THIS_THREAD) for a second block.
  HRESULT Block(DWORD dwBlockFlags, HANDLE hEvent) override;

  // Waits while the pin is blocked or a block is pending, unless this thread already uses the
  // pin; VFW_E_STATE_CHANGED when the stop event ends the wait. Each successful start is matched
  // by one StopUsingOutputPin on the same thread.
  HRESULT StartUsingOutputPin();
  void StopUsingOutputPin();
  bool StreamingThreadUsingOutputPin();

  // Neither pointer is referenced; the filter keeps both alive while it is in the graph.
  void SetConfigInfo(IGraphConfig* pGraphConfig, HANDLE hStopEvent);

  // Commits the allocator too when the connection is made while the filter is not stopped.
  HRESULT CompleteConnect(IPin* pReceivePin) override;

  bool IsBlocked();
  // Returns once at least `count` threads wait in StartUsingOutputPin, false when the timeout
  // passes first: lets a test know that a delivery is held by a block.
  bool WaitForWaitingUsers(DWORD count, DWORD timeoutMs);
  // Returns once a block is pending or in effect, false when the timeout passes first.
  bool WaitForBlockRequest(DWORD timeoutMs);

 protected:
  enum BLOCK_STATE { NOT_BLOCKED, PENDING, BLOCKED };

  void UnblockLocked();

  CCritSec m_BlockStateLock;  // guards the fields below
  BLOCK_STATE m_BlockState = NOT_BLOCKED;
  std::thread::id m_BlockCallerThread;  // the thread that blocked
  HANDLE m_hUnblockOutputPinEvent;       // manual reset, set while not blocked
  HANDLE m_hNotifyCallerPinBlockedEvent = nullptr;  // caller's event for a pending block
  DWORD m_dwNumOutstandingOutputPinUsers = 0;
  // The threads using the pin and how deep each is; room for a few kept from construction, so
  // the streaming path does not allocate.
  std::vector<std::pair<std::thread::id, DWORD>> m_users;
  DWORD m_dwWaitingUsers = 0;  // threads waiting in StartUsingOutputPin
  std::condition_variable_any m_stateChanged;  // a waiting user or a block request came
  IGraphConfig* m_pGraphConfig = nullptr;
  HANDLE m_hStopEvent = nullptr;
};

// One use of a dynamic output pin for a scope: StartUsingOutputPin when made, StopUsingOutputPin
// when the scope ends (or at End), only if the start succeeded.
class COutputPinUse {
 public:
  explicit COutputPinUse(CDynamicOutputPin* pin) : m_pin(pin), m_hr(pin->StartUsingOutputPin()) {}
  COutputPinUse(const COutputPinUse&) = delete;
  COutputPinUse& operator=(const COutputPinUse&) = delete;
  ~COutputPinUse() { End(); }

  HRESULT Result() const { return m_hr; }
  bool Using() const { return SUCCEEDED(m_hr) && m_pin; }
  void End() {
    if (Using()) m_pin->StopUsingOutputPin();
    m_pin = nullptr;
  }

 private:
  CDynamicOutputPin* m_pin;
  HRESULT m_hr;
};
