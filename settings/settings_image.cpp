/*
 * Converts the settings to and from a packed byte image with fixed offsets, for a caller's memory
 * buffer or an IStream. Both writers share one encoder, so the two forms agree up to the end of
 * the protected area; the memory form then adds the automatic flag. The memory loaders check the
 * count and apply the image through the face's setters, where clamps and refusals take effect. The
 * stream loader collects the whole block first and then stores the scalars directly. Both loaders
 * rebuild the segments with the same helper, which asks the face for the time format, so that
 * format must be applied beforehand.
 */
#include "settings/settings_image.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "settings/store_limits.h"

namespace {

// Shown by the graph loader for a stream that ends inside the block.
constexpr HRESULT kStreamTooShort = HVP_HR(0x80040243);

// Bytes of the image before the segment records and after them up to AutoDeinterlace.
constexpr size_t kHeadBytes = 62;
// Together with the head this makes 80 fixed bytes, so the automatic flag sits at offset 80 when
// there are no segments and at 144 when there is one.
constexpr size_t kTailBytes = 18;  // protected area: 2 + 4 × 4

// Values are written byte by byte because many offsets, such as 26, are not multiples of four, and
// because the byte order must not depend on the machine. Going through unsigned keeps the shifts
// well defined for negative values: -1 becomes FF FF.
void Put16(BYTE* p, int16_t v) {
  const uint16_t u = static_cast<uint16_t>(v);
  p[0] = static_cast<BYTE>(u);
  p[1] = static_cast<BYTE>(u >> 8);
}
// Low byte first: 1000 becomes E8 03 00 00.
void Put32(BYTE* p, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(u >> (8 * i));
}
int16_t Get16(const BYTE* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))); }
int32_t Get32(const BYTE* p) {
  uint32_t u = 0;
  // The byte is widened before the shift, since shifting a promoted int by 24 could run into its
  // sign bit.
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(p[i]) << (8 * i);
  return static_cast<int32_t>(u);
}

// The image from offset 0 up to (not including) AutoDeinterlace: 80 + 64n bytes.
size_t BodyBytes(size_t n) { return kHeadBytes + kSegmentRecordSize * n + kTailBytes; }

// The caller must provide BodyBytes(segments.size()) bytes. The offsets are repeated by hand in
// ApplyImage and ReadSettingsFromStream, so a change here must be made in both. The ROI is laid
// out top, bottom, left, right, but the protected area left, right, top, bottom.
void EncodeBody(const DeinterlaceSettings& s, const std::vector<SegmentData>& segments, BYTE* out) {
  Put32(out + 0, static_cast<int32_t>(segments.size()));
  Put32(out + 4, s.Enabled);
  Put32(out + 8, s.Even);
  Put32(out + 12, s.Resize);
  Put32(out + 16, s.DoubleFrameRate);
  Put32(out + 20, s.StartWithEvenFrame);
  Put16(out + 24, s.EnableROI);
  Put32(out + 26, s.ROITop);
  Put32(out + 30, s.ROIBottom);
  Put32(out + 34, s.ROILeft);
  Put32(out + 38, s.ROIRight);
  Put16(out + 42, s.EnableGlobalPattern);
  Put32(out + 44, s.PreambleFrames);
  Put32(out + 48, s.NoDeinterlaceFrames);
  Put32(out + 52, s.DeinterlaceFrames);
  Put16(out + 56, s.DeintPreamble);
  Put32(out + 58, s.SegmentsTimeFormat);
  // From here offsets depend on the count: with two segments the records take bytes 62 to 189 and
  // the tail starts at 190.
  BYTE* p = out + kHeadBytes;
  for (const SegmentData& segment : segments) {
    SegmentToRecord(segment, p);
    p += kSegmentRecordSize;
  }
  Put16(p + 0, s.EnableProtectedArea);
  Put32(p + 2, s.ProtectedAreaLeft);
  Put32(p + 6, s.ProtectedAreaRight);
  Put32(p + 10, s.ProtectedAreaTop);
  Put32(p + 14, s.ProtectedAreaBottom);
}

