// The filter mapper over a temporary registry: categories, filter entries with their FilterData,
// unregistration, the search and its monikers.
#include "platform/dshow/filter_mapper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/activation.h"
#include "platform/com/guid_string.h"
#include "platform/com/task_mem.h"
#include "platform/dshow/media_type.h"
#include "platform/registry/registry.h"
#include "tests/platform/registry/registry_test_env.h"

namespace {

HVP_DEFINE_GUID(CLSID_TestCategory, 0x51E1C0DE, 0x0001, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
HVP_DEFINE_GUID(CLSID_TestFilterA, 0x51E1C0DE, 0x0002, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02);
HVP_DEFINE_GUID(CLSID_TestFilterB, 0x51E1C0DE, 0x0003, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03);
HVP_DEFINE_GUID(CLSID_TestFilterC, 0x51E1C0DE, 0x0004, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04);
HVP_DEFINE_GUID(CLSID_TestPinCategory, 0x51E1C0DE, 0x0005, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05);
HVP_DEFINE_GUID(IID_ITestThing, 0x51E1C0DE, 0x0006, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06);

// What BindToObject creates for CLSID_TestFilterA.
class CThing : public CUnknown, public IPersist {
 public:
  CThing() : CUnknown("CThing", nullptr) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // There is no ITestThing type: its id is answered with the IPersist pointer, so a caller that
    // asks for it must store the result as IPersist.
    if (IsEqualGUID(riid, IID_ITestThing) || IsEqualGUID(riid, IID_IPersist))
      return GetInterface(static_cast<IPersist*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  HRESULT GetClassID(CLSID* c) override {
    *c = CLSID_TestFilterA;
    return S_OK;
  }
};

// The temporary reference guards the object during the query. On success the count goes 0, 1, 2
// and back to 1, owned by the caller; on failure it goes 0, 1, 0 and the object deletes itself.
HRESULT CreateThing(IUnknown* outer, REFIID riid, void** ppv) {
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* t = new CThing;
  t->NonDelegatingAddRef();
  const HRESULT hr = t->NonDelegatingQueryInterface(riid, ppv);
  t->NonDelegatingRelease();
  return hr;
}

// Returns the value as text, with a marker in angle brackets for a missing key, missing value or
// unexpected type, so a failed comparison shows the reason. A DWORD gets the prefix "dword:",
// which keeps it distinct from a string of the same digits. Text that does not fit the 512 byte
// buffer is reported as no value.
std::string ReadString(const std::string& key, const char* name) {
  HKEY h = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return "<no key>";
  char buf[512];
  DWORD size = sizeof(buf), type = 0;
  const LONG err = RegQueryValueExA(h, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(h);
  if (err != ERROR_SUCCESS) return "<no value>";
  if (type == REG_DWORD) return "dword:" + std::to_string(*reinterpret_cast<DWORD*>(buf));
  if (type != REG_SZ) return "<type " + std::to_string(type) + ">";
  return std::string(buf);
}

// Asks for the size first and then reads the data. A missing key, a missing value or another value
// type all give an empty vector, which HvpDecodeFilterData refuses, so the callers need no check
// of their own.
std::vector<uint8_t> ReadBinary(const std::string& key, const char* name) {
  HKEY h = nullptr;
  std::vector<uint8_t> out;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return out;
  DWORD size = 0, type = 0;
  if (RegQueryValueExA(h, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_BINARY) {
    out.resize(size);
    RegQueryValueExA(h, name, nullptr, &type, out.data(), &size);
  }
  RegCloseKey(h);
  return out;
}

bool KeyExists(const std::string& key) {
  HKEY h = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

std::string Id(REFGUID g) { return GuidToString(g); }
// Builds the registry path under which a category keeps one entry, such as
// CLSID\{category}\Instance\inst-a, relative to HKEY_CLASSES_ROOT.
std::string InstanceKey(REFGUID category, const std::string& instance) {
  return "CLSID\\" + Id(category) + "\\Instance\\" + instance;
}

// The null subtype stands for any subtype. This entry spells it out as a GUID, while the audio
// entry below leaves the pointer null; both have to be stored alike.
const REGPINTYPES kVideoAny = {&MEDIATYPE_Video, &MEDIASUBTYPE_NULL};
const REGPINTYPES kVideoRgb24 = {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24};
const REGPINTYPES kAudioAny = {&MEDIATYPE_Audio, nullptr};

// Gives each test a fresh store and a mapper created through COM. The store is a member, so it is
// in place before SetUp runs and goes away after TearDown has released the mapper.
class FilterMapper : public ::testing::Test {
 protected:
  void SetUp() override {
    // S_OK, not S_FALSE, means that COM was not yet initialized on this thread, so the
    // uninitialize of the previous test has to have balanced its own call.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                               reinterpret_cast<void**>(&m_mapper)),
              S_OK);
  }
  void TearDown() override {
    // The mapper has to be released while COM is still up, and is null if SetUp failed before
    // creating it.
    if (m_mapper) m_mapper->Release();
    CoUninitialize();
  }

  // Display names of what a search finds, in order.
  std::vector<std::string> Search(DWORD merit, BOOL exact, BOOL inNeeded, std::vector<GUID> inTypes, BOOL render,
                                  BOOL outNeeded, std::vector<GUID> outTypes, const CLSID* pinCatIn = nullptr) {
    IEnumMoniker* e = nullptr;
    std::vector<std::string> names;
    // The type lists are flat, with major type and subtype in turn, and the mapper expects the
    // number of pairs: four GUIDs are passed as two types.
    const HRESULT hr = m_mapper->EnumMatchingFilters(
        &e, 0, exact, merit, inNeeded, static_cast<DWORD>(inTypes.size() / 2), inTypes.data(), nullptr, pinCatIn,
        render, outNeeded, static_cast<DWORD>(outTypes.size() / 2), outTypes.data(), nullptr, nullptr);
    EXPECT_EQ(hr, S_OK);
    if (FAILED(hr)) return names;
    IMoniker* m = nullptr;
    // With one item per call the fetched count may be null; S_FALSE at the end of the list stops
    // the loop.
    while (e->Next(1, &m, nullptr) == S_OK) {
      LPOLESTR name = nullptr;
      EXPECT_EQ(m->GetDisplayName(nullptr, nullptr, &name), S_OK);
      std::u16string wide(name);
      // Narrows each character to one byte, which loses nothing because the names compared here
      // are plain ASCII.
      names.emplace_back(wide.begin(), wide.end());
      CoTaskMemFree(name);
      m->Release();
    }
    e->Release();
    return names;
  }

  hvp::test::TempStore m_store;
  IFilterMapper2* m_mapper = nullptr;
};

// The display name expected for a filter registered without an instance name, where the filter's
// class id takes that place.
std::string Device(REFGUID category, REFGUID instance) { return "@device:sw:" + Id(category) + "\\" + Id(instance); }

TEST_F(FilterMapper, CreateCategoryFilesItUnderTheCategoryList) {
  ASSERT_EQ(m_mapper->CreateCategory(CLSID_TestCategory, MERIT_NORMAL, u"Test Things"), S_OK);
  // A category is itself filed as an instance, under the category of categories and with its own
  // class id as the instance name.
  const std::string key = InstanceKey(CLSID_ActiveMovieCategories, Id(CLSID_TestCategory));
  EXPECT_EQ(ReadString(key, "FriendlyName"), "Test Things");
  EXPECT_EQ(ReadString(key, "CLSID"), Id(CLSID_TestCategory));
  EXPECT_EQ(ReadString(key, "Merit"), "dword:" + std::to_string(MERIT_NORMAL));
  EXPECT_EQ(m_mapper->CreateCategory(CLSID_TestCategory, MERIT_NORMAL, nullptr), E_POINTER);
}

TEST_F(FilterMapper, RegisterFilterWritesInstanceAndFilterData) {
  const REGFILTERPINS pins[] = {
      {const_cast<LPWSTR>(u"In"), TRUE, FALSE, FALSE, TRUE, &CLSID_NULL, u"Out", 1, &kVideoAny},
      {const_cast<LPWSTR>(u"Out"), FALSE, TRUE, TRUE, FALSE, &CLSID_NULL, u"In", 2, nullptr},
  };
  const REGPINTYPES outTypes[] = {kVideoRgb24, kAudioAny};
  // The second pin above announces two types but has no array yet. This copy gets the array, and
  // it is the copy that is registered.
  REGFILTERPINS pinsWithTypes[] = {pins[0], pins[1]};
  pinsWithTypes[1].lpMediaType = outTypes;
  REGFILTER2 rf2{};
  // Version 1 selects the cPins and rgPins half of the union; version 2, used in the next test,
  // selects cPins2 and rgPins2.
  rf2.dwVersion = 1;
  rf2.dwMerit = MERIT_UNLIKELY;
  rf2.cPins = 2;
  rf2.rgPins = pinsWithTypes;

  IMoniker* moniker = nullptr;
  // The caller receives a reference to the moniker and releases it at the end of the test.
  ASSERT_EQ(m_mapper->RegisterFilter(CLSID_TestFilterA, u"Filter A", &moniker, &CLSID_TestCategory, u"inst-a", &rf2),
            S_OK);
  const std::string key = InstanceKey(CLSID_TestCategory, "inst-a");
  EXPECT_EQ(ReadString(key, "FriendlyName"), "Filter A");
  EXPECT_EQ(ReadString(key, "CLSID"), Id(CLSID_TestFilterA));
  // Only the legacy category also marks the filter's own key.
  EXPECT_FALSE(KeyExists("CLSID\\" + Id(CLSID_TestFilterA)));

  // Reading the stored bytes back through the decoder checks what was written and that encoder and
  // decoder agree.
  const std::vector<uint8_t> bytes = ReadBinary(key, "FilterData");
  HvpFilterData data;
  ASSERT_TRUE(HvpDecodeFilterData(bytes.data(), bytes.size(), &data));
  EXPECT_EQ(data.dwMerit, MERIT_UNLIKELY);
  ASSERT_EQ(data.pins.size(), 2u);
  // The version 1 booleans become flag bits. The first pin sets rendered and many, the second
  // output and zero, and a false field adds no bit.
  EXPECT_EQ(data.pins[0].dwFlags, REG_PINFLAG_B_RENDERER | REG_PINFLAG_B_MANY);
  ASSERT_EQ(data.pins[0].types.size(), 1u);
  EXPECT_TRUE(IsEqualGUID(data.pins[0].types[0].major, MEDIATYPE_Video));
  EXPECT_TRUE(IsEqualGUID(data.pins[0].types[0].minor, MEDIASUBTYPE_NULL));
  EXPECT_EQ(data.pins[1].dwFlags, REG_PINFLAG_B_OUTPUT | REG_PINFLAG_B_ZERO);
  ASSERT_EQ(data.pins[1].types.size(), 2u);
  EXPECT_TRUE(IsEqualGUID(data.pins[1].types[0].minor, MEDIASUBTYPE_RGB24));
  EXPECT_TRUE(IsEqualGUID(data.pins[1].types[1].major, MEDIATYPE_Audio));
  EXPECT_TRUE(IsEqualGUID(data.pins[1].types[1].minor, GUID_NULL));  // a null pointer is the wildcard

  ASSERT_NE(moniker, nullptr);
  LPOLESTR name = nullptr;
  ASSERT_EQ(moniker->GetDisplayName(nullptr, nullptr, &name), S_OK);
  const std::string expected = "@device:sw:" + Id(CLSID_TestCategory) + "\\inst-a";
  EXPECT_EQ(std::u16string(name), std::u16string(expected.begin(), expected.end()));
  CoTaskMemFree(name);
  // The moniker creates the filter's class.
  ASSERT_EQ(CoRegisterPlatformCreator(CLSID_TestFilterA, &CreateThing), S_OK);
  // Declared as IPersist because that is the pointer CThing hands out for IID_ITestThing.
  IPersist* thing = nullptr;
  ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IID_ITestThing, reinterpret_cast<void**>(&thing)), S_OK);
  CLSID made{};
  EXPECT_EQ(thing->GetClassID(&made), S_OK);
  EXPECT_TRUE(IsEqualGUID(made, CLSID_TestFilterA));
  thing->Release();
  // The creator registration is not part of the temporary store, so it is taken back here.
  CoRevokePlatformClass(CLSID_TestFilterA);
  moniker->Release();
}

TEST_F(FilterMapper, LegacyCategoryIsTheDefaultAndMarksTheFilterKey) {
  REGFILTER2 rf2{};
  rf2.dwVersion = 2;
  rf2.dwMerit = MERIT_NORMAL;
  // Two different numbers, so that a swap of dw1 and dw2 in the stored data would show.
  const REGPINMEDIUM medium = {CLSID_TestPinCategory, 7, 9};
  // A version 2 pin passes its flags ready made and adds what version 1 cannot express: an
  // instance count, mediums and a pin category.
  const REGFILTERPINS2 pin = {REG_PINFLAG_B_OUTPUT, 3, 1, &kVideoRgb24, 1, &medium, &CLSID_TestPinCategory};
  rf2.cPins2 = 1;
  rf2.rgPins2 = &pin;
  // No moniker, category or instance is given. The entry goes to the legacy category and is named
  // after the filter's class id.
  ASSERT_EQ(m_mapper->RegisterFilter(CLSID_TestFilterB, u"Filter B", nullptr, nullptr, nullptr, &rf2), S_OK);
  const std::string key = InstanceKey(CLSID_LegacyAmFilterCategory, Id(CLSID_TestFilterB));
  EXPECT_EQ(ReadString(key, "CLSID"), Id(CLSID_TestFilterB));
  EXPECT_EQ(ReadString("CLSID\\" + Id(CLSID_TestFilterB), "FriendlyName"), "Filter B");
  EXPECT_EQ(ReadString("CLSID\\" + Id(CLSID_TestFilterB), "Merit"), "dword:" + std::to_string(MERIT_NORMAL));
  const std::vector<uint8_t> bytes = ReadBinary(key, "FilterData");
  HvpFilterData data;
  ASSERT_TRUE(HvpDecodeFilterData(bytes.data(), bytes.size(), &data));
  ASSERT_EQ(data.pins.size(), 1u);
  EXPECT_EQ(data.pins[0].cInstances, 3u);
  EXPECT_TRUE(IsEqualGUID(data.pins[0].category, CLSID_TestPinCategory));
  ASSERT_EQ(data.pins[0].mediums.size(), 1u);
  EXPECT_EQ(data.pins[0].mediums[0].dw1, 7u);
  EXPECT_EQ(data.pins[0].mediums[0].dw2, 9u);

  // Null category and instance resolve to the same defaults as in RegisterFilter, so this finds
  // the entry made above.
  ASSERT_EQ(m_mapper->UnregisterFilter(nullptr, nullptr, CLSID_TestFilterB), S_OK);
  EXPECT_FALSE(KeyExists(key));
  // The answer is "no value", not "no key": unregistering removes the two values but leaves the
  // filter's own key standing, since other data may live there.
  EXPECT_EQ(ReadString("CLSID\\" + Id(CLSID_TestFilterB), "FriendlyName"), "<no value>");
  EXPECT_EQ(ReadString("CLSID\\" + Id(CLSID_TestFilterB), "Merit"), "<no value>");
  // A second removal is reported as an error and not taken for success.
  EXPECT_EQ(m_mapper->UnregisterFilter(nullptr, nullptr, CLSID_TestFilterB), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST_F(FilterMapper, RegisterFilterRefusesBadArguments) {
  REGFILTER2 rf2{};
  rf2.dwVersion = 3;
  EXPECT_EQ(m_mapper->RegisterFilter(CLSID_TestFilterA, u"A", nullptr, nullptr, nullptr, &rf2), E_INVALIDARG);
  rf2.dwVersion = 1;
  rf2.cPins = 1;  // no pin array
  EXPECT_EQ(m_mapper->RegisterFilter(CLSID_TestFilterA, u"A", nullptr, nullptr, nullptr, &rf2), E_INVALIDARG);
  // Back to a valid description, so the errors below come from the null pointers and the instance
  // name alone.
  rf2.cPins = 0;
  EXPECT_EQ(m_mapper->RegisterFilter(CLSID_TestFilterA, u"A", nullptr, nullptr, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(m_mapper->RegisterFilter(CLSID_TestFilterA, nullptr, nullptr, nullptr, nullptr, &rf2), E_POINTER);
  // An instance name is one key level.
  EXPECT_EQ(m_mapper->RegisterFilter(CLSID_TestFilterA, u"A", nullptr, nullptr, u"a\\b", &rf2), E_INVALIDARG);
  // The refused calls must not leave a partly written entry behind.
  EXPECT_FALSE(KeyExists(InstanceKey(CLSID_LegacyAmFilterCategory, Id(CLSID_TestFilterA))));
}

TEST_F(FilterMapper, EnumMatchingFiltersByMeritAndPins) {
  ASSERT_EQ(m_mapper->CreateCategory(CLSID_TestCategory, MERIT_NORMAL, u"Test Things"), S_OK);
  // A: video in (wildcard subtype), RGB24 out, normal merit, in the test category.
  const REGFILTERPINS pinsA[] = {
      {const_cast<LPWSTR>(u"In"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kVideoAny},
      {const_cast<LPWSTR>(u"Out"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kVideoRgb24},
  };
  // B: a rendering audio input only, preferred merit, legacy category.
  const REGFILTERPINS pinsB[] = {
      {const_cast<LPWSTR>(u"In"), TRUE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAudioAny},
  };
  // C: no pins, do-not-use merit, in both categories (offered once).
  REGFILTER2 a{1, MERIT_NORMAL, {{2, pinsA}}};
  // The inner braces fill the first member of the union, the version 1 pin count and pin array.
  REGFILTER2 b{1, MERIT_PREFERRED, {{1, pinsB}}};
  REGFILTER2 c{1, MERIT_DO_NOT_USE, {{0, nullptr}}};
  ASSERT_EQ(m_mapper->RegisterFilter(CLSID_TestFilterA, u"A", nullptr, &CLSID_TestCategory, nullptr, &a), S_OK);
  ASSERT_EQ(m_mapper->RegisterFilter(CLSID_TestFilterB, u"B", nullptr, nullptr, nullptr, &b), S_OK);
  ASSERT_EQ(m_mapper->RegisterFilter(CLSID_TestFilterC, u"C", nullptr, nullptr, nullptr, &c), S_OK);
  ASSERT_EQ(m_mapper->RegisterFilter(CLSID_TestFilterC, u"C", nullptr, &CLSID_TestCategory, nullptr, &c), S_OK);

  const std::string A = Device(CLSID_TestCategory, CLSID_TestFilterA);
  const std::string B = Device(CLSID_LegacyAmFilterCategory, CLSID_TestFilterB);
  // C is registered in both categories, but the search offers it once, and the entry from the
  // legacy category is the one that remains.
  const std::string C = Device(CLSID_LegacyAmFilterCategory, CLSID_TestFilterC);
  using V = std::vector<std::string>;
  const GUID null = GUID_NULL;
  // No criteria: everything at or above the merit, highest merit first.
  EXPECT_EQ(Search(0, FALSE, FALSE, {}, FALSE, FALSE, {}), (V{B, A, C}));
  // The merit limit is inclusive: one above C's merit drops C, while the next search, set to
  // exactly B's merit, still finds B.
  EXPECT_EQ(Search(MERIT_DO_NOT_USE + 1, FALSE, FALSE, {}, FALSE, FALSE, {}), (V{B, A}));
  EXPECT_EQ(Search(MERIT_PREFERRED, FALSE, FALSE, {}, FALSE, FALSE, {}), (V{B}));
  // Pins needed at all.
  EXPECT_EQ(Search(0, FALSE, TRUE, {}, FALSE, FALSE, {}), (V{B, A}));
  // Only A has an output pin; B has just an input and C no pins at all.
  EXPECT_EQ(Search(0, FALSE, FALSE, {}, FALSE, TRUE, {}), (V{A}));
  // Input types: a registered wildcard subtype matches unless the match must be exact.
  EXPECT_EQ(Search(0, FALSE, TRUE, {MEDIATYPE_Video, MEDIASUBTYPE_RGB8}, FALSE, FALSE, {}), (V{A}));
  // In an exact search the stored wildcard no longer stands for RGB8. It matches only when the
  // caller asks for the wildcard too, as in the next search.
  EXPECT_EQ(Search(0, TRUE, TRUE, {MEDIATYPE_Video, MEDIASUBTYPE_RGB8}, FALSE, FALSE, {}), (V{}));
  EXPECT_EQ(Search(0, TRUE, TRUE, {MEDIATYPE_Video, null}, FALSE, FALSE, {}), (V{A}));
  // One matching pair is enough: B answers to the audio type and A to the video type. B's subtype
  // was registered as a null pointer and works as a wildcard here.
  EXPECT_EQ(Search(0, FALSE, TRUE, {MEDIATYPE_Audio, MEDIASUBTYPE_YV12, MEDIATYPE_Video, null}, FALSE, FALSE, {}),
            (V{B, A}));
  // Rendered input, output types, both sides together.
  EXPECT_EQ(Search(0, FALSE, TRUE, {}, TRUE, FALSE, {}), (V{B}));
  EXPECT_EQ(Search(0, TRUE, FALSE, {}, FALSE, TRUE, {MEDIATYPE_Video, MEDIASUBTYPE_RGB24}), (V{A}));
  // A's output is registered as RGB24, not as a wildcard, so RGB8 fails even without an exact
  // match.
  EXPECT_EQ(Search(0, FALSE, FALSE, {}, FALSE, TRUE, {MEDIATYPE_Video, MEDIASUBTYPE_RGB8}), (V{}));
  // Both sides must hold for the same filter: B takes audio but has no output, and A has an output
  // but takes only video.
  EXPECT_EQ(Search(0, FALSE, TRUE, {MEDIATYPE_Audio, null}, FALSE, TRUE, {}), (V{}));
  // A pin category no pin has.
  EXPECT_EQ(Search(0, TRUE, FALSE, {}, FALSE, FALSE, {}, &CLSID_TestPinCategory), (V{}));

  IEnumMoniker* e = nullptr;
  // The second argument is a flags word, and a nonzero value is refused.
  EXPECT_EQ(m_mapper->EnumMatchingFilters(&e, 1, FALSE, 0, FALSE, 0, nullptr, nullptr, nullptr, FALSE, FALSE, 0,
                                          nullptr, nullptr, nullptr),
            E_INVALIDARG);
  // One input type is announced but the array is null.
  EXPECT_EQ(m_mapper->EnumMatchingFilters(&e, 0, FALSE, 0, TRUE, 1, nullptr, nullptr, nullptr, FALSE, FALSE, 0,
                                          nullptr, nullptr, nullptr),
            E_POINTER);
}

TEST_F(FilterMapper, EnumeratorNextSkipResetClone) {
  REGFILTER2 rf{1, MERIT_NORMAL, {{0, nullptr}}};
  ASSERT_EQ(m_mapper->RegisterFilter(CLSID_TestFilterA, u"A", nullptr, nullptr, nullptr, &rf), S_OK);
  // The lower merit puts B after A, which fixes the order the checks below rely on.
  rf.dwMerit = MERIT_UNLIKELY;
  ASSERT_EQ(m_mapper->RegisterFilter(CLSID_TestFilterB, u"B", nullptr, nullptr, nullptr, &rf), S_OK);
  IEnumMoniker* e = nullptr;
  ASSERT_EQ(m_mapper->EnumMatchingFilters(&e, 0, FALSE, 0, FALSE, 0, nullptr, nullptr, nullptr, FALSE, FALSE, 0,
                                          nullptr, nullptr, nullptr),
            S_OK);
  IMoniker* got[3] = {};
  ULONG fetched = 99;
  // Asking for three with two registered delivers both and returns S_FALSE; the count tells how
  // many slots were filled.
  EXPECT_EQ(e->Next(3, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(got[0]->IsEqual(got[1]), S_FALSE);
  EXPECT_EQ(got[0]->IsEqual(got[0]), S_OK);
  EXPECT_EQ(e->Next(2, got + 2, nullptr), E_INVALIDARG);  // several items need a count
  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->Skip(1), S_OK);
  IEnumMoniker* copy = nullptr;
  // The clone takes over the current position, so after the skip of one its first item is the
  // second filter.
  ASSERT_EQ(e->Clone(&copy), S_OK);
  IMoniker* second = nullptr;
  ASSERT_EQ(copy->Next(1, &second, nullptr), S_OK);
  EXPECT_EQ(second->IsEqual(got[1]), S_OK);
  DWORD h1 = 0, h2 = 0;
  // Equal monikers must have equal hashes, even when they are separate objects.
  EXPECT_EQ(second->Hash(&h1), S_OK);
  EXPECT_EQ(got[1]->Hash(&h2), S_OK);
  EXPECT_EQ(h1, h2);
  EXPECT_EQ(copy->Skip(1), S_FALSE);
  // Reading from the clone did not move the original, which still has one item left to skip.
  EXPECT_EQ(e->Skip(1), S_OK);
  // At the end Next must leave the pointer as it was, because the reference got from the clone is
  // released through it on the next line.
  EXPECT_EQ(e->Next(1, &second, nullptr), S_FALSE);
  second->Release();
  got[0]->Release();
  got[1]->Release();
  copy->Release();
  e->Release();
}

TEST(FilterData, DecodeRefusesAnythingButAWholeValue) {
  const REGFILTERPINS pin = {const_cast<LPWSTR>(u"In"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1,
                             &kVideoAny};
  REGFILTER2 rf{1, MERIT_NORMAL, {{1, &pin}}};
  std::vector<uint8_t> good;
  ASSERT_EQ(HvpEncodeFilterData(rf, &good), S_OK);
  // A 12 byte header, 32 bytes for the one pin and 32 for its one type, a pair of 16 byte GUIDs:
  // 76 bytes in all. The offsets used below depend on this layout.
  ASSERT_EQ(good.size(), 12u + 32u + 32u);
  HvpFilterData data;
  ASSERT_TRUE(HvpDecodeFilterData(good.data(), good.size(), &data));

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  // The cuts fall at the edges: nothing at all, inside the first field, one byte short of the
  // header, one short of the pin (43) and one short of the whole value (75).
  for (size_t cut : {size_t{0}, size_t{3}, size_t{11}, size_t{12 + 31}, good.size() - 1})
    cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut))});
  // Extra data is refused as well, so the decoder has to end exactly at the last byte.
  std::vector<uint8_t> trailing = good;
  trailing.push_back(0);
  cases.push_back({"trailing byte", trailing});
  std::vector<uint8_t> version = good;
  version[0] = 1;
  cases.push_back({"other layout", version});
  std::vector<uint8_t> hugePins = good;
  // Bytes 8 to 11 hold the pin count, which becomes 0xFFFFFFFF with data for a single pin behind
  // it.
  hugePins[8] = hugePins[9] = hugePins[10] = hugePins[11] = 0xFF;
  cases.push_back({"pin count past the end", hugePins});
  std::vector<uint8_t> hugeTypes = good;
  // The type count sits 8 bytes into the pin, at bytes 20 to 23. Setting the lowest and highest
  // byte turns the little-endian value 1 into 0xFF0000FF.
  hugeTypes[12 + 8] = hugeTypes[12 + 11] = 0xFF;
  cases.push_back({"type count past the end", hugeTypes});
  // The same output object is reused and still holds the earlier good result, so only the return
  // value is checked.
  for (const Case& c : cases) EXPECT_FALSE(HvpDecodeFilterData(c.bytes.data(), c.bytes.size(), &data)) << c.what;
}

}  // namespace
