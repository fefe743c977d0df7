/*
 * Provides an auto-reset event and a counting semaphore for the threads of one process, each built
 * on a mutex and a condition variable. Init or Create must come first, since the other calls
 * return false until then. Close clears the created flag and wakes the waiters, which then return
 * false.
 */
#include "common/foundation/sync-objects.h"

#include <chrono>

#include "common/foundation/log-message.h"

bool SyncEvent::Init() {
  VLOG(kLogVerbose) << "SyncEvent: initialization of sync event";
  std::lock_guard<std::mutex> lock(mutex_);
  created_ = true;
  signalled_ = false;
  return true;
}

bool SyncEvent::Set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!created_) return false;
    // Signals do not add up: two calls before a wait release one waiter.
    signalled_ = true;
  }
  changed_.notify_one();
  return true;
}

bool SyncEvent::Wait(uint32_t milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!created_) return false;
  // Checked again after each wake-up, so a spurious one does not end the wait, and a signal set
  // beforehand is not lost.
  auto ready = [this] { return signalled_ || !created_; };
  if (milliseconds == kInfinite) {
    changed_.wait(lock, ready);
  } else if (!changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
    return false;
  }
  if (!created_) return false;
  signalled_ = false;  // auto-reset: this wait consumes the signal
  return true;
}

bool SyncEvent::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!created_) return false;
    created_ = false;
    signalled_ = false;
  }
  changed_.notify_all();  // a waiter left behind returns false instead of hanging
  return true;
}

bool SyncSemaphore::Create(int32_t initialCount, int32_t maximumCount) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  created_ = true;
  count_ = initialCount;
  maximum_ = maximumCount;
  return true;
}

bool SyncSemaphore::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A full semaphore refuses the release and keeps its count: created with 1 and 2, it accepts
    // one release and rejects the next.
    if (!created_ || count_ >= maximum_) return false;
    ++count_;
  }
  released_.notify_one();
  return true;
}

bool SyncSemaphore::TryWait() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!created_ || count_ == 0) return false;
  --count_;
  return true;
}

bool SyncSemaphore::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!created_) return false;
  released_.wait(lock, [this] { return count_ > 0 || !created_; });
  // Close also ends the wait, with the count at 0; decrementing then would make it negative.
  if (!created_) return false;
  --count_;
  return true;
}

bool SyncSemaphore::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!created_) return false;
    created_ = false;
    count_ = 0;
  }
  released_.notify_all();
  return true;
}
