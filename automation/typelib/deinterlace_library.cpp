/*
 * Builds, as plain data, the description of the HVPDeinterlaceLib type library that the build step
 * writes out in binary form. Small helpers make the type, parameter and function specs;
 * DeinterlaceFuncs, Common1Funcs and CommonFuncs gather them per interface, and
 * DeinterlaceLibrarySpec wraps those lists in interfaces, adds two enumerations and a coclass, and
 * returns the whole by value. Types refer to one another by name, so a base, an implemented
 * interface or a parameter type has to be spelled as in its definition. Ids, parameter flags and
 * help texts are what clients read from the library, so changing them shows outside the module.
 */
#include "automation/typelib/deinterlace_library.h"

#include <string>
#include <utility>

#include "interfaces/module_guids.h"

namespace hvp::automation {

using oleaut::ElemSpec;
using oleaut::FuncSpec;
using oleaut::ParamSpec;
using oleaut::TypeSpec;

namespace {

// PARAMFLAG_NONE is zero, so the parameter carries no direction at all. That is not the same as
// [in], and the two must not be swapped if the written library is to stay the same.
constexpr USHORT kNone = PARAMFLAG_NONE;
constexpr USHORT kIn = PARAMFLAG_FIN;
constexpr USHORT kOut = PARAMFLAG_FOUT;
// Two bits together, 2 | 8 = 10. Automation clients such as scripts receive a parameter flagged
// like this as the value of the call instead of passing it as an argument.
constexpr USHORT kRetval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;

// Serves both as the name of the enumeration in lib.types and as the reference to it from
// parameters, so the two cannot drift apart.
const char* const kModeEnum = "sSEGMENT_OPERATION_MODE";
const char* const kTimeFormatEnum = "sSEGMENT_TIME_FORMAT";

// The count is the number of indirections: Long() describes a LONG passed by value, Long(1) a
// LONG* that the callee fills. The last field, a type name, stays empty because the VARTYPE
// already says everything.
ElemSpec Long(int pointers = 0) { return {VT_I4, pointers, {}}; }
ElemSpec Bool(int pointers = 0) { return {VT_BOOL, pointers, {}}; }
ElemSpec Double(int pointers = 0) { return {VT_R8, pointers, {}}; }
ElemSpec Int64(int pointers = 0) { return {VT_I8, pointers, {}}; }
ElemSpec String(int pointers = 0) { return {VT_BSTR, pointers, {}}; }
// The pointer is built in: VT_I1 with one indirection is char*, the type of pMem in LoadFromMemory
// and WriteToMemory. Nothing in the description tells a client how long the buffer is.
ElemSpec Bytes() { return {VT_I1, 1, {}}; }
// VT_USERDEFINED does not say which type is meant; the name does, so it must equal the name of a
// type in the library.
ElemSpec Enum(const char* name, int pointers = 0) { return {VT_USERDEFINED, pointers, name}; }

// Both halves of a property pass through here with the same name and id, and kind is what tells
// the getter from the setter. Optional function flags default to 0, meaning visible and
// unrestricted.
FuncSpec Func(std::string name, MEMBERID id, INVOKEKIND kind, std::vector<ParamSpec> params,
              std::string help, WORD flags = 0) {
  FuncSpec f;
  f.name = std::move(name);
  f.memid = id;
  f.invkind = kind;
  f.params = std::move(params);
  f.help = std::move(help);
  f.flags = flags;
  return f;
}

// The members of IHVPDeinterlace: getters [out, retval], setters one unnamed [in].
class DeinterlaceMembers {
 public:
  std::vector<FuncSpec> funcs;

