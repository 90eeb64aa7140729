// COM task memory: the allocator whose blocks cross interface boundaries (a callee allocates,
// the caller frees). Null and zero sizes behave as on Windows.
#pragma once
#include "platform/core/win_types.h"

// Never returns null for cb == 0 (a unique block), null only when memory runs out.
LPVOID CoTaskMemAlloc(SIZE_T cb);
// pv null: allocates; cb 0 with pv non-null: frees and returns null.
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
// Null is ignored.
void CoTaskMemFree(LPVOID pv);
