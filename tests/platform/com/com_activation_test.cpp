// Activation against a real registry store (a temporary file) and real server modules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/com/activation.h"
#include "platform/com/guid_string.h"
#include "platform/kernel/event.h"
#include "platform/kernel/module.h"
#include "platform/registry/registry.h"
#include "tests/platform/com/com_test_server.h"

namespace {

// {6A1E1F42-3B2C-4D5E-9F60-7A8B9CADBEEF}: registered with a module path that does not exist.
HVP_DEFINE_GUID(CLSID_MissingModule, 0x6a1e1f42, 0x3b2c, 0x4d5e, 0x9f, 0x60, 0x7a, 0x8b, 0x9c, 0xad, 0xbe, 0xef);
// {6A1E1F43-...}: registered with a module that is not a server.
HVP_DEFINE_GUID(CLSID_NotAServer, 0x6a1e1f43, 0x3b2c, 0x4d5e, 0x9f, 0x60, 0x7a, 0x8b, 0x9c, 0xad, 0xbe, 0xef);
// {6A1E1F44-...}: registered with the server module, which does not serve it.
HVP_DEFINE_GUID(CLSID_Unserved, 0x6a1e1f44, 0x3b2c, 0x4d5e, 0x9f, 0x60, 0x7a, 0x8b, 0x9c, 0xad, 0xbe, 0xef);
// {6A1E1F45-...}: never registered.
HVP_DEFINE_GUID(CLSID_Unknown, 0x6a1e1f45, 0x3b2c, 0x4d5e, 0x9f, 0x60, 0x7a, 0x8b, 0x9c, 0xad, 0xbe, 0xef);
// {6A1E1F46-...}: served from the platform class table.
HVP_DEFINE_GUID(CLSID_PlatformThing, 0x6a1e1f46, 0x3b2c, 0x4d5e, 0x9f, 0x60, 0x7a, 0x8b, 0x9c, 0xad, 0xbe, 0xef);

// A minimal COM object for the platform class table. It offers no ITestCounter, which lets a test
// tell it apart from the server module's class when both use the same CLSID.
class CPlatformThing final : public CUnknown {
 public:
  CPlatformThing() : CUnknown("Platform thing", nullptr) {}
  static int s_created;
  // Matches the creator form that CoRegisterPlatformCreator takes. The count goes up once the
  // object exists, whether or not the requested interface is found. An object built directly, such
  // as the outer in the LockServer test, isn't counted.
  static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv) {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* thing = new CPlatformThing;
    ++s_created;
    // Holds a temporary reference across the query. On success the caller's reference is the one
    // left after the release; on failure the release drops the last one and the object goes away.
    thing->NonDelegatingAddRef();
    HRESULT hr = thing->NonDelegatingQueryInterface(riid, ppv);
    thing->NonDelegatingRelease();
    return hr;
  }
};
// Runs on for the whole process and is never reset, so tests compare it with a value read
// beforehand.
int CPlatformThing::s_created = 0;

// A factory that only counts the references it is given.
class CCountedFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  // Counts only and never deletes, because the factory is a local variable of the test. Whoever
  // holds a pointer must let go before that variable leaves scope.
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  // Creates nothing. Its E_NOTIMPL serves as a marker: when CoCreateInstance returns it, the call
  // reached this factory.
  HRESULT CreateInstance(IUnknown*, REFIID, void** ppv) override {
    if (ppv) *ppv = nullptr;
    return E_NOTIMPL;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
  LONG refs = 0;
};

// Writes the module path as the default value of the class's InprocServer32 key, which is where
// activation looks for it. The function returns void because the ASSERT macros need that.
void RegisterServer(REFCLSID clsid, const std::string& path) {
  std::string key = "CLSID\\" + GuidToString(clsid) + "\\InprocServer32";
  HKEY hkey = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0,
                                           KEY_ALL_ACCESS, nullptr, &hkey, nullptr));
  // A null value name selects the key's default value. The size includes the terminating null, as
  // REG_SZ data should.
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(hkey, nullptr, 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(path.c_str()),
                                          static_cast<DWORD>(path.size() + 1)));
  RegCloseKey(hkey);
}