  // The type must already include the pointer, as in Long(1), because nothing is added here; Prop
  // adds it for its callers.
  void Get(const char* name, MEMBERID id, ElemSpec type, const char* param = "pVal", WORD flags = 0) {
    funcs.push_back(Func(name, id, INVOKE_PROPERTYGET, {{param, type, kRetval}}, Help("property ", name), flags));
  }
  void Put(const char* name, MEMBERID id, ElemSpec type, WORD flags = 0) {
    funcs.push_back(Func(name, id, INVOKE_PROPERTYPUT, {{"", type, kIn}}, Help("property ", name), flags));
  }
  // Takes the value type and derives the getter's pointer from it. Prop("Enabled", 1, Bool())
  // appends a getter with pVal as VT_BOOL and one pointer, then a setter with VT_BOOL and none,
  // both under id 1. The parameter name goes to the getter alone, while the flags go to both.
  void Prop(const char* name, MEMBERID id, ElemSpec type, const char* param = "pVal", WORD flags = 0) {
    ElemSpec pointer = type;
    ++pointer.pointers;
    Get(name, id, pointer, param, flags);
    Put(name, id, type, flags);
  }
  // Empty help is replaced by "method " and the name; text given by the caller is taken as it
  // stands.
  void Method(const char* name, MEMBERID id, std::vector<ParamSpec> params, std::string help = {}) {
    funcs.push_back(Func(name, id, INVOKE_FUNC, std::move(params), help.empty() ? Help("method ", name) : help));
  }

