// The file dialogs as the import/export page fills them, answered by a hook that plays the person
// and by a message-box sink that answers the dialog's questions; real files and folders.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/comdlg/comdlg.h"
#include "platform/kernel/message_box.h"

namespace fs = std::filesystem;

namespace {

// Pairs of label and pattern, each ended by a null. The literal's own closing null adds the empty
// string that ends the list.
const char kFilter[] = "Settings Files(*.ini)\0*.ini\0All Files (*.*)\0*.*\0";

// Each time the dialog asks, the hook adds the request here, so the size tells how often it asked.
std::vector<HvpFileDialogRequest> g_asked;
std::vector<std::string> g_answers;  // one per ask; "" cancels
std::vector<std::string> g_messages;
std::vector<int> g_replies;          // message box replies, in order

// Records the message text and plays back the next reply. Once the replies run out it answers
// IDOK, which is enough for messages that only inform.
int RecordingSink(HWND, const char* text, const char*, UINT) {
  g_messages.push_back(text);
  if (g_replies.empty()) return IDOK;
  int r = g_replies.front();
  g_replies.erase(g_replies.begin());
  return r;
}

class FileDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("HVP_DISPLAY", "headless", 1);  // no desktop answers here, whatever the environment
    // The process id keeps test processes running at the same time apart; remove_all clears what
    // an earlier run may have left.
    dir_ = fs::temp_directory_path() / ("hvp_comdlg_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    g_asked.clear();
    g_answers.clear();
    g_messages.clear();
    g_replies.clear();
    HvpSetFileDialogHook([](const HvpFileDialogRequest& r) {
      g_asked.push_back(r);
      HvpFileDialogAnswer a;
      // With no answer left, the untouched default answer is returned, which the dialog takes as a
      // cancel. This also ends the asking when a test supplies too few names.
      if (g_answers.empty()) return a;
      a.name = g_answers.front();
      g_answers.erase(g_answers.begin());
      a.chosen = !a.name.empty();
      return a;
    });
    oldSink_ = SetMessageBoxSink(RecordingSink);
    // As the page prepares it: the 76-byte size, 500 characters, 0x1802, "ini".
    std::memset(&ofn_, 0, sizeof ofn_);
    // The fill byte makes stray writes visible: what the dialog does not touch stays 0x5A. The
    // null in front of it means that no initial name is given.
    std::memset(buf_, 0x5A, sizeof buf_);
    buf_[0] = '\0';
    ofn_.lStructSize = 76;
    ofn_.hwndOwner = reinterpret_cast<HWND>(0x1234);
    ofn_.lpstrFilter = kFilter;
    ofn_.nFilterIndex = 1;
    ofn_.lpstrFile = buf_;
    ofn_.nMaxFile = 500;
    ofn_.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    ofn_.lpstrDefExt = "ini";
    ofn_.lpstrInitialDir = nullptr;
  }
  void TearDown() override {
    // The hook and the sink are set for the whole process, so both are put back before another
    // test runs.
    HvpSetFileDialogHook(nullptr);
    SetMessageBoxSink(oldSink_);
    fs::remove_all(dir_);
  }
  std::string Touch(const std::string& name) {
    std::ofstream(dir_ / name) << "[x]\n";
    return (dir_ / name).string();
  }
  fs::path dir_;
  OPENFILENAMEA ofn_;
  char buf_[600];
  MessageBoxSink oldSink_ = nullptr;
};

