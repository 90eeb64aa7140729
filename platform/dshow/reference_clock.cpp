/*
 * Provides a reference clock over the monotonic steady clock, with one worker thread that signals
 * handles when their times come. The advise methods add entries to m_advises and wake the worker,
 * which signals what is due, removes or reschedules it, and sleeps until the nearest time left.
 * m_lock guards the entries, the last reading and the quit flag; the worker gives it up only while
 * it waits. The first advise starts the thread and the destructor joins it.
 */
#include "platform/dshow/reference_clock.h"

#include <chrono>
#include <limits>
#include <new>

#include "platform/kernel/event.h"

REFERENCE_TIME CSystemClock::Now() {
  using namespace std::chrono;
  // Nanoseconds to 100 ns units: one second is 10000000.
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 100;
}

CSystemClock::CSystemClock(IUnknown* outer) : CUnknown("System clock", outer) {}

CSystemClock::~CSystemClock() {
  {
    // Setting the flag under the lock keeps the worker from missing it between its test and its
    // wait. The lock must be released before the join, because the worker needs it to wake up and
    // leave.
    std::lock_guard<std::mutex> lock(m_lock);
    m_quit = true;
  }
  m_wake.notify_all();
  if (m_worker.joinable()) m_worker.join();
}

HRESULT CSystemClock::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Under COM's aggregation rules an outer object may ask only for the inner IUnknown at creation.
  if (outer && !IsEqualGUID(riid, IID_IUnknown)) return E_NOINTERFACE;
  auto* clock = new (std::nothrow) CSystemClock(outer);
  if (!clock) return E_OUTOFMEMORY;
  return QueryNewObject(clock, riid, ppv);
}

HRESULT CSystemClock::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualGUID(riid, IID_IReferenceClock)) return GetInterface(static_cast<IReferenceClock*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CSystemClock::GetTime(REFERENCE_TIME* pTime) {
  if (!pTime) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_lock);
  REFERENCE_TIME now = Now();
  // The reading never goes back; an unchanged reading is reported as S_FALSE.
  const HRESULT hr = now > m_lastTime ? S_OK : S_FALSE;
  // With a last reading of 1000, a reading of 990 is reported as 1000 with S_FALSE.
  if (now < m_lastTime) now = m_lastTime;
  m_lastTime = now;
  *pTime = now;
  return hr;
}

void CSystemClock::StartWorkerLocked() {
  // Called with m_lock held, so two advises cannot both start a thread. The new thread blocks on
  // the lock until the caller lets go.
  if (!m_worker.joinable()) m_worker = std::thread([this] { Worker(); });
}

HRESULT CSystemClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                                 DWORD_PTR* pdwAdviseCookie) {
  if (!pdwAdviseCookie) return E_POINTER;
  *pdwAdviseCookie = 0;
  if (!hEvent) return E_INVALIDARG;
  // Compared by subtraction, because the sum itself could overflow.
  if (streamTime > 0 && baseTime > std::numeric_limits<REFERENCE_TIME>::max() - streamTime) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(m_lock);
  const DWORD_PTR cookie = m_nextCookie++;
  // A period of 0 marks a one-shot entry. A time already past is accepted and signalled on the
  // worker's next pass.
  m_advises[cookie] = Advise{baseTime + streamTime, 0, reinterpret_cast<HANDLE>(hEvent)};
  StartWorkerLocked();
  m_wake.notify_all();
  *pdwAdviseCookie = cookie;
  return S_OK;
}

HRESULT CSystemClock::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                                     DWORD_PTR* pdwAdviseCookie) {
  if (!pdwAdviseCookie) return E_POINTER;
  *pdwAdviseCookie = 0;
  if (!hSemaphore || startTime < 0 || periodTime <= 0) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(m_lock);
  const DWORD_PTR cookie = m_nextCookie++;
  m_advises[cookie] = Advise{startTime, periodTime, reinterpret_cast<HANDLE>(hSemaphore)};
  StartWorkerLocked();
  m_wake.notify_all();
  *pdwAdviseCookie = cookie;
  return S_OK;
}

HRESULT CSystemClock::Unadvise(DWORD_PTR dwAdviseCookie) {
  std::lock_guard<std::mutex> lock(m_lock);
  // The worker is not woken: at worst it wakes at the old time, finds nothing due and sleeps
  // again. A one-shot entry that has already fired is gone, so its cookie gives S_FALSE.
  return m_advises.erase(dwAdviseCookie) ? S_OK : S_FALSE;
}

void CSystemClock::Worker() {
  std::unique_lock<std::mutex> lock(m_lock);
  while (!m_quit) {
    REFERENCE_TIME next = std::numeric_limits<REFERENCE_TIME>::max();
    const REFERENCE_TIME now = Now();
    for (auto it = m_advises.begin(); it != m_advises.end();) {
      Advise& a = it->second;
      if (a.due <= now) {
        if (a.period == 0) {
          SetEvent(a.handle);
          it = m_advises.erase(it);
          continue;
        }
        // The kernel layer has no semaphores: the handle is an event, set once however many
        // periods were missed, and the next due time is the first one still ahead.
        SetEvent(a.handle);
        // With due 100, period 30 and now 170, this adds (70 / 30 + 1) * 30 = 90, giving 190. A
        // time exactly equal to now moves on by one period.
        a.due += ((now - a.due) / a.period + 1) * a.period;
      }
      if (a.due < next) next = a.due;
      ++it;
    }
    // The maximum means that no entry is left, so the worker sleeps until it is notified. Either
    // wait may end early without harm, since the loop scans all entries again.
    if (next == std::numeric_limits<REFERENCE_TIME>::max()) {
      m_wake.wait(lock);
    } else {
      const auto wait = std::chrono::nanoseconds((next - now) * 100);
      m_wake.wait_for(lock, wait);
    }
  }
}
