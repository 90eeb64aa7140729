// CMemAllocator: a fixed set of equal buffers in one block of memory. GetBuffer waits (no busy
// wait) for a free buffer while committed; Decommit wakes every waiter with VFW_E_NOT_COMMITTED and
// frees the memory once the last outstanding sample comes back.
#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dshow/interfaces.h"
#include "platform/dshow/media_sample.h"

// {1E651CC0-B199-11D0-8212-00C04FC32C45}
HVP_DEFINE_GUID(CLSID_MemoryAllocator, 0x1E651CC0, 0xB199, 0x11D0, 0x82, 0x12, 0x00, 0xC0, 0x4F, 0xC3, 0x2C, 0x45);

class CMemAllocator : public CUnknown, public IMemAllocator {
 public:
  CMemAllocator(const char* pName, IUnknown* pUnk, HRESULT* phr);
  ~CMemAllocator() override;

  // Class-table creation entry (aggregation allowed).
  static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // Grants the request with cBuffers >= 1 and cbBuffer rounded up so that prefix + buffer is a
  // multiple of the alignment. VFW_E_ALREADY_COMMITTED, VFW_E_BUFFERS_OUTSTANDING, VFW_E_BADALIGN
  // (alignment 0 or not a power of two).
  HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
  HRESULT GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
  // VFW_E_SIZENOTSET before SetProperties; E_OUTOFMEMORY when the block cannot be had.
  HRESULT Commit() override;
  HRESULT Decommit() override;
  // Waits for a free buffer; AM_GBF_NOWAIT gives VFW_E_TIMEOUT instead; VFW_E_NOT_COMMITTED when
  // not committed or decommitted while waiting. The sample comes stamped with the given times.
  HRESULT GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                    DWORD dwFlags) override;
  // Called by a sample whose count fell to zero.
  HRESULT ReleaseBuffer(IMediaSample* pBuffer) override;

  // Samples handed out and not yet returned (for callers that must know, and tests).
  LONG OutstandingBuffers();
  // Blocks until at least count threads wait inside GetBuffer: a handshake for tests and
  // diagnostics, without polling.
  void WaitForWaitingThreads(LONG count);

 private:
  HRESULT AllocLocked();
  void FreeLocked();

  std::mutex m_lock;
  std::condition_variable m_freed;  // a buffer came back, or the allocator was decommitted
  ALLOCATOR_PROPERTIES m_props{0, 0, 1, 0};
  bool m_bPropsSet = false;
  bool m_bCommitted = false;
  bool m_bDecommitInProgress = false;
  std::unique_ptr<BYTE[]> m_pMemory;
  std::vector<std::unique_ptr<CMediaSample>> m_samples;
  std::vector<CMediaSample*> m_free;
  LONG m_lOutstanding = 0;
  LONG m_lWaiting = 0;
  std::condition_variable m_waitingChanged;
};

// A new CMemAllocator, referenced once.
HRESULT CreateMemoryAllocator(IMemAllocator** ppAllocator);
