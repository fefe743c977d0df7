#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "modules/audio_processing/include/audio_processing.h"

struct VelnorRnnVadModel;
struct VelnorRnnVadState;

// Capture stage that measures, per 10 ms block at 48 kHz, the highest voice probability over
// the channels, one engine state per channel (velnor-rnn-vad.h). It never changes the audio.
class RnNoiseVoiceAnalyzer : public webrtc::CustomProcessing {
 public:
  static constexpr int kSampleRate = 48000;
  static constexpr int kFrameSize = 480;
  static constexpr int kMaxChannels = 8;

  RnNoiseVoiceAnalyzer();                                       // the model beside the program
  explicit RnNoiseVoiceAnalyzer(const std::string& modelPath);  // empty: folder unknown
  ~RnNoiseVoiceAnalyzer() override;
  RnNoiseVoiceAnalyzer(const RnNoiseVoiceAnalyzer&) = delete;
  RnNoiseVoiceAnalyzer& operator=(const RnNoiseVoiceAnalyzer&) = delete;

  void Initialize(int sample_rate_hz, int num_channels) override;
  void Process(webrtc::AudioBuffer* audio) override;
  std::string ToString() const override;

  bool IsAnalyzing() const { return analysing_.load(std::memory_order_relaxed); }
  float VoiceProbability() const { return probability_.load(std::memory_order_relaxed); }

 private:
  void DestroyStates();

  std::vector<char> modelBytes_;  // the model is built on these bytes
  VelnorRnnVadModel* model_ = nullptr;
  std::vector<VelnorRnnVadState*> states_;  // owned, one per channel
  std::array<float, kFrameSize> scratch_{};
  bool active_ = false;
  std::atomic<bool> analysing_{false};
  std::atomic<float> probability_{0.f};
  int32_t sampleRate_ = 0;
};
