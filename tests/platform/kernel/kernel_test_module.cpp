// A loadable module for the module tests: exported functions and the module it sees itself in.
#include "platform/kernel/module.h"

extern "C" int HvpKernelTestAnswer() { return 42; }
extern "C" HMODULE HvpKernelTestThisModule() { return HvpThisModule(); }
// A bare name loaded by this module's code: its own folder comes before the program's.
extern "C" HMODULE HvpKernelTestLoad(const char* name) { return LoadLibraryA(name); }
