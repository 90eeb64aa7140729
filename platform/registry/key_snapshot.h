// A copy of one key's values, to put the key back as it was later: a program that must leave a
// store untouched though the object it runs writes there on its way out.
#pragma once
#include <string>
#include <vector>

#include "platform/core/win_types.h"
#include "platform/registry/registry.h"

class CRegKeySnapshot {
 public:
  // Copies the values of root\path (the key's absence too). Subkeys are not copied.
  void Capture(HKEY root, const char* path);
  // Puts the key back in one transaction: its values as captured and no subkeys, or no key when
  // it did not exist. Another process, or a kill, sees the key before or after, never a mix.
  LONG Restore() const;

 private:
  struct Value {
    std::string name;
    DWORD type = 0;
    std::vector<BYTE> data;
  };
  HKEY m_root = nullptr;
  std::string m_path;
  bool m_existed = false;
  std::vector<Value> m_values;
};
