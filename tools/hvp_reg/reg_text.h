// Text forms of registry data for hvp-reg: the export file's escaped names and hex data, type
// names, data typed on the command line, and the human display of `query`.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/win_types.h"

namespace hvp::reg {

// '%', '"', control bytes, DEL and bytes >= 0x80 become %HH: the result is plain printable ASCII
// with no quote, so any name survives a line-based file.
std::string EscapeName(std::string_view name);
std::optional<std::string> UnescapeName(std::string_view text);

std::string ToHex(std::string_view bytes);
std::optional<std::string> FromHex(std::string_view hex);

// "REG_SZ" ... for the known types, "0x%08X" for any other.
std::string TypeName(DWORD type);
// A type name as above, or a number (decimal or 0x hex).
std::optional<DWORD> ParseType(std::string_view text);

// The bytes `hvp-reg add /t TYPE /d DATA` stores; nullopt when DATA does not fit TYPE.
std::optional<std::string> DataFromCommandLine(DWORD type, std::string_view data);
// How `query` shows a value's data.
std::string DisplayData(DWORD type, std::string_view bytes);

}  // namespace hvp::reg
