// Per-thread message queues: sent messages (across threads too), posted messages, input,
// painting and timers, in the order Windows retrieves them.
#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "platform/kernel/last_error.h"
#include "platform/kernel/never_destroyed.h"
#include "platform/user/display.h"
#include "platform/user/window_impl.h"

namespace hvp::user {
namespace {

// Gives each thread a queue, made on its first use and entered in a shared registry, and moves
// messages between threads through it. SendMessageA calls the window procedure directly on the
// same thread; otherwise it queues a Sent and waits until the target runs it in ProcessOneSent and
// Complete stores the answer. GetMessageA and PeekMessageA both go through Retrieve, which looks
// at sent messages, posted ones, input, quit, painting and timers in that order. A queue's mutex
// guards its lists, and window procedures run with no queue mutex held.
struct Queues {
  std::mutex mutex;
  std::unordered_map<DWORD, std::shared_ptr<Queue>> byThread;
};
// QueueHolder's destructor uses the registry when a thread ends, possibly late in shutdown, so it
// must outlive ordinary statics.
Queues& Q() {
  static NeverDestroyed<Queues> q;
  return q.get();
}

// Uses the steady clock, so changing the system time neither delays timers nor makes them fire
// early.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool Matches(const MSG& m, HWND filter, UINT min, UINT max) {
  // A filter window also admits messages for its descendants.
  if (filter && m.hwnd != filter && !IsChild(filter, m.hwnd)) return false;
  if (min == 0 && max == 0) return true;
  return m.message >= min && m.message <= max;
}

void Complete(const std::shared_ptr<Sent>& s, LRESULT result) {
  // The raw pointer holds because the sending thread stays in SendMessageA until done is set.
  Queue* sender = s->sender;
  std::lock_guard lk(sender->mutex);
  s->result = result;
  s->done = true;
  sender->cv.notify_all();
}

// The thread's queue; when the thread ends, messages still waiting for it are answered 0.
struct QueueHolder {
  std::shared_ptr<Queue> q;
  QueueHolder() {
    q = std::make_shared<Queue>();
    q->thread = GetCurrentThreadId();
    std::lock_guard lk(Q().mutex);
    Q().byThread[q->thread] = q;
  }
  ~QueueHolder() {
    std::deque<std::shared_ptr<Sent>> pending;
    {
      std::lock_guard lk(q->mutex);
      // Clearing alive and taking the pending messages under one lock means a sender either gets
      // its message into this batch or sees alive false and gives up.
      q->alive = false;
      pending.swap(q->sent);
    }
    // Answered after the queue's own mutex is released, since Complete locks the sender's; no two
    // queue mutexes are held together.
    for (auto& s : pending) Complete(s, 0);
    std::lock_guard lk(Q().mutex);
    Q().byThread.erase(q->thread);
  }
};

void Wait(Queue* q, int timeoutMs) {
  if (Backend().WaitForEvents(timeoutMs)) return;
  std::unique_lock lk(q->mutex);
  auto ready = [q] { return !q->posted.empty() || !q->sent.empty() || !q->input.empty() || q->quit; };
  // Checked under the lock, so a message that came after Retrieve looked is not slept through.
  if (ready()) return;
  // A wake without cause does no harm, as GetMessageA calls Retrieve again after each wait.
  if (timeoutMs < 0) q->cv.wait(lk);
  else q->cv.wait_for(lk, std::chrono::milliseconds(timeoutMs));
}

bool ProcessOneSent(Queue* q) {
  std::shared_ptr<Sent> s;
  {
    std::lock_guard lk(q->mutex);
    if (q->sent.empty()) return false;
    s = q->sent.front();
    q->sent.pop_front();
  }
  WNDPROC proc = nullptr;
  {
    Guard g(Lock());
    Window* w = FindQuiet(s->hwnd);
    // A window that has gone, or belongs to another thread, leaves proc null. The message is then
    // answered 0, so the sender doesn't wait for ever.
    if (w && w->thread == q->thread) proc = w->proc;
  }
  ++q->sendDepth;
  LRESULT r = proc ? proc(s->hwnd, s->msg, s->w, s->l) : 0;
  --q->sendDepth;
  Complete(s, r);
  return true;
}

int NextTimerTimeout(Queue* q) {
  std::lock_guard lk(q->mutex);
  if (q->timers.empty()) return -1;
  int64_t due = q->timers.front().due;
  for (auto& t : q->timers) due = std::min(due, t.due);
  // An overdue timer gives 0, so the wait returns at once; -1 above means no timer and no time
  // limit.
  return static_cast<int>(std::clamp<int64_t>(due - NowMs(), 0, 1 << 30));
}

bool RetrieveTimer(Queue* q, MSG* out, HWND filter, UINT min, UINT max, bool remove) {
  std::lock_guard lk(q->mutex);
  int64_t now = NowMs();
  for (auto& t : q->timers) {
    if (t.due > now) continue;
    MSG m{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), static_cast<DWORD>(now), {}};
    if (!Matches(m, filter, min, max)) continue;
    // The next due time counts from now, so ticks missed meanwhile merge into one: elapse 100, due
    // at 1000 and fetched at 1350 is next due at 1450. A peek without removal leaves the timer
    // due.
    if (remove) t.due = now + t.elapse;
    *out = m;
    return true;
  }
  return false;
}

