// OLE Automation: IDispatch with its call structures (DISPPARAMS, EXCEPINFO), VARIANT in its
// Windows layout (24 bytes on 64-bit), and the VARIANT helpers. ITypeInfo / ITypeLib are only
// named here; the type-library layer defines them.
#pragma once
#include <cstddef>

#include "platform/com/unknown.h"

HVP_DEFINE_GUID(IID_IDispatch, 0x00020400, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
HVP_DEFINE_GUID(IID_ITypeInfo, 0x00020401, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
HVP_DEFINE_GUID(IID_ITypeLib, 0x00020402, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

// VARIANT and IDispatch need no more than pointers to the types they name, so declarations
// suffice. IDispatch is named early because VARIANT holds a pointer to it, while its own Invoke
// takes a VARIANT.
struct ITypeInfo;
struct ITypeLib;
struct IDispatch;
struct IRecordInfo;
struct SAFEARRAY;

using DISPID = LONG;
using MEMBERID = DISPID;
using LCID = DWORD;
using VARTYPE = uint16_t;
using DATE = double;

// A language id keeps the sublanguage above bit 10: 0x0800 is sublanguage 2 and 0x0400 sublanguage
// 1, both over primary language 0.
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_NEUTRAL = 0x0000;

inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
// Names the new value in a property put: rgdispidNamedArgs[0] holds -3 and rgvarg[0] the value.
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_NEWENUM = -4;
inline constexpr DISPID DISPID_EVALUATE = -5;
inline constexpr DISPID DISPID_CONSTRUCTOR = -6;
inline constexpr DISPID DISPID_DESTRUCTOR = -7;
inline constexpr DISPID DISPID_COLLECT = -8;

// Separate bits, because a caller whose syntax cannot tell a call from a property read passes
// both, 0x1 | 0x2 = 0x3. Test them with a mask, not by equality.
inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

// The top bit marks failure, the 2 in the upper half is the dispatch facility and the low 16 bits
// are the code: 0x8002000E is code 14.
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = HVP_HR(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = HVP_HR(0x80020003);
// Also travels as an argument: a VT_ERROR variant with this scode stands for an optional parameter
// the caller left out.
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = HVP_HR(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = HVP_HR(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = HVP_HR(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = HVP_HR(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = HVP_HR(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = HVP_HR(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = HVP_HR(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = HVP_HR(0x8002000B);
inline constexpr HRESULT DISP_E_UNKNOWNLCID = HVP_HR(0x8002000C);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = HVP_HR(0x8002000D);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = HVP_HR(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = HVP_HR(0x8002000F);
inline constexpr HRESULT DISP_E_BADCALLEE = HVP_HR(0x80020010);
inline constexpr HRESULT DISP_E_NOTACOLLECTION = HVP_HR(0x80020011);
inline constexpr HRESULT DISP_E_DIVBYZERO = HVP_HR(0x80020012);
inline constexpr HRESULT DISP_E_BUFFERTOOSMALL = HVP_HR(0x80020013);

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_PTR = 26,
  VT_SAFEARRAY = 27,
  VT_CARRAY = 28,
  VT_USERDEFINED = 29,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
  VT_RECORD = 36,
  VT_INT_PTR = 37,
  VT_UINT_PTR = 38,
  VT_FILETIME = 64,
  VT_BLOB = 65,
  VT_STREAM = 66,
  VT_STORAGE = 67,
  VT_STREAMED_OBJECT = 68,
  VT_STORED_OBJECT = 69,
  VT_BLOB_OBJECT = 70,
  VT_CF = 71,
  VT_CLSID = 72,
  VT_VERSIONED_STREAM = 73,
  VT_BSTR_BLOB = 0x0fff,
  // From here to VT_BYREF the values are flags combined with a base type. VT_BYREF | VT_BSTR is
  // 0x4008; masking with VT_TYPEMASK gives back 8, and the flag selects pbstrVal instead of
  // bstrVal.
  VT_VECTOR = 0x1000,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_RESERVED = 0x8000,
  VT_ILLEGAL = 0xffff,
  VT_ILLEGALMASKED = 0x0fff,
  VT_TYPEMASK = 0x0fff,
};

// A fixed-point amount in units of 1/10000, so 1.5 is stored as int64 = 15000. Lo before Hi
// matches int64 on little-endian machines.
union CY {
  struct {
    ULONG Lo;
    LONG Hi;
  };
  LONGLONG int64;
};
static_assert(sizeof(CY) == 8);

// The value is the 96-bit integer Hi32:Lo64 divided by 10 to the power of scale, negative when
// sign is 0x80. For -1.25, Lo64 is 125, scale 2 and sign 0x80.
struct DECIMAL {
  WORD wReserved;
  BYTE scale;
  BYTE sign;
  ULONG Hi32;
  ULONGLONG Lo64;
};
static_assert(sizeof(DECIMAL) == 16);

// A tagged union: vt alone says which member is valid. It has no constructor or destructor, so a
// local one starts with an indeterminate vt and needs VariantInit before anything reads or clears
// it, and VariantClear when it owns something.
struct VARIANT {
  union {
    struct {
      VARTYPE vt;
      WORD wReserved1;
      WORD wReserved2;
      WORD wReserved3;
      union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        // VARIANT_TRUE is -1, not 1, so test against VARIANT_FALSE rather than comparing with 1.
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        FLOAT* pfltVal;
        DOUBLE* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        PVOID byref;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        DECIMAL* pdecVal;
        CHAR* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        ULONGLONG* pullVal;
        INT* pintVal;
        UINT* puintVal;
        // Two pointers, the widest member: on 64-bit they make this union 16 bytes.
        struct {
          PVOID pvRecord;
          IRecordInfo* pRecInfo;
        };
      };
    };
    // Overlays the whole header, with wReserved on top of vt. Assigning decVal therefore
    // overwrites the tag, and vt must be set to VT_DECIMAL afterwards.
    DECIMAL decVal;
  };
};
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;
using LPVARIANTARG = VARIANT*;
// 8 bytes of header plus the 16-byte union; on other pointer sizes the first condition makes the
// check pass.
static_assert(sizeof(void*) != 8 || sizeof(VARIANT) == 24);
static_assert(offsetof(VARIANT, vt) == 0 && offsetof(VARIANT, lVal) == 8 && offsetof(VARIANT, decVal) == 0);

// These take a pointer and expand to the bare member, so they can be assigned to, but they neither
// check nor set vt: a store through V_I4 needs V_VT set to VT_I4 as well.
#define V_VT(v) ((v)->vt)
#define V_I2(v) ((v)->iVal)
#define V_I4(v) ((v)->lVal)
#define V_I8(v) ((v)->llVal)
#define V_UI1(v) ((v)->bVal)
#define V_UI4(v) ((v)->ulVal)
#define V_R4(v) ((v)->fltVal)
#define V_R8(v) ((v)->dblVal)
#define V_BOOL(v) ((v)->boolVal)
#define V_BSTR(v) ((v)->bstrVal)
#define V_UNKNOWN(v) ((v)->punkVal)
#define V_DISPATCH(v) ((v)->pdispVal)
#define V_ERROR(v) ((v)->scode)
#define V_BYREF(v) ((v)->byref)

// With no named arguments, positional argument i (from 0) is rgvarg[cArgs - 1 - i]: of three, the
// first is rgvarg[2]. cArgs includes the named ones.
struct DISPPARAMS {
  VARIANTARG* rgvarg;         // arguments in reverse order
  DISPID* rgdispidNamedArgs;  // the named ones come first in rgvarg
  UINT cArgs;
  UINT cNamedArgs;
};
static_assert(sizeof(void*) != 8 || sizeof(DISPPARAMS) == 24);

// Filled by the callee when Invoke returns DISP_E_EXCEPTION; the caller then frees the three
// strings. If pfnDeferredFillIn is set, it must be called before the strings are read.
struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  PVOID pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};
using LPEXCEPINFO = EXCEPINFO*;
// Padding after wReserved, dwHelpContext and scode, 4 bytes each, brings the 52 bytes of fields to
// 56 + 8 = 64.
static_assert(sizeof(void*) != 8 || sizeof(EXCEPINFO) == 64);

// Binary callers reach these methods by vtable slot, after those of IUnknown, so their order and
// signatures must stay fixed.
struct IDispatch : public IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
  virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
  // rgszNames[0] is the member and any further names are its parameters; rgDispId receives the ids
  // in the same order.
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                DISPID* rgDispId) = 0;
  // puArgErr reports an index into rgvarg, so it counts in that array's reversed order.
  virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                         DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                         UINT* puArgErr) = 0;
};
using LPDISPATCH = IDispatch*;

// VT_EMPTY, contents not freed.
void VariantInit(VARIANTARG* pvarg);
// Frees what the variant owns (BSTR, interface reference) and leaves VT_EMPTY. Arrays and
// records are not supported: DISP_E_BADVARTYPE, variant untouched.
HRESULT VariantClear(VARIANTARG* pvarg);
// Clears the destination, then deep-copies (BSTR duplicated, interface AddRef'ed).
HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
