// Limits that every settings store applies to what it reads: stored data is outside input.
#pragma once
#include <cstdint>

// The most segments a store restores; a larger stored count is refused, not allocated.
inline constexpr uint32_t kMaxStoredSegments = 1000000;
