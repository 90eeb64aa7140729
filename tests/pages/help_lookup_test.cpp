// The help lookup on real folders and files: the topic name, the registered folder list split as
// stored, each folder searched for all three files before the next, the module's folder last,
// what is opened (recorded by the opener, or handed to the compiled-help viewer), the codes and
// the message when nothing is found. The root folder's place in the order is seen through the
// recorded file lookups, not with files in '/'.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pages/help_lookup.h"
#include "platform/kernel/message_box.h"
#include "platform/kernel/module.h"
#include "platform/kernel/strings.h"
#include "platform/registry/registry.h"
#include "tests/pages/page_host.h"

namespace {

namespace fs = std::filesystem;

constexpr char kName[] = "HALO Video Deinterlace Filter (2.0)";
constexpr char kPage[] = "Filters/HALOVideoDeinterlaceFilter(2.0).htm";
constexpr char kUiPage[] = "Filters/HALOVideoDeinterlaceFilter(2.0)_UI.htm";
constexpr char kTopic[] = "::/Filters/HALOVideoDeinterlaceFilter(2.0).htm";

struct Box {
  std::string text, caption;
  UINT type;
};
std::vector<Box> g_boxes;
int RecordBox(HWND, const char* text, const char* caption, UINT type) {
  g_boxes.push_back({text, caption, type});
  return IDOK;
}

std::vector<std::string> g_lookups;
std::vector<std::string> g_compiled;
// Real answers, except that nothing counts as present in the root folder.
DWORD RecordedAttributes(const char* path) {
  g_lookups.push_back(path);
  const std::string p(path);
  if (p.rfind("/hxfilters.chm", 0) == 0 || p.rfind("/Filters/", 0) == 0) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesA(path);
}
void RecordedCompiled(const char* path) { g_compiled.push_back(path); }

class HelpLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/hvp-help-lookup-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    m_dir = pattern;
    g_boxes.clear();
    g_lookups.clear();
    g_compiled.clear();
    m_oldSink = SetMessageBoxSink(RecordBox);
    m_oldSeam = SetHelpLookupSeam({RecordedAttributes, RecordedCompiled});
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kHelpPathKey);
  }
  void TearDown() override {
    SetHelpLookupSeam(m_oldSeam);
    SetMessageBoxSink(m_oldSink);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kHelpPathKey);
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }

  std::string Folder(const std::string& name) {
    fs::create_directories(m_dir + "/" + name);
    return m_dir + "/" + name;
  }
  void Touch(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "<html></html>";
  }
  void SetPath(const std::string& value, DWORD type = REG_SZ) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kHelpPathKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &key, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, kHelpPathValue, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                                            static_cast<DWORD>(value.size() + 1)));
    RegCloseKey(key);
  }
  // The folders whose hxfilters.chm was asked for, in order.
  std::vector<std::string> SearchedFolders() {
    std::vector<std::string> out;
    const std::string file = kCompiledHelpFile;
    for (const std::string& l : g_lookups)
      if (l.size() >= file.size() && l.compare(l.size() - file.size(), file.size(), file) == 0)
        out.push_back(l.substr(0, l.size() - file.size()));
    return out;
  }

  std::string m_dir;
  pagehost::OpenerRecord m_opener;
  MessageBoxSink m_oldSink = nullptr;
  HelpLookupSeam m_oldSeam;
};

