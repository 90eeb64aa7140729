// The import/export page driven as a person uses it: Import and Export clicked, the file dialogs
// answered by a hook that plays the person, real INI files in a folder of the test's own; the
// filters (from the module's class table) and the ROI page show what the import did.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "pages/io_page.h"
#include "pages/resource_ids.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/class_factory.h"
#include "platform/com/task_mem.h"
#include "platform/kernel/message_box.h"
#include "platform/kernel/module.h"
#include "tests/pages/page_host.h"
#include "tests/pages/roi_io_support.h"

namespace fs = std::filesystem;
using namespace pageres;
using pagehost::PageHost;
using roiio::Rect;

namespace {

// A null in the wide column means refusal, so the empty path is a case of its own: it must give a
// real, empty BSTR and not null. In the second row the accented letters take two bytes each and
// the euro sign three, yet each becomes one UTF-16 unit, which widening byte by byte would get
// wrong.
TEST(FileDialogPathToBstr, ConvertsWithTheAnsiCodePage) {
  struct Case {
    const char* path;
    const char16_t* wide;  // null: refused
  } cases[] = {
      {"/tmp/settings.ini", u"/tmp/settings.ini"},
      {"/tmp/r\xc3\xa9glages/\xc3\xbc \xe2\x82\xac.ini", u"/tmp/r\u00e9glages/\u00fc \u20ac.ini"},
      {"", u""},
      {"/tmp/bad\xff.ini", nullptr},  // not UTF-8: it would name another file
      {"/tmp/half\xc3.ini", nullptr},
  };
  for (const Case& c : cases) {
    BSTR b = FileDialogPathToBstr(c.path);
    if (!c.wide) {
      EXPECT_EQ(nullptr, b) << c.path;
      continue;
    }
    ASSERT_NE(nullptr, b) << c.path;
    EXPECT_EQ(std::u16string(c.wide), std::u16string(BstrView(b))) << c.path;
    // The returned BSTR belongs to the caller. The refused cases left the loop body earlier and
    // have nothing to free.
    SysFreeString(b);
  }
}

// Message texts in the order shown, shared by the sink and the tests. SetUp empties it, so an
// empty list means no message since the test began.
std::vector<std::string> g_messages;
// Answers OK at once, so code that shows a message goes on without waiting for a person. Caption
// and type are dropped.
int RecordingSink(HWND, const char* text, const char*, UINT) {
  g_messages.push_back(text);
  return IDOK;
}

// Holds one import/export page with its filter, and plays the person at the file dialogs. A test
// queues file names in answers_, clicks a button, then looks at the filter through deint_, at the
// site's status changes, at asked_ and at the files in dir_.
class IoPage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    roiio::ForgetStoredSettings();
    // The process id keeps parallel runs apart, but tests in one process get the same path, so
    // anything left there is removed before the folder is made.
    dir_ = fs::temp_directory_path() / ("hvp_io_page_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    asked_.clear();
    answers_.clear();
    g_messages.clear();
    oldSink_ = SetMessageBoxSink(RecordingSink);
    // The request is stored before an answer is chosen, so cancelled dialogs are counted too. Each
    // dialog uses up one queued name; with no name left, or an empty one, it is cancelled. The
    // hook captures this fixture and so must be taken out before the fixture is destroyed.
    HvpSetFileDialogHook([this](const HvpFileDialogRequest& r) {
      asked_.push_back(r);
      HvpFileDialogAnswer a;
      if (answers_.empty()) return a;  // the person cancels
      a.name = answers_.front();
      answers_.erase(answers_.begin());
      a.chosen = !a.name.empty();
      return a;
    });
    io_ = std::make_unique<PageHost>(CLSID_DeinterlaceIOPage);
    deint_ = roiio::Deint(io_->filter());
  }
  // The order matters: the filter pointer and the page go while COM is still initialized, and the
  // hook and sink stay in place until the page that could call them is gone.
  void TearDown() override {
    deint_ = nullptr;
    io_.reset();
    HvpSetFileDialogHook(nullptr);
    SetMessageBoxSink(oldSink_);
    fs::remove_all(dir_);
    CoUninitialize();
  }
  // Clears what activation itself told the site, so that later checks see just the changes caused
  // by the test's clicks. A test of the activation status has to connect and activate by hand
  // instead.
  void Open() {
    ASSERT_EQ(S_OK, io_->Connect());
    ASSERT_EQ(S_OK, io_->Activate());
    io_->site().statusChanges.clear();
  }
  std::string Write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is handed to a dialog.
    std::ofstream(p) << text;
    return p.string();
  }
  // A file that cannot be opened reads as empty text, so a missing export fails the text searches
  // in the caller.
  static std::string Read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Returns the settings flag first and the ROI flag second. Both start at 7, which is neither
  // VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a getter that writes nothing matches neither
  // kRaised nor kLowered.
  std::pair<VARIANT_BOOL, VARIANT_BOOL> Flags(IHVPDeinterlace* d) {
    VARIANT_BOOL settings = 7, roi = 7;
    d->get_DeinterlaceSettingsImportState(&settings);
    d->get_ROISettingsImportState(&roi);
    return {settings, roi};
  }
  // Takes the getter as a member pointer. The start value of -7 shows up in the result if the
  // getter leaves its output alone.
  LONG Get(HRESULT (IHVPDeinterlace::*get)(LONG*)) {
    LONG v = -7;
    (deint_.get()->*get)(&v);
    return v;
  }

  fs::path dir_;
  std::vector<HvpFileDialogRequest> asked_;
  std::vector<std::string> answers_;
  MessageBoxSink oldSink_ = nullptr;
  std::unique_ptr<PageHost> io_;
  ComPtr<IHVPDeinterlace> deint_;
};

