// Reading keys whole for hvp-reg: key paths with their root, a key's values and subkey names.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace hvp::reg {

struct KeyPath {
  HKEY root;
  std::string rootName;  // the long name, as output shows it
  std::string subKey;    // may be empty: the root itself
  std::string Display() const { return subKey.empty() ? rootName : rootName + "\\" + subKey; }
};

// "HKLM\..", "HKEY_LOCAL_MACHINE\..", HKCU, HKCR and their long names, any case.
std::optional<KeyPath> ParseKeyPath(std::string_view text);

struct Value {
  std::string name;
  DWORD type;
  std::string data;
};

LONG ReadValues(HKEY key, std::vector<Value>* values);
LONG ReadSubKeys(HKEY key, std::vector<std::string>* names);

// Visits `root` (under `label`) and every key below it, parents before children and subkeys in
// enumeration order, with an explicit stack (no recursion, however deep the tree). A child's label
// is childLabel(parent's label, its name). A tree deeper than the registry allows (a damaged store,
// or one whose keys form a cycle) stops with ERROR_REGISTRY_CORRUPT. On failure *failedAt names
// the key.
using TreeVisitor = std::function<void(const std::string& label, const std::vector<Value>& values,
                                       const std::vector<std::string>& subKeys)>;
LONG WalkTree(HKEY root, const std::string& label,
              const std::function<std::string(const std::string&, const std::string&)>& childLabel,
              const TreeVisitor& visit, std::string* failedAt);

}  // namespace hvp::reg
