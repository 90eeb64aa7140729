/*
 * Loads the type information of one interface from a type library and lets it carry out name
 * lookup and invocation. Both of these go through GetTypeInfo, which loads on first need and
 * afterwards answers from an atomic cache. A failed load leaves the cache empty, so the next call
 * tries again.
 */
#include "automation/face_type_info.h"

#include <cstring>

#include "platform/com/com_ptr.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/module.h"
#include "platform/kernel/strings.h"

namespace {

constexpr DWORD kModulePathChars = 260;
constexpr int kWidePathChars = 520;

// A failed call may leave the last error at 0, and HRESULT_FROM_WIN32(0) is S_OK; E_FAIL keeps the
// failure from looking like success.
HRESULT LastErrorResult() {
  const DWORD error = GetLastError();
  return error == 0 ? E_FAIL : HRESULT_FROM_WIN32(error);
}

}  // namespace

CFaceTypeInfo::~CFaceTypeInfo() {
  // The cache owns the reference it holds (an atomic pointer, so that readers take no lock).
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
    // The terminator needs a place too: 259 characters fit, 260 are refused.
    if (m_modulePath.size() >= kModulePathChars) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(path, m_modulePath.c_str(), m_modulePath.size() + 1);
  }
  WCHAR wide[kWidePathChars] = {};
  // A length of -1 converts up to and including the terminator, so the wide path ends properly.
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, kWidePathChars) == 0) return LastErrorResult();

  ComPtr<ITypeLib> library;
  const HRESULT hr = LoadTypeLib(wide, &library);
  if (FAILED(hr)) return hr;
  return library->GetTypeInfoOfGuid(m_iid, loaded);
}

HRESULT CFaceTypeInfo::GetTypeInfo(UINT iTInfo, ITypeInfo** ppTInfo) {
  if (!ppTInfo) return E_POINTER;
  *ppTInfo = nullptr;
  if (iTInfo != 0) return DISP_E_BADINDEX;
  // Acquire pairs with the publishing exchange below, so a thread that sees the pointer also sees
  // the object behind it fully loaded.
  ITypeInfo* info = m_cache.load(std::memory_order_acquire);
  if (!info) {
    ComPtr<ITypeInfo> loaded;
    HRESULT hr = Load(&loaded);
    if (FAILED(hr)) return hr;
    ITypeInfo* expected = nullptr;
    if (m_cache.compare_exchange_strong(expected, loaded.get(), std::memory_order_acq_rel)) {
      info = loaded.Detach();  // the cache's reference now
    } else {
      info = expected;  // another thread filled it first; ours goes with `loaded`
    }
  }
  // This reference is the caller's; the cache keeps its own.
  info->AddRef();
  *ppTInfo = info;
  return S_OK;
}

HRESULT CFaceTypeInfo::GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, DISPID* rgDispId) {
  ComPtr<ITypeInfo> info;
  const HRESULT hr = GetTypeInfo(0, &info);
  if (FAILED(hr)) return hr;
  return info->GetIDsOfNames(rgszNames, cNames, rgDispId);
}

HRESULT CFaceTypeInfo::Invoke(void* instance, DISPID dispIdMember, REFIID riid, WORD wFlags,
                              DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                              UINT* puArgErr) {
  // IDispatch reserves riid, which must be IID_NULL.
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  ComPtr<ITypeInfo> info;
  const HRESULT hr = GetTypeInfo(0, &info);
  if (FAILED(hr)) return hr;
  return info->Invoke(instance, dispIdMember, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr);
}
