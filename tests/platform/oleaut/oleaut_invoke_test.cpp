// ITypeInfo::Invoke on a real object: every member by name gives what the vtable call gives,
// and each refusal has its Windows code.
#include <cstring>

#include "tests/platform/oleaut/oleaut_test_util.h"
#include "tests/platform/oleaut/test_library.h"

namespace hvp::test {
namespace {

// Calls a widget's members by name through Invoke and checks the results against the object's
// public fields and direct vtable calls. The fixture loads the test type library, takes the
// ITestWidget2 description from it and builds the widget on that description. Call looks up the
// DISPID, then hands over flags, arguments and the optional outputs; Get is the short form for
// reading a property. Tests put values in by one route and read them by the other, so a mistake in
// either direction shows. The later tests pin the return code of refused calls and the index
// reported for the offending argument.
class InvokeTest : public ::testing::Test {
 protected:
  // The order is fixed: the type info comes out of the library, and the widget is constructed from
  // the type info.
  void SetUp() override {
    ASSERT_EQ(LoadTypeLib(W(HVP_TEST_TLB).c_str(), &m_lib), S_OK);
    ASSERT_EQ(m_lib->GetTypeInfoOfGuid(IID_ITestWidget2, &m_info), S_OK);
    m_obj = std::make_unique<CTestWidget>(m_info.get());
  }
  void TearDown() override {
    // The count must be read before reset() destroys the object. The widget is owned by the
    // unique_ptr, so a count other than 1 here means a call kept a reference or released one too
    // many.
    ULONG refs = m_obj->refs();
    m_obj.reset();
    EXPECT_EQ(refs, 1u);  // Invoke took and gave back no references of its own
  }
  DISPID Id(const char* name) {
    std::u16string n = W(name);
    // GetIDsOfNames takes an array of non-const string pointers, so the name is held in a local
    // string and passed as an array of one.
    LPOLESTR p = n.data();
    DISPID id = 0;
    // A failed lookup is recorded with the member's name but does not stop the test; the call then
    // goes on with whatever id holds, which starts as 0.
    EXPECT_EQ(m_obj->GetIDsOfNames(IID_NULL, &p, 1, 0, &id), S_OK) << name;
    return id;
  }
  // The three outputs default to null, and that choice matters: with an EXCEPINFO a member's own
  // failure comes back as DISP_E_EXCEPTION, without one as the member's HRESULT.
  HRESULT Call(const char* name, WORD flags, Args& args, VARIANT* result = nullptr,
               EXCEPINFO* excep = nullptr, UINT* argErr = nullptr) {
    return m_obj->Invoke(Id(name), IID_NULL, 0, flags, args.params(), result, excep, argErr);
  }
  HRESULT Get(const char* name, VARIANT* result) {
    Args none;
    return Call(name, DISPATCH_PROPERTYGET, none, result);
  }

