#include "platform/com/com_ptr.h"

#include <gtest/gtest.h>

#include "platform/com/class_factory.h"
#include "platform/com/unknown.h"

namespace {

// A plain counted object that also answers a second interface, so As<U>() can be seen to AddRef.
HVP_DEFINE_GUID(IID_ITestOther, 0x6d1b0c2e, 0x3f41, 0x4c55, 0x9a, 0x10, 0x41, 0x22, 0x7e, 0x01, 0x55, 0x0c);
struct ITestOther : IUnknown {
  virtual int Value() = 0;
};

class Counted : public ITestOther {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_ITestOther) {
      *ppv = static_cast<ITestOther*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  int Value() override { return 7; }
  ULONG refs = 1;
};

TEST(ComPtr, OwnershipMovesAndReleases) {
  Counted obj;
  {
    ComPtr<IUnknown> a(&obj);  // takes its own reference
    EXPECT_EQ(obj.refs, 2u);
    ComPtr<IUnknown> b = a;  // copy adds one
    EXPECT_EQ(obj.refs, 3u);
    ComPtr<IUnknown> c = std::move(b);  // move adds none
    EXPECT_EQ(obj.refs, 3u);
    EXPECT_FALSE(b);
    c = nullptr;
    EXPECT_EQ(obj.refs, 2u);
    a = a;  // self-assignment keeps the reference
    EXPECT_EQ(obj.refs, 2u);
    ComPtr<IUnknown> d;
    d = std::move(a);  // move assignment hands the reference over
    EXPECT_EQ(obj.refs, 2u);
    EXPECT_FALSE(a);
    d = std::move(d);  // self-move keeps it
    EXPECT_EQ(obj.refs, 2u);
    EXPECT_TRUE(d);
  }
  EXPECT_EQ(obj.refs, 1u);
}

TEST(ComPtr, AssignmentReplacesTheHeldReference) {
  Counted first, second;
  {
    ComPtr<IUnknown> held(&first);
    ComPtr<IUnknown> other(&second);
    held = other;  // copy: first released, second shared
    EXPECT_EQ(first.refs, 1u);
    EXPECT_EQ(second.refs, 3u);
    ComPtr<IUnknown> moved(&first);
    held = std::move(moved);  // move: second's extra reference dropped, first's carried over
    EXPECT_FALSE(moved);
    EXPECT_EQ(first.refs, 2u);
    EXPECT_EQ(second.refs, 2u);
    EXPECT_EQ(held.get(), static_cast<IUnknown*>(&first));
  }
  EXPECT_EQ(first.refs, 1u);
  EXPECT_EQ(second.refs, 1u);
}

TEST(ComPtr, AttachDetachAndOutParameter) {
  Counted obj;
  obj.AddRef();  // a reference owned by the caller, adopted below
  {
    ComPtr<IUnknown> p = ComPtr<IUnknown>::Attach(&obj);
    EXPECT_EQ(obj.refs, 2u);
    IUnknown* raw = p.Detach();
    EXPECT_FALSE(p);
    EXPECT_EQ(obj.refs, 2u);
    raw->Release();
  }
  EXPECT_EQ(obj.refs, 1u);

  Counted other;
  ComPtr<IUnknown> held(&other);
  EXPECT_EQ(other.refs, 2u);
  // Used as an out parameter, the old value is released before the call writes the new one.
  EXPECT_EQ(obj.QueryInterface(IID_IUnknown, held.PutVoid()), S_OK);
  EXPECT_EQ(other.refs, 1u);
  EXPECT_EQ(obj.refs, 2u);
  IUnknown** slot = &held;
  EXPECT_EQ(*slot, nullptr);
  EXPECT_EQ(obj.refs, 1u);
}

TEST(ComPtr, AsQueriesAndReportsFailure) {
  Counted obj;
  ComPtr<IUnknown> p(&obj);
  HRESULT hr = E_FAIL;
  ComPtr<ITestOther> o = p.As<ITestOther>(IID_ITestOther, &hr);
  EXPECT_EQ(hr, S_OK);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->Value(), 7);
  EXPECT_EQ(obj.refs, 3u);
  ComPtr<ITestOther> none = p.As<ITestOther>(IID_IClassFactory, &hr);
  EXPECT_EQ(hr, E_NOINTERFACE);
  EXPECT_FALSE(none);
  ComPtr<IUnknown> empty;
  EXPECT_FALSE(empty.As<ITestOther>(IID_ITestOther, &hr));
  EXPECT_EQ(hr, E_POINTER);

  IUnknown* out = nullptr;
  EXPECT_EQ(p.CopyTo(&out), S_OK);
  EXPECT_EQ(out, static_cast<IUnknown*>(static_cast<ITestOther*>(&obj)));
  EXPECT_EQ(obj.refs, 4u);
  out->Release();
  EXPECT_EQ(p.CopyTo(nullptr), E_POINTER);
}

}  // namespace