// Replaces the face's segments with the image's records, as every loader of the image does.
void RestoreSegments(IHVPDeinterlace* face, const BYTE* records, size_t n) {
  // Old segments are removed from the last one down, so no removal shifts those still to go. The
  // loop ends at the first refusal.
  LONG existing = 0;
  face->get_SegmentsCount(&existing);
  while (existing > 0 && SUCCEEDED(face->RemoveSegment(existing - 1))) --existing;
  // Stays at the time format if the getter writes nothing.
  SEGMENT_TIME_FORMAT format = SEGMENT_TIME_FORMAT_TIME;
  face->get_SegmentsTimeFormat(&format);
  for (size_t k = 0; k < n; ++k) {
    const LONG i = static_cast<LONG>(k);
    SegmentData seg;
    SegmentFromRecord(records + kSegmentRecordSize * k, seg);
    // The results of this call and the setters after it are not checked, so a refused field does
    // not end the restore or reach the caller.
    face->AddSegment(i);
    face->SetSegmentOperationMode(i, static_cast<SEGMENT_OPERATION_MODE>(seg.OperationMode));
    if (format == SEGMENT_TIME_FORMAT_TIME)
      face->SetSegmentStartTime(i, seg.Hours, seg.Minutes, seg.Seconds, seg.MilliSeconds);
    else
      face->SetSegmentStartFrame(i, seg.StartFrame);
    face->SetSegmentPattern(i, seg.PreambleFrames, seg.IgnoreFrames, seg.DeinterlaceFrames,
                            seg.DeintPreamble);
    face->SetSegmentData(i, seg.Data);
  }
}

// Some setters take only -1 as true: put_DoubleFrameRate stores 0 when given 1. The image holds
// the stored form, where true is 1, so it has to be turned into VARIANT_TRUE first. The test on
// the full 32 bits also keeps 0x10000 from being cut to 0.
VARIANT_BOOL AsBool(int32_t v) { return v != 0 ? VARIANT_TRUE : VARIANT_FALSE; }

// The image, its count already checked against what the buffer holds.
HRESULT ApplyImage(IHVPDeinterlace* face, const BYTE* in, size_t n) {
  HRESULT hr;
// The first failing setter ends the load, and what was applied before it stays. Success codes such
// as S_FALSE, which put_DoubleFrameRate may return, do not stop it.
#define HVP_APPLY(call) \
  if (FAILED(hr = (call))) return hr
  HVP_APPLY(face->put_Enabled(AsBool(Get32(in + 4))));
  HVP_APPLY(face->put_Even(AsBool(Get32(in + 8))));
  HVP_APPLY(face->put_Resize(AsBool(Get32(in + 12))));
  HVP_APPLY(face->put_DoubleFrameRate(AsBool(Get32(in + 16))));
  HVP_APPLY(face->put_StartWithEvenFrame(AsBool(Get32(in + 20))));
  HVP_APPLY(face->put_EnableROI(Get16(in + 24)));
  // The edge setters clamp against the opposite edge in force at that moment, so the order of
  // these four calls is part of the result.
  HVP_APPLY(face->put_ROITop(Get32(in + 26)));
  HVP_APPLY(face->put_ROIBottom(Get32(in + 30)));
  HVP_APPLY(face->put_ROILeft(Get32(in + 34)));
  HVP_APPLY(face->put_ROIRight(Get32(in + 38)));
  HVP_APPLY(face->put_EnableGlobalPattern(Get16(in + 42)));
  HVP_APPLY(face->SetGlobalPattern(Get32(in + 44), Get32(in + 48), Get32(in + 52), Get16(in + 56)));
  // Must come before RestoreSegments, which reads the format back to choose between start time and
  // start frame.
  HVP_APPLY(face->put_SegmentsTimeFormat(static_cast<SEGMENT_TIME_FORMAT>(Get32(in + 58))));
  RestoreSegments(face, in + kHeadBytes, n);
  const BYTE* p = in + kHeadBytes + kSegmentRecordSize * n;
  HVP_APPLY(face->put_EnableProtectedArea(Get16(p + 0)));
  // An edge given as -1 keeps its value, so these four calls set one edge at a time.
  HVP_APPLY(face->SetProtectedAreaParams(Get32(p + 2), -1, -1, -1));
  HVP_APPLY(face->SetProtectedAreaParams(-1, Get32(p + 6), -1, -1));
  HVP_APPLY(face->SetProtectedAreaParams(-1, -1, Get32(p + 10), -1));
  HVP_APPLY(face->SetProtectedAreaParams(-1, -1, -1, Get32(p + 14)));
#undef HVP_APPLY
  return face->put_AutoDeinterlace(Get16(p + kTailBytes));
}

}  // namespace

