/*
 * Answers calls on a COM automation interface by reading or changing a shared settings object and
 * by asking a host object about pins, frame size and graph state. Simple properties go through
 * small helpers that take a pointer to member, so one body serves several fields. Writes to the
 * settings run as a callback handed to Modify, and clamps that depend on other stored edges are
 * worked out inside that callback. Calls that read or change an existing segment go to the segment
 * list by index and turn a missing index into E_INVALIDARG. Depending on the setter, an odd value
 * is clamped, refused or stored as given, so check the method before relying on one of these.
 */
#include "automation/deinterlace_face.h"

#include <limits>

namespace {

// Edge arithmetic wraps as 32-bit machine arithmetic would: stored edges come from stores
// unchecked and may sit at the ends of the range.
LONG Plus1(LONG v) { return static_cast<LONG>(static_cast<uint32_t>(v) + 1u); }
// Plus1 and Minus1 go through uint32_t because signed overflow is undefined in C++. Minus1(720) is
// 719, and the lowest LONG wraps to the highest.
LONG Minus1(LONG v) { return static_cast<LONG>(static_cast<uint32_t>(v) - 1u); }

// A top-down frame stores a negative height; its bottom edge is still |Height| rows down.
LONG Magnitude(LONG v) {
  // The lowest LONG has no positive counterpart, so negating it would overflow; the highest LONG
  // stands in for it.
  if (v == std::numeric_limits<LONG>::min()) return std::numeric_limits<LONG>::max();
  return v < 0 ? -v : v;
}

// VARIANT_TRUE is -1, all bits set, so a plain cast of a C++ true, which gives 1, would not
// compare equal to it.
VARIANT_BOOL AsVariantBool(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

}  // namespace

CHVPDeinterlaceFace::CHVPDeinterlaceFace(IUnknown* owner, SharedSettings& settings,
                                         CDeinterlaceHost& host)
    : m_owner(owner), m_settings(settings), m_host(host) {}

HRESULT CHVPDeinterlaceFace::GetTypeInfoCount(UINT* pctinfo) {
  return m_typeInfo.GetTypeInfoCount(pctinfo);
}
// The locale argument is dropped here and in the next two methods: one set of type information
// answers for all locales.
HRESULT CHVPDeinterlaceFace::GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) {
  return m_typeInfo.GetTypeInfo(iTInfo, ppTInfo);
}
HRESULT CHVPDeinterlaceFace::GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID,
                                           DISPID* rgDispId) {
  return m_typeInfo.GetIDsOfNames(rgszNames, cNames, rgDispId);
}
HRESULT CHVPDeinterlaceFace::Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags,
                                    DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                    EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  // The instance travels on as a void pointer, so the cast has to pick the interface before the
  // type is lost. The type information calls through the vtable found at that address.
  return m_typeInfo.Invoke(static_cast<IHVPDeinterlace*>(this), dispIdMember, riid, wFlags,
                           pDispParams, pVarResult, pExcepInfo, puArgErr);
}

// Reads an int32_t field as a truth value: zero gives VARIANT_FALSE and anything else
// VARIANT_TRUE, so a stored 1 is reported as -1.
HRESULT CHVPDeinterlaceFace::GetSwitch(int32_t DeinterlaceSettings::*field, VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = AsVariantBool(m_settings.Get().*field != 0);
  return S_OK;
}

// Any nonzero input is stored as 1, so -1 from a script and 1 from C++ code end up the same.
HRESULT CHVPDeinterlaceFace::PutSwitch(int32_t DeinterlaceSettings::*field, VARIANT_BOOL newVal) {
  m_settings.Modify([&](DeinterlaceSettings& s) { s.*field = newVal != 0 ? 1 : 0; });
  return S_OK;
}

// Flag fields are already VARIANT_BOOL and are handed out exactly as stored, without the
// conversion that GetSwitch makes.
HRESULT CHVPDeinterlaceFace::GetFlag(VARIANT_BOOL DeinterlaceSettings::*field, VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = m_settings.Get().*field;
  return S_OK;
}

