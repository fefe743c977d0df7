#pragma once

// What the voice score reads of the voice activity detector's shared record: the latest verdict
// and the number of blocks judged so far. Both are atomics written by the capture path.

#include <cstdint>

class VoiceActivitySource {
 public:
  virtual ~VoiceActivitySource() = default;
  virtual bool Voice() const = 0;
  // Only grows.
  virtual uint64_t FrameCount() const = 0;
};
