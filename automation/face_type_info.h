// The type information behind one automation face's IDispatch: an ITypeInfo reference cached on
// first use (empty until then, released with the face), loaded from the TYPELIB 1 resource of the
// module that holds this code, or of a module file named explicitly (a face linked into a program
// that carries no library).
#pragma once
#include <atomic>
#include <string>
#include <utility>

#include "platform/oleaut/typeinfo.h"

class CFaceTypeInfo {
 public:
  explicit CFaceTypeInfo(const IID& iid) : m_iid(iid) {}
  CFaceTypeInfo(const CFaceTypeInfo&) = delete;
  CFaceTypeInfo& operator=(const CFaceTypeInfo&) = delete;
  ~CFaceTypeInfo();

  // Empty (the default): the module holding this code. Set before the first dispatch call.
  void SetLibraryModule(std::string path) { m_modulePath = std::move(path); }

  HRESULT GetTypeInfoCount(UINT* pctinfo);
  // E_POINTER for null; DISP_E_BADINDEX for an index other than 0 (null left); else the cached
  // reference with a reference added, or the code of whichever step of the load failed.
  HRESULT GetTypeInfo(UINT iTInfo, ITypeInfo** ppTInfo);
  HRESULT GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, DISPID* rgDispId);
  // `instance` is the face's interface pointer whose vtable the type information describes.
  HRESULT Invoke(void* instance, DISPID dispIdMember, REFIID riid, WORD wFlags,
                 DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                 UINT* puArgErr);

 private:
  HRESULT Load(ITypeInfo** loaded);

  const IID m_iid;
  std::string m_modulePath;
  // Two threads may both load; the first to publish wins and the other's copy is dropped.
  std::atomic<ITypeInfo*> m_cache{nullptr};
};
