#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "modules/audio_processing/include/audio_processing.h"

struct VelnorNsState;

// Capture stage that replaces each channel of a 48 kHz block with the speech-enhancement
// engine's output (velnor-ns.h), one engine state per channel. Anywhere else it stays idle and
// leaves the audio alone. The model beside the program is probed once, at construction.
class DeepFilterSuppressor : public webrtc::CustomProcessing {
 public:
  static constexpr int kSampleRate = 48000;
  static constexpr std::size_t kFrameSize = 480;
  static constexpr int kMaxChannels = 8;

  DeepFilterSuppressor();                                // the model beside the program
  explicit DeepFilterSuppressor(std::string modelPath);  // empty: the program's folder is unknown
  ~DeepFilterSuppressor() override;
  DeepFilterSuppressor(const DeepFilterSuppressor&) = delete;
  DeepFilterSuppressor& operator=(const DeepFilterSuppressor&) = delete;

  void Initialize(int sample_rate_hz, int num_channels) override;
  void Process(webrtc::AudioBuffer* audio) override;
  std::string ToString() const override;

  // Any thread; takes effect at the next block.
  void SetEnabled(bool on);

 private:
  VelnorNsState* CreateState() const;

  std::string modelPath_;
  std::vector<VelnorNsState*> states_;  // owned; entry c serves channel c
  std::array<float, kFrameSize> input_{};
  std::array<float, kFrameSize> output_{};
  bool active_ = false;
  std::size_t channelsInUse_ = 0;
  std::atomic<bool> enabled_{true};
  int32_t sampleRate_ = 0;
};
