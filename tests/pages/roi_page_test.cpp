// The ROI page driven as a person uses it: keys typed one at a time into its edges, the enable
// boxes clicked, Apply; the filter (from the module's class table, in real graphs where its input
// must be connected) shows what reached it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "pages/resource_ids.h"
#include "pages/roi_page.h"
#include "platform/com/activation.h"
#include "tests/pages/page_host.h"
#include "tests/pages/roi_io_support.h"

using namespace pageres;
using pagehost::PageHost;
using roiio::Rect;

namespace {

TEST(ClampEditValue, TheRule) {
  struct Case {
    LONG v, min, max;
    EditClamp want;
  } cases[] = {
      {150, 0, 99, {99, true}},    // above the maximum
      {99, 0, 99, {99, false}},    // at the maximum: kept as typed
      {5, 100, 640, {100, true}},  // below the minimum
      {100, 100, 640, {100, true}},  // at the minimum: written back too
      {0, 0, 99, {0, true}},       // empty or zero: the minimum at once
      {0, 21, 480, {21, true}},
      {37, 0, 99, {37, false}},
      {-5, 0, 99, {0, true}},      // signed: a value beyond 2^31 counts as below
      {1000, 100, 640, {640, true}},
  };
  for (const Case& c : cases) {
    const EditClamp got = ClampEditValue(c.v, c.min, c.max);
    EXPECT_EQ(c.want.value, got.value) << c.v << " in " << c.min << ".." << c.max;
    EXPECT_EQ(c.want.rewrite, got.rewrite) << c.v << " in " << c.min << ".." << c.max;
  }
}

TEST(PageFrameSize, UnconnectedAndTopDown) {
  EXPECT_EQ(640, PageFrameWidth(-1));
  EXPECT_EQ(720, PageFrameWidth(720));
  EXPECT_EQ(480, PageFrameHeight(-1));
  EXPECT_EQ(576, PageFrameHeight(576));
  EXPECT_EQ(240, PageFrameHeight(-240));  // top-down rows: the magnitude
  EXPECT_EQ(INT32_MAX, PageFrameHeight(INT32_MIN));
}

class RoiPage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    roiio::ForgetStoredSettings();
    host_ = std::make_unique<PageHost>(CLSID_DeinterlaceROIPage);
    deint_ = roiio::Deint(host_->filter());
  }
  void TearDown() override {
    deint_ = nullptr;
    host_.reset();
    CoUninitialize();
  }
  // The filter's region before the page connects (the page reads it then).
  void Start(Rect roi) {
    roiio::SetRoi(deint_.get(), roi);
    ASSERT_EQ(roi, roiio::Roi(deint_.get()));
    ASSERT_EQ(S_OK, host_->Connect());
    ASSERT_EQ(S_OK, host_->Activate());
  }
  LONG Range(int spin) { return static_cast<LONG>(SendMessageA(host_->control(spin), UDM_GETRANGE, 0, 0)); }

  std::unique_ptr<PageHost> host_;
  ComPtr<IHVPDeinterlace> deint_;
};

TEST_F(RoiPage, ShowsTheFilterRegionAndProtectedArea) {
  roiio::SetProtected(deint_.get(), {5, 6, 50, 60});
  deint_->put_EnableProtectedArea(VARIANT_TRUE);
  Start({10, 20, 300, 200});
  EXPECT_EQ("10", host_->text(kROILeft));
  EXPECT_EQ("20", host_->text(kROITop));
  EXPECT_EQ("300", host_->text(kROIRight));
  EXPECT_EQ("200", host_->text(kROIBottom));
  EXPECT_EQ("5", host_->text(kProtectedLeft));
  EXPECT_EQ("6", host_->text(kProtectedTop));
  EXPECT_EQ("50", host_->text(kProtectedRight));
  EXPECT_EQ("60", host_->text(kProtectedBottom));
  // The defaults: the region off, the protected area as set on.
  EXPECT_EQ(BST_UNCHECKED, IsDlgButtonChecked(host_->dialog(), kEnableROI));
  EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(host_->dialog(), kEnableProtected));
  for (int id : {kROILeft, kROITop, kROIRight, kROIBottom, kROILeftSpin, kROIBottomSpin})
    EXPECT_FALSE(IsWindowEnabled(host_->control(id))) << id;
  for (int id : {kProtectedLeft, kProtectedTop, kProtectedRight, kProtectedBottom, kProtectedLeftSpin,
                 kProtectedBottomSpin})
    EXPECT_TRUE(IsWindowEnabled(host_->control(id))) << id;
  EXPECT_TRUE(host_->site().statusChanges.empty());  // nothing to report on a first activation
  EXPECT_EQ(S_FALSE, host_->page()->IsPageDirty());
}

