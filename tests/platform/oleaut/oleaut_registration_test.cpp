// RegisterTypeLib / UnRegisterTypeLib / LoadRegTypeLib in a temporary registry store.
#include "platform/com/guid_string.h"
#include "platform/registry/registry.h"
#include "tests/platform/oleaut/oleaut_test_util.h"
#include "tests/platform/oleaut/test_library.h"

namespace hvp::test {
namespace {

// The value, or "<missing>".
std::string Value(const std::string& key, const char* name = nullptr) {
  HKEY h = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return "<missing>";
  char buf[1024];
  // The size goes in as the buffer's capacity and comes back as the number of bytes stored. A
  // value that does not fit makes the query fail and is reported as missing.
  DWORD type = 0, size = sizeof buf;
  LONG rc = RegQueryValueExA(h, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(h);
  if (rc != ERROR_SUCCESS || type != REG_SZ || size == 0) return "<missing>";
  // The stored size includes the terminating null, which is dropped: "1.0" is stored as 4 bytes
  // and returned as 3 characters. The check for size 0 above keeps the subtraction from wrapping
  // around.
  return std::string(buf, size - 1);
}
// Writes the key's unnamed value and creates the key if it is absent. The null terminator is
// counted in the size, as Value expects when it reads the string back.
bool SetDefault(const std::string& key, const std::string& value) {
  HKEY h = nullptr;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr) != ERROR_SUCCESS)
    return false;
  LONG rc = RegSetValueExA(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1));
  RegCloseKey(h);
  return rc == ERROR_SUCCESS;
}
// Tells only whether the key can be opened; a key without values counts as existing, unlike with
// Value.
bool Exists(const std::string& key) {
  HKEY h = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(LoadTypeLib(W(HVP_TEST_TYPELIB_MODULE).c_str(), &m_lib), S_OK); }
  // Constructed before SetUp runs, so the temporary store is in place before any test registers a
  // library.
  TempRegistry m_registry;
  ComPtr<ITypeLib> m_lib;
  std::string m_libid = GuidToString(LIBID_TestLib);
  std::string m_iid = GuidToString(IID_ITestWidget);
  std::string m_iid2 = GuidToString(IID_ITestWidget2);
};

