// The export file of hvp-reg: parsing a whole file (checked before anything is written) and
// importing its keys and values as one registry transaction.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "tools/hvp_reg/reg_tree.h"

namespace hvp::reg {

inline constexpr const char* kFileHeader = "HVP-REG 1";

struct ImportKey {
  KeyPath key;
  std::vector<Value> values;
};

// The keys of a whole export file in file order; nullopt with *error naming the file and line.
// Names holding a NUL are refused: a name reaches the registry as a C string, so it would be cut
// and name another key or value.
std::optional<std::vector<ImportKey>> ParseImport(const std::string& file, const std::string& text,
                                                  std::string* error);

// Creates the keys and sets the values in one transaction: a failure (or a kill) leaves the store
// as it was, and no other process sees part of it. ERROR_SUCCESS, or the failing call's code with
// *failed describing the step.
LONG ImportKeys(const std::vector<ImportKey>& keys, std::string* failed);

}  // namespace hvp::reg
