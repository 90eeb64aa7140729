/*
 * Creates the deinterlacing filter, carries command-line options into it through its COM
 * interfaces, and describes its settings as text. CreateDeinterlaceFilter supplies the FilterFaces
 * that the other steps work on. ApplySettings goes in layers, where a later one overrides an
 * earlier one: reset, imported file, single options, properties set by name, and last the field
 * options, which depend on the frame and region. On its way it keeps two DescribeSettings texts,
 * which SettingsInForce compares with the final text to say where a value came from. A refusal
 * becomes a RunError carrying an exit code and words from HresultText.
 */
#include "tools/hvpdeint/filter_control.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "interfaces/module_guids.h"
#include "interfaces/settings_key.h"
#include "platform/com/activation.h"
#include "interfaces/hmx_filter_name.h"
#include "platform/com/bstr.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"
#include "tools/common/module_candidates.h"
#include "tools/hvpdeint/run_error.h"

namespace hvpdeint {

// Gives words and the hex code for a known value, else just the code: 0x80070005 becomes "access
// denied, 0x80070005", and S_FALSE becomes "code 0x00000001". A negative HRESULT may arrive
// widened to a 64-bit long; the casts to 32 bits keep it at eight digits and let it match the
// table.
std::string HresultText(long hr) {
  struct Known {
    uint32_t code;
    const char* words;
  };
  static const Known kKnown[] = {
      {0x80004001, "not implemented"},
      {0x80004002, "the object does not offer that interface"},
      {0x80004003, "a null pointer was passed"},
      {0x80004004, "the operation was aborted"},
      {0x80004005, "unspecified failure"},
      {0x8000FFFF, "unexpected failure"},
      {0x80070002, "file not found"},
      {0x80070003, "path not found"},
      {0x80070005, "access denied"},
      {0x80070006, "invalid handle"},
      {0x8007000E, "out of memory"},
      {0x80070057, "the value is out of range or invalid"},
      {0x80020003, "no such property or method"},
      {0x80020005, "the value has the wrong type for this property"},
      {0x80020006, "unknown name"},
      {0x80020009, "the property refused the value"},
      {0x8002000A, "the value is too large for this property"},
      {0x8002000E, "wrong number of values"},
      {0x80040111, "the module does not serve that class"},
      {0x80040150, "the registry could not be read"},
      {0x80040154, "the class is not registered"},
      {0x800401F0, "COM is not initialised"},
      {0x80040204, "the pin is already connected"},
      {0x80040207, "no media type both pins accept"},
      {0x80040209, "the pin is not connected"},
      {0x80040216, "not found"},
      {0x80040224, "the graph is not stopped"},
      {0x80040227, "not possible in the graph's current state"},
      {0x8004022A, "the media type is not accepted"},
  };
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  for (const Known& k : kKnown)
    if (k.code == static_cast<uint32_t>(hr)) return std::string(k.words) + ", " + buf;
  return std::string(hr < 0 ? "error " : "code ") + buf;
}

namespace {

// VARIANT_TRUE is -1. A plain bool would convert to 1, which fails a comparison with VARIANT_TRUE
// such as the one in FieldParity.
constexpr VARIANT_BOOL Vb(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

// Only failure codes throw; S_FALSE passes. `what` is the option's name, so that the message
// points to the user's own words.
void Check(HRESULT hr, const std::string& what) {
  if (FAILED(hr)) throw RunError(kExitUsage, what + ": refused by the filter (" + HresultText(hr) + ")");
}

// The factory is needed only for this one object and is released on return. On success the caller
// owns the reference in *filter.
HRESULT CreateFromModule(const std::string& path, IBaseFilter** filter) {
  ComPtr<IClassFactory> factory;
  HRESULT hr = CoGetClassObjectFromModule(path.c_str(), CLSID_HVPDeinterlace, IID_IClassFactory,
                                          factory.PutVoid());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

// Reads the region as the filter holds it now, after any clamping. ApplySettings uses it to verify
// --roi and as the input for FieldParity.
Region RegionSettings(IHVPDeinterlace* d) {
  Region s;
  d->get_EnableROI(&s.EnableROI);
  d->get_ROILeft(&s.ROILeft);
  d->get_ROITop(&s.ROITop);
  d->get_ROIRight(&s.ROIRight);
  d->get_ROIBottom(&s.ROIBottom);
  return s;
}

// Edges in an order that no clamp against the other edge's current value can bend: when the new
// low edge lies at or beyond the current high edge, the high edge moves first.
void SetEdges(IHVPDeinterlace* d, LONG lo, LONG hi, bool horizontal) {
  // To go from 0..100 to 200..300, the new low edge 200 is not below the current high edge 100, so
  // the high edge moves to 300 first. To go back, 0 is below 300 and the low edge moves first. In
  // both cases the low edge stays below the high edge between the two calls.
  LONG curHi = 0;
  if (horizontal) d->get_ROIRight(&curHi);
  else d->get_ROIBottom(&curHi);
  auto setLo = [&] { Check(horizontal ? d->put_ROILeft(lo) : d->put_ROITop(lo), "--roi"); };
  auto setHi = [&] { Check(horizontal ? d->put_ROIRight(hi) : d->put_ROIBottom(hi), "--roi"); };
  if (lo >= curHi) {
    setHi();
    setLo();
  } else {
    setLo();
    setHi();
  }
}

std::string RectText(const Rect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

void CheckFits(const char* option, const Rect& r, LONG width, LONG height) {
  if (width <= 0) return;  // no input connected: the filter's own clamps decide
  // The sign of the height tells only the row order, so the row count is its absolute value. Right
  // and bottom are exclusive edges and may equal the frame size: in a 720 x 576 frame a bottom of
  // 576 fits and 577 does not.
  const LONG rows = height < 0 ? -height : height;
  if (r.right > width || r.bottom > rows)
    throw RunError(kExitUsage, std::string(option) + ": " + RectText(r) + " does not fit the " +
                                   std::to_string(width) + "x" + std::to_string(rows) +
                                   " frame (0 <= L < R <= " + std::to_string(width) + ", 0 <= T < B <= " +
                                   std::to_string(rows) + ")");
}

// The current count is the index just past the last segment, so the new one is appended and the
// setters below address it by that index. AddSegment must return exactly S_OK; another success
// code such as S_FALSE is treated as a refusal too.
void ApplySegment(IHVPDeinterlace* d, const SegmentOption& s) {
  LONG index = 0;
  d->get_SegmentsCount(&index);
  HRESULT hr = d->AddSegment(index);
  if (hr != S_OK) throw RunError(kExitUsage, "--segment: the filter could not add a segment (" + HresultText(hr) + ")");
  if (s.start.isFrame) {
    Check(d->SetSegmentStartFrame(index, s.start.value), "--segment");
  } else {
    // Splits the milliseconds into clock parts: 3,723,045 ms gives 1 h, then 62 % 60 = 2 min, 3723
    // % 60 = 3 s and 45 ms.
    const int64_t ms = s.start.value;
    Check(d->SetSegmentStartTime(index, static_cast<LONG>(ms / 3600000), static_cast<LONG>(ms / 60000 % 60),
                                 static_cast<LONG>(ms / 1000 % 60), static_cast<LONG>(ms % 1000)),
          "--segment");
  }
  Check(d->SetSegmentOperationMode(index, static_cast<SEGMENT_OPERATION_MODE>(s.mode)), "--segment");
  if (s.pattern)
    Check(d->SetSegmentPattern(index, s.pattern->preamble, s.pattern->skip, s.pattern->deint,
                               Vb(s.pattern->deintPreamble)),
          "--segment");
}

// The INI section the filter imports from: its own name.
std::string SectionName(const FilterFaces& faces) {
  std::string name = "HALO Video Deinterlace Filter (2.0)";  // when the filter does not say
  // An object without IHMXFilterName gives a null pointer here, and the default name stands.
  if (const ComPtr<IHMXFilterName> named = faces.filter.As<IHMXFilterName>(IID_IHMXFilterName)) {
    BSTR b = nullptr;
    if (SUCCEEDED(named->GetFilterName(&b)) && b) name = Utf8FromBstr(b);
    // The string belongs to this caller. SysFreeString accepts null, so it can run whether or not
    // the call gave a name.
    SysFreeString(b);
  }
  return name;
}

// With null section and key, GetPrivateProfileStringA returns the names of the file's sections,
// each ended by a null. The loop steps from name to name: for "A", "Bc" the offsets are 0, 2 and
// 5, and 5 is the end. Names are compared without regard to case, as profile lookups do. A list
// longer than the 64 KB buffer is cut off.
bool HasSection(const std::string& file, const std::string& section) {
  std::vector<char> names(1 << 16);
  const DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", names.data(), static_cast<DWORD>(names.size()),
                                           file.c_str());
  for (size_t at = 0; at < n && names[at];) {
    const std::string got(names.data() + at);
    if (got.size() == section.size() &&
        std::equal(got.begin(), got.end(), section.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      return true;
    at += got.size() + 1;
  }
  return false;
}

// A command-line value as the VARIANT a script would pass.
VARIANT ScriptValue(const std::string& text) {
  // Tries the types from the strictest to the loosest: the four boolean words, a decimal integer
  // that fits 32 bits, a real number, and otherwise text. So "1" is an integer and not a boolean,
  // "3000000000" is too large for VT_I4 and becomes a double, and "1.5" stops the integer parse at
  // the dot and is read as a double. An empty string ends as text. The caller must clear the
  // result, since a text value owns its BSTR.
  VARIANT v;
  VariantInit(&v);
  if (text == "true" || text == "false" || text == "on" || text == "off") {
    v.vt = VT_BOOL;
    v.boolVal = Vb(text == "true" || text == "on");
    return v;
  }
  char* end = nullptr;
  // strtoll sets errno only on an error, so an old value must be cleared before the range test can
  // rely on it.
  errno = 0;
  const long long i = std::strtoll(text.c_str(), &end, 10);
  if (!text.empty() && *end == 0 && errno == 0 && i >= INT32_MIN && i <= INT32_MAX) {
    v.vt = VT_I4;
    v.lVal = static_cast<LONG>(i);
    return v;
  }
  const double d = std::strtod(text.c_str(), &end);
  if (!text.empty() && *end == 0) {
    v.vt = VT_R8;
    v.dblVal = d;
    return v;
  }
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocStringFromUtf8(text);
  return v;
}

}  // namespace

// Assigning null releases a reference. The two further interfaces go first and the filter last; a
// second call finds only nulls and does nothing.
void FilterFaces::Release() {
  common = nullptr;
  deinterlace = nullptr;
  filter = nullptr;
}

// An explicit path is the only candidate and skips the registered class. Without one, the
// registered class comes first and then the candidate modules in their order, until one gives a
// filter. `origin` and `hr` follow the latest attempt, so the error text speaks of the last module
// tried.
FilterFaces CreateDeinterlaceFilter(const std::string& modulePath) {
  FilterFaces f;
  HRESULT hr = E_FAIL;
  if (modulePath.empty()) {
    hr = CoCreateInstance(CLSID_HVPDeinterlace, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          f.filter.PutVoid());
    f.origin = "the registered filter class";
  }
  // Testing the pointer covers both the registered class that failed and the explicit path for
  // which it was not tried.
  if (!f.filter) {
    std::vector<std::string> candidates;
    if (!modulePath.empty()) {
      candidates.push_back(modulePath);
    } else {
      candidates = hvptools::FilterModuleCandidates();
    }
    for (const auto& path : candidates) {
      hr = CreateFromModule(path, &f.filter);
      f.origin = "module " + path;
      if (SUCCEEDED(hr)) break;
    }
    if (!f.filter) {
      if (candidates.empty())
        throw RunError(kExitFilter, "cannot create the deinterlacing filter: its class is not registered "
                                    "(hvp-regsvr HVPDeitr2.so) and no module was found (--module PATH)");
      throw RunError(kExitFilter, "cannot create the deinterlacing filter from " + f.origin + " (" +
                                      HresultText(hr) + ")");
    }
  }
  // The rest of the code uses both interfaces without further checks, so a filter lacking either
  // one is turned away here.
  if (FAILED(f.filter->QueryInterface(IID_IHVPDeinterlace, f.deinterlace.PutVoid())) ||
      FAILED(f.filter->QueryInterface(IID_IHMXCommon, f.common.PutVoid()))) {
    const std::string origin = f.origin;
    f.Release();
    throw RunError(kExitFilter, "the filter from " + origin + " does not answer IHVPDeinterlace and IHMXCommon");
  }
  return f;
}

// Returns 0 when the wanted field lies on the work rectangle's even memory rows and 1 when it lies
// on the odd ones. The top field is picture rows 0, 2, 4 and so on; a positive height means the
// buffer starts with the picture's bottom row. With height 576 and no region, memory row 0 is
// picture row 575, which is odd, so Top gives 1 and Bottom 0. With height -576, memory row 0 is
// picture row 0 and Top gives 0.
int FieldParity(Field field, LONG width, LONG height, DWORD bitCount, const Region& region) {
  (void)width;
  (void)bitCount;  // the parity depends on rows only
  // The work rectangle's first memory row: the region's top edge clipped to the frame, counted from
  // the buffer's start (on a bottom-up frame, from the picture's bottom edge).
  const int64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
  int64_t firstRow = 0;
  if (region.EnableROI == VARIANT_TRUE) {
    // The bottom is clamped to no less than the top, so the rectangle may be empty but not
    // inverted. In a bottom-up frame of 576 rows, a region from 10 to 101 starts at memory row 576
    // - 101 = 475. That is picture row 576 - 1 - 475 = 100, an even row, so the top field has
    // parity 0.
    const int64_t top = std::clamp<int64_t>(region.ROITop, 0, rows);
    const int64_t bottom = std::clamp<int64_t>(region.ROIBottom, top, rows);
    firstRow = height > 0 ? rows - bottom : top;
  }
  // The picture row of the rectangle's first memory row.
  const int64_t firstPictureRow = height > 0 ? rows - 1 - firstRow : firstRow;
  const int topParity = static_cast<int>(firstPictureRow & 1);
  return field == Field::Top ? topParity : topParity ^ 1;
}

// Sets a property through IDispatch, as a script would. The deinterlacing interface is asked for
// the name first and the common one second; the first that knows it takes the value.
void SetByName(const FilterFaces& faces, const std::string& name, const std::string& value) {
  std::u16string wide;
  {
    BSTR b = SysAllocStringFromUtf8(name);
    wide.assign(BstrView(b));
    SysFreeString(b);
  }
  // GetIDsOfNames takes pointers to writable strings, so the name is passed from `wide`, which
  // outlives the BSTR it was copied from.
  LPOLESTR names[1] = {wide.data()};
  IDispatch* targets[2] = {faces.deinterlace.get(), faces.common.get()};
  DISPID id = DISPID_UNKNOWN;
  IDispatch* target = nullptr;
  HRESULT hr = E_FAIL;
  for (IDispatch* t : targets) {
    hr = t->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (SUCCEEDED(hr)) {
      target = t;
      break;
    }
  }
  if (!target) {
    // `hr` is the answer of the last interface asked. Anything other than an unknown name means
    // that the lookup itself failed, and is reported as such.
    if (hr == DISP_E_UNKNOWNNAME)
      throw RunError(kExitUsage, "--set: the filter has no property named '" + name + "'");
    throw RunError(kExitUsage, "--set " + name + ": the filter's dispatch could not look the name up (" +
                                   HresultText(hr) + ")");
  }
  VARIANT arg = ScriptValue(value);
  // Automation passes the new value of a property as a named argument with the ID
  // DISPID_PROPERTYPUT. Hence one argument and one named argument in DISPPARAMS.
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{&arg, &put, 1, 1};
  EXCEPINFO excep{};
  UINT argErr = 0;
  hr = target->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, &excep, &argErr);
  // Frees the string ScriptValue may have allocated, before any of the throws below.
  VariantClear(&arg);
  // An exception carries the property's own code and words.
  std::string because;
  if (hr == DISP_E_EXCEPTION) {
    if (excep.bstrDescription && SysStringLen(excep.bstrDescription) > 0) because = Utf8FromBstr(excep.bstrDescription);
    // The callee fills in either scode or wCode. A wCode is moved into the interface-specific
    // HRESULT range: 16 becomes 0x80040210. With neither, the exception code itself is shown.
    const HRESULT inner = excep.scode ? excep.scode : (excep.wCode ? static_cast<HRESULT>(0x80040200u + excep.wCode) : hr);
    because = because.empty() ? HresultText(inner) : because + ", " + HresultText(inner);
  }
  // The caller owns the strings of an EXCEPINFO. They are freed after `because` has copied the
  // text and before the throw; those not filled in are null, which SysFreeString accepts.
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrHelpFile);
  if (FAILED(hr))
    throw RunError(kExitUsage, "--set " + name + "=" + value + ": refused by the filter (" +
                                   (because.empty() ? HresultText(hr) : because) + ")");
}

// Options not given are left alone, so the filter keeps its stored or imported value for them. The
// first refusal throws, and what was set before it stays set in the filter.
void ApplySettings(const Options& o, const FilterFaces& faces, SettingsOrigins* origins) {
  IHVPDeinterlace* d = faces.deinterlace.get();
  // Must come before the reset and the import, as it records what the filter held on its own.
  if (origins) origins->stored = DescribeSettings(d);
  if (o.reset) Check(d->ResetToDefaults(), "--reset");
  if (!o.importFile.empty()) {
    // Checked here so that an unreadable file and a missing section each get their own message
    // before the filter is asked to import.
    if (::access(o.importFile.c_str(), R_OK) != 0)
      throw RunError(kExitSettingsFile, "--settings: cannot read '" + o.importFile + "'");
    const std::string section = SectionName(faces);
    if (!HasSection(o.importFile, section))
      throw RunError(kExitSettingsFile, "--settings: '" + o.importFile + "' has no section [" + section +
                                            "] (the filter reads only that section)");
    // The import sets each edge of a rectangle through its clamping setter, against the other
    // edge's current value: a second pass finds the other edges in place and gives the file's
    // rectangle. Everything else imports to the same values twice.
    BSTR file = SysAllocStringFromUtf8(o.importFile);
    HRESULT hr = faces.common->ImportSettings(file);
    if (SUCCEEDED(hr)) hr = faces.common->ImportSettings(file);
    SysFreeString(file);
    if (FAILED(hr))
      throw RunError(kExitSettingsFile, "--settings: cannot import '" + o.importFile + "' (" + HresultText(hr) + ")");
  }
  // Taken after the reset and import but before the single options, so that a later difference
  // from this text can be put down to the command line.
  if (origins) origins->base = DescribeSettings(d);
  if (o.enabled) Check(d->put_Enabled(Vb(*o.enabled)), "--enable/--disable");
  if (o.even) Check(d->put_Even(Vb(*o.even)), "--even/--odd");
  if (o.resize) Check(d->put_Resize(Vb(*o.resize)), "--resize");
  if (o.doubleRate) Check(d->put_DoubleFrameRate(Vb(*o.doubleRate)), "--double-rate");
  if (o.startEven) Check(d->put_StartWithEvenFrame(Vb(*o.startEven)), "--start-even/--start-odd");
  if (o.autoDeint) Check(d->put_AutoDeinterlace(Vb(*o.autoDeint)), "--auto");

  // The values start at -1, so if a getter writes nothing, the width counts as no input for
  // CheckFits and for the field options below.
  LONG width = -1, height = -1, bits = -1;
  d->get_InWidth(&width);
  d->get_InHeight(&height);
  d->get_InBits(&bits);
  if (o.noRoi) Check(d->put_EnableROI(VARIANT_FALSE), "--no-roi");
  if (o.roi) {
    CheckFits("--roi", *o.roi, width, height);
    SetEdges(d, o.roi->left, o.roi->right, true);
    SetEdges(d, o.roi->top, o.roi->bottom, false);
    Check(d->put_EnableROI(VARIANT_TRUE), "--roi");
    // The edge setters may clamp a value and still report success, so the region is read back and
    // compared. Without this a rectangle could be shrunk with no word to the user.
    const Region got = RegionSettings(d);
    if (got.ROILeft != o.roi->left || got.ROITop != o.roi->top || got.ROIRight != o.roi->right ||
        got.ROIBottom != o.roi->bottom)
      throw RunError(kExitUsage, "--roi: " + RectText(*o.roi) + " does not fit the frame the filter sees");
  }
  if (o.noProtect) Check(d->put_EnableProtectedArea(VARIANT_FALSE), "--no-protect");
  if (o.protect) {
    CheckFits("--protect", *o.protect, width, height);
    // This call takes left, right, top, bottom, unlike the left, top, right, bottom order of
    // RectText. The values are read back below for the same reason as with --roi.
    Check(d->SetProtectedAreaParams(o.protect->left, o.protect->right, o.protect->top, o.protect->bottom),
          "--protect");
    Check(d->put_EnableProtectedArea(VARIANT_TRUE), "--protect");
    LONG l = 0, r = 0, t = 0, b = 0;
    d->GetProtectedAreaParams(&l, &r, &t, &b);
    if (l != o.protect->left || r != o.protect->right || t != o.protect->top || b != o.protect->bottom)
      throw RunError(kExitUsage, "--protect: " + RectText(*o.protect) + " does not fit the frame the filter sees");
  }
  if (o.noPattern) Check(d->put_EnableGlobalPattern(VARIANT_FALSE), "--no-pattern");
  if (o.pattern) {
    // The pattern is set before its switch, so the filter is not switched on with an older pattern
    // in place.
    Check(d->SetGlobalPattern(o.pattern->preamble, o.pattern->skip, o.pattern->deint, Vb(o.pattern->deintPreamble)),
          "--pattern");
    Check(d->put_EnableGlobalPattern(VARIANT_TRUE), "--pattern");
  }
  if (o.clearSegments) {
    // Segments are removed from the last to the first, so the indexes still to come stay valid:
    // with three segments the calls use 2, 1 and 0.
    LONG count = 0;
    d->get_SegmentsCount(&count);
    while (count-- > 0) Check(d->RemoveSegment(count), "--clear-segments");
  }
  // The filter keeps one time format for all its segments: new ones of the other form would
  // silently move the stored ones to it.
  if (o.segmentForm && !o.timeFormatGiven) {
    LONG count = 0;
    SEGMENT_TIME_FORMAT stored = SEGMENT_TIME_FORMAT_TIME;
    // Counted after --clear-segments has run, so clearing first lets segments of either form
    // through. The whole check is skipped when the user names a time format.
    d->get_SegmentsCount(&count);
    d->get_SegmentsTimeFormat(&stored);
    if (count > 0 && stored != *o.segmentForm) {
      const bool storedTime = stored == SEGMENT_TIME_FORMAT_TIME;
      throw RunError(kExitUsage, std::string(*o.segmentForm ? "--segment" : "--segment-frame") + ": the " +
                                     std::to_string(count) + " stored segments start by " +
                                     (storedTime ? "time" : "frame") + "; add them with " +
                                     (storedTime ? "--segment" : "--segment-frame") +
                                     ", or --clear-segments first (--time-format converts the stored ones)");
    }
  }
  // Set before the new segments are added, so that they are created under the chosen format.
  if (o.timeFormat) Check(d->put_SegmentsTimeFormat(static_cast<SEGMENT_TIME_FORMAT>(*o.timeFormat)), "--time-format");
  for (const auto& s : o.segments) ApplySegment(d, s);
  for (const auto& [name, value] : o.sets) SetByName(faces, name, value);

  // Comes last because the parity depends on the region, which --roi, --no-roi or --set may just
  // have changed. Parity 0 means even rows, so on a bottom-up frame of 576 rows without a region,
  // --field top gives parity 1 and sets Even to false.
  if (o.field || o.first) {
    if (width <= 0 || bits <= 0)
      throw RunError(kExitUsage, std::string(o.field ? "--field" : "--first") +
                                     ": needs INPUT (which rows hold a field depends on the frame)");
    const Region region = RegionSettings(d);
    if (o.field)
      Check(d->put_Even(Vb(FieldParity(*o.field, width, height, static_cast<DWORD>(bits), region) == 0)), "--field");
    if (o.first)
      Check(d->put_StartWithEvenFrame(Vb(FieldParity(*o.first, width, height, static_cast<DWORD>(bits), region) == 0)),
            "--first");
  }
}

namespace {

// Reads DescribeSettings text back into names and values, splitting a line at its first " = ".
// Lines without that separator are skipped, and a repeated name keeps its last value.
std::map<std::string, std::string> Lines(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find(" = ");
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 3);
  }
  return out;
}

}  // namespace

// Lists the settings in `now` that differ from their defaults, separated by "; " and each with its
// origin in brackets. The result is empty when there are none. Values are compared as text, so the
// defaults must be spelled as DescribeSettings prints them: -1 for true and 0 for false.
std::string SettingsInForce(const Options& o, const SettingsOrigins& origins, const std::string& now,
                            bool evenFromInput, bool startFromInput) {
  // The defaults of the settings a user changes; rectangles and patterns count with their switch.
  static const std::pair<const char*, const char*> kDefaults[] = {
      {"Enabled", "-1"},          {"Even", "0"},           {"Resize", "0"},
      {"DoubleFrameRate", "0"},   {"StartWithEvenFrame", "0"}, {"AutoDeinterlace", "0"},
      {"EnableROI", "0"},         {"EnableProtectedArea", "0"}, {"EnableGlobalPattern", "0"},
      {"SegmentsCount", "0"}};
  const auto stored = Lines(origins.stored), base = Lines(origins.base);
  auto final = Lines(now);
  // A value that changed after the base text came from the command line. Otherwise an imported
  // file accounts for it, and without one, a value equal to the stored one counts as stored unless
  // --reset was given. For example, with Even stored as 0 and --even given, base has 0 and the
  // final text -1, so the answer is "command line".
  auto origin = [&](const std::string& key) -> std::string {
    const auto b = base.find(key), st = stored.find(key);
    const auto f = final.find(key);
    if (b != base.end() && f != final.end() && b->second != f->second) return "command line";
    if (!o.importFile.empty()) return "settings file";
    if (st != stored.end() && f != final.end() && st->second == f->second && !o.reset) return "stored in the registry";
    return "command line";
  };
  std::string out;
  auto add = [&](const std::string& text, const std::string& key) {
    out += (out.empty() ? "" : "; ") + text + " (" + origin(key) + ")";
  };
  for (const auto& [key, def] : kDefaults) {
    const auto f = final.find(key);
    if (f == final.end() || f->second == def) continue;
    // Values worked out from the input's frame, as the caller's two flags say, are left out of the
    // list.
    if ((evenFromInput && std::string(key) == "Even") || (startFromInput && std::string(key) == "StartWithEvenFrame"))
      continue;
    std::string text = std::string(key) + " = " + f->second;
    // A switch that is on is replaced by what it enables. The cut at the first space drops the
    // legend DescribeSettings appends: "0,0,720,576 (L,T,R,B)" becomes "0,0,720,576".
    if (std::string(key) == "EnableROI" && f->second == "-1")
      text = "ROI " + final["ROILeft"] + "," + final["ROITop"] + "," + final["ROIRight"] + "," + final["ROIBottom"];
    else if (std::string(key) == "EnableProtectedArea" && f->second == "-1")
      text = "ProtectedArea " + final["ProtectedArea"].substr(0, final["ProtectedArea"].find(' '));
    else if (std::string(key) == "EnableGlobalPattern" && f->second == "-1")
      text = "GlobalPattern " + final["GlobalPattern"].substr(0, final["GlobalPattern"].find(' '));
    else if (std::string(key) == "SegmentsCount")
      text = f->second + " segments by " + final["SegmentsTimeFormat"];
    add(text, key);
  }
  return out;
}

// An empty file name means that no export was asked for. The BSTR is freed before the result is
// checked, so the throw does not leak it.
void ExportSettings(const Options& o, const FilterFaces& faces) {
  if (o.exportFile.empty()) return;
  BSTR file = SysAllocStringFromUtf8(o.exportFile);
  const HRESULT hr = faces.common->ExportSettings(file);
  SysFreeString(file);
  if (FAILED(hr))
    throw RunError(kExitSettingsFile, "--export: cannot write '" + o.exportFile + "' (" + HresultText(hr) + ")");
}

// Prints one "name = value" line per setting. SettingsInForce looks these names up through Lines,
// so a changed name or separator here must be changed there and in its table of defaults as well.
std::string DescribeSettings(IHVPDeinterlace* d) {
  std::ostringstream out;
  // The getter is passed as a member pointer so that one lambda serves all the flags. `v` starts
  // at 0, so a getter that writes nothing prints as 0. VARIANT_BOOL is a number, and true prints
  // as -1.
  auto flag = [&](const char* name, HRESULT (IHVPDeinterlace::*get)(VARIANT_BOOL*)) {
    VARIANT_BOOL v = 0;
    (d->*get)(&v);
    out << name << " = " << v << "\n";
  };
  auto value = [&](const char* name, HRESULT (IHVPDeinterlace::*get)(LONG*)) {
    LONG v = 0;
    (d->*get)(&v);
    out << name << " = " << v << "\n";
  };
  flag("Enabled", &IHVPDeinterlace::get_Enabled);
  flag("Even", &IHVPDeinterlace::get_Even);
  flag("Resize", &IHVPDeinterlace::get_Resize);
  flag("DoubleFrameRate", &IHVPDeinterlace::get_DoubleFrameRate);
  flag("StartWithEvenFrame", &IHVPDeinterlace::get_StartWithEvenFrame);
  flag("AutoDeinterlace", &IHVPDeinterlace::get_AutoDeinterlace);
  flag("EnableROI", &IHVPDeinterlace::get_EnableROI);
  value("ROILeft", &IHVPDeinterlace::get_ROILeft);
  value("ROITop", &IHVPDeinterlace::get_ROITop);
  value("ROIRight", &IHVPDeinterlace::get_ROIRight);
  value("ROIBottom", &IHVPDeinterlace::get_ROIBottom);
  flag("EnableProtectedArea", &IHVPDeinterlace::get_EnableProtectedArea);
  LONG l = 0, r = 0, t = 0, b = 0;
  d->GetProtectedAreaParams(&l, &r, &t, &b);
  out << "ProtectedArea = " << l << "," << t << "," << r << "," << b << " (L,T,R,B)\n";
  flag("EnableGlobalPattern", &IHVPDeinterlace::get_EnableGlobalPattern);
  LONG pre = 0, skip = 0, deint = 0;
  VARIANT_BOOL deintPre = 0;
  d->GetGlobalPattern(&pre, &skip, &deint, &deintPre);
  out << "GlobalPattern = " << pre << "," << skip << "," << deint << "," << (deintPre == VARIANT_TRUE ? "deint" : "pass")
      << " (PRE,SKIP,DEINT,preamble)\n";
  double rate = 0;
  d->get_FrameRate(&rate);
  out << "FrameRate = " << rate << "\n";
  SEGMENT_TIME_FORMAT tf = SEGMENT_TIME_FORMAT_TIME;
  d->get_SegmentsTimeFormat(&tf);
  out << "SegmentsTimeFormat = " << (tf == SEGMENT_TIME_FORMAT_TIME ? "time" : "frame") << "\n";
  LONG count = 0;
  d->get_SegmentsCount(&count);
  out << "SegmentsCount = " << count << "\n";
  // Indexed by the numeric operation mode, so the order of the words must follow the values 0 to
  // 2. Any other mode prints "?" below instead of reading past the array.
  static const char* const kModes[] = {"pass", "deint", "pattern"};
  for (LONG i = 0; i < count; ++i) {
    LONG h = 0, m = 0, s = 0, ms = 0;
    LONGLONG frame = 0;
    SEGMENT_OPERATION_MODE mode = MODE_NO_DEINTERLACE;
    // The start is printed both as a time and as a frame number, whichever format the filter keeps
    // its segments in.
    d->GetSegmentStartTime(i, &h, &m, &s, &ms);
    d->GetSegmentStartFrame(i, &frame);
    d->GetSegmentOperationMode(i, &mode);
    d->GetSegmentPattern(i, &pre, &skip, &deint, &deintPre);
    char start[48];
    std::snprintf(start, sizeof start, "%02d:%02d:%02d.%03d", h, m, s, ms);
    out << "Segment[" << i << "] = " << start << " frame " << frame << ", "
        << (mode >= 0 && mode <= 2 ? kModes[mode] : "?") << ", " << pre << "," << skip << "," << deint << ","
        << (deintPre == VARIANT_TRUE ? "deint" : "pass") << "\n";
  }
  return out.str();
}

}  // namespace hvpdeint
