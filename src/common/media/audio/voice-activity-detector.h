#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/media/audio/voice-activity-state.h"
#include "modules/audio_processing/include/audio_processing.h"

class RnNoiseVoiceAnalyzer;
struct WebRtcVadInst;

// Capture stage that turns each block into a yes/no voice flag in the shared state: the
// analyzer's verdict while it analyses, WebRTC's voice activity detector on band 0 otherwise.
class VoiceActivityDetector : public webrtc::CustomProcessing {
 public:
  static constexpr std::size_t kMaxBandFrames = 160;

  // `analyzer` may be null; its owner keeps it alive as long as the detector.
  VoiceActivityDetector(std::shared_ptr<VoiceActivityState> state, RnNoiseVoiceAnalyzer* analyzer);
  ~VoiceActivityDetector() override;
  VoiceActivityDetector(const VoiceActivityDetector&) = delete;
  VoiceActivityDetector& operator=(const VoiceActivityDetector&) = delete;

  void Initialize(int sample_rate_hz, int num_channels) override;
  void Process(webrtc::AudioBuffer* audio) override;
  std::string ToString() const override;

  // Band 0 of `channels` as 16-bit samples: the mean over the channels (single precision),
  // clamped to the 16-bit range and rounded half away from zero.
  static void MixToS16(const float* const* channels, std::size_t channelCount, std::size_t frames,
                       int16_t* out);

 private:
  std::shared_ptr<VoiceActivityState> state_;
  RnNoiseVoiceAnalyzer* analyzer_;
  WebRtcVadInst* vad_ = nullptr;
};
