// How an input frame is laid out (FrameFormat) and the rectangle the kernels process (WorkRect).
#pragma once
#include "platform/core/win_types.h"

struct FrameFormat {
  LONG Width = 0;
  LONG Height = 0;      // signed: positive means bottom-up rows
  DWORD BitCount = 0;   // 8 (palette indices) or 24 (B, G, R); 32 on the surface path
  DWORD Stride = 0;     // bytes per row, rounded up to whole 32-bit words
  DWORD ImageSize = 0;  // |Height| x Stride
  DWORD GreyPalette = 0;
  VARIANT_BOOL BottomUp = VARIANT_FALSE;
};

// Row counts are memory rows from the start of the buffer, whatever the frame's orientation.
struct WorkRect {
  LONG Left = 0;
  LONG FirstRow = 0;
  LONG Width = 0;
  LONG Height = 0;
};

// ((width x bitCount + 31) >> 3) with the two low bits cleared.
constexpr DWORD DibStride(LONG width, DWORD bitCount) {
  return static_cast<DWORD>(((static_cast<int64_t>(width) * bitCount + 31) >> 3) & ~int64_t{3});
}