// Stores the caller's value unchanged: a put of 1 reads back as 1, not as VARIANT_TRUE. Setters
// that want just the two standard values convert before calling this.
HRESULT CHVPDeinterlaceFace::PutFlag(VARIANT_BOOL DeinterlaceSettings::*field, VARIANT_BOOL newVal) {
  m_settings.Modify([&](DeinterlaceSettings& s) { s.*field = newVal; });
  return S_OK;
}

// There is no matching put helper, because the LONG setters each clamp against a different
// neighbour.
HRESULT CHVPDeinterlaceFace::GetLong(LONG DeinterlaceSettings::*field, LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = m_settings.Get().*field;
  return S_OK;
}

// These fields are int32_t, so they need the Switch helpers; the Flag helpers take a different
// member pointer type and would not compile here.
HRESULT CHVPDeinterlaceFace::get_Enabled(VARIANT_BOOL* p) { return GetSwitch(&DeinterlaceSettings::Enabled, p); }
HRESULT CHVPDeinterlaceFace::put_Enabled(VARIANT_BOOL v) { return PutSwitch(&DeinterlaceSettings::Enabled, v); }
HRESULT CHVPDeinterlaceFace::get_Even(VARIANT_BOOL* p) { return GetSwitch(&DeinterlaceSettings::Even, p); }
HRESULT CHVPDeinterlaceFace::put_Even(VARIANT_BOOL v) { return PutSwitch(&DeinterlaceSettings::Even, v); }
HRESULT CHVPDeinterlaceFace::get_Resize(VARIANT_BOOL* p) { return GetSwitch(&DeinterlaceSettings::Resize, p); }
HRESULT CHVPDeinterlaceFace::put_Resize(VARIANT_BOOL v) { return PutSwitch(&DeinterlaceSettings::Resize, v); }

// Shared answer for both pins. A null pointer is reported first, even for a missing pin. A missing
// pin gives S_FALSE and leaves the output untouched, and since S_FALSE passes SUCCEEDED, a caller
// must compare with S_OK before reading the value.
HRESULT CHVPDeinterlaceFace::PinConnected(bool exists, bool connected, VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  if (!exists) return S_FALSE;
  *pVal = AsVariantBool(connected);
  return S_OK;
}

HRESULT CHVPDeinterlaceFace::get_IsHALOInputPinConnected(VARIANT_BOOL* pVal) {
  const bool exists = m_host.InputPinExists();
  // The && keeps the host from being asked about the connection of a pin that does not exist.
  return PinConnected(exists, exists && m_host.InputPinConnected(), pVal);
}

HRESULT CHVPDeinterlaceFace::get_IsHALOOutputPinConnected(VARIANT_BOOL* pVal) {
  const bool exists = m_host.OutputPinExists();
  return PinConnected(exists, exists && m_host.OutputPinConnected(), pVal);
}

// An unknown format is not an error here: the call returns S_OK with -1 in the output. Height
// keeps its sign, so a top-down 1080-row frame is reported as -1080, while the clamps further down
// work with 1080.
HRESULT CHVPDeinterlaceFace::FormatField(bool input, LONG DeinterlaceConnectionFormat::*field,
                                         LONG* pVal) {
  if (!pVal) return E_POINTER;
  DeinterlaceConnectionFormat format;
  // The host's answer decides whether format is read at all, so a failed query cannot pass off the
  // zero defaults as a real size.
  const bool known = input ? m_host.InputFormat(&format) : m_host.OutputFormat(&format);
  *pVal = known ? format.*field : -1;
  return S_OK;
}

