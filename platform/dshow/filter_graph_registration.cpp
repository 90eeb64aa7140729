// Puts the graph manager, the system clock, the null renderer and the filter mapper in the platform class table when the program
// starts. The dshow library's link interface names HvpDShowClassAnchor as undefined, so this
// object file (and its initializer) is part of every program that links the library, even one
// that only ever reaches the classes through CoCreateInstance.
#include "platform/com/activation.h"
#include "platform/dshow/filter_graph.h"
#include "platform/dshow/filter_mapper.h"
#include "platform/dshow/null_renderer.h"
#include "platform/dshow/reference_clock.h"

extern "C" void HvpDShowClassAnchor() {}

void HvpRegisterDShowClasses() {
  static const bool registered = [] {
    CoRegisterPlatformCreator(CLSID_FilterGraph, &CFilterGraph::CreateInstance);
    CoRegisterPlatformCreator(CLSID_SystemClock, &CSystemClock::CreateInstance);
    CoRegisterPlatformCreator(CLSID_NullRenderer, &CNullRenderer::CreateInstance);
    HvpRegisterFilterMapperClass();
    return true;
  }();
  (void)registered;
}

namespace {
const struct Registrar {
  Registrar() { HvpRegisterDShowClasses(); }
} g_registrar;
}  // namespace