// The tests share one registry store, filled once for the suite, while each test enters and leaves
// its own apartment.
class ActivationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/hvp-com-activation-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    s_dir = pattern;
    // Before the first registry call of the process: the store is chosen then.
    setenv("HVP_REGISTRY", (s_dir + "/registry.db").c_str(), 1);
    // Each registration sets up a different outcome: a working server, a server that doesn't know
    // the class, a path with no file, and a file that isn't a server. CLSID_Unknown and
    // CLSID_PlatformThing are left out on purpose, since tests rely on their absence from the
    // registry.
    RegisterServer(CLSID_TestCounter, HVP_TEST_SERVER_PATH);
    RegisterServer(CLSID_Unserved, HVP_TEST_SERVER_PATH);
    RegisterServer(CLSID_MissingModule, s_dir + "/no-such-module.so");
    RegisterServer(CLSID_NotAServer, HVP_TEST_NO_ENTRY_PATH);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(s_dir); }

  void SetUp() override { ASSERT_EQ(S_OK, CoInitialize(nullptr)); }
  void TearDown() override {
    // Unloads servers a test left behind while the apartment still exists. The platform table
    // test, for one, ends with a module still loaded, and the load-once test starts by requiring a
    // count of 0.
    CoFreeUnusedLibraries();
    CoUninitialize();
  }

  static std::string s_dir;
};
std::string ActivationTest::s_dir;

// Uses no fixture, because the thread must start outside any apartment. The first initialisation
// returns S_OK and the nested one S_FALSE, and both count, so two CoUninitialize calls are needed.
// The refused mode change doesn't count and gets no matching call.
TEST(ActivationInitTest, ApartmentsCountAndRefuseModeChanges) {
  // Starts as a non-null dummy, so the null check below proves that the failing call cleared it.
  void* pv = reinterpret_cast<void*>(1);
  EXPECT_EQ(CO_E_NOTINITIALIZED, CoCreateInstance(CLSID_Unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv));
  EXPECT_EQ(nullptr, pv);
  EXPECT_EQ(S_OK, CoInitialize(nullptr));
  EXPECT_EQ(S_FALSE, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  EXPECT_EQ(RPC_E_CHANGED_MODE, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(CLSID_Unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv));
  CoUninitialize();
  // One initialisation is still open here, so the thread must not yet be reported as
  // uninitialised.
  EXPECT_NE(CO_E_NOTINITIALIZED, CoCreateInstance(CLSID_Unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv));
  CoUninitialize();
  EXPECT_EQ(CO_E_NOTINITIALIZED, CoCreateInstance(CLSID_Unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv));
}

// The main thread never initialises COM. While the worker is in the multithreaded apartment, the
// main thread's call gets as far as the class lookup and returns REGDB_E_CLASSNOTREG; once the
// worker has left, it returns CO_E_NOTINITIALIZED. The events fix that order.
TEST(ActivationInitTest, AThreadInTheMultithreadedApartmentServesUninitialisedThreads) {
  CEvent joined(true), release(true), left(true);
  std::thread mta([&] {
    EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    joined.Set();
    release.Wait();
    CoUninitialize();
    // Set only after CoUninitialize, so the main thread's last check can't run while the apartment
    // still exists.
    left.Set();
  });
  ASSERT_TRUE(joined.Wait());
  void* pv = nullptr;
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(CLSID_Unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv));
  release.Set();
  ASSERT_TRUE(left.Wait());
  mta.join();
  EXPECT_EQ(CO_E_NOTINITIALIZED, CoCreateInstance(CLSID_Unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv));
}

// Follows a module's life: two activations share one load, live objects hold it, and after the
// last release it stays until CoFreeUnusedLibraries is called.
TEST_F(ActivationTest, RegisteredServerIsLoadedOnceAndUnloadedWhenUnused) {
  ASSERT_EQ(0u, CoLoadedModuleCount());
  ITestCounter* a = nullptr;
  ITestCounter* b = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter,
                                   reinterpret_cast<void**>(&a)));
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_ALL, IID_ITestCounter,
                                   reinterpret_cast<void**>(&b)));
  EXPECT_EQ(1u, CoLoadedModuleCount());
  LONG value = 0, objects = 0, locks = 0;
  EXPECT_EQ(S_OK, a->Increment(&value));
  EXPECT_EQ(S_OK, a->Increment(&value));
  EXPECT_EQ(2, value);
  EXPECT_EQ(S_OK, b->Increment(&value));
  EXPECT_EQ(1, value);  // two distinct objects
  // The module keeps its own count, separate from this program's.
  EXPECT_EQ(S_OK, b->ModuleCounts(&objects, &locks));
  EXPECT_EQ(2, objects);
  EXPECT_EQ(0, locks);
  // GetModuleHandleA takes no reference, so this probe doesn't keep the module loaded.
  HMODULE loaded = GetModuleHandleA(HVP_TEST_SERVER_PATH);
  EXPECT_NE(nullptr, loaded);

  CoFreeUnusedLibraries();  // objects alive: stays
  EXPECT_EQ(1u, CoLoadedModuleCount());
  a->Release();
  b->Release();
  CoFreeUnusedLibraries();
  EXPECT_EQ(0u, CoLoadedModuleCount());
  EXPECT_EQ(nullptr, GetModuleHandleA(HVP_TEST_SERVER_PATH));
}