HRESULT CHVPDeinterlaceFace::get_InWidth(LONG* p) { return FormatField(true, &DeinterlaceConnectionFormat::Width, p); }
HRESULT CHVPDeinterlaceFace::get_InHeight(LONG* p) { return FormatField(true, &DeinterlaceConnectionFormat::Height, p); }
HRESULT CHVPDeinterlaceFace::get_OutWidth(LONG* p) { return FormatField(false, &DeinterlaceConnectionFormat::Width, p); }
HRESULT CHVPDeinterlaceFace::get_OutHeight(LONG* p) { return FormatField(false, &DeinterlaceConnectionFormat::Height, p); }
HRESULT CHVPDeinterlaceFace::get_InBits(LONG* p) { return FormatField(true, &DeinterlaceConnectionFormat::BitCount, p); }
HRESULT CHVPDeinterlaceFace::get_OutBits(LONG* p) { return FormatField(false, &DeinterlaceConnectionFormat::BitCount, p); }

HRESULT CHVPDeinterlaceFace::get_DoubleFrameRate(VARIANT_BOOL* p) {
  return GetSwitch(&DeinterlaceSettings::DoubleFrameRate, p);
}

HRESULT CHVPDeinterlaceFace::put_DoubleFrameRate(VARIANT_BOOL newVal) {
  // The stored 0/1 against the value as a signed 16-bit number: true (-1) never equals a stored
  // 1, so setting true again reconnects again.
  const bool unchanged = m_settings.Modify([&](DeinterlaceSettings& s) {
    // With 0 stored, a new value of 1 differs, stores 0 and asks for a single-rate reconnection.
    // With 1 stored, the same value 1 counts as unchanged and double rate stays.
    if (s.DoubleFrameRate == static_cast<int32_t>(newVal)) return true;
    s.DoubleFrameRate = newVal == VARIANT_TRUE ? 1 : 0;
    return false;
  });
  // The reconnection comes after Modify has returned, so the new rate is already stored when the
  // host acts on it. Its result becomes the result of the put.
  if (unchanged) return S_OK;
  // The downstream type follows the rate actually stored (a value of 1 stores single rate).
  return m_host.ReconnectForDoubleRate(newVal == VARIANT_TRUE);
}

HRESULT CHVPDeinterlaceFace::get_StartWithEvenFrame(VARIANT_BOOL* p) {
  return GetSwitch(&DeinterlaceSettings::StartWithEvenFrame, p);
}
HRESULT CHVPDeinterlaceFace::put_StartWithEvenFrame(VARIANT_BOOL v) {
  return PutSwitch(&DeinterlaceSettings::StartWithEvenFrame, v);
}
HRESULT CHVPDeinterlaceFace::get_EnableROI(VARIANT_BOOL* p) { return GetFlag(&DeinterlaceSettings::EnableROI, p); }
HRESULT CHVPDeinterlaceFace::put_EnableROI(VARIANT_BOOL v) { return PutFlag(&DeinterlaceSettings::EnableROI, v); }

HRESULT CHVPDeinterlaceFace::get_ROILeft(LONG* p) { return GetLong(&DeinterlaceSettings::ROILeft, p); }
HRESULT CHVPDeinterlaceFace::get_ROITop(LONG* p) { return GetLong(&DeinterlaceSettings::ROITop, p); }
HRESULT CHVPDeinterlaceFace::get_ROIRight(LONG* p) { return GetLong(&DeinterlaceSettings::ROIRight, p); }
HRESULT CHVPDeinterlaceFace::get_ROIBottom(LONG* p) { return GetLong(&DeinterlaceSettings::ROIBottom, p); }

// Each edge is clamped against the stored opposite edge, so the order of calls matters when a
// region moves. From 0..100 to 200..300, setting left first turns 200 into 99; setting right to
// 300 first lets left take 200.
HRESULT CHVPDeinterlaceFace::put_ROILeft(LONG v) {
  m_settings.Modify([&](DeinterlaceSettings& s) {
    // With ROIRight at 720, an input of -5 becomes 0, 720 becomes 719 and 100 is kept.
    if (v < 0) v = 0;
    else if (v >= s.ROIRight) v = Minus1(s.ROIRight);
    s.ROILeft = v;
  });
  return S_OK;
}

