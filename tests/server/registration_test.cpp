// DllRegisterServer / DllUnregisterServer of the real module, run through hvp-regsvr in its own
// process, checked from this one on a temporary store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "interfaces/module_guids.h"
#include "platform/com/activation.h"
#include "platform/com/guid_string.h"
#include "platform/dshow/filter_mapper.h"
#include "platform/oleaut/module_resource.h"
#include "platform/oleaut/typelib_description.h"
#include "server/server_guids.h"
#include "tests/server/registration_test_support.h"

namespace {

namespace fs = std::filesystem;
using hvp::test::HasKey;
using hvp::test::ReadText;

const char kFilterName[] = "HALO Video Deinterlace Filter (2.0)";
const char kSettingsKey[] = "SOFTWARE\\HALO Systems, Inc.\\DShow\\Filters\\Deinterlace2";

std::string Id(REFGUID g) { return GuidToString(g); }
const std::string kFilterKey = "CLSID\\" + Id(CLSID_HVPDeinterlace);
const std::string kAboutPageKey = "CLSID\\" + Id(CLSID_DeinterlaceAboutPage);
const std::string kROIPageKey = "CLSID\\" + Id(CLSID_DeinterlaceROIPage);
const std::string kIOPageKey = "CLSID\\" + Id(CLSID_DeinterlaceIOPage);
const std::string kTypeLibKey = "TypeLib\\" + Id(LIBID_HVPDeinterlaceLib);

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

class Registration : public ::testing::Test {
 protected:
  hvp::test::ToolResult Regsvr(const std::vector<std::string>& args) {
    std::vector<std::string> all{HVP_REGSVR_TOOL};
    all.insert(all.end(), args.begin(), args.end());
    return hvp::test::RunCaptured(m_store.dir(), all);
  }
  void Register(const std::string& module) {
    const auto r = Regsvr({"/s", module});
    ASSERT_EQ(r.exit, 0) << r.err;
  }
  // A copy of the module in a folder of the store's directory.
  std::string Copy(const std::string& rel) {
    const fs::path to = fs::path(m_store.dir()) / rel;
    fs::create_directories(to.parent_path());
    fs::copy_file(HVP_MODULE_PATH, to, fs::copy_options::overwrite_existing);
    return to.string();
  }
  // A copy whose resources are replaced: none, or a type library of the module's LIBID.
  std::string CopyWithResources(const std::string& rel, bool withTypeLib) {
    const std::string to = (fs::path(m_store.dir()) / rel).string();
    fs::create_directories(fs::path(to).parent_path());
    std::vector<std::string> args{HVP_OBJCOPY, "--remove-section=.hvp_rsrc"};
    if (withTypeLib) {
      hvp::oleaut::LibrarySpec spec;
      spec.name = "HVPDeinterlaceLib";
      spec.help = "HVP Deinterlace 2.0";
      spec.libid = LIBID_HVPDeinterlaceLib;
      std::vector<uint8_t> lib;
      EXPECT_EQ(hvp::oleaut::WriteTypeLib(spec, &lib), S_OK);
      const std::vector<uint8_t> block = hvp::rsrc::BuildResourceBlock(
          {{hvp::rsrc::ResourceId::Str("TYPELIB"), hvp::rsrc::ResourceId::Int(1), lib}});
      const std::string blockPath = m_store.dir() + "/rsrc.bin";
      hvp::test::WriteFile(blockPath, std::string(block.begin(), block.end()));
      args.push_back("--add-section=.hvp_rsrc=" + blockPath);
    }
    args.push_back(HVP_MODULE_PATH);
    args.push_back(to);
    EXPECT_EQ(hvp::test::RunProgram(args), 0);
    return to;
  }

