// CHVPDeinterlaceFace: IHVPDeinterlace over the filter's shared settings and its host. Its
// IUnknown goes to the owner given at construction, so the filter can aggregate it as one of its
// faces. Its IDispatch works through the type information of IHVPDeinterlace in the module's
// type library.
#pragma once
#include <string>

#include "automation/deinterlace_host.h"
#include "automation/face_type_info.h"
#include "interfaces/hvp_deinterlace.h"
#include "settings/deinterlace_settings.h"

// Serves an automation interface for an owning filter while keeping neither a reference count nor
// settings of its own. A call arrives through the vtable directly, or through Invoke, which uses
// type information to reach the same methods; from there it works on the shared settings or asks
// the host. The settings and the host are held by reference, so both must outlive the object. A
// library module other than the default has to be named before the first dispatch call, because
// the type information is cached once loaded.
class CHVPDeinterlaceFace : public IHVPDeinterlace {
 public:
  // Takes no reference on the owner. AddRef here lands on the owner's count, so a reference held
  // by the face itself would keep that count from reaching zero.
  CHVPDeinterlaceFace(IUnknown* owner, SharedSettings& settings, CDeinterlaceHost& host);
  // A copy would pass AddRef and Release to an owner that knows nothing of it, and the owner's
  // count would say nothing about the copy's lifetime.
  CHVPDeinterlaceFace(const CHVPDeinterlaceFace&) = delete;
  CHVPDeinterlaceFace& operator=(const CHVPDeinterlaceFace&) = delete;
  // Release does not delete this object; whoever contains or created it destroys it.
  virtual ~CHVPDeinterlaceFace() = default;

  // The module file whose type library dispatch uses; empty: the module holding this code.
  void SetTypeLibraryModule(std::string path) { m_typeInfo.SetLibraryModule(std::move(path)); }

