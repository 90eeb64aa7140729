// Shared pieces of the settings page's tests: the page hosted as a frame hosts it, over a filter of
// the module's class table that starts from the default settings, and the gestures a person makes
// on it (clicks on lines of the list, a pick in the drop-down list, replacing an edit's text key
// by key), with readers for what the page shows.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "interfaces/hvp_deinterlace.h"
#include "interfaces/module_guids.h"
#include "interfaces/settings_key.h"
#include "pages/resource_ids.h"
#include "platform/registry/registry.h"
#include "platform/user/display.h"
#include "tests/pages/page_host.h"

namespace settingspage_test {

using namespace pageres;

// A filter's segment as a test sets it up or reads it back through IHVPDeinterlace.
struct FilterSegment {
  LONG h = 0, m = 0, s = 0, ms = 0;
  LONGLONG frame = 0;
  SEGMENT_OPERATION_MODE mode = MODE_DEINTERLACE_PATTERN;
  LONG pre = 1, ign = 1, deint = 1;
  VARIANT_BOOL deintPreamble = VARIANT_TRUE;
  LONG data = 0;
};

inline bool operator==(const FilterSegment& a, const FilterSegment& b) {
  return a.h == b.h && a.m == b.m && a.s == b.s && a.ms == b.ms && a.frame == b.frame && a.mode == b.mode &&
         a.pre == b.pre && a.ign == b.ign && a.deint == b.deint && a.deintPreamble == b.deintPreamble &&
         a.data == b.data;
}
inline std::ostream& operator<<(std::ostream& o, const FilterSegment& f) {
  return o << "{" << f.h << ":" << f.m << ":" << f.s << "." << f.ms << " frame " << f.frame << " mode " << f.mode
           << " " << f.pre << "/" << f.ign << "/" << f.deint << " preamble " << f.deintPreamble << " data " << f.data
           << "}";
}

// Appends a segment to the filter; in time format its start is set as a time, else as a frame.
inline void AddFilterSegment(IHVPDeinterlace* d, const FilterSegment& f, bool asTime = true) {
  LONG n = 0;
  d->get_SegmentsCount(&n);
  ASSERT_EQ(S_OK, d->AddSegment(n));
  ASSERT_EQ(S_OK, d->SetSegmentOperationMode(n, f.mode));
  ASSERT_EQ(S_OK, d->SetSegmentPattern(n, f.pre, f.ign, f.deint, f.deintPreamble));
  ASSERT_EQ(S_OK, d->SetSegmentData(n, f.data));
  if (asTime) {
    ASSERT_EQ(S_OK, d->SetSegmentStartTime(n, f.h, f.m, f.s, f.ms));
  } else {
    ASSERT_EQ(S_OK, d->SetSegmentStartFrame(n, f.frame));
  }
}

inline std::vector<FilterSegment> FilterSegments(IHVPDeinterlace* d) {
  LONG n = 0;
  d->get_SegmentsCount(&n);
  std::vector<FilterSegment> out;
  for (LONG i = 0; i < n; ++i) {
    FilterSegment f;
    d->GetSegmentStartTime(i, &f.h, &f.m, &f.s, &f.ms);
    d->GetSegmentStartFrame(i, &f.frame);
    d->GetSegmentOperationMode(i, &f.mode);
    d->GetSegmentPattern(i, &f.pre, &f.ign, &f.deint, &f.deintPreamble);
    d->GetSegmentData(i, &f.data);
    out.push_back(f);
  }
  return out;
}

// The page over a fresh filter: the stored settings are forgotten first, so the filter starts
// from the defaults (a filter stores its settings in the test's registry when it goes).
class SettingsPageTest : public ::testing::Test {
 public:
  void SetUp() override {
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSettingsRegistryKey);
    host_ = std::make_unique<pagehost::PageHost>(CLSID_DeinterlacePropertyPage);
    ASSERT_NE(host_->page(), nullptr);
    ASSERT_EQ(S_OK, host_->filter()->QueryInterface(IID_IHVPDeinterlace, reinterpret_cast<void**>(&filter_)));
  }
  void TearDown() override {
    host_.reset();
    if (filter_) filter_->Release();
  }

  void Open() {
    ASSERT_EQ(S_OK, host_->Connect());
    ASSERT_EQ(S_OK, host_->Activate());
    ASSERT_NE(host_->dialog(), nullptr);
  }
  // The frame deactivates the page and activates it again (another tab, then this one).
  void Reactivate() {
    ASSERT_EQ(S_OK, host_->Deactivate());
    ASSERT_EQ(S_OK, host_->Activate());
  }

  pagehost::PageHost& host() { return *host_; }
  IHVPDeinterlace* filter() { return filter_; }
  HWND dlg() { return host_->dialog(); }

  bool Checked(int id) { return IsDlgButtonChecked(dlg(), id) == BST_CHECKED; }
  bool Enabled(int id) { return IsWindowEnabled(host_->control(id)) != FALSE; }
  std::string Text(int id) { return host_->text(id); }
  std::vector<DWORD>& Status() { return host_->site().statusChanges; }

  // The list box's lines, the empty last one included.
  std::vector<std::string> Lines() {
    HWND list = host_->control(kSegmentList);
    std::vector<std::string> out;
    const auto n = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      char buf[256] = {};
      SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
      out.push_back(buf);
    }
    return out;
  }
  int SelectedLine() {
    return static_cast<int>(SendMessageA(host_->control(kSegmentList), LB_GETCURSEL, 0, 0));
  }
  // A click on a line of the segment list.
  void ClickLine(int line) {
    HWND list = host_->control(kSegmentList);
    const auto top = static_cast<int>(SendMessageA(list, LB_GETTOPINDEX, 0, 0));
    const auto height = static_cast<int>(SendMessageA(list, LB_GETITEMHEIGHT, 0, 0));
    POINT p{4, (line - top) * height + height / 2 + 1};
    ClientToScreen(list, &p);
    HvpInjectClick(p.x, p.y);
    host_->pump();
  }
  // Opens the drop-down list with a click and clicks one of its lines.
  void PickTimeFormat(int line) {
    host_->click(kTimeFormat);
    RECT combo;
    GetWindowRect(host_->control(kTimeFormat), &combo);
    POINT below{combo.left + 8, combo.bottom + 3};
    HWND popup = WindowFromPoint(below);
    ASSERT_NE(popup, nullptr);
    ASSERT_NE(popup, host_->control(kTimeFormat));
    RECT r;
    GetWindowRect(popup, &r);
    const int rowHeight = (r.bottom - r.top - 2) / 2;
    HvpInjectClick(r.left + 8, r.top + 1 + rowHeight * line + rowHeight / 2);
    host_->pump();
  }
  // Replaces an edit's text as a person does: a click into it, Ctrl+A, then the new text typed
  // one key at a time (an empty text: Delete).
  void TypeInto(int id, const char* text) {
    host_->click(id);
    HvpInjectKey(VK_CONTROL, true);
    HvpInjectKeyPress('A');
    HvpInjectKey(VK_CONTROL, false);
    host_->pump();
    if (*text) {
      host_->type(text);
    } else {
      host_->key(VK_DELETE);
    }
  }

  std::unique_ptr<pagehost::PageHost> host_;
  IHVPDeinterlace* filter_ = nullptr;
};

}  // namespace settingspage_test
