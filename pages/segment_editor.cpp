/*
 * Keeps an ordered list of segments, each with a start and an operation mode, and edits it through
 * a list box and a group of controls. A start is held both as a time and as a frame number; the
 * chosen format says which one leads when an entry is inserted or swapped, and the other is
 * computed from the frame rate. Control events enter at OnSegmentCommand and pass through
 * m_Working into the selected entry and its list line. List line n stands for entry n, and one
 * extra line closes the list without being counted in m_nListLines. While ShowSegment fills the
 * controls, m_bUpdating keeps their notifications from being taken as edits.
 */
#include "pages/segment_editor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "pages/deinterlace_property_page.h"
#include "pages/resource_ids.h"
#include "platform/user/dialog.h"
#include "platform/user/user.h"  // wsprintfA

namespace {

// Toward zero, kept inside the 64-bit range (a frame rate near the double's limits, or a rate
// that makes the quotient undefined, must not make the conversion undefined).
LONGLONG Truncate(double v) {
  // NaN compares false with both limits below and would otherwise reach the cast.
  if (std::isnan(v)) return 0;
  constexpr double kTop = 9223372036854775807.0;  // 2^63, the first value out of range
  // The literal rounds up to 2^63 as a double, so equality is already out of range and the test
  // must be >=.
  if (v >= kTop) return std::numeric_limits<LONGLONG>::max();
  if (v <= -kTop) return std::numeric_limits<LONGLONG>::min();
  return static_cast<LONGLONG>(v);
}

// Any mode but the two tested shows as D, not only MODE_DEINTERLACE_ALL.
char ModeLetter(SEGMENT_OPERATION_MODE mode) {
  if (mode == MODE_DEINTERLACE_PATTERN) return 'P';
  if (mode == MODE_NO_DEINTERLACE) return 'N';
  return 'D';
}

}  // namespace

// Fractions of a frame are dropped: 1 s 500 ms at 25 frames per second is 37.5 and gives frame 37.
// Converting that back gives 1 s 480 ms, so a round trip need not return the same time.
LONGLONG SegmentTimeToFrame(LONG hours, LONG minutes, LONG seconds, LONG milliSeconds, double frameRate) {
  // Hours are widened before multiplying because 597 hours in milliseconds no longer fit in 32
  // bits.
  const LONGLONG ms = ((static_cast<LONGLONG>(hours) * 60 + minutes) * 60 + seconds) * 1000 + milliSeconds;
  return Truncate(frameRate * 0.001 * static_cast<double>(ms));
}

SegmentStartTime SegmentFrameToTime(LONGLONG frame, double frameRate) {
  double rate = frameRate * 0.001;
  // A zero rate would divide by zero, so 30 frames per second stand in. SegmentTimeToFrame has no
  // such fallback: there a zero rate gives frame 0.
  if (rate == 0) rate = 0.03;
  LONGLONG ms = Truncate(static_cast<double>(frame) / rate);
  SegmentStartTime t;
  if (ms == 0) return t;
  // Each unit is taken out before the next is computed: 3723004 ms leaves 123004 after 1 hour,
  // 3004 after 2 minutes and 4 after 3 seconds.
  t.Hours = static_cast<LONG>(ms / 3600000);
  ms -= static_cast<LONGLONG>(t.Hours) * 3600000;
  t.Minutes = static_cast<LONG>(ms / 60000);
  ms -= static_cast<LONGLONG>(t.Minutes) * 60000;
  t.Seconds = static_cast<LONG>(ms / 1000);
  ms -= static_cast<LONGLONG>(t.Seconds) * 1000;
  t.MilliSeconds = static_cast<LONG>(ms);
  return t;
}

