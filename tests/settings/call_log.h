// IHVPDeinterlace as a log of calls, so the stores can be tested without the automation faces:
// every member appends "name(arg,...)" and succeeds, unless it is the one member told to fail.
// It keeps only what the stores read back: the segment count and the time format.
#pragma once
#include <string>
#include <vector>

#include "interfaces/hvp_deinterlace.h"

// Stands in for the filter's settings interface in store tests. Its own members pass through Log,
// which records the call as text and picks the result; AddSegment, RemoveSegment and
// put_SegmentsTimeFormat then change the kept state only if that result is a success. A test sets
// the public fields first, runs a store against the object and compares calls afterwards.
class CCallLog : public IHVPDeinterlace {
 public:
  // In call order, failed calls included, for example "AddSegment(0)" and then "put_ROILeft(16)".
  std::vector<std::string> calls;
  // Compared as a whole, without parentheses, as in "AddSegment". Each call of that member fails,
  // not just the first.
  std::string failing;  // name of the member that returns failure
  // Returned as it is. With a success code such as S_FALSE the segment count and time format would
  // still change, because they are guarded by SUCCEEDED.
  HRESULT failure = E_INVALIDARG;
  LONG segments = 0;
  SEGMENT_TIME_FORMAT timeFormat = SEGMENT_TIME_FORMAT_TIME;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IHVPDeinterlace ? this : nullptr;
    return *ppv ? S_OK : E_NOINTERFACE;
  }
  // References are not counted and Release never deletes: the test owns the object and must keep
  // it alive while a store uses it. Unbalanced AddRef and Release calls go unnoticed here.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