  hvp::test::TempStore m_store;
};

TEST_F(Registration, MakesEveryClassAServerOfTheModuleAndFilesTheFilter) {
  const std::string module = Copy("mod/HVPDeitr2.so");
  Register(module);
  EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, kFilterKey, nullptr), kFilterName);
  EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, kFilterKey + "\\InprocServer32", nullptr), RealPath(module));
  EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, kFilterKey + "\\InprocServer32", "ThreadingModel"), "Both");
  // The property pages are classes of the module too.
  EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, kAboutPageKey, nullptr), "About HALO Deinterlace Page");
  EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, kAboutPageKey + "\\InprocServer32", nullptr), RealPath(module));
  EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, kROIPageKey, nullptr), "HALO Video Deinterlace ROI Page");
  EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, kROIPageKey + "\\InprocServer32", nullptr), RealPath(module));
  EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, kIOPageKey, nullptr), "HALO Video Deinterlace IO Page");
  EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, kIOPageKey + "\\InprocServer32", nullptr), RealPath(module));

  // The category, and the filter in it and in the legacy category with its setup data.
  const std::string category = "CLSID\\" + Id(CLSID_ActiveMovieCategories) + "\\Instance\\" +
                               Id(CLSID_HXMMVideoProcessors);
  EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, category, "FriendlyName"), "HXMM Video Processors");
  EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, category, "CLSID"), Id(CLSID_HXMMVideoProcessors));
  EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, category, "Merit"), "dword:" + std::to_string(MERIT_DO_NOT_USE));
  struct Entry {
    GUID category;
    size_t pins;
  };
  for (const Entry& e : {Entry{CLSID_HXMMVideoProcessors, 0}, Entry{CLSID_LegacyAmFilterCategory, 2}}) {
    const std::string key = "CLSID\\" + Id(e.category) + "\\Instance\\" + Id(CLSID_HVPDeinterlace);
    EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, key, "FriendlyName"), kFilterName);
    EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, key, "CLSID"), Id(CLSID_HVPDeinterlace));
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h), ERROR_SUCCESS) << key;
    std::vector<uint8_t> bytes(4096);
    DWORD size = static_cast<DWORD>(bytes.size());
    ASSERT_EQ(RegQueryValueExA(h, "FilterData", nullptr, nullptr, bytes.data(), &size), ERROR_SUCCESS);
    RegCloseKey(h);
    HvpFilterData data;
    ASSERT_TRUE(HvpDecodeFilterData(bytes.data(), size, &data));
    EXPECT_EQ(data.dwMerit, MERIT_DO_NOT_USE);
    ASSERT_EQ(data.pins.size(), e.pins);
    if (e.pins == 2) {
      EXPECT_EQ(data.pins[0].dwFlags, 0u);
      EXPECT_EQ(data.pins[1].dwFlags, REG_PINFLAG_B_OUTPUT);
      ASSERT_EQ(data.pins[1].types.size(), 1u);
      EXPECT_TRUE(IsEqualGUID(data.pins[1].types[0].major, MEDIATYPE_Video));
    }
  }

  // Any program can now create the filter: this one, directly and through the mapper's search.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  IBaseFilter* filter = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_HVPDeinterlace, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             reinterpret_cast<void**>(&filter)),
            S_OK);
  CLSID clsid{};
  EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
  EXPECT_TRUE(IsEqualGUID(clsid, CLSID_HVPDeinterlace));
  filter->Release();

  IFilterMapper2* mapper = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                             reinterpret_cast<void**>(&mapper)),
            S_OK);
  const GUID wanted[] = {MEDIATYPE_Video, MEDIASUBTYPE_RGB24};
  IEnumMoniker* found = nullptr;
  ASSERT_EQ(mapper->EnumMatchingFilters(&found, 0, FALSE, 0, TRUE, 1, wanted, nullptr, nullptr, FALSE, TRUE, 1,
                                        wanted, nullptr, nullptr),
            S_OK);
  IMoniker* moniker = nullptr;
  ASSERT_EQ(found->Next(1, &moniker, nullptr), S_OK);
  ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
  filter->Release();
  moniker->Release();
  EXPECT_EQ(found->Next(1, &moniker, nullptr), S_FALSE);
  found->Release();
  mapper->Release();
  CoFreeUnusedLibraries();
  CoUninitialize();
}

TEST_F(Registration, UnregistrationRemovesItAllAndTwiceIsHarmless) {
  const std::string module = Copy("mod/HVPDeitr2.so");
  Register(module);
  // Stored settings with a subkey below them.
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string(kSettingsKey) + "\\Deeper\\Still").c_str(), 0, nullptr,
                            0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  const DWORD one = 1;
  ASSERT_EQ(RegSetValueExA(h, "Enabled", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
  RegCloseKey(h);

  const auto r = Regsvr({"/u", module});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_FALSE(HasKey(HKEY_CLASSES_ROOT, kFilterKey));
  EXPECT_FALSE(HasKey(HKEY_CLASSES_ROOT, kAboutPageKey));
  EXPECT_FALSE(HasKey(HKEY_CLASSES_ROOT, kROIPageKey));
  EXPECT_FALSE(HasKey(HKEY_CLASSES_ROOT, kIOPageKey));
  EXPECT_FALSE(HasKey(HKEY_CLASSES_ROOT, "CLSID\\" + Id(CLSID_HXMMVideoProcessors) + "\\Instance\\" +
                                             Id(CLSID_HVPDeinterlace)));
  EXPECT_FALSE(HasKey(HKEY_CLASSES_ROOT, "CLSID\\" + Id(CLSID_LegacyAmFilterCategory) + "\\Instance\\" +
                                             Id(CLSID_HVPDeinterlace)));
  EXPECT_FALSE(HasKey(HKEY_LOCAL_MACHINE, kSettingsKey));
  EXPECT_TRUE(HasKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\HALO Systems, Inc.\\DShow\\Filters"));

  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  IBaseFilter* filter = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_HVPDeinterlace, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             reinterpret_cast<void**>(&filter)),
            REGDB_E_CLASSNOTREG);
  CoUninitialize();

  const auto before = hvp::test::SnapshotMachine();
  const auto again = Regsvr({"/u", module});
  EXPECT_EQ(again.exit, 0) << again.err;
  EXPECT_EQ(hvp::test::SnapshotMachine(), before);
}

