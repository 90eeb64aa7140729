// The calling thread's last Win32 error code.
#pragma once
#include "platform/core/win_types.h"

DWORD GetLastError();
void SetLastError(DWORD code);
