/*
 * Saves the filter settings to a key under HKEY_LOCAL_MACHINE and reads them back, in both
 * directions inside a registry transaction. A commit copies the settings, deletes and recreates
 * the key, then sends the values through a writer that remembers its first failure; that flag
 * decides between commit and rollback. A load reads through helpers that accept a null key, so an
 * absent store and an absent value take the same fallback path. Scalars go straight into the
 * shared settings and segments go through the face. The time format must be stored before the
 * first segment is restored, because it picks the start setter.
 */
#include "settings/registry_store.h"

#include <cstdio>
#include <cstring>

#include "platform/kernel/debug_log.h"
#include "platform/kernel/event.h"
#include "platform/registry/registry.h"
#include "settings/store_limits.h"

namespace {

HVP_LOG_CATEGORY(g_log, "settings");

// The values of one commit; the first failure is kept, and the commit then rolls back.
class CRegWriter {
 public:
  // The writer borrows the key: whoever created it closes it, after the last write.
  explicit CRegWriter(HKEY key) : m_key(key) {}
  void Dword(const char* name, DWORD value) {
    BYTE bytes[4];
    // The value is stored in the machine's own byte order, which is also how ReadDword copies it
    // back.
    std::memcpy(bytes, &value, sizeof bytes);
    Bytes(name, bytes, sizeof bytes);
  }
  void Long(const char* name, LONG value) { Dword(name, static_cast<DWORD>(value)); }
  // Flags live in the low 16 bits, the high half zero.
  void Flag(const char* name, VARIANT_BOOL value) { Dword(name, static_cast<uint16_t>(value)); }
  void Bytes(const char* name, const BYTE* data, DWORD size) {
    // After one failure the remaining writes are skipped, so the caller can write the whole list
    // and test ok() once at the end. Segment records are also written under the REG_DWORD type;
    // the readers pass no type pointer and tell values apart by their size.
    if (m_ok) m_ok = RegSetValueExA(m_key, name, 0, REG_DWORD, data, size) == ERROR_SUCCESS;
  }
  bool ok() const { return m_ok; }

 private:
  HKEY m_key;
  bool m_ok = true;
};

// A registry transaction that rolls back unless committed.
class CRegTransaction {
 public:
  // CreateTransaction reports failure as INVALID_HANDLE_VALUE and not as null, which is what
  // valid() and the destructor test for.
  CRegTransaction()
      : m_handle(CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr)) {}
  ~CRegTransaction() {
    // Closing the last handle of an uncommitted transaction rolls it back, so an early return
    // needs no cleanup of its own.
    if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
  }
  // A copy would close the same handle a second time.
  CRegTransaction(const CRegTransaction&) = delete;
  CRegTransaction& operator=(const CRegTransaction&) = delete;
  HANDLE get() const { return m_handle; }
  bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }
  bool Commit() { return CommitTransaction(m_handle) != FALSE; }

 private:
  HANDLE m_handle;
};

// A value that is missing or is not exactly four bytes gives the fallback.
DWORD ReadDword(HKEY key, const char* name, DWORD fallback) {
  // A null key stands for a store that could not be opened, so callers need no separate path for
  // it.
  if (!key) return fallback;
  BYTE bytes[4] = {};
  DWORD size = sizeof bytes;
  // Both tests are needed: a value longer than four bytes fails the query with ERROR_MORE_DATA,
  // while a shorter one succeeds and is caught by its size.
  if (RegQueryValueExA(key, name, nullptr, nullptr, bytes, &size) != ERROR_SUCCESS || size != 4)
    return fallback;
  DWORD value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

LONG ReadLong(HKEY key, const char* name, LONG fallback) {
  return static_cast<LONG>(ReadDword(key, name, static_cast<DWORD>(fallback)));
}

VARIANT_BOOL ReadFlag(HKEY key, const char* name, VARIANT_BOOL fallback) {
  // The fallback passes through uint16_t so that it has the same form as a stored flag:
  // VARIANT_TRUE (-1) becomes 0x0000FFFF, and the mask and cast turn that back into -1. The high
  // half of a stored value is ignored.
  return static_cast<VARIANT_BOOL>(ReadDword(key, name, static_cast<uint16_t>(fallback)) & 0xFFFFu);
}

// The longest LONG, -2147483648, gives 16 characters and a terminator, so 32 bytes are enough.
void SegmentValueName(char (&name)[32], LONG index) { std::snprintf(name, sizeof name, "Seg[%d]", index); }

}  // namespace

