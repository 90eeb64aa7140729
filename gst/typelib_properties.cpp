/*
 * Builds GObject properties from the property accessors an interface declares in its type library,
 * and carries their values across IDispatch. ReadTypelibProperties merges getter and setter into
 * one TypelibProperty, and MakeParamSpec turns that record into a GParamSpec. SetTypelibProperty
 * and GetTypelibProperty later use the same record to call Invoke by member id. Values are
 * narrowed to four kinds, VT_BOOL, VT_I4, VT_R8 and VT_BSTR, and each switch over p.vt depends on
 * that; an enumeration is VT_I4 with a nonzero enumType.
 */
#include "gst/typelib_properties.h"

#include <cctype>
#include <limits>
#include <map>

#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/core/hresult.h"
#include "platform/oleaut/typeinfo.h"
#include "platform/oleaut/variant.h"

namespace hvp::gst {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Takes over the BSTR and frees it, so the caller must not use it again. Null gives an empty
// string.
std::string TakeString(BSTR b) {
  std::string s = b ? Utf8FromBstr(b) : std::string();
  SysFreeString(b);
  return s;
}

// The enumeration's GType, registered once per type name: values with nicks that drop the prefix
// all its names share ("SEGMENT_TIME_FORMAT_FRAME" -> "frame").
GType EnumTypeOf(ITypeInfo* info) {
  BSTR nameB = nullptr;
  info->GetDocumentation(MEMBERID_NIL, &nameB, nullptr, nullptr, nullptr);
  const std::string typeName = "HvpDeint" + TakeString(nameB);
  // GLib refuses a second registration under the same name, and several accessors can refer to one
  // enumeration, so a known type is returned as it is.
  if (GType known = g_type_from_name(typeName.c_str())) return known;
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr))) return 0;
  struct Value {
    std::string name;
    gint value;
  };
  std::vector<Value> values;
  for (UINT i = 0; i < attr->cVars; ++i) {
    VARDESC* var = nullptr;
    if (FAILED(info->GetVarDesc(i, &var))) continue;
    BSTR vn = nullptr;
    info->GetDocumentation(var->memid, &vn, nullptr, nullptr, nullptr);
    VARIANT v;
    VariantInit(&v);
    // Constants that convert to a 32-bit integer are kept. In the other branch the name has not
    // passed through TakeString and must be freed here.
    if (var->varkind == VAR_CONST && var->lpvarValue &&
        SUCCEEDED(VariantChangeType(&v, var->lpvarValue, 0, VT_I4)))
      values.push_back({TakeString(vn), v.lVal});
    else
      SysFreeString(vn);
    info->ReleaseVarDesc(var);
  }
  info->ReleaseTypeAttr(attr);
  // With 0 the property still works: the code below treats it as a plain integer.
  if (values.empty()) return 0;
  // Starts with the first name and shortens it to what it has in common with each name in turn.
  std::string prefix = values.front().name;
  for (const Value& v : values) {
    size_t n = 0;
    while (n < prefix.size() && n < v.name.size() && prefix[n] == v.name[n]) ++n;
    prefix.resize(n);
  }
  // Cuts back to the last underscore, so that words which merely begin alike stay whole: names
  // ending in _TIME and _TICK share "_TI", but the nicks become "time" and "tick". A single value
  // would share its whole name with itself, so it keeps the full name.
  const size_t cut = prefix.rfind('_');
  prefix = cut == std::string::npos || values.size() < 2 ? std::string() : prefix.substr(0, cut + 1);
  // Class data lives as long as the type: never freed.
  auto* table = g_new0(GEnumValue, values.size() + 1);
  // The table has one entry more than there are values; it stays zeroed and marks the end for
  // GLib.
  for (size_t i = 0; i < values.size(); ++i) {
    std::string nick = Lower(values[i].name.substr(prefix.size()));
    for (char& c : nick)
      if (c == '_') c = '-';
    table[i].value = values[i].value;
    table[i].value_name = g_strdup(values[i].name.c_str());
    table[i].value_nick = g_strdup(nick.c_str());
  }
  return g_enum_register_static(typeName.c_str(), table);  // the name is copied
}

