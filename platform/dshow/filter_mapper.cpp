/*
 * Keeps DirectShow filter registrations under HKEY_CLASSES_ROOT and answers searches over them.
 * RegisterFilter packs a filter's merit and pins into one binary FilterData value and files it
 * under a category's Instance key; EnumMatchingFilters reads those keys back, decodes the value,
 * tests the pins and hands out the matches as monikers, highest merit first. A moniker carries the
 * filter's CLSID, so binding it does not go back to the instance key. The mapper object holds no
 * registrations itself, so separate mappers see the same ones through the registry.
 * HvpEncodeFilterData and HvpDecodeFilterData mirror each other field by field and have to change
 * together.
 */
#include "platform/dshow/filter_mapper.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "platform/com/activation.h"
#include "platform/com/com_ptr.h"
#include "platform/com/guid_string.h"
#include "platform/com/task_mem.h"
#include "platform/kernel/strings.h"
#include "platform/registry/registry.h"

namespace {

// First number in a FilterData value. The decoder rejects any other number, so a change to the
// byte layout needs a new one here, and entries stored with the old one then drop out of searches.
constexpr DWORD kFilterDataLayout = 2;

// ---- FilterData bytes ----

void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  // Lowest byte first whatever the host's byte order: 0x00600000 is stored as 00 00 60 00, and
  // Reader::U32 puts it together the same way.
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A null pointer is stored as GUID_NULL, which GuidMatches later takes as a registered wildcard. A
// pin without a category or a type without a minor GUID therefore matches any request that is not
// exact.
void PutGuid(std::vector<uint8_t>* out, const GUID* g) {
  const GUID value = g ? *g : GUID_NULL;
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  // The GUID goes out as its 16 bytes in memory, unlike the numbers, and Reader::Guid copies them
  // back the same way.
  out->insert(out->end(), p, p + sizeof(GUID));
}

// Cursor over bytes it does not own, which must outlive it. A read that would pass the end returns
// false and leaves both the position and the target unchanged.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : m_p(data), m_left(size) {}
  bool U32(uint32_t* v) {
    if (m_left < 4) return false;
    *v = static_cast<uint32_t>(m_p[0]) | static_cast<uint32_t>(m_p[1]) << 8 |
         static_cast<uint32_t>(m_p[2]) << 16 | static_cast<uint32_t>(m_p[3]) << 24;
    Advance(4);
    return true;
  }
  bool Guid(GUID* g) {
    if (m_left < sizeof(GUID)) return false;
    std::memcpy(g, m_p, sizeof(GUID));
    Advance(sizeof(GUID));
    return true;
  }
  // Whether count items of itemSize bytes can still follow (checked before any allocation).
  bool Fits(uint32_t count, size_t itemSize) const { return count <= m_left / itemSize; }
  bool AtEnd() const { return m_left == 0; }

 private:
  void Advance(size_t n) {
    m_p += n;
    m_left -= n;
  }
  const uint8_t* m_p;
  size_t m_left;
};

// ---- Registry helpers (HKEY_CLASSES_ROOT relative paths) ----

std::string InstanceKeyPath(REFCLSID category, const std::string& instance) {
  return "CLSID\\" + GuidToString(category) + "\\Instance\\" + instance;
}

// Registry calls return plain Win32 codes, which are positive and would pass SUCCEEDED if returned
// as they are. A missing key, code 2, becomes 0x80070002.
HRESULT FromWin32(LONG err) { return err == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<uint32_t>(err)); }

// The size counts the terminating NUL, as REG_SZ data is expected to include it.
LONG SetString(HKEY key, const char* name, const std::string& value) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1));
}

LONG SetDword(HKEY key, const char* name, DWORD value) {
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

// Creates the key and writes the values that writer sets; the first failure is returned.
template <typename Writer>
HRESULT WriteKey(const std::string& path, Writer writer) {
  // An existing key is opened rather than refused, so registering again under the same path
  // overwrites the values.
  HKEY key = nullptr;
  LONG err = RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_WRITE, nullptr, &key, nullptr);
  if (err != ERROR_SUCCESS) return FromWin32(err);
  // The key is closed whether or not writer succeeds. Values set before a failure stay in the
  // registry; nothing is rolled back.
  err = writer(key);
  RegCloseKey(key);
  return FromWin32(err);
}

