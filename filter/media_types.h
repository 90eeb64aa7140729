// What the filter takes and gives: the input type check, the grey palette test, the frame format
// and the detection colour table derived from a VIDEOINFOHEADER type, and the ROI fitting of a new
// connection. Pure functions over media types; the filter's negotiation calls them.
#pragma once
#include "engine/frame_format.h"
#include "engine/interlace_detector.h"
#include "platform/dshow/media_type.h"
#include "settings/deinterlace_settings.h"

inline constexpr ULONG kVideoInfoHeaderBytes = 88;
// AvgTimePerFrame sits at the same offset in VIDEOINFOHEADER and VIDEOINFOHEADER2.
inline constexpr ULONG kAvgTimePerFrameOffset = 40;

// The bitmap header of a VIDEOINFOHEADER type, or null when the format block is too short.
const BITMAPINFOHEADER* VideoBitmapHeader(const AM_MEDIA_TYPE& type);

// Entries: biClrUsed, or 2^biBitCount when 0, none from 9 bits on; they follow the header at its
// biSize. Grey when there is at least one, all lie inside the format block, and each has B = G = R.
bool IsGreyPalette(const AM_MEDIA_TYPE& type);

// S_OK for video, FORMAT_VideoInfo of at least 88 bytes, and RGB24 (BI_RGB, 24 bits) or RGB8
// (BI_RGB, 8 bits) with a grey palette; VFW_E_TYPE_NOT_ACCEPTED for anything else.
HRESULT CheckVideoInputType(const AM_MEDIA_TYPE* type);

// The engine's description of frames of an accepted input type.
FrameFormat FrameFormatFromType(const AM_MEDIA_TYPE& type);

// The first 256 palette entries of the type; those outside the format block are zero.
void CapturePalette(const AM_MEDIA_TYPE& type, DetectionColourTable& table);

// AvgTimePerFrame of a video format block (0 when the block is too short to hold it). Reads the
// type in place: no copy, no allocation.
REFERENCE_TIME AvgTimePerFrameOf(const AM_MEDIA_TYPE& type);
// 10 000 000 / AvgTimePerFrame, or 0.0 when it is 0.
double FrameRateFromAvgTime(REFERENCE_TIME avgTimePerFrame);

// A new connection fits the ROI to the frame: a right edge past the width resets the columns to
// the whole width, a bottom edge past the row count resets the rows to all rows.
void FitRoiToFrame(DeinterlaceSettings& settings, LONG width, LONG height);
