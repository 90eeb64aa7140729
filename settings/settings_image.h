// The packed little-endian settings image shared by the memory buffer and the graph's persistent
// stream. Memory: 90 + 64n bytes (its last 8 not written). Stream: an 86 + 64n byte block after the
// version prefix that CPersistStream writes, without AutoDeinterlace.
#pragma once
#include <cstddef>

#include "interfaces/hvp_deinterlace.h"
#include "platform/com/stream.h"
#include "settings/deinterlace_settings.h"

inline constexpr size_t kImageFixedBytes = 90;
inline constexpr size_t kStreamBlockFixedBytes = 86;
inline constexpr size_t kImageAutoDeinterlaceOffset = 80;  // + 64n

// A null buffer with a size pointer: the image size into *lSize. Otherwise writes the image into
// pMem, trusted to hold it; E_POINTER when both are null.
HRESULT WriteSettingsToMemory(const SharedSettings& settings, char* pMem, LONG* lSize);
// As above for a buffer of known capacity: E_POINTER when the image does not fit.
HRESULT WriteSettingsToMemorySized(const SharedSettings& settings, char* pMem, size_t capacity);

// Applies an image through the automation setters. The buffer is trusted to hold 90 + 64n
// bytes; E_POINTER for a null buffer or a count no buffer can hold.
HRESULT LoadSettingsFromMemory(IHVPDeinterlace* face, const char* pMem);
// As above for a buffer of known size: E_POINTER, with nothing applied, unless it holds the
// whole image its count announces.
HRESULT LoadSettingsFromMemorySized(IHVPDeinterlace* face, const char* pMem, size_t size);

// The stream block: one Write; its result, or E_OUTOFMEMORY.
HRESULT WriteSettingsToStream(const SharedSettings& settings, IStream* stream);
// Reads a block and applies it (scalars directly, segments through the face). A count above
// kMaxStoredSegments is E_INVALIDARG, a block longer than the stream VFW_E_FILE_TOO_SHORT (or
// the read's failure); either way nothing changes.
HRESULT ReadSettingsFromStream(SharedSettings& settings, IHVPDeinterlace* face, IStream* stream);
// 78 + 64n.
int SettingsStreamSizeMax(const SharedSettings& settings);
