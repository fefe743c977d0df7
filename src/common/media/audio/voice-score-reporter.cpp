/*
 * Turns the shared voice flag into a score on a periodic timer and hands it to a callback. Each
 * tick compares the block count with the one it saw last, so a flag left over from a capture that
 * no longer delivers blocks counts as silence.
 */
#include "common/media/audio/voice-score-reporter.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr char kTimerName[] = "AudioVoiceDetectionForScoreTimer";

// The capture's power ratio, bounded to 0.0001..1; it joins continuously at -40 and 0 dB.
double PowerRatio(float level_db) {
  if (level_db < -40.0f) return 0.0001;
  if (level_db > 0.0f) return 1.0;
  return std::pow(10.0, static_cast<double>(level_db / 10.0f));
}

}  // namespace

VoiceScoreReporter::VoiceScoreReporter(std::shared_ptr<VoiceActivityState> state,
                                       rtc::scoped_refptr<AudioDeviceModule> module,
                                       std::function<void(double)> score_callback)
    : state_(std::move(state)),
      module_(std::move(module)),
      score_callback_(std::move(score_callback)),
      timer_(kTimerName) {
  timer_.SetInterval(kIntervalMs);
  timer_.SetCallback([this] { Tick(); });
}

void VoiceScoreReporter::Start() {
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // Blocks judged before the start must not pass for new ones at the first tick.
    last_frame_count_ = state_->frameCount.load();
  }
  timer_.Start();
}

void VoiceScoreReporter::Stop() {
  timer_.Stop();
  std::lock_guard<std::recursive_mutex> lock(lock_);
  score_ = 0;
}

void VoiceScoreReporter::Tick() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  const uint64_t frames = state_->frameCount.load();
  const bool speaking =
      frames != last_frame_count_ && state_->voice.load() && !module_->CaptureMuted();
  last_frame_count_ = frames;
  if (speaking) {
    // At -20 dB a tick adds 0.01; at 0 dB it adds 1, so ten such ticks lead from 0 to the maximum.
    score_ = std::min(score_ + PowerRatio(module_->CaptureLevelDb()), kMaxScore);
  } else {
    if (score_ == 0) return;
    score_ *= 0.5;
    // Halving alone would linger above 0: from 10, the tenth halving gives 0.0098, which becomes 0
    // here.
    if (score_ < 0.01) score_ = 0;
  }
  score_callback_(score_);
}
