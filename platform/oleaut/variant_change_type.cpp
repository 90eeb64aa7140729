/*
 * Converts a VARIANT in two steps: Read reduces the source to a Value of a few shapes, and Convert
 * builds the requested type from it through ToInt64, ToReal, ToBool or ToString. This way a new
 * source type needs only a case in Read, and a new target only cases in IsTarget and Convert.
 * Results are built in a local VARIANT and moved to the destination last, so a failed conversion
 * leaves the destination untouched and source and destination may be the same. VariantCopyInd
 * follows the same order but copies the value behind a pointer without converting it.
 */
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "platform/com/bstr.h"
#include "platform/oleaut/variant.h"

namespace {

// A source value reduced to one of a few shapes.
struct Value {
  // kUInt is used only for VT_UI8, whose upper half doesn't fit in i; the smaller unsigned types
  // widen into kInt.
  enum Kind { kEmpty, kInt, kUInt, kReal, kString, kOther } kind = kOther;
  int64_t i = 0;
  uint64_t u = 0;
  double r = 0;
  bool isFloat = false;  // kReal from VT_R4: printed with 7 digits
  bool isBool = false;   // kInt from VT_BOOL
  // Borrowed from the source's BSTR, so the source must not be cleared while the Value is in use.
  std::u16string_view s;
  VARTYPE vt = VT_EMPTY;
};

// Must list the same types as the switch in Convert. Checking here first rejects a bad target
// before the source is even read.
bool IsTarget(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4:
    case VT_INT: case VT_UINT: case VT_I8: case VT_UI8: case VT_R4: case VT_R8: case VT_BOOL:
    case VT_BSTR:
      return true;
    default:
      return false;
  }
}

// Fills *out from v, through the pointer for VT_BYREF. A type without a case here succeeds as
// kOther, which the caller has to turn away.
HRESULT Read(const VARIANT* v, Value* out) {
  VARTYPE vt = v->vt;
  bool byref = (vt & VT_BYREF) != 0;
  VARTYPE base = vt & ~VT_BYREF;
  if ((base & ~VT_TYPEMASK) != 0) return DISP_E_TYPEMISMATCH;  // arrays, vectors
  if (byref && !v->byref) return E_INVALIDARG;
  // The members of the VARIANT's union start at the same address, so &llVal serves for every type
  // and the casts below pick the width.
  const void* p = byref ? v->byref : static_cast<const void*>(&v->llVal);
  out->vt = base;
  switch (base) {
    case VT_EMPTY: out->kind = Value::kEmpty; return byref ? DISP_E_TYPEMISMATCH : S_OK;
    case VT_I1: out->kind = Value::kInt; out->i = *static_cast<const int8_t*>(p); return S_OK;
    case VT_UI1: out->kind = Value::kInt; out->i = *static_cast<const uint8_t*>(p); return S_OK;
    case VT_I2: out->kind = Value::kInt; out->i = *static_cast<const int16_t*>(p); return S_OK;
    case VT_UI2: out->kind = Value::kInt; out->i = *static_cast<const uint16_t*>(p); return S_OK;
    case VT_I4: case VT_INT:
      out->kind = Value::kInt; out->i = *static_cast<const int32_t*>(p); return S_OK;
    case VT_UI4: case VT_UINT:
      out->kind = Value::kInt; out->i = *static_cast<const uint32_t*>(p); return S_OK;
    case VT_I8: out->kind = Value::kInt; out->i = *static_cast<const int64_t*>(p); return S_OK;
    case VT_UI8: out->kind = Value::kUInt; out->u = *static_cast<const uint64_t*>(p); return S_OK;
    case VT_BOOL:
      out->kind = Value::kInt;
      out->isBool = true;
      // Any nonzero value counts as true and becomes -1, so a stored 1 converts to the number -1.
      out->i = *static_cast<const VARIANT_BOOL*>(p) ? -1 : 0;
      return S_OK;
    case VT_R4:
      out->kind = Value::kReal; out->isFloat = true; out->r = *static_cast<const float*>(p);
      return S_OK;
    case VT_R8: out->kind = Value::kReal; out->r = *static_cast<const double*>(p); return S_OK;
    case VT_BSTR: out->kind = Value::kString; out->s = BstrView(*static_cast<const BSTR*>(p)); return S_OK;
    default: out->kind = Value::kOther; return S_OK;
  }
}

