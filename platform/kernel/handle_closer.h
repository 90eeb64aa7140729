// Handles of kinds kept outside the kernel's own table (registry transactions) close through
// CloseHandle too: their owner registers a closer, asked in turn for a handle the kernel does not
// know.
#pragma once
#include "platform/core/win_types.h"

// True when the closer knew the handle (and closed it).
using HandleCloser = bool (*)(HANDLE);
// At most a few closers; registering one twice is harmless.
void HvpAddHandleCloser(HandleCloser closer);
