/*
 * Measures time as the distance in steady-clock ticks from a start point, which Resume moves
 * forward by the length of the pause. A separate mark serves lap times. A new stopwatch is paused
 * at zero until Restart or Resume.
 */
#include "common/foundation/stopwatch.h"

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

Stopwatch::Stopwatch() : frequency_(Clock::period::den / Clock::period::num) {
  Reset();
}

int64_t Stopwatch::Now() {
  return Clock::now().time_since_epoch().count();
}

int64_t Stopwatch::Current() const {
  if (pausedAt_ != 0) return pausedAt_;
  // Never started, or reset while paused: no time has been measured.
  if (paused_) return start_;
  return Now();
}

void Stopwatch::Reset() {
  pausedAt_ = 0;
  if (paused_) {
    mark_ = start_ = 0;
  } else {
    mark_ = start_ = Now();
  }
}

void Stopwatch::Restart() {
  paused_ = false;
  start_ = mark_ = Now();
  pausedAt_ = 0;
}

void Stopwatch::Pause() {
  if (paused_) return;
  pausedAt_ = mark_ = Now();
  paused_ = true;
}

void Stopwatch::Resume() {
  const int64_t now = Now();
  // Started at 100, paused at 160 and resumed at 200, the start becomes 140, so at 250 the measure
  // is 110. After a paused Reset both values are 0, so the start becomes now.
  if (paused_) start_ += now - pausedAt_;
  pausedAt_ = 0;
  mark_ = now;
  paused_ = false;
}

float Stopwatch::ElapsedSeconds() const {
  return static_cast<float>(static_cast<double>(Current() - start_) / frequency_);
}

float Stopwatch::SecondsSinceMark() {
  const int64_t t = Current();
  const double seconds = static_cast<double>(t - mark_) / frequency_;
  mark_ = t;
  return static_cast<float>(seconds);
}

float Stopwatch::NowSeconds() const {
  return static_cast<float>(static_cast<double>(Now()) / frequency_);
}
