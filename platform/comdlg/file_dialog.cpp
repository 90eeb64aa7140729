/*
 * Carries one open or save dialog from the caller's structure to the filled-in result. Both entry
 * points run the same function with a save flag: it validates the structure, picks who answers,
 * and asks in a loop until a name passes. The caller's buffers are written only after that loop,
 * so a cancel leaves them as they were. The last error belongs to the calling thread, while the
 * hook is shared by all threads under a lock.
 */
#include <cstring>
#include <filesystem>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>

#include "platform/comdlg/comdlg.h"
#include "platform/comdlg/file_chooser_gtk.h"
#include "platform/kernel/message_box.h"
#include "platform/user/display.h"

namespace fs = std::filesystem;

namespace {

thread_local DWORD t_error = 0;
std::mutex g_hookLock;
HvpFileDialogHook g_hook;

// Lets a failed check record its code and leave in one return statement.
BOOL Fail(DWORD code) {
  t_error = code;
  return FALSE;
}

// Description and pattern strings in pairs up to an empty string; an unpaired last one is dropped.
std::vector<std::pair<std::string, std::string>> ParseFilter(LPCSTR p) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!p) return out;
  // Each step skips a string and its terminator: "Text\0*.txt\0\0" gives the single pair ("Text",
  // "*.txt"), and the second terminator in a row ends the loop.
  while (*p) {
    std::string desc = p;
    p += desc.size() + 1;
    if (!*p) break;
    std::string pattern = p;
    p += pattern.size() + 1;
    out.emplace_back(desc, pattern);
  }
  return out;
}

bool IsDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
// Folders count as well as files; a path that stat cannot examine counts as absent.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Why a choice is refused (empty: accepted); the dialog says so and asks again.
std::string Refusal(const std::string& path, bool save, DWORD flags) {
  fs::path p(path);
  std::string folder = p.parent_path().string();
  std::string name = p.filename().string();
  // The folder is tested before the file, so a missing folder is reported as such and not as a
  // missing file.
  if ((flags & OFN_PATHMUSTEXIST) && !IsDir(folder.empty() ? "/" : folder))
    return name + "\nPath does not exist.\nCheck the path and try again.";
  if (!save && (flags & OFN_FILEMUSTEXIST) && !Exists(path))
    return name + "\nFile not found.\nCheck the file name and try again.";
  return "";
}

