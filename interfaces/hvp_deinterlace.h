// IHVPDeinterlace: the automation interface of the deinterlacing settings. Declaration only: the
// filter implements it, the settings stores restore settings through it. Members in vtable order,
// with their dispatch identifiers; LONG is the type library's 32-bit long.
#pragma once
#include "interfaces/module_guids.h"
#include "interfaces/segment_modes.h"
#include "platform/com/dispatch.h"

// Gives clients one COM face for reading and changing how frames are deinterlaced: simple switches
// and numbers as properties, grouped values as methods. Segments are addressed by index, and a
// client adds one before filling in its mode, pattern, data and start. The settings page follows
// this path in both directions, reading everything on connection and writing it back on Apply. A
// getter and its setter take two vtable slots but share one dispatch identifier, so slot positions
// and identifiers drift apart and neither can be derived from the other.
struct IHVPDeinterlace : public IDispatch {
  // Both accessors carry identifier 1, and IDispatch::Invoke tells a read from a write by its
  // flags. VARIANT_TRUE is -1, not 1, so a caller passes the named constants instead of a C++
  // bool.
  virtual HRESULT get_Enabled(VARIANT_BOOL* pVal) = 0;                     // [1]
  virtual HRESULT put_Enabled(VARIANT_BOOL newVal) = 0;                    // [1]
  virtual HRESULT get_Even(VARIANT_BOOL* pVal) = 0;                        // [2]
  virtual HRESULT put_Even(VARIANT_BOOL newVal) = 0;                       // [2]
  virtual HRESULT get_Resize(VARIANT_BOOL* pVal) = 0;                      // [3]
  virtual HRESULT put_Resize(VARIANT_BOOL newVal) = 0;                     // [3]
  // Identifiers 4 to 11 have a getter only: they report on the connection and its formats, and a
  // client cannot set them here.
  virtual HRESULT get_IsHALOInputPinConnected(VARIANT_BOOL* pVal) = 0;     // [4]
  virtual HRESULT get_IsHALOOutputPinConnected(VARIANT_BOOL* pVal) = 0;    // [5]
  virtual HRESULT get_InWidth(LONG* pVal) = 0;                             // [6]
  virtual HRESULT get_InHeight(LONG* pVal) = 0;                            // [7]
  virtual HRESULT get_OutWidth(LONG* pVal) = 0;                            // [8]
  virtual HRESULT get_OutHeight(LONG* pVal) = 0;                           // [9]
  virtual HRESULT get_InBits(LONG* pVal) = 0;                              // [10]
  virtual HRESULT get_OutBits(LONG* pVal) = 0;                             // [11]
  virtual HRESULT get_DoubleFrameRate(VARIANT_BOOL* pVal) = 0;             // [12]
  virtual HRESULT put_DoubleFrameRate(VARIANT_BOOL newVal) = 0;            // [12]
  virtual HRESULT get_StartWithEvenFrame(VARIANT_BOOL* pVal) = 0;          // [13]
  virtual HRESULT put_StartWithEvenFrame(VARIANT_BOOL newVal) = 0;         // [13]
  virtual HRESULT get_EnableROI(VARIANT_BOOL* pVal) = 0;                   // [14]
  virtual HRESULT put_EnableROI(VARIANT_BOOL newVal) = 0;                  // [14]
  virtual HRESULT get_ROILeft(LONG* pVal) = 0;                             // [15]
  virtual HRESULT put_ROILeft(LONG newVal) = 0;                            // [15]
  virtual HRESULT get_ROITop(LONG* pVal) = 0;                              // [16]
  virtual HRESULT put_ROITop(LONG newVal) = 0;                             // [16]
  virtual HRESULT get_ROIRight(LONG* pVal) = 0;                            // [17]
  virtual HRESULT put_ROIRight(LONG newVal) = 0;                           // [17]
  virtual HRESULT get_ROIBottom(LONG* pVal) = 0;                           // [18]
  virtual HRESULT put_ROIBottom(LONG newVal) = 0;                          // [18]
  virtual HRESULT get_EnableGlobalPattern(VARIANT_BOOL* pDintPre) = 0;     // [19]
  virtual HRESULT put_EnableGlobalPattern(VARIANT_BOOL newVal) = 0;        // [19]
  // The four values travel in one call, so a client always hands over a complete pattern. Three
  // neighbouring parameters are LONG, and swapping the two frame counts would compile without a
  // word.
  virtual HRESULT SetGlobalPattern(LONG PreambleFrames, LONG NoDeinterlaceFrames,
                                   LONG DeinterlaceFrames, VARIANT_BOOL DeintPreamble) = 0;  // [20]
  virtual HRESULT GetGlobalPattern(LONG* pPreambleFrames, LONG* pNoDeinterlaceFrames,
                                   LONG* pDeinterlaceFrames, VARIANT_BOOL* pDeintPreamble) = 0;  // [21]
  // The settings page rebuilds the list by adding at indices 0, 1, 2 and so on, setting up each
  // segment before adding the next.
  virtual HRESULT AddSegment(LONG Index) = 0;                                         // [22]
  // The settings page empties the list by removing index 0 as often as there are segments, so an
  // implementation has to move the later ones down after each removal.
  virtual HRESULT RemoveSegment(LONG Index) = 0;                                      // [23]
  // The value is 32 bits wide, so it cannot carry a pointer in a 64-bit process.
  virtual HRESULT SetSegmentData(LONG Index, LONG SegmentData) = 0;                   // [24]
  virtual HRESULT GetSegmentData(LONG Index, LONG* pSegmentData) = 0;                 // [25]
  virtual HRESULT get_SegmentsCount(LONG* pCount) = 0;                                // [26]
  // A segment's start can be given as a time or as a frame number. This format applies to all
  // segments together, and the settings page writes only the kind of start it selects.
  virtual HRESULT get_SegmentsTimeFormat(SEGMENT_TIME_FORMAT* pVal) = 0;              // [27]
  virtual HRESULT put_SegmentsTimeFormat(SEGMENT_TIME_FORMAT newVal) = 0;             // [27]
  virtual HRESULT GetSegmentStartTime(LONG Index, LONG* pHours, LONG* pMinutes, LONG* pSeconds,
                                      LONG* pMilliSeconds) = 0;                       // [28]
  virtual HRESULT SetSegmentStartTime(LONG Index, LONG Hours, LONG Minutes, LONG Seconds,
                                      LONG MilliSeconds) = 0;                         // [29]
  // Frame numbers are 64-bit here, unlike the LONG counts of the patterns, so a client must not
  // keep one in a LONG.
  virtual HRESULT GetSegmentStartFrame(LONG Index, LONGLONG* pStartFrame) = 0;        // [30]
  virtual HRESULT SetSegmentStartFrame(LONG Index, LONGLONG StartFrame) = 0;          // [31]
  virtual HRESULT GetSegmentOperationMode(LONG Index,
                                          SEGMENT_OPERATION_MODE* pOperationMode) = 0;  // [32]
  virtual HRESULT SetSegmentOperationMode(LONG Index, SEGMENT_OPERATION_MODE OperationMode) = 0;  // [33]
  // The order matches GetGlobalPattern: preamble, frames left alone, frames deinterlaced, then
  // whether the preamble is deinterlaced.
  virtual HRESULT GetSegmentPattern(LONG Index, LONG* pPreambleFrames, LONG* pIgnoreFrames,
                                    LONG* pDeinterlaceFrames, VARIANT_BOOL* pDeintPreamble) = 0;  // [34]
  virtual HRESULT SetSegmentPattern(LONG Index, LONG PreambleFrames, LONG IgnoreFrames,
                                    LONG DeinterlaceFrames, VARIANT_BOOL DeintPreamble) = 0;  // [35]
  virtual HRESULT get_FrameRate(double* pFrameRate) = 0;                              // [36]
  virtual HRESULT put_FrameRate(double newVal) = 0;                                   // [36]
  virtual HRESULT get_EnableProtectedArea(VARIANT_BOOL* pVal) = 0;                    // [37]
  virtual HRESULT put_EnableProtectedArea(VARIANT_BOOL newVal) = 0;                   // [37]
  // The order is left, right, top, bottom, not the left, top, right, bottom of a RECT or of the
  // ROI properties above. All four are LONG, so the compiler does not notice a mix-up.
  virtual HRESULT SetProtectedAreaParams(LONG Left, LONG Right, LONG Top, LONG Bottom) = 0;  // [38]
  virtual HRESULT GetProtectedAreaParams(LONG* Left, LONG* Right, LONG* Top, LONG* Bottom) = 0;  // [39]
  // Works as a signal to the settings page: when it reads true on activation, the page reloads its
  // copy and then puts it back to false.
  virtual HRESULT get_DeinterlaceSettingsImportState(VARIANT_BOOL* pNew) = 0;         // [40]
  virtual HRESULT put_DeinterlaceSettingsImportState(VARIANT_BOOL newVal) = 0;        // [40]
  virtual HRESULT get_ROISettingsImportState(VARIANT_BOOL* pNew) = 0;                 // [41]
  virtual HRESULT put_ROISettingsImportState(VARIANT_BOOL newVal) = 0;                // [41]
  virtual HRESULT get_AutoDeinterlace(VARIANT_BOOL* pNew) = 0;                        // [42]
  virtual HRESULT put_AutoDeinterlace(VARIANT_BOOL newVal) = 0;                       // [42]
  virtual HRESULT ResetToDefaults() = 0;                                              // [43]
};
