// VariantChangeType for the types dispatch coerces, with Windows' results and codes.
#include "tests/platform/oleaut/oleaut_test_util.h"

namespace hvp::test {
namespace {

// Plain data that stands for a variant, so the case table owns no BSTRs. The tag decides which one
// of i, r and s is read.
struct Source {
  VARTYPE vt;
  LONGLONG i = 0;
  double r = 0;
  const char* s = nullptr;
};
Source I4(LONG v) { return {VT_I4, v, 0, nullptr}; }
Source I2(SHORT v) { return {VT_I2, v, 0, nullptr}; }
Source I8(LONGLONG v) { return {VT_I8, v, 0, nullptr}; }
Source R8(double v) { return {VT_R8, 0, v, nullptr}; }
// VARIANT_TRUE is -1, so true is stored in i as -1 and not 1.
Source Bool(VARIANT_BOOL v) { return {VT_BOOL, v, 0, nullptr}; }
Source Str(const char* s) { return {VT_BSTR, 0, 0, s}; }
Source Empty() { return {VT_EMPTY, 0, 0, nullptr}; }

// The target must own nothing yet, because VariantInit overwrites it without freeing. A string
// made here belongs to the variant and is freed when that is cleared.
void Make(const Source& s, VARIANT* v) {
  VariantInit(v);
  v->vt = s.vt;
  switch (s.vt) {
    case VT_I4: v->lVal = static_cast<LONG>(s.i); break;
    case VT_I2: v->iVal = static_cast<SHORT>(s.i); break;
    case VT_I8: v->llVal = s.i; break;
    case VT_R8: v->dblVal = s.r; break;
    case VT_BOOL: v->boolVal = static_cast<VARIANT_BOOL>(s.i); break;
    case VT_BSTR: v->bstrVal = SysAllocStringFromUtf8(s.s); break;
    // VT_EMPTY and VT_NULL carry no value, so the tag alone is enough.
    default: break;
  }
}

// The result as text, to compare all target types in one table.
std::string Show(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY: return "empty";
    // to_string widens the character type to an integer, so the number is printed and not a
    // character.
    case VT_I1: return "i1:" + std::to_string(v.cVal);
    case VT_UI1: return "ui1:" + std::to_string(v.bVal);
    case VT_I2: return "i2:" + std::to_string(v.iVal);
    case VT_I4: return "i4:" + std::to_string(v.lVal);
    case VT_UI4: return "ui4:" + std::to_string(v.ulVal);
    case VT_I8: return "i8:" + std::to_string(v.llVal);
    // 17 significant digits tell any two doubles apart, and 9 do so for a float, so no difference
    // in the result is hidden by the printing.
    case VT_R8: { char b[64]; snprintf(b, sizeof b, "r8:%.17g", v.dblVal); return b; }
    case VT_R4: { char b[64]; snprintf(b, sizeof b, "r4:%.9g", v.fltVal); return b; }
    case VT_BOOL: return "bool:" + std::to_string(v.boolVal);
    case VT_BSTR: return "bstr:" + Utf8FromBstr(v.bstrVal);
    default: return "vt" + std::to_string(v.vt);
  }
}

// expect stays null in rows that expect a failure and is not read there.
struct Case {
  Source from;
  VARTYPE to;
  USHORT flags;
  HRESULT hr;
  const char* expect;  // for S_OK
};

// Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. The range is
// checked after rounding, so 2147483647.4 still fits a LONG while 2147483648.0 overflows.
TEST(VariantChangeType, Table) {
  // Any nonzero number becomes -1 as a boolean, even -0.5, which would be lost if it were rounded
  // to an integer first. Strings may have blanks around them, but the whole rest must be a decimal
  // number, so "12abc", "0x10" and "inf" are mismatches. A number that is well formed but too
  // large is an overflow.
  const Case cases[] = {
      {I4(42), VT_BSTR, 0, S_OK, "bstr:42"},
      {I4(-7), VT_R8, 0, S_OK, "r8:-7"},
      {I4(70000), VT_I2, 0, DISP_E_OVERFLOW, nullptr},
      {I4(-1), VT_UI4, 0, DISP_E_OVERFLOW, nullptr},
      {I4(200), VT_I1, 0, DISP_E_OVERFLOW, nullptr},
      {I4(255), VT_UI1, 0, S_OK, "ui1:255"},
      {I4(2), VT_BOOL, 0, S_OK, "bool:-1"},
      {I4(0), VT_BOOL, 0, S_OK, "bool:0"},
      {I2(-3), VT_I8, 0, S_OK, "i8:-3"},
      {I8(5000000000LL), VT_I4, 0, DISP_E_OVERFLOW, nullptr},
      {I8(5000000000LL), VT_BSTR, 0, S_OK, "bstr:5000000000"},
      {R8(2.5), VT_I4, 0, S_OK, "i4:2"},
      {R8(3.5), VT_I4, 0, S_OK, "i4:4"},
      {R8(-2.5), VT_I4, 0, S_OK, "i4:-2"},
      {R8(2.6), VT_I2, 0, S_OK, "i2:3"},
      {R8(2147483647.4), VT_I4, 0, S_OK, "i4:2147483647"},
      {R8(2147483648.0), VT_I4, 0, DISP_E_OVERFLOW, nullptr},
      {R8(2.5), VT_BSTR, 0, S_OK, "bstr:2.5"},
      {R8(-0.125), VT_BSTR, 0, S_OK, "bstr:-0.125"},
      {R8(1e20), VT_BSTR, 0, S_OK, "bstr:1E+20"},
      {R8(0.1), VT_BSTR, 0, S_OK, "bstr:0.1"},
      {R8(1e300), VT_R4, 0, DISP_E_OVERFLOW, nullptr},
      {R8(0.0), VT_BOOL, 0, S_OK, "bool:0"},
      {R8(-0.5), VT_BOOL, 0, S_OK, "bool:-1"},
      {Bool(VARIANT_TRUE), VT_I4, 0, S_OK, "i4:-1"},
      {Bool(VARIANT_TRUE), VT_R8, 0, S_OK, "r8:-1"},
      {Bool(VARIANT_TRUE), VT_BSTR, 0, S_OK, "bstr:-1"},
      {Bool(VARIANT_FALSE), VT_BSTR, 0, S_OK, "bstr:0"},
      {Bool(VARIANT_TRUE), VT_BSTR, VARIANT_ALPHABOOL, S_OK, "bstr:True"},
      {Bool(VARIANT_FALSE), VT_BSTR, VARIANT_ALPHABOOL, S_OK, "bstr:False"},
      {Str("123"), VT_I4, 0, S_OK, "i4:123"},
      {Str("  -45  "), VT_I4, 0, S_OK, "i4:-45"},
      {Str("+7"), VT_I2, 0, S_OK, "i2:7"},
      {Str("2.5"), VT_I4, 0, S_OK, "i4:2"},
      {Str("1e3"), VT_I4, 0, S_OK, "i4:1000"},
      {Str("3.25"), VT_R8, 0, S_OK, "r8:3.25"},
      {Str(".5"), VT_R8, 0, S_OK, "r8:0.5"},
      {Str("9223372036854775807"), VT_I8, 0, S_OK, "i8:9223372036854775807"},
      {Str("99999999999"), VT_I4, 0, DISP_E_OVERFLOW, nullptr},
      {Str("12abc"), VT_I4, 0, DISP_E_TYPEMISMATCH, nullptr},
      {Str(""), VT_I4, 0, DISP_E_TYPEMISMATCH, nullptr},
      {Str("-"), VT_R8, 0, DISP_E_TYPEMISMATCH, nullptr},
      {Str("1e"), VT_R8, 0, DISP_E_TYPEMISMATCH, nullptr},
      {Str("0x10"), VT_I4, 0, DISP_E_TYPEMISMATCH, nullptr},
      {Str("inf"), VT_R8, 0, DISP_E_TYPEMISMATCH, nullptr},
      {Str("True"), VT_BOOL, 0, S_OK, "bool:-1"},
      {Str("false"), VT_BOOL, 0, S_OK, "bool:0"},
      {Str(" TRUE "), VT_BOOL, 0, S_OK, "bool:-1"},
      {Str("0"), VT_BOOL, 0, S_OK, "bool:0"},
      {Str("-3"), VT_BOOL, 0, S_OK, "bool:-1"},
      {Str("yes"), VT_BOOL, 0, DISP_E_TYPEMISMATCH, nullptr},
      {Str("True"), VT_I4, 0, DISP_E_TYPEMISMATCH, nullptr},
      {Str("text"), VT_BSTR, 0, S_OK, "bstr:text"},
      {Empty(), VT_I4, 0, S_OK, "i4:0"},
      {Empty(), VT_BSTR, 0, S_OK, "bstr:"},
      {Empty(), VT_BOOL, 0, S_OK, "bool:0"},
      {I4(1), VT_EMPTY, 0, S_OK, "empty"},
      {I4(1), VT_DATE, 0, DISP_E_BADVARTYPE, nullptr},
      {I4(1), VT_DISPATCH, 0, DISP_E_BADVARTYPE, nullptr},
      {{VT_NULL}, VT_I4, 0, DISP_E_TYPEMISMATCH, nullptr},
  };
  for (const Case& c : cases) {
    // New variants for each row make dst start as VT_EMPTY, which the check after a failed
    // conversion relies on.
    Var src, dst;
    Make(c.from, &src);
    HRESULT hr = VariantChangeType(&dst, &src, c.flags, c.to);
    std::string what = Show(src) + " -> vt" + std::to_string(c.to);
    EXPECT_EQ(hr, c.hr) << what;
    // Show returns a std::string, so this compares the text and not the two pointers.
    if (c.hr == S_OK) EXPECT_EQ(Show(dst), c.expect) << what;
    else EXPECT_EQ(dst.vt, VT_EMPTY) << what;  // untouched on failure
  }
}

TEST(VariantChangeType, ByRefSourcesInPlaceAndCopyInd) {
  LONG value = 31;
  Var ref;
  ref.vt = VT_I4 | VT_BYREF;
  // The variant refers to the local value, and the conversion has to read 31 through the pointer.
  ref.plVal = &value;
  Var out;
  ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Show(out), "bstr:31");
  // In place: the source string is freed once read (ASan checks both ways).
  ASSERT_EQ(VariantChangeType(&out, &out, 0, VT_I2), S_OK);
  EXPECT_EQ(Show(out), "i2:31");
  BSTR text = SysAllocStringFromUtf8("byref text");
  Var strRef;
  strRef.vt = VT_BSTR | VT_BYREF;
  strRef.pbstrVal = &text;
  Var copy;
  ASSERT_EQ(VariantCopyInd(&copy, &strRef), S_OK);
  EXPECT_EQ(Show(copy), "bstr:byref text");
  // The copy must have its own string. It is cleared separately, so sharing the pointer would free
  // the text twice.
  EXPECT_NE(copy.bstrVal, text);
  SysFreeString(text);
  // text has just been freed, so the variant is marked empty and no longer refers to it.
  strRef.vt = VT_EMPTY;
  Var nullRef;
  nullRef.vt = VT_I4 | VT_BYREF;
  nullRef.plVal = nullptr;
  // A reference with a null pointer is an argument error, even when the type asked for is the one
  // it already has.
  EXPECT_EQ(VariantChangeType(&out, &nullRef, 0, VT_I4), E_INVALIDARG);
  nullRef.vt = VT_EMPTY;
  EXPECT_EQ(VariantChangeType(nullptr, &ref, 0, VT_I4), E_INVALIDARG);
  ref.vt = VT_EMPTY;  // the pointer is not ours to free
}

}  // namespace
}  // namespace hvp::test
