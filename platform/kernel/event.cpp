/*
 * Keeps events in a process-wide handle table and lets threads block on one or several of them. An
 * open event handle maps to a shared EventObject, and g_lock guards the tables and the events'
 * state. A wait takes its events if they are signaled, otherwise it lists a stack-held Waiter with
 * each of them and sleeps; SetEvent sets the flag and wakes the listed threads, which check again
 * for themselves. CloseHandle looks in this table first and then asks the registered closers.
 * CEvent forwards to these same functions.
 */
#include "platform/kernel/event.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/kernel/handle_closer.h"
#include "platform/kernel/last_error.h"

namespace {

// One waiting thread; registered with every event it waits on so that any of them can wake it.
struct Waiter {
  std::condition_variable cv;
};

struct EventObject {
  bool manualReset = false;
  bool signaled = false;
  std::string name;
  int handles = 0;  // open handles; the name is released with the last
  // Points at Waiters on the stacks of threads inside WaitOn, which take their entries out before
  // returning.
  std::vector<Waiter*> waiters;
};

// One lock for the handle table and every event's state: a wait on several events must see and
// take all of them atomically.
std::mutex g_lock;
std::unordered_map<uintptr_t, std::shared_ptr<EventObject>> g_handles;
// Weak, so a name alone does not keep its event alive; open handles and running waits do.
std::map<std::string, std::weak_ptr<EventObject>> g_named;
uintptr_t g_nextHandle = 0x104;

HANDLE AddHandleLocked(std::shared_ptr<EventObject> ev) {
  uintptr_t value = g_nextHandle;
  g_nextHandle += 4;  // handle values are multiples of four, as on Windows
  ++ev->handles;
  g_handles.emplace(value, std::move(ev));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<EventObject> FindLocked(HANDLE h) {
  auto it = g_handles.find(reinterpret_cast<uintptr_t>(h));
  return it == g_handles.end() ? nullptr : it->second;
}

void WakeLocked(EventObject& ev) {
  for (Waiter* w : ev.waiters) w->cv.notify_one();
}

// With all set, the first loop must pass before the second resets anything, so a partial match
// leaves the events as they were. Otherwise only the lowest signaled index is consumed: with
// events 1 and 2 signaled, 1 is returned and 2 stays signaled.
bool SatisfiedLocked(const std::vector<std::shared_ptr<EventObject>>& events, bool all, DWORD* index) {
  if (all) {
    for (const auto& ev : events) {
      if (!ev->signaled) return false;
    }
    for (const auto& ev : events) {
      if (!ev->manualReset) ev->signaled = false;
    }
    *index = 0;
    return true;
  }
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i]->signaled) {
      if (!events[i]->manualReset) events[i]->signaled = false;
      *index = static_cast<DWORD>(i);
      return true;
    }
  }
  return false;
}

DWORD WaitOn(DWORD count, const HANDLE* handles, bool all, DWORD ms) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // Fixed once, so wakeups that find nothing to take do not lengthen the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  std::unique_lock<std::mutex> lock(g_lock);
  std::vector<std::shared_ptr<EventObject>> events;
  events.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    auto ev = FindLocked(handles[i]);
    if (!ev) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    events.push_back(std::move(ev));
  }
  DWORD index = 0;
  if (SatisfiedLocked(events, all, &index)) return WAIT_OBJECT_0 + index;
  if (ms == 0) return WAIT_TIMEOUT;

  Waiter self;
  // A handle given twice adds two entries, and the cleanup below erases one per element of events,
  // so both go.
  for (auto& ev : events) ev->waiters.push_back(&self);
  DWORD result = WAIT_TIMEOUT;
  for (;;) {
    if (ms == INFINITE) {
      self.cv.wait(lock);
    } else if (self.cv.wait_until(lock, deadline) == std::cv_status::timeout) {
      // An event may be set after the deadline passes but before the lock is held again, so one
      // last check is made.
      if (SatisfiedLocked(events, all, &index)) result = WAIT_OBJECT_0 + index;
      break;
    }
    if (SatisfiedLocked(events, all, &index)) {
      result = WAIT_OBJECT_0 + index;
      break;
    }
  }
  for (auto& ev : events) {
    auto& list = ev->waiters;
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (*it == &self) {
        list.erase(it);
        break;
      }
    }
  }
  return result;
}

}  // namespace

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (lpName && *lpName) {
    auto it = g_named.find(lpName);
    if (it != g_named.end()) {
      // The existing event keeps its own reset mode and state; both arguments are ignored.
      if (auto existing = it->second.lock()) {
        HANDLE h = AddHandleLocked(std::move(existing));
        SetLastError(ERROR_ALREADY_EXISTS);
        return h;
      }
    }
  }
  auto ev = std::make_shared<EventObject>();
  ev->manualReset = bManualReset != FALSE;
  ev->signaled = bInitialState != FALSE;
  if (lpName && *lpName) {
    ev->name = lpName;
    g_named[ev->name] = ev;
  }
  SetLastError(ERROR_SUCCESS);
  return AddHandleLocked(std::move(ev));
}

BOOL SetEvent(HANDLE hEvent) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto ev = FindLocked(hEvent);
  if (!ev) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  ev->signaled = true;
  // Every waiter re-checks under the lock; for an auto-reset event only the first one takes it.
  WakeLocked(*ev);
  return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto ev = FindLocked(hEvent);
  if (!ev) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  ev->signaled = false;
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return WaitOn(1, &hHandle, false, dwMilliseconds);
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  return WaitOn(nCount, lpHandles, bWaitAll != FALSE, dwMilliseconds);
}

namespace {
std::atomic<HandleCloser> g_closers[4];
}  // namespace

void HvpAddHandleCloser(HandleCloser closer) {
  // Takes the first null slot, stopping early at one that already holds this closer; once all four
  // are taken, a new one is not added.
  for (auto& slot : g_closers) {
    HandleCloser empty = nullptr;
    if (slot.load() == closer || slot.compare_exchange_strong(empty, closer)) return;
  }
}

BOOL CloseHandle(HANDLE hObject) {
  std::shared_ptr<EventObject> last;  // destroyed after the lock is released
  std::unique_lock<std::mutex> lock(g_lock);
  auto it = g_handles.find(reinterpret_cast<uintptr_t>(hObject));
  if (it == g_handles.end()) {
    // Closers run without g_lock, since one that called back into these functions would deadlock
    // on the non-recursive mutex.
    lock.unlock();
    for (auto& slot : g_closers) {
      if (HandleCloser closer = slot.load(); closer && closer(hObject)) return TRUE;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  last = std::move(it->second);
  g_handles.erase(it);
  // The name goes with the last handle even if a wait still holds the event, so a later
  // CreateEventA with that name makes a new one.
  if (--last->handles == 0 && !last->name.empty()) g_named.erase(last->name);
  return TRUE;
}

CEvent::CEvent(bool manualReset, bool initialState)
    : m_hEvent(CreateEventA(nullptr, manualReset, initialState, nullptr)) {}

CEvent::~CEvent() {
  if (m_hEvent) CloseHandle(m_hEvent);
}

void CEvent::Set() { SetEvent(m_hEvent); }
void CEvent::Reset() { ResetEvent(m_hEvent); }
bool CEvent::Wait(DWORD ms) { return WaitForSingleObject(m_hEvent, ms) == WAIT_OBJECT_0; }
