// The demo's clip: a moving high-contrast pattern sampled as true interlaced video (the even
// picture rows of a frame at time t, the odd rows half a frame later), and PPM output.
#pragma once
#include <string>
#include <vector>

#include "platform/core/win_types.h"

struct ClipGeometry {
  LONG width = 720;
  LONG height = 480;  // picture rows; frames are stored bottom-up
  LONG stride() const { return ((width * 24 + 31) / 32) * 4; }
  size_t bytes() const { return static_cast<size_t>(stride()) * static_cast<size_t>(height); }
};

// Frame n of the clip, 24-bit bottom-up (B, G, R).
std::vector<BYTE> MakeInterlacedFrame(const ClipGeometry& g, long long n);

// Writes a bottom-up 24-bit frame as a binary PPM, top row first, in R, G, B order.
bool WritePpm(const std::string& path, const ClipGeometry& g, const std::vector<BYTE>& frame);
