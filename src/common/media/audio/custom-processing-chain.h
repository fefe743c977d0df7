#pragma once

#include <memory>
#include <string>
#include <vector>

#include "modules/audio_processing/include/audio_processing.h"

// Several capture post-processing stages run as one, in the order they were added, wherever
// WebRTC's audio processing takes a single CustomProcessing.
class CustomProcessingChain : public webrtc::CustomProcessing {
 public:
  CustomProcessingChain() = default;
  ~CustomProcessingChain() override;
  CustomProcessingChain(const CustomProcessingChain&) = delete;
  CustomProcessingChain& operator=(const CustomProcessingChain&) = delete;

  // Appends and owns the stage; an empty pointer is ignored. Not while the audio runs.
  void AddStage(std::unique_ptr<webrtc::CustomProcessing> stage);

  void Initialize(int sample_rate_hz, int num_channels) override;
  void Process(webrtc::AudioBuffer* audio) override;
  std::string ToString() const override;
  void SetRuntimeSetting(webrtc::AudioProcessing::RuntimeSetting setting) override;

 private:
  std::vector<std::unique_ptr<webrtc::CustomProcessing>> stages_;
};
