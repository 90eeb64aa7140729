// Modules: a real shared object loaded, inspected and unloaded, and the test program itself.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/kernel/last_error.h"
#include "platform/kernel/module.h"

namespace {

std::string RealPath(const char* path) {
  char buf[PATH_MAX];
  return realpath(path, buf) ? std::string(buf) : std::string();
}

std::string ExecutablePath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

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
  EXPECT_EQ(module, GetModuleHandleA(path.substr(path.rfind('/') + 1).c_str()));

  char buf[PATH_MAX];
  DWORD n = GetModuleFileNameA(module, buf, sizeof(buf));
  EXPECT_EQ(path.size(), n);
  EXPECT_EQ(path, std::string(buf));
  EXPECT_EQ('/', buf[0]);

  // A second load shares the module; it stays until the last FreeLibrary.
  HMODULE again = LoadLibraryA(HVP_KERNEL_TEST_MODULE_PATH);
  EXPECT_EQ(module, again);
  EXPECT_EQ(TRUE, FreeLibrary(again));
  EXPECT_EQ(module, GetModuleHandleA(HVP_KERNEL_TEST_MODULE_PATH));
  EXPECT_EQ(TRUE, FreeLibrary(module));
  EXPECT_EQ(nullptr, GetModuleHandleA(HVP_KERNEL_TEST_MODULE_PATH));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
  EXPECT_EQ(0u, GetModuleFileNameA(module, buf, sizeof(buf)));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_EQ(FALSE, FreeLibrary(module));
}

TEST(ModuleTest, MainExecutable) {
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
    std::string buf(c.size + 8, '#');
    SetLastError(0);
    EXPECT_EQ(c.returned, GetModuleFileNameA(nullptr, buf.data(), c.size));
    EXPECT_EQ(c.text, std::string(buf.c_str()));
    EXPECT_EQ('#', buf[c.size]);  // nothing beyond the buffer
    EXPECT_EQ(c.insufficient ? static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER) : 0u, GetLastError());
  }
  char one;
  EXPECT_EQ(0u, GetModuleFileNameA(nullptr, &one, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
}

}  // namespace
