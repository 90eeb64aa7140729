// Resources compiled from a script into this program: strings with LoadStringA's rules, a
// dialog template, an icon; damaged string blocks refused.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel/last_error.h"
#include "platform/kernel/module.h"
#include "platform/user/resources.h"
#include "tests/platform/user/user_test_util.h"

namespace {

HINSTANCE Self() { return GetModuleHandleA(nullptr); }

TEST(Resources, LoadStringRules) {
  char buf[64];
  EXPECT_EQ(LoadStringA(Self(), 1010, buf, sizeof buf), 20);
  EXPECT_STREQ(buf, "Deinterlace Settings");
  EXPECT_EQ(LoadStringA(Self(), 1, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "About");
  // A missing string, in a present block and in an absent one: 0 and an empty buffer.
  std::strcpy(buf, "old");
  EXPECT_EQ(LoadStringA(Self(), 1011, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  std::strcpy(buf, "old");
  EXPECT_EQ(LoadStringA(Self(), 4000, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  // Too small a buffer: cut to fit with its terminator, never in the middle of a character.
  EXPECT_EQ(LoadStringA(Self(), 1010, buf, 6), 5);
  EXPECT_STREQ(buf, "Deint");
  EXPECT_EQ(LoadStringA(Self(), 1017, buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "Grüße");
  EXPECT_EQ(LoadStringA(Self(), 1017, buf, 4), 2);  // "Gr" and not half of the u-umlaut
  EXPECT_STREQ(buf, "Gr");
  EXPECT_EQ(LoadStringA(Self(), 1010, buf, 0), 0);
  EXPECT_EQ(LoadStringA(Self(), 1010, nullptr, 10), 0);
}

TEST(Resources, DialogAndIconFromTheModule) {
  hvp_test::DialogLog log;
  HWND dlg = CreateDialogParamA(Self(), MAKEINTRESOURCEA(100), nullptr, &hvp_test::LoggingDialogProc,
                                reinterpret_cast<LPARAM>(&log));
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(hvp_test::TextOf(GetDlgItem(dlg, 1000)), "From the module");
  HICON icon = reinterpret_cast<HICON>(SendDlgItemMessageA(dlg, 1001, STM_GETICON, 0, 0));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon, LoadIconA(Self(), MAKEINTRESOURCEA(200)));  // one shared handle
  SIZE sz = HvpIconSize(icon);
  EXPECT_EQ(sz.cx, 16);
  RECT r;
  GetWindowRect(GetDlgItem(dlg, 1001), &r);
  EXPECT_EQ(r.right - r.left, 16);
  ShowWindow(dlg, SW_SHOW);
  EXPECT_EQ(HvpScreenPixel(r.left, r.top), RGB(255, 0, 0));
  EXPECT_EQ(HvpScreenPixel(r.left + 1, r.top), RGB(0, 0, 255));
  DestroyWindow(dlg);
  SetLastError(0);
  EXPECT_EQ(CreateDialogParamA(Self(), MAKEINTRESOURCEA(101), nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(LoadIconA(Self(), MAKEINTRESOURCEA(201)), nullptr);
  EXPECT_NE(LoadIconA(nullptr, IDI_INFORMATION), nullptr);
}

TEST(Resources, DamagedStringBlocksAreRefused) {
  std::vector<uint8_t> block;
  for (int i = 0; i < 16; ++i) block.push_back(0), block.push_back(0);
  block[2] = 100;  // string 1 claims a hundred characters that are not there
  std::u16string s;
  EXPECT_FALSE(hvp::user::StringFromBlock(block, 1, &s));
  EXPECT_FALSE(hvp::user::StringFromBlock(block, 5, &s));
  std::vector<uint8_t> shortBlock{1};
  EXPECT_FALSE(hvp::user::StringFromBlock(shortBlock, 0, &s));
  std::vector<hvp::user::CompiledResource> out;
  std::string error;
  EXPECT_FALSE(hvp::user::CompileResourceScript("ICON 3 \"missing.png\"\n", "/nonexistent", &out, &error));
  EXPECT_NE(error.find("missing.png"), std::string::npos);
  EXPECT_FALSE(hvp::user::CompileResourceScript("STRINGTABLE BEGIN 5 \"a\" 5 \"b\" END", ".", &out, &error));
}

}  // namespace
