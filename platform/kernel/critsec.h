// Critical sections: recursive, like Win32's, with a scoped lock.
#pragma once
#include <mutex>

// A thread that already holds the lock may take it again, and each Lock or successful TryLock
// needs its own Unlock on that same thread.
class CCritSec {
 public:
  CCritSec() = default;
  CCritSec(const CCritSec&) = delete;
  CCritSec& operator=(const CCritSec&) = delete;
  void Lock() { m_mutex.lock(); }
  void Unlock() { m_mutex.unlock(); }
  bool TryLock() { return m_mutex.try_lock(); }
  // For std::scoped_lock / condition_variable_any.
  void lock() { m_mutex.lock(); }
  void unlock() { m_mutex.unlock(); }
  bool try_lock() { return m_mutex.try_lock(); }

 private:
  std::recursive_mutex m_mutex;
};

// Keeps a raw pointer, so the section must be non-null and outlive this object.
class CAutoLock {
 public:
  explicit CAutoLock(CCritSec* lock) : m_lock(lock) { m_lock->Lock(); }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;
  ~CAutoLock() { m_lock->Unlock(); }

 private:
  CCritSec* m_lock;
};
