#include "tools/media/read_ahead.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/tools/media/media_test_support.h"

using namespace hvp::media;
using namespace hvp::media::test;

namespace {

// A real reader on a clip with key frames every 5, wrapped so that a test can see how far the
// thread has read, make a read fail, and hold a read until it lets it go.
class ReaderUnderTest {
 public:
  explicit ReaderUnderTest(const std::string& clip) : reader(clip) {}

  ReadAhead::ReadFn Fn() {
    return [this](uint8_t* dst, VideoFrame& frame, int64_t& damaged) {
      std::unique_lock<std::mutex> lock(m);
      ++entered;
      cv.notify_all();
      cv.wait(lock, [this] { return !hold; });
      if (failAt >= 0 && reads == failAt) throw MediaError("reading failed at " + std::to_string(failAt));
      ++reads;
      damaged = reads * 10;
      lock.unlock();
      return reader.ReadFrameInto(dst, reader.Info().imageSize, frame);
    };
  }
  // Waits until the thread has asked for n reads in all.
  void WaitEntered(int n) {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return entered >= n; });
  }
  int Entered() {
    std::lock_guard<std::mutex> lock(m);
    return entered;
  }
  void Hold(bool on) {
    std::lock_guard<std::mutex> lock(m);
    hold = on;
    cv.notify_all();
  }

  FfmpegReader reader;
  std::mutex m;
  std::condition_variable cv;
  int entered = 0, reads = 0, failAt = -1;
  bool hold = false;
};

std::vector<VideoFrame> AllFrames(const std::string& clip) {
  FfmpegReader r(clip);
  std::vector<VideoFrame> out;
  VideoFrame f;
  while (r.ReadFrame(f)) out.push_back(f);
  return out;
}

class ReadAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clip = MakeClip(dir, "gop.mkv", "64x48", "25", 12, {"-c:v", "mpeg4", "-g", "5", "-bf", "0", "-q:v", "4"});
    all = AllFrames(clip);
    ASSERT_EQ(all.size(), 12u);
  }
  // Takes the next frame and checks it is frame n of the clip; gives the damaged count with it.
  int64_t ExpectNext(ReadAhead& ahead, size_t n) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> buf(all[0].data.size());
    VideoFrame f;
    int64_t damaged = -1;
    EXPECT_TRUE(ahead.Next(buf.data(), f, damaged));
    EXPECT_EQ(f.index, all[n].index);
    EXPECT_EQ(f.start, all[n].start);
    EXPECT_EQ(f.stop, all[n].stop);
    EXPECT_EQ(f.keyFrame, all[n].keyFrame);
    EXPECT_TRUE(buf == all[n].data);
    return damaged;
  }
  bool AtEnd(ReadAhead& ahead, int64_t* damagedAtEnd = nullptr) {
    std::vector<uint8_t> buf(all[0].data.size());
    VideoFrame f;
    int64_t damaged = -1;
    const bool end = !ahead.Next(buf.data(), f, damaged);
    if (damagedAtEnd) *damagedAtEnd = damaged;
    return end;
  }

  ScratchDir dir;
  std::string clip;
  std::vector<VideoFrame> all;
};

// Every frame in order, with its times and flags, then the end, at any depth of the queue.
TEST_F(ReadAheadTest, FramesComeInOrderThenTheEnd) {
  for (int depth : {1, 3}) {
    SCOPED_TRACE(depth);
    ReaderUnderTest r(clip);
    ReadAhead ahead(r.Fn(), r.reader.Info().imageSize, depth);
    EXPECT_TRUE(AtEnd(ahead)) << "nothing is read before the first restart";
    ahead.Restart([] {});
    // The count goes with each frame as the reader said it after reading that frame.
    for (size_t n = 0; n < all.size(); ++n) EXPECT_EQ(ExpectNext(ahead, n), static_cast<int64_t>(n + 1) * 10);
    int64_t damaged = 0;
    EXPECT_TRUE(AtEnd(ahead, &damaged));
    EXPECT_EQ(damaged, static_cast<int64_t>(all.size() + 1) * 10) << "and the count of the last read at the end";
    EXPECT_TRUE(AtEnd(ahead));
  }
}

// A seek with the queue full drops what was read ahead: the frame asked for comes next, then its
// successors, none lost and none repeated; a seek after the end reads on from its target.
TEST_F(ReadAheadTest, ASeekWithAFullQueueGoesOnFromTheTarget) {
  ReaderUnderTest r(clip);
  ReadAhead ahead(r.Fn(), r.reader.Info().imageSize, 3);
  ahead.Restart([] {});
  ExpectNext(ahead, 0);
  r.WaitEntered(1 + 3);  // frame 0 and three queued: the thread waits for room
  ahead.Restart([&] { r.reader.SeekToFrame(8); });
  for (size_t n = 8; n < all.size(); ++n) ExpectNext(ahead, n);
  EXPECT_TRUE(AtEnd(ahead));
  ahead.Restart([&] { r.reader.SeekToFrame(2); });
  ExpectNext(ahead, 2);
  ExpectNext(ahead, 3);
}

// A read in progress when the source stops is waited for and dropped; nothing is read while
// parked, and a stop or destruction with a full queue does not wait for a taker.
TEST_F(ReadAheadTest, StopsWaitForTheReadInProgressAndNeverForATaker) {
  ReaderUnderTest r(clip);
  auto ahead = std::make_unique<ReadAhead>(r.Fn(), r.reader.Info().imageSize, 2);
  r.Hold(true);
  ahead->Restart([] {});
  r.WaitEntered(1);  // frame 0 being read, held
  std::thread stopper([&] { ahead->Pause(); });
  r.Hold(false);
  stopper.join();
  EXPECT_TRUE(AtEnd(*ahead)) << "a parked reader gives nothing";
  const int parked = r.Entered();
  ahead->Restart([&] { r.reader.SeekToFrame(5); });
  ExpectNext(*ahead, 5);  // not frame 0, read while stopping
  r.WaitEntered(parked + 3);  // 5 taken, 6 and 7 queued: the thread waits for room
  ahead->Pause();
  ahead->Restart([&] { r.reader.SeekToFrame(10); });
  r.WaitEntered(parked + 5);  // 10 and 11 queued
  ahead.reset();  // full, nobody taking: returns
  EXPECT_EQ(r.Entered(), parked + 5);
}

// A failure of the reader comes after the frames read before it, and again until a restart;
// a failing reposition leaves reading parked.
TEST_F(ReadAheadTest, AFailureComesAfterTheFramesBeforeIt) {
  ReaderUnderTest r(clip);
  r.failAt = 4;
  ReadAhead ahead(r.Fn(), r.reader.Info().imageSize, 3);
  ahead.Restart([] {});
  for (size_t n = 0; n < 4; ++n) ExpectNext(ahead, n);
  std::vector<uint8_t> buf(all[0].data.size());
  VideoFrame f;
  int64_t damaged = 0;
  for (int i = 0; i < 2; ++i) {
    try {
      ahead.Next(buf.data(), f, damaged);
      ADD_FAILURE() << "no failure";
    } catch (const MediaError& e) {
      EXPECT_STREQ(e.what(), "reading failed at 4");
    }
  }
  r.failAt = -1;
  ahead.Restart([&] { r.reader.SeekToFrame(4); });
  ExpectNext(ahead, 4);
  EXPECT_THROW(ahead.Restart([] { throw MediaError("cannot seek"); }), MediaError);
  EXPECT_TRUE(AtEnd(ahead));
}

}  // namespace
