// Process-wide state of a copy of the platform: kept in static storage and never destroyed, so
// static destructors that run later, in any order, still find it.
#pragma once
#include <new>

#include "platform/kernel/module.h"

// A T in static storage of its own (no heap block for the object itself), never destroyed.
// Meant as a function-local static: built on first use, thread-safely.
template <typename T>
class NeverDestroyed {
 public:
  NeverDestroyed() { new (m_storage) T(); }
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;
  T& get() { return *std::launder(reinterpret_cast<T*>(m_storage)); }

 private:
  alignas(T) unsigned char m_storage[sizeof(T)];
};

// Whether this copy of the platform is linked into a module rather than into the program. A
// module's static storage goes away when it unloads, so its process-wide tables must give back
// what they hold on the heap then; a program's tables live until the process ends.
inline bool HvpLinkedIntoModule() { return HvpThisModule() != GetModuleHandleA(nullptr); }