  // Asking the owner keeps COM identity intact: a query for IUnknown gives the same answer
  // whichever face it starts from.
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return m_owner->QueryInterface(riid, ppv); }
  ULONG AddRef() override { return m_owner->AddRef(); }
  ULONG Release() override { return m_owner->Release(); }

  HRESULT GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                        DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

  HRESULT get_Enabled(VARIANT_BOOL* pVal) override;
  HRESULT put_Enabled(VARIANT_BOOL newVal) override;
  HRESULT get_Even(VARIANT_BOOL* pVal) override;
  HRESULT put_Even(VARIANT_BOOL newVal) override;
  HRESULT get_Resize(VARIANT_BOOL* pVal) override;
  HRESULT put_Resize(VARIANT_BOOL newVal) override;
  HRESULT get_IsHALOInputPinConnected(VARIANT_BOOL* pVal) override;
  HRESULT get_IsHALOOutputPinConnected(VARIANT_BOOL* pVal) override;
  HRESULT get_InWidth(LONG* pVal) override;
  HRESULT get_InHeight(LONG* pVal) override;
  HRESULT get_OutWidth(LONG* pVal) override;
  HRESULT get_OutHeight(LONG* pVal) override;
  HRESULT get_InBits(LONG* pVal) override;
  HRESULT get_OutBits(LONG* pVal) override;
  HRESULT get_DoubleFrameRate(VARIANT_BOOL* pVal) override;
  // Can return more than S_OK: when the stored rate is considered changed, the host's reconnection
  // result is passed back, and a failure there does not undo the stored value.
  HRESULT put_DoubleFrameRate(VARIANT_BOOL newVal) override;
  HRESULT get_StartWithEvenFrame(VARIANT_BOOL* pVal) override;
  HRESULT put_StartWithEvenFrame(VARIANT_BOOL newVal) override;
  HRESULT get_EnableROI(VARIANT_BOOL* pVal) override;
  HRESULT put_EnableROI(VARIANT_BOOL newVal) override;
  HRESULT get_ROILeft(LONG* pVal) override;
  HRESULT put_ROILeft(LONG newVal) override;
  HRESULT get_ROITop(LONG* pVal) override;
  HRESULT put_ROITop(LONG newVal) override;
  HRESULT get_ROIRight(LONG* pVal) override;
  HRESULT put_ROIRight(LONG newVal) override;
  HRESULT get_ROIBottom(LONG* pVal) override;
  HRESULT put_ROIBottom(LONG newVal) override;
  HRESULT get_EnableGlobalPattern(VARIANT_BOOL* pVal) override;
  HRESULT put_EnableGlobalPattern(VARIANT_BOOL newVal) override;
  HRESULT SetGlobalPattern(LONG PreambleFrames, LONG NoDeinterlaceFrames, LONG DeinterlaceFrames,
                           VARIANT_BOOL DeintPreamble) override;
  HRESULT GetGlobalPattern(LONG* pPreambleFrames, LONG* pNoDeinterlaceFrames,
                           LONG* pDeinterlaceFrames, VARIANT_BOOL* pDeintPreamble) override;
  HRESULT AddSegment(LONG Index) override;
  HRESULT RemoveSegment(LONG Index) override;
  HRESULT SetSegmentData(LONG Index, LONG SegmentData) override;
  HRESULT GetSegmentData(LONG Index, LONG* pSegmentData) override;
  HRESULT get_SegmentsCount(LONG* pCount) override;
  HRESULT get_SegmentsTimeFormat(SEGMENT_TIME_FORMAT* pVal) override;
  HRESULT put_SegmentsTimeFormat(SEGMENT_TIME_FORMAT newVal) override;
  HRESULT GetSegmentStartTime(LONG Index, LONG* pHours, LONG* pMinutes, LONG* pSeconds,
                              LONG* pMilliSeconds) override;
  HRESULT SetSegmentStartTime(LONG Index, LONG Hours, LONG Minutes, LONG Seconds,
                              LONG MilliSeconds) override;
  HRESULT GetSegmentStartFrame(LONG Index, LONGLONG* pStartFrame) override;
  // Also updates the segment's time from the current FrameRate, whereas SetSegmentStartTime leaves
  // the frame number alone. A caller that sets both should therefore set the time last.
  HRESULT SetSegmentStartFrame(LONG Index, LONGLONG StartFrame) override;
  HRESULT GetSegmentOperationMode(LONG Index, SEGMENT_OPERATION_MODE* pOperationMode) override;
  HRESULT SetSegmentOperationMode(LONG Index, SEGMENT_OPERATION_MODE OperationMode) override;
  HRESULT GetSegmentPattern(LONG Index, LONG* pPreambleFrames, LONG* pIgnoreFrames,
                            LONG* pDeinterlaceFrames, VARIANT_BOOL* pDeintPreamble) override;
  HRESULT SetSegmentPattern(LONG Index, LONG PreambleFrames, LONG IgnoreFrames,
                            LONG DeinterlaceFrames, VARIANT_BOOL DeintPreamble) override;
  HRESULT get_FrameRate(double* pFrameRate) override;
  HRESULT put_FrameRate(double newVal) override;
  HRESULT get_EnableProtectedArea(VARIANT_BOOL* pVal) override;
  HRESULT put_EnableProtectedArea(VARIANT_BOOL newVal) override;
  // The order is left, right, top, bottom, not the left, top, right, bottom of a RECT, and since
  // all four are LONG the compiler will not notice a swap.
  HRESULT SetProtectedAreaParams(LONG Left, LONG Right, LONG Top, LONG Bottom) override;
  HRESULT GetProtectedAreaParams(LONG* Left, LONG* Right, LONG* Top, LONG* Bottom) override;
  HRESULT get_DeinterlaceSettingsImportState(VARIANT_BOOL* pNew) override;
  HRESULT put_DeinterlaceSettingsImportState(VARIANT_BOOL newVal) override;
  HRESULT get_ROISettingsImportState(VARIANT_BOOL* pNew) override;
  HRESULT put_ROISettingsImportState(VARIANT_BOOL newVal) override;
  HRESULT get_AutoDeinterlace(VARIANT_BOOL* pNew) override;
  HRESULT put_AutoDeinterlace(VARIANT_BOOL newVal) override;
  HRESULT ResetToDefaults() override;

 private:
  // For int32_t fields that hold 0 or 1; converts to and from VARIANT_BOOL on the way.
  HRESULT GetSwitch(int32_t DeinterlaceSettings::*field, VARIANT_BOOL* pVal);
  HRESULT PutSwitch(int32_t DeinterlaceSettings::*field, VARIANT_BOOL newVal);
  // For fields that are VARIANT_BOOL themselves; values pass through unconverted.
  HRESULT GetFlag(VARIANT_BOOL DeinterlaceSettings::*field, VARIANT_BOOL* pVal);
  HRESULT PutFlag(VARIANT_BOOL DeinterlaceSettings::*field, VARIANT_BOOL newVal);
  HRESULT GetLong(LONG DeinterlaceSettings::*field, LONG* pVal);
  // Both facts come from the caller, so the same answer serves the input and the output pin.
  HRESULT PinConnected(bool exists, bool connected, VARIANT_BOOL* pVal);
  HRESULT FormatField(bool input, LONG DeinterlaceConnectionFormat::*field, LONG* pVal);

  // Not counted and not released here; it must stay valid as long as any method can be called.
  IUnknown* const m_owner;
  // Other holders of the same settings can change them between two calls, so a method that reports
  // several values takes a single copy first.
  SharedSettings& m_settings;
  CDeinterlaceHost& m_host;
  // The IID has to name the interface that Invoke casts this object to, or calls would go through
  // the wrong vtable slots.
  CFaceTypeInfo m_typeInfo{IID_IHVPDeinterlace};
};
