#pragma once

#include <atomic>
#include <cstdint>

// The voice flag and the count of judged blocks, written by the voice activity detector on the
// capture path and read by the voice score reporter on its timer thread without a lock.
struct VoiceActivityState {
  std::atomic<bool> voice{false};
  std::atomic<uint64_t> frameCount{0};  // only grows
};
