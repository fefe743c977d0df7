/*
 * Lends ids from a fixed range by moving them between a free and a used list under one mutex.
 */
#include "common/media/video/sink-id-pool.h"

#include <algorithm>

// Filled in ascending order, so 1..32 hands out 32 first.
SinkIdPool::SinkIdPool(uint32_t first, uint32_t last) {
  for (uint32_t id = first; id <= last; ++id) free_.push_back(id);
}

bool SinkIdPool::Take(uint32_t* id) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (free_.empty()) return false;
  *id = free_.back();
  free_.pop_back();
  used_.push_back(*id);
  return true;
}

void SinkIdPool::GiveBack(uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only a used id returns to free_, so giving one back twice cannot lend it to two sinks.
  auto it = std::find(used_.begin(), used_.end(), id);
  if (it == used_.end()) return;
  used_.erase(it);
  free_.push_back(id);
}

SinkIdPool& SinkIdPool::Screens() {
  static SinkIdPool* pool = new SinkIdPool(1, 32);  // kept until the process ends
  return *pool;
}

SinkIdPool& SinkIdPool::Cameras() {
  static SinkIdPool* pool = new SinkIdPool(41, 80);
  return *pool;
}
