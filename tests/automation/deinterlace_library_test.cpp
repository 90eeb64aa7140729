// The type library that the built module carries, read back with LoadTypeLib from the module
// file: library attributes, the import of the standard library, the enumerations, the coclass,
// the three interfaces and every member's kind, id, flags, parameters and help text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interfaces/module_guids.h"
#include "platform/oleaut/module_resource.h"
#include "platform/oleaut/typelib_data.h"
#include "tests/automation/dispatch_test_support.h"

namespace hvp::test {
namespace {

// Text read from one GetDocumentation call, copied out of the BSTRs so it outlives them.
struct Doc {
  std::string name, help, helpFile;
  bool helpFileNull = true;
  DWORD context = 0;
};

// Pass MEMBERID_NIL for the type's own text, or a member id for that member's. The three strings
// belong to the caller, so they are copied first and freed before returning.
Doc Documentation(ITypeInfo* info, MEMBERID memid) {
  BSTR name = nullptr, help = nullptr, file = nullptr;
  Doc d;
  EXPECT_EQ(info->GetDocumentation(memid, &name, &help, &d.context, &file), S_OK);
  d.name = Utf8FromBstr(name);
  d.help = Utf8FromBstr(help);
  // A null BSTR and an empty one both count as no help file.
  d.helpFileNull = file == nullptr || SysStringLen(file) == 0;
  SysFreeString(name);
  SysFreeString(help);
  SysFreeString(file);
  return d;
}

// Turns a type descriptor into the short text used in the expected tables. Pointers recurse and
// add a star on the way out, so a VT_PTR to VT_BSTR gives "BSTR*". The info must be the one the
// descriptor came from, because a user-defined type is stored as a reference handle that has
// meaning only there.
std::string TypeText(ITypeInfo* info, const TYPEDESC& t) {
  switch (t.vt) {
    case VT_PTR: return TypeText(info, *t.lptdesc) + "*";
    case VT_I4: return "I4";
    case VT_BOOL: return "BOOL";
    case VT_R8: return "R8";
    case VT_I8: return "I8";
    case VT_I1: return "I1";
    case VT_BSTR: return "BSTR";
    case VT_HRESULT: return "HRESULT";
    case VT_USERDEFINED: {
      ComPtr<ITypeInfo> ref;
      // An unresolved reference gives "?", which no expected line contains, so it surfaces as a
      // text mismatch.
      if (FAILED(info->GetRefTypeInfo(t.hreftype, &ref))) return "?";
      return Name(ref.get(), MEMBERID_NIL);
    }
    // A type without a case keeps its number, so VT_UI4 (19) prints as "vt19" and the failing
    // comparison shows what was found.
    default: return "vt" + std::to_string(t.vt);
  }
}

// "get Name[id] hidden (pName TYPE* out,retval, ...) 'help'". GetNames answers a property put's
// id with its getter's names, so a put's parameter names come from the library's own record.
std::string Describe(ITypeInfo* info, const FUNCDESC& fd, const oleaut::TlFunc& record) {
  // Slot 0 takes the member's name and the slots after it the parameter names, hence one more than
  // cParams. The null fill matters: slots GetNames leaves alone are later handed to SysFreeString,
  // which accepts null.
  std::vector<BSTR> names(static_cast<size_t>(fd.cParams) + 1, nullptr);
  // Receives how many names were returned. The name of parameter p sits at p + 1, so it is used
  // only while p + 1 is below this count; otherwise the parameter is printed without a name.
  UINT count = 0;
  EXPECT_EQ(info->GetNames(fd.memid, names.data(), static_cast<UINT>(names.size()), &count), S_OK);
  // Whatever is neither a property get nor a property put is written as "func".
  std::string s = fd.invkind == INVOKE_PROPERTYGET ? "get " : fd.invkind == INVOKE_PROPERTYPUT ? "put " : "func ";
  s += Utf8FromBstr(names[0]) + "[" + std::to_string(fd.memid) + "]";
  // Tests for equality, not for the bit: "hidden" appears only when it is the sole flag. Hidden
  // (64) combined with a flag of value 1 would print " flags65", so an unexpected extra flag can't
  // pass as plain hidden.
  if (fd.wFuncFlags == FUNCFLAG_FHIDDEN) s += " hidden";
  else if (fd.wFuncFlags != 0) s += " flags" + std::to_string(fd.wFuncFlags);
  // HRESULT is the normal return type and is left out; another type would add text that the
  // expected lines lack.
  if (fd.elemdescFunc.tdesc.vt != VT_HRESULT) s += " returns " + TypeText(info, fd.elemdescFunc.tdesc);
  s += " (";
  for (SHORT p = 0; p < fd.cParams; ++p) {
    if (p) s += ", ";
    // A property put's value is unnamed; GetNames gives no name for it.
    const std::string param = fd.invkind == INVOKE_PROPERTYPUT
                                  ? record.params.at(static_cast<size_t>(p)).name
                                  : static_cast<UINT>(p) + 1 < count ? Utf8FromBstr(names[static_cast<size_t>(p) + 1])
                                                                     : std::string();
    // An unnamed parameter leaves just its type, as in "(BOOL in)" for a put.
    if (!param.empty()) s += param + " ";
    s += TypeText(info, fd.lprgelemdescParam[p].tdesc);
    const USHORT f = fd.lprgelemdescParam[p].paramdesc.wParamFlags;
    std::string flags;
    if (f & PARAMFLAG_FIN) flags += ",in";
    if (f & PARAMFLAG_FOUT) flags += ",out";
    if (f & PARAMFLAG_FRETVAL) flags += ",retval";
    // Further flags, such as optional or default value, are not spelled out, but the word "other"
    // makes the line differ from the expected one.
    if (f & ~(PARAMFLAG_FIN | PARAMFLAG_FOUT | PARAMFLAG_FRETVAL)) flags += ",other";
    // Every flag was added with a comma in front, so dropping the first character turns
    // ",out,retval" into "out,retval". A parameter with no flags gets nothing after its type.
    if (!flags.empty()) s += " " + flags.substr(1);
  }
  // The quotes make leading and trailing spaces in the help text visible in a failure message.
  s += ") '" + Documentation(info, fd.memid).help + "'";
  for (BSTR b : names) SysFreeString(b);
  return s;
}

// Describes the type's functions in the order the library lists them. Live descriptors and parsed
// records are paired by position, so info and record must stand for the same type; otherwise puts
// would take parameter names from the wrong function.
std::vector<std::string> Members(ITypeInfo* info, const oleaut::TlType& record) {
  std::deque<FuncEntry> funcs;
  CollectFuncs(info, funcs, false);
  std::vector<std::string> out;
  EXPECT_EQ(funcs.size(), record.funcs.size());
  // The size check above does not stop the test, so the loop is bounded by the shorter list.
  for (size_t i = 0; i < funcs.size() && i < record.funcs.size(); ++i)
    out.push_back(Describe(info, *funcs[i].desc, record.funcs[i]));
  return out;
}

// The rules of the attribute table, written out.
std::string Get(const char* name, int id, const char* type, const char* param = "pVal", const char* extra = "") {
  // Builds the usual getter line: Get("Enabled", 1, "BOOL") gives "get Enabled[1] (pVal BOOL*
  // out,retval) 'property Enabled'". The type is passed without its star, which is added here. The
  // extra text follows the id directly, so it must bring its own leading space, as " hidden" does.
  return std::string("get ") + name + "[" + std::to_string(id) + "]" + extra + " (" + param + " " + type +
         "* out,retval) 'property " + name + "'";
}
// Counterpart of Get for a setter: the value is passed directly and has no name, so Put("Enabled",
// 1, "BOOL") gives "put Enabled[1] (BOOL in) 'property Enabled'".
std::string Put(const char* name, int id, const char* type, const char* extra = "") {
  return std::string("put ") + name + "[" + std::to_string(id) + "]" + extra + " (" + type + " in) 'property " +
         name + "'";
}
// The parameter list is inserted as written, so flags must be spelled out there when the library
// has them. Without a help argument the text becomes "method " plus the name.
std::string Func(const char* name, int id, const char* params, const char* help = nullptr) {
  return std::string("func ") + name + "[" + std::to_string(id) + "] (" + params + ") '" +
         (help ? help : std::string("method ") + name) + "'";
}
// Getter that takes a pin index before the result. The help text is passed whole because it goes
// on after the property name.
std::string PinGet(const char* name, int id, const char* type, const char* help) {
  return std::string("get ") + name + "[" + std::to_string(id) + "] (nPinIndex I4 in, pVal " + type +
         "* out,retval) '" + help + "'";
}

// Expected members of IHVPDeinterlace in library order, since the comparison goes by position. A
// getter and its setter are two entries sharing one id. Lines that break the usual pattern are
// written out: SegmentsCount has a parameter without flags, and AddSegment passes its own help
// because that text ends in a space.
std::vector<std::string> ExpectedDeinterlace() {
  return {
      Get("Enabled", 1, "BOOL"), Put("Enabled", 1, "BOOL"),
      Get("Even", 2, "BOOL"), Put("Even", 2, "BOOL"),
      Get("Resize", 3, "BOOL"), Put("Resize", 3, "BOOL"),
      Get("IsHALOInputPinConnected", 4, "BOOL"),
      Get("IsHALOOutputPinConnected", 5, "BOOL"),
      Get("InWidth", 6, "I4"), Get("InHeight", 7, "I4"), Get("OutWidth", 8, "I4"),
      Get("OutHeight", 9, "I4"), Get("InBits", 10, "I4"), Get("OutBits", 11, "I4"),
      Get("DoubleFrameRate", 12, "BOOL"), Put("DoubleFrameRate", 12, "BOOL"),
      Get("StartWithEvenFrame", 13, "BOOL"), Put("StartWithEvenFrame", 13, "BOOL"),
      Get("EnableROI", 14, "BOOL"), Put("EnableROI", 14, "BOOL"),
      Get("ROILeft", 15, "I4"), Put("ROILeft", 15, "I4"),
      Get("ROITop", 16, "I4"), Put("ROITop", 16, "I4"),
      Get("ROIRight", 17, "I4"), Put("ROIRight", 17, "I4"),
      Get("ROIBottom", 18, "I4"), Put("ROIBottom", 18, "I4"),
      Get("EnableGlobalPattern", 19, "BOOL", "pDintPre"), Put("EnableGlobalPattern", 19, "BOOL"),
      Func("SetGlobalPattern", 20, "PreambleFrames I4, NoDeinterlaceFrames I4, DeinterlaceFrames I4, DeintPreamble BOOL"),
      Func("GetGlobalPattern", 21, "pPreambleFrames I4*, pNoDeinterlaceFrames I4*, pDeinterlaceFrames I4*, pDeintPreamble BOOL*"),
      Func("AddSegment", 22, "Index I4", "method AddSegment "),
      Func("RemoveSegment", 23, "Index I4"),
      Func("SetSegmentData", 24, "Index I4, SegmentData I4"),
      Func("GetSegmentData", 25, "Index I4, pSegmentData I4*"),
      "get SegmentsCount[26] (pCount I4*) 'property SegmentsCount'",
      Get("SegmentsTimeFormat", 27, "sSEGMENT_TIME_FORMAT"), Put("SegmentsTimeFormat", 27, "sSEGMENT_TIME_FORMAT"),
      Func("GetSegmentStartTime", 28, "Index I4, pHours I4*, pMinutes I4*, pSeconds I4*, pMilliSeconds I4*"),
      Func("SetSegmentStartTime", 29, "Index I4, Hours I4, Minutes I4, Seconds I4, MilliSeconds I4"),
      Func("GetSegmentStartFrame", 30, "Index I4, pStartFrame I8*"),
      Func("SetSegmentStartFrame", 31, "Index I4, StartFrame I8"),
      Func("GetSegmentOperationMode", 32, "Index I4, pOperationMode sSEGMENT_OPERATION_MODE*"),
      Func("SetSegmentOperationMode", 33, "Index I4, OperationMode sSEGMENT_OPERATION_MODE"),
      Func("GetSegmentPattern", 34, "Index I4, pPreambleFrames I4*, pIgnoreFrames I4*, pDeinterlaceFrames I4*, pDeintPreamble BOOL*"),
      Func("SetSegmentPattern", 35, "Index I4, PreambleFrames I4, IgnoreFrames I4, DeinterlaceFrames I4, DeintPreamble BOOL"),
      Get("FrameRate", 36, "R8", "pFrameRate", " hidden"), Put("FrameRate", 36, "R8", " hidden"),
      Get("EnableProtectedArea", 37, "BOOL"), Put("EnableProtectedArea", 37, "BOOL"),
      Func("SetProtectedAreaParams", 38, "Left I4 in, Right I4 in, Top I4 in, Bottom I4 in"),
      Func("GetProtectedAreaParams", 39, "Left I4* out, Right I4* out, Top I4* out, Bottom I4* out"),
      Get("DeinterlaceSettingsImportState", 40, "BOOL", "pNew", " hidden"),
      Put("DeinterlaceSettingsImportState", 40, "BOOL", " hidden"),
      Get("ROISettingsImportState", 41, "BOOL", "pNew", " hidden"),
      Put("ROISettingsImportState", 41, "BOOL", " hidden"),
      Get("AutoDeinterlace", 42, "BOOL", "pNew"), Put("AutoDeinterlace", 42, "BOOL"),
      Func("ResetToDefaults", 43, ""),
  };
}

// Ids start at 1 again here, so id 1 is FilterName on this interface and Enabled on
// IHVPDeinterlace; an id has meaning only together with its interface. The name getters are
// written out because their BSTR* is marked out but not retval, which Get and PinGet would add.
// Help texts are compared character for character.
std::vector<std::string> ExpectedCommon1() {
  return {
      "get FilterName[1] (pName BSTR* out) 'property FilterName, returns the name of this filter'",
      "func ExportSettings[2] (FileName BSTR in) 'method ExportSettings, write filter settings to INI file'",
      "func ImportSettings[3] (FileName BSTR in) 'method ImportSettings, read filter settings form INI file'",
      "func LoadSettings[4] () 'method LoadSettings, read filter settings from registry'",
      "func CommitSettings[5] () 'method CommitSettings, write filter settings to registry'",
      "func LoadFromMemory[6] (pMem I1* in) 'method LoadFromMemory, read filter settings from memory buffer'",
      "func WriteToMemory[7] (pMem I1* in, lSize I4* out,retval) 'method WriteToMemory, write filter settings to memory buffer'",
      "get FilterState[8] (pVal I4* out,retval) 'property FilterState, return the current filter state'",
      "get InputPinsCount[9] (pVal I4* out,retval) 'property InputPinsCount, number of input pins on this filter'",
      "get OutputPinsCount[10] (pVal I4* out,retval) 'property OutputPinsCount, number of output pins on this filter'",
      "get InputPinName[11] (nPinIndex I4 in, pName BSTR* out) 'property InputPinName, return the name of the specified input pin'",
      "get OutputPinName[12] (nPinIndex I4 in, pName BSTR* out) 'property OutputPinName, return the name of the specified output pin'",
      PinGet("IsHALOInputPinConnected", 13, "BOOL", "property IsHALOInputPinConnected, check input pin connection state"),
      PinGet("IsHALOOutputPinConnected", 14, "BOOL", "property IsHALOOutputPinConnected, check output pin connection state"),
      PinGet("InputPinStreamType", 15, "I4", "property InputPinStreamType, check the type handled by this input pin"),
      PinGet("OutputPinStreamType", 16, "I4", "property OutputPinStreamType, check the type handled by this Output pin"),
      PinGet("InWidth", 17, "I4", "property InWidth, return input width for the specified input pin (video only)"),
      PinGet("InHeight", 18, "I4", "property InHeight, return input height for the specified input pin (video only)"),
      PinGet("OutWidth", 19, "I4", "property OutWidth, return output width for the specified output pin (video only)"),
      PinGet("OutHeight", 20, "I4", "property OutHeight, return output height for the specified output pin (video only)"),
      PinGet("InBits", 21, "I4", "property InBits, number of pits per pixel from the specified input pin (video only)"),
      PinGet("OutBits", 22, "I4", "property OutBits, number of pits per pixel from the specified output pin (video only)"),
      PinGet("InChannels", 23, "I4", "property InChannels, number of channels from the specified input pin (audio only)"),
      PinGet("OutChannels", 24, "I4", "property OutChannels, number of channels from the specified output pin (audio only)"),
      PinGet("InBitsPerSample", 25, "I4", "property InBitsPerSample, number of pits per audio sample (audio only)"),
      PinGet("OutBitsPerSample", 26, "I4", "property OutBitsPerSample, number of pits per audio sample (audio only)"),
      PinGet("InSamplesPerSec", 27, "I4", "property InSamplesPerSec, Samples Per Second from the specified input pin (audio only)"),
      PinGet("OutSamplesPerSec", 28, "I4", "property OutSamplesPerSec, Samples Per Second from the specified output pin (audio only)"),
  };
}

// Ids go on from 29 because this interface derives from IHMXCommon1, whose last id is 28. Just the
// members it adds are listed, not the inherited ones. The aspect ratio getters carry no parameter
// flags, so PinGet does not fit them.
std::vector<std::string> ExpectedCommon() {
  return {
      "get InputAspectRatioX[29] (nPinIndex I4, AspectRatioX I4*) 'property InputAspectRatioX, the X (width) part of the aspect ratio for the passed input pin'",
      "get InputAspectRatioY[30] (nPinIndex I4, AspectRatioY I4*) 'property InputAspectRatioY, the Y (height) part of the aspect ratio for the passed input pin'",
      PinGet("InputPinStreamSubType", 31, "BSTR", "property InputPinStreamSubType, the stream subtype for the passed input pin"),
  };
}

// Holds two readings of the same library: m_lib through the type library interfaces, and m_record
// parsed from the raw resource. The tests check the first and take from the second only what the
// interfaces don't give, the names of put parameters.
class LibraryTest : public ::testing::Test {
 protected:
  // Runs before each test. A failed ASSERT here keeps the test body from running, so the tests can
  // rely on both members being filled.
  void SetUp() override {
    ASSERT_EQ(LoadTypeLib(W(HVP_DEINTERLACE_MODULE).c_str(), &m_lib), S_OK);
    std::vector<uint8_t> bytes;
    // The raw bytes come from the resource of type "TYPELIB" with id 1 in the same module file
    // that LoadTypeLib opened.
    ASSERT_EQ(rsrc::FindModuleResource(HVP_DEINTERLACE_MODULE, rsrc::ResourceId::Str("TYPELIB"),
                                       rsrc::ResourceId::Int(1), &bytes),
              S_OK);
    ASSERT_EQ(oleaut::ParseTypeLib(bytes.data(), bytes.size(), &m_record), S_OK);
  }
  // The returned reference points into m_record and stays valid as long as the fixture does. An
  // unknown name marks the test failed and yields the first type, so the caller still has
  // something to refer to.
  const oleaut::TlType& Record(const char* name) {
    for (const oleaut::TlType& t : m_record.types)
      if (t.name == name) return t;
    ADD_FAILURE() << name;
    return m_record.types.at(0);
  }
  // Searches by name rather than by a fixed index, so the order of types in the library doesn't
  // matter. A name that isn't found fails the test and returns a null pointer, which the tests
  // that loop over names check before going on.
  ComPtr<ITypeInfo> Type(const char* name) {
    ComPtr<ITypeInfo> found;
    for (UINT i = 0; i < m_lib->GetTypeInfoCount(); ++i) {
      ComPtr<ITypeInfo> info;
      EXPECT_EQ(m_lib->GetTypeInfo(i, &info), S_OK);
      if (Name(info.get(), MEMBERID_NIL) == name) {
        found = info;
      }
    }
    EXPECT_TRUE(found) << name;
    return found;
  }
  // Kind, GUID, flags, help and implemented types (names with their flags).
  void ExpectType(ITypeInfo* info, TYPEKIND kind, const GUID& guid, WORD flags, const std::string& help,
                  const std::vector<std::pair<std::string, INT>>& impls) {
    // The ASSERTs below leave only this function, not the calling test, so a failure on one type
    // still lets the next be checked.
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, kind);
    EXPECT_EQ(attr->guid, guid);
    // The whole flag word is compared, so an additional flag fails as well as a missing one.
    EXPECT_EQ(attr->wTypeFlags, flags);
    EXPECT_EQ(attr->cImplTypes, impls.size());
    // The attributes belong to the type info and must go back to it; attr can't be read after
    // this.
    info->ReleaseTypeAttr(attr);
    EXPECT_EQ(Documentation(info, MEMBERID_NIL).help, help);
    // For a coclass these are the interfaces it offers, for an interface the one it derives from.
    // Each takes two steps: the index gives a reference handle, and the handle gives the type
    // info, which may lie in another library, as IDispatch does.
    for (UINT i = 0; i < impls.size(); ++i) {
      HREFTYPE ref = 0;
      ASSERT_EQ(info->GetRefTypeOfImplType(i, &ref), S_OK);
      ComPtr<ITypeInfo> impl;
      ASSERT_EQ(info->GetRefTypeInfo(ref, &impl), S_OK);
      EXPECT_EQ(Name(impl.get(), MEMBERID_NIL), impls[i].first);
      // Starts at a value no caller expects, so it can't be mistaken for a real result of 0.
      INT implFlags = -1;
      ASSERT_EQ(info->GetImplTypeFlags(i, &implFlags), S_OK);
      EXPECT_EQ(implFlags, impls[i].second) << impls[i].first;
    }
  }
  ComPtr<ITypeLib> m_lib;
  oleaut::TlLibrary m_record;
};

TEST_F(LibraryTest, LibraryAttributes) {
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(m_lib->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, LIBID_HVPDeinterlaceLib);
  // 0x0409 is the language id for English (United States).
  EXPECT_EQ(attr->lcid, 0x0409u);
  EXPECT_EQ(attr->syskind, SYS_WIN32);
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  EXPECT_EQ(attr->wLibFlags, 0);
  m_lib->ReleaseTLibAttr(attr);
  BSTR name = nullptr, help = nullptr, file = nullptr;
  // Index -1 asks for the library's own documentation instead of that of one of its types. The
  // help context is not wanted, so null is passed for it.
  ASSERT_EQ(m_lib->GetDocumentation(-1, &name, &help, nullptr, &file), S_OK);
  EXPECT_EQ(Utf8FromBstr(name), "HVPDeinterlaceLib");
  EXPECT_EQ(Utf8FromBstr(help), "HALO Video Deinterlace Filter (2.0) Library");
  EXPECT_EQ(SysStringLen(file), 0u);  // no help file
  SysFreeString(name);
  SysFreeString(help);
  SysFreeString(file);
  // Two enumerations, one coclass and three interfaces; adding a type to the library means raising
  // this number.
  EXPECT_EQ(m_lib->GetTypeInfoCount(), 6u);
}

// Follows the base of IHVPDeinterlace back to the library that defines it. This shows that
// IDispatch is a reference to the standard OLE library, version 2.0, and not a copy declared in
// the module's own library.
TEST_F(LibraryTest, BaseInterfaceComesFromTheImportedStandardLibrary) {
  ComPtr<ITypeInfo> deinterlace = Type("IHVPDeinterlace");
  HREFTYPE ref = 0;
  // An interface has its base at index 0.
  ASSERT_EQ(deinterlace->GetRefTypeOfImplType(0, &ref), S_OK);
  ComPtr<ITypeInfo> dispatch;
  ASSERT_EQ(deinterlace->GetRefTypeInfo(ref, &dispatch), S_OK);
  ComPtr<ITypeLib> stdole;
  UINT index = 0;
  // The index is the position of IDispatch in its library; it is received but not compared.
  ASSERT_EQ(dispatch->GetContainingTypeLib(&stdole, &index), S_OK);
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(stdole->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, LIBID_STDOLE2);
  EXPECT_EQ(attr->wMajorVerNum, 2);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  stdole->ReleaseTLibAttr(attr);
}

// Checks names and values by position, so the order of the constants counts as well as their
// numbers.
TEST_F(LibraryTest, Enumerations) {
  const std::vector<std::pair<const char*, std::vector<std::pair<std::string, LONG>>>> enums = {
      {"sSEGMENT_OPERATION_MODE",
       {{"MODE_NO_DEINTERLACE", 0}, {"MODE_DEINTERLACE_ALL", 1}, {"MODE_DEINTERLACE_PATTERN", 2}}},
      {"sSEGMENT_TIME_FORMAT", {{"SEGMENT_TIME_FORMAT_FRAME", 0}, {"SEGMENT_TIME_FORMAT_TIME", 1}}},
  };
  for (const auto& [name, values] : enums) {
    ComPtr<ITypeInfo> info = Type(name);
    ASSERT_TRUE(info);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_ENUM);
    // Compared before the loop, which runs over the expected values and would not notice an
    // additional constant.
    EXPECT_EQ(attr->cVars, values.size());
    info->ReleaseTypeAttr(attr);
    for (UINT i = 0; i < values.size(); ++i) {
      VARDESC* var = nullptr;
      ASSERT_EQ(info->GetVarDesc(i, &var), S_OK);
      EXPECT_EQ(var->varkind, VAR_CONST);
      // A constant has a member id of its own, and its name is looked up through that.
      EXPECT_EQ(Name(info.get(), var->memid), values[i].first);
      VARIANT v;
      VariantInit(&v);
      // Converting to VT_I4 makes the check independent of the integer type the value is stored
      // in. The result holds a plain number, so there is nothing to clear.
      ASSERT_EQ(VariantChangeType(&v, var->lpvarValue, 0, VT_I4), S_OK);
      EXPECT_EQ(v.lVal, values[i].second) << values[i].first;
      // Must come after the last use of var, since lpvarValue points into the descriptor.
      info->ReleaseVarDesc(var);
    }
  }
}

