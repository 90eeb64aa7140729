/*
 * Lets a GstBuffer travel through DirectShow as a media sample and be recovered at the other end.
 * Wrap maps the buffer and ties mapping and reference to the sample's life; GstBufferOfSample gets
 * the buffer back by asking for the private interface.
 */
#include "gst/gst_media_sample.h"

#include <new>

#include "platform/com/com_ptr.h"

CGstMediaSample* CGstMediaSample::Wrap(GstBuffer* buffer, GstMapFlags flags) {
  if (!buffer) return nullptr;
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, flags)) {
    gst_buffer_unref(buffer);
    return nullptr;
  }
  // Sample sizes are LONG, so a mapping above 2147483647 bytes would turn negative in the cast.
  if (map.size > static_cast<gsize>(INT32_MAX)) {
    gst_buffer_unmap(buffer, &map);
    gst_buffer_unref(buffer);
    return nullptr;
  }
  auto* sample = new (std::nothrow) CGstMediaSample(buffer, map);
  if (!sample) {
    gst_buffer_unmap(buffer, &map);
    gst_buffer_unref(buffer);
    return nullptr;
  }
  sample->AddRef();
  return sample;
}

CGstMediaSample::CGstMediaSample(GstBuffer* buffer, const GstMapInfo& map)
    : CMediaSample("GStreamer buffer sample", nullptr, nullptr, map.data, static_cast<LONG>(map.size)),
      m_buffer(buffer),
      m_map(map) {
  m_lActual = static_cast<LONG>(map.size);
}

CGstMediaSample::~CGstMediaSample() {
  // The unmap needs the buffer alive, and the unref may be the last one.
  gst_buffer_unmap(m_buffer, &m_map);
  gst_buffer_unref(m_buffer);
}

HRESULT CGstMediaSample::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualGUID(riid, IID_IHvpGstBufferSample)) {
    *ppv = static_cast<IHvpGstBufferSample*>(this);
    AddRef();
    return S_OK;
  }
  return CMediaSample::QueryInterface(riid, ppv);
}

ULONG CGstMediaSample::AddRef() { return CMediaSample::AddRef(); }

ULONG CGstMediaSample::Release() {
  // The new count is kept in a local because the member is gone after the delete.
  const LONG ref = --m_cRef;
  if (ref == 0) delete this;
  return static_cast<ULONG>(ref);
}

GstBuffer* GstBufferOfSample(IMediaSample* sample) {
  if (!sample) return nullptr;
  ComPtr<IHvpGstBufferSample> own;
  if (FAILED(sample->QueryInterface(IID_IHvpGstBufferSample, own.PutVoid())) || !own) return nullptr;
  return own->Buffer();
}
