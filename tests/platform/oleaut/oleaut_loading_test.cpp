// Loading libraries from files and modules, and refusing damaged ones cleanly (run under ASan).
#include <fstream>
#include <iterator>

#include "platform/oleaut/module_resource.h"
#include "platform/oleaut/typelib_data.h"
#include "tests/platform/oleaut/oleaut_test_util.h"
#include "tests/platform/oleaut/test_library.h"

namespace hvp::test {
namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
HRESULT LoadPath(const std::string& path) {
  ComPtr<ITypeLib> lib;
  HRESULT hr = LoadTypeLib(W(path).c_str(), &lib);
  EXPECT_EQ(SUCCEEDED(hr), static_cast<bool>(lib));
  return hr;
}
HRESULT LoadBytes(const std::vector<uint8_t>& bytes) {
  ComPtr<ITypeLib> lib;
  HRESULT hr = oleaut::LoadTypeLibFromMemory(bytes.data(), bytes.size(), &lib);
  EXPECT_EQ(SUCCEEDED(hr), static_cast<bool>(lib));
  return hr;
}
// Sets the header's checksum for the (altered) payload, so the structure checks are reached.
void Reseal(std::vector<uint8_t>& b) {
  uint32_t crc = oleaut::TypeLibChecksum(b.data() + 24, b.size() - 24);
  for (int i = 0; i < 4; ++i) b[16 + i] = static_cast<uint8_t>(crc >> (8 * i));
}

std::string LibName(ITypeLib* lib) {
  Bstr name;
  EXPECT_EQ(lib->GetDocumentation(-1, name.put(), nullptr, nullptr, nullptr), S_OK);
  return name.str();
}

TEST(TypeLibLoading, ModuleCarriesTheLibraryAsResourceTypelib1) {
  ComPtr<ITypeLib> fromModule, fromFile;
  ASSERT_EQ(LoadTypeLib(W(HVP_TEST_TYPELIB_MODULE).c_str(), &fromModule), S_OK);
  ASSERT_EQ(LoadTypeLib(W(HVP_TEST_TLB).c_str(), &fromFile), S_OK);
  EXPECT_EQ(LibName(fromModule.get()), "TestWidgetLib");
  ComPtr<ITypeInfo> ti;
  ASSERT_EQ(fromModule->GetTypeInfoOfGuid(IID_ITestWidget, &ti), S_OK);
  // The resource holds exactly the generator's file.
  std::vector<uint8_t> resource;
  ASSERT_EQ(rsrc::FindModuleResource(HVP_TEST_TYPELIB_MODULE, rsrc::ResourceId::Str("typelib"),
                                     rsrc::ResourceId::Int(1), &resource),
            S_OK);
  EXPECT_EQ(resource, ReadAll(HVP_TEST_TLB));
  // "module/1" asks for resource 1 explicitly; resource 2 does not exist.
  EXPECT_EQ(LoadPath(std::string(HVP_TEST_TYPELIB_MODULE) + "/1"), S_OK);
  EXPECT_EQ(LoadPath(std::string(HVP_TEST_TYPELIB_MODULE) + "/2"), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(LoadPath(HVP_TEST_PLAIN_MODULE), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(LoadPath("/nonexistent/lib.tlb"), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(LoadPath("stdole2.tlb"), S_OK);
  TempDir dir;
  WriteAll(dir.path("text.tlb"), {'h', 'e', 'l', 'l', 'o'});
  EXPECT_EQ(LoadPath(dir.path("text.tlb")), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(LoadPath(dir.dir()), TYPE_E_CANTLOADLIBRARY);
}

TEST(TypeLibLoading, EveryTruncationIsRefused) {
  std::vector<uint8_t> bytes = ReadAll(HVP_TEST_TLB);
  ASSERT_GT(bytes.size(), 100u);
  ASSERT_EQ(LoadBytes(bytes), S_OK);
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
    HRESULT hr = LoadBytes(cut);
    EXPECT_EQ(hr, n < 8 ? TYPE_E_CANTLOADLIBRARY : TYPE_E_INVALIDSTATE) << n;
  }
  // Cut and resealed: the checksum matches, the structure reader must still stop in bounds.
  for (size_t n = 24; n < bytes.size(); ++n) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
    uint32_t payload = static_cast<uint32_t>(n - 24);
    for (int i = 0; i < 4; ++i) cut[12 + i] = static_cast<uint8_t>(payload >> (8 * i));
    Reseal(cut);
    EXPECT_EQ(LoadBytes(cut), TYPE_E_INVALIDSTATE) << n;
  }
}

TEST(TypeLibLoading, CorruptBytesAreRefusedOrReadSafely) {
  std::vector<uint8_t> bytes = ReadAll(HVP_TEST_TLB);
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::vector<uint8_t> bad = bytes;
    bad[i] ^= 0x5A;
    HRESULT hr = LoadBytes(bad);
    if (i < 8) EXPECT_EQ(hr, TYPE_E_CANTLOADLIBRARY) << i;
    else if (i == 8 || i == 9) EXPECT_EQ(hr, TYPE_E_UNSUPFORMAT) << i;
    else EXPECT_EQ(hr, TYPE_E_INVALIDSTATE) << i;  // header fields or checksum
    if (i < 24) continue;
    // Resealed, the damage reaches the structure checks: a refusal, or a library whose every
    // member can be read without leaving its bounds.
    Reseal(bad);
    ComPtr<ITypeLib> lib;
    hr = oleaut::LoadTypeLibFromMemory(bad.data(), bad.size(), &lib);
    if (FAILED(hr)) {
      EXPECT_TRUE(hr == TYPE_E_INVALIDSTATE) << i;
      continue;
    }
    for (UINT t = 0; t < lib->GetTypeInfoCount(); ++t) {
      ComPtr<ITypeInfo> ti;
      ASSERT_EQ(lib->GetTypeInfo(t, &ti), S_OK);
      TYPEATTR* a = nullptr;
      ASSERT_EQ(ti->GetTypeAttr(&a), S_OK);
      for (UINT f = 0; f < a->cFuncs; ++f) {
        FUNCDESC* fd = nullptr;
        ASSERT_EQ(ti->GetFuncDesc(f, &fd), S_OK);
        ti->ReleaseFuncDesc(fd);
      }
      for (UINT k = 0; k < a->cImplTypes; ++k) {
        HREFTYPE h = 0;
        ComPtr<ITypeInfo> ref;
        ASSERT_EQ(ti->GetRefTypeOfImplType(k, &h), S_OK);
        ti->GetRefTypeInfo(h, &ref);
      }
      std::u16string name = u"Count";
      LPOLESTR p = name.data();
      MEMBERID id = 0;
      ti->GetIDsOfNames(&p, 1, &id);
      ti->ReleaseTypeAttr(a);
    }
  }
}

TEST(TypeLibLoading, DamagedModulesAreRefused) {
  std::vector<uint8_t> module = ReadAll(HVP_TEST_TYPELIB_MODULE);
  std::vector<uint8_t> tlb = ReadAll(HVP_TEST_TLB);
  TempDir dir;
  // Cut before the section headers: the section table lies outside the file.
  std::vector<uint8_t> cut(module.begin(), module.begin() + module.size() / 2);
  WriteAll(dir.path("cut.so"), cut);
  EXPECT_EQ(LoadPath(dir.path("cut.so")), TYPE_E_CANTLOADLIBRARY);
  // The resource present but its library damaged: found, then refused as a library.
  auto at = std::search(module.begin(), module.end(), tlb.begin(), tlb.end());
  ASSERT_NE(at, module.end());
  std::vector<uint8_t> damaged = module;
  damaged[(at - module.begin()) + 40] ^= 0xFF;
  WriteAll(dir.path("damaged.so"), damaged);
  EXPECT_EQ(LoadPath(dir.path("damaged.so")), TYPE_E_INVALIDSTATE);
  // Every header byte of the ELF file damaged in turn: refused or loaded, never misread.
  for (size_t i = 0; i < 64; ++i) {
    std::vector<uint8_t> bad = module;
    bad[i] ^= 0xFF;
    WriteAll(dir.path("bad.so"), bad);
    HRESULT hr = LoadPath(dir.path("bad.so"));
    EXPECT_TRUE(hr == S_OK || hr == TYPE_E_CANTLOADLIBRARY) << i << " " << std::hex << hr;
  }
}

}  // namespace
}  // namespace hvp::test
