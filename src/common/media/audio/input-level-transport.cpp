/*
 * Reduces each captured block to one level that other threads can read, and answers playout
 * requests with zeros. Both capture overloads end in LevelOf, whose result is kept in the atomic
 * level_; the longer overload drops the capture time and forwards the rest. The two playout
 * methods keep no state and differ in how they work out the size of the buffer.
 */
#include "common/media/audio/input-level-transport.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Expects interleaved samples. A mean amplitude of 3277 gives about -20 dB, and 32767 gives 0 dB.
float InputLevelTransport::LevelOf(const int16_t* samples, size_t frames, size_t channels) {
  if (samples == nullptr || frames == 0 || channels == 0) return kSilenceDb;
  // One pass over channel 0; an int holds |-32768|, and 2^31 / 32768 frames is far beyond a block.
  int64_t sum = 0;
  // With 480 stereo frames this reads indices 0, 2, 4 and so on up to 958.
  for (size_t i = 0; i < frames; ++i) sum += std::abs(static_cast<int>(samples[i * channels]));
  // The logarithm of zero would be minus infinity, so an all-zero channel gets the fixed floor.
  if (sum == 0) return kSilenceDb;
  return 20.0f * std::log10(static_cast<float>(sum) / static_cast<float>(frames) / 32767.0f);
}

int32_t InputLevelTransport::RecordedDataIsAvailable(const void* audio_samples,
                                                     size_t samples_per_channel, size_t,
                                                     size_t channels, uint32_t, uint32_t,
                                                     int32_t, uint32_t, bool,
                                                     uint32_t& new_mic_level) {
  level_.store(LevelOf(static_cast<const int16_t*>(audio_samples), samples_per_channel, channels));
  // WebRTC reads 0 as no change wanted to the microphone volume.
  new_mic_level = 0;
  return 0;
}

int32_t InputLevelTransport::RecordedDataIsAvailable(
    const void* audio_samples, size_t samples_per_channel, size_t bytes_per_sample,
    size_t channels, uint32_t samples_per_sec, uint32_t total_delay_ms, int32_t clock_drift,
    uint32_t current_mic_level, bool key_pressed, uint32_t& new_mic_level, int64_t) {
  return RecordedDataIsAvailable(audio_samples, samples_per_channel, bytes_per_sample, channels,
                                 samples_per_sec, total_delay_ms, clock_drift, current_mic_level,
                                 key_pressed, new_mic_level);
}

// WebRTC's buffer passes the bytes of a whole frame as "bytes per sample" and holds 16-bit
// samples: the silence fills exactly the frames asked for, whatever the caller calls a sample.
int32_t InputLevelTransport::NeedMorePlayData(size_t samples_per_channel, size_t,
                                              size_t channels, uint32_t, void* audio_samples,
                                              size_t& samples_out, int64_t* elapsed_time_ms,
                                              int64_t* ntp_time_ms) {
  if (audio_samples != nullptr)
    std::memset(audio_samples, 0, samples_per_channel * channels * sizeof(int16_t));
  samples_out = samples_per_channel * channels;  // all channels, as the buffer counts them
  // Silence has no playout position or sender time, and -1 marks both as unknown.
  if (elapsed_time_ms) *elapsed_time_ms = -1;
  if (ntp_time_ms) *ntp_time_ms = -1;
  return 0;
}

void InputLevelTransport::PullRenderData(int bits_per_sample, int, size_t number_of_channels,
                                         size_t number_of_frames, void* audio_data,
                                         int64_t* elapsed_time_ms, int64_t* ntp_time_ms) {
  // Here the size really is in bits: 16 bits, 2 channels and 480 frames make 1920 bytes. Dividing
  // last keeps the product exact, and the sign check stops a negative value from turning into a
  // huge size_t.
  if (audio_data != nullptr && bits_per_sample > 0)
    std::memset(audio_data, 0,
                static_cast<size_t>(bits_per_sample) * number_of_channels * number_of_frames / 8);
  if (elapsed_time_ms) *elapsed_time_ms = -1;
  if (ntp_time_ms) *ntp_time_ms = -1;
}
