// Registration of a module's classes from its factory-template table: what a module's
// DllRegisterServer / DllUnregisterServer build on. The module passes its own handle (its path
// is the in-process server path written) and its table, since the platform code linked into it
// cannot know which module it serves.
#pragma once
#include "platform/dshow/class_factory_template.h"

// bRegister TRUE: for each template, HKCR\CLSID\{clsid} with the template's name as default
// value and InprocServer32 (default: the module's path, ThreadingModel "Both"); then each
// template's setup data through IFilterMapper2::RegisterFilter in the legacy filter category.
// FALSE: the filters are unregistered from the mapper, then each CLSID key is deleted with
// everything below it; what is already gone counts as done, so unregistering twice succeeds.
// COM is initialised for the call and uninitialised after it. The first failure is returned
// (registration stops there; unregistration goes on with the rest).
HRESULT AMovieDllRegisterServer2(BOOL bRegister, HMODULE hModule, const CFactoryTemplate* templates, int count);
