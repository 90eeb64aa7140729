/*
 * Saves the settings to one section of an INI file and loads them back. Export copies the scalars
 * and the segment list, collects each value as decimal text in CIniWriter, and touches the file
 * only at the end. Import reads key by key through CIniReader and hands each value to the
 * IHVPDeinterlace interface, so what was applied before a failure stays applied. Both sides have
 * to agree on the key names and on the numbering of a segment's eleven fields.
 */
#include "settings/ini_store.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/kernel/strings.h"
#include "platform/profile/profile.h"
#include "platform/profile/profile_document.h"
#include "platform/profile/profile_file.h"
#include "settings/store_limits.h"

namespace {

// The section's keys, collected in memory and written to the file in one atomic replacement.
class CIniWriter {
 public:
  void Reserve(size_t keys) { m_keys.reserve(keys); }
  bool Put(const char* key, LONG value) {
    char text[40];
    _ltoa(value, text, 10);
    m_keys.emplace_back(key, text);
    return true;
  }
  const std::vector<std::pair<std::string, std::string>>& keys() const { return m_keys; }

 private:
  std::vector<std::pair<std::string, std::string>> m_keys;
};

class CIniReader {
 public:
  // Keeps the pointers, not copies, so both strings have to outlive the reader.
  CIniReader(const char* section, const char* path) : m_section(section), m_path(path) {}
  // False for a key present with an empty value; a missing key reads "Error", which is 0.
  bool Get(const char* key, LONG& value) {
    char text[80];
    // The non-empty default keeps a missing key from counting as a failure. A file without
    // "SegCount" therefore imports as zero segments.
    if (GetPrivateProfileStringA(m_section, key, "Error", text, sizeof text, m_path) == 0)
      return false;
    value = atol32(text);
    return true;
  }

 private:
  const char* m_section;
  const char* m_path;
};

// Used by export and import alike, so the names match: segment 3, field 7 is "Seg[3][7]".
void SegmentKey(char (&key)[48], LONG index, int field) {
  std::snprintf(key, sizeof key, "Seg[%d][%d]", index, field);
}

// Any nonzero value becomes VARIANT_TRUE, which is -1, so a stored 1 and a stored -1 both mean
// true.
VARIANT_BOOL AsBool(LONG v) { return v != 0 ? VARIANT_TRUE : VARIANT_FALSE; }
// Keeps the low 16 bits without normalising: -1 stays -1, 1 stays 1, and 65536 becomes 0.
VARIANT_BOOL Low16(LONG v) { return static_cast<VARIANT_BOOL>(static_cast<uint32_t>(v) & 0xFFFFu); }

}  // namespace

