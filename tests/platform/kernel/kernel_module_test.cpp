// Modules: a real shared object loaded, inspected and unloaded, and the test program itself.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/kernel/last_error.h"
#include "platform/kernel/module.h"

namespace {

// Gives the path with links resolved, or an empty string when the path does not exist.
std::string RealPath(const char* path) {
  char buf[PATH_MAX];
  return realpath(path, buf) ? std::string(buf) : std::string();
}

// readlink adds no terminator, so the string is built from the returned length. A failure gives an
// empty string.
std::string ExecutablePath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Only its address matters: it lies in the test program's own code.
void LocalFunction() {}

TEST(ModuleTest, LoadInspectAndFreeASharedObject) {
  SetLastError(0);
  EXPECT_EQ(nullptr, LoadLibraryA("/nonexistent/libnothing.so"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());

  HMODULE module = LoadLibraryA(HVP_KERNEL_TEST_MODULE_PATH);
  ASSERT_NE(nullptr, module);
  auto answer = GetProcAddressAs<int (*)()>(module, "HvpKernelTestAnswer");
  ASSERT_NE(nullptr, answer);
  EXPECT_EQ(42, answer());
  EXPECT_EQ(nullptr, GetProcAddress(module, "NoSuchExport"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PROC_NOT_FOUND), GetLastError());

  // The handle, the module of an address inside it, and the module its own code calls from agree.
  EXPECT_EQ(module, HvpModuleOfAddress(reinterpret_cast<const void*>(answer)));
  auto thisModule = GetProcAddressAs<HMODULE (*)()>(module, "HvpKernelTestThisModule");
  ASSERT_NE(nullptr, thisModule);
  EXPECT_EQ(module, thisModule());
  EXPECT_EQ(module, GetModuleHandleA(HVP_KERNEL_TEST_MODULE_PATH));
  const std::string path = RealPath(HVP_KERNEL_TEST_MODULE_PATH);
  // A loaded module is found by its bare file name as well as by its path.
  EXPECT_EQ(module, GetModuleHandleA(path.substr(path.rfind('/') + 1).c_str()));

  char buf[PATH_MAX];
  DWORD n = GetModuleFileNameA(module, buf, sizeof(buf));
  // The returned length leaves out the terminator.
  EXPECT_EQ(path.size(), n);
  EXPECT_EQ(path, std::string(buf));
  EXPECT_EQ('/', buf[0]);

  // A second load shares the module; it stays until the last FreeLibrary.
  HMODULE again = LoadLibraryA(HVP_KERNEL_TEST_MODULE_PATH);
  EXPECT_EQ(module, again);
  // Two loads need two frees. After this one the module must still be found; after the next it is
  // gone, and the function pointers taken from it must not be called any more.
  EXPECT_EQ(TRUE, FreeLibrary(again));
  EXPECT_EQ(module, GetModuleHandleA(HVP_KERNEL_TEST_MODULE_PATH));
  EXPECT_EQ(TRUE, FreeLibrary(module));
  EXPECT_EQ(nullptr, GetModuleHandleA(HVP_KERNEL_TEST_MODULE_PATH));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
  // The stale handle is refused with an error, here and by the further FreeLibrary below.
  EXPECT_EQ(0u, GetModuleFileNameA(module, buf, sizeof(buf)));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_EQ(FALSE, FreeLibrary(module));
}

TEST(ModuleTest, MainExecutable) {
  // A null name stands for the running program. Its handle must agree with the module of an
  // address in this file and with the module this code is called from.
  HMODULE main = GetModuleHandleA(nullptr);
  ASSERT_NE(nullptr, main);
  EXPECT_EQ(main, HvpModuleOfAddress(reinterpret_cast<const void*>(&LocalFunction)));
  EXPECT_EQ(main, HvpThisModule());
  EXPECT_EQ(nullptr, HvpModuleOfAddress(nullptr));
  char a[PATH_MAX], b[PATH_MAX];
  DWORD n = GetModuleFileNameA(nullptr, a, sizeof(a));
  EXPECT_EQ(ExecutablePath(), std::string(a));
  EXPECT_EQ(n, GetModuleFileNameA(main, b, sizeof(b)));
  EXPECT_EQ(std::string(a), std::string(b));
}

// A buffer that is too small gets as much of the path as fits, always terminated, and the call
// returns the buffer size. With size 5 that is four characters, a terminator and a result of 5.
// Sizes len and len + 1 both return len, so only the last error tells a cut name from a whole one.
TEST(ModuleTest, FileNameTruncation) {
  const std::string full = ExecutablePath();
  const DWORD len = static_cast<DWORD>(full.size());
  struct Case {
    DWORD size;
    DWORD returned;
    std::string text;
    bool insufficient;
  } cases[] = {
      {len + 1, len, full, false},
      {len, len, full.substr(0, len - 1), true},
      {5, 5, full.substr(0, 4), true},
      {1, 1, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Eight extra characters behind the stated size keep a write past the end inside the string,
    // where the '#' check can see it.
    std::string buf(c.size + 8, '#');
    SetLastError(0);
    EXPECT_EQ(c.returned, GetModuleFileNameA(nullptr, buf.data(), c.size));
    EXPECT_EQ(c.text, std::string(buf.c_str()));
    EXPECT_EQ('#', buf[c.size]);  // nothing beyond the buffer
    // A call that fits must leave the zero set above untouched.
    EXPECT_EQ(c.insufficient ? static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER) : 0u, GetLastError());
  }
  char one;
  // With size zero there is no room even for a terminator, so the result is 0 rather than a cut
  // name.
  EXPECT_EQ(0u, GetModuleFileNameA(nullptr, &one, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
}

// Exports by ordinal: the module's own table, its first entry per ordinal, nothing else.
TEST(ModuleTest, OrdinalExports) {
  HMODULE module = LoadLibraryA(HVP_KERNEL_ORDINAL_MODULE_PATH);
  ASSERT_NE(nullptr, module);
  struct Case {
    WORD ordinal;
    // Zero can stand for absent because the two real functions return 7 and 9. Ordinal 11 is in
    // the module's table, but the symbol it names does not exist, so it must fail just like the
    // unlisted 8.
    int result;  // 0: not exported
  } cases[] = {{7, 7}, {9, 9}, {11, 0}, {8, 0}, {1, 0}, {0xFFFF, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ordinal);
    SetLastError(0);
    // MAKEINTRESOURCEA passes the ordinal in place of the name pointer.
    auto fn = GetProcAddressAs<int (*)()>(module, MAKEINTRESOURCEA(c.ordinal));
    if (c.result) {
      ASSERT_NE(nullptr, fn);
      EXPECT_EQ(c.result, fn());
      // Lookup by ordinal and lookup by name must reach the same function.
      EXPECT_EQ(reinterpret_cast<FARPROC>(fn), GetProcAddress(module, c.ordinal == 7 ? "HvpOrdinalSeven" : "HvpOrdinalNine"));
    } else {
      EXPECT_EQ(nullptr, fn);
      EXPECT_EQ(static_cast<DWORD>(ERROR_PROC_NOT_FOUND), GetLastError());
    }
  }
  // A module without a table has no ordinals, nor does the program.
  HMODULE plain = LoadLibraryA(HVP_KERNEL_TEST_MODULE_PATH);
  ASSERT_NE(nullptr, plain);
  EXPECT_EQ(nullptr, GetProcAddress(plain, MAKEINTRESOURCEA(7)));
  EXPECT_EQ(nullptr, GetProcAddress(nullptr, MAKEINTRESOURCEA(7)));
  EXPECT_EQ(TRUE, FreeLibrary(plain));
  EXPECT_EQ(TRUE, FreeLibrary(module));
}

// Gives each test two empty folders, first and second, to place modules in, and puts
// HVP_MODULE_PATH back afterwards, since the tests change it for the whole process.
class ModuleSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("HVP_MODULE_PATH");
    // Kept apart from the value, so that a variable that was set but empty is restored as empty
    // and not removed.
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    // The process id in the name keeps test programs that run at the same time out of each other's
    // folders.
    dir_ = std::filesystem::temp_directory_path() / ("hvp_module_search_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_ / "first");
    std::filesystem::create_directories(dir_ / "second");
  }
  void TearDown() override {
    if (hadOld_) setenv("HVP_MODULE_PATH", old_.c_str(), 1); else unsetenv("HVP_MODULE_PATH");
    std::filesystem::remove_all(dir_);
  }
  // Loads by name and reports which file was chosen, or an empty string when nothing loaded. The
  // module is freed again, so that the next call searches anew instead of meeting a copy this one
  // kept loaded.
  std::string LoadedPath(const char* name) {
    HMODULE module = LoadLibraryA(name);
    if (!module) return {};
    char buf[PATH_MAX];
    // The argument call fills buf and gives the length before the string copies from it.
    std::string path(buf, GetModuleFileNameA(module, buf, sizeof(buf)));
    FreeLibrary(module);
    return path;
  }
  std::filesystem::path dir_;
  bool hadOld_ = false;
  std::string old_;
};

// A bare name: the folders of HVP_MODULE_PATH in order, then the program's folder (where the
// ordinal module is built), then the system's search.
TEST_F(ModuleSearchTest, BareNamesFollowTheSearchPath) {
  // Resolved first, because the path reported for a loaded module is compared with it as text.
  const std::string built = RealPath(HVP_KERNEL_ORDINAL_MODULE_PATH);
  const std::string name = built.substr(built.rfind('/') + 1);
  std::filesystem::copy_file(built, dir_ / "second" / name);
  const std::string second = RealPath((dir_ / "second" / name).c_str());

  unsetenv("HVP_MODULE_PATH");
  EXPECT_EQ(built, LoadedPath(name.c_str()));
  // The leading colon and the double colon make empty entries, which must not end the search. The
  // folder first holds no such file yet, so second supplies it, ahead of the program's folder.
  setenv("HVP_MODULE_PATH", (":" + (dir_ / "first").string() + "::" + (dir_ / "second").string()).c_str(), 1);
  EXPECT_EQ(second, LoadedPath(name.c_str()));
  // A folder of that name is no module: the search goes on.
  std::filesystem::create_directories(dir_ / "first" / name);
  EXPECT_EQ(second, LoadedPath(name.c_str()));

  SetLastError(0);
  EXPECT_EQ(nullptr, LoadLibraryA("hvp_no_such_module.ocx"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
  // The system's libraries are still found by their names.
  EXPECT_FALSE(LoadedPath("libm.so.6").empty());
}

// A module that loads a bare name finds the file beside itself before the one beside the program.
TEST_F(ModuleSearchTest, AModuleFindsBareNamesBesideItself) {
  // With the variable unset, only the asking module's folder and the program's folder compete, and
  // both hold a file of this name.
  unsetenv("HVP_MODULE_PATH");
  const std::string built = RealPath(HVP_KERNEL_ORDINAL_MODULE_PATH);
  const std::string name = built.substr(built.rfind('/') + 1);
  const std::filesystem::path asking = dir_ / "first" / "asking.so";
  std::filesystem::copy_file(HVP_KERNEL_TEST_MODULE_PATH, asking);
  std::filesystem::copy_file(built, dir_ / "first" / name);
  HMODULE module = LoadLibraryA(asking.c_str());
  ASSERT_NE(nullptr, module);
  // The load must be called from the copied module's code, because the folder searched first is
  // that of the caller. Calling LoadLibraryA here would make the test program the caller.
  auto load = GetProcAddressAs<HMODULE (*)(const char*)>(module, "HvpKernelTestLoad");
  ASSERT_NE(nullptr, load);
  HMODULE found = load(name.c_str());
  ASSERT_NE(nullptr, found);
  char buf[PATH_MAX];
  EXPECT_EQ(RealPath((dir_ / "first" / name).c_str()), std::string(buf, GetModuleFileNameA(found, buf, sizeof(buf))));
  EXPECT_EQ(TRUE, FreeLibrary(found));
  EXPECT_EQ(TRUE, FreeLibrary(module));
}

}  // namespace
