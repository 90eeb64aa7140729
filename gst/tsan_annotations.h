// What ThreadSanitizer cannot see for itself here: GStreamer hands the element, its buffers and
// their memory from thread to thread under its own futex-based locks, and a buffer pool gives the
// same memory out again. Without ThreadSanitizer these are no-ops.
#pragma once
#include <cstddef>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
extern "C" void AnnotateNewMemory(const char* file, int line, const volatile void* mem, size_t size);
// The object was handed to this thread by GStreamer (after HVP_TSAN_PUBLISHED on its maker's).
#define HVP_TSAN_HANDED_OVER(p) __tsan_acquire(const_cast<void*>(static_cast<const volatile void*>(p)))
#define HVP_TSAN_PUBLISHED(p) __tsan_release(const_cast<void*>(static_cast<const volatile void*>(p)))
// Memory a pool gives out again is new memory: its last user's accesses are over.
#define HVP_TSAN_NEW_MEMORY(p, n) AnnotateNewMemory(__FILE__, __LINE__, (p), (n))
#else
#define HVP_TSAN_HANDED_OVER(p) ((void)(p))
#define HVP_TSAN_PUBLISHED(p) ((void)(p))
#define HVP_TSAN_NEW_MEMORY(p, n) ((void)(p), (void)(n))
#endif
