/*
 * Forwards seeking and position calls from a filter to whatever its input pin is connected to.
 * Each forwarded call looks up the upstream interface again through GetPeer, holds it for the
 * length of the call and returns its result unchanged. Nothing is cached, so a pin that has been
 * reconnected is followed at the next call. The IDispatch methods are answered here and not
 * forwarded.
 */
#include "platform/dshow/pos_pass_thru.h"

#include <new>

CPosPassThru::CPosPassThru(const char* pName, IUnknown* pUnk, HRESULT* phr, IPin* pPin)
    : CUnknown(pName, pUnk), m_pPin(pPin) {
  // Only a failure is written. On success *phr keeps the caller's value, so the caller must
  // initialise it, as CreatePosPassThru does with S_OK.
  if (!pPin && phr) *phr = E_POINTER;
}

HRESULT CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // The cast picks the base whose method table matches the requested interface; the two interface
  // bases lie at different addresses in the object, so a bare this would not do.
  if (IsEqualGUID(riid, IID_IMediaSeeking)) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  if (IsEqualGUID(riid, IID_IMediaPosition)) {
    return GetInterface(static_cast<IMediaPosition*>(this), ppv);
  }
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// A failing ConnectedTo and a null pin both become VFW_E_NOT_CONNECTED, so the pin's own error
// code is not passed on. The reference to the connected pin is dropped on return; the caller keeps
// only the interface in peer.
template <typename T>
HRESULT CPosPassThru::GetPeer(REFIID iid, ComPtr<T>& peer) {
  ComPtr<IPin> connected;
  if (FAILED(m_pPin->ConnectedTo(&connected)) || !connected) return VFW_E_NOT_CONNECTED;
  peer = connected.As<T>(iid);
  return peer ? S_OK : E_NOTIMPL;
}

// Each method: find the upstream interface and call it with the same arguments.
#define HVP_SEEKING_PASS(call)                       \
  ComPtr<IMediaSeeking> peer;                        \
  const HRESULT hr = GetPeer(IID_IMediaSeeking, peer);  \
  return FAILED(hr) ? hr : peer->call

// Like the seeking macro, this declares locals and contains the return statement, so it has to be
// the whole body of a method, with the semicolon supplied where it is used. The peer is released
// after the forwarded call has returned.
#define HVP_POSITION_PASS(call)                        \
  ComPtr<IMediaPosition> peer;                         \
  const HRESULT hr = GetPeer(IID_IMediaPosition, peer);  \
  return FAILED(hr) ? hr : peer->call

// Arguments are not checked here; the upstream pin receives them as given. While the input is
// unconnected, p is not touched and the result is VFW_E_NOT_CONNECTED.
HRESULT CPosPassThru::GetCapabilities(DWORD* p) { HVP_SEEKING_PASS(GetCapabilities(p)); }
HRESULT CPosPassThru::CheckCapabilities(DWORD* p) { HVP_SEEKING_PASS(CheckCapabilities(p)); }
HRESULT CPosPassThru::IsFormatSupported(const GUID* p) { HVP_SEEKING_PASS(IsFormatSupported(p)); }
HRESULT CPosPassThru::QueryPreferredFormat(GUID* p) { HVP_SEEKING_PASS(QueryPreferredFormat(p)); }
HRESULT CPosPassThru::GetTimeFormat(GUID* p) { HVP_SEEKING_PASS(GetTimeFormat(p)); }
HRESULT CPosPassThru::IsUsingTimeFormat(const GUID* p) { HVP_SEEKING_PASS(IsUsingTimeFormat(p)); }
HRESULT CPosPassThru::SetTimeFormat(const GUID* p) { HVP_SEEKING_PASS(SetTimeFormat(p)); }
HRESULT CPosPassThru::GetDuration(LONGLONG* p) { HVP_SEEKING_PASS(GetDuration(p)); }
HRESULT CPosPassThru::GetStopPosition(LONGLONG* p) { HVP_SEEKING_PASS(GetStopPosition(p)); }
HRESULT CPosPassThru::GetCurrentPosition(LONGLONG* p) { HVP_SEEKING_PASS(GetCurrentPosition(p)); }
HRESULT CPosPassThru::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                        const GUID* pSourceFormat) {
  HVP_SEEKING_PASS(ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat));
}
HRESULT CPosPassThru::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) {
  HVP_SEEKING_PASS(SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags));
}
HRESULT CPosPassThru::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  HVP_SEEKING_PASS(GetPositions(pCurrent, pStop));
}
HRESULT CPosPassThru::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  HVP_SEEKING_PASS(GetAvailable(pEarliest, pLatest));
}
HRESULT CPosPassThru::SetRate(double dRate) { HVP_SEEKING_PASS(SetRate(dRate)); }
HRESULT CPosPassThru::GetRate(double* p) { HVP_SEEKING_PASS(GetRate(p)); }
HRESULT CPosPassThru::GetPreroll(LONGLONG* p) { HVP_SEEKING_PASS(GetPreroll(p)); }

