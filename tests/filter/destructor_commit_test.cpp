// A filter destroyed while memory runs out: its settings commit fails with std::bad_alloc, which
// must not end the process; the commit is skipped whole (the stored key stays as it was) and the
// filter is destroyed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "interfaces/module_guids.h"
#include "interfaces/hvp_deinterlace.h"
#include "platform/registry/registry.h"
#include "settings/registry_store.h"
#include "tests/filter/deinterlace_graph_support.h"

namespace {

std::atomic<bool> g_failing{false};

void* Alloc(std::size_t n) {
  if (!g_failing.load(std::memory_order_relaxed)) {
    if (void* p = std::malloc(n ? n : 1)) return p;
  }
  throw std::bad_alloc();
}

}  // namespace

// The module binds operator new to the program's, so its allocations fail too.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) { return Alloc(n); }
void* operator new[](std::size_t n) { return Alloc(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return g_failing.load(std::memory_order_relaxed) ? nullptr : std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return g_failing.load(std::memory_order_relaxed) ? nullptr : std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace deint_test {
namespace {

DWORD StoredSegCount() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return 0xFFFFFFFF;
  DWORD count = 0, size = sizeof count;
  RegQueryValueExA(key, "SegCount", nullptr, nullptr, reinterpret_cast<BYTE*>(&count), &size);
  RegCloseKey(key);
  return count;
}

TEST(DestructorCommit, RunningOutOfMemoryInTheCommitSkipsItAndDestroysTheFilter) {
  // A first filter leaves a key with no segments.
  IBaseFilter* first = CreateModuleFilter(true);
  ASSERT_NE(first, nullptr);
  first->Release();
  ASSERT_EQ(StoredSegCount(), 0u);

  IBaseFilter* filter = CreateModuleFilter(false);
  ASSERT_NE(filter, nullptr);
  void* p = nullptr;
  ASSERT_EQ(filter->QueryInterface(IID_IHVPDeinterlace, &p), S_OK);
  auto* deint = static_cast<IHVPDeinterlace*>(p);
  for (LONG i = 0; i < 3; ++i) ASSERT_EQ(deint->AddSegment(-1), S_OK);
  deint->Release();
  g_failing = true;
  const ULONG left = filter->Release();  // the last reference: the destructor's commit runs
  g_failing = false;
  EXPECT_EQ(left, 0u);
  // Nothing of the failed commit: the key of the first filter, whole.
  EXPECT_EQ(StoredSegCount(), 0u);
  // And the next filter commits normally.
  IBaseFilter* next = CreateModuleFilter(false);
  ASSERT_NE(next, nullptr);
  ASSERT_EQ(next->QueryInterface(IID_IHVPDeinterlace, &p), S_OK);
  deint = static_cast<IHVPDeinterlace*>(p);
  ASSERT_EQ(deint->AddSegment(-1), S_OK);
  deint->Release();
  next->Release();
  EXPECT_EQ(StoredSegCount(), 1u);
}

}  // namespace
}  // namespace deint_test
