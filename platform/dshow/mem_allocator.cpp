/*
 * Hands out samples that each cover one slice of a single aligned memory block and takes them back
 * for reuse. SetProperties fixes the sizes, Commit builds the block and its samples if there are
 * none, and GetBuffer and ReleaseBuffer move samples out of and back into m_free while
 * m_lOutstanding counts those in use. Decommit stops new handouts at once, but the memory goes
 * only when nothing is outstanding. m_lock guards this state, and AllocLocked and FreeLocked
 * expect the caller to hold it.
 */
#include "platform/dshow/mem_allocator.h"

#include <cstdint>
#include <new>

CMemAllocator::CMemAllocator(const char* pName, IUnknown* pUnk, HRESULT* phr) : CUnknown(pName, pUnk) {
  (void)phr;
}

CMemAllocator::~CMemAllocator() {
  std::lock_guard<std::mutex> lock(m_lock);
  // Samples hold a reference on the allocator while out, so none can be out here.
  m_bCommitted = false;
  FreeLocked();
}

HRESULT CMemAllocator::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // By COM's aggregation rule the outer object must ask for IUnknown, since it needs the inner
  // object's non-delegating one.
  if (outer && !IsEqualGUID(riid, IID_IUnknown)) return E_NOINTERFACE;
  HRESULT hr = S_OK;
  auto* alloc = new (std::nothrow) CMemAllocator("CMemAllocator", outer, &hr);
  if (!alloc) return E_OUTOFMEMORY;
  return QueryNewObject(alloc, riid, ppv);
}

HRESULT CreateMemoryAllocator(IMemAllocator** ppAllocator) {
  return CMemAllocator::CreateInstance(nullptr, IID_IMemAllocator, reinterpret_cast<void**>(ppAllocator));
}

HRESULT CMemAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualGUID(riid, IID_IMemAllocator)) return GetInterface(static_cast<IMemAllocator*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
  if (!pRequest || !pActual) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
  if (m_lOutstanding > 0) return VFW_E_BUFFERS_OUTSTANDING;
  LONG align = pRequest->cbAlign;
  // A power of two shares no bit with the number below it: 16 & 15 is 0, while 24 & 23 is 16 and
  // is refused.
  if (align <= 0 || (align & (align - 1)) != 0) return VFW_E_BADALIGN;
  if (pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0) return E_INVALIDARG;
  int64_t whole = static_cast<int64_t>(pRequest->cbBuffer) + pRequest->cbPrefix;
  // With cbBuffer 1000, cbPrefix 4 and an alignment of 16, whole is 1004 and rounds up to 1008, so
  // the granted buffer is 1004 bytes. The sums are 64-bit so that large requests reach the range
  // check without overflowing.
  int64_t rounded = (whole + align - 1) / align * align;
  if (rounded - pRequest->cbPrefix > INT32_MAX) return E_OUTOFMEMORY;
  ALLOCATOR_PROPERTIES granted;
  granted.cBuffers = pRequest->cBuffers < 1 ? 1 : pRequest->cBuffers;
  granted.cbBuffer = static_cast<LONG>(rounded - pRequest->cbPrefix);
  granted.cbAlign = align;
  granted.cbPrefix = pRequest->cbPrefix;
  // Buffers of the old size are of no use any more.
  FreeLocked();
  m_props = granted;
  m_bPropsSet = true;
  *pActual = granted;
  return S_OK;
}

HRESULT CMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps) {
  if (!pProps) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_lock);
  *pProps = m_props;
  return S_OK;
}

HRESULT CMemAllocator::Commit() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_bCommitted) return S_OK;
  if (!m_bPropsSet || m_props.cbBuffer <= 0) return VFW_E_SIZENOTSET;
  // A decommit still waiting for samples keeps its buffers: they serve again.
  m_bDecommitInProgress = false;
  // Samples still present come from an unfinished decommit. They fit m_props, because
  // SetProperties refuses changes while any sample is out.
  if (m_samples.empty()) {
    HRESULT hr = AllocLocked();
    if (FAILED(hr)) return hr;
  }
  m_bCommitted = true;
  return S_OK;
}

