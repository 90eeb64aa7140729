// ReadAhead: runs a frame reader on a thread of its own, a few frames ahead of whoever takes the
// frames, behind a bounded queue of frame buffers, so that decoding and conversion overlap what is
// done with each frame. A failure of the reader reaches the taker after the frames read before it.
// Restart (a seek) parks the thread and drops what it read ahead, so no frame is lost or repeated.
// Next, Restart and Pause are called from one thread at a time (the source's streaming thread, or
// its controlling thread while that one is stopped).
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/media/ffmpeg_reader.h"

namespace hvp::media {

class ReadAhead {
 public:
  // Reads one frame into dst (frameBytes bytes) and its description into frame (data untouched),
  // with the count of damaged packets so far (also at the end and on a failure); false at the end.
  // Throws MediaError on a failure.
  using ReadFn = std::function<bool(uint8_t* dst, VideoFrame& frame, int64_t& damaged)>;

  // depth frames of frameBytes each are read ahead at most. The thread starts at the first Restart.
  ReadAhead(ReadFn read, size_t frameBytes, int depth = 3);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Parks the thread and drops the frames read ahead, runs reposition (the reader is not in use
  // meanwhile; its MediaError comes out of here, and reading stays parked), then reads on.
  void Restart(const std::function<void()>& reposition);
  // Parks the thread and drops the frames read ahead (a stop); reading waits for a Restart.
  void Pause();
  // The next frame into dst (at least frameBytes bytes), and the reader's count of damaged packets
  // up to it (or to the end); false at the end or while parked.
  // MediaError when the reader failed at this point, again on each call until a Restart.
  bool Next(uint8_t* dst, VideoFrame& frame, int64_t& damaged);

 private:
  struct Slot {
    std::unique_ptr<uint8_t[]> data;  // left uninitialised: the reader writes it before it is read
    VideoFrame frame;
    int64_t damaged = 0;
  };
  void ThreadProc();
  void ParkLocked(std::unique_lock<std::mutex>& lock);

  const ReadFn m_read;
  const size_t m_frameBytes;
  std::vector<Slot> m_slots;  // a ring: m_count filled from m_head on

  std::mutex m_lock;
  std::condition_variable m_wake;
  size_t m_head = 0, m_count = 0;
  bool m_reading = false;  // a Restart let the thread read
  bool m_busy = false;     // the thread is inside the reader
  bool m_ended = false;    // the reader said end after the filled slots
  bool m_failed = false;   // ... or failed, with m_error
  std::string m_error;
  int64_t m_endDamaged = 0;  // the count at the end or the failure
  uint64_t m_generation = 0;  // bumps on each park: a frame read before it is dropped
  bool m_exit = false;
  std::thread m_thread;
};

}  // namespace hvp::media