TEST_F(FileDialogTest, OpenReturnsTheChosenFileAndDescribesItInTheStructure) {
  std::string file = Touch("my.settings.ini");
  char title[8];
  ofn_.lpstrFileTitle = title;
  // Room for 7 characters and the null, less than the file name needs.
  ofn_.nMaxFileTitle = sizeof title;
  g_answers = {file};
  ASSERT_EQ(TRUE, GetOpenFileNameA(&ofn_));
  EXPECT_EQ(0u, CommDlgExtendedError());
  EXPECT_EQ(file, buf_);
  // An index into the returned path: the offset where the name starts after the last slash.
  EXPECT_EQ(file.size() - strlen("my.settings.ini"), ofn_.nFileOffset);
  // Points just behind the last dot, so of "my.settings.ini" only "ini" counts as the extension.
  EXPECT_EQ(file.size() - 3, ofn_.nFileExtension);
  EXPECT_EQ(1u, ofn_.nFilterIndex);
  EXPECT_STREQ("my.sett", title);  // cut to its buffer
  EXPECT_EQ(0u, ofn_.Flags & OFN_EXTENSIONDIFFERENT);
  ASSERT_EQ(1u, g_asked.size());
  const HvpFileDialogRequest& r = g_asked[0];
  EXPECT_FALSE(r.save);
  EXPECT_EQ("Open", r.title);
  EXPECT_EQ(ofn_.hwndOwner, r.owner);
  ASSERT_EQ(2u, r.filters.size());
  EXPECT_EQ("Settings Files(*.ini)", r.filters[0].first);
  EXPECT_EQ("*.ini", r.filters[0].second);
  EXPECT_EQ("All Files (*.*)", r.filters[1].first);
  EXPECT_EQ("*.*", r.filters[1].second);
  // Filter indexes count from 1, while the vector of filters counts from 0.
  EXPECT_EQ(1u, r.filterIndex);
  EXPECT_EQ("ini", r.defaultExt);
  EXPECT_TRUE(g_messages.empty());
}

TEST_F(FileDialogTest, StructureSizesOtherThanTheTwoKnownAreRefusedUnshown) {
  std::string file = (dir_ / "a.ini").string();
  // The accepted sizes are tried with the save dialog, as a.ini does not exist and opening it
  // would be refused.
  for (DWORD size : {DWORD(76), DWORD(sizeof(OPENFILENAMEA))}) {
    ofn_.lStructSize = size;
    g_answers = {file};
    EXPECT_EQ(TRUE, GetSaveFileNameA(&ofn_)) << size;
  }
  for (DWORD size : {DWORD(0), DWORD(88), DWORD(sizeof(OPENFILENAMEA) + 4)}) {
    ofn_.lStructSize = size;
    g_asked.clear();
    EXPECT_EQ(FALSE, GetOpenFileNameA(&ofn_)) << size;
    EXPECT_EQ(CDERR_STRUCTSIZE, CommDlgExtendedError());
    // The size is checked before anything is shown, so the hook is never called.
    EXPECT_TRUE(g_asked.empty());
  }
}

TEST_F(FileDialogTest, ChoicesFailingTheFlagsAreExplainedAndAskedAgain) {
  std::string file = Touch("there.ini");
  // The first answer lacks the file, the second the folder. The third becomes there.ini in the
  // initial folder and passes.
  g_answers = {(dir_ / "missing.ini").string(), (dir_ / "no_folder" / "x.ini").string(), "there"};
  ofn_.lpstrInitialDir = dir_.c_str();
  ASSERT_EQ(TRUE, GetOpenFileNameA(&ofn_));
  EXPECT_EQ(file, buf_);  // relative to the initial folder, the default extension added
  ASSERT_EQ(3u, g_asked.size());
  // Attempts count from 1, and one call of the function covers all three.
  EXPECT_EQ(3, g_asked[2].attempt);
  ASSERT_EQ(2u, g_messages.size());
  EXPECT_EQ("missing.ini\nFile not found.\nCheck the file name and try again.", g_messages[0]);
  EXPECT_EQ("x.ini\nPath does not exist.\nCheck the path and try again.", g_messages[1]);
}

TEST_F(FileDialogTest, SaveNamesNewFilesDespiteFileMustExistAndAsksBeforeReplacing) {
  std::string old = Touch("old.ini");
  ofn_.lpstrInitialDir = dir_.c_str();
  // A bare name is completed to new.ini in the initial folder. The flags from SetUp still include
  // OFN_FILEMUSTEXIST, which does not stop a save.
  g_answers = {"new"};
  ASSERT_EQ(TRUE, GetSaveFileNameA(&ofn_));
  EXPECT_EQ((dir_ / "new.ini").string(), buf_);
  EXPECT_TRUE(g_messages.empty());
  EXPECT_EQ("Save As", g_asked[0].title);

  // Replacing: "no" asks again, "yes" takes it.
  g_answers = {"old.ini", "old.ini"};
  // IDNO rejects the first old.ini and uses up one answer, so a second one has to be queued for
  // IDYES.
  g_replies = {IDNO, IDYES};
  ASSERT_EQ(TRUE, GetSaveFileNameA(&ofn_));
  EXPECT_EQ(old, buf_);
  ASSERT_EQ(2u, g_messages.size());
  EXPECT_EQ("old.ini already exists.\nDo you want to replace it?", g_messages[0]);

  // Another extension typed: kept, and flagged.
  g_answers = {"export.txt"};
  ASSERT_EQ(TRUE, GetSaveFileNameA(&ofn_));
  EXPECT_EQ((dir_ / "export.txt").string(), buf_);
  // The typed .txt differs from the default "ini", so only the flag reports it and nothing is
  // appended.
  EXPECT_NE(0u, ofn_.Flags & OFN_EXTENSIONDIFFERENT);
}