// Keys typed one at a time into one edge, each step with the text and caret it leaves.
struct TypingStep {
  enum Action { SelectAll, Type, Clear, Paste } action;
  const char* keys;
  const char* text;  // the edit afterwards
};
struct TypingCase {
  const char* name;
  Rect start;
  int edit;
  std::vector<TypingStep> steps;
  Rect applied;  // what the filter holds after Apply
};

TEST_F(RoiPage, EveryKeystrokeIsLimitedAtOnce) {
  // The region is enabled, so the edges can be typed into; no input pin: edges up to 640 x 480.
  const TypingCase cases[] = {
      {"150 into left, right at 100", {0, 0, 100, 100}, kROILeft,
       {{TypingStep::SelectAll, "", "0"}, {TypingStep::Type, "1", "1"}, {TypingStep::Type, "5", "15"},
        {TypingStep::Type, "0", "99"}},
       {99, 0, 100, 100}},
      {"5 then 0 into the selected right, left at 99", {99, 0, 200, 100}, kROIRight,
       {{TypingStep::SelectAll, "", "200"}, {TypingStep::Type, "5", "100"}, {TypingStep::Type, "0", "640"}},
       {99, 0, 640, 100}},
      {"50 at once into right, left at 99", {99, 0, 200, 100}, kROIRight,
       {{TypingStep::Paste, "50", "100"}}, {99, 0, 100, 100}},
      {"top cleared", {0, 20, 100, 100}, kROITop, {{TypingStep::Clear, "", "0"}}, {0, 0, 100, 100}},
      {"bottom cleared, top at 20", {0, 20, 100, 100}, kROIBottom, {{TypingStep::Clear, "", "21"}},
       {0, 20, 100, 21}},
      {"bottom above the unconnected height", {0, 20, 100, 100}, kROIBottom,
       {{TypingStep::SelectAll, "", "100"}, {TypingStep::Type, "9", "21"}, {TypingStep::Type, "9", "219"},
        {TypingStep::Type, "9", "480"}},
       {0, 20, 100, 480}},
  };
  for (const TypingCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    deint_->put_EnableROI(VARIANT_TRUE);
    Start(c.start);
    for (const TypingStep& s : c.steps) {
      switch (s.action) {
        case TypingStep::SelectAll:
          roiio::SelectAll(*host_, c.edit);
          break;
        case TypingStep::Type:
          host_->type(s.keys);
          break;
        case TypingStep::Clear:
          roiio::Clear(*host_, c.edit);
          break;
        case TypingStep::Paste:
          roiio::PasteOver(*host_, c.edit, s.keys);
          break;
      }
      EXPECT_EQ(s.text, host_->text(c.edit)) << "after " << s.keys;
      if (s.action != TypingStep::SelectAll) {
        // The caret after the text, no selection: the next key goes on from there.
        const DWORD end = static_cast<DWORD>(std::string(s.text).size());
        EXPECT_EQ(std::make_pair(end, end), roiio::Selection(*host_, c.edit)) << "after " << s.keys;
      }
    }
    EXPECT_EQ(S_OK, host_->page()->IsPageDirty());
    EXPECT_EQ(roiio::Rect(c.start), roiio::Roi(deint_.get())) << "nothing reaches the filter before Apply";
    EXPECT_EQ(S_OK, host_->Apply());
    EXPECT_EQ(c.applied, roiio::Roi(deint_.get()));
  }
}

TEST_F(RoiPage, ArrowKeyStepsTheEdgeAndTheRowLimitsIt) {
  deint_->put_EnableROI(VARIANT_TRUE);
  Start({98, 0, 100, 100});
  host_->click(kROILeft);
  host_->key(VK_UP);
  EXPECT_EQ("99", host_->text(kROILeft));
  host_->key(VK_UP);  // 100 is not below the right edge
  EXPECT_EQ("99", host_->text(kROILeft));
  ASSERT_EQ(S_OK, host_->Apply());
  EXPECT_EQ((Rect{99, 0, 100, 100}), roiio::Roi(deint_.get()));
}