HRESULT ExportSettingsToIni(const SharedSettings& settings, const char* section, const char* path) {
  // A line break in the name would split the section header into two lines of the file.
  if (!section || !path || std::strpbrk(section, "\r\n")) return E_FAIL;
  const DeinterlaceSettings s = settings.Get();
  const std::vector<SegmentData> segments = settings.Segments().Snapshot();
  CIniWriter w;
  // Room for the 23 scalar keys and eleven per segment, to avoid regrowing; the number sets no
  // limit.
  w.Reserve(24 + 11 * segments.size());
  const bool ok =
      w.Put("Enabled", s.Enabled) && w.Put("Even", s.Even) && w.Put("Resize", s.Resize) &&
      w.Put("Double", s.DoubleFrameRate) && w.Put("StartWithEvenFrames", s.StartWithEvenFrame) &&
      w.Put("Crop", s.EnableROI) && w.Put("CropLeft", s.ROILeft) && w.Put("CropRight", s.ROIRight) &&
      w.Put("CropTop", s.ROITop) && w.Put("CropBottom", s.ROIBottom) &&
      w.Put("EnableProtectedArea", s.EnableProtectedArea) &&
      w.Put("ProtectedAreaLeft", s.ProtectedAreaLeft) &&
      w.Put("ProtectedAreaRight", s.ProtectedAreaRight) &&
      w.Put("ProtectedAreaTop", s.ProtectedAreaTop) &&
      w.Put("ProtectedAreaBottom", s.ProtectedAreaBottom) &&
      w.Put("EnabledPattern", s.EnableGlobalPattern) && w.Put("PatternPreamble", s.PreambleFrames) &&
      w.Put("PatternIgnore", s.NoDeinterlaceFrames) &&
      w.Put("PatternDeinterlace", s.DeinterlaceFrames) &&
      w.Put("DeinterlacePreabmle", s.DeintPreamble) && w.Put("TimeFormat", s.SegmentsTimeFormat) &&
      w.Put("Auto", s.AutoDeinterlace) && w.Put("SegCount", static_cast<LONG>(segments.size()));
  if (!ok) return E_FAIL;
  for (const SegmentData& seg : segments) {
    // The order here fixes the stored field numbers: field n is values[n - 1]. StartFrame keeps
    // only its low 32 bits, which is enough for kMaxSegmentStartFrame.
    const LONG values[11] = {seg.Hours,
                             seg.Minutes,
                             seg.Seconds,
                             seg.MilliSeconds,
                             seg.Data,
                             seg.OperationMode,
                             static_cast<LONG>(static_cast<uint32_t>(seg.StartFrame)),
                             seg.DeinterlaceFrames,
                             seg.IgnoreFrames,
                             seg.PreambleFrames,
                             seg.DeintPreamble};
    for (int field = 1; field <= 11; ++field) {
      char key[48];
      // Index equals the position because the snapshot was renumbered, so the keys run from 0 as
      // import expects.
      SegmentKey(key, seg.Index, field);
      if (!w.Put(key, values[field - 1])) return E_FAIL;
    }
  }
  // The whole section is replaced, so keys of segments no longer present disappear; the rest of
  // the file stays byte for byte. One rewrite: a failure or a kill leaves the old file.
  std::string_view name = section;
  while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  const DWORD code = hvp::profile::UpdateProfileFile(path, [&](std::string& text) {
    hvp::profile::ProfileDocument doc(text);
    doc.ReplaceSection(name, w.keys());
    text = doc.Text();
    return true;
  });
  // The caller learns only that the update failed, not the error code.
  return code == ERROR_SUCCESS ? S_OK : E_FAIL;
}