TEST_F(LibraryTest, CoclassAndInterfaces) {
  // IHVPDeinterlace is the coclass's default interface, while IHMXCommon is offered without flags.
  // The ComPtr returned by Type lives until the whole call ends, so the raw pointer taken from it
  // stays valid inside ExpectType.
  ExpectType(Type("HVPDeinterlace").get(), TKIND_COCLASS, CLSID_HVPDeinterlace, TYPEFLAG_FCANCREATE,
             "HALO Video Deinterlace Filter (2.0)",
             {{"IHVPDeinterlace", IMPLTYPEFLAG_FDEFAULT}, {"IHMXCommon", 0}});
  ExpectType(Type("IHVPDeinterlace").get(), TKIND_INTERFACE, IID_IHVPDeinterlace, TYPEFLAG_FDISPATCHABLE,
             "IHVPDeinterlace interface", {{"IDispatch", 0}});
  ExpectType(Type("IHMXCommon1").get(), TKIND_INTERFACE, IID_IHMXCommon1, TYPEFLAG_FDISPATCHABLE, "",
             {{"IDispatch", 0}});
  // The base here is IHMXCommon1, not IDispatch, which it reaches through that interface.
  ExpectType(Type("IHMXCommon").get(), TKIND_INTERFACE, IID_IHMXCommon, TYPEFLAG_FDISPATCHABLE, "",
             {{"IHMXCommon1", 0}});
}

// Compares each interface's members, as text, with the tables above. A changed id, flag, parameter
// or help text shows up as one differing line.
TEST_F(LibraryTest, MembersWithTheirParametersFlagsAndHelpTexts) {
  const std::pair<const char*, std::vector<std::string>> tables[] = {
      {"IHVPDeinterlace", ExpectedDeinterlace()},
      {"IHMXCommon1", ExpectedCommon1()},
      {"IHMXCommon", ExpectedCommon()},
  };
  for (const auto& [name, expected] : tables) {
    ComPtr<ITypeInfo> info = Type(name);
    ASSERT_TRUE(info);
    // The same name picks both the type info and the parsed record, which keeps the pairing by
    // position in Members correct.
    const std::vector<std::string> got = Members(info.get(), Record(name));
    // Stops at a differing count, because the loop below indexes both lists. The number printed
    // after "#" there is the position in the table, starting at 0, not the member id.
    ASSERT_EQ(got.size(), expected.size()) << name;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << name << " #" << i;
  }
}

}  // namespace
}  // namespace hvp::test
