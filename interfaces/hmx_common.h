// IHMXCommon1 / IHMXCommon: the automation interfaces shared by the filter family (settings
// import, export and storage; pins and formats by pin index). Declarations only.
#pragma once
#include "interfaces/module_guids.h"
#include "platform/com/dispatch.h"

// Declares the automation calls through which a host can save, restore and query a filter. Results
// come back through pointer parameters, and the HRESULT tells whether the call succeeded. Calls
// about a pin take its index, with one count getter for the input side and one for the output
// side. The bracketed dispatch identifiers run on without a gap into the derived interface.
// Declaration order sets the vtable, so moving or inserting a method breaks callers built against
// this layout.
struct IHMXCommon1 : public IDispatch {
  virtual HRESULT get_FilterName(BSTR* pName) = 0;                                   // [1]
  // By the automation convention an incoming BSTR stays the caller's to free, while one returned
  // through a pointer, as in get_FilterName, passes to the caller.
  virtual HRESULT ExportSettings(BSTR FileName) = 0;                                 // [2]
  virtual HRESULT ImportSettings(BSTR FileName) = 0;                                 // [3]
  virtual HRESULT LoadSettings() = 0;                                                // [4]
  virtual HRESULT CommitSettings() = 0;                                              // [5]
  // No length goes with the pointer, so an implementation has to know the extent of the block from
  // its content or from a fixed layout.
  virtual HRESULT LoadFromMemory(char* pMem) = 0;                                    // [6]
  virtual HRESULT WriteToMemory(char* pMem, LONG* lSize) = 0;                        // [7]
  virtual HRESULT get_FilterState(LONG* pVal) = 0;                                   // [8]
  virtual HRESULT get_InputPinsCount(LONG* pVal) = 0;                                // [9]
  virtual HRESULT get_OutputPinsCount(LONG* pVal) = 0;                               // [10]
  virtual HRESULT get_InputPinName(LONG nPinIndex, BSTR* pName) = 0;                 // [11]
  virtual HRESULT get_OutputPinName(LONG nPinIndex, BSTR* pName) = 0;                // [12]
  virtual HRESULT get_IsHALOInputPinConnected(LONG nPinIndex, VARIANT_BOOL* pVal) = 0;   // [13]
  virtual HRESULT get_IsHALOOutputPinConnected(LONG nPinIndex, VARIANT_BOOL* pVal) = 0;  // [14]
  virtual HRESULT get_InputPinStreamType(LONG nPinIndex, LONG* pVal) = 0;            // [15]
  virtual HRESULT get_OutputPinStreamType(LONG nPinIndex, LONG* pVal) = 0;           // [16]
  virtual HRESULT get_InWidth(LONG nPinIndex, LONG* pVal) = 0;                       // [17]
  virtual HRESULT get_InHeight(LONG nPinIndex, LONG* pVal) = 0;                      // [18]
  virtual HRESULT get_OutWidth(LONG nPinIndex, LONG* pVal) = 0;                      // [19]
  virtual HRESULT get_OutHeight(LONG nPinIndex, LONG* pVal) = 0;                     // [20]
  virtual HRESULT get_InBits(LONG nPinIndex, LONG* pVal) = 0;                        // [21]
  virtual HRESULT get_OutBits(LONG nPinIndex, LONG* pVal) = 0;                       // [22]
  virtual HRESULT get_InChannels(LONG nPinIndex, LONG* pVal) = 0;                    // [23]
  virtual HRESULT get_OutChannels(LONG nPinIndex, LONG* pVal) = 0;                   // [24]
  virtual HRESULT get_InBitsPerSample(LONG nPinIndex, LONG* pVal) = 0;               // [25]
  virtual HRESULT get_OutBitsPerSample(LONG nPinIndex, LONG* pVal) = 0;              // [26]
  virtual HRESULT get_InSamplesPerSec(LONG nPinIndex, LONG* pVal) = 0;               // [27]
  virtual HRESULT get_OutSamplesPerSec(LONG nPinIndex, LONG* pVal) = 0;              // [28]
};

// Inheritance puts the base slots first, so a pointer to this interface also serves as an
// IHMXCommon1 pointer. QueryInterface gains nothing from that: an implementation has to answer
// each interface identifier itself.
struct IHMXCommon : public IHMXCommon1 {
  virtual HRESULT get_InputAspectRatioX(LONG nPinIndex, LONG* AspectRatioX) = 0;     // [29]
  virtual HRESULT get_InputAspectRatioY(LONG nPinIndex, LONG* AspectRatioY) = 0;     // [30]
  virtual HRESULT get_InputPinStreamSubType(LONG nPinIndex, BSTR* pVal) = 0;         // [31]
};