TEST_F(ActivationTest, LockServerKeepsTheModuleLoaded) {
  IClassFactory* factory = nullptr;
  ASSERT_EQ(S_OK, CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)));
  // No counter object exists yet, so this checks that the lock is enough to hold the module
  // through CoFreeUnusedLibraries.
  EXPECT_EQ(S_OK, factory->LockServer(TRUE));
  CoFreeUnusedLibraries();
  EXPECT_EQ(1u, CoLoadedModuleCount());
  ITestCounter* counter = nullptr;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_ITestCounter, reinterpret_cast<void**>(&counter)));
  LONG objects = 0, locks = 0;
  EXPECT_EQ(S_OK, counter->ModuleCounts(&objects, &locks));
  // The factory is alive too, yet the count is 1: only the counter object is included.
  EXPECT_EQ(1, objects);
  EXPECT_EQ(1, locks);
  counter->Release();
  void* pv = reinterpret_cast<void*>(1);
  CPlatformThing outer;
  // Asks for IID_IUnknown, the one interface COM allows when aggregating, so the refusal comes
  // from the class itself and not from the interface requested.
  EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(outer.GetOwner(), IID_IUnknown, &pv));
  EXPECT_EQ(nullptr, pv);
  EXPECT_EQ(S_OK, factory->LockServer(FALSE));
  // The factory's code lives in the module, so it must be released before the module can be
  // unloaded.
  factory->Release();
  CoFreeUnusedLibraries();
  EXPECT_EQ(0u, CoLoadedModuleCount());
}

// Each row fails at a different point: no registration, a context that excludes in-process
// servers, a missing file, a file that isn't a server, and a server that doesn't serve the class.
// The second row uses a properly registered class, so only the context can cause its error.
TEST_F(ActivationTest, FailuresNameTheirCause) {
  struct Case {
    const GUID* clsid;
    DWORD context;
    HRESULT expected;
  } cases[] = {
      {&CLSID_Unknown, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
      {&CLSID_TestCounter, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
      {&CLSID_MissingModule, CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND},
      {&CLSID_NotAServer, CLSCTX_INPROC_SERVER, CO_E_ERRORINDLL},
      {&CLSID_Unserved, CLSCTX_INPROC_SERVER, CLASS_E_CLASSNOTAVAILABLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GuidToString(*c.clsid));
    void* pv = reinterpret_cast<void*>(1);
    EXPECT_EQ(c.expected, CoCreateInstance(*c.clsid, nullptr, c.context, IID_IUnknown, &pv));
    EXPECT_EQ(nullptr, pv);
  }
  void* pv = reinterpret_cast<void*>(1);
  // Here the class is found and served, but its object has no IClassFactory, so the error is about
  // the interface and not the class.
  EXPECT_EQ(E_NOINTERFACE, CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, &pv));
  EXPECT_EQ(nullptr, pv);
  EXPECT_EQ(E_POINTER, CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr));
  // The not-a-server module was refused and not kept; the server stays only while in use.
  CoFreeUnusedLibraries();
  EXPECT_EQ(0u, CoLoadedModuleCount());
}

// The path must come back exactly as registered, without the stored terminating null counted as
// part of the string.
TEST_F(ActivationTest, LookupReadsTheRegisteredPath) {
  std::string path;
  ASSERT_TRUE(CoLookupInprocServer(CLSID_TestCounter, &path));
  EXPECT_EQ(HVP_TEST_SERVER_PATH, path);
  EXPECT_FALSE(CoLookupInprocServer(CLSID_Unknown, &path));
}

