// ComPtr<T>: one owned COM reference, released when the holder goes out of scope. No implicit
// conversion to T*: a raw pointer leaves only through get() (borrowed) or Detach() (handed over).
#pragma once
#include <cstddef>
#include <memory>
#include <utility>

#include "platform/core/guid.h"
#include "platform/core/hresult.h"

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes its own reference: the caller keeps the one it had.
  explicit ComPtr(T* p) : m_p(p) {
    if (m_p) m_p->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.m_p) {}
  ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  ~ComPtr() { Reset(); }

  // std::addressof: operator& is the out parameter and would release `other`.
  ComPtr& operator=(const ComPtr& other) {
    if (this != std::addressof(other)) {
      ComPtr copy(other);
      Swap(copy);
    }
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != std::addressof(other)) {
      Reset();
      m_p = std::exchange(other.m_p, nullptr);
    }
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }

  // Adopts a reference the caller already owns (no AddRef).
  static ComPtr Attach(T* p) {
    ComPtr r;
    r.m_p = p;
    return r;
  }
  // Hands the reference over to the caller (no Release).
  [[nodiscard]] T* Detach() { return std::exchange(m_p, nullptr); }

  void Reset() {
    if (T* p = std::exchange(m_p, nullptr)) p->Release();
  }
  void Swap(ComPtr& other) noexcept { std::swap(m_p, other.m_p); }

  T* get() const { return m_p; }
  T* operator->() const { return m_p; }
  T& operator*() const { return *m_p; }
  explicit operator bool() const { return m_p != nullptr; }

  // Out parameter: releases the current value first, so `Foo(&p)` never leaks what p held.
  T** operator&() {
    Reset();
    return &m_p;
  }
  // Same as operator&, for calls that take void** (QueryInterface and friends).
  void** PutVoid() {
    Reset();
    return reinterpret_cast<void**>(&m_p);
  }

  // A new reference to `iid` through QueryInterface; empty on failure (hr gets the reason).
  template <typename U>
  ComPtr<U> As(REFIID iid, HRESULT* hr = nullptr) const {
    ComPtr<U> out;
    HRESULT r = m_p ? m_p->QueryInterface(iid, out.PutVoid()) : E_POINTER;
    if (hr) *hr = r;
    return out;
  }

  // Copies out a new reference, as a COM getter does with its [out] parameter.
  HRESULT CopyTo(T** out) const {
    if (!out) return E_POINTER;
    T* p = m_p;  // read once: the pointer given out is the one referenced
    *out = p;
    if (p) p->AddRef();
    return S_OK;
  }

  friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.m_p == b.m_p; }
  friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.m_p == nullptr; }

 private:
  T* m_p = nullptr;
};
