#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// A wait time that never runs out.
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// An unnamed auto-reset event with which one thread of the process waits for another: Set
// releases one wait (or the next one to begin), and a wait consumes the signal.
class SyncEvent {
 public:
  SyncEvent() = default;
  SyncEvent(const SyncEvent&) = delete;
  SyncEvent& operator=(const SyncEvent&) = delete;

  bool Init();  // not signalled
  bool Set();   // false when not created
  // True when signalled within `milliseconds` (kInfinite: without limit); false on time-out,
  // when not created, or when closed meanwhile.
  bool Wait(uint32_t milliseconds);
  bool Close();  // false when not created

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool created_ = false;
  bool signalled_ = false;
};

// An unnamed counting semaphore with a maximum count.
class SyncSemaphore {
 public:
  SyncSemaphore() = default;
  SyncSemaphore(const SyncSemaphore&) = delete;
  SyncSemaphore& operator=(const SyncSemaphore&) = delete;

  // False when the counts are out of range (maximum > 0, 0 <= initial <= maximum).
  bool Create(int32_t initialCount, int32_t maximumCount);
  bool Release();  // one count back; false when not created or already at the maximum
  bool TryWait();  // takes a count when one is free, without waiting
  bool Wait();     // takes a count, waiting without limit; false when not created or closed
  bool Close();

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool created_ = false;
  int32_t count_ = 0;
  int32_t maximum_ = 0;
};