HRESULT CHVPDeinterlaceFace::put_ROITop(LONG v) {
  m_settings.Modify([&](DeinterlaceSettings& s) {
    // The frame height plays no part here; the stored bottom edge alone limits the top from above.
    if (v < 0) v = 0;
    else if (v >= s.ROIBottom) v = Minus1(s.ROIBottom);
    s.ROITop = v;
  });
  return S_OK;
}

HRESULT CHVPDeinterlaceFace::put_ROIRight(LONG v) {
  // The host is asked before Modify, so the callback works on plain numbers and does not call out
  // of this class.
  const LONG width = m_host.FrameWidth();
  m_settings.Modify([&](DeinterlaceSettings& s) {
    // With ROILeft at 100 and a width of 720, an input of 50 becomes 101 and 800 becomes 720.
    if (v <= s.ROILeft) v = Plus1(s.ROILeft);
    else if (v > width) v = width;
    s.ROIRight = v;
  });
  return S_OK;
}

HRESULT CHVPDeinterlaceFace::put_ROIBottom(LONG v) {
  // The magnitude is needed because a top-down frame reports a negative height: against -1080, an
  // input of 500 would count as too large and be replaced by -1080.
  const LONG height = Magnitude(m_host.FrameHeight());
  m_settings.Modify([&](DeinterlaceSettings& s) {
    if (v <= s.ROITop) v = Plus1(s.ROITop);
    else if (v > height) v = height;
    s.ROIBottom = v;
  });
  return S_OK;
}

HRESULT CHVPDeinterlaceFace::get_EnableGlobalPattern(VARIANT_BOOL* p) {
  return GetFlag(&DeinterlaceSettings::EnableGlobalPattern, p);
}
HRESULT CHVPDeinterlaceFace::put_EnableGlobalPattern(VARIANT_BOOL v) {
  return PutFlag(&DeinterlaceSettings::EnableGlobalPattern, v);
}

HRESULT CHVPDeinterlaceFace::SetGlobalPattern(LONG preamble, LONG ignore, LONG deinterlace,
                                              VARIANT_BOOL deintPreamble) {
  // All four values go in with one Modify, so the pattern changes as a unit. The counts are stored
  // without a range check.
  m_settings.Modify([&](DeinterlaceSettings& s) {
    s.PreambleFrames = preamble;
    s.NoDeinterlaceFrames = ignore;
    s.DeinterlaceFrames = deinterlace;
    s.DeintPreamble = deintPreamble;
  });
  return S_OK;
}

HRESULT CHVPDeinterlaceFace::GetGlobalPattern(LONG* pPreamble, LONG* pIgnore, LONG* pDeinterlace,
                                              VARIANT_BOOL* pDeintPreamble) {
  // Each output is optional, but a call that asks for nothing is refused.
  if (!pPreamble && !pIgnore && !pDeinterlace && !pDeintPreamble) return E_POINTER;
  // One copy feeds all the outputs, so they belong to the same state even if another thread
  // changes the pattern meanwhile.
  const DeinterlaceSettings s = m_settings.Get();
  if (pPreamble) *pPreamble = s.PreambleFrames;
  if (pIgnore) *pIgnore = s.NoDeinterlaceFrames;
  if (pDeinterlace) *pDeinterlace = s.DeinterlaceFrames;
  if (pDeintPreamble) *pDeintPreamble = s.DeintPreamble;
  return S_OK;
}

// The list receives a copy of the current settings along with the index. A refused insertion is
// reported as S_FALSE, which is a success code, unlike the E_INVALIDARG of the other segment
// calls.
HRESULT CHVPDeinterlaceFace::AddSegment(LONG index) {
  return m_settings.Segments().InsertSegment(index, m_settings.Get()) ? S_OK : S_FALSE;
}

HRESULT CHVPDeinterlaceFace::RemoveSegment(LONG index) {
  SegmentList& list = m_settings.Segments();
  const LONG before = list.Count();
  // Valid indices run from 0 to before - 1; with three segments, 3 is already refused.
  if (before == 0 || index < 0 || index >= before) return E_INVALIDARG;
  // Another thread may have removed it meanwhile: the count tells whether this call did.
  return list.RemoveSegmentAt(index) < before ? S_OK : E_INVALIDARG;
}

