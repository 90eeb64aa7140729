// ITypeInfo::Invoke: arguments from the DISPPARAMS (last argument first) are coerced to the
// declared parameter types and the member is called through the instance's vtable with libffi.
//
// Codes, as Windows: DISP_E_NONAMEDARGS for named arguments other than the one
// DISPID_PROPERTYPUT of a property put; DISP_E_BADPARAMCOUNT when the argument count differs
// from the count of parameters that are not [retval]; DISP_E_PARAMNOTOPTIONAL for an argument
// passed as missing (VT_ERROR, DISP_E_PARAMNOTFOUND); DISP_E_TYPEMISMATCH (or DISP_E_OVERFLOW
// from the coercion) with *puArgErr = the argument's index in rgvarg; DISP_E_BADVARTYPE for a
// declared type that cannot be called through. A failing member's HRESULT becomes
// DISP_E_EXCEPTION with EXCEPINFO.scode set when pExcepInfo is given, and is returned as it is
// otherwise; a success code of the member (S_FALSE) is returned unchanged.
#include <ffi.h>

#include <cstring>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/oleaut/typelib_objects.h"
#include "platform/oleaut/variant.h"

namespace hvp::oleaut {
namespace {

union Slot {
  int8_t i1;
  uint8_t u1;
  int16_t i2;
  uint16_t u2;
  int32_t i4;
  uint32_t u4;
  int64_t i8;
  uint64_t u8;
  float r4;
  double r8;
  void* p;
};

// The libffi type of a by-value base type; null when it cannot be passed.
ffi_type* FfiTypeOf(VARTYPE vt) {
  switch (vt) {
    case VT_I1: return &ffi_type_sint8;
    case VT_UI1: return &ffi_type_uint8;
    case VT_I2: case VT_BOOL: return &ffi_type_sint16;
    case VT_UI2: return &ffi_type_uint16;
    case VT_I4: case VT_INT: case VT_ERROR: case VT_HRESULT: return &ffi_type_sint32;
    case VT_UI4: case VT_UINT: return &ffi_type_uint32;
    case VT_I8: return &ffi_type_sint64;
    case VT_UI8: return &ffi_type_uint64;
    case VT_R4: return &ffi_type_float;
    case VT_R8: return &ffi_type_double;
    case VT_BSTR: case VT_UNKNOWN: case VT_DISPATCH: case VT_LPSTR: case VT_LPWSTR:
      return &ffi_type_pointer;
    case VT_VOID: return &ffi_type_void;
    default: return nullptr;
  }
}

// A value of base type vt, as the callee wrote it, into a VARIANT (which takes ownership).
void SlotToVariant(VARTYPE vt, const Slot& s, VARIANT* v) {
  VariantInit(v);
  v->vt = vt;
  switch (vt) {
    case VT_I1: v->cVal = static_cast<CHAR>(s.i1); break;
    case VT_UI1: v->bVal = s.u1; break;
    case VT_I2: case VT_BOOL: v->iVal = s.i2; break;
    case VT_UI2: v->uiVal = s.u2; break;
    case VT_I4: case VT_INT: case VT_ERROR: case VT_HRESULT: v->lVal = s.i4; break;
    case VT_UI4: case VT_UINT: v->ulVal = s.u4; break;
    case VT_I8: v->llVal = s.i8; break;
    case VT_UI8: v->ullVal = s.u8; break;
    case VT_R4: v->fltVal = s.r4; break;
    case VT_R8: v->dblVal = s.r8; break;
    case VT_BSTR: v->bstrVal = static_cast<BSTR>(s.p); break;
    case VT_UNKNOWN: v->punkVal = static_cast<IUnknown*>(s.p); break;
    case VT_DISPATCH: v->pdispVal = static_cast<IDispatch*>(s.p); break;
    default: v->vt = VT_EMPTY; break;
  }
}

// What a by-value VARIANT of vt holds, as a slot (the variant keeps ownership).
void VariantToSlot(const VARIANT& v, Slot* s) {
  switch (v.vt) {
    case VT_I1: s->i1 = static_cast<int8_t>(v.cVal); break;
    case VT_UI1: s->u1 = v.bVal; break;
    case VT_I2: case VT_BOOL: s->i2 = v.iVal; break;
    case VT_UI2: s->u2 = v.uiVal; break;
    case VT_I4: case VT_INT: case VT_ERROR: s->i4 = v.lVal; break;
    case VT_UI4: case VT_UINT: s->u4 = v.ulVal; break;
    case VT_I8: s->i8 = v.llVal; break;
    case VT_UI8: s->u8 = v.ullVal; break;
    case VT_R4: s->r4 = v.fltVal; break;
    case VT_R8: s->r8 = v.dblVal; break;
    default: s->p = v.byref; break;
  }
}

bool IsCoercible(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_INT:
    case VT_UINT: case VT_I8: case VT_UI8: case VT_R4: case VT_R8: case VT_BOOL: case VT_BSTR:
      return true;
    default:
      return false;
  }
}

// Frees the coerced copies when the call is over, whatever the path out.
struct Temporaries {
  std::vector<VARIANT> values;
  ~Temporaries() {
    for (VARIANT& v : values) VariantClear(&v);
  }
};

}  // namespace