TEST(HelpTopicName, DropsSpacesAndTheCharactersNamesCannotHold) {
  struct Case {
    const char* name;
    const char* topic;
  } cases[] = {
      {"HALO Video Deinterlace Filter (2.0)", "HALOVideoDeinterlaceFilter(2.0)"},
      {"a\\b/c:d*e?f\"g<h>i|j k", "abcdefghijk"},
      {"dots.and-dashes_[x]", "dots.and-dashes_[x]"},
      {"   ", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.topic, MakeHelpTopicName(c.name)) << c.name;
}

// The drive-letter case of the lookup, with two real folders: the first without a trailing
// separator, the second already ending with one ('/' or '\'), the compiled help only in the second.
TEST_F(HelpLookupTest, CompiledHelpInTheSecondFolderOpensAtTheFiltersTopic) {
  const std::string help = Folder("Help");
  const std::string docs = Folder("Docs");
  Touch(docs + "/hxfilters.chm");
  for (const std::string& second : {docs + "/", docs + "\\"}) {
    g_compiled.clear();
    SetPath(help + ";" + second);
    EXPECT_EQ(kHelpShown, ShowFilterHelp(kName));
    ASSERT_EQ(1u, g_compiled.size());
    EXPECT_EQ(docs + "/hxfilters.chm" + kTopic, g_compiled[0]);
  }
  EXPECT_TRUE(m_opener.opened().empty());
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(HelpLookupTest, EachFolderIsSearchedForAllThreeFilesBeforeTheNext) {
  const std::string first = Folder("first");
  const std::string second = Folder("second");
  Touch(second + "/hxfilters.chm");
  struct Case {
    const char* what;
    std::vector<std::string> inFirst;
    std::string opened;  // relative to the first folder
  } cases[] = {
      {"the page", {kPage}, kPage},
      {"the UI page", {kUiPage}, kUiPage},
      {"both pages: the page", {kPage, kUiPage}, kPage},
  };
  SetPath(first + ";" + second);
  for (const Case& c : cases) {
    fs::remove_all(first + "/Filters");
    for (const std::string& f : c.inFirst) Touch(first + "/" + f);
    pagehost::OpenerRecord opener;
    EXPECT_EQ(kHelpShown, ShowFilterHelp(kName)) << c.what;
    EXPECT_EQ(std::vector<std::string>{first + "/" + c.opened}, opener.opened()) << c.what;
  }
  EXPECT_TRUE(g_compiled.empty());
  // A folder named hxfilters.chm counts as the file.
  fs::remove_all(first + "/Filters");
  fs::create_directories(first + "/hxfilters.chm");
  EXPECT_EQ(kHelpShown, ShowFilterHelp(kName));
  EXPECT_EQ(std::vector<std::string>{first + "/hxfilters.chm" + kTopic}, g_compiled);
}

TEST_F(HelpLookupTest, TheFolderListIsSplitAsStored) {
  const std::string a = Folder("a");
  const std::string b = Folder("b");
  struct Case {
    std::string path;
    std::vector<std::string> searched;
  } cases[] = {
      {a + ";", {a + "/"}},                      // a trailing semicolon makes no entry
      {a + ";;" + b, {a + "/", "/", b + "/"}},   // an empty entry is the root folder, in its place
      {"", {"/"}},                               // an empty text is one empty entry
      {";", {"/"}},
      {a + ";" + b + ";;", {a + "/", b + "/", "/"}},
      {a + "\\;" + b + "/", {a + "/", b + "/"}},  // a trailing separator of either kind is kept as one
  };
  for (const Case& c : cases) {
    g_lookups.clear();
    g_boxes.clear();
    SetPath(c.path);
    EXPECT_EQ(kHelpNotFound, ShowFilterHelp(kName)) << c.path;
    EXPECT_EQ(c.searched, SearchedFolders()) << c.path;
    // Per folder: the compiled file, the page, the UI page; then the module's folder for the pages.
    ASSERT_EQ(3 * c.searched.size() + 2, g_lookups.size()) << c.path;
    EXPECT_EQ(c.searched.back() + kUiPage, g_lookups[3 * c.searched.size() - 1]) << c.path;
  }
}

TEST_F(HelpLookupTest, NothingFoundShowsTheListOfFilesAndNamesLoseOnlyTheirForbiddenCharacters) {
  SetPath(Folder("empty"));
  EXPECT_EQ(kHelpNotFound, ShowFilterHelp("My: Filter?"));
  ASSERT_EQ(1u, g_boxes.size());
  EXPECT_EQ("The following help files were not found in the help path(s): \n\n- .../Filters/MyFilter.htm\n"
            "- .../Filters/MyFilter_UI.htm\n- .../hxfilters.chm\n",
            g_boxes[0].text);
  EXPECT_EQ("My: Filter?", g_boxes[0].caption);
  EXPECT_EQ(MB_OK, g_boxes[0].type);
  for (const std::string& l : g_lookups) {
    EXPECT_EQ(std::string::npos, l.find('?')) << l;
    EXPECT_EQ(std::string::npos, l.find(':')) << l;
  }
  EXPECT_TRUE(m_opener.opened().empty());
}

TEST_F(HelpLookupTest, CodesForALongNameAndAMissingOrUnreadablePath) {
  const std::string longest(260, 'x');
  const std::string tooLong(261, 'x');
  EXPECT_EQ(kHelpNameTooLong, ShowFilterHelp(tooLong.c_str()));
  EXPECT_TRUE(g_lookups.empty());
  EXPECT_EQ(kHelpNoPath, ShowFilterHelp(longest.c_str())) << "no key";
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kHelpPathKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                           &key, nullptr));
  RegCloseKey(key);
  EXPECT_EQ(kHelpNoPath, ShowFilterHelp(kName)) << "no value";
  SetPath(std::string(2600, 'p'));
  EXPECT_EQ(kHelpNoPath, ShowFilterHelp(kName)) << "longer than 2600 bytes";
  SetPath("1234", REG_BINARY);
  EXPECT_EQ(kHelpNoPath, ShowFilterHelp(kName)) << "not text";
  EXPECT_TRUE(g_lookups.empty());
  EXPECT_TRUE(g_boxes.empty()) << "no message of its own";
  SetPath(std::string(2598, 'p') + ";");  // 2600 bytes with the terminator: read
  EXPECT_EQ(kHelpNotFound, ShowFilterHelp(kName));
}

