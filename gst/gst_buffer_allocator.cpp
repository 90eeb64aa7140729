/*
 * Turns the buffers of a GStreamer pool into media samples for a DirectShow filter to write into.
 * SetProperties must come first, since Commit builds the pool from the stored size and alignment;
 * GetBuffer then wraps one pooled buffer per call until Decommit lets the pool go. A non-null
 * m_pool is what marks the allocator as committed, and m_lock guards it and the properties.
 * GetBuffer and Decommit do their pool work outside that lock.
 */
#include "gst/gst_buffer_allocator.h"

#include <new>

#include "gst/gst_media_sample.h"
#include "gst/tsan_annotations.h"
#include "platform/dshow/dshow_codes.h"

CGstBufferAllocator::CGstBufferAllocator() : CUnknown("GStreamer buffer allocator", nullptr) {}

CGstBufferAllocator::~CGstBufferAllocator() { Decommit(); }

HRESULT CGstBufferAllocator::Create(IMemAllocator** ppAllocator) {
  if (!ppAllocator) return E_POINTER;
  auto* a = new (std::nothrow) CGstBufferAllocator();
  *ppAllocator = a;
  if (!a) return E_OUTOFMEMORY;
  a->AddRef();
  return S_OK;
}

HRESULT CGstBufferAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualGUID(riid, IID_IMemAllocator)) return GetInterface(static_cast<IMemAllocator*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CGstBufferAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
  if (!pRequest || !pActual) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_lock);
  // The pool was configured from the current properties, so they stay fixed until Decommit.
  if (m_pool) return VFW_E_ALREADY_COMMITTED;
  const LONG align = pRequest->cbAlign;
  // A power of two shares no bit with the number below it: 16 & 15 is 0 and passes, 24 & 23 is 16
  // and is refused.
  if (align <= 0 || (align & (align - 1)) != 0) return VFW_E_BADALIGN;
  if (pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0) return E_INVALIDARG;
  ALLOCATOR_PROPERTIES p = *pRequest;
  // The count is only stored and reported back; Commit sets no minimum or maximum on the pool.
  if (p.cBuffers < 1) p.cBuffers = 1;
  m_props = p;
  m_propsSet = true;
  *pActual = p;
  return S_OK;
}

HRESULT CGstBufferAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps) {
  if (!pProps) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_lock);
  *pProps = m_props;
  return S_OK;
}

HRESULT CGstBufferAllocator::Commit() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_propsSet) return VFW_E_SIZENOTSET;
  if (m_pool) return S_OK;
  GstBufferPool* pool = gst_buffer_pool_new();
  GstStructure* config = gst_buffer_pool_get_config(pool);
  // Buffers come back to the pool when downstream lets go of them; it grows as needed.
  gst_buffer_pool_config_set_params(config, nullptr, static_cast<guint>(m_props.cbBuffer), 0, 0);
  GstAllocationParams params;
  gst_allocation_params_init(&params);
  // GStreamer takes the alignment as a mask: 16 bytes become 15, and 1 becomes 0, no constraint.
  params.align = static_cast<gsize>(m_props.cbAlign - 1);
  gst_buffer_pool_config_set_allocator(config, nullptr, &params);
  if (!gst_buffer_pool_set_config(pool, config) || !gst_buffer_pool_set_active(pool, TRUE)) {
    gst_object_unref(pool);
    return E_OUTOFMEMORY;
  }
  m_pool = pool;
  return S_OK;
}

HRESULT CGstBufferAllocator::Decommit() {
  GstBufferPool* pool = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Taking the pointer out under the lock lets just one caller shut the pool down; a second
    // Decommit finds null and does nothing.
    pool = m_pool;
    m_pool = nullptr;
  }
  if (pool) {
    // Buffers still downstream are freed when they come back.
    gst_buffer_pool_set_active(pool, FALSE);
    gst_object_unref(pool);
  }
  return S_OK;
}

HRESULT CGstBufferAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                                       REFERENCE_TIME* pEndTime, DWORD) {
  if (!ppBuffer) return E_POINTER;
  *ppBuffer = nullptr;
  GstBufferPool* pool = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_pool) return VFW_E_NOT_COMMITTED;
    // The extra reference keeps the pool alive if Decommit runs while a buffer is being acquired
    // outside the lock.
    pool = GST_BUFFER_POOL(gst_object_ref(m_pool));
  }
  GstBuffer* buffer = nullptr;
  const GstFlowReturn flow = gst_buffer_pool_acquire_buffer(pool, &buffer, nullptr);
  gst_object_unref(pool);
  // A pool deactivated in the meantime refuses the request, which to the caller is the same as not
  // being committed.
  if (flow != GST_FLOW_OK || !buffer) return VFW_E_NOT_COMMITTED;
  CGstMediaSample* sample = CGstMediaSample::Wrap(buffer, GST_MAP_WRITE);
  // Wrap has already dropped the buffer's reference when it fails, so an unref here would be one
  // too many.
  if (!sample) return E_OUTOFMEMORY;
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  HVP_TSAN_NEW_MEMORY(data, static_cast<size_t>(sample->GetSize()));
  sample->SetTime(pStartTime, pEndTime);
  *ppBuffer = sample;
  return S_OK;
}

HRESULT CGstBufferAllocator::ReleaseBuffer(IMediaSample*) { return S_OK; }
