// The filter as hvp-props opens it: created through COM when its class is registered, else
// straight from a module; and the filter's page classes, served from the process's class table by
// the page code this program carries, so that the property frame (which creates pages by class
// identifier, as always) gets pages whose dialogs live in this program's window system.
#pragma once
#include <string>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/dshow/interfaces.h"

namespace hvpprops {

struct FilterPages {
  ComPtr<IBaseFilter> filter;
  std::string modulePath;  // the module that serves the filter (absolute)
  std::string origin;      // how it was created, for messages
  std::vector<CLSID> pages;
  std::u16string name;     // the filter's name, for the frame's caption

  // Takes the page classes out of the class table again and releases the filter (which stores
  // its settings as it goes).
  void Release();

 private:
  friend FilterPages OpenFilter(const std::string& module, std::string* error);
  std::vector<CLSID> m_tabled;
};

// The filter and its pages (ISpecifyPropertyPages::GetPages); filter null and *error set when it
// cannot be created or names no page.
FilterPages OpenFilter(const std::string& module, std::string* error);

// "text, 0x8004..." for messages.
std::string HresultText(HRESULT hr);

}  // namespace hvpprops