// The loose pages also lie beside the module (here the test program, which carries the page
// code), and are looked for there only after every registered folder.
TEST_F(HelpLookupTest, TheModulesFolderIsSearchedLastAndOnlyWithAHelpPath) {
  char self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(HvpThisModule(), self, sizeof self), 0u);
  const std::string name = "Module Folder Test " + std::to_string(getpid());
  const std::string topic = MakeHelpTopicName(name.c_str());
  const std::string uiPage = fs::path(self).parent_path().string() + "/Filters/" + topic + "_UI.htm";
  Touch(uiPage);
  EXPECT_EQ(kHelpNoPath, ShowFilterHelp(name.c_str()));
  const std::string registered = Folder("registered");
  SetPath(registered);
  EXPECT_EQ(kHelpShown, ShowFilterHelp(name.c_str()));
  EXPECT_EQ(std::vector<std::string>{uiPage}, m_opener.opened());
  // A page in a registered folder comes first.
  Touch(registered + "/Filters/" + topic + "_UI.htm");
  pagehost::OpenerRecord opener;
  EXPECT_EQ(kHelpShown, ShowFilterHelp(name.c_str()));
  EXPECT_EQ(std::vector<std::string>{registered + "/Filters/" + topic + "_UI.htm"}, opener.opened());
  fs::remove(uiPage);
}

// The compiled help for real: chmcmd makes hxfilters.chm with the filter's topic, the HTML Help
// library (found by name) extracts the topic, and the opener is handed the extracted page.
TEST_F(HelpLookupTest, CompiledHelpOpensTheTopicExtractedFromTheFile) {
  SetHelpLookupSeam({});
  const std::string src = Folder("src");
  Touch(src + "/" + kPage);
  std::ofstream(src + "/help.hhp") << "[OPTIONS]\nCompiled file=" << m_dir << "/docs/hxfilters.chm\n"
                                   << "Default topic=" << kPage << "\nTitle=Filters\n\n[FILES]\n" << kPage << "\n";
  Folder("docs");
  const std::string command = "cd '" + src + "' && '" HVP_CHMCMD "' help.hhp > /dev/null 2>&1";
  ASSERT_EQ(0, std::system(command.c_str()));
  ASSERT_TRUE(fs::is_regular_file(m_dir + "/docs/hxfilters.chm"));
  setenv("HVP_MODULE_PATH", HVP_HHCTRL_DIR, 1);
  setenv("XDG_CACHE_HOME", (m_dir + "/cache").c_str(), 1);
  SetPath(Folder("empty") + ";" + m_dir + "/docs");
  EXPECT_EQ(kHelpShown, ShowFilterHelp(kName));
  unsetenv("HVP_MODULE_PATH");
  const std::vector<std::string> opened = m_opener.opened();
  ASSERT_EQ(1u, opened.size());
  EXPECT_EQ(0u, opened[0].find(m_dir + "/cache/")) << opened[0];
  EXPECT_EQ(std::string("/") + kPage, opened[0].substr(opened[0].size() - std::strlen(kPage) - 1));
  EXPECT_TRUE(fs::is_regular_file(opened[0]));
}

}  // namespace