const std::pair<VARIANT_BOOL, VARIANT_BOOL> kRaised{VARIANT_TRUE, VARIANT_TRUE};
const std::pair<VARIANT_BOOL, VARIANT_BOOL> kLowered{VARIANT_FALSE, VARIANT_FALSE};
// The three bits arrive in a single call, 1 | 2 | 4 = 7. Tests compare with a vector of one
// element, so the same bits spread over several calls would fail.
constexpr DWORD kAfterImport = PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE | PROPPAGESTATUS_CLEAN;

TEST_F(IoPage, ActivationTellsTheSiteItIsCleanAndValid) {
  ASSERT_EQ(S_OK, io_->Connect());
  ASSERT_EQ(S_OK, io_->Activate());
  EXPECT_EQ(std::vector<DWORD>{PROPPAGESTATUS_VALIDATE | PROPPAGESTATUS_CLEAN}, io_->site().statusChanges);
  EXPECT_EQ(S_FALSE, io_->page()->IsPageDirty());
}

TEST_F(IoPage, BothDialogsOpenOnSettingsFilesWithAnEmptyName) {
  Open();
  io_->click(kImport);
  io_->click(kExport);
  ASSERT_EQ(2u, asked_.size());
  // Request 0 comes from Import and request 1 from Export. No answer is queued, so both are
  // cancelled, which is enough because the hook records first.
  for (size_t i = 0; i < 2; ++i) {
    const HvpFileDialogRequest& r = asked_[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(i == 1, r.save);
    EXPECT_EQ(io_->dialog(), r.owner);
    EXPECT_EQ(i == 1 ? "Save As" : "Open", r.title);
    ASSERT_EQ(2u, r.filters.size());
    EXPECT_EQ("Settings Files(*.ini)", r.filters[0].first);
    EXPECT_EQ("*.ini", r.filters[0].second);
    EXPECT_EQ("All Files (*.*)", r.filters[1].first);
    EXPECT_EQ("*.*", r.filters[1].second);
    // The filter index counts from 1, so this preselects the *.ini entry.
    EXPECT_EQ(1u, r.filterIndex);
    EXPECT_EQ("", r.initialName);
    EXPECT_EQ("", r.initialDir);
    EXPECT_EQ("ini", r.defaultExt);
    EXPECT_EQ(OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST, r.flags);
  }
}

TEST_F(IoPage, CancelledDialogsSendNothing) {
  const std::string file = Write("kept.ini", "[HALO Video Deinterlace Filter (2.0)]\nEnabled=0\n");
  Open();
  io_->click(kImport);  // cancelled
  io_->click(kExport);  // cancelled
  EXPECT_EQ(2u, asked_.size());
  EXPECT_EQ(kLowered, Flags(deint_.get()));
  // Starts as false, so the true expected below must come from the filter. Importing kept.ini
  // would have turned it to false.
  VARIANT_BOOL enabled = 0;
  deint_->get_Enabled(&enabled);
  EXPECT_EQ(VARIANT_TRUE, enabled);
  EXPECT_TRUE(io_->site().statusChanges.empty());
  // The one entry is kept.ini: the cancelled export made no file.
  EXPECT_EQ(1, std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  EXPECT_TRUE(g_messages.empty());
}

TEST_F(IoPage, ExportWritesTheFilterSectionToANewFile) {
  deint_->put_Resize(VARIANT_TRUE);
  roiio::SetRoi(deint_.get(), {10, 20, 300, 200});
  Open();
  answers_ = {(dir_ / "exported").string()};  // a new file, named without its extension
  io_->click(kExport);
  // Looked for under the full name: the dialog's default extension turns "exported" into
  // "exported.ini".
  const std::string text = Read(dir_ / "exported.ini");
  EXPECT_NE(std::string::npos, text.find("[HALO Video Deinterlace Filter (2.0)]")) << text;
  EXPECT_NE(std::string::npos, text.find("Resize=1")) << text;
  EXPECT_NE(std::string::npos, text.find("CropLeft=10")) << text;
  // The right edge is stored as a position: for a region from 10 to 300 the file says 300, not the
  // width of 290.
  EXPECT_NE(std::string::npos, text.find("CropRight=300")) << text;
  EXPECT_EQ(kLowered, Flags(deint_.get()));  // an export raises nothing
  EXPECT_TRUE(io_->site().statusChanges.empty());
}

// The round trip: one filter's settings exported through its page, imported through the page of
// another, whose settings page and ROI page then show them on their next activation.
TEST_F(IoPage, ImportReachesTheSettingsAndRoiPagesOnTheirNextActivation) {
  deint_->put_Resize(VARIANT_TRUE);
  deint_->put_EnableGlobalPattern(VARIANT_TRUE);
  // The numbers 3, 2 and 4 all differ, so the checks on the other settings page would notice two
  // fields swapped on the way through the file.
  deint_->SetGlobalPattern(3, 2, 4, VARIANT_FALSE);
  ASSERT_EQ(S_OK, deint_->AddSegment(0));
  deint_->put_EnableROI(VARIANT_TRUE);
  roiio::SetRoi(deint_.get(), {10, 20, 300, 200});
  deint_->put_EnableProtectedArea(VARIANT_TRUE);
  roiio::SetProtected(deint_.get(), {5, 6, 50, 60});
  Open();
  answers_ = {(dir_ / "a.ini").string()};
  io_->click(kExport);
  ASSERT_TRUE(fs::exists(dir_ / "a.ini"));

  // The other filter, its region and protected area first over the whole frame (the import sets
  // the left and top edges before the right and bottom ones). One frame shows its pages one at a
  // time, as a property frame does; each page is shown once before the import.
  pagehost::HostFrame frame;
  // This host supplies the filter for all three pages; the other two are connected to it below, so
  // an import through this page can be seen in them.
  PageHost otherIo(CLSID_DeinterlaceIOPage, &frame);
  PageHost otherSettings(CLSID_DeinterlacePropertyPage, &frame);
  PageHost otherRoi(CLSID_DeinterlaceROIPage, &frame);
  ComPtr<IHVPDeinterlace> other = roiio::Deint(otherIo.filter());
  roiio::SetRoi(other.get(), {0, 0, 1600, 1600});
  roiio::SetProtected(other.get(), {0, 0, 1600, 1600});
  other->put_EnableProtectedArea(VARIANT_TRUE);
  ASSERT_EQ(S_OK, otherSettings.Connect(otherIo.filter()));
  ASSERT_EQ(S_OK, otherSettings.Activate());
  EXPECT_EQ(BST_UNCHECKED, IsDlgButtonChecked(otherSettings.dialog(), kResize));
  // Kept as a baseline, so the later check asks for one line more, for the one imported segment,
  // without assuming how many lines an empty list shows.
  const LRESULT linesBefore = SendMessageA(otherSettings.control(kSegmentList), LB_GETCOUNT, 0, 0);
  ASSERT_EQ(S_OK, otherSettings.Deactivate());
  ASSERT_EQ(S_OK, otherRoi.Connect(otherIo.filter()));
  ASSERT_EQ(S_OK, otherRoi.Activate());
  EXPECT_EQ("1600", otherRoi.text(kROIRight));
  roiio::PasteOver(otherRoi, kProtectedBottom, "77");  // an unapplied edit the import replaces
  ASSERT_EQ(S_OK, otherRoi.Deactivate());
  // Drops what the first activations reported, so the next ones are judged alone.
  otherSettings.site().statusChanges.clear();
  otherRoi.site().statusChanges.clear();

  ASSERT_EQ(S_OK, otherIo.Connect());
  ASSERT_EQ(S_OK, otherIo.Activate());
  otherIo.site().statusChanges.clear();
  answers_ = {(dir_ / "a.ini").string()};
  otherIo.click(kImport);
  EXPECT_EQ(std::vector<DWORD>{kAfterImport}, otherIo.site().statusChanges);
  // One import raises both flags, and each page lowers its own when it is next activated: after
  // the settings page they are false and true, after the ROI page both are false. Activating the
  // pages in the other order would change the state expected in between.
  EXPECT_EQ(kRaised, Flags(other.get()));
  // In the filter at once, without Apply.
  EXPECT_EQ((Rect{10, 20, 300, 200}), roiio::Roi(other.get()));
  EXPECT_EQ((Rect{5, 6, 50, 60}), roiio::Protected(other.get()));
  ASSERT_EQ(S_OK, otherIo.Deactivate());

  ASSERT_EQ(S_OK, otherSettings.Activate());
  EXPECT_EQ(std::vector<DWORD>{PROPPAGESTATUS_VALIDATE}, otherSettings.site().statusChanges);
  EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(otherSettings.dialog(), kResize));
  EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(otherSettings.dialog(), kGlobalPatternEnable));
  EXPECT_EQ("3", otherSettings.text(kGlobalPreamble));
  EXPECT_EQ("2", otherSettings.text(kGlobalNoDeintFrames));
  EXPECT_EQ("4", otherSettings.text(kGlobalDeintFrames));
  EXPECT_EQ(linesBefore + 1, SendMessageA(otherSettings.control(kSegmentList), LB_GETCOUNT, 0, 0));
  EXPECT_EQ(std::make_pair(VARIANT_FALSE, VARIANT_TRUE), Flags(other.get()));
  ASSERT_EQ(S_OK, otherSettings.Deactivate());

  ASSERT_EQ(S_OK, otherRoi.Activate());
  EXPECT_EQ(std::vector<DWORD>{PROPPAGESTATUS_VALIDATE}, otherRoi.site().statusChanges);
  EXPECT_EQ("10", otherRoi.text(kROILeft));
  EXPECT_EQ("20", otherRoi.text(kROITop));
  EXPECT_EQ("300", otherRoi.text(kROIRight));
  EXPECT_EQ("200", otherRoi.text(kROIBottom));
  EXPECT_EQ("5", otherRoi.text(kProtectedLeft));
  EXPECT_EQ("6", otherRoi.text(kProtectedTop));
  EXPECT_EQ("50", otherRoi.text(kProtectedRight));
  EXPECT_EQ("60", otherRoi.text(kProtectedBottom));
  EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(otherRoi.dialog(), kEnableROI));
  EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(otherRoi.dialog(), kEnableProtected));
  EXPECT_EQ(kLowered, Flags(other.get()));

  // Shown again: nothing more to re-read; the edit made before the import was never applied.
  ASSERT_EQ(S_OK, otherRoi.Deactivate());
  otherRoi.site().statusChanges.clear();
  ASSERT_EQ(S_OK, otherRoi.Activate());
  // The flag is down now, so the page reports its pending edit as dirty, where the activation just
  // after the import reported VALIDATE. The field still shows the imported 60, not the 77 typed
  // earlier.
  EXPECT_EQ(std::vector<DWORD>{PROPPAGESTATUS_DIRTY}, otherRoi.site().statusChanges);
  EXPECT_EQ("60", otherRoi.text(kProtectedBottom));
  EXPECT_TRUE(g_messages.empty());
}

