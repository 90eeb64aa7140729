// CDynamicOutputPin: an output pin that can be blocked while the graph reconfigures. Every thread
// that calls downstream brackets the call with StartUsingOutputPin / StopUsingOutputPin; a block
// (IPinFlowControl) takes effect once no thread uses the pin, and new users wait until unblocked
// or until the stop event is set.
#pragma once
#include <thread>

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

  // Waits while the pin is blocked; VFW_E_STATE_CHANGED when the stop event ends the wait.
  HRESULT StartUsingOutputPin();
  void StopUsingOutputPin();
  bool StreamingThreadUsingOutputPin();

  // Neither pointer is referenced; the filter keeps both alive while it is in the graph.
  void SetConfigInfo(IGraphConfig* pGraphConfig, HANDLE hStopEvent);

  // Commits the allocator too when the connection is made while the filter is not stopped.
  HRESULT CompleteConnect(IPin* pReceivePin) override;

  bool IsBlocked();

 protected:
  enum BLOCK_STATE { NOT_BLOCKED, PENDING, BLOCKED };

  void UnblockLocked();

  CCritSec m_BlockStateLock;  // guards the fields below
  BLOCK_STATE m_BlockState = NOT_BLOCKED;
  std::thread::id m_BlockCallerThread;  // the thread that blocked
  HANDLE m_hUnblockOutputPinEvent;       // manual reset, set while not blocked
  HANDLE m_hNotifyCallerPinBlockedEvent = nullptr;  // caller's event for a pending block
  DWORD m_dwNumOutstandingOutputPinUsers = 0;
  IGraphConfig* m_pGraphConfig = nullptr;
  HANDLE m_hStopEvent = nullptr;
};