bool IsBlank(char16_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Parses a number as Windows reads it in en-US (basic forms only). `integral` says that the
// text had no fraction and no exponent, so `exact` holds it without rounding.
bool ParseNumber(std::u16string_view s, double* real, bool* integral, int64_t* exact, bool* exactOk) {
  size_t a = 0, b = s.size();
  while (a < b && IsBlank(s[a])) ++a;
  while (b > a && IsBlank(s[b - 1])) --b;
  // from_chars works on char, so the text is rebuilt in narrow form. Only characters already
  // matched as ASCII are added, so the casts lose nothing.
  std::string text;
  size_t i = a;
  if (i < b && (s[i] == '+' || s[i] == '-')) text += static_cast<char>(s[i++]);
  size_t digits = 0;
  while (i < b && s[i] >= '0' && s[i] <= '9') text += static_cast<char>(s[i++]), ++digits;
  *integral = true;
  if (i < b && s[i] == '.') {
    *integral = false;
    text += s[i++];
    while (i < b && s[i] >= '0' && s[i] <= '9') text += static_cast<char>(s[i++]), ++digits;
  }
  // digits counts both sides of the point: ".5" and "5." pass, while "." and a lone sign fail.
  if (digits == 0) return false;
  if (i < b && (s[i] == 'e' || s[i] == 'E')) {
    *integral = false;
    text += 'e';
    ++i;
    if (i < b && (s[i] == '+' || s[i] == '-')) text += static_cast<char>(s[i++]);
    size_t expDigits = 0;
    while (i < b && s[i] >= '0' && s[i] <= '9') text += static_cast<char>(s[i++]), ++expDigits;
    // An exponent needs digits, so "1e" and "1e+" are not numbers.
    if (expDigits == 0) return false;
  }
  // Leftover text such as the "abc" in "12abc", or a blank inside the number, rejects the whole
  // string.
  if (i != b) return false;
  const char* first = text.c_str();
  const char* last = first + text.size();
  // from_chars takes a leading minus but not a plus, so the plus is stepped over.
  const char* numFirst = (*first == '+') ? first + 1 : first;
  auto rr = std::from_chars(numFirst, last, *real);
  if (rr.ec == std::errc::result_out_of_range) *real = (*first == '-') ? -HUGE_VAL : HUGE_VAL;
  else if (rr.ec != std::errc()) return false;
  *exactOk = false;
  // Whole numbers are parsed a second time as int64 because a double has only 53 bits of
  // precision: "9007199254740993" would come out as 9007199254740992.
  if (*integral) {
    auto ri = std::from_chars(numFirst, last, *exact);
    *exactOk = ri.ec == std::errc() && ri.ptr == last;
  }
  return true;
}

// The v < 0 test guards the cast: as uint64_t a negative number would look huge. For uint8_t, 255
// fits, 256 fails the upper bound and -1 the lower one.
template <typename T>
bool FitsInt(int64_t v) {
  return v >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
         (v < 0 || static_cast<uint64_t>(v) <= static_cast<uint64_t>(std::numeric_limits<T>::max()));
}

// The value as an integer of the target's range, through int64 (UI8 handled by the caller).
HRESULT ToInt64(const Value& v, int64_t* out, bool* fromUnsigned, uint64_t* uout) {
  *fromUnsigned = false;
  // The result comes back in one of two places: *uout when *fromUnsigned is set, otherwise *out.
  // Callers must test the flag before using either.
  switch (v.kind) {
    case Value::kEmpty: *out = 0; return S_OK;
    case Value::kInt: *out = v.i; return S_OK;
    case Value::kUInt: *fromUnsigned = true; *uout = v.u; return S_OK;
    case Value::kReal: {
      if (std::isnan(v.r)) return DISP_E_OVERFLOW;
      double r = std::nearbyint(v.r);  // round half to even (the default rounding mode)
      // The bound is 2^63, which a double holds exactly, while the largest int64_t has no exact
      // double. Values from here up to 2^64 take the unsigned path, so that VT_UI8 can still
      // receive them.
      if (r >= 9223372036854775808.0) {
        if (r < 18446744073709551616.0) {
          *fromUnsigned = true;
          *uout = static_cast<uint64_t>(r);
          return S_OK;
        }
        return DISP_E_OVERFLOW;
      }
      // -2^63 itself is a valid int64_t, so only values below it overflow.
      if (r < -9223372036854775808.0) return DISP_E_OVERFLOW;
      *out = static_cast<int64_t>(r);
      return S_OK;
    }
    case Value::kString: {
      double real;
      bool integral, exactOk;
      int64_t exact;
      if (!ParseNumber(v.s, &real, &integral, &exact, &exactOk)) return DISP_E_TYPEMISMATCH;
      if (exactOk) {
        *out = exact;
        return S_OK;
      }
      // Text with a fraction or exponent, or too long for int64, is handled as a real and rounds
      // the same way: "2.5" gives 2, "3.5" gives 4, "1e3" gives 1000.
      Value rv;
      rv.kind = Value::kReal;
      rv.r = real;
      return ToInt64(rv, out, fromUnsigned, uout);
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

HRESULT ToReal(const Value& v, double* out) {
  switch (v.kind) {
    case Value::kEmpty: *out = 0; return S_OK;
    case Value::kInt: *out = static_cast<double>(v.i); return S_OK;
    case Value::kUInt: *out = static_cast<double>(v.u); return S_OK;
    case Value::kReal: *out = v.r; return S_OK;
    case Value::kString: {
      bool integral, exactOk;
      int64_t exact;
      if (!ParseNumber(v.s, out, &integral, &exact, &exactOk)) return DISP_E_TYPEMISMATCH;
      // Text too large for a double, such as "1E999", arrives here as infinity and is reported as
      // overflow.
      return std::isinf(*out) ? DISP_E_OVERFLOW : S_OK;
    }
    default: return DISP_E_TYPEMISMATCH;
  }
}

// Folds only a-z, on both sides, so the result doesn't depend on the locale.
bool EqualsNoCase(std::u16string_view s, const char* word) {
  size_t n = std::strlen(word);
  if (s.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char16_t c = s[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char16_t>(c - 'a' + 'A');
    char w = word[i];
    if (w >= 'a' && w <= 'z') w = static_cast<char>(w - 'a' + 'A');
    if (c != static_cast<char16_t>(w)) return false;
  }
  return true;
}

HRESULT ToBool(const Value& v, VARIANT_BOOL* out) {
  switch (v.kind) {
    case Value::kEmpty: *out = VARIANT_FALSE; return S_OK;
    case Value::kInt: *out = v.i ? VARIANT_TRUE : VARIANT_FALSE; return S_OK;
    case Value::kUInt: *out = v.u ? VARIANT_TRUE : VARIANT_FALSE; return S_OK;
    case Value::kReal: *out = v.r != 0 ? VARIANT_TRUE : VARIANT_FALSE; return S_OK;
    case Value::kString: {
      size_t a = 0, b = v.s.size();
      while (a < b && IsBlank(v.s[a])) ++a;
      while (b > a && IsBlank(v.s[b - 1])) --b;
      // The words are compared without surrounding blanks. The numeric attempt below passes v
      // whole, since ParseNumber trims for itself.
      std::u16string_view t = v.s.substr(a, b - a);
      if (EqualsNoCase(t, "True")) { *out = VARIANT_TRUE; return S_OK; }
      if (EqualsNoCase(t, "False")) { *out = VARIANT_FALSE; return S_OK; }
      double real;
      HRESULT hr = ToReal(v, &real);
      if (FAILED(hr)) return hr;
      *out = real != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
    default: return DISP_E_TYPEMISMATCH;
  }
}

HRESULT ToString(const Value& v, USHORT flags, BSTR* out) {
  std::string text;
  switch (v.kind) {
    case Value::kEmpty: break;
    case Value::kInt:
      // Only a value read from VT_BOOL can become a word; an ordinary integer -1 still prints as
      // "-1" with these flags set.
      if (v.isBool && (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL)))
        text = v.i ? "True" : "False";
      else
        text = std::to_string(v.i);
      break;
    case Value::kUInt: text = std::to_string(v.u); break;
    case Value::kReal: {
      char buf[64];
      // Seven digits keep a float's rounding noise out of the text: 0.1f prints as "0.1", where 15
      // digits would give "0.100000001490116".
      std::snprintf(buf, sizeof buf, v.isFloat ? "%.7G" : "%.15G", v.r);
      text = buf;
      break;
    }
    case Value::kString: {
      *out = SysAllocStringLen(v.s.data(), static_cast<UINT>(v.s.size()));
      return *out ? S_OK : E_OUTOFMEMORY;
    }
    default: return DISP_E_TYPEMISMATCH;
  }
  *out = SysAllocStringFromUtf8(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Range-checks and stores for every integer target except VT_UI8. *slot is written only on
// success.
template <typename T>
HRESULT StoreInt(const Value& v, T* slot) {
  int64_t i = 0;
  uint64_t u = 0;
  bool fromUnsigned = false;
  HRESULT hr = ToInt64(v, &i, &fromUnsigned, &u);
  if (FAILED(hr)) return hr;
  if (fromUnsigned) {
    // For example, a VT_UI8 of 2^63 is too large for VT_I8, whose maximum is 2^63 - 1.
    if (u > static_cast<uint64_t>(std::numeric_limits<T>::max())) return DISP_E_OVERFLOW;
    *slot = static_cast<T>(u);
    return S_OK;
  }
  if (!FitsInt<T>(i)) return DISP_E_OVERFLOW;
  *slot = static_cast<T>(i);
  return S_OK;
}

// out->vt is set only at the end, so after a failure *out is still VT_EMPTY or was never given a
// resource, and the caller needn't clear it.
HRESULT Convert(const Value& v, USHORT flags, VARTYPE vt, VARIANT* out) {
  VariantInit(out);
  HRESULT hr = S_OK;
  switch (vt) {
    case VT_EMPTY: break;
    case VT_I1: hr = StoreInt<int8_t>(v, reinterpret_cast<int8_t*>(&out->cVal)); break;
    case VT_UI1: hr = StoreInt<uint8_t>(v, &out->bVal); break;
    case VT_I2: hr = StoreInt<int16_t>(v, &out->iVal); break;
    case VT_UI2: hr = StoreInt<uint16_t>(v, &out->uiVal); break;
    case VT_I4: hr = StoreInt<int32_t>(v, &out->lVal); break;
    case VT_INT: hr = StoreInt<int32_t>(v, &out->intVal); break;
    case VT_UI4: hr = StoreInt<uint32_t>(v, &out->ulVal); break;
    case VT_UINT: hr = StoreInt<uint32_t>(v, &out->uintVal); break;
    case VT_I8: hr = StoreInt<int64_t>(v, &out->llVal); break;
    // Has its own code because StoreInt's range check goes through int64_t. Values from 2^63 up
    // arrive in u, the others in i, where a negative one is an overflow.
    case VT_UI8: {
      if (v.kind == Value::kInt && v.i < 0) return DISP_E_OVERFLOW;
      int64_t i = 0;
      uint64_t u = 0;
      bool fromUnsigned = false;
      hr = ToInt64(v, &i, &fromUnsigned, &u);
      if (SUCCEEDED(hr) && !fromUnsigned && i < 0) hr = DISP_E_OVERFLOW;
      if (SUCCEEDED(hr)) out->ullVal = fromUnsigned ? u : static_cast<uint64_t>(i);
      break;
    }
    case VT_R8: hr = ToReal(v, &out->dblVal); break;
    case VT_R4: {
      double d = 0;
      hr = ToReal(v, &d);
      // A finite double beyond the float range, such as 1E39, is an overflow; an infinity or NaN
      // that was already in the source passes through.
      if (SUCCEEDED(hr) && std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
        hr = DISP_E_OVERFLOW;
      if (SUCCEEDED(hr)) out->fltVal = static_cast<float>(d);
      break;
    }
    case VT_BOOL: hr = ToBool(v, &out->boolVal); break;
    case VT_BSTR: hr = ToString(v, flags, &out->bstrVal); break;
    default: return DISP_E_BADVARTYPE;
  }
  if (FAILED(hr)) return hr;
  out->vt = vt;
  return S_OK;
}

}  // namespace

HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID,
                            USHORT wFlags, VARTYPE vt) {
  if (!pvargDest || !pvarSrc) return E_INVALIDARG;
  if (!IsTarget(vt)) return DISP_E_BADVARTYPE;
  // Same type: a plain copy, so a VARIANT_BOOL of 1 reaches a VARIANT_BOOL parameter as 1.
  if (pvarSrc->vt == vt) return VariantCopy(pvargDest, pvarSrc);
  Value v;
  HRESULT hr = Read(pvarSrc, &v);
  if (FAILED(hr)) return hr;
  // Needed ahead of Convert, which doesn't look at the value when the target is VT_EMPTY: without
  // this test VT_NULL would convert to VT_EMPTY.
  if (v.kind == Value::kOther) return DISP_E_TYPEMISMATCH;
  VARIANT result;
  hr = Convert(v, wFlags, vt, &result);
  if (FAILED(hr)) return hr;
  // The source may be the destination: it is read completely before the destination is cleared.
  hr = VariantClear(pvargDest);
  if (FAILED(hr)) {
    // The result may own a new BSTR, which would leak if it were dropped here.
    VariantClear(&result);
    return hr;
  }
  *pvargDest = result;
  return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags,
                          VARTYPE vt) {
  return VariantChangeTypeEx(pvargDest, pvarSrc, LOCALE_USER_DEFAULT, wFlags, vt);
}

HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
  if (!pvarDest || !pvargSrc) return E_INVALIDARG;
  // Without VT_BYREF there is nothing to follow, so this is a plain VariantCopy.
  if (!(pvargSrc->vt & VT_BYREF)) return VariantCopy(pvarDest, pvargSrc);
  VARTYPE base = pvargSrc->vt & ~VT_BYREF;
  if (!pvargSrc->byref) return E_INVALIDARG;
  // The inner VARIANT carries its own type, so it is copied by the same rules, including a further
  // VT_BYREF.
  if (base == VT_VARIANT) return VariantCopyInd(pvarDest, pvargSrc->pvarVal);
  VARIANT tmp;
  VariantInit(&tmp);
  tmp.vt = base;
  switch (base) {
    // Cases are grouped by size, as only the bits move: a VT_R4 travels through lVal and a VT_DATE
    // through llVal unchanged, with tmp.vt giving their meaning.
    case VT_I1: case VT_UI1: tmp.bVal = *pvargSrc->pbVal; break;
    case VT_I2: case VT_UI2: case VT_BOOL: tmp.iVal = *pvargSrc->piVal; break;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR:
      tmp.lVal = *pvargSrc->plVal;
      break;
    case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: tmp.llVal = *pvargSrc->pllVal; break;
    case VT_BSTR: tmp.bstrVal = *pvargSrc->pbstrVal; break;
    case VT_UNKNOWN: case VT_DISPATCH: tmp.punkVal = *pvargSrc->ppunkVal; break;
    // Returns before the destination is touched, as do the failures above.
    default: return DISP_E_BADVARTYPE;
  }
  // VariantCopy duplicates what tmp only borrows.
  VARIANT copy;
  VariantInit(&copy);
  // The copy is made before pvarDest is cleared because the source pointer may lead into pvarDest
  // itself; clearing first would free the string being copied. tmp must never be cleared, since
  // the source still owns what it refers to.
  HRESULT hr = VariantCopy(&copy, &tmp);
  if (FAILED(hr)) return hr;
  // Here the destination is the VT_BYREF variant itself, which owns nothing behind its pointer, so
  // it can be overwritten without a clear.
  if (pvarDest == pvargSrc) {
    *pvarDest = copy;
    return S_OK;
  }
  hr = VariantClear(pvarDest);
  if (FAILED(hr)) {
    VariantClear(&copy);
    return hr;
  }
  *pvarDest = copy;
  return S_OK;
}