TEST_F(IoPage, ARefusedImportStillRaisesBothFlagsAndSaysNothing) {
  const std::string section = "[HALO Video Deinterlace Filter (2.0)]\n";
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"a time format of 5", section + "Enabled=0\nTimeFormat=5\nSegCount=0\n"},
      {"an empty value", section + "Enabled=0\nResize=\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Run by hand to give each case a new filter, page and folder, since flags and settings from
    // one case would hide a failure in the next. The framework's own TearDown ends the last round.
    TearDown();
    SetUp();
    ASSERT_EQ(S_OK, deint_->AddSegment(0));  // a complete import would empty the list
    Open();
    answers_ = {Write("refused.ini", c.text)};
    io_->click(kImport);
    EXPECT_EQ(kRaised, Flags(deint_.get()));
    EXPECT_EQ(std::vector<DWORD>{kAfterImport}, io_->site().statusChanges);
    EXPECT_TRUE(g_messages.empty()) << g_messages.front();
    VARIANT_BOOL enabled = -7;
    deint_->get_Enabled(&enabled);
    EXPECT_EQ(VARIANT_FALSE, enabled) << "what came before the refusal stays imported";
    LONG count = 0;
    deint_->get_SegmentsCount(&count);
    EXPECT_EQ(1, count);
  }
}