bool Retrieve(Queue* q, MSG* out, HWND filter, UINT min, UINT max, bool remove) {
  // A timeout of 0 polls the backend without blocking before the queues are examined.
  Backend().WaitForEvents(0);
  while (ProcessOneSent(q)) {
  }
  {
    std::lock_guard lk(q->mutex);
    for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
      if (!Matches(*it, filter, min, max)) continue;
      *out = *it;
      if (remove) q->posted.erase(it);
      return true;
    }
  }
  if ((min == 0 && max == 0) || (max >= WM_KEYDOWN && min <= WM_MOUSEWHEEL)) {
    if (RetrieveInput(q, out, remove)) return true;
  }
  {
    std::lock_guard lk(q->mutex);
    // Quit is a flag, not a queued message, so matching posted messages come out first. The filter
    // is not applied to it, and a peek without removal leaves it set.
    if (q->quit) {
      *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, 0, {}};
      if (remove) q->quit = false;
      return true;
    }
  }
  if (PaintPending()) {
    // Painting may have sent messages or posted new ones: look again.
    return Retrieve(q, out, filter, min, max, remove);
  }
  return RetrieveTimer(q, out, filter, min, max, remove);
}

}  // namespace

Queue* ThisQueue() {
  // Made on the thread's first call here and destroyed when the thread ends, which removes it from
  // the registry.
  thread_local QueueHolder holder;
  return holder.q.get();
}

std::shared_ptr<Queue> QueueOf(DWORD thread) {
  // Has to come before the lock: creating the queue locks the same mutex, which is not recursive.
  // Another thread's queue is found only once that thread has used its own.
  if (thread == GetCurrentThreadId()) ThisQueue();
  std::lock_guard lk(Q().mutex);
  auto it = Q().byThread.find(thread);
  return it == Q().byThread.end() ? nullptr : it->second;
}

void WakeQueue(Queue* q) {
  {
    std::lock_guard lk(q->mutex);
    // A thread may be asleep on the condition variable or inside the backend, so both are woken.
    q->cv.notify_all();
  }
  Backend().Wake();
}

}  // namespace hvp::user

using namespace hvp::user;

LRESULT CallWindowProcA(WNDPROC proc, HWND hWnd, UINT msg, WPARAM w, LPARAM l) {
  return proc ? proc(hWnd, msg, w, l) : 0;
}

LRESULT SendMessageA(HWND hWnd, UINT msg, WPARAM w, LPARAM l) {
  WNDPROC proc;
  DWORD thread;
  {
    Guard g(Lock());
    Window* win = Find(hWnd);
    if (!win || !win->cls) return 0;
    proc = win->proc;
    thread = win->thread;
  }
  // On the same thread the procedure runs at once, ahead of anything queued and after the window
  // lock is released.
  if (thread == GetCurrentThreadId()) return CallWindowProcA(proc, hWnd, msg, w, l);
  auto target = QueueOf(thread);
  if (!target) return 0;
  Queue* me = ThisQueue();
  auto s = std::make_shared<Sent>();
  *s = Sent{hWnd, msg, w, l, 0, false, me};
  {
    std::lock_guard lk(target->mutex);
    if (!target->alive) return 0;
    target->sent.push_back(s);
  }
  WakeQueue(target.get());
  for (;;) {
    {
      std::unique_lock lk(me->mutex);
      if (s->done) return s->result;
      if (me->sent.empty()) {
        // Wakes for the answer or for a message sent to this thread, whichever comes first.
        me->cv.wait(lk, [&] { return s->done || !me->sent.empty(); });
        if (s->done) return s->result;
      }
    }
    // Another thread sends to us while we wait: answer it, or both would wait for ever.
    ProcessOneSent(me);
  }
}

// Only ProcessOneSent raises sendDepth, so this is true for messages from other threads and not
// for direct calls on the same thread.
BOOL InSendMessage() { return ThisQueue()->sendDepth > 0; }

