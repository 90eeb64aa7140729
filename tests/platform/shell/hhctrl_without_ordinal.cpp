// An HTML Help library whose HtmlHelpA is exported by name and as ordinal 13, not 14; it answers
// every call with a non-null window, so a binding that took it would show.
#include "platform/kernel/module.h"

extern "C" __attribute__((visibility("default"))) void* HtmlHelpA(void*, const char*, unsigned, unsigned long) {
  return reinterpret_cast<void*>(0x1234);
}

HVP_ORDINAL_EXPORTS = {{13, "HtmlHelpA"}, {0, nullptr}};