bool ReadBytes(HKEY key, const char* name, DWORD wantType, std::vector<uint8_t>* out) {
  DWORD type = 0;
  DWORD size = 0;
  // The first query passes no buffer and yields only type and size, so a value of the wrong type
  // is turned down before any allocation.
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != wantType)
    return false;
  out->assign(size, 0);
  if (RegQueryValueExA(key, name, nullptr, &type, out->data(), &size) != ERROR_SUCCESS) return false;
  // The second query sets size to the bytes really delivered, which can be fewer than first
  // reported if the value changed in between.
  out->resize(size);
  return true;
}

bool ReadString(HKEY key, const char* name, std::string* out) {
  std::vector<uint8_t> bytes;
  if (!ReadBytes(key, name, REG_SZ, &bytes)) return false;
  out->assign(bytes.begin(), bytes.end());
  // Stored strings normally carry their NUL, which would otherwise become part of the text. Data
  // stored without one is taken whole.
  const size_t nul = out->find('\0');
  if (nul != std::string::npos) out->resize(nul);
  return true;
}

// Subkey names of an HKCR path, in the store's order; empty when the key is missing.
std::vector<std::string> SubkeyNames(const std::string& path) {
  std::vector<std::string> names;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
  for (DWORD i = 0;; ++i) {
    char name[256];
    // Reset on each pass because RegEnumKeyExA overwrites it with the length of the name it
    // returned. Key names have at most 255 characters, so 256 leaves room for the NUL.
    DWORD len = sizeof(name);
    if (RegEnumKeyExA(key, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, len);
  }
  RegCloseKey(key);
  return names;
}

// ---- Moniker on one registered instance ----

class CFilterMoniker final : public CUnknown, public IMoniker {
 public:
  // Keeps copies of what it needs and no registry handle. Category and instance only form the
  // display name; the filter CLSID is what BindToObject creates.
  CFilterMoniker(REFCLSID category, std::string instance, REFCLSID filter)
      : CUnknown("CFilterMoniker", nullptr), m_category(category), m_instance(std::move(instance)),
        m_filter(filter) {}

  static ComPtr<IMoniker> Create(REFCLSID category, const std::string& instance, REFCLSID filter) {
    auto* m = new (std::nothrow) CFilterMoniker(category, instance, filter);
    // Null means the allocation failed; the callers turn that into E_OUTOFMEMORY.
    return m ? ComPtr<IMoniker>(static_cast<IMoniker*>(m)) : nullptr;
  }

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // IMoniker derives from IPersistStream and that from IPersist, so one pointer serves all
    // three.
    if (IsEqualGUID(riid, IID_IMoniker) || IsEqualGUID(riid, IID_IPersistStream) ||
        IsEqualGUID(riid, IID_IPersist))
      return GetInterface(static_cast<IMoniker*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }

  // The moniker's identity: IsEqual, Hash and GetDisplayName all build on this string, so a change
  // to its form changes all three together. The filter CLSID is not in it, unless the instance is
  // named by it, which is RegisterFilter's default.
  std::u16string DisplayName() const {
    return Utf8ToUtf16("@device:sw:" + GuidToString(m_category) + "\\" + m_instance);
  }

  HRESULT GetClassID(CLSID* pClassID) override {
    if (!pClassID) return E_POINTER;
    *pClassID = CLSID_CDeviceMoniker;
    return S_OK;
  }
  // The fields are const, so there is never a change to save.
  HRESULT IsDirty() override { return S_FALSE; }
  HRESULT Load(IStream*) override { return E_NOTIMPL; }
  HRESULT Save(IStream*, BOOL) override { return E_NOTIMPL; }
  HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }

  HRESULT BindToObject(IBindCtx*, IMoniker* pmkToLeft, REFIID riidResult, void** ppvResult) override {
    if (!ppvResult) return E_POINTER;
    *ppvResult = nullptr;
    // The CLSID alone is enough to bind, so a moniker composed to the left has no meaning here and
    // is refused.
    if (pmkToLeft) return E_INVALIDARG;
    return CoCreateInstance(m_filter, nullptr, CLSCTX_INPROC_SERVER, riidResult, ppvResult);
  }
  // No property bag is offered, so a caller cannot read values such as FriendlyName through the
  // moniker. The output pointer is still cleared.
  HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID, void** ppvObj) override {
    if (ppvObj) *ppvObj = nullptr;
    return E_NOTIMPL;
  }
  HRESULT Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker**) override { return E_NOTIMPL; }
  HRESULT ComposeWith(IMoniker*, BOOL, IMoniker**) override { return E_NOTIMPL; }
  HRESULT Enum(BOOL, IEnumMoniker** ppenumMoniker) override {
    if (!ppenumMoniker) return E_POINTER;
    *ppenumMoniker = nullptr;  // a simple moniker has no parts
    return S_OK;
  }
  HRESULT IsEqual(IMoniker* pmkOtherMoniker) override {
    if (!pmkOtherMoniker) return E_INVALIDARG;
    LPOLESTR other = nullptr;
    // Goes through the interface, so a moniker of another class can be compared too. One that
    // cannot give a display name counts as different, not as an error.
    if (FAILED(pmkOtherMoniker->GetDisplayName(nullptr, nullptr, &other)) || !other) return S_FALSE;
    const bool same = DisplayName() == std::u16string(other);
    // The other moniker allocated the string and ownership passed to this caller.
    CoTaskMemFree(other);
    return same ? S_OK : S_FALSE;
  }
  HRESULT Hash(DWORD* pdwHash) override {
    if (!pdwHash) return E_POINTER;
    DWORD h = 2166136261u;  // FNV-1a over the display name
    // Folds in whole UTF-16 units, not bytes, so results are not those of the usual bytewise
    // FNV-1a. Monikers that IsEqual calls equal hash alike, as both use the same string.
    for (char16_t c : DisplayName()) h = (h ^ c) * 16777619u;
    *pdwHash = h;
    return S_OK;
  }
  HRESULT IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return S_FALSE; }
  HRESULT GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
  HRESULT Inverse(IMoniker**) override { return E_NOTIMPL; }
  HRESULT CommonPrefixWith(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
  HRESULT RelativePathTo(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
  HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* ppszDisplayName) override {
    if (!ppszDisplayName) return E_POINTER;
    const std::u16string name = DisplayName();
    // The caller frees the string with CoTaskMemFree, as IsEqual does, so it must come from the
    // COM task allocator. The extra element holds the terminator.
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
    if (!out) return E_OUTOFMEMORY;
    std::copy(name.begin(), name.end(), out);
    out[name.size()] = 0;
    *ppszDisplayName = out;
    return S_OK;
  }
  HRESULT ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*, IMoniker**) override { return E_NOTIMPL; }
  HRESULT IsSystemMoniker(DWORD* pdwMksys) override {
    if (!pdwMksys) return E_POINTER;
    *pdwMksys = MKSYS_NONE;
    return S_FALSE;
  }

 private:
  const CLSID m_category;
  const std::string m_instance;
  const CLSID m_filter;
};