BOOL PostMessageA(HWND hWnd, UINT msg, WPARAM w, LPARAM l) {
  // Without a window the message goes to the calling thread's own queue.
  if (!hWnd) return PostThreadMessageA(GetCurrentThreadId(), msg, w, l);
  DWORD thread;
  {
    Guard g(Lock());
    Window* win = Find(hWnd);
    if (!win || !win->cls) return FALSE;
    thread = win->thread;
  }
  auto q = QueueOf(thread);
  if (!q) return FALSE;
  {
    std::lock_guard lk(q->mutex);
    q->posted.push_back(MSG{hWnd, msg, w, l, 0, {}});
  }
  WakeQueue(q.get());
  return TRUE;
}

BOOL PostThreadMessageA(DWORD thread, UINT msg, WPARAM w, LPARAM l) {
  auto q = QueueOf(thread);
  if (!q) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  {
    std::lock_guard lk(q->mutex);
    q->posted.push_back(MSG{nullptr, msg, w, l, 0, {}});
  }
  WakeQueue(q.get());
  return TRUE;
}

void PostQuitMessage(int code) {
  Queue* q = ThisQueue();
  std::lock_guard lk(q->mutex);
  q->quit = true;
  q->quitCode = code;
}

BOOL GetMessageA(MSG* out, HWND hWnd, UINT min, UINT max) {
  if (!out) return -1;
  if (hWnd && !IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    // -1 marks an error and is not zero, so a loop that only tests for zero keeps going.
    return -1;
  }
  Queue* q = ThisQueue();
  while (!Retrieve(q, out, hWnd, min, max, true)) Wait(q, NextTimerTimeout(q));
  return out->message != WM_QUIT;
}

BOOL PeekMessageA(MSG* out, HWND hWnd, UINT min, UINT max, UINT remove) {
  if (!out) return FALSE;
  return Retrieve(ThisQueue(), out, hWnd, min, max, (remove & PM_REMOVE) != 0);
}

LRESULT DispatchMessageA(const MSG* m) {
  if (!m) return 0;
  // A timer set with a callback carries it in lParam, and the callback runs instead of the window
  // procedure.
  if (m->message == WM_TIMER && m->lParam) {
    reinterpret_cast<TIMERPROC>(m->lParam)(m->hwnd, WM_TIMER, m->wParam, m->time);
    return 0;
  }
  WNDPROC proc;
  {
    Guard g(Lock());
    Window* w = Find(m->hwnd);
    // A window's procedure runs only on the thread that owns it; a message for another thread's
    // window is dropped.
    if (!w || w->thread != GetCurrentThreadId()) return 0;
    proc = w->proc;
  }
  return CallWindowProcA(proc, m->hwnd, m->message, m->wParam, m->lParam);
}

UINT_PTR SetTimer(HWND hWnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  std::shared_ptr<Queue> q;
  if (hWnd) {
    Guard g(Lock());
    Window* w = Find(hWnd);
    if (!w) return 0;
    q = QueueOf(w->thread);
  } else {
    q = QueueOf(GetCurrentThreadId());
  }
  if (!q) return 0;
  // Periods below 10 ms are raised to 10.
  elapse = std::clamp<UINT>(elapse, 10, 0x7FFFFFFF);
  {
    std::lock_guard lk(q->mutex);
    if (!hWnd) {
      static UINT_PTR next = 0x7000;
      // Without a window the caller's id is ignored and a new one is given out, which the caller
      // needs for KillTimer.
      id = ++next;
    }
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const Timer& t) { return t.hwnd == hWnd && t.id == id; });
    Timer t{hWnd, id, elapse, proc, NowMs() + elapse};
    // Setting the same window and id again replaces the timer and restarts its period instead of
    // adding a second one.
    if (it != q->timers.end()) *it = t;
    else q->timers.push_back(t);
  }
  WakeQueue(q.get());
  // 0 means failure, so a window timer with id 0 reports 1.
  return hWnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hWnd, UINT_PTR id) {
  // id 0 with a window (used when the window goes) removes every timer of it.
  Queue* q = ThisQueue();
  std::lock_guard lk(q->mutex);
  auto before = q->timers.size();
  q->timers.erase(std::remove_if(q->timers.begin(), q->timers.end(),
                                 [&](const Timer& t) { return t.hwnd == hWnd && (t.id == id || (id == 0 && hWnd)); }),
                  q->timers.end());
  return q->timers.size() != before;
}

BOOL IsDialogMessageA(HWND hDlg, MSG* msg);

void HvpPumpMessages(HWND dialog) {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      // Sets quit again, because this loop has consumed it and the outer message loop must still
      // see it to end.
      PostQuitMessage(static_cast<int>(m.wParam));
      return;
    }
    // Tested for each message, as handling the previous one may have destroyed the dialog.
    if (dialog && IsWindow(dialog) && IsDialogMessageA(dialog, &m)) continue;
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}
