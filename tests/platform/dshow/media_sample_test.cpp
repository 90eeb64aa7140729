/*
 * Checks that a media sample keeps its times, flags, length, media type and packed properties, and
 * loses them when its buffer goes back to the allocator. The fixture commits a pool of one buffer
 * and hands each test that buffer as an IMediaSample2. State is written through the single setters
 * or through SetProperties and often read back the other way, since both must work on the same
 * data. The last test returns the sample and takes it again to see it reset.
 */
#include "platform/dshow/media_sample.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/dshow/mem_allocator.h"

namespace {

class MediaSampleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateMemoryAllocator(&alloc_), S_OK);
    // One buffer of 256 bytes, alignment 1, no prefix. The length and cbBuffer checks depend on
    // the 256, and the single buffer ensures that a released sample is the one handed out next.
    ALLOCATOR_PROPERTIES req{1, 256, 1, 0}, got{};
    ASSERT_EQ(alloc_->SetProperties(&req, &got), S_OK);
    ASSERT_EQ(alloc_->Commit(), S_OK);
    IMediaSample* s = nullptr;
    ASSERT_EQ(alloc_->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(s->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample_)), S_OK);
    // QueryInterface added its own reference, so after this sample_ holds the only one and its
    // release returns the buffer.
    s->Release();
  }
  void TearDown() override {
    // Null when a test has already given the sample back. The sample goes before the allocator it
    // came from.
    if (sample_) sample_->Release();
    alloc_->Release();
  }
  IMemAllocator* alloc_ = nullptr;
  IMediaSample2* sample_ = nullptr;
};

TEST_F(MediaSampleTest, TimesAndMediaTimes) {
  REFERENCE_TIME s = 0, e = 0;
  EXPECT_EQ(sample_->GetTime(&s, &e), VFW_E_SAMPLE_TIME_NOT_SET);
  REFERENCE_TIME start = 100;
  EXPECT_EQ(sample_->SetTime(&start, nullptr), S_OK);
  EXPECT_EQ(sample_->GetTime(&s, &e), VFW_S_NO_STOP_TIME);
  EXPECT_EQ(s, 100);
  // With no stop time set, GetTime still fills one in, start + 1, and says so with a success code
  // other than S_OK.
  EXPECT_EQ(e, 101);
  REFERENCE_TIME stop = 200;
  sample_->SetTime(&start, &stop);
  EXPECT_EQ(sample_->GetTime(&s, &e), S_OK);
  EXPECT_EQ(e, 200);
  // A null start clears both times.
  sample_->SetTime(nullptr, nullptr);
  EXPECT_EQ(sample_->GetTime(&s, &e), VFW_E_SAMPLE_TIME_NOT_SET);

  LONGLONG m0 = 0, m1 = 0;
  EXPECT_EQ(sample_->GetMediaTime(&m0, &m1), VFW_E_MEDIA_TIME_NOT_SET);
  LONGLONG a = 7, b = 8;
  // Unlike SetTime, a start without an end is refused.
  EXPECT_EQ(sample_->SetMediaTime(&a, nullptr), E_POINTER);
  EXPECT_EQ(sample_->SetMediaTime(&a, &b), S_OK);
  EXPECT_EQ(sample_->GetMediaTime(&m0, &m1), S_OK);
  EXPECT_EQ(m0, 7);
  EXPECT_EQ(m1, 8);
}

TEST_F(MediaSampleTest, FlagsLengthAndMediaType) {
  EXPECT_EQ(sample_->IsSyncPoint(), S_FALSE);
  sample_->SetSyncPoint(TRUE);
  sample_->SetPreroll(TRUE);
  sample_->SetDiscontinuity(TRUE);
  EXPECT_EQ(sample_->IsSyncPoint(), S_OK);
  EXPECT_EQ(sample_->IsPreroll(), S_OK);
  EXPECT_EQ(sample_->IsDiscontinuity(), S_OK);
  sample_->SetPreroll(FALSE);
  EXPECT_EQ(sample_->IsPreroll(), S_FALSE);

  // One byte more than the buffer holds.
  EXPECT_EQ(sample_->SetActualDataLength(257), VFW_E_BUFFER_OVERFLOW);
  EXPECT_EQ(sample_->SetActualDataLength(100), S_OK);
  EXPECT_EQ(sample_->GetActualDataLength(), 100);

  // Starts as a non-null dummy to prove that GetMediaType writes null when there is no type.
  AM_MEDIA_TYPE* got = reinterpret_cast<AM_MEDIA_TYPE*>(1);
  EXPECT_EQ(sample_->GetMediaType(&got), S_FALSE);
  EXPECT_EQ(got, nullptr);
  CMediaType mt(&MEDIATYPE_Video);
  BYTE fmt[4] = {1, 2, 3, 4};
  mt.SetFormat(fmt, 4);
  EXPECT_EQ(sample_->SetMediaType(&mt), S_OK);
  ASSERT_EQ(sample_->GetMediaType(&got), S_OK);
  EXPECT_NE(got->pbFormat, mt.pbFormat);  // a copy, freed by the caller
  EXPECT_EQ(std::memcmp(got->pbFormat, fmt, 4), 0);
  DeleteMediaType(got);
  // Null takes the type off again.
  EXPECT_EQ(sample_->SetMediaType(nullptr), S_OK);
  EXPECT_EQ(sample_->GetMediaType(&got), S_FALSE);
}

