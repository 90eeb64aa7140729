// The module's class factory as a client sees it: loaded with LoadLibraryA, asked through the
// exported DllGetClassObject, and DllCanUnloadNow following the objects and locks it serves.
#include <gtest/gtest.h>

#include "interfaces/module_guids.h"
#include "platform/com/class_factory.h"
#include "platform/com/task_mem.h"
#include "platform/dshow/interfaces.h"
#include "platform/dshow/property_page.h"
#include "platform/kernel/module.h"

namespace {

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using CanUnloadNowFn = HRESULT (*)();

// Runs the module's class factory as a COM client would, through the two entry points that each
// test's setup looks up by name. Most tests go from DllGetClassObject to a factory, then to an
// object, and release everything they took. That last step matters beyond the one test:
// DllCanUnloadNow answers for the whole module, so a reference left behind would turn its S_OK
// checks into S_FALSE.
class ModuleFactory : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::string registry = ::testing::TempDir() + "hvp_module_factory_registry.db";
    // Set before the load, so that module code running at load time already sees the temporary
    // store and not the user's own.
    setenv("HVP_REGISTRY", registry.c_str(), 1);
    module_ = LoadLibraryA(HVP_MODULE_PATH);
    ASSERT_NE(nullptr, module_);
    get_ = GetProcAddressAs<GetClassObjectFn>(module_, "DllGetClassObject");
    canUnload_ = GetProcAddressAs<CanUnloadNowFn>(module_, "DllCanUnloadNow");
    ASSERT_NE(nullptr, get_);
    ASSERT_NE(nullptr, canUnload_);
  }
  void TearDown() override { FreeLibrary(module_); }

  // The caller owns the returned reference. EXPECT is used because ASSERT needs a function
  // returning void; a failed call therefore comes back to the test, usually as null.
  IClassFactory* Factory() {
    IClassFactory* factory = nullptr;
    EXPECT_EQ(S_OK, get_(CLSID_HVPDeinterlace, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    return factory;
  }

  HMODULE module_ = nullptr;
  GetClassObjectFn get_ = nullptr;
  CanUnloadNowFn canUnload_ = nullptr;
};

TEST_F(ModuleFactory, OnlyTheEntryPointsAreExported) {
  for (const char* name : {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer",
                           "DllUnregisterServer"}) {
    EXPECT_NE(nullptr, GetProcAddress(module_, name)) << name;
  }
  // The last name is the mangled form of CDeinterlaceFilter::CreateInstance(IUnknown*, int*): a
  // C++ symbol is looked up by its mangled name, so the plain one would be missing even if it were
  // exported.
  for (const char* name : {"HvpDllGetClassObject", "HvpDllCanUnloadNow", "g_Templates",
                           "_ZN18CDeinterlaceFilter14CreateInstanceEP8IUnknownPi"}) {
    EXPECT_EQ(nullptr, GetProcAddress(module_, name)) << name;
  }
}

TEST_F(ModuleFactory, TheFilterClassGivesAFactoryForClassFactoryOrUnknownOnly) {
  IUnknown* unknown = nullptr;
  ASSERT_EQ(S_OK, get_(CLSID_HVPDeinterlace, IID_IUnknown, reinterpret_cast<void**>(&unknown)));
  IClassFactory* factory = nullptr;
  EXPECT_EQ(S_OK, unknown->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory)));
  factory->Release();
  unknown->Release();
  // Starts non-null so that the null check below proves the refused call cleared it.
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, get_(CLSID_HVPDeinterlace, IID_IBaseFilter, &other));
  EXPECT_EQ(nullptr, other);
}

TEST_F(ModuleFactory, OtherClassesAreNotAvailable) {
  void* out = nullptr;
  // An interface ID serves here as a well-formed GUID that names no class of the module.
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, get_(IID_IBaseFilter, IID_IClassFactory, &out));
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, get_(CLSID_NULL, IID_IUnknown, &out));
  EXPECT_EQ(nullptr, out);
}

TEST_F(ModuleFactory, TheFactoryMakesAFilter) {
  IClassFactory* factory = Factory();
  ASSERT_NE(nullptr, factory);
  IBaseFilter* filter = nullptr;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)));
  CLSID clsid{};
  EXPECT_EQ(S_OK, filter->GetClassID(&clsid));
  EXPECT_TRUE(IsEqualGUID(CLSID_HVPDeinterlace, clsid));
  filter->Release();
  factory->Release();
}

// The About page from the module's own factory, connected to a filter of the same module: its
// tab title, the dialog's size and the help file named after the filter.
TEST_F(ModuleFactory, TheFactoryMakesTheAboutPage) {
  IClassFactory* pages = nullptr;
  ASSERT_EQ(S_OK, get_(CLSID_DeinterlaceAboutPage, IID_IClassFactory, reinterpret_cast<void**>(&pages)));
  IPropertyPage* page = nullptr;
  ASSERT_EQ(S_OK, pages->CreateInstance(nullptr, IID_IPropertyPage, reinterpret_cast<void**>(&page)));
  // The page must live on without the factory that made it.
  pages->Release();
  IClassFactory* filters = Factory();
  ASSERT_NE(nullptr, filters);
  IUnknown* filter = nullptr;
  ASSERT_EQ(S_OK, filters->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&filter)));
  filters->Release();
  // Must come before GetPageInfo, since the help file name is taken from the connected filter.
  EXPECT_EQ(S_OK, page->SetObjects(1, &filter));
  PROPPAGEINFO info{};
  ASSERT_EQ(S_OK, page->GetPageInfo(&info));
  EXPECT_EQ(std::u16string(u"About"), std::u16string(info.pszTitle));
  EXPECT_EQ(std::u16string(u"HALOVideoDeinterlaceFilter(2.0).htm"), std::u16string(info.pszHelpFile));
  EXPECT_GT(info.size.cx, 250);
  EXPECT_GT(info.size.cy, 120);
  // GetPageInfo hands over both strings as task memory, which the caller frees.
  CoTaskMemFree(info.pszTitle);
  CoTaskMemFree(info.pszHelpFile);
  // Disconnects the page, so that it keeps no reference to the filter when the unload check runs.
  EXPECT_EQ(S_OK, page->SetObjects(0, nullptr));
  page->Release();
  filter->Release();
  EXPECT_EQ(S_OK, canUnload_());
}

TEST_F(ModuleFactory, CanUnloadOnlyWithoutLiveObjectsOrLocks) {
  EXPECT_EQ(S_OK, canUnload_());
  IClassFactory* factory = Factory();
  ASSERT_NE(nullptr, factory);
  IBaseFilter* filter = nullptr;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)));
  // The lock belongs to the module, not to this factory object: it outlasts the release below, and
  // a different factory undoes it later.
  ASSERT_EQ(S_OK, factory->LockServer(TRUE));
  factory->Release();
  EXPECT_EQ(S_FALSE, canUnload_());  // an object and a lock
  filter->Release();
  EXPECT_EQ(S_FALSE, canUnload_());  // the lock alone
  factory = Factory();
  ASSERT_EQ(S_OK, factory->LockServer(FALSE));
  factory->Release();
  EXPECT_EQ(S_OK, canUnload_());

  // Second round without a lock. The first S_FALSE above could have come from the lock alone, so
  // only this round shows that a live filter is enough to keep the module loaded.
  factory = Factory();
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)));
  factory->Release();
  EXPECT_EQ(S_FALSE, canUnload_());  // the object alone
  filter->Release();
  EXPECT_EQ(S_OK, canUnload_());
}

}  // namespace