void CommitSettingsToRegistry(const SharedSettings& settings) {
  // One transaction: another process (or a kill) sees the old key or the new one, never a mix.
  const DeinterlaceSettings s = settings.Get();
  // Everything below works on these copies, so SegCount and the records written after it come from
  // the same list even if the live settings change meanwhile.
  const std::vector<SegmentData> segments = settings.Segments().Snapshot();
  CRegTransaction txn;
  if (!txn.valid()) {
    HVP_LOG_WARNING(g_log, "settings not committed: the registry gives no transaction");
    return;
  }
  // Deleting first drops the values of segments that no longer exist.
  const LONG deleted =
      RegDeleteKeyTransactedA(HKEY_LOCAL_MACHINE, kSettingsRegistryKey, 0, 0, txn.get(), nullptr);
  // ERROR_FILE_NOT_FOUND is the normal answer on the first commit, when there is no key to delete.
  if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) {
    HVP_LOG_WARNING(g_log, "settings not committed: the old key cannot be deleted (error %ld)",
                    static_cast<long>(deleted));
    return;
  }
  HKEY key = nullptr;
  const LONG created = RegCreateKeyTransactedA(HKEY_LOCAL_MACHINE, kSettingsRegistryKey, 0, nullptr,
                                               REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                                               nullptr, txn.get(), nullptr);
  if (created != ERROR_SUCCESS) {
    HVP_LOG_WARNING(g_log, "settings not committed: the key cannot be created (error %ld)",
                    static_cast<long>(created));
    return;
  }
  // The result is looked at after the last value; until then a failed write just turns the later
  // ones into no-ops.
  CRegWriter w(key);
  w.Long("Enable", s.Enabled);
  w.Long("Even", s.Even);
  w.Long("Resize", s.Resize);
  w.Long("Double", s.DoubleFrameRate);
  w.Long("StartWithEvenFrames", s.StartWithEvenFrame);
  w.Flag("Crop", s.EnableROI);
  w.Long("Left", s.ROILeft);
  w.Long("Right", s.ROIRight);
  w.Long("Top", s.ROITop);
  w.Long("Bottom", s.ROIBottom);
  w.Flag("DeinterlacePreabmle", s.DeintPreamble);  // the stored name, misspelt as it is
  w.Long("PatternPreamble", s.PreambleFrames);
  w.Long("PatternIgnore", s.NoDeinterlaceFrames);
  w.Long("PatternDeinterlace", s.DeinterlaceFrames);
  w.Flag("EnabledPattern", s.EnableGlobalPattern);
  w.Long("TimeFormat", s.SegmentsTimeFormat);
  w.Long("SegCount", static_cast<LONG>(segments.size()));
  for (const SegmentData& segment : segments) {
    char name[32];
    // The name comes from the segment's own Index, while the load asks for Seg[0] to Seg[count -
    // 1]. A record is found again only if the indexes run from 0 without gaps.
    SegmentValueName(name, segment.Index);
    BYTE record[kSegmentRecordSize];
    SegmentToRecord(segment, record);
    w.Bytes(name, record, kSegmentRecordSize);
  }
  w.Flag("EnableProtectedArea", s.EnableProtectedArea);
  w.Long("ProtectedAreaLeft", s.ProtectedAreaLeft);
  w.Long("ProtectedAreaRight", s.ProtectedAreaRight);
  w.Long("ProtectedAreaTop", s.ProtectedAreaTop);
  w.Long("ProtectedAreaBottom", s.ProtectedAreaBottom);
  w.Flag("Auto", s.AutoDeinterlace);
  RegCloseKey(key);
  // A failed write leaves the store as it was: the transaction rolls back when it closes.
  if (!w.ok())
    HVP_LOG_WARNING(g_log, "settings not committed: a value could not be written (rolled back)");
  else if (!txn.Commit())
    HVP_LOG_WARNING(g_log, "settings not committed: the transaction did not commit");
  else
    HVP_LOG_DEBUG(g_log, "settings committed with %zu segments", segments.size());
}