TEST_F(RegistrationTest, RegisterWritesTheWindowsLayout) {
  // No help folder is given, so the module's own folder is expected under HELPDIR: for /a/b/lib.so
  // that is /a/b.
  ASSERT_EQ(RegisterTypeLib(m_lib.get(), W(HVP_TEST_TYPELIB_MODULE).c_str(), nullptr), S_OK);
  std::string base = "TypeLib\\" + m_libid + "\\1.0";
  EXPECT_EQ(Value(base), "Test Widget Library");
  // The locale subkey is the LCID in hexadecimal without prefix or leading zero: 0x0409 becomes
  // 409.
  EXPECT_EQ(Value(base + "\\409\\win32"), HVP_TEST_TYPELIB_MODULE);
  EXPECT_EQ(Value(base + "\\FLAGS"), "0");
  std::string module = HVP_TEST_TYPELIB_MODULE;
  EXPECT_EQ(Value(base + "\\HELPDIR"), module.substr(0, module.find_last_of('/')));
  // Both interfaces must point back to the library by its id and version, which is also what lets
  // unregistration tell whether a key still belongs to it.
  for (const std::string& iid : {m_iid, m_iid2}) {
    std::string key = "Interface\\" + iid;
    EXPECT_EQ(Value(key), iid == m_iid ? "ITestWidget" : "ITestWidget2");
    EXPECT_EQ(Value(key + "\\ProxyStubClsid32"), "{00020424-0000-0000-C000-000000000046}");
    EXPECT_EQ(Value(key + "\\ProxyStubClsid"), "{00020424-0000-0000-C000-000000000046}");
    EXPECT_EQ(Value(key + "\\TypeLib"), m_libid);
    EXPECT_EQ(Value(key + "\\TypeLib", "Version"), "1.0");
  }
  // Neither the enumeration nor the coclass gets an interface key.
  EXPECT_FALSE(Exists("Interface\\" + GuidToString(CLSID_TestWidget)));

  ComPtr<ITypeLib> reg;
  ASSERT_EQ(LoadRegTypeLib(LIBID_TestLib, 1, 0, 0x0409, &reg), S_OK);
  TLIBATTR* la = nullptr;
  ASSERT_EQ(reg->GetLibAttr(&la), S_OK);
  EXPECT_TRUE(la->guid == LIBID_TestLib);
  reg->ReleaseTLibAttr(la);
  // 0x0809 shares the primary language 9 with 0x0409, yet the 409 entry does not serve it. The
  // next lines vary the minor version, the major version and the language, and each must miss in
  // the same way.
  EXPECT_EQ(LoadRegTypeLib(LIBID_TestLib, 1, 0, 0x0809, &reg), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(LoadRegTypeLib(LIBID_TestLib, 1, 1, 0x0409, &reg), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(LoadRegTypeLib(LIBID_TestLib, 2, 0, 0x0409, &reg), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(LoadRegTypeLib(LIBID_TestLib, 1, 0, 0x0407, &reg), TYPE_E_LIBNOTREGISTERED);
  // A valid GUID that names an interface and not a library has no entry under TypeLib.
  EXPECT_EQ(LoadRegTypeLib(IID_ITestWidget, 1, 0, 0, &reg), TYPE_E_LIBNOTREGISTERED);

  // A given help folder is written as it is.
  ASSERT_EQ(RegisterTypeLib(m_lib.get(), W(HVP_TEST_TYPELIB_MODULE).c_str(), u"/opt/help"), S_OK);
  EXPECT_EQ(Value(base + "\\HELPDIR"), "/opt/help");
  EXPECT_EQ(RegisterTypeLib(nullptr, u"/x", nullptr), E_INVALIDARG);
  EXPECT_EQ(RegisterTypeLib(m_lib.get(), nullptr, nullptr), E_INVALIDARG);
}

TEST_F(RegistrationTest, UnregisterRemovesWhatRegisterWrote) {
  ASSERT_EQ(RegisterTypeLib(m_lib.get(), W(HVP_TEST_TYPELIB_MODULE).c_str(), nullptr), S_OK);
  // Another library now owns ITestWidget2's key: unregistration must leave it.
  ASSERT_EQ(SetDefault("Interface\\" + m_iid2 + "\\TypeLib", "{11111111-2222-3333-4444-555555555555}"), true);
  // Registration wrote a win32 entry for locale 409 only, so neither another system kind nor
  // locale 0 is found. Both refusals must leave the registration whole, since the matching call
  // after them has to succeed.
  EXPECT_EQ(UnRegisterTypeLib(LIBID_TestLib, 1, 0, 0x0409, SYS_WIN64), TYPE_E_REGISTRYACCESS);
  EXPECT_EQ(UnRegisterTypeLib(LIBID_TestLib, 1, 0, 0, SYS_WIN32), TYPE_E_REGISTRYACCESS);
  ASSERT_EQ(UnRegisterTypeLib(LIBID_TestLib, 1, 0, 0x0409, SYS_WIN32), S_OK);
  // The last locale of the only version is gone, so the library's whole key goes with it.
  EXPECT_FALSE(Exists("TypeLib\\" + m_libid));
  EXPECT_FALSE(Exists("Interface\\" + m_iid));
  // Only the key whose TypeLib value still names this library may be deleted; the one reassigned
  // above stays.
  EXPECT_TRUE(Exists("Interface\\" + m_iid2));
  ComPtr<ITypeLib> reg;
  EXPECT_EQ(LoadRegTypeLib(LIBID_TestLib, 1, 0, 0x0409, &reg), TYPE_E_LIBNOTREGISTERED);
  // Unregistering a second time finds nothing and reports the same code as the mismatches above.
  EXPECT_EQ(UnRegisterTypeLib(LIBID_TestLib, 1, 0, 0x0409, SYS_WIN32), TYPE_E_REGISTRYACCESS);
}

TEST_F(RegistrationTest, OneLocaleOfTwoIsUnregisteredAlone) {
  TempDir dir;
  std::string neutral = dir.path("neutral.tlb");
  // Written with locale 0 under the same library id and version, so both registrations share one
  // version key and differ in the locale subkey.
  ASSERT_EQ(oleaut::WriteTypeLibFile(TestLibrarySpec(0), neutral), S_OK);
  ComPtr<ITypeLib> lib0;
  ASSERT_EQ(LoadTypeLib(W(neutral).c_str(), &lib0), S_OK);
  ASSERT_EQ(RegisterTypeLib(m_lib.get(), W(HVP_TEST_TYPELIB_MODULE).c_str(), nullptr), S_OK);
  ASSERT_EQ(RegisterTypeLib(lib0.get(), W(neutral).c_str(), nullptr), S_OK);
  std::string base = "TypeLib\\" + m_libid + "\\1.0";
  EXPECT_EQ(Value(base + "\\0\\win32"), neutral);
  // Any locale falls back to the neutral one.
  ComPtr<ITypeLib> reg;
  // With only locale 409 registered this same request fails, as the layout test shows; the entry
  // for locale 0 is what makes it succeed.
  EXPECT_EQ(LoadRegTypeLib(LIBID_TestLib, 1, 0, 0x0407, &reg), S_OK);
  ASSERT_EQ(UnRegisterTypeLib(LIBID_TestLib, 1, 0, 0x0409, SYS_WIN32), S_OK);
  EXPECT_FALSE(Exists(base + "\\409"));
  EXPECT_EQ(Value(base + "\\0\\win32"), neutral);
  // FLAGS belongs to the version and not to a locale, so it has to stay as long as one locale is
  // still registered.
  EXPECT_EQ(Value(base + "\\FLAGS"), "0");
  // Removing the second and last locale now takes the version and the library key with it.
  ASSERT_EQ(UnRegisterTypeLib(LIBID_TestLib, 1, 0, 0, SYS_WIN32), S_OK);
  EXPECT_FALSE(Exists("TypeLib\\" + m_libid));
}

}  // namespace
}  // namespace hvp::test