HRESULT CTypeInfo::InvokeFunc(const TlFunc& f, PVOID instance, DISPPARAMS* dp, VARIANT* result,
                              EXCEPINFO* excep, UINT* argErr) {
  const bool isPut = f.invkind == INVOKE_PROPERTYPUT || f.invkind == INVOKE_PROPERTYPUTREF;
  if (dp->cNamedArgs > 0 &&
      !(isPut && dp->cNamedArgs == 1 && dp->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT))
    return DISP_E_NONAMEDARGS;
  size_t nParams = f.params.size();
  bool hasRetval = nParams > 0 && (f.params.back().flags & PARAMFLAG_FRETVAL);
  size_t nIn = hasRetval ? nParams - 1 : nParams;
  if (dp->cArgs != nIn) return DISP_E_BADPARAMCOUNT;

  // Effective base type of an element: enumerations travel as VT_I4.
  auto baseOf = [&](const TlElem& e, VARTYPE* vt) -> bool {
    *vt = e.vt;
    if (e.vt != VT_USERDEFINED) return true;
    if (RefKind(e.href) != TKIND_ENUM) return false;
    *vt = VT_I4;
    return true;
  };

  Temporaries temps;
  temps.values.reserve(nParams);
  std::vector<Slot> slots(nParams + 1);     // [0] = this
  std::vector<Slot> targets(nParams);       // what a retval pointer points at
  std::vector<ffi_type*> types(nParams + 1);
  std::vector<void*> values(nParams + 1);
  slots[0].p = instance;
  types[0] = &ffi_type_pointer;
  values[0] = &slots[0];
  VARTYPE retvalType = VT_EMPTY;

  for (size_t i = 0; i < nParams; ++i) {
    const TlParam& param = f.params[i];
    Slot& slot = slots[i + 1];
    values[i + 1] = &slot;
    VARTYPE bvt;
    if (!baseOf(param.type, &bvt)) return DISP_E_BADVARTYPE;
    if (hasRetval && i == nParams - 1) {
      if (param.type.pointers != 1 || !FfiTypeOf(bvt) || bvt == VT_VOID) return DISP_E_BADVARTYPE;
      std::memset(&targets[i], 0, sizeof(Slot));
      slot.p = &targets[i];
      types[i + 1] = &ffi_type_pointer;
      retvalType = bvt;
      continue;
    }
    // Positional arguments come last-first; a property put's value is the named one, rgvarg[0].
    UINT index = (dp->cNamedArgs == 1 && i == nIn - 1) ? 0 : static_cast<UINT>(dp->cArgs - 1 - i);
    const VARIANT& arg = dp->rgvarg[index];
    auto mismatch = [&](HRESULT hr) {
      if (argErr) *argErr = index;
      return hr;
    };
    if (arg.vt == VT_ERROR && arg.scode == DISP_E_PARAMNOTFOUND) return mismatch(DISP_E_PARAMNOTOPTIONAL);
    if (param.type.pointers == 0) {
      ffi_type* ft = FfiTypeOf(bvt);
      if (!ft || bvt == VT_VOID) return DISP_E_BADVARTYPE;
      types[i + 1] = ft;
      if (IsCoercible(bvt)) {
        temps.values.emplace_back();
        VARIANT& tmp = temps.values.back();
        VariantInit(&tmp);
        HRESULT hr = VariantChangeType(&tmp, &arg, 0, bvt);
        if (FAILED(hr)) return mismatch(hr == DISP_E_OVERFLOW ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH);
        VariantToSlot(tmp, &slot);
      } else if (arg.vt == bvt) {
        slot.p = arg.byref;  // interfaces and strings pointers, borrowed for the call
      } else if (arg.vt == (bvt | VT_BYREF) && arg.byref) {
        slot.p = *static_cast<void* const*>(arg.byref);
      } else {
        return mismatch(DISP_E_TYPEMISMATCH);
      }
      continue;
    }
    types[i + 1] = &ffi_type_pointer;
    if (param.type.pointers != 1) return DISP_E_BADVARTYPE;
    // A pointer parameter takes the caller's reference to a value of the pointed-at type.
    if (arg.vt == (bvt | VT_BYREF) || (bvt == VT_VOID && (arg.vt & VT_BYREF))) {
      slot.p = arg.byref;
    } else if (bvt == VT_VARIANT && !(arg.vt & VT_BYREF)) {
      slot.p = const_cast<VARIANT*>(&arg);
    } else {
      return mismatch(DISP_E_TYPEMISMATCH);
    }
  }

  VARTYPE resultType;
  if (!baseOf(f.result, &resultType) || f.result.pointers != 0) return DISP_E_BADVARTYPE;
  ffi_type* rtype = FfiTypeOf(resultType);
  if (!rtype) return DISP_E_BADVARTYPE;

  ffi_cif cif;
  if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(nParams + 1), rtype, types.data()) != FFI_OK)
    return DISP_E_BADCALLEE;
  void* const* vtable = *static_cast<void* const* const*>(instance);
  void* fn = vtable[f.oVft / static_cast<SHORT>(sizeof(void*))];
  union {
    ffi_arg word;
    Slot slot;
  } ret;
  std::memset(&ret, 0, sizeof ret);
  ffi_call(&cif, FFI_FN(fn), &ret, values.data());

  if (resultType == VT_HRESULT) {
    HRESULT hr = static_cast<HRESULT>(static_cast<int32_t>(ret.word));
    if (FAILED(hr)) {
      if (!excep) return hr;
      std::memset(excep, 0, sizeof(*excep));
      excep->scode = hr;
      return DISP_E_EXCEPTION;
    }
    if (hasRetval) {
      if (result) {
        SlotToVariant(retvalType, targets[nParams - 1], result);
      } else {
        VARIANT drop;
        SlotToVariant(retvalType, targets[nParams - 1], &drop);
        VariantClear(&drop);
      }
    }
    return hr;
  }
  if (resultType != VT_VOID && result) {
    Slot s;
    std::memset(&s, 0, sizeof s);
    // Small integers come back widened to a full register word.
    switch (resultType) {
      case VT_R4: s.r4 = ret.slot.r4; break;
      case VT_R8: s.r8 = ret.slot.r8; break;
      case VT_I1: s.i1 = static_cast<int8_t>(ret.word); break;
      case VT_UI1: s.u1 = static_cast<uint8_t>(ret.word); break;
      case VT_I2: case VT_BOOL: s.i2 = static_cast<int16_t>(ret.word); break;
      case VT_UI2: s.u2 = static_cast<uint16_t>(ret.word); break;
      case VT_I4: case VT_INT: case VT_ERROR: s.i4 = static_cast<int32_t>(ret.word); break;
      case VT_UI4: case VT_UINT: s.u4 = static_cast<uint32_t>(ret.word); break;
      default: s.u8 = ret.word; break;
    }
    SlotToVariant(resultType, s, result);
  }
  return S_OK;
}

}  // namespace hvp::oleaut
