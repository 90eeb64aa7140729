// Reading keys whole for hvp-reg: key paths with their root, a key's values and subkey names.
#pragma once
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

}  // namespace hvp::reg