TEST_F(FileDialogTest, APathLongerThanTheBufferIsRefusedWithTheSizeNeededAndNothingPastIt) {
  std::string file = Touch("settings.ini");
  // The exact fit with its terminating null, one byte less, and then sizes too small for any path.
  for (DWORD max : {DWORD(file.size() + 1), DWORD(file.size()), DWORD(2), DWORD(1), DWORD(0)}) {
    std::memset(buf_, 0x5A, sizeof buf_);
    buf_[0] = '\0';
    ofn_.nMaxFile = max;
    g_answers = {file};
    BOOL ok = GetOpenFileNameA(&ofn_);
    if (max == file.size() + 1) {
      EXPECT_EQ(TRUE, ok);
      EXPECT_EQ(file, buf_);
    } else {
      EXPECT_EQ(FALSE, ok) << max;
      EXPECT_EQ(FNERR_BUFFERTOOSMALL, CommDlgExtendedError());
      // The needed size is a 16-bit value placed in the first two bytes of the buffer, so it can
      // be reported only when the buffer has at least two.
      if (max >= 2) {
        WORD need;
        std::memcpy(&need, buf_, 2);
        // The reported size includes the terminating null.
        EXPECT_EQ(file.size() + 1, need);
      }
    }
    // Everything from the stated size to the end of the real buffer must still hold the fill byte.
    for (size_t i = std::max<DWORD>(max, 2); i < sizeof buf_; ++i)
      ASSERT_EQ(0x5A, static_cast<unsigned char>(buf_[i])) << "written at " << i << " of " << max;
  }
}

TEST_F(FileDialogTest, CancelAndFailuresGiveTheirCodes) {
  g_answers = {};
  EXPECT_EQ(FALSE, GetOpenFileNameA(&ofn_));
  // Canceling also returns FALSE; only the extended error of 0 tells it from a failure.
  EXPECT_EQ(0u, CommDlgExtendedError());
  // The initial name is read within nMaxFile, terminated or not.
  std::memset(buf_, 'a', sizeof buf_);
  ofn_.nMaxFile = 5;
  EXPECT_EQ(FALSE, GetSaveFileNameA(&ofn_));
  // The buffer holds no null at all, so the limit of 5 alone ends the name.
  EXPECT_EQ("aaaaa", g_asked.back().initialName);
  ofn_.nMaxFile = 500;

  struct Case {
    DWORD flags;
    bool nullFile;
    DWORD error;
  } cases[] = {
      {OFN_ENABLEHOOK, false, CDERR_NOHOOK},
      {OFN_ALLOWMULTISELECT, false, CDERR_INITIALIZATION},
      {OFN_ENABLETEMPLATE, false, CDERR_INITIALIZATION},
      {0, true, CDERR_INITIALIZATION},
  };
  for (const Case& c : cases) {
    // Replaces the flags of SetUp, so each case is refused for its one fault.
    ofn_.Flags = c.flags;
    ofn_.lpstrFile = c.nullFile ? nullptr : buf_;
    EXPECT_EQ(FALSE, GetOpenFileNameA(&ofn_));
    EXPECT_EQ(c.error, CommDlgExtendedError());
  }
  // Even without a structure to read, the error code is set for the caller.
  EXPECT_EQ(FALSE, GetOpenFileNameA(nullptr));
  EXPECT_EQ(CDERR_INITIALIZATION, CommDlgExtendedError());

  // No one to answer: the dialog cannot be shown.
  ofn_.Flags = 0;
  ofn_.lpstrFile = buf_;
  // SetUp chose the headless display, so without the hook nothing is left that could answer. That
  // is a failure with its own code, not a cancel.
  HvpSetFileDialogHook(nullptr);
  EXPECT_EQ(FALSE, GetSaveFileNameA(&ofn_));
  EXPECT_EQ(CDERR_DIALOGFAILURE, CommDlgExtendedError());
}

}  // namespace