// ---- Enumerator over a snapshot of monikers ----

class CEnumFilterMonikers final : public CUnknown, public IEnumMoniker {
 public:
  // The list is fixed at construction, so later registry changes do not show up in a running
  // enumeration. A nonzero pos lets Clone start where the original stands.
  explicit CEnumFilterMonikers(std::vector<ComPtr<IMoniker>> items, size_t pos = 0)
      : CUnknown("CEnumFilterMonikers", nullptr), m_items(std::move(items)), m_pos(pos) {}

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualGUID(riid, IID_IEnumMoniker)) return GetInterface(static_cast<IEnumMoniker*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }

  HRESULT Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) override {
    if (!rgelt) return E_POINTER;
    // Without a count the caller could not tell how many of several slots were filled; for a
    // single item the return code says it.
    if (celt > 1 && !pceltFetched) return E_INVALIDARG;
    ULONG fetched = 0;
    // Running short is not an error: with 3 items and m_pos at 2, asking for 5 hands out 1,
    // reports 1 fetched and returns S_FALSE.
    while (fetched < celt && m_pos < m_items.size()) {
      m_items[m_pos++].CopyTo(&rgelt[fetched]);
      ++fetched;
    }
    if (pceltFetched) *pceltFetched = fetched;
    return fetched == celt ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG celt) override {
    const size_t left = m_items.size() - m_pos;
    // Clamped so that m_pos cannot pass the end: with 3 items and m_pos at 1, Skip(5) moves by 2
    // and returns S_FALSE.
    const size_t step = std::min<size_t>(celt, left);
    m_pos += step;
    return step == celt ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    m_pos = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumMoniker** ppenum) override {
    if (!ppenum) return E_POINTER;
    *ppenum = nullptr;
    // The copy gets its own list and the current position; from then on the two advance
    // independently.
    auto* copy = new (std::nothrow) CEnumFilterMonikers(m_items, m_pos);
    if (!copy) return E_OUTOFMEMORY;
    return QueryNewObject(copy, IID_IEnumMoniker, reinterpret_cast<void**>(ppenum));
  }

 private:
  std::vector<ComPtr<IMoniker>> m_items;
  size_t m_pos;
};

