/*
 * Tests the memory allocator through its COM interface: what it grants for a request, when it
 * hands out samples, and how it behaves while samples are still held. The sequence behind the
 * cases is SetProperties, Commit, GetBuffer, Release of the sample, and Decommit, and several
 * tests call these out of order to pin the error code. Blocking is tested with a second thread,
 * and the test waits until the allocator reports that thread as waiting before it goes on. Samples
 * keep the allocator alive, so the order of the last releases is checked too.
 */
#include "platform/dshow/mem_allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace {

// Owns one reference for the length of a test. impl() casts down to the concrete class to reach
// its counters, which relies on CreateMemoryAllocator having made a CMemAllocator.
struct AllocatorRef {
  IMemAllocator* p = nullptr;
  AllocatorRef() { EXPECT_EQ(CreateMemoryAllocator(&p), S_OK); }
  ~AllocatorRef() {
    if (p) p->Release();
  }
  CMemAllocator* impl() const { return static_cast<CMemAllocator*>(p); }
};

HRESULT Configure(IMemAllocator* a, LONG count, LONG size, LONG align = 1, LONG prefix = 0) {
  ALLOCATOR_PROPERTIES req{count, size, align, prefix}, got{};
  return a->SetProperties(&req, &got);
}

struct GrantCase {
  ALLOCATOR_PROPERTIES request;
  HRESULT hr;
  ALLOCATOR_PROPERTIES granted;
};

TEST(CMemAllocator, SetPropertiesReturnsWhatItGrants) {
  const GrantCase cases[] = {
      {{1, 921600, 1, 0}, S_OK, {1, 921600, 1, 0}},
      {{0, 100, 1, 0}, S_OK, {1, 100, 1, 0}},    // at least one buffer
      {{2, 100, 16, 0}, S_OK, {2, 112, 16, 0}},  // rounded to the alignment
      {{3, 100, 16, 8}, S_OK, {3, 104, 16, 8}},  // prefix + buffer on the alignment
      {{1, 100, 0, 0}, VFW_E_BADALIGN, {}},
      {{1, 100, 3, 0}, VFW_E_BADALIGN, {}},
  };
  // Size and prefix are rounded together and the prefix is then taken off again: in the fourth
  // case 8 + 100 = 108 becomes 112, which leaves 104 for the buffer. Each case gets a new
  // allocator, so no earlier grant can show through.
  for (const auto& c : cases) {
    AllocatorRef a;
    ALLOCATOR_PROPERTIES req = c.request, got{};
    EXPECT_EQ(a.p->SetProperties(&req, &got), c.hr);
    // A refused request has no grant to compare, so the empty granted entries in the table are not
    // read.
    if (c.hr != S_OK) continue;
    EXPECT_EQ(got.cBuffers, c.granted.cBuffers);
    EXPECT_EQ(got.cbBuffer, c.granted.cbBuffer);
    EXPECT_EQ(got.cbAlign, c.granted.cbAlign);
    EXPECT_EQ(got.cbPrefix, c.granted.cbPrefix);
    ALLOCATOR_PROPERTIES now{};
    EXPECT_EQ(a.p->GetProperties(&now), S_OK);
    EXPECT_EQ(now.cbBuffer, got.cbBuffer);
  }
}

// With alignment 64 and prefix 4, 4 + 100 = 104 is rounded to 128, and 124 bytes are left for
// data. It is the data pointer behind the prefix that must sit on the 64-byte boundary.
TEST(CMemAllocator, BuffersAreAlignedAndRefusedWhileCommitted) {
  AllocatorRef a;
  ASSERT_EQ(Configure(a.p, 2, 100, 64, 4), S_OK);
  ASSERT_EQ(a.p->Commit(), S_OK);
  EXPECT_EQ(Configure(a.p, 1, 10), VFW_E_ALREADY_COMMITTED);
  IMediaSample* s = nullptr;
  ASSERT_EQ(a.p->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
  BYTE* data = nullptr;
  s->GetPointer(&data);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 64, 0u);
  EXPECT_EQ(s->GetSize(), 124);
  a.p->Decommit();
  // Decommit alone does not permit new properties, because the held sample still uses its buffer.
  // The error changes from already committed to buffers outstanding until that sample is released.
  EXPECT_EQ(Configure(a.p, 1, 10), VFW_E_BUFFERS_OUTSTANDING);
  s->Release();
  EXPECT_EQ(Configure(a.p, 1, 10), S_OK);
}

