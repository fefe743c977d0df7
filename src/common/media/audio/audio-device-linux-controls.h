#pragma once

// The volume, mute and stereo controls of AudioDeviceLinux, one implementation for both sides.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "common/media/audio/pulse-connection-linux.h"

// One direction of the device: its endpoint, our stream on it, and the state its volume, mute
// and stereo controls read. Guarded by the device's main lock.
struct AudioStreamSide {
  PulseKind kind;               // the render side plays to a sink, capture records a source
  std::string endpoint;         // the endpoint's name, "" when none is selected
  pa_stream* stream = nullptr;  // ours, once opened
  bool initialized = false;     // the speaker's or the microphone's
  uint32_t channels = 2;
  uint16_t priority[3];  // the channel counts to try, in order
  size_t priorities;     // how many of them
};

class AudioDeviceLinuxControls {
 public:
  // `capture_mode` is the device's: in loopback the microphone's controls touch nothing.
  AudioDeviceLinuxControls(PulseConnection& pulse, std::mutex& main_lock,
                           const std::atomic<int32_t>& capture_mode);

  int32_t IsAvailable(const AudioStreamSide& side, bool& available);
  int32_t SetVolume(const AudioStreamSide& side, uint32_t volume);
  int32_t Volume(const AudioStreamSide& side, uint32_t& volume) const;
  int32_t VolumeBound(const AudioStreamSide& side, uint32_t bound, uint32_t& value) const;
  int32_t SetMute(const AudioStreamSide& side, bool enable);
  int32_t Mute(const AudioStreamSide& side, bool& enabled) const;
  int32_t SetStereo(AudioStreamSide& side, bool enable);

  // The speaker's level, 0 to 1, applied to our playout stream when it opens.
  double SpeakerLevel() const { return speaker_level_; }

  static constexpr uint32_t kMaxVolume = 255;

 private:
  // What a control acts on, read under the main lock: the endpoint and, on the render side,
  // our stream's sink input.
  struct ControlTarget {
    std::string endpoint;
    uint32_t input = PA_INVALID_INDEX;
    uint8_t channels = 0;
  };
  // Whether the side's controls touch nothing: the microphone's, while loopback records an
  // output's monitor.
  bool ControlsIdle(const AudioStreamSide& side) const;
  // -1: the side has no initialized endpoint; 0: its controls are idle; 1: `target` is read.
  int ReadTarget(const AudioStreamSide& side, ControlTarget* target) const;

  PulseConnection& pulse_;
  std::mutex& main_lock_;
  const std::atomic<int32_t>& capture_mode_;
  mutable std::mutex volume_lock_;
  double speaker_level_ = 1.0;
};
