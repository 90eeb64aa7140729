/*
 * Fills a ring of frame slots on one thread and empties it in Next; m_lock guards the counters and
 * flags but is held neither during a read nor during the frame copy. One condition variable
 * carries the wake-ups between thread, taker and parking. Parking stops new reads, outdates the
 * one in progress and empties the ring. Until the first Restart, Next returns false.
 */
#include "tools/media/read_ahead.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace hvp::media {

ReadAhead::ReadAhead(ReadFn read, size_t frameBytes, int depth)
    : m_read(std::move(read)), m_frameBytes(frameBytes), m_slots(static_cast<size_t>(std::max(depth, 1))) {
  for (Slot& s : m_slots) s.data.reset(new uint8_t[frameBytes]);
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_exit = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void ReadAhead::ParkLocked(std::unique_lock<std::mutex>& lock) {
  m_reading = false;
  // The thread compares this with the value it noted before reading, so a read under way adds no
  // frame, end or error.
  ++m_generation;
  m_wake.notify_all();
  // A frame being read finishes first (and is dropped): only then is the reader free.
  m_wake.wait(lock, [this] { return !m_busy; });
  m_head = m_count = 0;
  m_ended = m_failed = false;
  m_error.clear();
}

void ReadAhead::Pause() {
  std::unique_lock<std::mutex> lock(m_lock);
  ParkLocked(lock);
}

void ReadAhead::Restart(const std::function<void()>& reposition) {
  {
    std::unique_lock<std::mutex> lock(m_lock);
    ParkLocked(lock);
  }
  reposition();
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_reading = true;
    if (!m_thread.joinable()) m_thread = std::thread([this] { ThreadProc(); });
  }
  m_wake.notify_all();
}

bool ReadAhead::Next(uint8_t* dst, VideoFrame& frame, int64_t& damaged) {
  Slot* slot = nullptr;
  {
    std::unique_lock<std::mutex> lock(m_lock);
    m_wake.wait(lock, [this] { return m_count > 0 || m_ended || m_failed || !m_reading; });
    // Filled slots go first: with two frames queued and m_ended set, two calls return frames and
    // the third returns false.
    if (m_count == 0) {
      if (m_ended || m_failed) damaged = m_endDamaged;
      if (m_failed) throw MediaError(m_error);
      return false;
    }
    slot = &m_slots[m_head];
  }
  // The thread never writes a filled slot, and only this caller empties one.
  std::memcpy(dst, slot->data.get(), m_frameBytes);
  std::vector<uint8_t> keep;
  keep.swap(frame.data);  // the caller's buffer, if any, is not replaced by the slot's empty one
  frame = slot->frame;
  frame.data.swap(keep);
  damaged = slot->damaged;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // The slot is released only after the copy, since the thread may refill it once m_count drops.
    m_head = (m_head + 1) % m_slots.size();
    --m_count;
  }
  m_wake.notify_all();
  return true;
}

void ReadAhead::ThreadProc() {
  std::unique_lock<std::mutex> lock(m_lock);
  for (;;) {
    m_wake.wait(lock, [this] { return m_exit || (m_reading && !m_ended && !m_failed && m_count < m_slots.size()); });
    if (m_exit) return;
    // The first free slot: with 3 slots, m_head 2 and m_count 2 it is (2 + 2) % 3 = 1, as 2 and 0
    // are filled.
    Slot& slot = m_slots[(m_head + m_count) % m_slots.size()];
    const uint64_t generation = m_generation;
    m_busy = true;
    lock.unlock();
    bool got = false;
    std::string error;
    bool failed = false;
    try {
      got = m_read(slot.data.get(), slot.frame, slot.damaged);
    } catch (const std::exception& e) {  // MediaError, or no memory for FFmpeg
      failed = true;
      error = e.what();
    }
    lock.lock();
    // Cleared even for an outdated read, because ParkLocked waits for it.
    m_busy = false;
    if (generation == m_generation) {
      if (failed || !got) m_endDamaged = slot.damaged;
      if (failed) {
        m_failed = true;
        m_error = std::move(error);
      } else if (got) {
        ++m_count;
      } else {
        m_ended = true;
      }
    }
    m_wake.notify_all();
  }
}

}  // namespace hvp::media
