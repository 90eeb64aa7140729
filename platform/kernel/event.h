// Win32 event objects behind HANDLEs, the waits on them, and CEvent, a C++ owner of one.
// Auto-reset events release exactly one waiter per SetEvent; manual-reset events stay signalled
// until reset. Named events are shared within the process: creating an existing name returns a
// new handle to it with ERROR_ALREADY_EXISTS.
#pragma once
#include "platform/core/hresult.h"
#include "platform/core/win_types.h"

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
inline constexpr DWORD WAIT_ABANDONED_0 = 0x00000080;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Null on failure (GetLastError tells why).
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                    LPCSTR lpName);
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);

// WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED with ERROR_INVALID_HANDLE.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// bWaitAll FALSE: WAIT_OBJECT_0 + the lowest index signalled; TRUE: all are taken at once.
// WAIT_FAILED with ERROR_INVALID_PARAMETER for 0 or more than MAXIMUM_WAIT_OBJECTS handles.
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                             DWORD dwMilliseconds);

// Closes any kernel handle; FALSE with ERROR_INVALID_HANDLE for one that is not open.
BOOL CloseHandle(HANDLE hObject);

class CEvent {
 public:
  explicit CEvent(bool manualReset = false, bool initialState = false);
  CEvent(const CEvent&) = delete;
  CEvent& operator=(const CEvent&) = delete;
  ~CEvent();

  void Set();
  void Reset();
  // True when signalled within ms (INFINITE waits for ever); an auto-reset event is consumed.
  bool Wait(DWORD ms = INFINITE);
  // True when signalled now, without waiting (consumes an auto-reset event).
  bool Check() { return Wait(0); }
  HANDLE Handle() const { return m_hEvent; }
  operator HANDLE() const { return m_hEvent; }

 private:
  HANDLE m_hEvent;
};