// ---- Matching ----

bool GuidMatches(const GUID& wanted, const GUID& registered, BOOL bExactMatch) {
  // GUID_NULL on the caller's side means "any" even in an exact search; bExactMatch only switches
  // off wildcards on the registered side.
  if (IsEqualGUID(wanted, GUID_NULL) || IsEqualGUID(wanted, registered)) return true;
  // A registered wildcard matches anything unless the caller asks for exact matches.
  return !bExactMatch && IsEqualGUID(registered, GUID_NULL);
}

// What the caller asks of one side, input or output. The pointers are borrowed from the arguments
// of EnumMatchingFilters and are valid only during that call. A null medium or category, or cTypes
// of 0, sets no condition.
struct PinQuery {
  bool output;
  BOOL needed;
  DWORD cTypes;
  const GUID* types;  // cTypes (major, minor) pairs
  const REGPINMEDIUM* medium;
  const CLSID* category;
  BOOL render;
};

// All conditions have to hold on this one pin; a filter cannot meet the category with one pin and
// the type with another.
bool PinMatches(const HvpRegisteredPin& pin, const PinQuery& q, BOOL bExactMatch) {
  if (((pin.dwFlags & REG_PINFLAG_B_OUTPUT) != 0) != q.output) return false;
  if (q.render && !(pin.dwFlags & REG_PINFLAG_B_RENDERER)) return false;
  if (q.category && !GuidMatches(*q.category, pin.category, bExactMatch)) return false;
  // Mediums are compared exactly, dw1 and dw2 included, with no wildcards. A pin registered
  // without mediums fails as soon as one is asked for.
  if (q.medium) {
    const bool found = std::any_of(pin.mediums.begin(), pin.mediums.end(), [&](const REGPINMEDIUM& m) {
      return IsEqualGUID(m.clsMedium, q.medium->clsMedium) && m.dw1 == q.medium->dw1 && m.dw2 == q.medium->dw2;
    });
    if (!found) return false;
  }
  if (q.cTypes == 0) return true;
  // One hit among the wanted pairs is enough, but major and minor must match within the same
  // registered type: with two distinct, non-null majors A and B and minors x and y, wanting (A,x)
  // or (B,y) does not match a pin registered only as (A,y). A pin with no registered types fails
  // here.
  for (DWORD i = 0; i < q.cTypes; ++i) {
    for (const HvpRegisteredPin::Type& t : pin.types) {
      if (GuidMatches(q.types[2 * i], t.major, bExactMatch) && GuidMatches(q.types[2 * i + 1], t.minor, bExactMatch))
        return true;
    }
  }
  return false;
}

