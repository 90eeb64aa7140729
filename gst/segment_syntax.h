// Segments and the global pattern as text, in hvpdeint's syntax:
//   pattern   PRE,SKIP,DEINT[,pass|deint]              (preamble deinterlaced unless 'pass')
//   segment   START,MODE[,PRE,SKIP,DEINT,pass|deint]   START a time HH:MM:SS.mmm (MM:SS.mmm,
//             seconds with a '.') or a frame number; MODE pass, deint or pattern
// A list of segments separates them with ';'. All segments of a list start in the same form,
// because the filter keeps one time format for all of them.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "interfaces/hvp_deinterlace.h"

namespace hvp::gst {

struct PatternText {
  int32_t preamble = 1, skip = 1, deint = 1;
  bool deintPreamble = true;
};

struct SegmentText {
  bool byFrame = false;
  int64_t start = 0;  // a frame number, or milliseconds
  int32_t mode = 0;   // 0 pass, 1 deint, 2 pattern
  std::optional<PatternText> pattern;
};

// False with a message naming what is accepted.
bool ParsePattern(const std::string& text, PatternText* out, std::string* error);
bool ParseSegments(const std::string& text, std::vector<SegmentText>* out, std::string* error);

// The filter's global pattern ("" when it is off) and segment list, in the same syntax.
std::string DescribePattern(IHVPDeinterlace* d);
std::string DescribeSegments(IHVPDeinterlace* d);

// Replaces the filter's global pattern (an empty text turns it off) or segment list.
HRESULT ApplyPattern(IHVPDeinterlace* d, const std::string& text, std::string* error);
HRESULT ApplySegments(IHVPDeinterlace* d, const std::string& text, std::string* error);

}  // namespace hvp::gst