TEST_F(IoPage, APathNotInTheCodePageNamesNoOtherFile) {
  // The byte 0xff never occurs in UTF-8, yet the file really exists under this name. Enabled=0
  // would show that it had been read after all.
  const std::string bad = Write("bad\xff.ini", "[HALO Video Deinterlace Filter (2.0)]\nEnabled=0\n");
  roiio::SetRoi(deint_.get(), {10, 20, 300, 200});
  Open();
  answers_ = {bad};
  io_->click(kImport);
  // Not read as some other (missing) file, which would import every key as 0.
  EXPECT_EQ((Rect{10, 20, 300, 200}), roiio::Roi(deint_.get()));
  VARIANT_BOOL enabled = 0;
  deint_->get_Enabled(&enabled);
  EXPECT_EQ(VARIANT_TRUE, enabled);
  EXPECT_EQ(kRaised, Flags(deint_.get()));  // an import that failed
  EXPECT_EQ(std::vector<DWORD>{kAfterImport}, io_->site().statusChanges);

  answers_ = {(dir_ / "out\xfe.ini").string()};
  io_->click(kExport);
  // Still just the file written at the start, so the refused export left nothing under another
  // name.
  EXPECT_EQ(1, std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
}

// The lengths 499 and 500 lie on either side of the limit. Both files exist and hold valid
// settings, so length alone decides the outcome.
TEST_F(IoPage, TheFileNameBufferHolds499Characters) {
  // Folders that bring the path to the length wanted, with a settings file at the end.
  auto pathOfLength = [&](size_t length, const std::string& tag) {
    std::string p = (dir_ / tag).string();
    fs::create_directories(p);
    const std::string name = ".ini";
    // Adds folders of 201 characters, slash included, while room remains for a slash and ".ini".
    // From 30 characters to 499: 30, 231, 432, then the loop stops as 432 + 205 is not below 499,
    // and 62 letters fill the rest: 432 + 1 + 62 + 4 = 499. The file name thus stays within 204
    // characters. The starting path must be at least 5 characters shorter than the length, or the
    // unsigned subtraction below wraps.
    while (p.size() + 1 + 200 + name.size() < length) {
      p += "/" + std::string(200, 'd');
      fs::create_directories(p);
    }
    p += "/" + std::string(length - p.size() - 1 - name.size(), 'n') + name;
    std::ofstream(p) << "[HALO Video Deinterlace Filter (2.0)]\nEnabled=0\nCropRight=400\n";
    EXPECT_EQ(length, p.size());
    return p;
  };
  const std::string fits = pathOfLength(499, "fits"), tooLong = pathOfLength(500, "long");
  Open();
  // The refused path goes first, because a successful import would leave the flags raised and hide
  // whether this one did nothing.
  answers_ = {tooLong};
  io_->click(kImport);
  EXPECT_EQ(kLowered, Flags(deint_.get())) << "refused by the dialog: nothing happens";
  EXPECT_TRUE(io_->site().statusChanges.empty());

  answers_ = {fits};
  io_->click(kImport);
  EXPECT_EQ(kRaised, Flags(deint_.get()));
  // Raised flags alone do not prove that the file was read, as a failed import raises them too;
  // the value 400 does.
  EXPECT_EQ(400, Get(&IHVPDeinterlace::get_ROIRight));
}

TEST_F(IoPage, InfoLineAndRendering) {
  Open();
  io_->pointerTo(kImport);
  EXPECT_EQ("Import deinterlace filter settings from file.", io_->text(kInfoLine));
  io_->pointerTo(kExport);
  EXPECT_EQ("Export deinterlace filter settings to file.", io_->text(kInfoLine));
  // The process id keeps parallel runs from writing the same picture. Its content is not compared,
  // just that something was drawn to a file.
  const std::string path = ::testing::TempDir() + "io_page_" + std::to_string(getpid()) + ".png";
  ASSERT_TRUE(HvpRenderWindowToPng(io_->dialog(), path.c_str()));
  EXPECT_GT(std::filesystem::file_size(path), 0u);
  std::filesystem::remove(path);
}

// F1 on either page answers with the filter's help (none is installed here), and the frame is
// hooked while the page is active, its own procedure back afterwards.
TEST_F(IoPage, F1OnEitherPageAndOnItsFrame) {
  deint_->put_EnableROI(VARIANT_TRUE);
  pagehost::HostFrame frame;
  const struct {
    const CLSID* clsid;
    int focus;
  } pages[] = {{&CLSID_DeinterlaceROIPage, kROILeft}, {&CLSID_DeinterlaceIOPage, kExport}};
  for (const auto& p : pages) {
    SCOPED_TRACE(p.focus);
    g_messages.clear();
    // A new page host for each round on the one frame, connected to the fixture's filter and not
    // to its own.
    PageHost host(*p.clsid, &frame);
    ASSERT_EQ(S_OK, host.Connect(io_->filter()));
    ASSERT_EQ(S_OK, host.Activate());
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(&FrameHelpProc), GetWindowLongPtrA(frame.hwnd(), GWLP_WNDPROC));
    host.click(p.focus);  // the Export click's dialog is cancelled
    host.key(VK_F1);
    EXPECT_EQ(std::vector<std::string>{"Can't find help file."}, g_messages);
    SendMessageA(frame.hwnd(), WM_HELP, 0, 0);
    EXPECT_EQ(2u, g_messages.size()) << "F1 on the frame goes through the hook";
    // The frame's own count stays at 0, so the hook answered WM_HELP itself and did not pass it
    // on.
    EXPECT_EQ(0, frame.helpReceived());
    ASSERT_EQ(S_OK, host.Deactivate());
    // The frame outlives the page, so its procedure must be restored when the page is deactivated.
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(pagehost::HostFrame::OwnProc()),
              GetWindowLongPtrA(frame.hwnd(), GWLP_WNDPROC));
  }
}