// Only the start that leads in the given format is printed. In time format a pattern segment at 1
// min 30 s reads " 0 : 1 : 30 . 0 ( P<2:1:4>)" for 2 preamble, 1 ignored and 4 deinterlaced
// frames.
std::string SegmentLineText(const PageSegment& s, SEGMENT_TIME_FORMAT format) {
  // wsprintfA is not told the buffer's size. The longest line has seven numbers of at most 11
  // characters each plus the fixed text, well below 256.
  char line[256];
  const char mode = ModeLetter(s.OperationMode);
  const bool pattern = s.OperationMode == MODE_DEINTERLACE_PATTERN;
  if (format == SEGMENT_TIME_FORMAT_TIME) {
    if (pattern) {
      wsprintfA(line, " %d : %d : %d . %d ( %c<%d:%d:%d>)", s.Hours, s.Minutes, s.Seconds, s.MilliSeconds, mode,
                s.PreambleFrames, s.IgnoreFrames, s.DeinterlaceFrames);
    } else {
      wsprintfA(line, " %d : %d : %d . %d ( %c )", s.Hours, s.Minutes, s.Seconds, s.MilliSeconds, mode);
    }
  } else {
    // The %d below takes 32 bits, so the low half of the frame number is passed; a 64-bit argument
    // would not match the format.
    const auto frame = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(s.StartFrame)));
    if (pattern) {
      wsprintfA(line, " %d ( %c<%d:%d:%d>)", frame, mode, s.PreambleFrames, s.IgnoreFrames, s.DeinterlaceFrames);
    } else {
      wsprintfA(line, " %d  ( %c )", frame, mode);
    }
  }
  return line;
}

// Accepts digits with blanks or tabs around them: " 42 " gives 42. Empty text, "-5" and "12a" all
// give 0, which callers cannot tell from a typed 0.
uint64_t ReadPlainNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i == text.size() || text[i] < '0' || text[i] > '9') return 0;
  uint64_t v = 0;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const auto digit = static_cast<uint64_t>(text[i] - '0');
    // The test comes before the multiplication, which could wrap. Once at kMax the value stays
    // there for all further digits, so an overlong number still compares as too large.
    v = v > (kMax - digit) / 10 ? kMax : v * 10 + digit;
  }
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  return i == text.size() ? v : 0;
}

// The limit must not be negative: its cast to unsigned would make it huge and let large values
// through.
LONG LimitStart(uint64_t value, LONG limit) {
  return value > static_cast<uint64_t>(limit) ? limit : static_cast<LONG>(value);
}

// The pointer leads into the vector, so it must not be kept across an Insert or Remove.
const PageSegment* CSegmentCopy::At(LONG position) const {
  return Has(position) ? &m_entries[static_cast<size_t>(position)] : nullptr;
}

// Overwrites the start that does not lead: in time format the frame number is replaced, in frame
// format the four time parts.
void CSegmentCopy::Derive(PageSegment& e, SEGMENT_TIME_FORMAT format, double frameRate) {
  if (format == SEGMENT_TIME_FORMAT_TIME) {
    e.StartFrame = SegmentTimeToFrame(e.Hours, e.Minutes, e.Seconds, e.MilliSeconds, frameRate);
  } else {
    const SegmentStartTime t = SegmentFrameToTime(e.StartFrame, frameRate);
    e.Hours = t.Hours;
    e.Minutes = t.Minutes;
    e.Seconds = t.Seconds;
    e.MilliSeconds = t.MilliSeconds;
  }
}

// Keeps Index equal to the position in the vector. Insert, Swap and Remove each call it after
// changing the order.
void CSegmentCopy::Renumber() {
  for (size_t i = 0; i < m_entries.size(); ++i) m_entries[i].Index = static_cast<LONG>(i);
}

// Works on a copy, so the caller's values stay as given. A position that holds no entry, such as
// -1 or the count itself, appends at the end.
void CSegmentCopy::Insert(LONG position, const PageSegment& values, SEGMENT_TIME_FORMAT format,
                          double frameRate) {
  PageSegment e = values;
  Derive(e, format, frameRate);
  const auto at = Has(position) ? m_entries.begin() + position : m_entries.end();
  m_entries.insert(at, e);
  Renumber();
}

// Stores the time exactly as given and derives the frame from it, whatever the display format is.
void CSegmentCopy::SetTime(LONG position, const SegmentStartTime& t, double frameRate) {
  if (!Has(position)) return;
  PageSegment& e = m_entries[static_cast<size_t>(position)];
  e.Hours = t.Hours;
  e.Minutes = t.Minutes;
  e.Seconds = t.Seconds;
  e.MilliSeconds = t.MilliSeconds;
  e.StartFrame = SegmentTimeToFrame(t.Hours, t.Minutes, t.Seconds, t.MilliSeconds, frameRate);
}

// The reverse of SetTime: here the frame number is kept exactly and the time may be rounded down.
void CSegmentCopy::SetFrame(LONG position, LONGLONG frame, double frameRate) {
  if (!Has(position)) return;
  PageSegment& e = m_entries[static_cast<size_t>(position)];
  e.StartFrame = frame;
  const SegmentStartTime t = SegmentFrameToTime(frame, frameRate);
  e.Hours = t.Hours;
  e.Minutes = t.Minutes;
  e.Seconds = t.Seconds;
  e.MilliSeconds = t.MilliSeconds;
}