HRESULT LoadSettingsFromRegistry(SharedSettings& settings, IHVPDeinterlace* face) {
  // One transaction: every value from one commit, even while another process commits.
  CRegTransaction txn;
  // If the key stays null the load still succeeds: SegCount reads as 0, so the segment loop does
  // not run, and the protected area becomes 0, 1, 0, 1.
  HKEY key = nullptr;
  if (!txn.valid() || RegOpenKeyTransactedA(HKEY_LOCAL_MACHINE, kSettingsRegistryKey, 0, KEY_READ,
                                            &key, txn.get(), nullptr) != ERROR_SUCCESS)
    key = nullptr;  // every value takes its fallback
  if (!key) HVP_LOG_DEBUG(g_log, "no stored settings: the defaults apply");

  // Each value is stored as soon as it is read, so a refused count leaves the earlier ones applied.
  auto store = [&](auto DeinterlaceSettings::*field, auto value) {
    settings.Modify([&](DeinterlaceSettings& s) { s.*field = value; });
  };
  // These stores bypass the automation setters, so the values arrive without clamping.
  store(&DeinterlaceSettings::Enabled, ReadLong(key, "Enable", 1));
  store(&DeinterlaceSettings::Even, ReadLong(key, "Even", 0));
  store(&DeinterlaceSettings::Resize, ReadLong(key, "Resize", 0));
  store(&DeinterlaceSettings::DoubleFrameRate, ReadLong(key, "Double", 0));
  store(&DeinterlaceSettings::StartWithEvenFrame, ReadLong(key, "StartWithEvenFrames", 0));
  store(&DeinterlaceSettings::EnableROI, ReadFlag(key, "Crop", VARIANT_FALSE));
  store(&DeinterlaceSettings::ROILeft, ReadLong(key, "Left", 0));
  store(&DeinterlaceSettings::ROIRight, ReadLong(key, "Right", 1));
  store(&DeinterlaceSettings::ROITop, ReadLong(key, "Top", 0));
  store(&DeinterlaceSettings::ROIBottom, ReadLong(key, "Bottom", 1));
  store(&DeinterlaceSettings::EnableGlobalPattern, ReadFlag(key, "EnabledPattern", VARIANT_FALSE));
  store(&DeinterlaceSettings::PreambleFrames, ReadLong(key, "PatternPreamble", 1));
  store(&DeinterlaceSettings::NoDeinterlaceFrames, ReadLong(key, "PatternIgnore", 1));
  store(&DeinterlaceSettings::DeinterlaceFrames, ReadLong(key, "PatternDeinterlace", 1));
  store(&DeinterlaceSettings::DeintPreamble, ReadFlag(key, "DeinterlacePreabmle", VARIANT_TRUE));
  store(&DeinterlaceSettings::SegmentsTimeFormat,
        ReadLong(key, "TimeFormat", SEGMENT_TIME_FORMAT_TIME));
  // Read as unsigned, so a stored -1 becomes 4294967295 and is refused by the same comparison as
  // other oversized counts.
  const DWORD count = ReadDword(key, "SegCount", 0);
  if (count > kMaxStoredSegments) {
    HVP_LOG_WARNING(g_log, "stored settings refused at their segment count %lu",
                    static_cast<unsigned long>(count));
    if (key) RegCloseKey(key);
    return E_INVALIDARG;
  }

  // Read back from the value stored just above. Anything other than the time format selects start
  // frames.
  const bool timeFormat = settings.Get().SegmentsTimeFormat == SEGMENT_TIME_FORMAT_TIME;
  for (LONG i = 0; i < static_cast<LONG>(count); ++i) {
    // Inserting at i keeps the stored order and pushes segments already present behind. With three
    // stored and two present, the stored ones end at 0 to 2 and the others at 3 and 4. The results
    // of the calls in this loop are ignored, so one refused value does not stop the rest.
    face->AddSegment(i);
    SegmentData segment;
    char name[32];
    SegmentValueName(name, i);
    BYTE record[kSegmentRecordSize] = {};
    // The size is both input and output of the query, so it has to be set again for each record.
    DWORD size = kSegmentRecordSize;
    if (!key ||
        RegQueryValueExA(key, name, nullptr, nullptr, record, &size) != ERROR_SUCCESS ||
        size != kSegmentRecordSize)
      std::memset(record, 0, sizeof record);  // a missing (or malformed) record reads as zeros
    SegmentFromRecord(record, segment);
    face->SetSegmentOperationMode(i, static_cast<SEGMENT_OPERATION_MODE>(segment.OperationMode));
    if (timeFormat)
      face->SetSegmentStartTime(i, segment.Hours, segment.Minutes, segment.Seconds,
                                segment.MilliSeconds);
    else
      face->SetSegmentStartFrame(i, segment.StartFrame);
    face->SetSegmentPattern(i, segment.PreambleFrames, segment.IgnoreFrames,
                            segment.DeinterlaceFrames, segment.DeintPreamble);
    face->SetSegmentData(i, segment.Data);
  }

  const VARIANT_BOOL protect = ReadFlag(key, "EnableProtectedArea", VARIANT_FALSE);
  const LONG left = ReadLong(key, "ProtectedAreaLeft", 0);
  // The fallback is one past the left edge, for example 101 for a left of 100. The sum is unsigned
  // because adding 1 to the largest LONG would be signed overflow.
  const LONG right =
      ReadLong(key, "ProtectedAreaRight", static_cast<LONG>(static_cast<uint32_t>(left) + 1u));
  const LONG top = ReadLong(key, "ProtectedAreaTop", 0);
  const LONG bottom =
      ReadLong(key, "ProtectedAreaBottom", static_cast<LONG>(static_cast<uint32_t>(top) + 1u));
  const VARIANT_BOOL autoDeint = ReadFlag(key, "Auto", VARIANT_FALSE);
  // The protected area and the automatic flag are stored in one Modify call, unlike the scalars
  // above, which take one call per value.
  settings.Modify([&](DeinterlaceSettings& s) {
    s.EnableProtectedArea = protect;
    s.ProtectedAreaLeft = left;
    s.ProtectedAreaRight = right;
    s.ProtectedAreaTop = top;
    s.ProtectedAreaBottom = bottom;
    s.AutoDeinterlace = autoDeint;
  });
  // The transaction was used for reading alone, so it is left uncommitted and simply closes on
  // return.
  if (key) RegCloseKey(key);
  return S_OK;
}