TEST_F(IoPage, RefusesAnObjectWithoutTheFilterInterfaces) {
  ComPtr<IUnknown> graph;
  // The filter graph serves as a real COM object that is not the filter, so the refusal comes from
  // the missing interfaces and not from a null pointer.
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   graph.PutVoid()));
  EXPECT_EQ(E_NOINTERFACE, io_->Connect(graph.get()));
}

// Both pages from the built module's own class factory, as a host that loads the module gets
// them: their tab titles and dialog sizes, connected to a filter of the same module.
TEST(ModulePages, TheModuleServesTheRoiAndIoPages) {
  using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
  // The module stays loaded to the end of the test, because the filter, factories and pages run
  // its code until their pointers are released.
  HMODULE module = LoadLibraryA(HVP_MODULE_PATH);
  ASSERT_NE(nullptr, module);
  auto get = GetProcAddressAs<GetClassObjectFn>(module, "DllGetClassObject");
  ASSERT_NE(nullptr, get);
  ComPtr<IClassFactory> filters;
  ASSERT_EQ(S_OK, get(CLSID_HVPDeinterlace, IID_IClassFactory, filters.PutVoid()));
  ComPtr<IUnknown> filter;
  ASSERT_EQ(S_OK, filters->CreateInstance(nullptr, IID_IUnknown, filter.PutVoid()));
  const struct {
    const CLSID* clsid;
    const char16_t* title;
  } pages[] = {{&CLSID_DeinterlaceROIPage, u"ROI Settings"}, {&CLSID_DeinterlaceIOPage, u"Import / Export Settings"}};
  for (const auto& p : pages) {
    SCOPED_TRACE(std::string(Utf16ToUtf8(p.title)));
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, get(*p.clsid, IID_IClassFactory, factory.PutVoid()));
    ComPtr<IPropertyPage> page;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IPropertyPage, page.PutVoid()));
    IUnknown* objects[] = {filter.get()};
    EXPECT_EQ(S_OK, page->SetObjects(1, objects));
    PROPPAGEINFO info{};
    ASSERT_EQ(S_OK, page->GetPageInfo(&info));
    EXPECT_EQ(std::u16string(p.title), std::u16string(info.pszTitle));
    EXPECT_GT(info.size.cx, 0);
    EXPECT_GT(info.size.cy, 0);
    // The filter's name without its spaces, plus ".htm": the same topic name that the help lookup
    // makes.
    EXPECT_EQ(std::u16string(u"HALOVideoDeinterlaceFilter(2.0).htm"), std::u16string(info.pszHelpFile));
    // GetPageInfo hands its strings over to the caller. CoTaskMemFree accepts null, so a string
    // the page leaves out needs no check.
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);
    // Zero objects makes the page let go of the filter before the page itself is released.
    EXPECT_EQ(S_OK, page->SetObjects(0, nullptr));
  }
}

}  // namespace
