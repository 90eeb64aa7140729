// The registry key of the filter's stored settings, copied so that it can be put back: an element
// told not to save leaves the store as it found it, though the filter stores its settings when it
// is destroyed.
#pragma once
#include <string>
#include <vector>

#include "platform/core/win_types.h"

namespace hvp::gst {

class CStoredSettings {
 public:
  void Capture();
  void Restore() const;

 private:
  struct Value {
    std::string name;
    DWORD type = 0;
    std::vector<BYTE> data;
  };
  bool m_existed = false;
  std::vector<Value> m_values;
};

}  // namespace hvp::gst
