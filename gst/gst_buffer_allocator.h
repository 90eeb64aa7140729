// An IMemAllocator whose samples are GstBuffers from a buffer pool of its own: a filter that takes
// its output buffers from it writes straight into the buffers that go downstream. There is no
// fixed set to wait for: GetBuffer hands out a pooled buffer as long as the allocator is committed.
#pragma once
#include <gst/gst.h>

#include <mutex>

#include "platform/com/unknown.h"
#include "platform/dshow/interfaces.h"

class CGstBufferAllocator : public CUnknown, public IMemAllocator {
 public:
  // A new allocator, referenced once.
  static HRESULT Create(IMemAllocator** ppAllocator);
  ~CGstBufferAllocator() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // Grants the request (at least one buffer); VFW_E_ALREADY_COMMITTED, VFW_E_BADALIGN.
  HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
  HRESULT GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
  // VFW_E_SIZENOTSET before SetProperties; E_OUTOFMEMORY when the pool cannot start.
  HRESULT Commit() override;
  HRESULT Decommit() override;
  // VFW_E_NOT_COMMITTED unless committed. The sample comes stamped with the given times.
  HRESULT GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                    DWORD dwFlags) override;
  // Samples return their buffers to the pool themselves.
  HRESULT ReleaseBuffer(IMediaSample* pBuffer) override;

 private:
  CGstBufferAllocator();

  std::mutex m_lock;
  ALLOCATOR_PROPERTIES m_props{0, 0, 1, 0};
  bool m_propsSet = false;
  GstBufferPool* m_pool = nullptr;  // while committed
};