// Only the registered file itself may unregister: another copy, even one whose name differs
// only in case, leaves the registration, the category entry and the settings in place.
TEST_F(Registration, OnlyTheRegisteredFileUnregisters) {
  const std::string registered = Copy("a/HVPDeitr2.so");
  const std::string elsewhere = Copy("b/HVPDeitr2.so");
  const std::string otherCase = Copy("a/hvpdeitr2.so");
  const std::string link = (fs::path(m_store.dir()) / "link.so").string();
  fs::create_symlink(registered, link);
  Register(registered);
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(h);
  const auto before = hvp::test::SnapshotMachine();
  for (const std::string& other : {elsewhere, otherCase}) {
    const auto r = Regsvr({"/u", other});
    EXPECT_EQ(r.exit, 0) << other << ": " << r.err;
    EXPECT_EQ(hvp::test::SnapshotMachine(), before) << other;
  }
  // The same file reached through a link is this module.
  const auto r = Regsvr({"/u", link});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_FALSE(HasKey(HKEY_CLASSES_ROOT, kFilterKey));
  EXPECT_FALSE(HasKey(HKEY_LOCAL_MACHINE, kSettingsKey));
}

TEST_F(Registration, TypeLibraryThatCannotBeRegisteredShowsOneMessageAndKeepsTheResult) {
  const std::string module = CopyWithResources("bare/HVPDeitr2.so", false);
  const auto r = Regsvr({module});
  EXPECT_EQ(r.exit, 0) << r.err;
  // The module's message boxes go to its default sink: one line on stderr.
  EXPECT_EQ(r.err, "Error: Failed to register type library: " + RealPath(module) + "\n");
  EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, kFilterKey + "\\InprocServer32", nullptr), RealPath(module));
  EXPECT_FALSE(HasKey(HKEY_CLASSES_ROOT, kTypeLibKey));
}

TEST_F(Registration, TypeLibraryRegisteredFromTheModulePathAndUnregistered) {
  const std::string module = CopyWithResources("typed/HVPDeitr2.so", true);
  const auto r = Regsvr({module});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, kTypeLibKey + "\\1.0\\0\\win32", nullptr), RealPath(module));
  const auto u = Regsvr({"/u", module});
  EXPECT_EQ(u.exit, 0) << u.err;
  EXPECT_FALSE(HasKey(HKEY_CLASSES_ROOT, kTypeLibKey));
}

// What the registry keeps of a store under HKEY_CLASSES_ROOT.
std::map<std::string, std::string> SnapshotClasses() {
  std::map<std::string, std::string> out;
  hvp::test::SnapshotKey(HKEY_CLASSES_ROOT, "HKCR", &out);
  return out;
}

// The real module registered and unregistered: nothing of it stays under HKEY_CLASSES_ROOT (its
// classes, its type library under its own locale, its interfaces). Only the filter category that
// other filters share stays, with the empty folders that hold such entries.
TEST_F(Registration, UnregisteringTheRealModuleLeavesNothingOfItUnderTheClassesRoot) {
  const auto before = SnapshotClasses();
  Register(HVP_MODULE_PATH);
  const auto registered = SnapshotClasses();
  ASSERT_TRUE(registered.count("HKCR\\" + kTypeLibKey + "\\1.0\\409\\win32|"));
  const auto r = Regsvr({"/s", "/u", HVP_MODULE_PATH});
  ASSERT_EQ(r.exit, 0) << r.err;
  const std::string category = "HKCR\\CLSID\\" + Id(CLSID_ActiveMovieCategories) + "\\Instance\\" +
                               Id(CLSID_HXMMVideoProcessors);
  for (const auto& [entry, data] : SnapshotClasses()) {
    if (before.count(entry)) continue;
    const bool isKey = entry.back() == '|';
    if (entry.rfind(category + "|", 0) == 0) continue;  // the shared category and its values
    EXPECT_TRUE(isKey) << "value left: " << entry;
    // An empty folder: no value of its own, named by no identity of the module.
    for (const GUID& own : {CLSID_HVPDeinterlace, LIBID_HVPDeinterlaceLib}) {
      EXPECT_EQ(entry.find(Id(own)), std::string::npos) << entry;
    }
    EXPECT_EQ(entry.find("TypeLib\\{"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("Interface\\{"), std::string::npos) << entry;
  }
}

// Makes the store refuse one change, as a damaged or foreign store may: an SQLite trigger on the
// key table aborts the statement.
void RefuseInStore(const std::string& path, const std::string& trigger) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, trigger.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << trigger;
  sqlite3_close(db);
}

