// A module's resource table of arbitrary bytes: every TYPELIB resource it holds (or, for inputs
// that are no table, the bytes themselves) goes through the type library loader, and a library
// that loads is walked through ITypeLib and ITypeInfo as a client would.
#include <cstdint>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/oleaut/module_resource.h"
#include "platform/oleaut/typeinfo.h"
#include "platform/oleaut/typelib_data.h"

namespace {

void WalkType(ITypeInfo* info) {
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr))) return;
  for (UINT f = 0; f < attr->cFuncs; ++f) {
    FUNCDESC* desc = nullptr;
    if (FAILED(info->GetFuncDesc(f, &desc))) continue;
    BSTR names[8] = {};
    UINT count = 0;
    info->GetNames(desc->memid, names, 8, &count);
    for (UINT n = 0; n < count; ++n) SysFreeString(names[n]);
    BSTR doc = nullptr;
    info->GetDocumentation(desc->memid, &doc, nullptr, nullptr, nullptr);
    SysFreeString(doc);
    info->ReleaseFuncDesc(desc);
  }
  for (UINT v = 0; v < attr->cVars; ++v) {
    VARDESC* desc = nullptr;
    if (SUCCEEDED(info->GetVarDesc(v, &desc))) info->ReleaseVarDesc(desc);
  }
  for (UINT i = 0; i < attr->cImplTypes; ++i) {
    HREFTYPE ref = 0;
    ITypeInfo* base = nullptr;
    if (SUCCEEDED(info->GetRefTypeOfImplType(i, &ref)) &&
        SUCCEEDED(info->GetRefTypeInfo(ref, &base))) {
      TYPEATTR* baseAttr = nullptr;
      if (SUCCEEDED(base->GetTypeAttr(&baseAttr))) base->ReleaseTypeAttr(baseAttr);
      base->Release();
    }
  }
  info->ReleaseTypeAttr(attr);
}

void LoadAndWalk(const uint8_t* data, size_t size) {
  hvp::oleaut::TlLibrary parsed;
  if (FAILED(hvp::oleaut::ParseTypeLib(data, size, &parsed))) return;
  if (FAILED(hvp::oleaut::ValidateTypeLib(parsed))) return;
  ITypeLib* lib = hvp::oleaut::NewTypeLibObject(std::move(parsed));
  if (!lib) return;
  TLIBATTR* la = nullptr;
  if (SUCCEEDED(lib->GetLibAttr(&la))) lib->ReleaseTLibAttr(la);
  for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
    ITypeInfo* info = nullptr;
    if (FAILED(lib->GetTypeInfo(i, &info))) continue;
    WalkType(info);
    info->Release();
  }
  lib->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exact copies, so a read past the end is the sanitizer's to see.
  const std::vector<uint8_t> bytes(data, data + size);
  std::vector<hvp::rsrc::ResourceEntry> entries;
  if (SUCCEEDED(hvp::rsrc::ParseResourceSection(bytes.data(), bytes.size(), &entries))) {
    for (const auto& entry : entries) {
      if (!entry.type.Matches(hvp::rsrc::ResourceId::Str("TYPELIB"))) continue;
      const std::vector<uint8_t> lib(entry.data.begin(), entry.data.end());
      LoadAndWalk(lib.data(), lib.size());
    }
  } else {
    LoadAndWalk(bytes.data(), bytes.size());
  }
  return 0;
}