  ComPtr<ITypeLib> m_lib;
  ComPtr<ITypeInfo> m_info;
  std::unique_ptr<CTestWidget> m_obj;
};

TEST_F(InvokeTest, PropertiesByNameMatchTheVtable) {
  Args a1;
  ASSERT_EQ(Call("Count", DISPATCH_PROPERTYPUT, a1.I4(17).AsPut()), S_OK);
  Args a2;
  ASSERT_EQ(Call("Ratio", DISPATCH_PROPERTYPUT, a2.R8(2.75).AsPut()), S_OK);
  Args a3;
  ASSERT_EQ(Call("Title", DISPATCH_PROPERTYPUT, a3.Str("Fields").AsPut()), S_OK);
  Args a4;
  ASSERT_EQ(Call("Flag", DISPATCH_PROPERTYPUT, a4.Bool(VARIANT_TRUE).AsPut()), S_OK);
  Args a5;
  ASSERT_EQ(Call("Mode", DISPATCH_PROPERTYPUT, a5.I4(MODE_C).AsPut()), S_OK);
  Args a6;
  ASSERT_EQ(Call("Secret", DISPATCH_PROPERTYPUT, a6.I4(-9).AsPut()), S_OK);
  // The fields are read directly first, so a wrong put cannot be hidden by a getter that is wrong
  // in the same way.
  EXPECT_EQ(m_obj->count, 17);
  EXPECT_EQ(m_obj->ratio, 2.75);
  EXPECT_EQ(m_obj->title, u"Fields");
  EXPECT_EQ(m_obj->flag, VARIANT_TRUE);
  EXPECT_EQ(m_obj->mode, MODE_C);
  EXPECT_EQ(m_obj->secret, -9);

  LONG count = 0, secret = 0, extra = 0;
  double ratio = 0;
  Bstr title;
  VARIANT_BOOL flag = 0;
  WidgetMode mode = MODE_A;
  ITestWidget2* vt = m_obj.get();
  ASSERT_EQ(vt->get_Count(&count), S_OK);
  ASSERT_EQ(vt->get_Ratio(&ratio), S_OK);
  ASSERT_EQ(vt->get_Title(title.put()), S_OK);
  ASSERT_EQ(vt->get_Flag(&flag), S_OK);
  ASSERT_EQ(vt->get_Mode(&mode), S_OK);
  ASSERT_EQ(vt->get_Secret(&secret), S_OK);
  ASSERT_EQ(vt->get_Extra(&extra), S_OK);

  Var v;
  // Lower case on purpose: the lookup has to find Count whatever the case of the name.
  ASSERT_EQ(Get("count", &v), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, count);
  VariantClear(&v);
  ASSERT_EQ(Get("Ratio", &v), S_OK);
  EXPECT_EQ(v.vt, VT_R8);
  EXPECT_EQ(v.dblVal, ratio);
  VariantClear(&v);
  ASSERT_EQ(Get("Title", &v), S_OK);
  EXPECT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(Utf8FromBstr(v.bstrVal), title.str());
  // The variant is reused for the next read, so the string it owns has to be freed first.
  VariantClear(&v);
  ASSERT_EQ(Get("Flag", &v), S_OK);
  EXPECT_EQ(v.vt, VT_BOOL);
  EXPECT_EQ(v.boolVal, flag);
  VariantClear(&v);
  ASSERT_EQ(Get("Mode", &v), S_OK);
  EXPECT_EQ(v.vt, VT_I4);  // an enumeration travels as VT_I4
  EXPECT_EQ(v.lVal, mode);
  VariantClear(&v);
  ASSERT_EQ(Get("Secret", &v), S_OK);
  EXPECT_EQ(v.lVal, secret);
  VariantClear(&v);
  ASSERT_EQ(Get("Extra", &v), S_OK);  // the derived interface's own member
  EXPECT_EQ(v.lVal, extra);
  EXPECT_EQ(extra, 34);
}

TEST_F(InvokeTest, MethodsByNameMatchTheVtable) {
  m_obj->title = std::u16string(u"T");  // a temporary: GCC 12 misreads literal assignment (-Wrestrict)
  Args set;
  // The frame number needs more than 32 bits (their unsigned maximum is 4294967295), so a value
  // cut to 32 bits on the way would be noticed.
  ASSERT_EQ(Call("SetFrame", DISPATCH_METHOD, set.I4(3).I8(107999999999LL)), S_OK);
  EXPECT_EQ(m_obj->frameIndex, 3);
  EXPECT_EQ(m_obj->frame, 107999999999LL);

  LONGLONG frame = 0;
  Args get;
  // An out parameter is passed as a reference to the caller's variable, and Invoke hands the
  // member that address to write through.
  ASSERT_EQ(Call("GetFrame", DISPATCH_METHOD, get.I4(3).Ref(VT_I8, &frame)), S_OK);
  LONGLONG direct = 0;
  ASSERT_EQ(m_obj->GetFrame(3, &direct), S_OK);
  EXPECT_EQ(frame, direct);

  // Both buffers start zeroed and only 7 of the 8 bytes are filled, so the last zero ends the
  // string for EXPECT_STREQ.
  char byName[8] = {}, byVtable[8] = {};
  Args fill;
  ASSERT_EQ(Call("Fill", DISPATCH_METHOD, fill.Ref(VT_I1, byName).I4(7)), S_OK);
  ASSERT_EQ(m_obj->Fill(byVtable, 7), S_OK);
  EXPECT_STREQ(byName, "abcdefg");
  EXPECT_EQ(std::memcmp(byName, byVtable, sizeof byName), 0);

  Var described;
  Args describe;
  // The return value arrives in the result variant and is not counted among the arguments. The
  // text is the prefix, a colon and the title set above.
  ASSERT_EQ(Call("Describe", DISPATCH_METHOD, describe.Str("pre"), &described), S_OK);
  ASSERT_EQ(described.vt, VT_BSTR);
  EXPECT_EQ(Utf8FromBstr(described.bstrVal), "pre:T");

  Var scaled;
  Args scale;
  // 1.5 times -4 is -6.0, which a double holds exactly, so comparing for equality is sound.
  ASSERT_EQ(Call("Scale", DISPATCH_METHOD, scale.R8(1.5).I2(-4), &scaled), S_OK);
  ASSERT_EQ(scaled.vt, VT_R8);
  EXPECT_EQ(scaled.dblVal, -6.0);

  m_obj->count = 5;
  m_obj->mode = MODE_B;
  LONG first = 0;
  LONG mode = -1;
  Args pair;
  // Two out parameters in one call: each reference must reach its own parameter although rgvarg
  // holds them in reverse. The mode is received in a plain LONG, as enumerations travel as VT_I4.
  ASSERT_EQ(Call("GetPair", DISPATCH_METHOD, pair.Ref(VT_I4, &first).Ref(VT_I4, &mode)), S_OK);
  EXPECT_EQ(first, 5);
  EXPECT_EQ(mode, MODE_B);
  // A retval result without a result variant is dropped (and freed: ASan would see a leak).
  Args again;
  EXPECT_EQ(Call("Describe", DISPATCH_METHOD, again.Str("x")), S_OK);
}

TEST_F(InvokeTest, ArgumentsAreCoercedToTheDeclaredTypes) {
  Args a1;
  // The spaces around the number must not stop the conversion from text.
  ASSERT_EQ(Call("Count", DISPATCH_PROPERTYPUT, a1.Str(" 42 ").AsPut()), S_OK);
  EXPECT_EQ(m_obj->count, 42);
  Args a2;
  ASSERT_EQ(Call("Count", DISPATCH_PROPERTYPUT, a2.R8(2.5).AsPut()), S_OK);
  EXPECT_EQ(m_obj->count, 2);  // half to even
  Args a3;
  ASSERT_EQ(Call("Title", DISPATCH_PROPERTYPUT, a3.I4(-12).AsPut()), S_OK);
  EXPECT_EQ(m_obj->title, u"-12");
  Args a4;
  ASSERT_EQ(Call("Flag", DISPATCH_PROPERTYPUT, a4.Str("true").AsPut()), S_OK);
  EXPECT_EQ(m_obj->flag, VARIANT_TRUE);
  Args a5;
  ASSERT_EQ(Call("Ratio", DISPATCH_PROPERTYPUT, a5.I2(3).AsPut()), S_OK);
  EXPECT_EQ(m_obj->ratio, 3.0);
  LONG byRef = 9;
  Args a6;
  // An argument given by reference to a by-value parameter is read through the pointer, so the
  // property receives 9.
  ASSERT_EQ(Call("Count", DISPATCH_PROPERTYPUT, a6.Ref(VT_I4, &byRef).AsPut()), S_OK);
  EXPECT_EQ(m_obj->count, 9);
  Args a7;
  // Both arguments are text, and the second exceeds 32 bits, so it must be converted straight to a
  // 64-bit integer.
  ASSERT_EQ(Call("SetFrame", DISPATCH_METHOD, a7.Str("1").Str("9000000000")), S_OK);
  EXPECT_EQ(m_obj->frame, 9000000000LL);
  // A property put without the named argument is taken positionally.
  Args a8;
  ASSERT_EQ(Call("Count", DISPATCH_PROPERTYPUT, a8.I4(8)), S_OK);
  EXPECT_EQ(m_obj->count, 8);
}

TEST_F(InvokeTest, RefusalsHaveTheirCodes) {
  Var r;
  // 777 is no possible argument index here, so a call that fails to report one cannot pass by
  // chance.
  UINT argErr = 777;
  DISPID count = Id("Count");
  {
    Args none;
    EXPECT_EQ(m_obj->Invoke(999, IID_NULL, 0, DISPATCH_METHOD, none.params(), &r, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(m_obj->Invoke(Id("Extra"), IID_NULL, 0, DISPATCH_PROPERTYPUT, none.params(), &r, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);  // a getter only
    EXPECT_EQ(m_obj->Invoke(count, IID_NULL, 0, DISPATCH_METHOD, none.params(), &r, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);  // a property, not a method
    // The riid parameter of Invoke is reserved and must be IID_NULL; even the object's own
    // interface id is refused.
    EXPECT_EQ(m_obj->Invoke(count, IID_ITestWidget, 0, DISPATCH_PROPERTYGET, none.params(), &r, nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
  }
  {
    Args extra;
    EXPECT_EQ(Call("Count", DISPATCH_PROPERTYGET, extra.I4(1), &r), DISP_E_BADPARAMCOUNT);
    Args tooFew;
    EXPECT_EQ(Call("SetFrame", DISPATCH_METHOD, tooFew.I4(1)), DISP_E_BADPARAMCOUNT);
  }
  {
    Args bad;
    // The index reported counts from the end: with two arguments, the second is index 0 and the
    // first is index 1.
    EXPECT_EQ(Call("SetFrame", DISPATCH_METHOD, bad.I4(1).Str("soon"), nullptr, nullptr, &argErr),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 0u);  // the last argument sits first in rgvarg
    Args badFirst;
    EXPECT_EQ(Call("SetFrame", DISPATCH_METHOD, badFirst.Str("x").I8(1), nullptr, nullptr, &argErr),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 1u);
    LONG wrongType = 0;
    Args notByRef;
    // References are not converted: GetFrame writes 64 bits, which would overrun a 32-bit LONG, so
    // the type must match exactly.
    EXPECT_EQ(Call("GetFrame", DISPATCH_METHOD, notByRef.I4(0).Ref(VT_I4, &wrongType), nullptr, nullptr, &argErr),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 0u);
    Args byValue;
    // A string by value cannot stand in for the buffer Fill writes to. The buffer is the first of
    // two arguments, hence index 1.
    EXPECT_EQ(Call("Fill", DISPATCH_METHOD, byValue.Str("buffer").I4(1), nullptr, nullptr, &argErr),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 1u);
    Args overflow;
    // 70000 is above 32767, the largest 16-bit integer. The type itself is convertible, so the
    // code is overflow and not a type mismatch.
    EXPECT_EQ(Call("Scale", DISPATCH_METHOD, overflow.R8(1).I4(70000), &r, nullptr, &argErr), DISP_E_OVERFLOW);
    EXPECT_EQ(argErr, 0u);
  }
  {
    Args missing;
    // The omitted argument still takes up a place, so the count is right and the refusal concerns
    // the parameter, at index 1.
    EXPECT_EQ(Call("SetFrame", DISPATCH_METHOD, missing.Missing().I8(1), nullptr, nullptr, &argErr),
              DISP_E_PARAMNOTOPTIONAL);
    EXPECT_EQ(argErr, 1u);
  }
  {
    Args named;
    // The only named argument accepted is the value of a property put; any other name is refused,
    // for a method and for a put alike.
    EXPECT_EQ(Call("SetFrame", DISPATCH_METHOD, named.I4(1).I8(2).Named(0)), DISP_E_NONAMEDARGS);
    Args putNamedOther;
    EXPECT_EQ(Call("Count", DISPATCH_PROPERTYPUT, putNamedOther.I4(1).Named(7)), DISP_E_NONAMEDARGS);
  }
}

TEST_F(InvokeTest, TheMembersOwnFailureIsAnExceptionWhenExcepInfoIsGiven) {
  EXCEPINFO ei;
  // Filled with junk so that the null description and zero wCode below prove that Invoke wrote
  // these fields itself.
  std::memset(&ei, 0xAB, sizeof ei);
  Args none;
  EXPECT_EQ(Call("Fail", DISPATCH_METHOD, none, nullptr, &ei), DISP_E_EXCEPTION);
  EXPECT_EQ(ei.scode, E_INVALIDARG);
  EXPECT_EQ(ei.wCode, 0);
  EXPECT_EQ(ei.bstrDescription, nullptr);
  Args none2;
  EXPECT_EQ(Call("Fail", DISPATCH_METHOD, none2), E_INVALIDARG);
  Args negative;
  EXPECT_EQ(Call("Count", DISPATCH_PROPERTYPUT, negative.I4(-1).AsPut()), E_INVALIDARG);
  // The refused put must leave the property at its initial value.
  EXPECT_EQ(m_obj->count, 0);
  Args badMode;
  Var r;
  // The value 3 converts to the parameter's type, so it is the member that refuses it, and its
  // code therefore lands in scode. The result variant must stay empty.
  EXPECT_EQ(Call("Mode", DISPATCH_PROPERTYPUT, badMode.I4(3).AsPut(), &r, &ei), DISP_E_EXCEPTION);
  EXPECT_EQ(ei.scode, E_INVALIDARG);
  EXPECT_EQ(r.vt, VT_EMPTY);
}

TEST_F(InvokeTest, InvokeArgumentsAreChecked) {
  Args none;
  Var r;
  EXPECT_EQ(m_info->Invoke(nullptr, 1, DISPATCH_PROPERTYGET, none.params(), &r, nullptr, nullptr), E_INVALIDARG);
  // Invoke receives the instance as an untyped pointer and calls through its vtable, so the cast
  // has to pick the very interface that m_info describes. Here it is the null parameter block that
  // is refused.
  EXPECT_EQ(m_info->Invoke(static_cast<ITestWidget2*>(m_obj.get()), 1, DISPATCH_PROPERTYGET, nullptr, &r, nullptr, nullptr),
            E_INVALIDARG);
  // Only interfaces are invoked.
  ComPtr<ITypeInfo> coclass;
  ASSERT_EQ(m_lib->GetTypeInfoOfGuid(CLSID_TestWidget, &coclass), S_OK);
  EXPECT_EQ(coclass->Invoke(static_cast<ITestWidget2*>(m_obj.get()), 1, DISPATCH_PROPERTYGET, none.params(), &r,
                            nullptr, nullptr),
            TYPE_E_WRONGTYPEKIND);
}

}  // namespace
}  // namespace hvp::test