 private:
  static std::string Help(const char* prefix, const char* name) { return std::string(prefix) + name; }
};

// The ids run from 1 to 43 without gaps. 17 of them are read-write properties with two entries
// each, so the list holds 43 + 17 = 60 functions. Clients may have stored these ids, so a new
// member needs a fresh number and existing ones must keep theirs.
std::vector<FuncSpec> DeinterlaceFuncs() {
  DeinterlaceMembers m;
  m.Prop("Enabled", 1, Bool());
  m.Prop("Even", 2, Bool());
  m.Prop("Resize", 3, Bool());
  m.Get("IsHALOInputPinConnected", 4, Bool(1));
  m.Get("IsHALOOutputPinConnected", 5, Bool(1));
  m.Get("InWidth", 6, Long(1));
  m.Get("InHeight", 7, Long(1));
  m.Get("OutWidth", 8, Long(1));
  m.Get("OutHeight", 9, Long(1));
  m.Get("InBits", 10, Long(1));
  m.Get("OutBits", 11, Long(1));
  m.Prop("DoubleFrameRate", 12, Bool());
  m.Prop("StartWithEvenFrame", 13, Bool());
  m.Prop("EnableROI", 14, Bool());
  m.Prop("ROILeft", 15, Long());
  m.Prop("ROITop", 16, Long());
  m.Prop("ROIRight", 17, Long());
  m.Prop("ROIBottom", 18, Long());
  m.Prop("EnableGlobalPattern", 19, Bool(), "pDintPre");
  // These parameters have no direction flags, so a pointer is the one sign of an output, as in
  // GetGlobalPattern below. The protected area methods further down do carry [in] and [out].
  m.Method("SetGlobalPattern", 20,
           {{"PreambleFrames", Long(), kNone}, {"NoDeinterlaceFrames", Long(), kNone},
            {"DeinterlaceFrames", Long(), kNone}, {"DeintPreamble", Bool(), kNone}});
  m.Method("GetGlobalPattern", 21,
           {{"pPreambleFrames", Long(1), kNone}, {"pNoDeinterlaceFrames", Long(1), kNone},
            {"pDeinterlaceFrames", Long(1), kNone}, {"pDeintPreamble", Bool(1), kNone}});
  // The help is spelled out because it ends in a space, which the default text would not have.
  m.Method("AddSegment", 22, {{"Index", Long(), kNone}}, "method AddSegment ");
  m.Method("RemoveSegment", 23, {{"Index", Long(), kNone}});
  m.Method("SetSegmentData", 24, {{"Index", Long(), kNone}, {"SegmentData", Long(), kNone}});
  m.Method("GetSegmentData", 25, {{"Index", Long(), kNone}, {"pSegmentData", Long(1), kNone}});
  // Pushed directly because Get would flag pCount as [out, retval], while this getter is described
  // without any flags.
  m.funcs.push_back(Func("SegmentsCount", 26, INVOKE_PROPERTYGET, {{"pCount", Long(1), kNone}},
                         "property SegmentsCount"));
  m.Prop("SegmentsTimeFormat", 27, Enum(kTimeFormatEnum));
  m.Method("GetSegmentStartTime", 28,
           {{"Index", Long(), kNone}, {"pHours", Long(1), kNone}, {"pMinutes", Long(1), kNone},
            {"pSeconds", Long(1), kNone}, {"pMilliSeconds", Long(1), kNone}});
  m.Method("SetSegmentStartTime", 29,
           {{"Index", Long(), kNone}, {"Hours", Long(), kNone}, {"Minutes", Long(), kNone},
            {"Seconds", Long(), kNone}, {"MilliSeconds", Long(), kNone}});
  // Frame numbers are 64-bit (VT_I8), whereas the segment index stays a 32-bit LONG.
  m.Method("GetSegmentStartFrame", 30, {{"Index", Long(), kNone}, {"pStartFrame", Int64(1), kNone}});
  m.Method("SetSegmentStartFrame", 31, {{"Index", Long(), kNone}, {"StartFrame", Int64(), kNone}});
  m.Method("GetSegmentOperationMode", 32,
           {{"Index", Long(), kNone}, {"pOperationMode", Enum(kModeEnum, 1), kNone}});
  m.Method("SetSegmentOperationMode", 33,
           {{"Index", Long(), kNone}, {"OperationMode", Enum(kModeEnum), kNone}});
  m.Method("GetSegmentPattern", 34,
           {{"Index", Long(), kNone}, {"pPreambleFrames", Long(1), kNone}, {"pIgnoreFrames", Long(1), kNone},
            {"pDeinterlaceFrames", Long(1), kNone}, {"pDeintPreamble", Bool(1), kNone}});
  m.Method("SetSegmentPattern", 35,
           {{"Index", Long(), kNone}, {"PreambleFrames", Long(), kNone}, {"IgnoreFrames", Long(), kNone},
            {"DeinterlaceFrames", Long(), kNone}, {"DeintPreamble", Bool(), kNone}});
  // FUNCFLAG_FHIDDEN asks browsers not to display the property; it remains callable. Prop sets it
  // on getter and setter alike.
  m.Prop("FrameRate", 36, Double(), "pFrameRate", FUNCFLAG_FHIDDEN);
  m.Prop("EnableProtectedArea", 37, Bool());
  m.Method("SetProtectedAreaParams", 38,
           {{"Left", Long(), kIn}, {"Right", Long(), kIn}, {"Top", Long(), kIn}, {"Bottom", Long(), kIn}});
  m.Method("GetProtectedAreaParams", 39,
           {{"Left", Long(1), kOut}, {"Right", Long(1), kOut}, {"Top", Long(1), kOut}, {"Bottom", Long(1), kOut}});
  m.Prop("DeinterlaceSettingsImportState", 40, Bool(), "pNew", FUNCFLAG_FHIDDEN);
  m.Prop("ROISettingsImportState", 41, Bool(), "pNew", FUNCFLAG_FHIDDEN);
  m.Prop("AutoDeinterlace", 42, Bool(), "pNew");
  m.Method("ResetToDefaults", 43, {});
  return m.funcs;
}

// The shared family members: each getter with its own parameters and help text.
FuncSpec CommonGet(const char* name, MEMBERID id, std::vector<ParamSpec> params, const char* help) {
  return Func(name, id, INVOKE_PROPERTYGET, std::move(params), help);
}
FuncSpec CommonMethod(const char* name, MEMBERID id, std::vector<ParamSpec> params, const char* help) {
  return Func(name, id, INVOKE_FUNC, std::move(params), help);
}
// Covers the common shape of a getter for one pin: InWidth becomes nPinIndex as LONG [in] and pVal
// as LONG* [out, retval]. The type passed in must include the pointer.
FuncSpec PinGet(const char* name, MEMBERID id, ElemSpec type, const char* help) {
  return CommonGet(name, id, {{"nPinIndex", Long(), kIn}, {"pVal", type, kRetval}}, help);
}

// The entries follow the order in which CHMXCommonFace declares its overrides, with ids 1 to 28.
// The pin name getters do not use PinGet because their result is called pName and is [out] without
// retval.
std::vector<FuncSpec> Common1Funcs() {
  return {
      CommonGet("FilterName", 1, {{"pName", String(1), kOut}},
                "property FilterName, returns the name of this filter"),
      CommonMethod("ExportSettings", 2, {{"FileName", String(), kIn}},
                   "method ExportSettings, write filter settings to INI file"),
      CommonMethod("ImportSettings", 3, {{"FileName", String(), kIn}},
                   "method ImportSettings, read filter settings form INI file"),
      CommonMethod("LoadSettings", 4, {}, "method LoadSettings, read filter settings from registry"),
      CommonMethod("CommitSettings", 5, {}, "method CommitSettings, write filter settings to registry"),
      CommonMethod("LoadFromMemory", 6, {{"pMem", Bytes(), kIn}},
                   "method LoadFromMemory, read filter settings from memory buffer"),
      CommonMethod("WriteToMemory", 7, {{"pMem", Bytes(), kIn}, {"lSize", Long(1), kRetval}},
                   "method WriteToMemory, write filter settings to memory buffer"),
      CommonGet("FilterState", 8, {{"pVal", Long(1), kRetval}},
                "property FilterState, return the current filter state"),
      CommonGet("InputPinsCount", 9, {{"pVal", Long(1), kRetval}},
                "property InputPinsCount, number of input pins on this filter"),
      CommonGet("OutputPinsCount", 10, {{"pVal", Long(1), kRetval}},
                "property OutputPinsCount, number of output pins on this filter"),
      CommonGet("InputPinName", 11, {{"nPinIndex", Long(), kIn}, {"pName", String(1), kOut}},
                "property InputPinName, return the name of the specified input pin"),
      CommonGet("OutputPinName", 12, {{"nPinIndex", Long(), kIn}, {"pName", String(1), kOut}},
                "property OutputPinName, return the name of the specified output pin"),
      PinGet("IsHALOInputPinConnected", 13, Bool(1),
             "property IsHALOInputPinConnected, check input pin connection state"),
      PinGet("IsHALOOutputPinConnected", 14, Bool(1),
             "property IsHALOOutputPinConnected, check output pin connection state"),
      PinGet("InputPinStreamType", 15, Long(1),
             "property InputPinStreamType, check the type handled by this input pin"),
      PinGet("OutputPinStreamType", 16, Long(1),
             "property OutputPinStreamType, check the type handled by this Output pin"),
      PinGet("InWidth", 17, Long(1),
             "property InWidth, return input width for the specified input pin (video only)"),
      PinGet("InHeight", 18, Long(1),
             "property InHeight, return input height for the specified input pin (video only)"),
      PinGet("OutWidth", 19, Long(1),
             "property OutWidth, return output width for the specified output pin (video only)"),
      PinGet("OutHeight", 20, Long(1),
             "property OutHeight, return output height for the specified output pin (video only)"),
      PinGet("InBits", 21, Long(1),
             "property InBits, number of pits per pixel from the specified input pin (video only)"),
      PinGet("OutBits", 22, Long(1),
             "property OutBits, number of pits per pixel from the specified output pin (video only)"),
      PinGet("InChannels", 23, Long(1),
             "property InChannels, number of channels from the specified input pin (audio only)"),
      PinGet("OutChannels", 24, Long(1),
             "property OutChannels, number of channels from the specified output pin (audio only)"),
      PinGet("InBitsPerSample", 25, Long(1),
             "property InBitsPerSample, number of pits per audio sample (audio only)"),
      PinGet("OutBitsPerSample", 26, Long(1),
             "property OutBitsPerSample, number of pits per audio sample (audio only)"),
      PinGet("InSamplesPerSec", 27, Long(1),
             "property InSamplesPerSec, Samples Per Second from the specified input pin (audio only)"),
      PinGet("OutSamplesPerSec", 28, Long(1),
             "property OutSamplesPerSec, Samples Per Second from the specified output pin (audio only)"),
  };
}

// Numbering goes on at 29 because IHMXCommon inherits the members of IHMXCommon1 and dispatch sees
// them as one set; starting again at 1 would collide with FilterName. The aspect ratio getters are
// written out because their parameters have no flags, which PinGet would add.
std::vector<FuncSpec> CommonFuncs() {
  return {
      CommonGet("InputAspectRatioX", 29, {{"nPinIndex", Long(), kNone}, {"AspectRatioX", Long(1), kNone}},
                "property InputAspectRatioX, the X (width) part of the aspect ratio for the passed input pin"),
      CommonGet("InputAspectRatioY", 30, {{"nPinIndex", Long(), kNone}, {"AspectRatioY", Long(1), kNone}},
                "property InputAspectRatioY, the Y (height) part of the aspect ratio for the passed input pin"),
      PinGet("InputPinStreamSubType", 31, String(1),
             "property InputPinStreamSubType, the stream subtype for the passed input pin"),
  };
}

// The base is given by name, and funcs lists just the members the interface adds, not the
// inherited ones.
TypeSpec Interface(const char* name, const GUID& iid, const char* base, std::vector<FuncSpec> funcs,
                   const char* help = "") {
  TypeSpec t;
  t.kind = TKIND_INTERFACE;
  t.name = name;
  t.guid = iid;
  t.flags = TYPEFLAG_FDISPATCHABLE;  // derived from IDispatch; neither dual nor oleautomation
  t.help = help;
  t.impls = {{base, 0}};
  t.funcs = std::move(funcs);
  return t;
}

// Leaves the GUID and flags at their defaults; the enumerations are referred to by name.
TypeSpec Enumeration(const char* name, std::vector<oleaut::EnumValueSpec> values) {
  TypeSpec t;
  t.kind = TKIND_ENUM;
  t.name = name;
  t.values = std::move(values);
  return t;
}

}  // namespace

oleaut::LibrarySpec DeinterlaceLibrarySpec() {
  oleaut::LibrarySpec lib;
  lib.name = "HVPDeinterlaceLib";
  lib.libid = LIBID_HVPDeinterlaceLib;
  lib.lcid = kDeinterlaceLibraryLcid;
  // Marks the library as one for 32-bit Windows, whose pointers take four bytes.
  lib.syskind = SYS_WIN32;
  // The library's version is 1.0; the 2.0 in the help text is descriptive text and separate from
  // it.
  lib.majorVersion = 1;
  lib.minorVersion = 0;
  lib.help = "HALO Video Deinterlace Filter (2.0) Library";
  // IDispatch, the base of IHVPDeinterlace and IHMXCommon1, is not defined in lib.types and comes
  // from this import.
  lib.imports = {oleaut::StdOleImport()};

  TypeSpec coclass;
  coclass.kind = TKIND_COCLASS;
  coclass.name = "HVPDeinterlace";
  coclass.guid = CLSID_HVPDeinterlace;
  coclass.flags = TYPEFLAG_FCANCREATE;
  coclass.help = "HALO Video Deinterlace Filter (2.0)";
  // The default flag makes IHVPDeinterlace the interface a client gets when it names just the
  // class. IHMXCommon is listed as a further one, and IHMXCommon1 is reached as its base.
  coclass.impls = {{"IHVPDeinterlace", IMPLTYPEFLAG_FDEFAULT}, {"IHMXCommon", 0}};

  // The order is not one of definition before use: the coclass names IHMXCommon, which comes last.
  // Positions in this list matter to anything that looks types up by index, so append new types at
  // the end.
  lib.types = {
      Enumeration(kModeEnum, {{"MODE_NO_DEINTERLACE", 0, {}},
                              {"MODE_DEINTERLACE_ALL", 1, {}},
                              {"MODE_DEINTERLACE_PATTERN", 2, {}}}),
      Enumeration(kTimeFormatEnum, {{"SEGMENT_TIME_FORMAT_FRAME", 0, {}}, {"SEGMENT_TIME_FORMAT_TIME", 1, {}}}),
      Interface("IHVPDeinterlace", IID_IHVPDeinterlace, "IDispatch", DeinterlaceFuncs(),
                "IHVPDeinterlace interface"),
      coclass,
      Interface("IHMXCommon1", IID_IHMXCommon1, "IDispatch", Common1Funcs()),
      Interface("IHMXCommon", IID_IHMXCommon, "IHMXCommon1", CommonFuncs()),
  };
  return lib;
}

}  // namespace hvp::automation