bool FilterMatches(const HvpFilterData& data, const PinQuery& q, BOOL bExactMatch) {
  // With no condition for a side, a filter without pins on that side still passes, such as a
  // source with no inputs. Setting only needed demands that some pin of that direction exists.
  const bool anyCriterion = q.needed || q.cTypes > 0 || q.medium || q.category || q.render;
  if (!anyCriterion) return true;
  return std::any_of(data.pins.begin(), data.pins.end(),
                     [&](const HvpRegisteredPin& pin) { return PinMatches(pin, q, bExactMatch); });
}

// ---- The mapper ----

class CFilterMapper final : public CUnknown, public IFilterMapper2 {
 public:
  explicit CFilterMapper(IUnknown* outer) : CUnknown("CFilterMapper2", outer) {}

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualGUID(riid, IID_IFilterMapper2)) return GetInterface(static_cast<IFilterMapper2*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }

  // A category is itself filed as an instance, under CLSID_ActiveMovieCategories and named by its
  // own GUID. Categories() relies on that subkey name to find it again.
  HRESULT CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit, LPCWSTR Description) override {
    if (!Description) return E_POINTER;
    const std::string id = GuidToString(clsidCategory);
    const std::string name = Utf16ToUtf8(Description);
    return WriteKey(InstanceKeyPath(CLSID_ActiveMovieCategories, id), [&](HKEY key) {
      LONG err = SetString(key, "FriendlyName", name);
      if (err == ERROR_SUCCESS) err = SetString(key, "CLSID", id);
      if (err == ERROR_SUCCESS) err = SetDword(key, "Merit", dwCategoryMerit);
      return err;
    });
  }

  HRESULT RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker, const CLSID* pclsidCategory,
                         LPCOLESTR szInstance, const REGFILTER2* prf2) override {
    if (ppMoniker) *ppMoniker = nullptr;
    if (!Name || !prf2) return E_POINTER;
    std::vector<uint8_t> filterData;
    // Encoded before the registry is touched, so a malformed description leaves no half-written
    // key behind.
    HRESULT hr = HvpEncodeFilterData(*prf2, &filterData);
    if (FAILED(hr)) return hr;
    const CLSID& category = pclsidCategory ? *pclsidCategory : CLSID_LegacyAmFilterCategory;
    const std::string filterId = GuidToString(clsidFilter);
    const std::string instance = szInstance ? Utf16ToUtf8(szInstance) : filterId;
    // A backslash would create nested keys, which SubkeyNames does not descend into, and an empty
    // name would leave the path at the Instance key that holds the whole category.
    if (instance.empty() || instance.find('\\') != std::string::npos) return E_INVALIDARG;
    const std::string name = Utf16ToUtf8(Name);
    hr = WriteKey(InstanceKeyPath(category, instance), [&](HKEY key) {
      LONG err = SetString(key, "FriendlyName", name);
      if (err == ERROR_SUCCESS) err = SetString(key, "CLSID", filterId);
      if (err == ERROR_SUCCESS)
        err = RegSetValueExA(key, "FilterData", 0, REG_BINARY, filterData.data(),
                             static_cast<DWORD>(filterData.size()));
      return err;
    });
    if (FAILED(hr)) return hr;
    // Filters in the legacy category also get their name and merit on their own CLSID key.
    // EnumMatchingFilters does not read these; it takes the merit from FilterData.
    if (IsEqualGUID(category, CLSID_LegacyAmFilterCategory)) {
      hr = WriteKey("CLSID\\" + filterId, [&](HKEY key) {
        LONG err = SetString(key, "FriendlyName", name);
        if (err == ERROR_SUCCESS) err = SetDword(key, "Merit", prf2->dwMerit);
        return err;
      });
      if (FAILED(hr)) return hr;
    }
    if (ppMoniker) {
      *ppMoniker = CFilterMoniker::Create(category, instance, clsidFilter).Detach();  // the caller's
      if (!*ppMoniker) return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  HRESULT UnregisterFilter(const CLSID* pclsidCategory, LPCOLESTR szInstance, REFCLSID Filter) override {
    const CLSID& category = pclsidCategory ? *pclsidCategory : CLSID_LegacyAmFilterCategory;
    const std::string filterId = GuidToString(Filter);
    const std::string instance = szInstance ? Utf16ToUtf8(szInstance) : filterId;
    if (instance.empty() || instance.find('\\') != std::string::npos) return E_INVALIDARG;
    // Category and instance must resolve as they did in RegisterFilter, or a different key is
    // addressed. Removing an entry that does not exist returns a failure code.
    const LONG err = RegDeleteTreeA(HKEY_CLASSES_ROOT, InstanceKeyPath(category, instance).c_str());
    if (err == ERROR_SUCCESS && IsEqualGUID(category, CLSID_LegacyAmFilterCategory)) {
      HKEY key = nullptr;
      if (RegOpenKeyExA(HKEY_CLASSES_ROOT, ("CLSID\\" + filterId).c_str(), 0, KEY_SET_VALUE, &key) ==
          ERROR_SUCCESS) {
        // Only the two values RegisterFilter added are removed. The key stays, because COM keeps
        // the class's own registration under the same path.
        RegDeleteValueA(key, "FriendlyName");
        RegDeleteValueA(key, "Merit");
        RegCloseKey(key);
      }
    }
    return FromWin32(err);
  }

  // Collects matches over all categories, reduces them to one per filter, sorts them and wraps
  // them in a snapshot enumerator. When nothing matches, the result is still S_OK with an empty
  // enumerator, so callers learn it from Next.
  HRESULT EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch, DWORD dwMerit,
                              BOOL bInputNeeded, DWORD cInputTypes, const GUID* pInputTypes,
                              const REGPINMEDIUM* pMedIn, const CLSID* pPinCategoryIn, BOOL bRender,
                              BOOL bOutputNeeded, DWORD cOutputTypes, const GUID* pOutputTypes,
                              const REGPINMEDIUM* pMedOut, const CLSID* pPinCategoryOut) override {
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    if (dwFlags != 0) return E_INVALIDARG;
    if ((cInputTypes && !pInputTypes) || (cOutputTypes && !pOutputTypes)) return E_POINTER;
    // bRender applies to input pins only, so the output query gets FALSE.
    const PinQuery in{false, bInputNeeded, cInputTypes, pInputTypes, pMedIn, pPinCategoryIn, bRender};
    const PinQuery out{true, bOutputNeeded, cOutputTypes, pOutputTypes, pMedOut, pPinCategoryOut, FALSE};

    struct Found {
      DWORD merit;
      CLSID filter;
      CLSID category;
      std::string instance;
    };
    std::vector<Found> found;
    for (const CLSID& category : Categories()) {
      const std::string base = "CLSID\\" + GuidToString(category) + "\\Instance";
      for (const std::string& instance : SubkeyNames(base)) {
        HvpFilterData data;
        CLSID filter;
        // An entry that cannot be read or decoded is passed over, so one damaged registration does
        // not fail the whole search.
        if (!ReadInstance(base + "\\" + instance, &filter, &data)) continue;
        // The merit limit is inclusive. The input and output queries are tested separately and
        // must both pass.
        if (data.dwMerit < dwMerit || !FilterMatches(data, in, bExactMatch) || !FilterMatches(data, out, bExactMatch))
          continue;
        // A filter filed in several categories is offered once, at its highest merit.
        auto same = std::find_if(found.begin(), found.end(),
                                 [&](const Found& f) { return IsEqualGUID(f.filter, filter); });
        // Only entries that passed the tests compete. With merits 0x400000 in one category and
        // 0x600000 in another, the second replaces the first; on a tie the one found first stays.
        if (same == found.end()) {
          found.push_back({data.dwMerit, filter, category, instance});
        } else if (data.dwMerit > same->merit) {
          *same = {data.dwMerit, filter, category, instance};
        }
      }
    }
    // Stable, so filters of equal merit keep the order in which they were first found.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.merit > b.merit; });

    std::vector<ComPtr<IMoniker>> monikers;
    for (const Found& f : found) {
      ComPtr<IMoniker> m = CFilterMoniker::Create(f.category, f.instance, f.filter);
      if (!m) return E_OUTOFMEMORY;
      monikers.push_back(std::move(m));
    }
    auto* e = new (std::nothrow) CEnumFilterMonikers(std::move(monikers));
    if (!e) return E_OUTOFMEMORY;
    return QueryNewObject(e, IID_IEnumMoniker, reinterpret_cast<void**>(ppEnum));
  }

 private:
  // The categories made by CreateCategory, and the legacy one, which may hold filters without
  // having been created.
  static std::vector<CLSID> Categories() {
    // Listed first, so its entries win ties in merit. The check below keeps it from being walked
    // twice if CreateCategory was called for it as well.
    std::vector<CLSID> categories{CLSID_LegacyAmFilterCategory};
    for (const std::string& name : SubkeyNames("CLSID\\" + GuidToString(CLSID_ActiveMovieCategories) + "\\Instance")) {
      CLSID c;
      // Subkeys whose names are not GUIDs cannot be categories and are skipped.
      if (!GuidFromString(name.c_str(), &c)) continue;
      if (std::none_of(categories.begin(), categories.end(), [&](const CLSID& k) { return IsEqualGUID(k, c); }))
        categories.push_back(c);
    }
    return categories;
  }

  static bool ReadInstance(const std::string& path, CLSID* filter, HvpFilterData* data) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    std::string clsid;
    std::vector<uint8_t> bytes;
    // Stops at the first part that fails, yet the key is still closed below. On false, *filter may
    // already have been set, so callers must use the outputs only on true.
    const bool ok = ReadString(key, "CLSID", &clsid) && GuidFromString(clsid.c_str(), filter) &&
                    ReadBytes(key, "FilterData", REG_BINARY, &bytes) &&
                    HvpDecodeFilterData(bytes.data(), bytes.size(), data);
    RegCloseKey(key);
    return ok;
  }
};

