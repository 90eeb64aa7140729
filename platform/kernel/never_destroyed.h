// Process-wide state of the platform: kept in static storage and never destroyed, so static
// destructors that run later, in any order, still find it. The platform library is loaded once
// per process and never unloaded (cmake/HvpPlatform.cmake), so this state lives as long as the
// process.
#pragma once
#include <new>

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