// The count is not written, so a caller has to look at the result before reading it.
HRESULT CPosPassThru::GetTypeInfoCount(UINT* pctinfo) {
  (void)pctinfo;
  return E_NOTIMPL;
}
HRESULT CPosPassThru::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT CPosPassThru::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
HRESULT CPosPassThru::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return E_NOTIMPL;
}

// These methods carry REFTIME seconds as doubles, while the seeking group uses integers in the
// upstream's current time format. Nothing converts between the two: an upstream pin that offers
// only IMediaSeeking leaves this group at E_NOTIMPL.
HRESULT CPosPassThru::get_Duration(REFTIME* p) { HVP_POSITION_PASS(get_Duration(p)); }
HRESULT CPosPassThru::put_CurrentPosition(REFTIME t) { HVP_POSITION_PASS(put_CurrentPosition(t)); }
HRESULT CPosPassThru::get_CurrentPosition(REFTIME* p) { HVP_POSITION_PASS(get_CurrentPosition(p)); }
HRESULT CPosPassThru::get_StopTime(REFTIME* p) { HVP_POSITION_PASS(get_StopTime(p)); }
HRESULT CPosPassThru::put_StopTime(REFTIME t) { HVP_POSITION_PASS(put_StopTime(t)); }
HRESULT CPosPassThru::get_PrerollTime(REFTIME* p) { HVP_POSITION_PASS(get_PrerollTime(p)); }
HRESULT CPosPassThru::put_PrerollTime(REFTIME t) { HVP_POSITION_PASS(put_PrerollTime(t)); }
HRESULT CPosPassThru::put_Rate(double r) { HVP_POSITION_PASS(put_Rate(r)); }
HRESULT CPosPassThru::get_Rate(double* p) { HVP_POSITION_PASS(get_Rate(p)); }
HRESULT CPosPassThru::CanSeekForward(LONG* p) { HVP_POSITION_PASS(CanSeekForward(p)); }
HRESULT CPosPassThru::CanSeekBackward(LONG* p) { HVP_POSITION_PASS(CanSeekBackward(p)); }

HRESULT CreatePosPassThru(IUnknown* pAgg, BOOL bRenderer, IPin* pPin, IUnknown** ppPassThru) {
  // The output is cleared before the remaining checks, so every later failure leaves the caller
  // with a null pointer.
  if (!ppPassThru) return E_POINTER;
  *ppPassThru = nullptr;
  if (!pPin) return E_POINTER;
  if (bRenderer) return E_NOTIMPL;
  HRESULT hr = S_OK;
  auto* pass = new (std::nothrow) CPosPassThru("CPosPassThru", pAgg, &hr, pPin);
  if (!pass) return E_OUTOFMEMORY;
  if (FAILED(hr)) {
    // No reference has been handed out yet, so the object is deleted directly instead of released.
    delete pass;
    return hr;
  }
  // The non-delegating face: the aggregator's inner unknown.
  *ppPassThru = pass->NonDelegatingUnknown();
  // Counts the caller's reference on the object itself. A plain AddRef would go to pAgg when there
  // is one, and the returned inner unknown would not be covered.
  pass->NonDelegatingAddRef();
  return S_OK;
}
