// Settings that differ from every default, and comparisons of what a store carries.
#pragma once
#include <gtest/gtest.h>

#include "tests/automation/face_test_support.h"

// Every stored setting away from its default, three segments of every kind, on a 640 x 480 input.
inline void FillEverySetting(CTestFilter& f) {
  f.host.width = 640;
  f.host.height = 480;
  IHVPDeinterlace* x = f.face();
  x->put_Enabled(0);
  x->put_Even(-1);
  x->put_Resize(-1);
  x->put_DoubleFrameRate(-1);
  x->put_StartWithEvenFrame(-1);
  x->put_EnableROI(-1);
  x->put_ROIRight(600);
  x->put_ROILeft(10);
  x->put_ROIBottom(400);
  x->put_ROITop(20);
  x->SetGlobalPattern(3, 4, 5, 0);
  x->put_EnableGlobalPattern(-1);
  x->put_EnableProtectedArea(-1);
  x->SetProtectedAreaParams(30, 300, 40, 240);
  x->put_AutoDeinterlace(-1);
  for (LONG i = 0; i < 3; ++i) {
    x->AddSegment(-1);
    x->SetSegmentStartTime(i, i, 10 + i, 20 + i, 300 + i);
    x->SetSegmentData(i, 1000 + i);
    x->SetSegmentOperationMode(i, static_cast<SEGMENT_OPERATION_MODE>(i));
    x->SetSegmentPattern(i, 6 + i, 7 + i, 8 + i, i == 1 ? VARIANT_TRUE : VARIANT_FALSE);
  }
}

// The persisted part of a record: every field but FrameRate, the import flags and, when asked,
// AutoDeinterlace.
inline void ExpectSameStoredSettings(const CTestFilter& a, const CTestFilter& b, bool withAuto = true) {
  const DeinterlaceSettings x = a.settings.Get(), y = b.settings.Get();
#define HVP_SAME(field) EXPECT_EQ(x.field, y.field) << #field
  HVP_SAME(Enabled); HVP_SAME(Even); HVP_SAME(Resize); HVP_SAME(DoubleFrameRate);
  HVP_SAME(StartWithEvenFrame); HVP_SAME(EnableROI); HVP_SAME(ROILeft); HVP_SAME(ROIRight);
  HVP_SAME(ROITop); HVP_SAME(ROIBottom); HVP_SAME(DeintPreamble); HVP_SAME(PreambleFrames);
  HVP_SAME(NoDeinterlaceFrames); HVP_SAME(DeinterlaceFrames); HVP_SAME(EnableGlobalPattern);
  HVP_SAME(SegmentsTimeFormat); HVP_SAME(EnableProtectedArea); HVP_SAME(ProtectedAreaLeft);
  HVP_SAME(ProtectedAreaRight); HVP_SAME(ProtectedAreaTop); HVP_SAME(ProtectedAreaBottom);
  if (withAuto) {
    HVP_SAME(AutoDeinterlace);
  }
#undef HVP_SAME
  const auto sa = a.settings.Segments().Snapshot(), sb = b.settings.Segments().Snapshot();
  ASSERT_EQ(sa.size(), sb.size());
  for (size_t i = 0; i < sa.size(); ++i) {
    BYTE ra[kSegmentRecordSize], rb[kSegmentRecordSize];
    SegmentToRecord(sa[i], ra);
    SegmentToRecord(sb[i], rb);
    EXPECT_EQ(0, memcmp(ra, rb, sizeof ra)) << "segment " << i;
    EXPECT_EQ(sa[i].StartTimeMs, sb[i].StartTimeMs) << "segment " << i;
  }
}
