// A small library for the type-library tests: an enumeration, an interface derived from
// IDispatch with a member for each parameter type, one derived from it, and a coclass; and a
// C++ object implementing both interfaces whose IDispatch goes through the type info.
#pragma once
#include <string>

#include "platform/oleaut/typelib_description.h"

namespace hvp::test {

// The four ids differ only in the last digit of their first field (a10, a11, a12, a13), so another
// id for this library needs a value of its own there.
HVP_DEFINE_GUID(LIBID_TestLib, 0x5d1f0a10, 0x2c44, 0x4b8e, 0x9d, 0x11, 0x0a, 0x6b, 0x7c, 0x21, 0x33, 0x01);
HVP_DEFINE_GUID(IID_ITestWidget, 0x5d1f0a11, 0x2c44, 0x4b8e, 0x9d, 0x11, 0x0a, 0x6b, 0x7c, 0x21, 0x33, 0x01);
HVP_DEFINE_GUID(IID_ITestWidget2, 0x5d1f0a12, 0x2c44, 0x4b8e, 0x9d, 0x11, 0x0a, 0x6b, 0x7c, 0x21, 0x33, 0x01);
HVP_DEFINE_GUID(CLSID_TestWidget, 0x5d1f0a13, 0x2c44, 0x4b8e, 0x9d, 0x11, 0x0a, 0x6b, 0x7c, 0x21, 0x33, 0x01);

// The fixed 32-bit base makes a WidgetMode as wide as a LONG. The WidgetMode pointers of get_Mode
// and GetPair therefore address exactly four bytes, whatever the enumerators' values.
enum WidgetMode : int32_t { MODE_A = 0, MODE_B = 1, MODE_C = 2 };

// Vtable order = the order of the description's functions.
struct ITestWidget : public IDispatch {
  // IUnknown and IDispatch take vtable slots 0 to 6, so get_Count is slot 7, put_Count slot 8 and
  // GetPair slot 25. Inserting or moving a member shifts every slot after it, and the description
  // must change with it. A getter and its setter share one bracketed number but have a slot each.
  virtual HRESULT get_Count(LONG* pVal) = 0;                          // [1]
  virtual HRESULT put_Count(LONG v) = 0;                              // [1]
  virtual HRESULT get_Ratio(double* pVal) = 0;                        // [2]
  virtual HRESULT put_Ratio(double v) = 0;                            // [2]
  virtual HRESULT get_Title(BSTR* pVal) = 0;                          // [3]
  virtual HRESULT put_Title(BSTR v) = 0;                              // [3]
  virtual HRESULT get_Flag(VARIANT_BOOL* pVal) = 0;                   // [4]
  virtual HRESULT put_Flag(VARIANT_BOOL v) = 0;                       // [4]
  virtual HRESULT get_Mode(WidgetMode* pVal) = 0;                     // [5]
  virtual HRESULT put_Mode(WidgetMode v) = 0;                         // [5]
  virtual HRESULT get_Secret(LONG* pVal) = 0;                         // [6] hidden
  virtual HRESULT put_Secret(LONG v) = 0;                             // [6] hidden
  // The index is 32 bits wide and the frame 64, so a call that treats both alike would cut or
  // misplace the frame.
  virtual HRESULT SetFrame(LONG Index, LONGLONG Frame) = 0;           // [7]
  virtual HRESULT GetFrame(LONG Index, LONGLONG* pFrame) = 0;         // [8]
  virtual HRESULT Fill(char* pMem, LONG Size) = 0;                    // [9]
  virtual HRESULT Describe(BSTR Prefix, BSTR* pResult) = 0;           // [10]
  virtual HRESULT Fail() = 0;                                         // [11]
  // Mixes a double, a 16-bit integer and a pointer. Where the calling convention passes
  // floating-point and integer arguments in separate registers, a generic call has to sort these
  // by type, not just by position.
  virtual HRESULT Scale(double Factor, SHORT Steps, double* pOut) = 0; // [12]
  virtual HRESULT GetPair(LONG* pFirst, WidgetMode* pMode) = 0;       // [13]
};

// Adds its member after the inherited ones, at slot 26, so a pointer to this interface also serves
// as an ITestWidget pointer.
struct ITestWidget2 : public ITestWidget {
  virtual HRESULT get_Extra(LONG* pVal) = 0;  // [20]
};

// The description; `lcid` lets tests make a second locale of the same library.
oleaut::LibrarySpec TestLibrarySpec(LCID lcid = 0x0409);

// The bases form a single chain, so one vtable and one object address serve IUnknown, IDispatch
// and both widget interfaces. The state fields are public so that a test can set them, or look at
// them after a call, without going through the interface.
class CTestWidget final : public ITestWidget2 {
 public:
  explicit CTestWidget(ITypeInfo* info);  // the type info of ITestWidget2 (may be null)
  ~CTestWidget();

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return ++m_ref; }
  // Only counts and never deletes, so reaching zero does not end the object's life. The count is a
  // plain integer, so AddRef and Release must not run on several threads at once.
  ULONG Release() override { return --m_ref; }  // lives on the test's stack

  HRESULT GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

  HRESULT get_Count(LONG* pVal) override;
  HRESULT put_Count(LONG v) override;
  HRESULT get_Ratio(double* pVal) override;
  HRESULT put_Ratio(double v) override;
  HRESULT get_Title(BSTR* pVal) override;
  HRESULT put_Title(BSTR v) override;
  HRESULT get_Flag(VARIANT_BOOL* pVal) override;
  HRESULT put_Flag(VARIANT_BOOL v) override;
  HRESULT get_Mode(WidgetMode* pVal) override;
  HRESULT put_Mode(WidgetMode v) override;
  HRESULT get_Secret(LONG* pVal) override;
  HRESULT put_Secret(LONG v) override;
  HRESULT SetFrame(LONG Index, LONGLONG Frame) override;
  HRESULT GetFrame(LONG Index, LONGLONG* pFrame) override;
  HRESULT Fill(char* pMem, LONG Size) override;
  HRESULT Describe(BSTR Prefix, BSTR* pResult) override;
  HRESULT Fail() override;
  HRESULT Scale(double Factor, SHORT Steps, double* pOut) override;
  HRESULT GetPair(LONG* pFirst, WidgetMode* pMode) override;
  HRESULT get_Extra(LONG* pVal) override;

  ULONG refs() const { return m_ref; }
  LONG count = 0;
  double ratio = 0;
  // Holds its own copy of the characters, so the stored title does not depend on the life of a
  // BSTR.
  std::u16string title;
  VARIANT_BOOL flag = 0;
  WidgetMode mode = MODE_A;
  LONG secret = 0;
  // Starts at -1, so an index of 0 can be told from the initial state.
  LONG frameIndex = -1;
  LONGLONG frame = 0;

 private:
  ITypeInfo* m_info;
  // Starts at one for the creator: after one AddRef refs() gives 2, and the matching Release
  // brings it back to 1.
  ULONG m_ref = 1;
};

}  // namespace hvp::test