BOOL GetFileName(LPOPENFILENAMEA ofn, bool save) {
  // Cleared first, because a cancel returns FALSE without setting a code and must not show an
  // earlier dialog's error.
  t_error = 0;
  if (!ofn) return Fail(CDERR_INITIALIZATION);
  if (ofn->lStructSize != OPENFILENAME_SIZE_VERSION_400A && ofn->lStructSize != sizeof(OPENFILENAMEA))
    return Fail(CDERR_STRUCTSIZE);
  if (!ofn->lpstrFile) return Fail(CDERR_INITIALIZATION);
  // This comes before the general flag test, which would otherwise hide the more specific code.
  if ((ofn->Flags & OFN_ENABLEHOOK) && !ofn->lpfnHook) return Fail(CDERR_NOHOOK);
  if (ofn->Flags & (OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_ENABLETEMPLATEHANDLE | OFN_ALLOWMULTISELECT))
    return Fail(CDERR_INITIALIZATION);

  HvpFileDialogHook hook;
  {
    std::lock_guard<std::mutex> lock(g_hookLock);
    // The copy is called after the lock is released, so a hook may take its time, or install
    // another hook, without blocking on g_hookLock.
    hook = g_hook;
  }
  if (!hook) {
    // GTK answers on the thread that shows the windows; nobody answers elsewhere.
    if (!hvp::user::Backend().NativeDialogsOnThisThread()) return Fail(CDERR_DIALOGFAILURE);
    hook = hvp::comdlg::AskWithGtkFileChooser;
  }

  HvpFileDialogRequest req;
  req.save = save;
  req.owner = ofn->hwndOwner;
  req.title = ofn->lpstrTitle && *ofn->lpstrTitle ? ofn->lpstrTitle : (save ? "Save As" : "Open");
  req.filters = ParseFilter(ofn->lpstrFilter);
  // An index out of range, 0 included, falls back to the first filter; without filters it stays 0.
  if (!req.filters.empty())
    req.filterIndex = ofn->nFilterIndex >= 1 && ofn->nFilterIndex <= req.filters.size() ? ofn->nFilterIndex : 1;
  req.initialDir = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : "";
  // The initial name is read within the caller's buffer only, terminated or not.
  req.initialName.assign(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
  req.defaultExt = ofn->lpstrDefExt ? ofn->lpstrDefExt : "";
  req.flags = ofn->Flags;

  std::string path;
  DWORD filterIndex = req.filterIndex;
  // Every continue below also raises the attempt number, whether the choice was empty, a folder or
  // refused.
  for (;; ++req.attempt) {
    HvpFileDialogAnswer a = hook(req);
    if (!a.chosen) return FALSE;
    // Stored in the request too, so the next attempt opens with the filter last chosen.
    if (a.filterIndex >= 1 && a.filterIndex <= req.filters.size()) filterIndex = req.filterIndex = a.filterIndex;
    if (a.name.empty()) continue;  // nothing typed: the dialog stays
    fs::path p(a.name);
    if (p.is_relative()) {
      std::error_code ec;
      fs::path base = req.initialDir.empty() ? fs::current_path(ec) : fs::path(req.initialDir);
      p = base / p;
    }
    // Dots are resolved by text alone: "/home/a/../b.txt" becomes "/home/b.txt".
    p = p.lexically_normal();
    // Set before the checks, so that a folder or refused name is where the next attempt starts.
    req.initialName = a.name;
    if (p.filename().empty() || IsDir(p.string())) continue;  // a folder: the dialog shows it
    // With default extension "txt", "report" becomes "report.txt" but "report.v2" is kept. It is
    // added before the checks so that they test the name that will be returned.
    if (!req.defaultExt.empty() && p.filename().string().find('.') == std::string::npos)
      p += "." + req.defaultExt;
    path = p.string();
    std::string why = Refusal(path, save, ofn->Flags);
    if (!why.empty()) {
      MessageBoxA(ofn->hwndOwner, why.c_str(), req.title.c_str(), MB_OK | MB_ICONEXCLAMATION);
      continue;
    }
    // Any answer but Yes goes back to the dialog for another name.
    if (save && (ofn->Flags & OFN_OVERWRITEPROMPT) && Exists(path)) {
      std::string ask = p.filename().string() + " already exists.\nDo you want to replace it?";
      if (MessageBoxA(ofn->hwndOwner, ask.c_str(), req.title.c_str(), MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
        continue;
    }
    break;
  }

  // Offsets into the path are 16-bit.
  if (path.size() >= 0x8000) return Fail(FNERR_INVALIDFILENAME);
  size_t need = path.size() + 1;
  // The terminator counts: a 12-character path needs 13 bytes, so with nMaxFile at 10 the buffer
  // starts with the 16-bit value 13 and the path is not written.
  if (need > ofn->nMaxFile) {
    if (ofn->nMaxFile >= 2) {
      WORD size = need > 0xFFFF ? 0xFFFF : static_cast<WORD>(need);
      std::memcpy(ofn->lpstrFile, &size, sizeof size);
    }
    return Fail(FNERR_BUFFERTOOSMALL);
  }
  std::memcpy(ofn->lpstrFile, path.c_str(), need);
  size_t slash = path.find_last_of('/');
  size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.find_last_of('.');
  ofn->nFileOffset = static_cast<WORD>(nameAt);
  // The dot must lie within the name. "/d/a.txt" gives name offset 3 and extension offset 5; in
  // "/a.b/file" the dot at 2 comes before the name at 5, so the result is 0.
  ofn->nFileExtension = dot != std::string::npos && dot >= nameAt ? static_cast<WORD>(dot + 1) : 0;
  if (!req.filters.empty()) ofn->nFilterIndex = filterIndex;
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
    std::string name = path.substr(nameAt);
    // One byte is kept for the terminator; a longer name is cut without failing the call.
    size_t n = std::min<size_t>(name.size(), ofn->nMaxFileTitle - 1);
    std::memcpy(ofn->lpstrFileTitle, name.data(), n);
    ofn->lpstrFileTitle[n] = '\0';
  }
  std::string ext = ofn->nFileExtension ? path.substr(ofn->nFileExtension) : "";
  // Case is ignored, so "A.TXT" matches "txt". Without a default extension the flag is cleared,
  // even if the caller passed it in set.
  if (!req.defaultExt.empty() && strcasecmp(ext.c_str(), req.defaultExt.c_str()) != 0)
    ofn->Flags |= OFN_EXTENSIONDIFFERENT;
  else
    ofn->Flags &= ~OFN_EXTENSIONDIFFERENT;
  return TRUE;
}

}  // namespace

BOOL GetOpenFileNameA(LPOPENFILENAMEA lpofn) { return GetFileName(lpofn, false); }
BOOL GetSaveFileNameA(LPOPENFILENAMEA lpofn) { return GetFileName(lpofn, true); }
DWORD CommDlgExtendedError() { return t_error; }

HvpFileDialogHook HvpSetFileDialogHook(HvpFileDialogHook hook) {
  std::lock_guard<std::mutex> lock(g_hookLock);
  // After the swap the parameter holds the old hook. A dialog already running keeps its own copy
  // and goes on asking the old one.
  std::swap(g_hook, hook);
  return hook;
}