// Its constructor runs during static initialisation, which makes the class creator known without
// an explicit call.
const struct Registrar {
  Registrar() { HvpRegisterFilterMapperClass(); }
} g_registrar;

}  // namespace

// Layout: a 12-byte head (layout, merit, pin count), then per pin a 32-byte head followed by 32
// bytes per type and 24 per medium. One pin with one type and no mediums gives 12 + 32 + 32 = 76
// bytes.
HRESULT HvpEncodeFilterData(const REGFILTER2& rf2, std::vector<uint8_t>* out) {
  if (!out) return E_POINTER;
  out->clear();
  if (rf2.dwVersion != 1 && rf2.dwVersion != 2) return E_INVALIDARG;
  // The version says which pin array of the structure is valid; reading the other would
  // misinterpret it. A null array is accepted when the count is 0.
  const ULONG count = rf2.dwVersion == 1 ? rf2.cPins : rf2.cPins2;
  if (count && (rf2.dwVersion == 1 ? static_cast<const void*>(rf2.rgPins) : rf2.rgPins2) == nullptr)
    return E_INVALIDARG;
  // Built locally, so on a failure further down *out stays empty instead of holding part of a
  // value.
  std::vector<uint8_t> bytes;
  PutU32(&bytes, kFilterDataLayout);
  PutU32(&bytes, rf2.dwMerit);
  PutU32(&bytes, count);
  for (ULONG i = 0; i < count; ++i) {
    DWORD flags = 0;
    UINT instances = 0;
    UINT nTypes = 0;
    const REGPINTYPES* types = nullptr;
    UINT nMediums = 0;
    const REGPINMEDIUM* mediums = nullptr;
    const CLSID* category = nullptr;
    if (rf2.dwVersion == 1) {
      const REGFILTERPINS& p = rf2.rgPins[i];
      // Version 1 booleans are turned into the version 2 flags, so readers deal with one form.
      // Instances and mediums stay 0 and the category becomes GUID_NULL.
      flags = (p.bRendered ? REG_PINFLAG_B_RENDERER : 0) | (p.bOutput ? REG_PINFLAG_B_OUTPUT : 0) |
              (p.bZero ? REG_PINFLAG_B_ZERO : 0) | (p.bMany ? REG_PINFLAG_B_MANY : 0);
      nTypes = p.nMediaTypes;
      types = p.lpMediaType;
    } else {
      const REGFILTERPINS2& p = rf2.rgPins2[i];
      flags = p.dwFlags;
      instances = p.cInstances;
      nTypes = p.nMediaTypes;
      types = p.lpMediaType;
      nMediums = p.nMediums;
      mediums = p.lpMedium;
      category = p.clsPinCategory;
    }
    if ((nTypes && !types) || (nMediums && !mediums)) return E_INVALIDARG;
    PutU32(&bytes, flags);
    PutU32(&bytes, instances);
    PutU32(&bytes, nTypes);
    PutU32(&bytes, nMediums);
    PutGuid(&bytes, category);
    for (UINT t = 0; t < nTypes; ++t) {
      PutGuid(&bytes, types[t].clsMajorType);
      PutGuid(&bytes, types[t].clsMinorType);
    }
    for (UINT m = 0; m < nMediums; ++m) {
      PutGuid(&bytes, &mediums[m].clsMedium);
      PutU32(&bytes, mediums[m].dw1);
      PutU32(&bytes, mediums[m].dw2);
    }
  }
  *out = std::move(bytes);
  return S_OK;
}

