/*
 * Derives the performance counter and both tick counts from one steady-clock reading, so they
 * share an epoch and changes to the wall clock do not move them.
 */
#include "platform/kernel/timing.h"

#include <chrono>
#include <thread>

namespace {
int64_t SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
  if (!lpPerformanceCount) return FALSE;
  lpPerformanceCount->QuadPart = SteadyNanoseconds();
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
  if (!lpFrequency) return FALSE;
  lpFrequency->QuadPart = 1000000000;
  return TRUE;
}

ULONGLONG GetTickCount64() { return static_cast<ULONGLONG>(SteadyNanoseconds() / 1000000); }

// The cast keeps the low 32 bits. Unsigned subtraction still works across the wrap: 5 - 4294967290
// gives 11 ms.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

void Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}
