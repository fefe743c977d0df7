/*
 * Decides for each capture block whether it holds voice and publishes the answer through atomics.
 * While the analyzer is analysing, its probability is held against a threshold; otherwise the
 * lowest band is mixed to 16-bit mono and given to WebRTC's detector. The block count grows after
 * the flag is stored, so a reader that loads the count first finds a flag at least as recent as
 * that count.
 */
#include "common/media/audio/voice-activity-detector.h"

#include <array>

#include "common/media/audio/rnnoise-voice-analyzer.h"
#include "common_audio/include/audio_util.h"
#include "common_audio/vad/include/webrtc_vad.h"
#include "modules/audio_processing/audio_buffer.h"

namespace {

constexpr int kAggressiveness = 1;  // WebRTC's low-bitrate mode
constexpr float kVoiceProbability = 0.5f;

}  // namespace

VoiceActivityDetector::VoiceActivityDetector(std::shared_ptr<VoiceActivityState> state,
                                             RnNoiseVoiceAnalyzer* analyzer)
    : state_(std::move(state)), analyzer_(analyzer), vad_(WebRtcVad_Create()) {
  if (vad_ != nullptr && WebRtcVad_Init(vad_) == 0) WebRtcVad_set_mode(vad_, kAggressiveness);
}

VoiceActivityDetector::~VoiceActivityDetector() {
  if (vad_ != nullptr) WebRtcVad_Free(vad_);
}

void VoiceActivityDetector::Initialize(int, int) {
  // WebRtcVad_Init also puts the mode back to its default, so the mode has to be set again after
  // it.
  if (vad_ != nullptr && WebRtcVad_Init(vad_) == 0) WebRtcVad_set_mode(vad_, kAggressiveness);
  state_->voice.store(false);
}

void VoiceActivityDetector::MixToS16(const float* const* channels, std::size_t channelCount,
                                     std::size_t frames, int16_t* out) {
  if (channelCount == 1) {
    for (std::size_t k = 0; k < frames; ++k) out[k] = webrtc::FloatS16ToS16(channels[0][k]);
    return;
  }
  const float count = static_cast<float>(channelCount);
  for (std::size_t k = 0; k < frames; ++k) {
    // Summing in float lets two channels at 30000 reach 60000 without overflow before the division
    // brings them back to 30000.
    float sum = 0.f;
    for (std::size_t c = 0; c < channelCount; ++c) sum += channels[c][k];
    out[k] = webrtc::FloatS16ToS16(sum / count);
  }
}

void VoiceActivityDetector::Process(webrtc::AudioBuffer* audio) {
  if (analyzer_ != nullptr && analyzer_->IsAnalyzing()) {
    state_->voice.store(analyzer_->VoiceProbability() >= kVoiceProbability);
    state_->frameCount.fetch_add(1);
    return;
  }
  if (audio == nullptr) return;
  const std::size_t channels = audio->num_channels();
  const std::size_t frames = audio->num_frames_per_band();
  if (channels == 0 || frames < 1 || frames > kMaxBandFrames) return;
  std::array<int16_t, kMaxBandFrames> mixed;
  MixToS16(audio->split_channels_const(webrtc::Band::kBand0To8kHz), channels, frames, mixed.data());
  // A block lasts 10 ms, so its sample count times 100 is the band's rate: 160 samples mean 16000
  // Hz.
  const int result = vad_ != nullptr ? WebRtcVad_Process(vad_, static_cast<int>(frames) * 100,
                                                         mixed.data(), frames)
                                     : -1;
  // An error or a missing detector leaves the previous verdict standing, while the block is still
  // counted.
  if (result != -1) state_->voice.store(result == 1);
  state_->frameCount.fetch_add(1);
}

std::string VoiceActivityDetector::ToString() const {
  return analyzer_ != nullptr && analyzer_->IsAnalyzing() ? "VoiceActivityDetector(rnnoise)"
                                                          : "VoiceActivityDetector(webrtc vad)";
}