TEST_F(MediaSampleTest, PropertiesRoundTrip) {
  CMediaType mt(&MEDIATYPE_Video);
  AM_SAMPLE2_PROPERTIES in{};
  in.cbData = sizeof(in);
  in.dwTypeSpecificFlags = 0x55;
  // The flags say which fields count: the two valid bits cover tStart and tStop, and the type bit
  // covers pMediaType. pbBuffer and cbBuffer stay zero, which is accepted and leaves the buffer as
  // it is.
  in.dwSampleFlags = AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID | AM_SAMPLE_TYPECHANGED;
  in.lActual = 17;
  in.tStart = 1000;
  in.tStop = 2000;
  in.dwStreamId = AM_STREAM_CONTROL;
  in.pMediaType = &mt;
  ASSERT_EQ(sample_->SetProperties(sizeof(in), reinterpret_cast<BYTE*>(&in)), S_OK);

  AM_SAMPLE2_PROPERTIES out{};
  ASSERT_EQ(sample_->GetProperties(sizeof(out), reinterpret_cast<BYTE*>(&out)), S_OK);
  EXPECT_EQ(out.cbData, sizeof(out));
  EXPECT_EQ(out.dwTypeSpecificFlags, 0x55u);
  EXPECT_EQ(out.dwSampleFlags, in.dwSampleFlags);
  EXPECT_EQ(out.lActual, 17);
  EXPECT_EQ(out.tStart, 1000);
  EXPECT_EQ(out.tStop, 2000);
  EXPECT_EQ(out.dwStreamId, AM_STREAM_CONTROL);
  ASSERT_NE(out.pMediaType, nullptr);
  EXPECT_TRUE(IsEqualGUID(out.pMediaType->majortype, MEDIATYPE_Video));
  // The allocator's size, not the zero passed in.
  EXPECT_EQ(out.cbBuffer, 256);
  BYTE* data = nullptr;
  sample_->GetPointer(&data);
  EXPECT_EQ(out.pbBuffer, data);
  // The getters see the same state.
  EXPECT_EQ(sample_->IsSyncPoint(), S_OK);
  EXPECT_EQ(sample_->GetActualDataLength(), 17);
}

TEST_F(MediaSampleTest, PartialPropertiesTouchOnlyWhatTheyCoverAndKeepTheType) {
  CMediaType mt(&MEDIATYPE_Video);
  sample_->SetMediaType(&mt);
  REFERENCE_TIME t = 5;
  sample_->SetTime(&t, &t);
  AM_SAMPLE2_PROPERTIES in{};
  // Covers the fields up to tStop; the stream id, the type pointer and the buffer fields lie
  // beyond it.
  in.cbData = offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId);
  in.dwSampleFlags = AM_SAMPLE_PREROLL | AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;  // no type bit
  in.tStart = 10;
  in.tStop = 20;
  in.lActual = 3;
  in.dwStreamId = 99;  // beyond cbData: ignored
  ASSERT_EQ(sample_->SetProperties(in.cbData, reinterpret_cast<BYTE*>(&in)), S_OK);
  AM_SAMPLE2_PROPERTIES out{};
  sample_->GetProperties(sizeof(out), reinterpret_cast<BYTE*>(&out));
  EXPECT_EQ(out.dwStreamId, AM_STREAM_MEDIA);
  EXPECT_EQ(out.tStart, 10);
  EXPECT_TRUE(out.dwSampleFlags & AM_SAMPLE_TYPECHANGED);  // the sample still carries its type
  EXPECT_NE(out.pMediaType, nullptr);

  // Refused: changing the buffer, or a flag outside the defined set; nothing changes.
  AM_SAMPLE2_PROPERTIES bad = out;
  bad.pbBuffer = out.pbBuffer + 1;
  // A valid change next to the invalid one. Reading 10 at the end shows that the call is refused
  // before any field is stored.
  bad.tStart = 77;
  EXPECT_EQ(sample_->SetProperties(sizeof(bad), reinterpret_cast<BYTE*>(&bad)), E_INVALIDARG);
  bad = out;
  bad.dwSampleFlags |= 0x20;
  EXPECT_EQ(sample_->SetProperties(sizeof(bad), reinterpret_cast<BYTE*>(&bad)), E_INVALIDARG);
  REFERENCE_TIME s = 0, e = 0;
  sample_->GetTime(&s, &e);
  EXPECT_EQ(s, 10);
}

TEST_F(MediaSampleTest, ABufferComesBackClean) {
  REFERENCE_TIME t = 5;
  sample_->SetTime(&t, &t);
  sample_->SetSyncPoint(TRUE);
  CMediaType mt(&MEDIATYPE_Video);
  sample_->SetMediaType(&mt);
  sample_->Release();
  // Keeps TearDown from releasing the sample a second time.
  sample_ = nullptr;
  IMediaSample* again = nullptr;
  // The pool has a single buffer, so this is the one just released, now expected without its time,
  // sync flag and type.
  ASSERT_EQ(alloc_->GetBuffer(&again, nullptr, nullptr, 0), S_OK);
  REFERENCE_TIME s, e;
  EXPECT_EQ(again->GetTime(&s, &e), VFW_E_SAMPLE_TIME_NOT_SET);
  EXPECT_EQ(again->IsSyncPoint(), S_FALSE);
  AM_MEDIA_TYPE* type = nullptr;
  EXPECT_EQ(again->GetMediaType(&type), S_FALSE);
  again->Release();
}

}  // namespace
