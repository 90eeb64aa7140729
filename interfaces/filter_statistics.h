// IHvpFilterStatistics: the filter's private account of the frames it has delivered, so a host
// can count what was deinterlaced without comparing pictures. Declaration only.
#pragma once
#include "platform/com/unknown.h"
#include "platform/core/guid.h"

// {9FE18619-1DF3-4C8C-AA41-E0B2ECC4E7A6}: private, answered after the filter's documented faces.
HVP_DEFINE_GUID(IID_IHvpFilterStatistics, 0x9fe18619, 0x1df3, 0x4c8c, 0xaa, 0x41, 0xe0, 0xb2, 0xec, 0xc4, 0xe7,
                0xa6);

struct HVP_FILTER_STATISTICS {
  LONGLONG Delivered;     // output frames made since the filter was created
  LONGLONG Deinterlaced;  // of them: processed (the frame decision said so, or double rate)
  LONGLONG Passed;        // of them: copied through unchanged by the decision or Enabled off
  LONGLONG LastFrame;     // the filter's frame number of the last output frame
  LONG LastDeinterlaced;  // 1 when the last output frame was processed
  LONG Reserved;
};

struct IHvpFilterStatistics : IUnknown {
  // E_POINTER for a null pointer.
  virtual HRESULT GetStatistics(HVP_FILTER_STATISTICS* statistics) = 0;
};
