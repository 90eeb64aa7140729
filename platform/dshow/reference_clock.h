// The system reference clock: a monotonic time in 100-ns units, with one-shot and periodic
// advise requests served by a thread of its own that sleeps until the next one falls due.
// Both advise kinds take an event handle (AdvisePeriodic's "semaphore" is set as an event).
#pragma once
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/com/unknown.h"
#include "platform/dshow/interfaces.h"

// {E436EBB1-524F-11CE-9F53-0020AF0BA770}
HVP_DEFINE_GUID(CLSID_SystemClock, 0xE436EBB1, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);

class CSystemClock : public CUnknown, public IReferenceClock {
 public:
  explicit CSystemClock(IUnknown* outer);
  ~CSystemClock() override;

  // Class-table creation entry: aggregation allowed.
  static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT GetTime(REFERENCE_TIME* pTime) override;
  HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                     DWORD_PTR* pdwAdviseCookie) override;
  HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                         DWORD_PTR* pdwAdviseCookie) override;
  HRESULT Unadvise(DWORD_PTR dwAdviseCookie) override;

  // The clock's raw reading, for callers that hold no clock object.
  static REFERENCE_TIME Now();

 private:
  struct Advise {
    REFERENCE_TIME due;
    REFERENCE_TIME period;  // 0 for a one-shot advise
    HANDLE handle;
  };
  void Worker();
  void StartWorkerLocked();

  std::mutex m_lock;
  std::condition_variable m_wake;
  std::map<DWORD_PTR, Advise> m_advises;
  DWORD_PTR m_nextCookie = 1;
  REFERENCE_TIME m_lastTime = 0;
  bool m_quit = false;
  std::thread m_worker;
};