HRESULT WriteSettingsToMemory(const SharedSettings& settings, char* pMem, LONG* lSize) {
  if (!pMem) {
    if (!lSize) return E_POINTER;
    *lSize = static_cast<LONG>(kImageFixedBytes + kSegmentRecordSize * settings.Segments().Count());
    return S_OK;
  }
  // The largest size_t makes the capacity test pass for whatever image there is. The size pointer
  // is not used on this path.
  return WriteSettingsToMemorySized(settings, pMem, static_cast<size_t>(-1));
}

HRESULT WriteSettingsToMemorySized(const SharedSettings& settings, char* pMem, size_t capacity) {
  if (!pMem) return E_POINTER;
  const DeinterlaceSettings s = settings.Get();
  const std::vector<SegmentData> segments = settings.Segments().Snapshot();
  const size_t n = segments.size();
  // Measured against the snapshot about to be written, so a segment added since the caller asked
  // for the size gives E_POINTER and not an overrun.
  if (capacity < kImageFixedBytes + kSegmentRecordSize * n) return E_POINTER;
  BYTE* out = reinterpret_cast<BYTE*>(pMem);
  EncodeBody(s, segments, out);
  Put16(out + BodyBytes(n), s.AutoDeinterlace);  // the last 8 bytes stay as they were
  return S_OK;
}

HRESULT LoadSettingsFromMemory(IHVPDeinterlace* face, const char* pMem) {
  if (!pMem) return E_POINTER;
  const int32_t n = Get32(reinterpret_cast<const BYTE*>(pMem));
  // The sign is tested before the cast, and the limit keeps the later size arithmetic small: a
  // million segments come to 64,000,090 bytes.
  if (n < 0 || static_cast<uint32_t>(n) > kMaxStoredSegments) return E_POINTER;
  return ApplyImage(face, reinterpret_cast<const BYTE*>(pMem), static_cast<size_t>(n));
}

HRESULT LoadSettingsFromMemorySized(IHVPDeinterlace* face, const char* pMem, size_t size) {
  // Four bytes must be present before the count itself can be read.
  if (!pMem || size < 4) return E_POINTER;
  const int32_t n = Get32(reinterpret_cast<const BYTE*>(pMem));
  if (n < 0 || static_cast<uint32_t>(n) > kMaxStoredSegments) return E_POINTER;
  if (size < kImageFixedBytes + kSegmentRecordSize * static_cast<size_t>(n)) return E_POINTER;
  return ApplyImage(face, reinterpret_cast<const BYTE*>(pMem), static_cast<size_t>(n));
}

