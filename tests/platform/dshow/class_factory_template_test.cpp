/*
 * Checks a COM class factory that serves objects from a template table, and the module-wide counts
 * that decide whether the library may unload. Each table entry ties a class id to a creation
 * function and may add an init routine; the tests ask for a factory by class id and then have that
 * factory create the object. Object and lock counts are shared by the tests, so a reference or
 * lock left behind by one would upset the count checks of the next.
 */
#include "platform/dshow/class_factory_template.h"

#include <gtest/gtest.h>

namespace {

HVP_DEFINE_GUID(CLSID_TestWidget, 0x1A2B3C4D, 0x1111, 0x2222, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA);
HVP_DEFINE_GUID(CLSID_TestBroken, 0x1A2B3C4E, 0x1111, 0x2222, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA);
HVP_DEFINE_GUID(CLSID_Unlisted, 0x1A2B3C4F, 0x1111, 0x2222, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA);
HVP_DEFINE_GUID(IID_IWidget, 0x1A2B3C50, 0x1111, 0x2222, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA);

struct IWidget : IUnknown {
  virtual int Value() = 0;
};

class CWidget : public CUnknown, public IWidget {
 public:
  explicit CWidget(IUnknown* outer) : CUnknown("CWidget", outer) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualGUID(riid, IID_IWidget)) return GetInterface(static_cast<IWidget*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  int Value() override { return 7; }
};

int g_initCalls = 0;
CUnknown* NewWidget(IUnknown* outer, HRESULT* phr) {
  (void)phr;
  return new CWidget(outer);
}
// Reports failure yet still returns an object, so the factory has to check the result code and
// destroy what it was handed.
CUnknown* NewBroken(IUnknown* outer, HRESULT* phr) {
  *phr = E_ACCESSDENIED;  // the constructor failed
  return new CWidget(outer);
}
// Adds one on load and takes one off on unload, so a matched pair brings the counter back to where
// it began.
void InitWidget(BOOL loading, const CLSID* clsid) {
  if (IsEqualCLSID(*clsid, CLSID_TestWidget)) g_initCalls += loading ? 1 : -1;
}

const CFactoryTemplate g_templates[] = {
    {u"Widget", &CLSID_TestWidget, NewWidget, InitWidget, nullptr},
    {u"Broken", &CLSID_TestBroken, NewBroken, nullptr, nullptr},
};
constexpr int kTemplates = 2;

TEST(ClassFactoryTemplate, FactoryOnlyForListedClassesAndFactoryInterfaces) {
  // The non-null start value shows that the refused call itself clears the pointer.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(HvpDllGetClassObject(g_templates, kTemplates, CLSID_Unlisted, IID_IClassFactory, &p),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(p, nullptr);
  // The interface id applies to the factory, not to what it makes, so asking for the widget's
  // interface here fails.
  EXPECT_EQ(HvpDllGetClassObject(g_templates, kTemplates, CLSID_TestWidget, IID_IWidget, &p), E_NOINTERFACE);
  EXPECT_EQ(HvpDllGetClassObject(g_templates, kTemplates, CLSID_TestWidget, IID_IClassFactory, nullptr), E_POINTER);

  IUnknown* unk = nullptr;
  ASSERT_EQ(HvpDllGetClassObject(g_templates, kTemplates, CLSID_TestWidget, IID_IUnknown,
                                 reinterpret_cast<void**>(&unk)),
            S_OK);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(unk->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  unk->Release();

  IWidget* widget = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IWidget, reinterpret_cast<void**>(&widget)), S_OK);
  EXPECT_EQ(widget->Value(), 7);
  widget->Release();
  factory->Release();
}

TEST(ClassFactoryTemplate, CreateInstanceRules) {
  IClassFactory* factory = nullptr;
  ASSERT_EQ(HvpDllGetClassObject(g_templates, kTemplates, CLSID_TestBroken, IID_IClassFactory,
                                 reinterpret_cast<void**>(&factory)),
            S_OK);
  LONG before = HvpModuleObjectCount();
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, &p), E_ACCESSDENIED);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(HvpModuleObjectCount(), before);  // the failed object is gone
  factory->Release();
  // Taken with no factory alive, as the base for the count further down.
  LONG idle = HvpModuleObjectCount();

  ASSERT_EQ(HvpDllGetClassObject(g_templates, kTemplates, CLSID_TestWidget, IID_IClassFactory,
                                 reinterpret_cast<void**>(&factory)),
            S_OK);
  CWidget outer(nullptr);
  // An aggregated object must be requested as IUnknown, because the outer object needs its
  // non-delegating unknown; any other interface is refused.
  EXPECT_EQ(factory->CreateInstance(outer.NonDelegatingUnknown(),
                                    IID_IWidget, &p),
            E_NOINTERFACE);
  // Here the widget lacks the requested interface, so the failed query has to leave no widget
  // behind.
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &p), E_NOINTERFACE);
  EXPECT_EQ(HvpModuleObjectCount(), idle + 2);  // the factory and the stack outer, no widget
  factory->Release();
}

TEST(ClassFactoryTemplate, CanUnloadOnlyWithoutLocksAndObjects) {
  // Precondition for the checks below: no object or lock is left over from an earlier test.
  ASSERT_EQ(HvpDllCanUnloadNow(), S_OK);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(HvpDllGetClassObject(g_templates, kTemplates, CLSID_TestWidget, IID_IClassFactory,
                                 reinterpret_cast<void**>(&factory)),
            S_OK);
  EXPECT_EQ(HvpDllCanUnloadNow(), S_FALSE);  // the factory itself is alive
  factory->LockServer(TRUE);
  IWidget* widget = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IWidget, reinterpret_cast<void**>(&widget)), S_OK);
  // With the factory gone, the widget and the lock each still hold the module.
  factory->Release();
  EXPECT_EQ(HvpDllCanUnloadNow(), S_FALSE);
  widget->Release();
  EXPECT_EQ(HvpDllCanUnloadNow(), S_FALSE);  // still locked
  // LockServer is a module count, so a fresh factory can unlock it.
  ASSERT_EQ(HvpDllGetClassObject(g_templates, kTemplates, CLSID_TestWidget, IID_IClassFactory,
                                 reinterpret_cast<void**>(&factory)),
            S_OK);
  factory->LockServer(FALSE);
  factory->Release();
  EXPECT_EQ(HvpDllCanUnloadNow(), S_OK);
}

TEST(ClassFactoryTemplate, InitRoutinesRunOnLoadAndUnload) {
  g_initCalls = 0;
  HvpDllInitClasses(g_templates, kTemplates, TRUE);
  EXPECT_EQ(g_initCalls, 1);
  // The Broken entry has a null init routine, so both passes also show that such an entry is
  // skipped.
  HvpDllInitClasses(g_templates, kTemplates, FALSE);
  EXPECT_EQ(g_initCalls, 0);
}

}  // namespace