// The value type of a property from its accessor: the setter's argument, or what the getter's
// pointer parameter points at.
bool ValueType(ITypeInfo* info, const FUNCDESC* f, VARTYPE* vt, GType* enumType) {
  // Exactly one parameter is allowed, which leaves out properties that take an index.
  if (f->cParams != 1) return false;
  const TYPEDESC* t = &f->lprgelemdescParam[0].tdesc;
  if (f->invkind == INVOKE_PROPERTYGET) {
    if (t->vt != VT_PTR || !t->lptdesc) return false;
    t = t->lptdesc;
  }
  // VT_INT is folded into VT_I4, so later code meets a single integer type. Types not listed make
  // the accessor unusable as a property.
  switch (t->vt) {
    case VT_BOOL:
    case VT_I4:
    case VT_INT:
    case VT_R8:
    case VT_BSTR:
      *vt = t->vt == VT_INT ? static_cast<VARTYPE>(VT_I4) : t->vt;
      return true;
    case VT_USERDEFINED: {
      // A user-defined type is known by reference alone, so its own type info is needed to tell
      // whether it is an enumeration. Any other kind is refused.
      ComPtr<ITypeInfo> ref;
      if (FAILED(info->GetRefTypeInfo(t->hreftype, &ref))) return false;
      TYPEATTR* attr = nullptr;
      if (FAILED(ref->GetTypeAttr(&attr))) return false;
      const bool isEnum = attr->typekind == TKIND_ENUM;
      ref->ReleaseTypeAttr(attr);
      if (!isEnum) return false;
      *vt = VT_I4;
      *enumType = EnumTypeOf(ref.get());
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

// Turns a type library name into the dashed lower-case form GObject uses. "EnableGlobalPattern"
// becomes "enable-global-pattern". In "HVPDeint" the V and P get no dash, as no lower-case letter
// follows them, but the D does, giving "hvp-deint". An underscore becomes a dash, and the capital
// after it adds no second one.
std::string GObjectName(const std::string& n) {
  std::string out;
  for (size_t i = 0; i < n.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(n[i]);
    if (std::isupper(c) && i > 0) {
      const unsigned char prev = static_cast<unsigned char>(n[i - 1]);
      const bool nextLower = i + 1 < n.size() && std::islower(static_cast<unsigned char>(n[i + 1]));
      // A word starts after a lower-case letter or digit, or where an acronym gives way to one.
      if (std::islower(prev) || std::isdigit(prev) || (std::isupper(prev) && nextLower)) out += '-';
    }
    out += c == '_' ? '-' : static_cast<char>(std::tolower(c));
  }
  return out;
}

// On failure the list is empty and *error holds the path and the HRESULT. Accessors with an
// unsupported type are passed over without an error.
std::vector<TypelibProperty> ReadTypelibProperties(const std::string& path, REFIID iid, std::string* error) {
  std::vector<TypelibProperty> out;
  BSTR file = SysAllocStringFromUtf8(path);
  ComPtr<ITypeLib> lib;
  HRESULT hr = LoadTypeLib(file, &lib);
  SysFreeString(file);
  ComPtr<ITypeInfo> info;
  if (SUCCEEDED(hr)) hr = lib->GetTypeInfoOfGuid(iid, &info);
  TYPEATTR* attr = nullptr;
  if (SUCCEEDED(hr)) hr = info->GetTypeAttr(&attr);
  if (FAILED(hr)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    *error = "cannot read the type library of " + path + " (" + code + ")";
    return out;
  }
  // Getter and setter of one property share a member id, so this map leads both to the same entry
  // of out.
  std::map<MEMBERID, size_t> byId;
  for (UINT i = 0; i < attr->cFuncs; ++i) {
    FUNCDESC* f = nullptr;
    if (FAILED(info->GetFuncDesc(i, &f))) continue;
    VARTYPE vt = VT_EMPTY;
    GType enumType = 0;
    const bool property = f->invkind == INVOKE_PROPERTYGET || f->invkind == INVOKE_PROPERTYPUT;
    if (property && ValueType(info.get(), f, &vt, &enumType)) {
      // The index is out.size() before the push, which is where a new entry lands. The first
      // accessor seen supplies name, help and type; a second one adds its flags.
      auto [it, fresh] = byId.try_emplace(f->memid, out.size());
      if (fresh) {
        TypelibProperty p;
        BSTR name = nullptr, doc = nullptr;
        info->GetDocumentation(f->memid, &name, &doc, nullptr, nullptr);
        p.name = TakeString(name);
        p.help = TakeString(doc);
        p.gname = GObjectName(p.name);
        p.memid = f->memid;
        p.vt = vt;
        p.enumType = enumType;
        out.push_back(std::move(p));
      }
      // Looked up by index after the push, since push_back may move the elements.
      TypelibProperty& p = out[it->second];
      if (f->invkind == INVOKE_PROPERTYGET) {
        p.readable = true;
        // Remembers how the getter hands back its value, because GetTypelibProperty must build the
        // call differently for each way.
        p.getterRetval = (f->lprgelemdescParam[0].paramdesc.wParamFlags & PARAMFLAG_FRETVAL) != 0;
      }
      else p.writable = true;
      // One hidden accessor is enough to mark the whole property hidden.
      if (f->wFuncFlags & FUNCFLAG_FHIDDEN) p.hidden = true;
    }
    info->ReleaseFuncDesc(f);
  }
  info->ReleaseTypeAttr(attr);
  return out;
}

GParamSpec* MakeParamSpec(const TypelibProperty& p) {
  // G_PARAM_STATIC_STRINGS makes GLib keep the pointers without copying, so the strings have to
  // outlive the param spec; interned ones do.
  GParamFlags flags = static_cast<GParamFlags>(G_PARAM_STATIC_STRINGS);
  if (p.readable) flags = static_cast<GParamFlags>(flags | G_PARAM_READABLE);
  if (p.writable) flags = static_cast<GParamFlags>(flags | G_PARAM_WRITABLE);
  // The strings live as long as the class: never freed.
  const char* name = g_intern_string(p.gname.c_str());
  const char* nick = g_intern_string(p.name.c_str());
  const char* blurb = g_intern_string(p.help.empty() ? p.name.c_str() : p.help.c_str());
  switch (p.vt) {
    case VT_BOOL:
      return g_param_spec_boolean(name, nick, blurb, FALSE, flags);
    case VT_I4:
      if (p.enumType) {
        // The default of an enum property must be one of its values, and 0 might not be, so the
        // first value is used. The class is referenced just long enough to read it.
        GEnumClass* klass = static_cast<GEnumClass*>(g_type_class_ref(p.enumType));
        const gint first = klass->n_values ? klass->values[0].value : 0;
        g_type_class_unref(klass);
        return g_param_spec_enum(name, nick, blurb, p.enumType, first, flags);
      }
      return g_param_spec_int(name, nick, blurb, G_MININT, G_MAXINT, 0, flags);
    case VT_R8:
      return g_param_spec_double(name, nick, blurb, -G_MAXDOUBLE, G_MAXDOUBLE, 0.0, flags);
    case VT_BSTR:
      return g_param_spec_string(name, nick, blurb, nullptr, flags);
    default:
      return nullptr;
  }
}

// The GValue must hold the type MakeParamSpec chose for this property, as the g_value getters do
// not convert.
HRESULT SetTypelibProperty(IDispatch* target, const TypelibProperty& p, const GValue* value) {
  if (!target) return E_POINTER;
  VARIANT arg;
  VariantInit(&arg);
  switch (p.vt) {
    case VT_BOOL:
      arg.vt = VT_BOOL;
      arg.boolVal = g_value_get_boolean(value) ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case VT_I4:
      arg.vt = VT_I4;
      // GLib stores enum and int values under different types, so each needs its own getter even
      // though both travel as VT_I4.
      arg.lVal = p.enumType ? g_value_get_enum(value) : g_value_get_int(value);
      break;
    case VT_R8:
      arg.vt = VT_R8;
      arg.dblVal = g_value_get_double(value);
      break;
    case VT_BSTR: {
      const char* s = g_value_get_string(value);
      arg.vt = VT_BSTR;
      // A null string is sent as an empty BSTR.
      arg.bstrVal = SysAllocStringFromUtf8(s ? s : "");
      break;
    }
    default:
      return E_INVALIDARG;
  }
  // Invoke expects the new value of a property put to be a named argument with this id, hence one
  // argument and one name.
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{&arg, &put, 1, 1};
  EXCEPINFO excep{};
  UINT argErr = 0;
  const HRESULT hr =
      target->Invoke(p.memid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, &excep, &argErr);
  // The caller of Invoke still owns the argument, so the BSTR made above is freed here whether or
  // not the call succeeded. The exception strings are also the caller's; those never filled are
  // null, which SysFreeString accepts.
  VariantClear(&arg);
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrHelpFile);
  return hr;
}

// Leaves the GValue untouched on failure, and writes it after both the call and the conversion
// have succeeded.
HRESULT GetTypelibProperty(IDispatch* target, const TypelibProperty& p, GValue* value) {
  if (!target) return E_POINTER;
  DISPPARAMS params{nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  // A getter whose out parameter is not its return value takes it as a reference argument.
  union {
    VARIANT_BOOL b;
    LONG l;
    double d;
    BSTR s;
  } slot{};
  VARIANT byRef;
  VariantInit(&byRef);
  // Points the argument at the slot member that matches p.vt; the members share one address, so a
  // single pointer serves all four types.
  if (!p.getterRetval) {
    byRef.vt = static_cast<VARTYPE>(VT_BYREF | p.vt);
    byRef.byref = &slot;
    params = DISPPARAMS{&byRef, nullptr, 1, 0};
  }
  EXCEPINFO excep{};
  UINT argErr = 0;
  HRESULT hr =
      target->Invoke(p.memid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &params, &result, &excep, &argErr);
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrHelpFile);
  if (FAILED(hr)) return hr;
  // Moves the slot into result, so both kinds of getter continue alike. A BSTR changes owner here
  // and is freed when result is cleared.
  if (!p.getterRetval) {
    VariantClear(&result);
    result.vt = p.vt;
    switch (p.vt) {
      case VT_BOOL: result.boolVal = slot.b; break;
      case VT_I4: result.lVal = slot.l; break;
      case VT_R8: result.dblVal = slot.d; break;
      case VT_BSTR: result.bstrVal = slot.s; break;
      default: break;
    }
  }
  VARIANT v;
  VariantInit(&v);
  // Brings the answer to the declared type before a union member is read, as the getter may have
  // returned another one.
  hr = VariantChangeType(&v, &result, 0, p.vt);
  VariantClear(&result);
  if (FAILED(hr)) return hr;
  switch (p.vt) {
    case VT_BOOL:
      g_value_set_boolean(value, v.boolVal != 0);
      break;
    case VT_I4:
      if (p.enumType) g_value_set_enum(value, v.lVal);
      else g_value_set_int(value, v.lVal);
      break;
    case VT_R8:
      g_value_set_double(value, v.dblVal);
      break;
    case VT_BSTR:
      // The GValue takes ownership of the g_strdup copy, since the UTF-8 string is a temporary and
      // v is cleared below.
      g_value_take_string(value, g_strdup(Utf8FromBstr(v.bstrVal).c_str()));
      break;
    default:
      break;
  }
  VariantClear(&v);
  return S_OK;
}

}  // namespace hvp::gst
