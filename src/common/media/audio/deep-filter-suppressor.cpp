/*
 * Runs a frame-based speech enhancer as a WebRTC capture stage, with one engine state per channel.
 * Construction probes the model by building the state that later serves channel 0. Initialize adds
 * states up to the stream's channel count and decides whether the stage may run, and Process then
 * filters each block in place. That decision travels in active_ and channelsInUse_, which are
 * plain members, while enabled_ is atomic so that another thread can flip it. Without a model the
 * stage can still sit in a chain, where it passes the audio through.
 */
#include "common/media/audio/deep-filter-suppressor.h"

#include <unistd.h>

#include "common/foundation/folders.h"
#include "common/foundation/log-message.h"
#include "common/media/audio/stand-in-model.h"
#include "common/media/audio/velnor-ns.h"
#include "modules/audio_processing/audio_buffer.h"

namespace {

constexpr float kAttenuationLimitDb = 100.f;
constexpr float kPostFilterBeta = 0.02f;
constexpr float kMinThresholdDb = -15.f;
constexpr float kFirstStageMaxThresholdDb = 35.f;
constexpr float kSecondStageMaxThresholdDb = 35.f;

}  // namespace

DeepFilterSuppressor::DeepFilterSuppressor() : DeepFilterSuppressor(GetDeepFilterModelPath()) {}

DeepFilterSuppressor::DeepFilterSuppressor(std::string modelPath)
    : modelPath_(std::move(modelPath)) {
  if (modelPath_.empty()) {
    VLOG(kLogError) << "DeepFilterSuppressor: cannot locate the model file";
    return;
  }
  // The descriptor is only a probe that gives an unopenable file its own log message;
  // velnor_ns_create gets the path instead.
  int fd = OpenModelFile(modelPath_.c_str());
  if (fd < 0) {
    VLOG(kLogError) << "DeepFilterSuppressor: cannot open " << modelPath_;
    return;
  }
  close(fd);
  VelnorNsState* state = CreateState();
  if (state == nullptr) {
    VLOG(kLogError) << "DeepFilterSuppressor: " << modelPath_ << " is not a usable model";
    return;
  }
  // Process hands the engine arrays of exactly kFrameSize floats, so a model with another frame
  // length is turned away. states_ then stays empty, which Initialize and ToString take as no
  // model.
  std::size_t length = velnor_ns_get_frame_length(state);
  if (length != kFrameSize) {
    VLOG(kLogError) << "DeepFilterSuppressor: model frame size is " << length << ", expected "
                    << kFrameSize;
    velnor_ns_free(state);
    return;
  }
  states_.push_back(state);
  VLOG(kLogInfo) << "DeepFilterSuppressor: model loaded from " << modelPath_;
}

DeepFilterSuppressor::~DeepFilterSuppressor() {
  for (VelnorNsState* state : states_) velnor_ns_free(state);
}

// Applies the same tuning to each state, so that all channels are filtered alike. Returns null
// when the engine cannot load the model; otherwise the caller owns the state and still has to
// check its frame length.
VelnorNsState* DeepFilterSuppressor::CreateState() const {
  VelnorNsState* state = velnor_ns_create(modelPath_.c_str(), kAttenuationLimitDb);
  if (state != nullptr) {
    velnor_ns_set_post_filter_beta(state, kPostFilterBeta);
    velnor_ns_set_thresholds(state, kMinThresholdDb, kFirstStageMaxThresholdDb,
                             kSecondStageMaxThresholdDb);
  }
  return state;
}

void DeepFilterSuppressor::Initialize(int sample_rate_hz, int num_channels) {
  const int32_t previous = sampleRate_;
  sampleRate_ = sample_rate_hz;
  active_ = sample_rate_hz == kSampleRate;
  // Stays zero on the early returns below, which keeps Process from touching any channel.
  channelsInUse_ = 0;
  if (states_.empty()) return;
  if (sample_rate_hz != kSampleRate) {
    if (sample_rate_hz != previous)
      VLOG(kLogInfo) << "DeepFilterSuppressor: idle, capture runs at " << sample_rate_hz
                     << " Hz and the model only works at " << kSampleRate;
    return;
  }
  if (num_channels < 1 || num_channels > kMaxChannels) {
    VLOG(kLogWarning) << "DeepFilterSuppressor: disabled, unexpected channel count "
                      << num_channels;
    active_ = false;
    return;
  }
  // States are kept across Initialize: each channel keeps the engine's running history.
  while (states_.size() < static_cast<std::size_t>(num_channels)) {
    const std::size_t index = states_.size();
    VLOG(kLogInfo) << "DeepFilterSuppressor: loading the model for channel " << index;
    VelnorNsState* state = CreateState();
    // The file may have changed since construction: a state of another frame length would
    // overrun the frames.
    if (state != nullptr && velnor_ns_get_frame_length(state) != kFrameSize) {
      velnor_ns_free(state);
      state = nullptr;
    }
    if (state == nullptr) {
      VLOG(kLogError) << "DeepFilterSuppressor: cannot create state for channel " << index;
      // If the third of four channels fails, the two earlier states are kept for a later attempt,
      // but the whole stage idles instead of filtering some channels only.
      active_ = false;
      return;
    }
    states_.push_back(state);
  }
  // May be less than states_.size(): after a stereo stream, a mono one uses one state of two.
  channelsInUse_ = static_cast<std::size_t>(num_channels);
  if (sample_rate_hz != previous)
    VLOG(kLogInfo) << "DeepFilterSuppressor: running on " << num_channels << " channel(s) at "
                   << sample_rate_hz << " Hz";
}

void DeepFilterSuppressor::Process(webrtc::AudioBuffer* audio) {
  if (!enabled_.load() || !active_ || channelsInUse_ == 0 || audio == nullptr) return;
  const std::size_t channels = audio->num_channels();
  // A block may have fewer channels than were initialized, but not more, because each needs its
  // own state.
  if (audio->num_frames() != kFrameSize || channels < 1 || channels > channelsInUse_) return;
  float* const* samples = audio->channels();
  for (std::size_t c = 0; c < channels; ++c) {
    // The buffer's floats span the 16-bit range and the engine works around ±1: 16384 goes in as
    // 0.5, and 0.5 comes back as 16384.
    for (std::size_t k = 0; k < kFrameSize; ++k) input_[k] = samples[c][k] * (1.f / 32768.f);
    velnor_ns_process_frame(states_[c], input_.data(), output_.data());
    for (std::size_t k = 0; k < kFrameSize; ++k) samples[c][k] = output_[k] * 32768.f;
  }
}

std::string DeepFilterSuppressor::ToString() const {
  if (states_.empty()) return "DeepFilterSuppressor(no model)";
  if (!enabled_.load()) return "DeepFilterSuppressor(disabled)";
  return active_ ? "DeepFilterSuppressor(active)" : "DeepFilterSuppressor(idle)";
}

void DeepFilterSuppressor::SetEnabled(bool on) {
  // exchange returns the old value, so only a real change is logged, even when two threads call at
  // once.
  if (enabled_.exchange(on) != on)
    VLOG(kLogInfo) << "DeepFilterSuppressor: " << (on ? "enabled" : "disabled");
}