std::string Folded(const std::string& name) {
  std::string out = name;
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The category cannot be made: registration still succeeds (its result is the classes'), the
// classes and the type library are registered, and no category entry is left half made.
TEST_F(Registration, ACategoryThatCannotBeMadeLeavesTheRestRegistered) {
  const std::string module = Copy("cat/HVPDeitr2.so");
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                            nullptr),
            ERROR_SUCCESS);
  RegCloseKey(h);
  HvpRegistryReset();
  RefuseInStore(m_store.path(), "CREATE TRIGGER refuse BEFORE INSERT ON keys WHEN NEW.name_folded = '" +
                                    Folded(Id(CLSID_HXMMVideoProcessors)) +
                                    "' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  const auto r = Regsvr({"/s", module});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, kFilterKey + "\\InprocServer32", nullptr), RealPath(module));
  EXPECT_TRUE(HasKey(HKEY_CLASSES_ROOT, kTypeLibKey + "\\1.0\\409\\win32"));
  EXPECT_FALSE(HasKey(HKEY_CLASSES_ROOT, "CLSID\\" + Id(CLSID_ActiveMovieCategories) + "\\Instance\\" +
                                             Id(CLSID_HXMMVideoProcessors)));
}

// The class registration fails on registering: the call fails with its code (hvp-regsvr exits
// 4); the type library is still registered, as the registration always tries it.
TEST_F(Registration, AFailedClassRegistrationFailsTheCall) {
  const std::string module = Copy("fail/HVPDeitr2.so");
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                            nullptr),
            ERROR_SUCCESS);
  RegCloseKey(h);
  HvpRegistryReset();
  RefuseInStore(m_store.path(), "CREATE TRIGGER refuse BEFORE INSERT ON keys WHEN NEW.name_folded = '" +
                                    Folded(Id(CLSID_HVPDeinterlace)) +
                                    "' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  const auto r = Regsvr({"/s", module});
  EXPECT_EQ(r.exit, 4) << r.err;
  EXPECT_FALSE(HasKey(HKEY_CLASSES_ROOT, kFilterKey));
  EXPECT_FALSE(HasKey(HKEY_CLASSES_ROOT, "CLSID\\" + Id(CLSID_ActiveMovieCategories) + "\\Instance\\" +
                                             Id(CLSID_HXMMVideoProcessors)));
  EXPECT_TRUE(HasKey(HKEY_CLASSES_ROOT, kTypeLibKey + "\\1.0\\409\\win32"));
}

// The class unregistration fails: the call fails; the category entry and the stored settings,
// removed only after a successful class unregistration, stay; the type library goes.
TEST_F(Registration, AFailedClassUnregistrationFailsTheCallAndKeepsTheSettings) {
  const std::string module = Copy("unfail/HVPDeitr2.so");
  Register(module);
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &h, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(h);
  HvpRegistryReset();
  RefuseInStore(m_store.path(),
                "CREATE TRIGGER refuse BEFORE DELETE ON keys WHEN OLD.name_folded = 'INPROCSERVER32'"
                " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  const auto r = Regsvr({"/s", "/u", module});
  EXPECT_EQ(r.exit, 4) << r.err;
  EXPECT_TRUE(HasKey(HKEY_LOCAL_MACHINE, kSettingsKey));
  EXPECT_TRUE(HasKey(HKEY_CLASSES_ROOT, "CLSID\\" + Id(CLSID_HXMMVideoProcessors) + "\\Instance\\" +
                                            Id(CLSID_HVPDeinterlace)));
  EXPECT_FALSE(HasKey(HKEY_CLASSES_ROOT, kTypeLibKey));
}

}  // namespace