HRESULT CHVPDeinterlaceFace::SetSegmentData(LONG index, LONG data) {
  // ModifySegment reports whether the index was found, and the callback makes the change, so no
  // separate lookup can go stale in between.
  return m_settings.Segments().ModifySegment(index, [&](SegmentData& s) { s.Data = data; })
             ? S_OK
             : E_INVALIDARG;
}

HRESULT CHVPDeinterlaceFace::GetSegmentData(LONG index, LONG* pData) {
  if (!pData) return E_POINTER;
  const auto segment = m_settings.Segments().FindSegment(index);
  if (!segment) return E_INVALIDARG;
  *pData = segment->Data;
  return S_OK;
}

HRESULT CHVPDeinterlaceFace::get_SegmentsCount(LONG* pCount) {
  if (!pCount) return E_POINTER;
  *pCount = m_settings.Segments().Count();
  return S_OK;
}

HRESULT CHVPDeinterlaceFace::get_SegmentsTimeFormat(SEGMENT_TIME_FORMAT* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = static_cast<SEGMENT_TIME_FORMAT>(m_settings.Get().SegmentsTimeFormat);
  return S_OK;
}

HRESULT CHVPDeinterlaceFace::put_SegmentsTimeFormat(SEGMENT_TIME_FORMAT v) {
  // An enum parameter can carry any integer a caller passes, so the value is compared with both
  // accepted formats before it is stored.
  if (v != SEGMENT_TIME_FORMAT_FRAME && v != SEGMENT_TIME_FORMAT_TIME) return E_INVALIDARG;
  m_settings.Modify([&](DeinterlaceSettings& s) { s.SegmentsTimeFormat = v; });
  return S_OK;
}

HRESULT CHVPDeinterlaceFace::GetSegmentStartTime(LONG index, LONG* pHours, LONG* pMinutes,
                                                 LONG* pSeconds, LONG* pMilliSeconds) {
  if (!pHours && !pMinutes && !pSeconds && !pMilliSeconds) return E_POINTER;
  const auto s = m_settings.Segments().FindSegment(index);
  if (!s) return E_INVALIDARG;
  if (pHours) *pHours = s->Hours;
  if (pMinutes) *pMinutes = s->Minutes;
  if (pSeconds) *pSeconds = s->Seconds;
  if (pMilliSeconds) *pMilliSeconds = s->MilliSeconds;
  return S_OK;
}

HRESULT CHVPDeinterlaceFace::SetSegmentStartTime(LONG index, LONG hours, LONG minutes,
                                                 LONG seconds, LONG milliSeconds) {
  // The largest accepted time is 999:59:59.999, which is 3599999999 milliseconds in all. Checking
  // comes before the lookup, so a bad time is refused without touching the list.
  if (hours < 0 || hours > 999 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59 ||
      milliSeconds < 0 || milliSeconds > 999)
    return E_INVALIDARG;
  const bool found = m_settings.Segments().ModifySegment(index, [&](SegmentData& s) {
    s.Hours = hours;
    s.Minutes = minutes;
    s.Seconds = seconds;
    s.MilliSeconds = milliSeconds;
    // The total is derived in the same callback as its parts, so the two stay in step. StartFrame
    // is not recalculated here.
    s.StartTimeMs = SegmentStartTimeToMs(hours, minutes, seconds, milliSeconds);
  });
  return found ? S_OK : E_INVALIDARG;
}

HRESULT CHVPDeinterlaceFace::GetSegmentStartFrame(LONG index, LONGLONG* pStartFrame) {
  if (!pStartFrame) return E_POINTER;
  const auto s = m_settings.Segments().FindSegment(index);
  if (!s) return E_INVALIDARG;
  *pStartFrame = s->StartFrame;
  return S_OK;
}