HRESULT ImportSettingsFromIni(IHVPDeinterlace* face, const char* section, const char* path) {
  CIniReader r(section, path);
  LONG v = 0;
  HRESULT hr;
// Both macros return from the function: an empty value gives E_FAIL, a refused one gives the
// setter's own HRESULT.
#define HVP_READ(key, var) \
  if (!r.Get(key, var)) return E_FAIL
#define HVP_APPLY(call) \
  if (FAILED(hr = (call))) return hr

  HVP_READ("Enabled", v);
  HVP_APPLY(face->put_Enabled(AsBool(v)));
  HVP_READ("Even", v);
  HVP_APPLY(face->put_Even(AsBool(v)));
  HVP_READ("Resize", v);
  HVP_APPLY(face->put_Resize(AsBool(v)));
  HVP_READ("Double", v);
  HVP_APPLY(face->put_DoubleFrameRate(AsBool(v)));
  HVP_READ("StartWithEvenFrames", v);
  HVP_APPLY(face->put_StartWithEvenFrame(AsBool(v)));
  HVP_READ("Crop", v);
  HVP_APPLY(face->put_EnableROI(AsBool(v)));
  HVP_READ("CropLeft", v);
  HVP_APPLY(face->put_ROILeft(v));
  HVP_READ("CropRight", v);
  HVP_APPLY(face->put_ROIRight(v));
  HVP_READ("CropTop", v);
  HVP_APPLY(face->put_ROITop(v));
  HVP_READ("CropBottom", v);
  HVP_APPLY(face->put_ROIBottom(v));
  HVP_READ("EnableProtectedArea", v);
  HVP_APPLY(face->put_EnableProtectedArea(AsBool(v)));
  HVP_READ("ProtectedAreaLeft", v);
  // One edge per call, with -1 for the other three. This relies on -1 leaving an edge as it is;
  // otherwise the next call would undo this one.
  HVP_APPLY(face->SetProtectedAreaParams(v, -1, -1, -1));
  HVP_READ("ProtectedAreaRight", v);
  HVP_APPLY(face->SetProtectedAreaParams(-1, v, -1, -1));
  HVP_READ("ProtectedAreaTop", v);
  HVP_APPLY(face->SetProtectedAreaParams(-1, -1, v, -1));
  HVP_READ("ProtectedAreaBottom", v);
  HVP_APPLY(face->SetProtectedAreaParams(-1, -1, -1, v));
  HVP_READ("EnabledPattern", v);
  HVP_APPLY(face->put_EnableGlobalPattern(Low16(v)));
  LONG preamble = 0, ignore = 0, deinterlace = 0, deintPreamble = 0;
  HVP_READ("PatternPreamble", preamble);
  HVP_READ("PatternIgnore", ignore);
  HVP_READ("PatternDeinterlace", deinterlace);
  // Spelled exactly as export writes it. Changed on one side only, the key would count as missing
  // and read as 0.
  HVP_READ("DeinterlacePreabmle", deintPreamble);
  HVP_APPLY(face->SetGlobalPattern(preamble, ignore, deinterlace, Low16(deintPreamble)));
  HVP_READ("TimeFormat", v);
  // Has to come before the segments, because the loop below asks the interface for the format to
  // decide which start fields to read.
  HVP_APPLY(face->put_SegmentsTimeFormat(static_cast<SEGMENT_TIME_FORMAT>(v)));
  HVP_READ("Auto", v);
  HVP_APPLY(face->put_AutoDeinterlace(Low16(v)));
  LONG count = 0;
  HVP_READ("SegCount", count);
  // A hostile count would otherwise make a million segments, eleven reads each.
  if (count > 0 && static_cast<uint32_t>(count) > kMaxStoredSegments) return E_INVALIDARG;

  // Segments are removed only after the count has been accepted, so a refused count leaves them in
  // place. Removing from the end keeps the remaining indices valid.
  LONG existing = 0;
  face->get_SegmentsCount(&existing);
  while (existing > 0 && SUCCEEDED(face->RemoveSegment(existing - 1))) --existing;

  for (LONG i = 0; i < count; ++i) {
    face->AddSegment(i);
    // Twelve slots let f be indexed by field number, 1 to 11; f[0] stays unused.
    LONG f[12] = {};
    char key[48];
    auto field = [&](int n) {
      SegmentKey(key, i, n);
      return r.Get(key, f[n]);
    };
    SEGMENT_TIME_FORMAT format = SEGMENT_TIME_FORMAT_TIME;
    // If the call fails, the time format set above stands.
    face->get_SegmentsTimeFormat(&format);
    if (format == SEGMENT_TIME_FORMAT_TIME) {
      if (!field(1) || !field(2) || !field(3) || !field(4)) return E_FAIL;
      face->SetSegmentStartTime(i, f[1], f[2], f[3], f[4]);
    } else {
      if (!field(7)) return E_FAIL;
      face->SetSegmentStartFrame(i, static_cast<LONGLONG>(f[7]));
    }
    if (!field(5)) return E_FAIL;
    face->SetSegmentData(i, f[5]);
    if (!field(6)) return E_FAIL;
    face->SetSegmentOperationMode(i, static_cast<SEGMENT_OPERATION_MODE>(f[6]));
    // The pattern fields are read only for this mode, and they are stored in the reverse of the
    // setter's order. Preamble 2, ignore 3 and deinterlace 5 are stored as fields 10, 9 and 8, so
    // f[10], f[9], f[8] passes 2, 3, 5.
    if (f[6] == MODE_DEINTERLACE_PATTERN) {
      if (!field(8) || !field(9) || !field(10) || !field(11)) return E_FAIL;
      face->SetSegmentPattern(i, f[10], f[9], f[8], Low16(f[11]));
    }
  }
#undef HVP_READ
#undef HVP_APPLY
  return S_OK;
}