TEST_F(RoiPage, EnableBoxesSwitchTheirEdgesOnly) {
  deint_->put_EnableROI(VARIANT_TRUE);
  Start({0, 0, 100, 100});
  const int region[] = {kROILeft, kROITop, kROIRight, kROIBottom,
                        kROILeftSpin, kROITopSpin, kROIRightSpin, kROIBottomSpin};
  const int area[] = {kProtectedLeft, kProtectedTop, kProtectedRight, kProtectedBottom,
                      kProtectedLeftSpin, kProtectedTopSpin, kProtectedRightSpin, kProtectedBottomSpin};
  for (int id : region) EXPECT_TRUE(IsWindowEnabled(host_->control(id))) << id;
  for (int id : area) EXPECT_FALSE(IsWindowEnabled(host_->control(id))) << id;

  host_->click(kEnableROI);
  EXPECT_EQ(BST_UNCHECKED, IsDlgButtonChecked(host_->dialog(), kEnableROI));
  for (int id : region) EXPECT_FALSE(IsWindowEnabled(host_->control(id))) << id;
  for (int id : area) EXPECT_FALSE(IsWindowEnabled(host_->control(id))) << id;
  EXPECT_EQ(std::vector<DWORD>{PROPPAGESTATUS_DIRTY}, host_->site().statusChanges);
  EXPECT_EQ(S_OK, host_->page()->IsPageDirty());

  host_->click(kEnableProtected);
  for (int id : area) EXPECT_TRUE(IsWindowEnabled(host_->control(id))) << id;
  for (int id : region) EXPECT_FALSE(IsWindowEnabled(host_->control(id))) << id;

  ASSERT_EQ(S_OK, host_->Apply());
  VARIANT_BOOL roi = 1, area_on = 0;
  deint_->get_EnableROI(&roi);
  deint_->get_EnableProtectedArea(&area_on);
  EXPECT_EQ(VARIANT_FALSE, roi);
  EXPECT_EQ(VARIANT_TRUE, area_on);
  EXPECT_EQ(S_FALSE, host_->page()->IsPageDirty());
}

TEST_F(RoiPage, ApplyWritesRightBeforeLeftAndBottomBeforeTop) {
  deint_->put_EnableROI(VARIANT_TRUE);
  deint_->put_EnableProtectedArea(VARIANT_TRUE);
  Start({500, 300, 600, 400});
  // A new region entirely left of and above the old one, each edge pasted at once.
  roiio::PasteOver(*host_, kROILeft, "100");
  roiio::PasteOver(*host_, kROIRight, "200");
  roiio::PasteOver(*host_, kROITop, "50");
  roiio::PasteOver(*host_, kROIBottom, "250");
  roiio::PasteOver(*host_, kProtectedRight, "90");
  roiio::PasteOver(*host_, kProtectedBottom, "80");
  roiio::PasteOver(*host_, kProtectedLeft, "30");
  roiio::PasteOver(*host_, kProtectedTop, "40");
  EXPECT_EQ("200", host_->text(kROIRight));
  EXPECT_EQ("250", host_->text(kROIBottom));
  ASSERT_EQ(S_OK, host_->Apply());
  // The filter limits the right edge against the old left edge (500) and the bottom against the
  // old top (300): written first, they come out one past those; left and top then go through.
  EXPECT_EQ((Rect{100, 50, 501, 301}), roiio::Roi(deint_.get()));
  EXPECT_EQ((Rect{30, 40, 90, 80}), roiio::Protected(deint_.get()));
}

TEST_F(RoiPage, UnappliedEditsSurviveDeactivation) {
  deint_->put_EnableROI(VARIANT_TRUE);
  Start({0, 0, 100, 100});
  roiio::PasteOver(*host_, kROIRight, "321");
  ASSERT_EQ(S_OK, host_->Deactivate());
  host_->site().statusChanges.clear();
  ASSERT_EQ(S_OK, host_->Activate());
  EXPECT_EQ("321", host_->text(kROIRight));
  EXPECT_EQ(std::vector<DWORD>{PROPPAGESTATUS_DIRTY}, host_->site().statusChanges);
  ASSERT_EQ(S_OK, host_->Apply());
  ASSERT_EQ(S_OK, host_->Deactivate());
  host_->site().statusChanges.clear();
  ASSERT_EQ(S_OK, host_->Activate());
  EXPECT_TRUE(host_->site().statusChanges.empty());
  EXPECT_EQ((Rect{0, 0, 321, 100}), roiio::Roi(deint_.get()));
}

TEST_F(RoiPage, InfoLineExplainsTheEdgesNotTheirUpDowns) {
  deint_->put_EnableROI(VARIANT_TRUE);
  deint_->put_EnableProtectedArea(VARIANT_TRUE);
  Start({0, 0, 100, 100});
  host_->pointerTo(kROILeft);
  EXPECT_EQ("ROI Left.", host_->text(kInfoLine));
  host_->pointerTo(kROILeftSpin);
  EXPECT_EQ("", host_->text(kInfoLine));
  host_->pointerTo(kProtectedBottom);
  EXPECT_EQ("The bottom boundary of the protected area.", host_->text(kInfoLine));
  // Drawn in the info colour (the glyphs' edges are blended with the face colour).
  RECT r{};
  GetWindowRect(host_->control(kInfoLine), &r);
  bool blue = false;
  for (int y = r.top; y < r.bottom && !blue; ++y)
    for (int x = r.left; x < r.right && !blue; ++x) {
      const COLORREF c = HvpScreenPixel(x, y);
      blue = GetRValue(c) < 40 && GetGValue(c) < 40 && GetBValue(c) > 180;
    }
  EXPECT_TRUE(blue);
}