HRESULT CHVPDeinterlaceFace::SetSegmentStartFrame(LONG index, LONGLONG startFrame) {
  if (startFrame < 0 || startFrame > kMaxSegmentStartFrame) return E_INVALIDARG;
  // The rate is read once, before the list is entered, and the time is derived from it together
  // with the new frame number. A later put_FrameRate does not itself recalculate segments.
  const double rate = m_settings.Get().FrameRate;
  const bool found = m_settings.Segments().ModifySegment(index, [&](SegmentData& s) {
    s.StartFrame = startFrame;
    SegmentStartFrameToTime(s, rate);
  });
  return found ? S_OK : E_INVALIDARG;
}

HRESULT CHVPDeinterlaceFace::GetSegmentOperationMode(LONG index, SEGMENT_OPERATION_MODE* pMode) {
  if (!pMode) return E_POINTER;
  const auto s = m_settings.Segments().FindSegment(index);
  if (!s) return E_INVALIDARG;
  *pMode = static_cast<SEGMENT_OPERATION_MODE>(s->OperationMode);
  return S_OK;
}

HRESULT CHVPDeinterlaceFace::SetSegmentOperationMode(LONG index, SEGMENT_OPERATION_MODE mode) {
  if (mode != MODE_NO_DEINTERLACE && mode != MODE_DEINTERLACE_ALL && mode != MODE_DEINTERLACE_PATTERN)
    return E_INVALIDARG;
  return m_settings.Segments().ModifySegment(index, [&](SegmentData& s) { s.OperationMode = mode; })
             ? S_OK
             : E_INVALIDARG;
}

HRESULT CHVPDeinterlaceFace::GetSegmentPattern(LONG index, LONG* pPreamble, LONG* pIgnore,
                                               LONG* pDeinterlace, VARIANT_BOOL* pDeintPreamble) {
  if (!pPreamble && !pIgnore && !pDeinterlace && !pDeintPreamble) return E_POINTER;
  const auto s = m_settings.Segments().FindSegment(index);
  if (!s) return E_INVALIDARG;
  if (pPreamble) *pPreamble = s->PreambleFrames;
  if (pIgnore) *pIgnore = s->IgnoreFrames;
  if (pDeinterlace) *pDeinterlace = s->DeinterlaceFrames;
  if (pDeintPreamble) *pDeintPreamble = s->DeintPreamble;
  return S_OK;
}

HRESULT CHVPDeinterlaceFace::SetSegmentPattern(LONG index, LONG preamble, LONG ignore,
                                               LONG deinterlace, VARIANT_BOOL deintPreamble) {
  // Unlike times and modes, pattern counts are stored without a range check; the one failure is an
  // index that is not found.
  const bool found = m_settings.Segments().ModifySegment(index, [&](SegmentData& s) {
    s.PreambleFrames = preamble;
    s.IgnoreFrames = ignore;
    s.DeinterlaceFrames = deinterlace;
    s.DeintPreamble = deintPreamble;
  });
  return found ? S_OK : E_INVALIDARG;
}

HRESULT CHVPDeinterlaceFace::get_FrameRate(double* pFrameRate) {
  if (!pFrameRate) return E_POINTER;
  *pFrameRate = m_settings.Get().FrameRate;
  return S_OK;
}

HRESULT CHVPDeinterlaceFace::put_FrameRate(double v) {
  // The rate serves to convert a segment's start frame into a time, so zero and negative rates are
  // refused.
  if (v <= 0.0) return E_INVALIDARG;
  m_settings.Modify([&](DeinterlaceSettings& s) { s.FrameRate = v; });
  return S_OK;
}

HRESULT CHVPDeinterlaceFace::get_EnableProtectedArea(VARIANT_BOOL* p) {
  return GetFlag(&DeinterlaceSettings::EnableProtectedArea, p);
}
HRESULT CHVPDeinterlaceFace::put_EnableProtectedArea(VARIANT_BOOL v) {
  // Just VARIANT_TRUE counts as on here: an input of 1 is stored as VARIANT_FALSE, whereas
  // PutSwitch would take it as true.
  return PutFlag(&DeinterlaceSettings::EnableProtectedArea, v == VARIANT_TRUE ? VARIANT_TRUE : VARIANT_FALSE);
}

