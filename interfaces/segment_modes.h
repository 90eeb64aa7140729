// How a segment's start is counted and what a segment does to its frames: values of the
// automation interface and of the settings record alike.
#pragma once
#include <cstdint>

enum SEGMENT_TIME_FORMAT : int32_t {
  SEGMENT_TIME_FORMAT_FRAME = 0,
  SEGMENT_TIME_FORMAT_TIME = 1,
};

enum SEGMENT_OPERATION_MODE : int32_t {
  MODE_NO_DEINTERLACE = 0,
  MODE_DEINTERLACE_ALL = 1,
  MODE_DEINTERLACE_PATTERN = 2,
};
