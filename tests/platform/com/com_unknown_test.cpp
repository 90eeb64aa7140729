// Aggregation through CUnknown: an outer object exposing an inner object's interface.
#include <gtest/gtest.h>

#include "platform/com/unknown.h"

namespace {

// Test interfaces {5B0D1C20/21/22-1111-4222-8333-444455556666}.
HVP_DEFINE_GUID(IID_IInnerFace, 0x5b0d1c20, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66);
HVP_DEFINE_GUID(IID_IOuterFace, 0x5b0d1c21, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66);
HVP_DEFINE_GUID(IID_INotImplemented, 0x5b0d1c22, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66);

struct IInnerFace : public IUnknown {
  virtual int InnerValue() = 0;
};
struct IOuterFace : public IUnknown {
  virtual int OuterValue() = 0;
};

// Raised by ~CInner and shared by the tests of the file, so a test that counts from zero has to
// reset it first.
int g_innerDestroyed = 0;

// With an outer object, the public IUnknown methods go to that outer; with nullptr the object
// stands alone and counts for itself.
class CInner final : public CUnknown, public IInnerFace {
 public:
  explicit CInner(IUnknown* outer) : CUnknown("Inner", outer) {}
  ~CInner() override { ++g_innerDestroyed; }
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IInnerFace) return GetInterface(static_cast<IInnerFace*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  int InnerValue() override { return 11; }
  // The object's own count, which differs from what AddRef on an interface changes once the object
  // is aggregated.
  LONG Refs() const { return m_cRef.load(); }
};

class COuter final : public CUnknown, public IOuterFace {
 public:
  COuter() : CUnknown("Outer", nullptr) {
    // The inner keeps the outer's unknown without counting a reference on it. A counted one would
    // form a cycle and neither object would ever be destroyed.
    m_inner = new CInner(GetOwner());
    m_inner->NonDelegatingAddRef();  // the aggregator holds the inner's non-delegating unknown
  }
  // Gives back the reference taken in the constructor; it is the inner's only one, so the inner is
  // destroyed here.
  ~COuter() override { m_inner->NonDelegatingRelease(); }
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IOuterFace) return GetInterface(static_cast<IOuterFace*>(this), ppv);
    // Must be the non-delegating query. The inner's public QueryInterface leads back to this
    // method, which would recurse without end.
    if (riid == IID_IInnerFace) return m_inner->NonDelegatingQueryInterface(riid, ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  int OuterValue() override { return 22; }
  LONG Refs() const { return m_cRef.load(); }
  CInner* Inner() const { return m_inner; }

 private:
  CInner* m_inner;
};

TEST(UnknownTest, AggregatedFacesShareTheOuterIdentityAndLifetime) {
  // The object count covers the whole module, so the test compares against its value at the start
  // and not against 0.
  const LONG baseline = HvpModuleObjectCount();
  auto* outer = new COuter;
  outer->NonDelegatingAddRef();
  // One new COuter makes two objects, as its constructor creates the CInner.
  EXPECT_EQ(baseline + 2, HvpModuleObjectCount());

  IInnerFace* inner = nullptr;
  ASSERT_EQ(S_OK, outer->NonDelegatingQueryInterface(IID_IInnerFace, reinterpret_cast<void**>(&inner)));
  EXPECT_EQ(11, inner->InnerValue());
  // Interface references on the inner face count on the outer object, not the inner.
  EXPECT_EQ(2, outer->Refs());
  // Still the single reference that the COuter constructor took.
  EXPECT_EQ(1, outer->Inner()->Refs());

  IOuterFace* outerFace = nullptr;
  // The inner face can reach an interface that only the outer implements, because its query is
  // passed to the outer.
  ASSERT_EQ(S_OK, inner->QueryInterface(IID_IOuterFace, reinterpret_cast<void**>(&outerFace)));
  EXPECT_EQ(22, outerFace->OuterValue());
  IUnknown* idFromInner = nullptr;
  IUnknown* idFromOuter = nullptr;
  ASSERT_EQ(S_OK, inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&idFromInner)));
  ASSERT_EQ(S_OK, outerFace->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&idFromOuter)));
  // COM identity: asking any face of one object for IUnknown must give the same pointer.
  EXPECT_EQ(idFromOuter, idFromInner);
  EXPECT_EQ(outer->GetOwner(), idFromInner);
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, inner->QueryInterface(IID_INotImplemented, &none));
  EXPECT_EQ(nullptr, none);

  // Five references are held on the outer: the first AddRef, two faces and two identities. These
  // four releases leave 1.
  idFromInner->Release();
  idFromOuter->Release();
  outerFace->Release();
  inner->Release();
  EXPECT_EQ(1, outer->Refs());
  EXPECT_EQ(0, g_innerDestroyed);
  // The last release destroys the outer, whose destructor takes the inner with it, so the module
  // count falls by two.
  EXPECT_EQ(0u, outer->NonDelegatingRelease());
  EXPECT_EQ(1, g_innerDestroyed);
  EXPECT_EQ(baseline, HvpModuleObjectCount());
}

// A new object handed out through its own QueryInterface lives on in the answer, or is gone
// when the interface is refused.
TEST(UnknownTest, QueryNewObjectKeepsTheObjectOnlyInItsAnswer) {
  g_innerDestroyed = 0;
  IInnerFace* face = nullptr;
  ASSERT_EQ(S_OK, QueryNewObject(new CInner(nullptr), IID_IInnerFace, reinterpret_cast<void**>(&face)));
  ASSERT_NE(nullptr, face);
  EXPECT_EQ(11, face->InnerValue());
  EXPECT_EQ(0, g_innerDestroyed);
  // The returned interface holds the only reference, so releasing it ends the object.
  EXPECT_EQ(0u, face->Release());
  EXPECT_EQ(1, g_innerDestroyed);

  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, QueryNewObject(new CInner(nullptr), IID_INotImplemented, &none));
  EXPECT_EQ(nullptr, none);
  // The refused object was already destroyed inside QueryNewObject, which makes this the second
  // destruction since the reset.
  EXPECT_EQ(2, g_innerDestroyed);
}

// Locks add up and do not act as a switch: each true needs its own false.
TEST(UnknownTest, ModuleLocksCount) {
  const LONG baseline = HvpModuleLockCount();
  HvpModuleLock(true);
  HvpModuleLock(true);
  EXPECT_EQ(baseline + 2, HvpModuleLockCount());
  HvpModuleLock(false);
  HvpModuleLock(false);
  EXPECT_EQ(baseline, HvpModuleLockCount());
}

}  // namespace
