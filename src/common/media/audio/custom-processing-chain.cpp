#include "common/media/audio/custom-processing-chain.h"

CustomProcessingChain::~CustomProcessingChain() {
  // First to last, as they were added (a vector would destroy them in that order too, but the
  // order is part of the contract).
  for (auto& stage : stages_) stage.reset();
}

void CustomProcessingChain::AddStage(std::unique_ptr<webrtc::CustomProcessing> stage) {
  if (stage) stages_.push_back(std::move(stage));
}

void CustomProcessingChain::Initialize(int sample_rate_hz, int num_channels) {
  for (auto& stage : stages_) stage->Initialize(sample_rate_hz, num_channels);
}

void CustomProcessingChain::Process(webrtc::AudioBuffer* audio) {
  for (auto& stage : stages_) stage->Process(audio);
}

std::string CustomProcessingChain::ToString() const {
  std::string text = "CustomProcessingChain(";
  for (std::size_t i = 0; i < stages_.size(); ++i) {
    if (i > 0) text += ", ";
    text += stages_[i]->ToString();
  }
  return text + ")";
}

void CustomProcessingChain::SetRuntimeSetting(webrtc::AudioProcessing::RuntimeSetting setting) {
  for (auto& stage : stages_) stage->SetRuntimeSetting(setting);
}
