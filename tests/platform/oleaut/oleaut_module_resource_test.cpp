// Module resources: blocks built, concatenated and read back; a real module's section.
#include "platform/kernel/module.h"
#include "platform/oleaut/module_resource.h"
#include "tests/platform/oleaut/oleaut_test_util.h"

namespace hvp::test {
namespace {

using rsrc::ResourceEntry;
using rsrc::ResourceId;

// Checks the resource format in two stages: blocks built in memory, joined and parsed again, then
// resources looked up in a real module file and through a loaded module's handle. Bytes turns text
// into the byte vectors that entries hold, so expected data can be written as strings. The first
// test also parses cut and altered copies of its own section, while the second pins which error
// each kind of failed lookup gives.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(ModuleResource, BlocksRoundTripAndConcatenate) {
  // The three entries cover both kinds of identifier in both positions, an empty payload, and a
  // 37-byte one that does not end on a 16-byte boundary.
  std::vector<ResourceEntry> a = {{ResourceId::Str("TYPELIB"), ResourceId::Int(1), Bytes("library")},
                                  {ResourceId::Int(6), ResourceId::Str("Names"), Bytes("")},
                                  {ResourceId::Int(5), ResourceId::Int(101), Bytes(std::string(37, 'x'))}};
  std::vector<ResourceEntry> b = {{ResourceId::Int(6), ResourceId::Int(7), Bytes("strings")}};
  std::vector<uint8_t> section = rsrc::BuildResourceBlock(a);
  EXPECT_EQ(section.size() % 16, 0u);
  std::vector<uint8_t> second = rsrc::BuildResourceBlock(b);
  section.insert(section.end(), 16, 0);  // alignment padding between objects
  section.insert(section.end(), second.begin(), second.end());
  std::vector<ResourceEntry> out;
  ASSERT_EQ(rsrc::ParseResourceSection(section.data(), section.size(), &out), S_OK);
  // Three entries from the first block and one from the second, in the order they were written;
  // the padding between them adds none.
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].type.name, "TYPELIB");
  EXPECT_EQ(out[0].name.id, 1u);
  EXPECT_EQ(out[0].data, Bytes("library"));
  EXPECT_EQ(out[1].name.name, "Names");
  EXPECT_TRUE(out[1].data.empty());
  EXPECT_EQ(out[2].data.size(), 37u);
  EXPECT_EQ(out[3].type.id, 6u);
  EXPECT_EQ(out[3].data, Bytes("strings"));
  EXPECT_TRUE(ResourceId::Str("typelib").Matches(out[0].type));
  // A numeric id must not match an entry that is identified by a name.
  EXPECT_FALSE(ResourceId::Int(0).Matches(out[0].type));

  // Every truncation and every damaged byte is refused or read within bounds.
  for (size_t n = 1; n < section.size(); ++n) {
    std::vector<uint8_t> cut(section.begin(), section.begin() + n);
    std::vector<ResourceEntry> ignored;
    HRESULT hr = rsrc::ParseResourceSection(cut.data(), cut.size(), &ignored);
    // The two excepted lengths cut exactly after the first block or exactly after the padding,
    // where only whole blocks remain. Any other cut, including one inside the padding, must be
    // refused.
    EXPECT_TRUE(hr == HRESULT_FROM_WIN32(ERROR_INVALID_DATA) || n == section.size() - second.size() - 16 ||
                n == section.size() - second.size())
        << n;
  }
  for (size_t i = 0; i < section.size(); ++i) {
    std::vector<uint8_t> bad = section;
    // XOR with a nonzero mask changes the byte whatever its value. Damage that hits only payload
    // can leave the structure intact, so S_OK is accepted as well.
    bad[i] ^= 0x81;
    std::vector<ResourceEntry> ignored;
    HRESULT hr = rsrc::ParseResourceSection(bad.data(), bad.size(), &ignored);
    EXPECT_TRUE(hr == S_OK || hr == HRESULT_FROM_WIN32(ERROR_INVALID_DATA)) << i;
  }
}

TEST(ModuleResource, GeneratedSourcesLandInTheModuleSection) {
  std::vector<uint8_t> greeting;
  ASSERT_EQ(rsrc::FindModuleResource(HVP_TEST_TYPELIB_MODULE, ResourceId::Str("TEXT"), ResourceId::Str("GREETING"),
                                     &greeting),
            S_OK);
  EXPECT_EQ(greeting, Bytes("Hello from a module resource\n"));
  std::vector<uint8_t> strings;  // from the module's second resource block
  ASSERT_EQ(rsrc::FindModuleResource(HVP_TEST_TYPELIB_MODULE, ResourceId::Int(6), ResourceId::Int(7), &strings), S_OK);
  EXPECT_EQ(strings, greeting);
  std::vector<uint8_t> none;
  // Type 6 exists but has no entry 8, so the name is reported; type 5 below is absent altogether,
  // so the type is.
  EXPECT_EQ(rsrc::FindModuleResource(HVP_TEST_TYPELIB_MODULE, ResourceId::Int(6), ResourceId::Int(8), &none),
            HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(rsrc::FindModuleResource(HVP_TEST_TYPELIB_MODULE, ResourceId::Int(5), ResourceId::Int(7), &none),
            HRESULT_FROM_WIN32(ERROR_RESOURCE_TYPE_NOT_FOUND));
  std::vector<ResourceEntry> all;
  // A module without resources is not an error: the call succeeds with an empty list. A missing
  // file and a file that is not a module fail with separate codes.
  EXPECT_EQ(rsrc::ReadModuleResources(HVP_TEST_PLAIN_MODULE, &all), S_OK);
  EXPECT_TRUE(all.empty());
  EXPECT_EQ(rsrc::ReadModuleResources("/nonexistent.so", &all), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(rsrc::ReadModuleResources(HVP_TEST_TLB, &all), HRESULT_FROM_WIN32(ERROR_BAD_FORMAT));

  // From a loaded module's handle.
  HMODULE module = LoadLibraryA(HVP_TEST_TYPELIB_MODULE);
  ASSERT_NE(module, nullptr);
  std::vector<uint8_t> viaHandle;
  // The names are given in lower case here and in upper case above, and both must find the same
  // entry.
  EXPECT_EQ(rsrc::FindModuleResource(module, ResourceId::Str("text"), ResourceId::Str("greeting"), &viaHandle), S_OK);
  EXPECT_EQ(viaHandle, greeting);
  // The handle must stay valid until the lookup through it is done.
  FreeLibrary(module);
}

}  // namespace
}  // namespace hvp::test
