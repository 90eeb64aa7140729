// Comb detection: whether a frame shows interlacing. The whole frame is judged on its own; the
// result depends only on its pixels (and, for 8-bit frames, the detection colour table).
#pragma once
#include "engine/cpu_features.h"
#include "engine/frame_format.h"
#include "platform/core/win_types.h"

// The colour table captured from the input format: 256 entries of blue, green, red, reserved.
struct DetectionColourTable {
  BYTE Entries[256][4];
};
static_assert(sizeof(DetectionColourTable) == 1024);

// A colour distance must exceed this (24 squared) for a vertical pair to count as differing.
inline constexpr int kCombDistanceThreshold = 576;

// True when more than ((h - 3) x w) / 16 positions (memory row r with r + 3 < h, pixel x) have
// all three vertical neighbour pairs (r, r+1), (r+1, r+2), (r+2, r+3) further apart than the
// threshold. 24-bit frames compare their B, G, R bytes; any other bit count reads bytes as indices
// into the table, and without a table an index is taken as a grey level (B = G = R = index).
// Reads format.Width pixels of |format.Height| rows, format.Stride bytes apart; allocates nothing.
bool IsInterlaced(const FrameFormat& format, const BYTE* frame, const DetectionColourTable* table);

// The same at a given level, which must be one of SupportedCpuLevels(); Scalar is the reference.
bool IsInterlacedAt(CpuLevel level, const FrameFormat& format, const BYTE* frame,
                    const DetectionColourTable* table);