// All or nothing: *out is assigned only after the whole value has been read.
bool HvpDecodeFilterData(const uint8_t* data, size_t size, HvpFilterData* out) {
  if (!out || (!data && size)) return false;
  Reader r(data, size);
  uint32_t layout = 0;
  uint32_t count = 0;
  HvpFilterData result;
  if (!r.U32(&layout) || layout != kFilterDataLayout || !r.U32(&result.dwMerit) || !r.U32(&count)) return false;
  // Four numbers and the category GUID, 32 bytes, are the least a pin can take. With 100 bytes
  // left, a count above 3 is refused before resize, so a corrupt count cannot cause a huge
  // allocation.
  constexpr size_t kPinHeader = 4 * 4 + sizeof(GUID);
  if (!r.Fits(count, kPinHeader)) return false;
  result.pins.resize(count);
  for (HvpRegisteredPin& pin : result.pins) {
    uint32_t nTypes = 0;
    uint32_t nMediums = 0;
    if (!r.U32(&pin.dwFlags) || !r.U32(&pin.cInstances) || !r.U32(&nTypes) || !r.U32(&nMediums) ||
        !r.Guid(&pin.category))
      return false;
    if (!r.Fits(nTypes, 2 * sizeof(GUID))) return false;
    pin.types.resize(nTypes);
    for (HvpRegisteredPin::Type& t : pin.types)
      if (!r.Guid(&t.major) || !r.Guid(&t.minor)) return false;
    if (!r.Fits(nMediums, sizeof(GUID) + 8)) return false;
    pin.mediums.resize(nMediums);
    for (REGPINMEDIUM& m : pin.mediums)
      if (!r.Guid(&m.clsMedium) || !r.U32(&m.dw1) || !r.U32(&m.dw2)) return false;
  }
  // Leftover bytes mean the counts do not describe this data, so the value is refused as a whole.
  if (!r.AtEnd()) return false;
  *out = std::move(result);
  return true;
}

HRESULT HvpCreateFilterMapper(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // COM's aggregation rule: the outer object must ask for IUnknown, since it needs the inner
  // object's own non-delegating one to control its lifetime.
  if (pUnkOuter && !IsEqualGUID(riid, IID_IUnknown)) return E_NOINTERFACE;
  auto* mapper = new (std::nothrow) CFilterMapper(pUnkOuter);
  if (!mapper) return E_OUTOFMEMORY;
  return QueryNewObject(mapper, riid, ppv);
}

void HvpRegisterFilterMapperClass() {
  // The static's initialiser runs once, so repeated calls, including the one from g_registrar,
  // register the creator a single time.
  static const bool registered = [] {
    CoRegisterPlatformCreator(CLSID_FilterMapper2, &HvpCreateFilterMapper);
    return true;
  }();
  (void)registered;
}
