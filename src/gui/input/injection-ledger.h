#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>

// Our own input. The replay records each event it injects; the observer of the local user's
// input asks, for every raw event it sees, whether it is one of those: the oldest recorded
// event of the same kind and detail that is at most kLifetime old. Events from any other source
// (the person at the machine, xdotool) find no entry and count as the local user's.
class InjectionLedger {
 public:
  enum class Kind : uint8_t { kKeyPress, kKeyRelease, kButtonPress, kButtonRelease, kMotion };
  static constexpr std::chrono::milliseconds kLifetime{500};

  static InjectionLedger& Instance();

  // `detail`: the keycode or the button; 0 for motion.
  void Record(Kind kind, uint32_t detail);
  // True, and the entry is consumed, when the event is ours.
  bool Consume(Kind kind, uint32_t detail);
  void Clear();
  // Entries not yet seen and not expired; and how many were ever recorded.
  size_t Pending();
  uint64_t Recorded();

 private:
  struct Entry {
    Kind kind;
    uint32_t detail;
    std::chrono::steady_clock::time_point time;
  };
  void DropExpired(std::chrono::steady_clock::time_point now);

  std::mutex mutex_;
  std::deque<Entry> entries_;
  uint64_t recorded_ = 0;
};
