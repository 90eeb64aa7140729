// CEnumMediaTypes: the types a pin proposes through CBasePin::GetMediaType, each handed out as a
// task-memory copy. Out of sync (VFW_E_ENUM_OUT_OF_SYNC) once the pin's type version moves on,
// until Reset.
#pragma once
#include "platform/com/com_ptr.h"
#include "platform/dshow/base_pin.h"

class CEnumMediaTypes : public CUnknown, public IEnumMediaTypes {
 public:
  // Holds a reference on the pin (that is, on its filter).
  CEnumMediaTypes(CBasePin* pPin, const CEnumMediaTypes* pEnumMediaTypes);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
  HRESULT Skip(ULONG cMediaTypes) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumMediaTypes** ppEnum) override;

 private:
  bool OutOfSync() const;

  const ComPtr<CBasePin> m_pPin;  // kept alive while enumerated
  int m_Position = 0;
  LONG m_Version;
};
