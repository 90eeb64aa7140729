// The About page as a person uses it: the product line, the link line's colour, the hand pointer
// while over the link, a press and release on it opening the maker's page once (recorded by the
// opener), F1, and its picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "interfaces/module_guids.h"
#include "pages/about_page.h"
#include "pages/help_lookup.h"
#include "pages/resource_ids.h"
#include "platform/com/task_mem.h"
#include "platform/kernel/message_box.h"
#include "platform/registry/registry.h"
#include "platform/user/display.h"
#include "tests/pages/page_host.h"

namespace {

using pageres::kAboutLink;
using pageres::kAboutNotice;
using pageres::kAboutProductLine;

constexpr char kName[] = "HALO Video Deinterlace Filter (2.0)";

struct Box {
  std::string text, caption;
};
std::vector<Box>& Boxes() {
  static std::vector<Box> b;
  return b;
}
int RecordBox(HWND, const char* text, const char* caption, UINT) {
  Boxes().push_back({text, caption});
  return IDOK;
}

// An object that is no filter (no IBaseFilter).
class CPlainObject : public CUnknown {
 public:
  CPlainObject() : CUnknown("plain", nullptr) {}
};

std::string Cursor() {
  const char* name = HvpCursorName(GetCursor());
  return name ? name : "(other)";
}

class AboutPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Boxes().clear();
    m_oldSink = SetMessageBoxSink(RecordBox);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kHelpPathKey);
    ASSERT_EQ(S_OK, m_host.Connect());
    ASSERT_EQ(S_OK, m_host.Activate());
  }
  void TearDown() override { SetMessageBoxSink(m_oldSink); }

  // A point of the page outside every control (right of the link line).
  POINT Beside(int id) {
    RECT r;
    GetWindowRect(m_host.control(id), &r);
    return POINT{r.right + 10, (r.top + r.bottom) / 2};
  }

  pagehost::OpenerRecord m_opener;
  pagehost::PageHost m_host{CLSID_DeinterlaceAboutPage};
  MessageBoxSink m_oldSink = nullptr;
};

TEST_F(AboutPageTest, ShowsTheFilterNameAndOpensTheLinkOnceOnPressAndRelease) {
  EXPECT_EQ(kName, m_host.text(kAboutProductLine));
  EXPECT_EQ("Copyright (C) HALO Systems, Inc.", m_host.text(kAboutNotice));
  m_host.click(kAboutLink);
  std::vector<std::string> opened = m_opener.opened();
  ASSERT_EQ(1u, opened.size());
  EXPECT_EQ(std::string(kAboutLinkBaseAddress) + kName + "&Dest=/video-codec.htm", opened[0]);
  EXPECT_EQ(0u, opened[0].find("https://www.halosys.com/"));
  EXPECT_NE(std::string::npos, opened[0].find("?SrcOrigin=HALO Video Deinterlace Filter (2.0)&Dest="));
}

TEST_F(AboutPageTest, PressOnTheLinkAndReleaseElsewhereOpensNothing) {
  const POINT link = m_host.centre(kAboutLink);
  // Released over another line of the page, then over the page beside the link.
  for (POINT elsewhere : {m_host.centre(kAboutProductLine), Beside(kAboutLink)}) {
    m_host.press(link);
    m_host.pointerTo(elsewhere);
    m_host.release(elsewhere);
    m_host.pointerTo(link);
  }
  EXPECT_TRUE(m_opener.opened().empty());
  // Moving back onto the link and releasing there without a press of its own opens nothing.
  m_host.release(link);
  EXPECT_TRUE(m_opener.opened().empty());
  m_host.press(link);
  m_host.release(link);
  EXPECT_EQ(1u, m_opener.opened().size());
}

TEST_F(AboutPageTest, TheHandShowsOverTheLinkOnlyAndThePreviousPointerComesBack) {
  m_host.pointerTo(m_host.centre(kAboutProductLine));
  SetCursor(LoadCursorA(nullptr, IDC_CROSS));
  const std::string before = Cursor();
  m_host.pointerTo(kAboutLink);
  EXPECT_EQ("hand", Cursor());
  // Moving within the link keeps it.
  POINT p = m_host.centre(kAboutLink);
  m_host.pointerTo(POINT{p.x + 5, p.y});
  EXPECT_EQ("hand", Cursor());
  m_host.pointerTo(Beside(kAboutLink));
  EXPECT_EQ(before, Cursor());
  m_host.pointerTo(kAboutLink);
  EXPECT_EQ("hand", Cursor());
  m_host.pointerTo(m_host.centre(kAboutNotice));
  EXPECT_EQ(before, Cursor());
}

