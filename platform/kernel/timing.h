// Time sources on the steady (monotonic) clock, and Sleep.
#pragma once
#include "platform/core/win_types.h"

// Counts nanoseconds of the steady clock: the frequency is 1,000,000,000.
BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
// Milliseconds of the steady clock, wrapping at 2^32 as on Windows.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
// Sleep(0) yields the processor.
void Sleep(DWORD dwMilliseconds);
