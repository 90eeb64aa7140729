// A loadable module that exports by ordinal: 7 and 9 name its functions, 11 names a symbol it
// does not have.
#include "platform/kernel/module.h"

extern "C" __attribute__((visibility("default"))) int HvpOrdinalSeven() { return 7; }
extern "C" __attribute__((visibility("default"))) int HvpOrdinalNine() { return 9; }

HVP_ORDINAL_EXPORTS = {{7, "HvpOrdinalSeven"}, {9, "HvpOrdinalNine"}, {11, "HvpNotThere"}, {0, nullptr}};