// #name makes the logged text the member's own name. VARIANT_TRUE is -1, so
// put_Enabled(VARIANT_TRUE) is logged as "put_Enabled(-1)".
#define HVP_PUT(name, type) \
  HRESULT name(type v) override { return Log(#name, v); }
// The output is left unwritten even though the call succeeds, so a caller must not rely on the
// value it gets back.
#define HVP_GET(name, type) \
  HRESULT name(type*) override { return Log(#name); }
  HVP_GET(get_Enabled, VARIANT_BOOL) HVP_PUT(put_Enabled, VARIANT_BOOL)
  HVP_GET(get_Even, VARIANT_BOOL) HVP_PUT(put_Even, VARIANT_BOOL)
  HVP_GET(get_Resize, VARIANT_BOOL) HVP_PUT(put_Resize, VARIANT_BOOL)
  HVP_GET(get_IsHALOInputPinConnected, VARIANT_BOOL) HVP_GET(get_IsHALOOutputPinConnected, VARIANT_BOOL)
  HVP_GET(get_InWidth, LONG) HVP_GET(get_InHeight, LONG) HVP_GET(get_OutWidth, LONG)
  HVP_GET(get_OutHeight, LONG) HVP_GET(get_InBits, LONG) HVP_GET(get_OutBits, LONG)
  HVP_GET(get_DoubleFrameRate, VARIANT_BOOL) HVP_PUT(put_DoubleFrameRate, VARIANT_BOOL)
  HVP_GET(get_StartWithEvenFrame, VARIANT_BOOL) HVP_PUT(put_StartWithEvenFrame, VARIANT_BOOL)
  HVP_GET(get_EnableROI, VARIANT_BOOL) HVP_PUT(put_EnableROI, VARIANT_BOOL)
  HVP_GET(get_ROILeft, LONG) HVP_PUT(put_ROILeft, LONG)
  HVP_GET(get_ROITop, LONG) HVP_PUT(put_ROITop, LONG)
  HVP_GET(get_ROIRight, LONG) HVP_PUT(put_ROIRight, LONG)
  HVP_GET(get_ROIBottom, LONG) HVP_PUT(put_ROIBottom, LONG)
  HVP_GET(get_EnableGlobalPattern, VARIANT_BOOL) HVP_PUT(put_EnableGlobalPattern, VARIANT_BOOL)
  HVP_GET(get_FrameRate, double) HVP_PUT(put_FrameRate, double)
  HVP_GET(get_EnableProtectedArea, VARIANT_BOOL) HVP_PUT(put_EnableProtectedArea, VARIANT_BOOL)
  HVP_GET(get_DeinterlaceSettingsImportState, VARIANT_BOOL)
  HVP_PUT(put_DeinterlaceSettingsImportState, VARIANT_BOOL)
  HVP_GET(get_ROISettingsImportState, VARIANT_BOOL) HVP_PUT(put_ROISettingsImportState, VARIANT_BOOL)
  HVP_GET(get_AutoDeinterlace, VARIANT_BOOL) HVP_PUT(put_AutoDeinterlace, VARIANT_BOOL)
#undef HVP_PUT
#undef HVP_GET

  HRESULT SetGlobalPattern(LONG a, LONG b, LONG c, VARIANT_BOOL d) override {
    return Log("SetGlobalPattern", a, b, c, d);
  }
  HRESULT GetGlobalPattern(LONG*, LONG*, LONG*, VARIANT_BOOL*) override { return Log("GetGlobalPattern"); }
  HRESULT AddSegment(LONG i) override {
    // Logged first, so a refused call still shows in calls while the count stays as it was.
    const HRESULT hr = Log("AddSegment", i);
    if (SUCCEEDED(hr)) ++segments;
    return hr;
  }
  HRESULT RemoveSegment(LONG i) override {
    const HRESULT hr = Log("RemoveSegment", i);
    if (SUCCEEDED(hr)) --segments;
    return hr;
  }
  HRESULT SetSegmentData(LONG i, LONG d) override { return Log("SetSegmentData", i, d); }
  HRESULT GetSegmentData(LONG i, LONG*) override { return Log("GetSegmentData", i); }
  HRESULT get_SegmentsCount(LONG* n) override {
    *n = segments;
    // The count is already written at this point, so the caller receives it even when this member
    // is told to fail.
    return Log("get_SegmentsCount");
  }
  HRESULT get_SegmentsTimeFormat(SEGMENT_TIME_FORMAT* f) override {
    *f = timeFormat;
    return Log("get_SegmentsTimeFormat");
  }
  HRESULT put_SegmentsTimeFormat(SEGMENT_TIME_FORMAT f) override {
    const HRESULT hr = Log("put_SegmentsTimeFormat", f);
    if (SUCCEEDED(hr)) timeFormat = f;
    return hr;
  }
  HRESULT GetSegmentStartTime(LONG i, LONG*, LONG*, LONG*, LONG*) override {
    return Log("GetSegmentStartTime", i);
  }
  HRESULT SetSegmentStartTime(LONG i, LONG h, LONG m, LONG s, LONG ms) override {
    return Log("SetSegmentStartTime", i, h, m, s, ms);
  }
  HRESULT GetSegmentStartFrame(LONG i, LONGLONG*) override { return Log("GetSegmentStartFrame", i); }
  HRESULT SetSegmentStartFrame(LONG i, LONGLONG f) override { return Log("SetSegmentStartFrame", i, f); }
  HRESULT GetSegmentOperationMode(LONG i, SEGMENT_OPERATION_MODE*) override {
    return Log("GetSegmentOperationMode", i);
  }
  HRESULT SetSegmentOperationMode(LONG i, SEGMENT_OPERATION_MODE m) override {
    return Log("SetSegmentOperationMode", i, m);
  }
  HRESULT GetSegmentPattern(LONG i, LONG*, LONG*, LONG*, VARIANT_BOOL*) override {
    return Log("GetSegmentPattern", i);
  }
  HRESULT SetSegmentPattern(LONG i, LONG a, LONG b, LONG c, VARIANT_BOOL d) override {
    return Log("SetSegmentPattern", i, a, b, c, d);
  }
  HRESULT SetProtectedAreaParams(LONG l, LONG r, LONG t, LONG b) override {
    return Log("SetProtectedAreaParams", l, r, t, b);
  }
  HRESULT GetProtectedAreaParams(LONG*, LONG*, LONG*, LONG*) override { return Log("GetProtectedAreaParams"); }
  HRESULT ResetToDefaults() override { return Log("ResetToDefaults"); }

 private:
  template <class... A>
  HRESULT Log(const char* name, A... args) {
    std::string line = std::string(name) + "(";
    // The fold runs left to right and puts a comma before every argument but the first:
    // AddSegment(2) gives "AddSegment(2)", SetSegmentData(1, 7) gives "SetSegmentData(1,7)". With
    // no arguments it does nothing, leaving "ResetToDefaults()".
    bool first = true;
    ((line += (first ? "" : ","), line += Text(args), first = false), ...);
    calls.push_back(line + ")");
    return failing == name ? failure : S_OK;
  }
  template <class T>
  static std::string Text(T v) {
    // std::to_string prints six decimals, so a frame rate of 29.97 appears as "29.970000" and
    // expected strings must be written that way. Enums and integers are logged as plain numbers
    // through long long, wide enough for a LONGLONG frame.
    if constexpr (std::is_floating_point_v<T>) return std::to_string(v);
    else return std::to_string(static_cast<long long>(v));
  }
};
