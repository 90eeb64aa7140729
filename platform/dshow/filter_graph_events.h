// The graph manager's event queue: what filters notify, in order, for the application to take with
// a time-out; and the completion state that WaitForCompletion waits on, kept apart from the queue
// so that waiting consumes no event.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/core/hresult.h"

class CGraphEventQueue {
 public:
  struct Event {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
  };

  // hSignal: a manual-reset event, set while the queue holds an event (GetEventHandle hands it out).
  explicit CGraphEventQueue(HANDLE hSignal);

  // Drops the event when the application asked for no notification.
  void Post(LONG code, LONG_PTR param1, LONG_PTR param2);
  // timeoutMs < 0 waits for ever; E_ABORT when nothing arrived in time.
  HRESULT Get(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs);
  void SetDiscard(bool discard);
  bool Discarding() const;
  size_t Size() const;

  // Completion (EC_COMPLETE, EC_ERRORABORT, EC_USERABORT as posted to the application).
  void ResetCompletion();
  void SetCompletion(LONG code);
  // S_OK with the code, or E_ABORT when the time ran out first.
  HRESULT WaitCompletion(LONG timeoutMs, LONG* code);

 private:
  void UpdateSignal();  // under m_lock

  HANDLE m_hSignal;
  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  std::deque<Event> m_events;
  bool m_discard = false;
  bool m_completed = false;
  LONG m_completionCode = 0;
};
