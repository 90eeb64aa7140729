/*
 * Keeps posted events in arrival order until a reader takes them, beside a completion latch that
 * can be waited on without touching the queue. Both halves share m_lock and m_changed, and each
 * waiter's predicate sorts out which change woke it. Changes to the event list end in
 * UpdateSignal, so the outside event handle follows whether the list is empty.
 */
#include "platform/dshow/filter_graph_events.h"

#include <chrono>

#include "platform/kernel/event.h"

namespace {
// Waits on cv until pred holds or timeoutMs runs out (negative: no limit).
template <class Pred>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, LONG timeoutMs, Pred pred) {
  if (timeoutMs < 0) {
    cv.wait(lock, pred);
    return true;
  }
  return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), pred);
}
}  // namespace

CGraphEventQueue::CGraphEventQueue(HANDLE hSignal) : m_hSignal(hSignal) {}

// Needs m_lock held, so the list cannot change between the test and the signal. With two events
// queued, the first Get leaves the handle set and the second resets it.
void CGraphEventQueue::UpdateSignal() {
  if (!m_hSignal) return;
  if (m_events.empty()) {
    ResetEvent(m_hSignal);
  } else {
    SetEvent(m_hSignal);
  }
}

void CGraphEventQueue::Post(LONG code, LONG_PTR param1, LONG_PTR param2) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_discard) return;
  m_events.push_back(Event{code, param1, param2});
  UpdateSignal();
  // Wakes all waiters because WaitCompletion sleeps on the same condition variable; waking just
  // one could pick that thread and leave a Get asleep.
  m_changed.notify_all();
}

HRESULT CGraphEventQueue::Get(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) {
  if (!code || !param1 || !param2) return E_POINTER;
  std::unique_lock<std::mutex> lock(m_lock);
  if (!WaitFor(m_changed, lock, timeoutMs, [this] { return !m_events.empty(); })) {
    *code = 0;
    *param1 = 0;
    *param2 = 0;
    return E_ABORT;
  }
  const Event e = m_events.front();
  m_events.pop_front();
  UpdateSignal();
  *code = e.code;
  *param1 = e.param1;
  *param2 = e.param2;
  return S_OK;
}

void CGraphEventQueue::SetDiscard(bool discard) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_discard = discard;
  // Turning notification off throws away what was waiting, as the application no longer reads it.
  if (discard) m_events.clear();
  UpdateSignal();
}

bool CGraphEventQueue::Discarding() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_discard;
}

size_t CGraphEventQueue::Size() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_events.size();
}

void CGraphEventQueue::ResetCompletion() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_completed = false;
  m_completionCode = 0;
}

// Ignores m_discard, so WaitCompletion still ends while notification is turned off.
void CGraphEventQueue::SetCompletion(LONG code) {
  std::lock_guard<std::mutex> lock(m_lock);
  // The first reason to finish is the one reported (an abort then the end of the stream: abort).
  if (m_completed) return;
  m_completed = true;
  m_completionCode = code;
  m_changed.notify_all();
}

HRESULT CGraphEventQueue::WaitCompletion(LONG timeoutMs, LONG* code) {
  std::unique_lock<std::mutex> lock(m_lock);
  if (!WaitFor(m_changed, lock, timeoutMs, [this] { return m_completed; })) {
    if (code) *code = 0;
    return E_ABORT;
  }
  if (code) *code = m_completionCode;
  return S_OK;
}