HRESULT CHVPDeinterlaceFace::SetProtectedAreaParams(LONG left, LONG right, LONG top, LONG bottom) {
  const LONG width = m_host.FrameWidth();
  const LONG height = Magnitude(m_host.FrameHeight());
  m_settings.Modify([&](DeinterlaceSettings& s) {
    // -1 means keep the stored edge. This is resolved before the clamps, so a kept edge is fitted
    // again to the present frame size.
    if (left == -1) left = s.ProtectedAreaLeft;
    if (right == -1) right = s.ProtectedAreaRight;
    if (top == -1) top = s.ProtectedAreaTop;
    if (bottom == -1) bottom = s.ProtectedAreaBottom;
    // Right and bottom are fixed first because left and top are limited by them. On a frame 720
    // wide, left 800 and right 900 become 719 and 720.
    const LONG r = right < width ? right : width;
    const LONG b = bottom < height ? bottom : height;
    LONG t = top < 0 ? 0 : top;
    if (t >= b) t = Minus1(b);
    LONG l = left < 0 ? 0 : left;
    if (l >= r) l = Minus1(r);
    s.ProtectedAreaLeft = l;
    s.ProtectedAreaRight = r;
    s.ProtectedAreaTop = t;
    s.ProtectedAreaBottom = b;
  });
  return S_OK;
}

// Unlike GetGlobalPattern, this accepts a call with all pointers null and still returns S_OK.
HRESULT CHVPDeinterlaceFace::GetProtectedAreaParams(LONG* pLeft, LONG* pRight, LONG* pTop,
                                                    LONG* pBottom) {
  const DeinterlaceSettings s = m_settings.Get();
  if (pLeft) *pLeft = s.ProtectedAreaLeft;
  if (pRight) *pRight = s.ProtectedAreaRight;
  if (pTop) *pTop = s.ProtectedAreaTop;
  if (pBottom) *pBottom = s.ProtectedAreaBottom;
  return S_OK;
}

HRESULT CHVPDeinterlaceFace::get_DeinterlaceSettingsImportState(VARIANT_BOOL* p) {
  return GetFlag(&DeinterlaceSettings::DeinterlaceSettingsImportState, p);
}
HRESULT CHVPDeinterlaceFace::put_DeinterlaceSettingsImportState(VARIANT_BOOL v) {
  return PutFlag(&DeinterlaceSettings::DeinterlaceSettingsImportState, v);
}
HRESULT CHVPDeinterlaceFace::get_ROISettingsImportState(VARIANT_BOOL* p) {
  return GetFlag(&DeinterlaceSettings::ROISettingsImportState, p);
}
HRESULT CHVPDeinterlaceFace::put_ROISettingsImportState(VARIANT_BOOL v) {
  return PutFlag(&DeinterlaceSettings::ROISettingsImportState,
                 v == VARIANT_TRUE ? VARIANT_TRUE : VARIANT_FALSE);
}
HRESULT CHVPDeinterlaceFace::get_AutoDeinterlace(VARIANT_BOOL* p) {
  return GetFlag(&DeinterlaceSettings::AutoDeinterlace, p);
}
HRESULT CHVPDeinterlaceFace::put_AutoDeinterlace(VARIANT_BOOL v) {
  return PutFlag(&DeinterlaceSettings::AutoDeinterlace, v);
}

HRESULT CHVPDeinterlaceFace::ResetToDefaults() {
  // Running is the one state that blocks a reset. A paused or stopped graph lets it through, and
  // so does a failure code from the host, since it differs from the running value.
  if (m_host.GetGraphState() == kGraphRunning) return VFW_E_WRONG_STATE;
  return m_settings.ResetToDefaults();
}