// Leaves OperationMode alone; the numbers are stored whatever mode the segment is in.
void CSegmentCopy::SetPattern(LONG position, VARIANT_BOOL deintPreamble, LONG preamble, LONG ignore,
                              LONG deinterlace) {
  if (!Has(position)) return;
  PageSegment& e = m_entries[static_cast<size_t>(position)];
  e.DeintPreamble = deintPreamble;
  e.PreambleFrames = preamble;
  e.IgnoreFrames = ignore;
  e.DeinterlaceFrames = deinterlace;
}

// The pattern numbers stay in the entry, so a segment switched to another mode and back to pattern
// has its old pattern again.
void CSegmentCopy::SetMode(LONG position, SEGMENT_OPERATION_MODE mode) {
  if (Has(position)) m_entries[static_cast<size_t>(position)].OperationMode = mode;
}

void CSegmentCopy::Swap(LONG a, LONG b, SEGMENT_TIME_FORMAT format, double frameRate) {
  if (!Has(a) || !Has(b)) return;
  PageSegment& ea = m_entries[static_cast<size_t>(a)];
  PageSegment& eb = m_entries[static_cast<size_t>(b)];
  // Whole entries change places, Index included, which is why Renumber has to run afterwards.
  // Deriving again brings both up to the current frame rate.
  std::swap(ea, eb);
  Derive(ea, format, frameRate);
  Derive(eb, format, frameRate);
  Renumber();
}

void CSegmentCopy::Remove(LONG position) {
  if (!Has(position)) return;
  m_entries.erase(m_entries.begin() + position);
  Renumber();
}

// ---- the editor's controls on the settings page ----

using namespace pageres;

