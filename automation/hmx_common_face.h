// CHMXCommonFace: IHMXCommon (and so IHMXCommon1) over the host, the shared settings and the
// stores; settings come back through the IHVPDeinterlace face given at construction. Its IUnknown
// goes to the owner. Its IDispatch works through the type information of IHMXCommon, which
// covers the inherited IHMXCommon1 members as well.
#pragma once
#include <cstddef>
#include <string>

#include "automation/deinterlace_host.h"
#include "automation/face_type_info.h"
#include "interfaces/hmx_common.h"
#include "interfaces/hvp_deinterlace.h"
#include "settings/deinterlace_settings.h"

class CHMXCommonFace : public IHMXCommon {
 public:
  CHMXCommonFace(IUnknown* owner, SharedSettings& settings, CDeinterlaceHost& host,
                 IHVPDeinterlace& deinterlace);
  CHMXCommonFace(const CHMXCommonFace&) = delete;
  CHMXCommonFace& operator=(const CHMXCommonFace&) = delete;
  virtual ~CHMXCommonFace() = default;

  // The module file whose type library dispatch uses; empty: the module holding this code.
  void SetTypeLibraryModule(std::string path) { m_typeInfo.SetLibraryModule(std::move(path)); }

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return m_owner->QueryInterface(riid, ppv); }
  ULONG AddRef() override { return m_owner->AddRef(); }
  ULONG Release() override { return m_owner->Release(); }

  HRESULT GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                        DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

  HRESULT get_FilterName(BSTR* pName) override;
  HRESULT ExportSettings(BSTR FileName) override;
  HRESULT ImportSettings(BSTR FileName) override;
  HRESULT LoadSettings() override;
  HRESULT CommitSettings() override;
  HRESULT LoadFromMemory(char* pMem) override;
  HRESULT WriteToMemory(char* pMem, LONG* lSize) override;
  HRESULT get_FilterState(LONG* pVal) override;
  HRESULT get_InputPinsCount(LONG* pVal) override;
  HRESULT get_OutputPinsCount(LONG* pVal) override;
  HRESULT get_InputPinName(LONG nPinIndex, BSTR* pName) override;
  HRESULT get_OutputPinName(LONG nPinIndex, BSTR* pName) override;
  HRESULT get_IsHALOInputPinConnected(LONG nPinIndex, VARIANT_BOOL* pVal) override;
  HRESULT get_IsHALOOutputPinConnected(LONG nPinIndex, VARIANT_BOOL* pVal) override;
  HRESULT get_InputPinStreamType(LONG nPinIndex, LONG* pVal) override;
  HRESULT get_OutputPinStreamType(LONG nPinIndex, LONG* pVal) override;
  HRESULT get_InWidth(LONG nPinIndex, LONG* pVal) override;
  HRESULT get_InHeight(LONG nPinIndex, LONG* pVal) override;
  HRESULT get_OutWidth(LONG nPinIndex, LONG* pVal) override;
  HRESULT get_OutHeight(LONG nPinIndex, LONG* pVal) override;
  HRESULT get_InBits(LONG nPinIndex, LONG* pVal) override;
  HRESULT get_OutBits(LONG nPinIndex, LONG* pVal) override;
  HRESULT get_InChannels(LONG nPinIndex, LONG* pVal) override;
  HRESULT get_OutChannels(LONG nPinIndex, LONG* pVal) override;
  HRESULT get_InBitsPerSample(LONG nPinIndex, LONG* pVal) override;
  HRESULT get_OutBitsPerSample(LONG nPinIndex, LONG* pVal) override;
  HRESULT get_InSamplesPerSec(LONG nPinIndex, LONG* pVal) override;
  HRESULT get_OutSamplesPerSec(LONG nPinIndex, LONG* pVal) override;
  HRESULT get_InputAspectRatioX(LONG nPinIndex, LONG* AspectRatioX) override;
  HRESULT get_InputAspectRatioY(LONG nPinIndex, LONG* AspectRatioY) override;
  HRESULT get_InputPinStreamSubType(LONG nPinIndex, BSTR* pVal) override;

  // LoadFromMemory for a buffer of known size (what the tools call).
  HRESULT LoadFromMemorySized(const char* pMem, size_t size);

 private:
  // The INI section (the filter name) and path in the ANSI code page.
  HRESULT IniNames(BSTR fileName, std::string& section, std::string& path);

  IUnknown* const m_owner;
  SharedSettings& m_settings;
  CDeinterlaceHost& m_host;
  IHVPDeinterlace& m_deinterlace;
  CFaceTypeInfo m_typeInfo{IID_IHMXCommon};
};