HRESULT CMemAllocator::Decommit() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_bCommitted) return S_OK;
  m_bCommitted = false;
  if (m_lOutstanding == 0) {
    FreeLocked();
  } else {
    m_bDecommitInProgress = true;
  }
  m_freed.notify_all();  // waiters in GetBuffer give up
  return S_OK;
}

HRESULT CMemAllocator::AllocLocked() {
  int64_t stride = static_cast<int64_t>(m_props.cbPrefix) + m_props.cbBuffer;
  // The extra cbAlign bytes leave room to shift the first data area up to its boundary.
  int64_t total = stride * m_props.cBuffers + m_props.cbAlign;
  if (total > (int64_t{1} << 40)) return E_OUTOFMEMORY;
  m_pMemory.reset(new (std::nothrow) BYTE[static_cast<size_t>(total)]);
  if (!m_pMemory) return E_OUTOFMEMORY;
  // Place the first data area (after its prefix) on the alignment; stride keeps the rest aligned.
  uintptr_t raw = reinterpret_cast<uintptr_t>(m_pMemory.get()) + m_props.cbPrefix;
  // Rounds up by clearing the low bits: with an alignment of 16, an address of 0x1004 becomes
  // 0x1010.
  uintptr_t aligned = (raw + m_props.cbAlign - 1) & ~static_cast<uintptr_t>(m_props.cbAlign - 1);
  BYTE* data = reinterpret_cast<BYTE*>(aligned);
  m_samples.clear();
  m_free.clear();
  for (LONG i = 0; i < m_props.cBuffers; ++i) {
    HRESULT hr = S_OK;
    auto sample = std::make_unique<CMediaSample>("CMediaSample", this, &hr, data + i * stride, m_props.cbBuffer);
    m_free.push_back(sample.get());
    m_samples.push_back(std::move(sample));
  }
  return S_OK;
}

// The order follows the dependencies: m_free points at the samples, and the samples point into
// m_pMemory.
void CMemAllocator::FreeLocked() {
  m_free.clear();
  m_samples.clear();
  m_pMemory.reset();
  m_bDecommitInProgress = false;
}

HRESULT CMemAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                                 DWORD dwFlags) {
  if (!ppBuffer) return E_POINTER;
  *ppBuffer = nullptr;
  CMediaSample* sample = nullptr;
  {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
      // Tested before the free list, and again after each wakeup, because m_free can still hold
      // samples while a decommit waits for others to return.
      if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
      if (!m_free.empty()) break;
      if (dwFlags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
      ++m_lWaiting;
      // The count rises under m_lock, which the wait below gives up atomically, so a thread that
      // sees the new count knows this one has reached its wait.
      m_waitingChanged.notify_all();
      m_freed.wait(lock);
      --m_lWaiting;
    }
    // The sample returned last is handed out first.
    sample = m_free.back();
    m_free.pop_back();
    ++m_lOutstanding;
    sample->m_cRef = 1;
  }
  // Each sample out keeps the allocator alive until it comes back.
  AddRef();
  sample->SetTime(pStartTime, pEndTime);
  *ppBuffer = sample;
  return S_OK;
}

// pBuffer must be a sample that this allocator handed out, as the cast and the count rely on it.
HRESULT CMemAllocator::ReleaseBuffer(IMediaSample* pBuffer) {
  if (!pBuffer) return E_POINTER;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_free.push_back(static_cast<CMediaSample*>(pBuffer));
    --m_lOutstanding;
    if (m_bDecommitInProgress && m_lOutstanding == 0) FreeLocked();
    m_freed.notify_one();
  }
  // Called after the lock is gone, because the destructor takes m_lock itself and would destroy a
  // mutex still in use.
  Release();  // the reference the sample held; may destroy the allocator
  return S_OK;
}

LONG CMemAllocator::OutstandingBuffers() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_lOutstanding;
}

void CMemAllocator::WaitForWaitingThreads(LONG count) {
  std::unique_lock<std::mutex> lock(m_lock);
  // The predicate also covers threads that were already waiting before this call, so an earlier
  // notification is not missed.
  m_waitingChanged.wait(lock, [&] { return m_lWaiting >= count; });
}
