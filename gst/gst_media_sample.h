// A media sample over a GstBuffer: the buffer's memory mapped for the sample's life, no copy. The
// sample holds one reference on the buffer and gives it back (unmapped) when its own count falls
// to zero. IHvpGstBufferSample hands the buffer to code of this plugin that knows the interface.
#pragma once
#include <gst/gst.h>

#include "platform/dshow/media_sample.h"

// {8E4B7A2C-51D3-4F6E-9C08-3A7D2E5B1F64}: private to this plugin.
HVP_DEFINE_GUID(IID_IHvpGstBufferSample, 0x8E4B7A2C, 0x51D3, 0x4F6E, 0x9C, 0x08, 0x3A, 0x7D, 0x2E, 0x5B, 0x1F, 0x64);

struct IHvpGstBufferSample : public IUnknown {
  // The sample's buffer, not referenced (valid while the sample is held).
  virtual GstBuffer* Buffer() = 0;
};

class CGstMediaSample final : public CMediaSample, public IHvpGstBufferSample {
 public:
  // Takes over the caller's reference on buffer and maps it (writable with GST_MAP_WRITE). A
  // buffer that cannot be mapped gives null (and the reference is dropped).
  static CGstMediaSample* Wrap(GstBuffer* buffer, GstMapFlags flags);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  // At zero the buffer is unmapped and released, and the sample deleted.
  ULONG Release() override;
  GstBuffer* Buffer() override { return m_buffer; }

 private:
  CGstMediaSample(GstBuffer* buffer, const GstMapInfo& map);
  ~CGstMediaSample() override;

  GstBuffer* m_buffer;
  GstMapInfo m_map;
};

// The GstBuffer behind a sample of ours, or null for any other sample.
GstBuffer* GstBufferOfSample(IMediaSample* sample);