HRESULT WriteSettingsToStream(const SharedSettings& settings, IStream* stream) {
  const DeinterlaceSettings s = settings.Get();
  std::vector<SegmentData> segments;
  std::vector<BYTE> block;
  try {
    segments = settings.Segments().Snapshot();
    // The body fills 80 + 64n of the 86 + 64n bytes, which leaves six zero bytes at the end.
    block.assign(kStreamBlockFixedBytes + kSegmentRecordSize * segments.size(), 0);  // filler zero
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  EncodeBody(s, segments, block.data());
  return stream->Write(block.data(), static_cast<ULONG>(block.size()), nullptr);
}

HRESULT ReadSettingsFromStream(SharedSettings& settings, IHVPDeinterlace* face, IStream* stream) {
  BYTE head[4];
  ULONG got = 0;
  HRESULT hr = stream->Read(head, sizeof head, &got);
  // The number of bytes decides, because a stream may report success at its end and still deliver
  // fewer than asked.
  if (got < sizeof head) return FAILED(hr) ? hr : kStreamTooShort;
  const int32_t count = Get32(head);
  if (count < 0 || static_cast<uint32_t>(count) > kMaxStoredSegments) return E_INVALIDARG;
  const size_t n = static_cast<size_t>(count);
  // Exactly the rest of the block, filler included, so whatever follows it in the stream stays
  // where its reader expects it.
  const size_t rest = kStreamBlockFixedBytes + kSegmentRecordSize * n - 4;

  // A stream that tells its size and position cannot announce more than it holds.
  STATSTG stat{};
  ULARGE_INTEGER position{};
  LARGE_INTEGER zero{};
  // Seeking by zero from the current position reports the position without moving. If Stat or Seek
  // fails, the check is skipped and the stepwise read finds a short stream. Testing the position
  // against the size first keeps the unsigned subtraction from wrapping.
  if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) &&
      SUCCEEDED(stream->Seek(zero, STREAM_SEEK_CUR, &position)) &&
      position.QuadPart <= stat.cbSize.QuadPart && stat.cbSize.QuadPart - position.QuadPart < rest)
    return kStreamTooShort;

  // Otherwise read in steps, so memory follows the bytes that actually arrive.
  std::vector<BYTE> block;
  try {
    // The count goes back in front so that offsets start at the block's beginning, as in the
    // encoder.
    block.resize(4);
    std::memcpy(block.data(), head, 4);
    // A false count of a million on a stream without a size costs one 65536-byte step before the
    // short read ends it, not 64 MB.
    constexpr size_t kStep = 1 << 16;
    while (block.size() - 4 < rest) {
      const size_t want = std::min(kStep, rest - (block.size() - 4));
      const size_t at = block.size();
      block.resize(at + want);
      got = 0;
      hr = stream->Read(block.data() + at, static_cast<ULONG>(want), &got);
      if (got < want) return FAILED(hr) ? hr : kStreamTooShort;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }

  const BYTE* in = block.data();
  // Reached only with the complete block in hand, so the failures above change nothing. Values are
  // stored as read, without the setters' clamps. The automatic flag is not in the block and keeps
  // its value.
  settings.Modify([&](DeinterlaceSettings& s) {
    s.Enabled = Get32(in + 4);
    s.Even = Get32(in + 8);
    s.Resize = Get32(in + 12);
    s.DoubleFrameRate = Get32(in + 16);
    s.StartWithEvenFrame = Get32(in + 20);
    s.EnableROI = Get16(in + 24);
    s.ROITop = Get32(in + 26);
    s.ROIBottom = Get32(in + 30);
    s.ROILeft = Get32(in + 34);
    s.ROIRight = Get32(in + 38);
    s.EnableGlobalPattern = Get16(in + 42);
    s.PreambleFrames = Get32(in + 44);
    s.NoDeinterlaceFrames = Get32(in + 48);
    s.DeinterlaceFrames = Get32(in + 52);
    s.DeintPreamble = Get16(in + 56);
    s.SegmentsTimeFormat = Get32(in + 58);
  });
  // Relies on the face working on these same settings, since the time format stored just above is
  // read back through it.
  RestoreSegments(face, in + kHeadBytes, n);
  const BYTE* p = in + kHeadBytes + kSegmentRecordSize * n;
  settings.Modify([&](DeinterlaceSettings& s) {
    s.EnableProtectedArea = Get16(p + 0);
    s.ProtectedAreaLeft = Get32(p + 2);
    s.ProtectedAreaRight = Get32(p + 6);
    s.ProtectedAreaTop = Get32(p + 10);
    s.ProtectedAreaBottom = Get32(p + 14);
  });
  return S_OK;
}

int SettingsStreamSizeMax(const SharedSettings& settings) {
  return static_cast<int>(78 + kSegmentRecordSize * static_cast<size_t>(settings.Segments().Count()));
}
