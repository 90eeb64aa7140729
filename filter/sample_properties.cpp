/*
 * Carries one sample's properties to another in a fixed sequence, the three flags sharing a helper
 * that turns a query's HRESULT into a BOOL; setter results are ignored, so only a flag query can
 * fail the copy.
 */
#include "filter/sample_properties.h"

#include "platform/dshow/media_type.h"

namespace {

// S_OK sets TRUE, S_FALSE sets FALSE; any other answer is E_UNEXPECTED.
template <class Get, class Set>
HRESULT CopySampleFlag(Get get, Set set) {
  const HRESULT hr = get();
  // The setter is not reached here, so the output keeps the flag it had.
  if (hr != S_OK && hr != S_FALSE) return E_UNEXPECTED;
  set(hr == S_OK ? TRUE : FALSE);
  return S_OK;
}

}  // namespace

HRESULT CopySampleProperties(IMediaSample* input, IMediaSample* output) {
  REFERENCE_TIME start = 0, stop = 0;
  // A time without its stop time (VFW_S_NO_STOP_TIME) is not copied: the allocator stamped it.
  if (input->GetTime(&start, &stop) == S_OK) output->SetTime(&start, &stop);
  LONGLONG mediaStart = 0, mediaStop = 0;
  if (input->GetMediaTime(&mediaStart, &mediaStop) == S_OK) {
    output->SetMediaTime(&mediaStart, &mediaStop);
  }
  if (FAILED(CopySampleFlag([&] { return input->IsSyncPoint(); },
                            [&](BOOL b) { output->SetSyncPoint(b); }))) {
    return E_UNEXPECTED;
  }
  // Stays null when the input carries no type change, and that null is passed on; otherwise the
  // returned type is ours to free.
  AM_MEDIA_TYPE* type = nullptr;
  input->GetMediaType(&type);
  output->SetMediaType(type);
  DeleteMediaType(type);
  if (FAILED(CopySampleFlag([&] { return input->IsPreroll(); },
                            [&](BOOL b) { output->SetPreroll(b); }))) {
    return E_UNEXPECTED;
  }
  // A failure here leaves everything but discontinuity already copied.
  if (FAILED(CopySampleFlag([&] { return input->IsDiscontinuity(); },
                            [&](BOOL b) { output->SetDiscontinuity(b); }))) {
    return E_UNEXPECTED;
  }
  return S_OK;
}