TEST_F(AboutPageTest, TheLinkLineIsBlueAndTheOtherLinesAreNot) {
  auto hasColour = [](HWND h, COLORREF colour) {
    RECT r;
    GetWindowRect(h, &r);
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if (HvpScreenPixel(x, y) == colour) return true;
    return false;
  };
  m_host.pump();
  EXPECT_TRUE(hasColour(m_host.control(kAboutLink), RGB(0, 0, 230)));
  EXPECT_FALSE(hasColour(m_host.control(kAboutProductLine), RGB(0, 0, 230)));
  EXPECT_TRUE(hasColour(m_host.control(kAboutProductLine), GetSysColor(COLOR_WINDOWTEXT)));
  // The link's background is the page's face, not a box of its own.
  RECT r;
  GetWindowRect(m_host.control(kAboutLink), &r);
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), HvpScreenPixel(r.left + 1, r.top + 1));
}

TEST_F(AboutPageTest, TheProductLineIsRewrittenWhenThePageIsShownOrHidden) {
  SetDlgItemTextA(m_host.dialog(), kAboutProductLine, "changed");
  ASSERT_EQ(S_OK, m_host.page()->Show(SW_HIDE));
  EXPECT_EQ(kName, m_host.text(kAboutProductLine));
  SetDlgItemTextA(m_host.dialog(), kAboutProductLine, "changed");
  ASSERT_EQ(S_OK, m_host.page()->Show(SW_SHOW));
  EXPECT_EQ(kName, m_host.text(kAboutProductLine));
}

// Nothing on the page takes the focus: F1 reaches the frame, whose hook answers it.
TEST_F(AboutPageTest, F1SaysCantFindHelpFileWithoutAHelpPathThroughTheFrameHook) {
  m_host.click(kAboutNotice);
  m_host.key(VK_F1);
  ASSERT_EQ(1u, Boxes().size());
  EXPECT_EQ("Can't find help file.", Boxes()[0].text);
  EXPECT_EQ(kName, Boxes()[0].caption);
  EXPECT_EQ(0, m_host.hostFrame().helpReceived());
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(&FrameHelpProc), GetWindowLongPtrA(m_host.frame(), GWLP_WNDPROC));
  ASSERT_EQ(S_OK, m_host.Deactivate());
  m_host.key(VK_F1);
  EXPECT_EQ(1u, Boxes().size());
  EXPECT_EQ(1, m_host.hostFrame().helpReceived());
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(pagehost::HostFrame::OwnProc()),
            GetWindowLongPtrA(m_host.frame(), GWLP_WNDPROC));
  // Apply never has anything to do.
  EXPECT_EQ(S_FALSE, m_host.page()->IsPageDirty());
  EXPECT_EQ(S_OK, m_host.Apply());
}

TEST_F(AboutPageTest, RendersToAPicture) {
  const char* dir = std::getenv("HVP_TEST_PNG_DIR");
  std::filesystem::path png = std::filesystem::path(dir ? dir : ::testing::TempDir()) / "about_page.png";
  ASSERT_TRUE(HvpRenderWindowToPng(m_host.dialog(), png.c_str()));
  EXPECT_GT(std::filesystem::file_size(png), 1000u);
  if (!dir) std::filesystem::remove(png);
}

// A filter that does not give its name: the default product line, the link built from it, an
// empty help name.
TEST(AboutPageWithoutName, UsesTheDefaultProductName) {
  pagehost::OpenerRecord opener;
  pagehost::PageHost host(CLSID_DeinterlaceAboutPage);
  IUnknown* plain = nullptr;
  ASSERT_EQ(S_OK, QueryNewObject(new CPlainObject, IID_IUnknown, reinterpret_cast<void**>(&plain)));
  ASSERT_EQ(S_OK, host.Connect(plain));
  ASSERT_EQ(S_OK, host.Activate());
  EXPECT_EQ(kAboutDefaultProductName, host.text(kAboutProductLine));
  host.click(kAboutLink);
  std::vector<std::string> opened = opener.opened();
  ASSERT_EQ(1u, opened.size());
  EXPECT_EQ(std::string(kAboutLinkBaseAddress) + kAboutDefaultProductName + kAboutLinkDest, opened[0]);
  PROPPAGEINFO info{};
  ASSERT_EQ(S_OK, host.page()->GetPageInfo(&info));
  EXPECT_EQ(std::u16string(u".htm"), std::u16string(info.pszHelpFile));
  CoTaskMemFree(info.pszTitle);
  CoTaskMemFree(info.pszHelpFile);
  ASSERT_EQ(S_OK, host.Deactivate());
  ASSERT_EQ(S_OK, host.Disconnect());
  plain->Release();
}

}  // namespace
