// The ITypeLib / ITypeInfo objects over a resolved library. A library's type infos share its
// reference count: a type info keeps its library alive and the library owns them.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/oleaut/typelib_data.h"

namespace hvp::oleaut {

// Asked of a type info through QueryInterface: gives our own object (with a reference), so that
// base-chain walks can read the resolved form.
HVP_DEFINE_GUID(IID_HvpTypeInfoImpl, 0x7c1e7a52, 0x3b0d, 0x4e61, 0x9a, 0x43, 0x52, 0x0f, 0x8d, 0x6e, 0x21, 0xb4);

class CTypeLib;

class CTypeInfo final : public ITypeInfo {
 public:
  CTypeInfo(CTypeLib* lib, UINT index) : m_lib(lib), m_index(index) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetTypeAttr(TYPEATTR** ppTypeAttr) override;
  HRESULT GetTypeComp(ITypeComp** ppTComp) override;
  HRESULT GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) override;
  HRESULT GetVarDesc(UINT index, VARDESC** ppVarDesc) override;
  HRESULT GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) override;
  HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) override;
  HRESULT GetImplTypeFlags(UINT index, INT* pImplTypeFlags) override;
  HRESULT GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) override;
  HRESULT Invoke(PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  HRESULT GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                           DWORD* pdwHelpContext, BSTR* pBstrHelpFile) override;
  HRESULT GetDllEntry(MEMBERID memid, INVOKEKIND invKind, BSTR* pBstrDllName, BSTR* pBstrName,
                      WORD* pwOrdinal) override;
  HRESULT GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) override;
  HRESULT AddressOfMember(MEMBERID memid, INVOKEKIND invKind, PVOID* ppv) override;
  HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, PVOID* ppvObj) override;
  HRESULT GetMops(MEMBERID memid, BSTR* pBstrMops) override;
  HRESULT GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) override;
  void ReleaseTypeAttr(TYPEATTR* pTypeAttr) override;
  void ReleaseFuncDesc(FUNCDESC* pFuncDesc) override;
  void ReleaseVarDesc(VARDESC* pVarDesc) override;

  const TlType& type() const;
  const TlLibrary& library() const;
  // The kind of a VT_USERDEFINED reference of this type; TKIND_MAX when it cannot be resolved.
  TYPEKIND RefKind(HREFTYPE href);
  // This type's base interface as our own object (referenced), or null.
  ComPtr<CTypeInfo> Base();

 private:
  HRESULT InvokeFunc(const TlFunc& func, PVOID instance, DISPPARAMS* params, VARIANT* result,
                     EXCEPINFO* excep, UINT* argErr);

  CTypeLib* m_lib;
  UINT m_index;
};

class CTypeLib final : public ITypeLib {
 public:
  explicit CTypeLib(TlLibrary data);
  ~CTypeLib();

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  UINT GetTypeInfoCount() override;
  HRESULT GetTypeInfo(UINT index, ITypeInfo** ppTInfo) override;
  HRESULT GetTypeInfoType(UINT index, TYPEKIND* pTKind) override;
  HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) override;
  HRESULT GetLibAttr(TLIBATTR** ppTLibAttr) override;
  HRESULT GetTypeComp(ITypeComp** ppTComp) override;
  HRESULT GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString,
                           DWORD* pdwHelpContext, BSTR* pBstrHelpFile) override;
  HRESULT IsName(LPOLESTR szNameBuf, ULONG lHashVal, BOOL* pfName) override;
  HRESULT FindName(LPOLESTR szNameBuf, ULONG lHashVal, ITypeInfo** ppTInfo, MEMBERID* rgMemId,
                   USHORT* pcFound) override;
  void ReleaseTLibAttr(TLIBATTR* pTLibAttr) override;

  const TlLibrary& data() const { return m_data; }
  // A type of an imported library, loading that library on first use.
  HRESULT ImportedTypeInfo(uint32_t refIndex, ITypeInfo** ppTInfo);

 private:
  std::atomic<ULONG> m_ref{1};
  TlLibrary m_data;
  std::vector<std::unique_ptr<CTypeInfo>> m_infos;
  std::mutex m_importLock;
  std::vector<ComPtr<ITypeLib>> m_imports;  // loaded on demand
};

}  // namespace hvp::oleaut
