// Puts the graph manager, the system clock, the null renderer and the filter mapper in the
// platform class table when the platform library is loaded: once per process, before any
// program, module or plugin code runs that reaches them through CoCreateInstance.
#include "platform/com/activation.h"
#include "platform/dshow/filter_graph.h"
#include "platform/dshow/filter_mapper.h"
#include "platform/dshow/null_renderer.h"
#include "platform/dshow/reference_clock.h"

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