TEST(CMemAllocator, GetBufferNeedsACommit) {
  AllocatorRef a;
  IMediaSample* s = nullptr;
  EXPECT_EQ(a.p->Commit(), VFW_E_SIZENOTSET);
  ASSERT_EQ(Configure(a.p, 1, 16), S_OK);
  EXPECT_EQ(a.p->GetBuffer(&s, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  EXPECT_EQ(s, nullptr);
}

TEST(CMemAllocator, SecondGetBufferWaitsUntilTheFirstSampleComesBack) {
  AllocatorRef a;
  ASSERT_EQ(Configure(a.p, 1, 64), S_OK);
  ASSERT_EQ(a.p->Commit(), S_OK);
  IMediaSample* first = nullptr;
  ASSERT_EQ(a.p->GetBuffer(&first, nullptr, nullptr, 0), S_OK);
  BYTE* firstData = nullptr;
  first->GetPointer(&firstData);

  IMediaSample* nowait = nullptr;
  // The single buffer is held by first, so a call that may not wait has to fail at once.
  EXPECT_EQ(a.p->GetBuffer(&nowait, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);

  std::atomic<bool> returned{false};
  HRESULT hrSecond = E_FAIL;
  IMediaSample* second = nullptr;
  REFERENCE_TIME start = 40, stop = 80;
  std::thread waiter([&] {
    hrSecond = a.p->GetBuffer(&second, &start, &stop, 0);
    returned = true;
  });
  // Returns once the other thread is counted as waiting inside GetBuffer, so the check below does
  // not depend on timing.
  a.impl()->WaitForWaitingThreads(1);
  EXPECT_FALSE(returned.load());  // it is inside GetBuffer, waiting
  first->Release();
  // hrSecond and second are plain variables written by the other thread; joining first is what
  // makes reading them well defined.
  waiter.join();
  ASSERT_EQ(hrSecond, S_OK);
  BYTE* secondData = nullptr;
  second->GetPointer(&secondData);
  EXPECT_EQ(secondData, firstData);
  REFERENCE_TIME t0 = 0, t1 = 0;
  EXPECT_EQ(second->GetTime(&t0, &t1), S_OK);  // stamped by GetBuffer
  EXPECT_EQ(t0, 40);
  EXPECT_EQ(t1, 80);
  second->Release();
  EXPECT_EQ(a.impl()->OutstandingBuffers(), 0);
}

TEST(CMemAllocator, DecommitReleasesAWaiterWithAnError) {
  AllocatorRef a;
  ASSERT_EQ(Configure(a.p, 1, 64), S_OK);
  ASSERT_EQ(a.p->Commit(), S_OK);
  IMediaSample* held = nullptr;
  ASSERT_EQ(a.p->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
  HRESULT hrWaiter = S_OK;
  // Starts as a non-null marker, so the null found later proves that the failing GetBuffer wrote
  // to it.
  IMediaSample* got = reinterpret_cast<IMediaSample*>(1);
  std::thread waiter([&] { hrWaiter = a.p->GetBuffer(&got, nullptr, nullptr, 0); });
  // Without this wait the decommit could come first, and GetBuffer would return the same error
  // without ever having blocked.
  a.impl()->WaitForWaitingThreads(1);
  EXPECT_EQ(a.p->Decommit(), S_OK);
  waiter.join();
  EXPECT_EQ(hrWaiter, VFW_E_NOT_COMMITTED);
  EXPECT_EQ(got, nullptr);
  // The outstanding sample still works and goes back after the decommit.
  BYTE* data = nullptr;
  EXPECT_EQ(held->GetPointer(&data), S_OK);
  // Writes the last byte of the 64-byte buffer, which must still be mapped although the allocator
  // is decommitted.
  data[63] = 1;
  held->Release();
  EXPECT_EQ(a.impl()->OutstandingBuffers(), 0);
  // A new commit works without another SetProperties, as the granted properties outlast the
  // decommit.
  EXPECT_EQ(a.p->Commit(), S_OK);
  EXPECT_EQ(a.p->GetBuffer(&held, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
  held->Release();
}

TEST(CMemAllocator, AnOutstandingSampleKeepsTheAllocatorAlive) {
  IMemAllocator* a = nullptr;
  ASSERT_EQ(CreateMemoryAllocator(&a), S_OK);
  ASSERT_EQ(Configure(a, 1, 32), S_OK);
  ASSERT_EQ(a->Commit(), S_OK);
  IMediaSample* s = nullptr;
  ASSERT_EQ(a->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
  a->Release();  // the sample's reference remains
  EXPECT_EQ(s->SetActualDataLength(32), S_OK);
  // Zero is the sample's own count. Nothing may touch the allocator or the sample after this line.
  EXPECT_EQ(s->Release(), 0u);  // last: allocator goes too (ASan checks the rest)
}

}  // namespace
