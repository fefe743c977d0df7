#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

// Hands out the small numbers that name a frame sink's pipe and segments. Ids leave from the end
// of the free list, so the highest goes first and an id given back is the next one handed out.
class SinkIdPool {
 public:
  SinkIdPool(uint32_t first, uint32_t last);
  SinkIdPool(const SinkIdPool&) = delete;
  SinkIdPool& operator=(const SinkIdPool&) = delete;

  bool Take(uint32_t* id);
  // Ids not handed out are ignored.
  void GiveBack(uint32_t id);

  // The process-wide pools: screens 1..32, cameras 41..80.
  static SinkIdPool& Screens();
  static SinkIdPool& Cameras();

 private:
  std::mutex mutex_;
  std::vector<uint32_t> free_;
  std::vector<uint32_t> used_;
};
