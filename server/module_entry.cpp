// The module's entry points. Loading the module runs what process attach does on Windows:
// remembering the module's own handle, from which its path is found.
#include "platform/dshow/class_factory_template.h"
#include "platform/kernel/module.h"
#include "server/factory_templates.h"

HMODULE g_hModule = nullptr;

namespace {

__attribute__((constructor)) void OnModuleLoad() {
  g_hModule = HvpModuleOfAddress(reinterpret_cast<const void*>(&OnModuleLoad));
}

}  // namespace

#define HVP_EXPORT extern "C" __attribute__((visibility("default")))

HVP_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  return HvpDllGetClassObject(g_Templates, g_cTemplates, rclsid, riid, ppv);
}

HVP_EXPORT HRESULT DllCanUnloadNow() { return HvpDllCanUnloadNow(); }
