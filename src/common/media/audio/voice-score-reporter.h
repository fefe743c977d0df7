#pragma once

// The local participant's voice score, ten times a second: while voice is detected with the
// capture open it climbs by the capture's power ratio (at most 10); otherwise it halves each
// tick down to 0, whose arrival is reported once.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "api/scoped_refptr.h"
#include "common/foundation/timer-event.h"
#include "common/media/audio/audio-device-module.h"
#include "common/media/audio/voice-activity-state.h"

class VoiceScoreReporter {
 public:
  static constexpr int32_t kIntervalMs = 100;
  static constexpr double kMaxScore = 10.0;

  VoiceScoreReporter(std::shared_ptr<VoiceActivityState> state,
                     rtc::scoped_refptr<AudioDeviceModule> module,
                     std::function<void(double)> score_callback);
  // The timer's own destruction stops it and waits for its thread before the rest goes.
  ~VoiceScoreReporter() = default;
  VoiceScoreReporter(const VoiceScoreReporter&) = delete;
  VoiceScoreReporter& operator=(const VoiceScoreReporter&) = delete;

  void Start();
  // Clears the score without reporting it.
  void Stop();
  // One tick; the timer runs it every 100 ms on its own thread.
  void Tick();

 private:
  std::shared_ptr<VoiceActivityState> state_;
  rtc::scoped_refptr<AudioDeviceModule> module_;
  std::function<void(double)> score_callback_;
  // Shared by the tick and Stop, so a score that Stop cleared is never overwritten by a tick
  // that was already running. Recursive: the callback may stop the reporter from the tick.
  std::recursive_mutex lock_;
  double score_ = 0;
  uint64_t last_frame_count_ = 0;
  // Last: destroyed first, so no tick runs on a half-destroyed reporter.
  TimerEvent timer_;
};
