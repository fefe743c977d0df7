#pragma once

#include <cstdint>

// Measures elapsed time on the monotonic clock; pausing takes the paused time out of the
// measure. Belongs to one thread or is guarded by its owner.
class Stopwatch {
 public:
  Stopwatch();

  void Restart();
  void Pause();
  void Resume();
  void Reset();

  float ElapsedSeconds() const;
  // Seconds since the last mark (start, pause, resume or lap); sets the mark to now.
  float SecondsSinceMark();
  float NowSeconds() const;

  bool& Paused() { return paused_; }

 private:
  static int64_t Now();
  // The paused moment while paused, else now.
  int64_t Current() const;

  bool paused_ = true;
  int64_t frequency_;  // ticks per second
  int64_t pausedAt_ = 0;
  int64_t mark_ = 0;
  int64_t start_ = 0;
};
