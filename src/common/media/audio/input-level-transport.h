#pragma once

// An audio transport that an owner registers on the audio device module in place of an
// engine's: it keeps the level of the last captured block and plays silence.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "modules/audio_device/include/audio_device_defines.h"

class InputLevelTransport : public webrtc::AudioTransport {
 public:
  static constexpr float kSilenceDb = -61.0f;

  int32_t RecordedDataIsAvailable(const void* audio_samples, size_t samples_per_channel,
                                  size_t bytes_per_sample, size_t channels,
                                  uint32_t samples_per_sec, uint32_t total_delay_ms,
                                  int32_t clock_drift, uint32_t current_mic_level,
                                  bool key_pressed, uint32_t& new_mic_level) override;
  int32_t RecordedDataIsAvailable(const void* audio_samples, size_t samples_per_channel,
                                  size_t bytes_per_sample, size_t channels,
                                  uint32_t samples_per_sec, uint32_t total_delay_ms,
                                  int32_t clock_drift, uint32_t current_mic_level,
                                  bool key_pressed, uint32_t& new_mic_level,
                                  int64_t estimated_capture_time_ns) override;
  int32_t NeedMorePlayData(size_t samples_per_channel, size_t bytes_per_sample,
                           size_t channels, uint32_t samples_per_sec, void* audio_samples,
                           size_t& samples_out, int64_t* elapsed_time_ms,
                           int64_t* ntp_time_ms) override;
  void PullRenderData(int bits_per_sample, int sample_rate, size_t number_of_channels,
                      size_t number_of_frames, void* audio_data, int64_t* elapsed_time_ms,
                      int64_t* ntp_time_ms) override;

  // The level of the last captured block, in dB of full scale.
  float LevelDb() const { return level_.load(); }

  // Channel 0's mean absolute amplitude in dB of full scale; -61 for no audio or silence.
  static float LevelOf(const int16_t* samples, size_t frames, size_t channels);

 private:
  std::atomic<float> level_{kSilenceDb};
};
