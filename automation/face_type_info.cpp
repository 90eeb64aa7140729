#include "automation/face_type_info.h"

#include <cstring>

#include "platform/kernel/last_error.h"
#include "platform/kernel/module.h"
#include "platform/kernel/strings.h"

namespace {

constexpr DWORD kModulePathChars = 260;
constexpr int kWidePathChars = 520;

HRESULT LastErrorResult() {
  const DWORD error = GetLastError();
  return error == 0 ? E_FAIL : HRESULT_FROM_WIN32(error);
}

}  // namespace

CFaceTypeInfo::~CFaceTypeInfo() {
  if (ITypeInfo* info = m_cache.exchange(nullptr)) info->Release();
}

HRESULT CFaceTypeInfo::GetTypeInfoCount(UINT* pctinfo) {
  if (!pctinfo) return E_POINTER;
  *pctinfo = 1;
  return S_OK;
}

HRESULT CFaceTypeInfo::Load(ITypeInfo** loaded) {
  char path[kModulePathChars] = {};
  if (m_modulePath.empty()) {
    const DWORD length = GetModuleFileNameA(HvpThisModule(), path, kModulePathChars);
    // A cut path would name some other file: treat it as the failure it is.
    if (length == 0 || length >= kModulePathChars) return LastErrorResult();
  } else {
    if (m_modulePath.size() >= kModulePathChars) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(path, m_modulePath.c_str(), m_modulePath.size() + 1);
  }
  WCHAR wide[kWidePathChars] = {};
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, kWidePathChars) == 0) return LastErrorResult();

  ITypeLib* library = nullptr;
  HRESULT hr = LoadTypeLib(wide, &library);
  if (FAILED(hr)) return hr;
  hr = library->GetTypeInfoOfGuid(m_iid, loaded);
  library->Release();
  return hr;
}

HRESULT CFaceTypeInfo::GetTypeInfo(UINT iTInfo, ITypeInfo** ppTInfo) {
  if (!ppTInfo) return E_POINTER;
  *ppTInfo = nullptr;
  if (iTInfo != 0) return DISP_E_BADINDEX;
  ITypeInfo* info = m_cache.load(std::memory_order_acquire);
  if (!info) {
    ITypeInfo* loaded = nullptr;
    HRESULT hr = Load(&loaded);
    if (FAILED(hr)) return hr;
    ITypeInfo* expected = nullptr;
    if (m_cache.compare_exchange_strong(expected, loaded, std::memory_order_acq_rel)) {
      info = loaded;
    } else {
      loaded->Release();
      info = expected;
    }
  }
  info->AddRef();
  *ppTInfo = info;
  return S_OK;
}

HRESULT CFaceTypeInfo::GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, DISPID* rgDispId) {
  ITypeInfo* info = nullptr;
  HRESULT hr = GetTypeInfo(0, &info);
  if (FAILED(hr)) return hr;
  hr = info->GetIDsOfNames(rgszNames, cNames, rgDispId);
  info->Release();
  return hr;
}

HRESULT CFaceTypeInfo::Invoke(void* instance, DISPID dispIdMember, REFIID riid, WORD wFlags,
                              DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                              UINT* puArgErr) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  ITypeInfo* info = nullptr;
  HRESULT hr = GetTypeInfo(0, &info);
  if (FAILED(hr)) return hr;
  hr = info->Invoke(instance, dispIdMember, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr);
  info->Release();
  return hr;
}