namespace {

bool IsTrue(VARIANT_BOOL v) { return v == VARIANT_TRUE; }

const char kStartTimeLabel[] = "Segment Start Time (HH:MM:SS.mS):";
const char kStartFrameLabel[] = "Segment Start Frame (SF):";

// The segment pattern's controls, enabled only for a segment in pattern mode.
const int kPatternControls[] = {kSegmentPreamble, kSegmentNoDeintFrames, kSegmentDeintFrames,
                                kSegmentPreambleDeint, kSegmentPreambleNoDeint};
// The milliseconds edit is left out because it stays in use in frame format, where it holds the
// frame number.
const int kHourMinuteSecond[] = {kSegmentHours, kSegmentMinutes, kSegmentSeconds};

// chars does not count the terminator; longer text is cut there. The buffer starts zeroed, so a
// control that gives no text yields an empty string.
std::string ItemText(HWND dlg, int id, int chars) {
  std::string buf(static_cast<size_t>(chars) + 1, '\0');
  GetDlgItemTextA(dlg, id, buf.data(), chars + 1);
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

}  // namespace

// The pattern comes from the page's global settings; the start keeps the defaults of PageSegment.
PageSegment CDeinterlacePropertyPage::DefaultSegment() const {
  PageSegment s;
  s.OperationMode = MODE_DEINTERLACE_PATTERN;
  s.DeintPreamble = m_DeintPreamble;
  s.PreambleFrames = m_PreambleFrames;
  s.IgnoreFrames = m_NoDeinterlaceFrames;
  s.DeinterlaceFrames = m_DeinterlaceFrames;
  return s;
}

// Without a filter the last known rate stays in use.
void CDeinterlacePropertyPage::RefreshFrameRate() {
  if (m_pDeinterlace) m_pDeinterlace->get_FrameRate(&m_FrameRate);
}

// The rate is read first because the entry's second start form is computed with it.
void CDeinterlacePropertyPage::InsertSegment(LONG position, const PageSegment& values) {
  RefreshFrameRate();
  m_Segments.Insert(position, values, m_SegmentsTimeFormat, m_FrameRate);
}

void CDeinterlacePropertyPage::SetSegmentTime(LONG position, const SegmentStartTime& time) {
  RefreshFrameRate();
  m_Segments.SetTime(position, time, m_FrameRate);
}

void CDeinterlacePropertyPage::SetSegmentFrame(LONG position, LONGLONG frame) {
  m_Segments.SetFrame(position, frame, m_FrameRate);
}

// LB_GETCURSEL gives -1 when nothing is selected. The result can also be m_nListLines, the closing
// line, so it is not yet a segment's position.
LONG CDeinterlacePropertyPage::SelectedLine() const {
  return static_cast<LONG>(SendMessageA(m_hwndList, LB_GETCURSEL, 0, 0));
}

LONG CDeinterlacePropertyPage::SelectedSegment() const {
  const LONG sel = SelectedLine();
  return sel >= 0 && sel < m_nListLines && m_Segments.Has(sel) ? sel : -1;
}

void CDeinterlacePropertyPage::AddLine(LONG line, const PageSegment& values) {
  const std::string text = SegmentLineText(values, m_SegmentsTimeFormat);
  LRESULT r;
  // Inserting at m_nListLines pushes the closing line down, so it stays last. AddSegmentCommand
  // relies on this when it adds at the end.
  if (line != -1 && line <= m_nListLines) {
    r = SendMessageA(m_hwndList, LB_INSERTSTRING, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(text.c_str()));
  } else {
    r = SendMessageA(m_hwndList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  // A list box reports failure with a negative result; counting such a line would break the match
  // between lines and entries.
  if (r >= 0) ++m_nListLines;
}

// A list box cannot change a line's text in place, so the line is deleted and inserted again. The
// deletion drops the selection, and the line is selected afterwards even if it was not before.
void CDeinterlacePropertyPage::RefreshLine(LONG line) {
  const PageSegment* entry = m_Segments.At(line);
  if (line < 0 || line >= m_nListLines || !entry) return;
  const std::string text = SegmentLineText(*entry, m_SegmentsTimeFormat);
  SendMessageA(m_hwndList, LB_DELETESTRING, static_cast<WPARAM>(line), 0);
  SendMessageA(m_hwndList, LB_INSERTSTRING, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(text.c_str()));
  SendMessageA(m_hwndList, LB_SETCURSEL, static_cast<WPARAM>(line), 0);
}

// RefreshLine moves the selection to each line in turn, so the user's line is saved first and
// restored at the end. ShowSegment then refills the edits in the current format.
void CDeinterlacePropertyPage::RefreshAllLines() {
  const LONG sel = SelectedLine();
  for (LONG i = 0; i < m_nListLines; ++i) RefreshLine(i);
  SendMessageA(m_hwndList, LB_SETCURSEL, static_cast<WPARAM>(sel), 0);
  ShowSegment(sel);
}

// Adds to m_nListLines and to whatever the list box holds, so both have to start out empty.
void CDeinterlacePropertyPage::FillSegmentList() {
  for (const PageSegment& s : m_Segments.Entries()) {
    const std::string text = SegmentLineText(s, m_SegmentsTimeFormat);
    if (SendMessageA(m_hwndList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())) >= 0) ++m_nListLines;
  }
  // The closing line is not counted; it is where a selection can stand behind the last segment.
  SendMessageA(m_hwndList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(""));
  SendMessageA(m_hwndList, LB_SETCURSEL, static_cast<WPARAM>(m_nSelected), 0);
  if (m_nSelected != m_nListLines) ShowSegment(m_nSelected);
}

void CDeinterlacePropertyPage::ShowStartLabel() {
  SetDlgItemTextA(m_Dlg, kSegmentStartLabel,
                  m_SegmentsTimeFormat == SEGMENT_TIME_FORMAT_FRAME ? kStartFrameLabel : kStartTimeLabel);
}

void CDeinterlacePropertyPage::ShowSegment(LONG line) {
  // Setting an edit's text raises EN_CHANGE at once. Without the flag, OnSegmentCommand would
  // write half-filled controls back into the selected segment.
  m_bUpdating = true;
  const bool frameFormat = m_SegmentsTimeFormat == SEGMENT_TIME_FORMAT_FRAME;
  auto showPattern = [&](VARIANT_BOOL deintPreamble, LONG pre, LONG ign, LONG deint) {
    SetDlgItemInt(m_Dlg, kSegmentPreamble, static_cast<UINT>(pre), FALSE);
    SetDlgItemInt(m_Dlg, kSegmentNoDeintFrames, static_cast<UINT>(ign), FALSE);
    SetDlgItemInt(m_Dlg, kSegmentDeintFrames, static_cast<UINT>(deint), FALSE);
    CheckRadioButton(m_Dlg, kSegmentPreambleDeint, kSegmentPreambleNoDeint,
                     IsTrue(deintPreamble) ? kSegmentPreambleDeint : kSegmentPreambleNoDeint);
  };
  if (const PageSegment* entry = m_Segments.At(line)) {
    const PageSegment e = *entry;
    if (e.OperationMode == MODE_NO_DEINTERLACE || e.OperationMode == MODE_DEINTERLACE_ALL) {
      for (int id : kPatternControls) Enable(id, false);
      // CheckRadioButton clears every id from the first to the last except the chosen one, so
      // these three ids have to stay consecutive.
      CheckRadioButton(m_Dlg, kSegmentOpNoDeint, kSegmentOpPattern,
                       e.OperationMode == MODE_NO_DEINTERLACE ? kSegmentOpNoDeint : kSegmentOpDeint);
      // These modes show the global pattern, greyed. This affects the display only; the entry's
      // own numbers are untouched.
      showPattern(m_DeintPreamble, m_PreambleFrames, m_NoDeinterlaceFrames, m_DeinterlaceFrames);
    } else if (e.OperationMode == MODE_DEINTERLACE_PATTERN) {
      for (int id : kPatternControls) Enable(id, true);
      CheckRadioButton(m_Dlg, kSegmentOpNoDeint, kSegmentOpPattern, kSegmentOpPattern);
      showPattern(e.DeintPreamble, e.PreambleFrames, e.IgnoreFrames, e.DeinterlaceFrames);
    }
    if (frameFormat) {
      SetDlgItemTextA(m_Dlg, kSegmentStartLabel, kStartFrameLabel);
      for (int id : kHourMinuteSecond) {
        Enable(id, false);
        SetDlgItemInt(m_Dlg, id, 0, FALSE);
      }
      // In frame format the milliseconds edit doubles as the frame number's edit.
      SetDlgItemInt(m_Dlg, kSegmentMilliSeconds, static_cast<UINT>(static_cast<uint64_t>(e.StartFrame)), FALSE);
    } else {
      SetDlgItemTextA(m_Dlg, kSegmentStartLabel, kStartTimeLabel);
      const LONG parts[] = {e.Hours, e.Minutes, e.Seconds};
      for (int i = 0; i < 3; ++i) {
        Enable(kHourMinuteSecond[i], true);
        SetDlgItemInt(m_Dlg, kHourMinuteSecond[i], static_cast<UINT>(parts[i]), FALSE);
      }
      SetDlgItemInt(m_Dlg, kSegmentMilliSeconds, static_cast<UINT>(e.MilliSeconds), FALSE);
    }
    // The working values take what the controls now show.
    if (IsChecked(kSegmentOpPattern)) {
      m_Working.PreambleFrames = static_cast<LONG>(GetDlgItemInt(m_Dlg, kSegmentPreamble, nullptr, FALSE));
      m_Working.IgnoreFrames = static_cast<LONG>(GetDlgItemInt(m_Dlg, kSegmentNoDeintFrames, nullptr, FALSE));
      m_Working.DeinterlaceFrames = static_cast<LONG>(GetDlgItemInt(m_Dlg, kSegmentDeintFrames, nullptr, FALSE));
      m_Working.DeintPreamble = IsChecked(kSegmentPreambleDeint) ? VARIANT_TRUE : VARIANT_FALSE;
    } else {
      m_Working.PreambleFrames = m_PreambleFrames;
      m_Working.IgnoreFrames = m_NoDeinterlaceFrames;
      m_Working.DeinterlaceFrames = m_DeinterlaceFrames;
      m_Working.DeintPreamble = m_DeintPreamble;
    }
    if (frameFormat) {
      m_Working.Hours = m_Working.Minutes = m_Working.Seconds = 0;
      m_Working.StartFrame = GetDlgItemInt(m_Dlg, kSegmentMilliSeconds, nullptr, FALSE);
    } else {
      // Read without limits, so nothing is written back to the controls while they are being
      // filled.
      ReadWorkingTime(false);
      m_Working.StartFrame = 0;
    }
  } else {
    // The empty line (or no segment at all): a preview of what Add would make.
    const LONG last = m_Segments.Count() - 1;
    m_Working = line < 1 || last < 0 ? DefaultSegment() : *m_Segments.At(last);
    CheckRadioButton(m_Dlg, kSegmentOpNoDeint, kSegmentOpPattern, kSegmentOpPattern);
    showPattern(m_Working.DeintPreamble, m_Working.PreambleFrames, m_Working.IgnoreFrames,
                m_Working.DeinterlaceFrames);
    if (frameFormat) {
      for (int id : kHourMinuteSecond) SetDlgItemInt(m_Dlg, id, 0, FALSE);
      SetDlgItemInt(m_Dlg, kSegmentMilliSeconds, static_cast<UINT>(static_cast<uint64_t>(m_Working.StartFrame)),
                    FALSE);
    } else {
      SetDlgItemInt(m_Dlg, kSegmentHours, static_cast<UINT>(m_Working.Hours), FALSE);
      SetDlgItemInt(m_Dlg, kSegmentMinutes, static_cast<UINT>(m_Working.Minutes), FALSE);
      SetDlgItemInt(m_Dlg, kSegmentSeconds, static_cast<UINT>(m_Working.Seconds), FALSE);
      SetDlgItemInt(m_Dlg, kSegmentMilliSeconds, static_cast<UINT>(m_Working.MilliSeconds), FALSE);
    }
  }
  m_bUpdating = false;
}

// Remembers the selected line when the editor is switched off and shows it again when it is
// switched on. If that was the closing line or none, the first segment is selected instead.
void CDeinterlacePropertyPage::SyncSelection(bool enabled) {
  if (!enabled) {
    m_nSelected = SelectedLine();
    return;
  }
  if (m_Segments.Count() == 0) return;
  const LONG m = m_nSelected;
  if (m == m_nListLines || m < 0) {
    SendMessageA(m_hwndList, LB_SETCURSEL, 0, 0);
    ShowSegment(0);
  } else {
    ShowSegment(m);
  }
}

// Works out every enable state afresh from the page's switches, the selection and the mode
// buttons. Since it reads the pattern button, it has to run after a ShowSegment that may change
// that button.
void CDeinterlacePropertyPage::UpdateSegmentControls() {
  const LONG sel = SelectedLine();
  const LONG n = m_nListLines;
  // Double frame rate switches the whole segment editor off, as does the page's main switch.
  const bool base = IsTrue(m_Enabled) && !IsTrue(m_DoubleFrameRate);
  const bool onSegment = sel >= 0 && sel < n;
  const bool seg = base && onSegment;
  for (int id : {kAddSegment, kSegmentList, kTimeFormat}) Enable(id, base);
  for (int id : {kRemoveSegment, kSegmentOpNoDeint, kSegmentOpDeint, kSegmentOpPattern,
                 kSegmentMilliSeconds}) {
    Enable(id, seg);
  }
  Enable(kSegmentUp, seg && sel != 0);
  Enable(kSegmentDown, seg && sel < n - 1);
  for (int id : kHourMinuteSecond) Enable(id, seg && m_SegmentsTimeFormat == SEGMENT_TIME_FORMAT_TIME);
  const bool pattern = seg && IsChecked(kSegmentOpPattern);
  for (int id : kPatternControls) Enable(id, pattern);
}

// a is the selected segment and b its new place. RefreshLine selects the line it rewrites, so b
// goes last to leave the selection on the moved segment.
void CDeinterlacePropertyPage::SwapSegments(LONG a, LONG b) {
  RefreshFrameRate();
  m_Segments.Swap(a, b, m_SegmentsTimeFormat, m_FrameRate);
  RefreshLine(a);
  RefreshLine(b);
  ShowSegment(b);
}

void CDeinterlacePropertyPage::ReadWorkingTime(bool limitAll) {
  const int ids[] = {kSegmentHours, kSegmentMinutes, kSegmentSeconds, kSegmentMilliSeconds};
  const LONG limits[] = {kMaxStartHours, kMaxStartMinutes, kMaxStartSeconds, kMaxStartMilliSeconds};
  LONG* parts[] = {&m_Working.Hours, &m_Working.Minutes, &m_Working.Seconds, &m_Working.MilliSeconds};
  // The numbers are kept as read, since m_Working holds them only up to the LONG maximum and the
  // limits are tested on the full value.
  uint64_t read[4];
  for (int i = 0; i < 4; ++i) {
    read[i] = ReadPlainNumber(ItemText(m_Dlg, ids[i], 63));
    *parts[i] = LimitStart(read[i], std::numeric_limits<LONG>::max());
  }
  // Callers that pass false get the values as typed, and no control is changed.
  if (!limitAll) return;
  // Each limited value is shown as it is kept (writing it back comes round here again).
  for (int i = 0; i < 4; ++i) {
    if (read[i] <= static_cast<uint64_t>(limits[i])) continue;
    *parts[i] = limits[i];
    // This raises EN_CHANGE and re-enters the command handler. The nested pass finds the edit at
    // its limit and does not write it again, so the rounds end.
    SetDlgItemInt(m_Dlg, ids[i], static_cast<UINT>(limits[i]), FALSE);
  }
}

void CDeinterlacePropertyPage::AddSegmentCommand() {
  LONG sel = SelectedLine();
  const LONG count = m_Segments.Count();
  if (sel < 0) {
    // No line selected (a reload left fewer lines than the remembered one): the new segment goes
    // at the end, before the empty line.
    sel = m_nListLines;
  }
  // The new segment starts as a copy: of the selected segment, or of the last one when the closing
  // line is selected. The first segment ever takes the global pattern.
  if (count == 0) {
    m_Working = DefaultSegment();
  } else if (sel == 0) {
    m_Working = *m_Segments.At(0);
  } else {
    m_Working = *m_Segments.At(m_Segments.Has(sel) && sel < m_nListLines ? sel : count - 1);
  }
  AddLine(sel, m_Working);
  InsertSegment(sel, m_Working);
  SendMessageA(m_hwndList, LB_SETCURSEL, static_cast<WPARAM>(sel), 0);
  m_nSelected = sel;
  ShowSegment(sel);
  UpdateSegmentControls();
  MarkChanged();
}

// Edits go to m_Working first and reach the list only if a segment is selected (s >= 0). Handlers
// for values that ShowSegment sets ignore messages while m_bUpdating is on.
void CDeinterlacePropertyPage::OnSegmentCommand(int id, WORD code) {
  const bool click = code == BN_CLICKED;
  const LONG s = SelectedSegment();
  switch (id) {
    case kTimeFormat: {
      if (code != CBN_SELCHANGE) return;
      const LRESULT line = SendMessageA(m_hwndTimeFormat, CB_GETCURSEL, 0, 0);
      if (line != 0 && line != 1) return;
      m_SegmentsTimeFormat = line == 1 ? SEGMENT_TIME_FORMAT_FRAME : SEGMENT_TIME_FORMAT_TIME;
      ShowStartLabel();
      UpdateSegmentControls();
      RefreshAllLines();
      MarkChanged();
      return;
    }
    case kSegmentList:
      // The closing line gives s = -1: the controls keep their last values and m_nSelected stays,
      // while the call below greys what needs a segment.
      if (code == LBN_SELCHANGE && s >= 0) {
        ShowSegment(s);
        m_nSelected = s;
      }
      UpdateSegmentControls();
      return;
    case kAddSegment:
      if (click) AddSegmentCommand();
      return;
    case kRemoveSegment:
      if (!click) return;
      if (s >= 0) {
        m_Segments.Remove(s);
        SendMessageA(m_hwndList, LB_DELETESTRING, static_cast<WPARAM>(s), 0);
        --m_nListLines;
        // The same index now holds the segment that followed. After removing the last one it is
        // the closing line, and ShowSegment falls back to the preview.
        SendMessageA(m_hwndList, LB_SETCURSEL, static_cast<WPARAM>(s), 0);
        m_nSelected = s;
        ShowSegment(s);
        MarkChanged();
      }
      UpdateSegmentControls();
      return;
    case kSegmentUp:
      if (!click) return;
      if (s > 0) {
        SwapSegments(s, s - 1);
        // SwapSegments has already moved the list box selection; the remembered line has to follow
        // it.
        m_nSelected = s - 1;
        MarkChanged();
      }
      UpdateSegmentControls();
      return;
    case kSegmentDown:
      if (!click) return;
      if (s >= 0 && s < m_nListLines - 1) {
        SwapSegments(s, s + 1);
        m_nSelected = s + 1;
        MarkChanged();
      }
      UpdateSegmentControls();
      return;
    case kSegmentPreambleDeint:
    case kSegmentPreambleNoDeint:
      if (!click || m_bUpdating) return;
      m_Working.DeintPreamble = id == kSegmentPreambleDeint ? VARIANT_TRUE : VARIANT_FALSE;
      if (s >= 0) {
        // The list line is not rebuilt because its text does not contain this choice.
        m_Segments.SetPattern(s, m_Working.DeintPreamble, m_Working.PreambleFrames, m_Working.IgnoreFrames,
                              m_Working.DeinterlaceFrames);
        MarkChanged();
      }
      return;
    case kSegmentOpNoDeint:
    case kSegmentOpDeint:
    case kSegmentOpPattern: {
      if (!click || m_bUpdating) return;
      m_Working.OperationMode = id == kSegmentOpNoDeint ? MODE_NO_DEINTERLACE
                                : id == kSegmentOpDeint  ? MODE_DEINTERLACE_ALL
                                                              : MODE_DEINTERLACE_PATTERN;
      for (int c : kPatternControls) Enable(c, m_Working.OperationMode == MODE_DEINTERLACE_PATTERN);
      if (s >= 0) {
        m_Segments.SetMode(s, m_Working.OperationMode);
        RefreshLine(s);
        // The pattern controls show the values the segment now works with: its own pattern, or
        // the global one, greyed (they showed the other mode's until the next selection).
        ShowSegment(s);
        MarkChanged();
      }
      return;
    }
    case kSegmentPreamble:
    case kSegmentNoDeintFrames:
    case kSegmentDeintFrames:
      if (code != EN_CHANGE || m_bUpdating) return;
      // All three edits are read whichever one changed, so SetPattern gets a complete set. An
      // emptied edit counts as 0.
      m_Working.PreambleFrames = static_cast<LONG>(GetDlgItemInt(m_Dlg, kSegmentPreamble, nullptr, FALSE));
      m_Working.IgnoreFrames = static_cast<LONG>(GetDlgItemInt(m_Dlg, kSegmentNoDeintFrames, nullptr, FALSE));
      m_Working.DeinterlaceFrames = static_cast<LONG>(GetDlgItemInt(m_Dlg, kSegmentDeintFrames, nullptr, FALSE));
      if (s >= 0) {
        m_Segments.SetPattern(s, m_Working.DeintPreamble, m_Working.PreambleFrames, m_Working.IgnoreFrames,
                              m_Working.DeinterlaceFrames);
        RefreshLine(s);
        MarkChanged();
      }
      return;
    case kSegmentHours:
    case kSegmentMinutes:
    case kSegmentSeconds:
      if (code != EN_CHANGE || m_bUpdating) return;
      ReadWorkingTime(true);
      if (s >= 0) {
        // All four parts are stored together, because the start frame is computed from the whole
        // time.
        SetSegmentTime(s, {m_Working.Hours, m_Working.Minutes, m_Working.Seconds, m_Working.MilliSeconds});
        RefreshLine(s);
        MarkChanged();
      }
      return;
    case kSegmentMilliSeconds:
      if (code != EN_CHANGE || m_bUpdating) return;
      if (m_SegmentsTimeFormat == SEGMENT_TIME_FORMAT_TIME) {
        ReadWorkingTime(false);
        if (s < 0) return;
        // Only this edit has changed, so only it is limited. Writing the limit re-enters this case
        // with a value that passes the test.
        if (m_Working.MilliSeconds > kMaxStartMilliSeconds) {
          m_Working.MilliSeconds = kMaxStartMilliSeconds;
          SetDlgItemInt(m_Dlg, kSegmentMilliSeconds, static_cast<UINT>(kMaxStartMilliSeconds), FALSE);
        }
        SetSegmentTime(s, {m_Working.Hours, m_Working.Minutes, m_Working.Seconds, m_Working.MilliSeconds});
      } else {
        const uint64_t frame = ReadPlainNumber(ItemText(m_Dlg, kSegmentMilliSeconds, kStartFrameTextChars));
        // Text beyond 64 bits reads as the largest unsigned value, which a plain cast would turn
        // into -1.
        m_Working.StartFrame = static_cast<LONGLONG>(std::min<uint64_t>(frame, std::numeric_limits<LONGLONG>::max()));
        if (s < 0) return;
        if (m_Working.StartFrame > kMaxStartFrame) {
          m_Working.StartFrame = kMaxStartFrame;
          // The text must not exceed kMaxStartFrame: setting it re-enters this case, and a larger
          // number would be corrected again without end.
          SetDlgItemTextA(m_Dlg, kSegmentMilliSeconds, "107999999");
        }
        SetSegmentFrame(s, m_Working.StartFrame);
      }
      RefreshLine(s);
      MarkChanged();
      return;
    default:
      return;
  }
}