TEST_F(ActivationTest, ModulePathActivationSkipsTheRegistry) {
  IClassFactory* factory = nullptr;
  // The class needs no registration when the module is named directly.
  EXPECT_EQ(S_OK, CoGetClassObjectFromModule(HVP_TEST_SERVER_PATH, CLSID_TestCounter, IID_IClassFactory,
                                             reinterpret_cast<void**>(&factory)));
  ASSERT_NE(nullptr, factory);
  factory->Release();
  void* pv = reinterpret_cast<void*>(1);
  // A missing file gives the same code as a registered path with no file behind it, and the out
  // pointer is cleared in the same way.
  EXPECT_EQ(CO_E_DLLNOTFOUND, CoGetClassObjectFromModule((s_dir + "/absent.so").c_str(), CLSID_TestCounter,
                                                         IID_IClassFactory, &pv));
  EXPECT_EQ(nullptr, pv);
}

TEST_F(ActivationTest, PlatformTableComesFirstAndCanBeRevoked) {
  // Shadow the registered server class: the table wins.
  ASSERT_EQ(S_OK, CoRegisterPlatformCreator(CLSID_TestCounter, &CPlatformThing::Create));
  ASSERT_EQ(S_OK, CoRegisterPlatformCreator(CLSID_PlatformThing, &CPlatformThing::Create));
  // Other tests may already have created things, so the check below expects this value plus the
  // two activations made here.
  const int before = CPlatformThing::s_created;
  IUnknown* unk = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&unk)));
  void* counter = nullptr;
  // The missing ITestCounter shows that the object came from the table, although the registry
  // names the server module for the same CLSID.
  EXPECT_EQ(E_NOINTERFACE, unk->QueryInterface(IID_ITestCounter, &counter));
  unk->Release();
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_PlatformThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&unk)));
  unk->Release();
  EXPECT_EQ(before + 2, CPlatformThing::s_created);
  // Both activations were served from the table, so no server module was loaded.
  EXPECT_EQ(0u, CoLoadedModuleCount());

  EXPECT_EQ(S_OK, CoRevokePlatformClass(CLSID_TestCounter));
  // Revoking a class that is no longer in the table is harmless and reported as S_FALSE.
  EXPECT_EQ(S_FALSE, CoRevokePlatformClass(CLSID_TestCounter));
  // With the table entry gone, the same CLSID falls back to its registry entry and the real server
  // answers.
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter,
                                   reinterpret_cast<void**>(&unk)));
  unk->Release();
  // The object is already released, but the module stays loaded until unused libraries are freed,
  // which TearDown does.
  EXPECT_EQ(1u, CoLoadedModuleCount());

  EXPECT_EQ(S_OK, CoRevokePlatformClass(CLSID_PlatformThing));
  void* pv = nullptr;
  // CLSID_PlatformThing existed only in the table, so after the revoke there is nothing to fall
  // back to.
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(CLSID_PlatformThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv));
  EXPECT_EQ(E_INVALIDARG, CoRegisterPlatformClass(CLSID_PlatformThing, nullptr));
}

// One class table per process: a class that a module registers is the program's too, served
// to it by CoCreateInstance, and it stays (with its factory, the program's object here) after
// the module unloads, until revoked.
TEST(ActivationModuleTest, AModuleRegistersInTheProcessClassTable) {
  ASSERT_EQ(S_OK, CoInitialize(nullptr));
  CCountedFactory factory;
  // Loaded directly by path, so this test needs neither the fixture nor any registration.
  HMODULE module = LoadLibraryA(HVP_TEST_SERVER_PATH);
  ASSERT_NE(nullptr, module);
  auto registerClass = GetProcAddressAs<TestRegisterPlatformClassFn>(module, "TestRegisterPlatformClass");
  ASSERT_NE(nullptr, registerClass);
  ASSERT_EQ(S_OK, registerClass(CLSID_PlatformThing, &factory));
  // The factory started at 0, so a count of 1 means the table holds exactly one reference.
  EXPECT_EQ(1, factory.refs);
  void* pv = nullptr;
  // The factory's marker code shows that the program's own activation call found the entry the
  // module had registered.
  EXPECT_EQ(E_NOTIMPL, CoCreateInstance(CLSID_PlatformThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv));
  ASSERT_TRUE(FreeLibrary(module));
  EXPECT_EQ(nullptr, GetModuleHandleA(HVP_TEST_SERVER_PATH));
  EXPECT_EQ(1, factory.refs);
  EXPECT_EQ(S_OK, CoRevokePlatformClass(CLSID_PlatformThing));
  // The revoke gives back the table's reference. It has to happen before the test returns, or the
  // table would keep a pointer to a local variable that no longer exists.
  EXPECT_EQ(0, factory.refs);
  CoUninitialize();
}

}  // namespace
