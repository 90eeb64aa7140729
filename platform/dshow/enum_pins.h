// CEnumPins: walks a filter's pins by index. Once the filter's pin version moves on, every call but
// Reset answers VFW_E_ENUM_OUT_OF_SYNC; Reset takes the new pin set.
#pragma once
#include "platform/com/com_ptr.h"
#include "platform/dshow/base_filter.h"

class CEnumPins : public CUnknown, public IEnumPins {
 public:
  // pEnumPins: copy its position (Clone); null starts at the first pin. Holds a filter reference.
  CEnumPins(CBaseFilter* pFilter, const CEnumPins* pEnumPins);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // S_FALSE when fewer than cPins came; pcFetched may be null only for cPins == 1.
  HRESULT Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
  HRESULT Skip(ULONG cPins) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumPins** ppEnum) override;

 private:
  bool OutOfSync() const;

  const ComPtr<CBaseFilter> m_pFilter;  // kept alive while enumerated
  int m_Position = 0;
  int m_PinCount;
  LONG m_Version;
};