TEST_F(RoiPage, RefusesAnObjectWithoutTheFilterInterfaces) {
  ComPtr<IUnknown> graph;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   graph.PutVoid()));
  EXPECT_EQ(E_NOINTERFACE, host_->Connect(graph.get()));
}

// The up-down ranges follow the filter's input: no pin yet, a pin not connected, a connection
// (bottom-up and top-down), and the edges' limits with them.
class RoiPageRanges : public RoiPage {
 protected:
  void ExpectRanges(LONG width, LONG height) {
    for (int spin : {kROILeftSpin, kROIRightSpin, kProtectedLeftSpin, kProtectedRightSpin})
      EXPECT_EQ(MAKELONG(width, 0), Range(spin)) << spin;
    for (int spin : {kROITopSpin, kROIBottomSpin, kProtectedTopSpin, kProtectedBottomSpin})
      EXPECT_EQ(MAKELONG(height, 0), Range(spin)) << spin;
  }
  // Types a large number into the right and bottom edges: they stop at the frame.
  void ExpectEdgeLimits(const char* width, const char* height) {
    roiio::PasteOver(*host_, kROIRight, "9999");
    roiio::PasteOver(*host_, kROIBottom, "9999");
    roiio::PasteOver(*host_, kProtectedRight, "9999");
    roiio::PasteOver(*host_, kProtectedBottom, "9999");
    EXPECT_EQ(width, host_->text(kROIRight));
    EXPECT_EQ(height, host_->text(kROIBottom));
    EXPECT_EQ(width, host_->text(kProtectedRight));
    EXPECT_EQ(height, host_->text(kProtectedBottom));
  }
};

TEST_F(RoiPageRanges, NoInputPinYet) {
  deint_->put_EnableROI(VARIANT_TRUE);
  deint_->put_EnableProtectedArea(VARIANT_TRUE);
  Start({0, 0, 1000, 1200});
  ExpectRanges(1600, 1600);
  EXPECT_EQ(MAKELONG(1000, 0), SendMessageA(host_->control(kROIRightSpin), UDM_GETPOS, 0, 0));
  EXPECT_EQ(MAKELONG(1200, 0), SendMessageA(host_->control(kROIBottomSpin), UDM_GETPOS, 0, 0));
  ExpectEdgeLimits("640", "480");  // typing limits by the input, which reports no size
}

TEST_F(RoiPageRanges, InputPinNotConnected) {
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(S_OK, host_->filter()->QueryInterface(IID_IBaseFilter, filter.PutVoid()));
  ComPtr<IPin> in;
  ASSERT_EQ(S_OK, filter->FindPin(u"In", &in));  // the pins come with the first request
  deint_->put_EnableROI(VARIANT_TRUE);
  deint_->put_EnableProtectedArea(VARIANT_TRUE);
  Start({0, 0, 100, 100});
  ExpectRanges(640, 480);
  ExpectEdgeLimits("640", "480");
}

TEST_F(RoiPageRanges, ConnectedInputBottomUpAndTopDown) {
  for (LONG height : {288, -240}) {
    SCOPED_TRACE(height);
    TearDown();
    SetUp();
    roiio::InputGraph graph(host_->filter(), 352, height);
    VARIANT_BOOL connected = 0;
    ASSERT_EQ(S_OK, deint_->get_IsHALOInputPinConnected(&connected));
    ASSERT_EQ(VARIANT_TRUE, connected);
    deint_->put_EnableROI(VARIANT_TRUE);
    deint_->put_EnableProtectedArea(VARIANT_TRUE);
    Start({0, 0, 100, 100});
    const LONG rows = height < 0 ? -height : height;
    ExpectRanges(352, rows);
    ExpectEdgeLimits("352", std::to_string(rows).c_str());
    ASSERT_EQ(S_OK, host_->Apply());
    EXPECT_EQ((Rect{0, 0, 352, rows}), roiio::Roi(deint_.get()));
    EXPECT_EQ((Rect{0, 0, 352, rows}), roiio::Protected(deint_.get()));
  }
}

TEST_F(RoiPage, RendersToPng) {
  deint_->put_EnableROI(VARIANT_TRUE);
  Start({16, 8, 704, 472});
  host_->pointerTo(kROIRight);
  const std::string path = ::testing::TempDir() + "roi_page_" + std::to_string(getpid()) + ".png";
  ASSERT_TRUE(HvpRenderWindowToPng(host_->dialog(), path.c_str()));
  EXPECT_GT(std::filesystem::file_size(path), 0u);
  std::filesystem::remove(path);
}

}  // namespace
