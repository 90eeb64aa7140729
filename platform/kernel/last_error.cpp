#include "platform/kernel/last_error.h"

namespace {
// Initial-exec: in a module the last error lives in the static TLS surplus instead of a block that
// __tls_get_addr allocates on first use. GCC 12's leak checker misreads such a block as an old
// glibc header whenever it lands 16 bytes into a page, and crashes at exit.
[[gnu::tls_model("initial-exec")]] thread_local DWORD t_lastError = 0;
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }
