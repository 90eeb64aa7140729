/*
 * Converts between text and the filter's pattern and segment settings, in both directions. The
 * Parse functions check a text fully and fill plain structs without touching the filter; the Apply
 * functions parse first and then make the calls on IHVPDeinterlace, so a text that does not parse
 * changes nothing in the filter. The Describe functions read the filter back and print it in the
 * syntax the parsers take. Small helpers for splitting, trimming and range-checked numbers carry
 * both kinds of text.
 */
#include "gst/segment_syntax.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace hvp::gst {

namespace {

constexpr int64_t kMaxCount = INT32_MAX;
constexpr int64_t kMaxFrame = 107999999;

// Keeps empty pieces, so "1,,2" gives three parts and an empty text gives one empty part. Callers
// rely on this: a stray separator changes the part count or leaves an empty field, and the text is
// refused.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    const size_t at = s.find(sep, from);
    out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return out;
    from = at + 1;
  }
}

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// Takes plain digits: a sign, a blank or an empty text fails, so the blank in "1, 2,3" makes that
// pattern bad. The 12-character cap keeps strtoll far from overflow, and *v is written on success
// alone.
bool ParseInt(const std::string& text, int64_t lo, int64_t hi, int64_t* v) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 12) return false;
  errno = 0;
  const long long x = std::strtoll(text.c_str(), nullptr, 10);
  if (errno || x < lo || x > hi) return false;
  *v = x;
  return true;
}

// HH:MM:SS.mmm, MM:SS.mmm or seconds, in milliseconds.
bool ParseTime(const std::string& text, int64_t* ms) {
  const auto parts = Split(text, ':');
  if (parts.empty() || parts.size() > 3) return false;
  const std::string& secText = parts.back();
  // The fraction is padded on the right to three digits, so ".5" is 500 ms and ".05" is 50 ms. A
  // dot with nothing after it is refused, as are more than three digits.
  const size_t dot = secText.find('.');
  int64_t frac = 0;
  if (dot != std::string::npos) {
    std::string f = secText.substr(dot + 1);
    if (f.empty() || f.size() > 3) return false;
    while (f.size() < 3) f += '0';
    if (!ParseInt(f, 0, 999, &frac)) return false;
  }
  int64_t s = 0, m = 0, h = 0;
  // The leading field may run past 59, up to the same total of 999:59:59: 3599999 when seconds
  // stand alone, 59999 when minutes lead. For example, "1:30.5" gives m = 1, s = 30, frac = 500,
  // and so 90500 ms.
  if (!ParseInt(secText.substr(0, dot), 0, parts.size() == 1 ? 3599999 : 59, &s)) return false;
  if (parts.size() >= 2 && !ParseInt(parts[parts.size() - 2], 0, parts.size() == 2 ? 59999 : 59, &m)) return false;
  if (parts.size() == 3 && !ParseInt(parts[0], 0, 999, &h)) return false;
  *ms = ((h * 60 + m) * 60 + s) * 1000 + frac;
  return *ms <= ((999LL * 60 + 59) * 60 + 59) * 1000 + 999;
}

bool ParsePassDeint(const std::string& t, bool* deint) {
  if (t == "deint") *deint = true;
  else if (t == "pass") *deint = false;
  else return false;
  return true;
}

// Reads three counts and an optional pass/deint word starting at parts[from]. The caller must have
// checked that at least from + 3 parts exist. A bad last word returns false after the counts have
// been stored, so *p means something only on true.
bool PatternFrom(const std::vector<std::string>& parts, size_t from, PatternText* p) {
  int64_t a = 0, b = 0, c = 0;
  if (!ParseInt(parts[from], 0, kMaxCount, &a) || !ParseInt(parts[from + 1], 0, kMaxCount, &b) ||
      !ParseInt(parts[from + 2], 0, kMaxCount, &c))
    return false;
  p->preamble = static_cast<int32_t>(a);
  p->skip = static_cast<int32_t>(b);
  p->deint = static_cast<int32_t>(c);
  p->deintPreamble = true;
  return parts.size() <= from + 3 || ParsePassDeint(parts[from + 3], &p->deintPreamble);
}

const char kPatternAccepted[] = "PRE,SKIP,DEINT[,pass|deint] with counts 0..2147483647";
const char kSegmentAccepted[] =
    "START,MODE[,PRE,SKIP,DEINT,pass|deint] separated by ';': START HH:MM:SS.mmm (hours 0..999) or a "
    "frame 0..107999999, MODE pass, deint or pattern; all starts times or all frames";

VARIANT_BOOL Vb(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

std::string PatternString(LONG pre, LONG skip, LONG deint, VARIANT_BOOL deintPre) {
  return std::to_string(pre) + "," + std::to_string(skip) + "," + std::to_string(deint) + "," +
         (deintPre == VARIANT_TRUE ? "deint" : "pass");
}

}  // namespace

// Blanks around the whole text are dropped, but not those around each field.
bool ParsePattern(const std::string& text, PatternText* out, std::string* error) {
  const auto parts = Split(Trim(text), ',');
  if ((parts.size() == 3 || parts.size() == 4) && PatternFrom(parts, 0, out)) return true;
  *error = "pattern: bad value '" + text + "' (" + kPatternAccepted + ")";
  return false;
}

bool ParseSegments(const std::string& text, std::vector<SegmentText>* out, std::string* error) {
  out->clear();
  // A blank text is a valid, empty list. A trailing ';' is not: it leaves an empty last item,
  // which fails the count of parts.
  if (Trim(text).empty()) return true;
  for (const std::string& item : Split(text, ';')) {
    const auto parts = Split(Trim(item), ',');
    SegmentText s;
    bool ok = parts.size() == 2 || parts.size() == 6;
    if (ok) {
      const std::string start = Trim(parts[0]);
      // The form of START decides its kind: without ':' or '.' it is a frame, so "90" is frame 90
      // while "90.0" is 90 seconds, stored as 90000 ms.
      s.byFrame = start.find_first_of(":.") == std::string::npos;
      ok = s.byFrame ? ParseInt(start, 0, kMaxFrame, &s.start) : ParseTime(start, &s.start);
    }
    if (ok) {
      if (parts[1] == "pass") s.mode = 0;
      else if (parts[1] == "deint") s.mode = 1;
      else if (parts[1] == "pattern") s.mode = 2;
      else ok = false;
    }
    // Six parts are accepted with any of the three modes, and the counts are kept in each case.
    // With two parts s.pattern stays empty, also for mode "pattern".
    if (ok && parts.size() == 6) {
      PatternText p;
      ok = PatternFrom(parts, 2, &p);
      s.pattern = p;
    }
    // Comparing with the first segment is enough, since each one already in the list has passed
    // this same test.
    if (ok && !out->empty() && out->front().byFrame != s.byFrame) ok = false;
    if (!ok) {
      *error = "segments: bad segment '" + item + "' (" + kSegmentAccepted + ")";
      // Drops the segments read so far, so a caller never receives part of a list.
      out->clear();
      return false;
    }
    out->push_back(s);
  }
  return true;
}

std::string DescribePattern(IHVPDeinterlace* d) {
  VARIANT_BOOL on = VARIANT_FALSE;
  d->get_EnableGlobalPattern(&on);
  // A pattern that is switched off reads as an empty text, which ApplyPattern takes as the order
  // to switch it off.
  if (on != VARIANT_TRUE) return {};
  LONG pre = 0, skip = 0, deint = 0;
  VARIANT_BOOL deintPre = VARIANT_FALSE;
  d->GetGlobalPattern(&pre, &skip, &deint, &deintPre);
  return PatternString(pre, skip, deint, deintPre);
}

std::string DescribeSegments(IHVPDeinterlace* d) {
  static const char* const kModes[] = {"pass", "deint", "pattern"};
  LONG count = 0;
  d->get_SegmentsCount(&count);
  SEGMENT_TIME_FORMAT format = SEGMENT_TIME_FORMAT_TIME;
  d->get_SegmentsTimeFormat(&format);
  std::string out;
  for (LONG i = 0; i < count; ++i) {
    std::string start;
    if (format == SEGMENT_TIME_FORMAT_FRAME) {
      LONGLONG frame = 0;
      d->GetSegmentStartFrame(i, &frame);
      start = std::to_string(frame);
    } else {
      LONG h = 0, m = 0, s = 0, ms = 0;
      d->GetSegmentStartTime(i, &h, &m, &s, &ms);
      char buf[48];
      std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", h, m, s, ms);
      start = buf;
    }
    SEGMENT_OPERATION_MODE mode = MODE_NO_DEINTERLACE;
    d->GetSegmentOperationMode(i, &mode);
    if (!out.empty()) out += ";";
    // The range test guards the index into kModes.
    out += start + "," + (mode >= 0 && mode <= 2 ? kModes[mode] : "pattern");
    // The counts are printed for pattern mode alone, so a segment reads back with either two or
    // six parts, the two lengths ParseSegments accepts.
    if (mode == MODE_DEINTERLACE_PATTERN) {
      LONG pre = 0, skip = 0, deint = 0;
      VARIANT_BOOL deintPre = VARIANT_FALSE;
      d->GetSegmentPattern(i, &pre, &skip, &deint, &deintPre);
      out.append(",").append(PatternString(pre, skip, deint, deintPre));
    }
  }
  return out;
}

HRESULT ApplyPattern(IHVPDeinterlace* d, const std::string& text, std::string* error) {
  // Switching off makes no call that changes the stored counts.
  if (Trim(text).empty()) return d->put_EnableGlobalPattern(VARIANT_FALSE);
  PatternText p;
  if (!ParsePattern(text, &p, error)) return E_INVALIDARG;
  // The counts go in before the pattern is enabled, so a refused pattern is not switched on by
  // this call.
  HRESULT hr = d->SetGlobalPattern(p.preamble, p.skip, p.deint, Vb(p.deintPreamble));
  if (SUCCEEDED(hr)) hr = d->put_EnableGlobalPattern(VARIANT_TRUE);
  return hr;
}

HRESULT ApplySegments(IHVPDeinterlace* d, const std::string& text, std::string* error) {
  std::vector<SegmentText> segments;
  if (!ParseSegments(text, &segments, error)) return E_INVALIDARG;
  // The old segments are removed from the last index down to 0, so that no removal shifts the
  // index of one still to be removed.
  LONG count = 0;
  d->get_SegmentsCount(&count);
  while (count-- > 0) d->RemoveSegment(count);
  if (segments.empty()) return S_OK;
  // One format serves the entire list, and ParseSegments has made sure that all starts agree with
  // the first.
  HRESULT hr = d->put_SegmentsTimeFormat(segments.front().byFrame ? SEGMENT_TIME_FORMAT_FRAME : SEGMENT_TIME_FORMAT_TIME);
  for (LONG i = 0; SUCCEEDED(hr) && i < static_cast<LONG>(segments.size()); ++i) {
    const SegmentText& s = segments[static_cast<size_t>(i)];
    hr = d->AddSegment(i);
    // Anything but S_OK ends the work here. A success code such as S_FALSE becomes E_OUTOFMEMORY,
    // so that the caller sees a failure and no setter runs on a segment that may not exist.
    if (hr != S_OK) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    if (s.byFrame) {
      hr = d->SetSegmentStartFrame(i, s.start);
    } else {
      // Splits the milliseconds into clock fields: 3723004 gives 1 h, 2 min, 3 s and 4 ms.
      hr = d->SetSegmentStartTime(i, static_cast<LONG>(s.start / 3600000), static_cast<LONG>(s.start / 60000 % 60),
                                  static_cast<LONG>(s.start / 1000 % 60), static_cast<LONG>(s.start % 1000));
    }
    if (SUCCEEDED(hr)) hr = d->SetSegmentOperationMode(i, static_cast<SEGMENT_OPERATION_MODE>(s.mode));
    // Counts are set whenever the text gave them, whatever the mode. Without them no pattern call
    // is made for the new segment.
    if (SUCCEEDED(hr) && s.pattern)
      hr = d->SetSegmentPattern(i, s.pattern->preamble, s.pattern->skip, s.pattern->deint,
                                Vb(s.pattern->deintPreamble));
  }
  if (FAILED(hr)) *error = "segments: refused by the filter";
  return hr;
}

}  // namespace hvp::gst
