// Volume, mute and stereo controls of AudioDeviceLinux, one implementation for both sides.
// Volumes run 0 to 255, mapped linearly onto volume / PA_VOLUME_NORM: the speaker is our own
// playout stream (its sink input), the microphone is the capture source. Mutes are the sink's
// and the source's. In loopback mode the capture endpoint is a monitor of an output, and the
// microphone controls touch nothing.

#include "common/media/audio/audio-device-linux.h"
#include "rtc_base/logging.h"

namespace {

constexpr uint32_t kMaxVolume = 255;

}  // namespace

int AudioDeviceLinux::ReadTarget(const StreamSide& side, ControlTarget* target) const {
  std::lock_guard<std::mutex> lock(main_lock_);
  if (!side.initialized || side.endpoint.empty()) return -1;
  if (ControlsIdle(side)) return 0;
  target->endpoint = side.endpoint;
  if (side.kind == PulseKind::kSink && side.stream) {
    PulseConnection::Lock pulse_lock(pulse_);
    target->input = pa_stream_get_index(side.stream);
    target->channels = pa_stream_get_sample_spec(side.stream)->channels;
  }
  return 1;
}

int32_t AudioDeviceLinux::ControlIsAvailable(const StreamSide& side, bool& available) {
  std::lock_guard<std::mutex> lock(main_lock_);
  if (side.endpoint.empty()) return -1;
  if (ControlsIdle(side)) return 0;
  PulseEndpoint endpoint;
  available = pulse_.Endpoint(side.kind, side.endpoint, &endpoint);
  return 0;
}

int32_t AudioDeviceLinux::SetVolume(const StreamSide& side, uint32_t volume) {
  ControlTarget target;
  if (const int read = ReadTarget(side, &target); read <= 0) return read;
  if (volume > kMaxVolume) return -1;
  std::lock_guard<std::mutex> lock(volume_lock_);
  const double level = static_cast<float>(volume) / kMaxVolume;
  if (side.kind == PulseKind::kSink) {
    // Before the stream opens the level waits for it; the stream is connected with it.
    if (target.input != PA_INVALID_INDEX &&
        !pulse_.SetSinkInputLevel(target.input, target.channels, level)) {
      TraceError(pulse_.Error());
      return -1;
    }
    speaker_level_ = level;
    return 0;
  }
  PulseEndpoint source;
  if (!pulse_.Endpoint(side.kind, target.endpoint, &source) ||
      !pulse_.SetSourceLevel(target.endpoint, source.channels, level)) {
    TraceError(pulse_.Error());
    return -1;
  }
  return 0;
}

int32_t AudioDeviceLinux::Volume(const StreamSide& side, uint32_t& volume) const {
  ControlTarget target;
  if (const int read = ReadTarget(side, &target); read <= 0) return read;
  std::lock_guard<std::mutex> lock(volume_lock_);
  double level = speaker_level_;
  if (side.kind == PulseKind::kSink) {
    if (target.input != PA_INVALID_INDEX && !pulse_.SinkInputLevel(target.input, &level)) {
      return -1;
    }
  } else {
    PulseEndpoint source;
    if (!pulse_.Endpoint(side.kind, target.endpoint, &source)) return -1;
    level = source.level;
  }
  volume = static_cast<uint32_t>(level * kMaxVolume);
  return 0;
}

int32_t AudioDeviceLinux::VolumeBound(const StreamSide& side, uint32_t bound,
                                      uint32_t& value) const {
  if (!side.initialized) return -1;
  value = bound;
  return 0;
}

int32_t AudioDeviceLinux::SetMute(const StreamSide& side, bool enable) {
  ControlTarget target;
  if (const int read = ReadTarget(side, &target); read <= 0) return read;
  if (!pulse_.SetMute(side.kind, target.endpoint, enable)) {
    TraceError(pulse_.Error());
    return -1;
  }
  return 0;
}

int32_t AudioDeviceLinux::Mute(const StreamSide& side, bool& enabled) const {
  ControlTarget target;
  if (const int read = ReadTarget(side, &target); read <= 0) return read;
  PulseEndpoint endpoint;
  if (!pulse_.Endpoint(side.kind, target.endpoint, &endpoint)) return -1;
  enabled = endpoint.muted;
  return 0;
}

int32_t AudioDeviceLinux::SetStereo(StreamSide& side, bool enable) {
  std::lock_guard<std::mutex> lock(main_lock_);
  side.priority[0] = enable ? 2 : 1;
  side.priority[1] = enable ? 1 : 2;
  side.channels = enable ? 2 : 1;
  return 0;
}

// ---- the interface, side by side ----

int32_t AudioDeviceLinux::SpeakerVolumeIsAvailable(bool& available) {
  return ControlIsAvailable(render_, available);
}
int32_t AudioDeviceLinux::MicrophoneVolumeIsAvailable(bool& available) {
  return ControlIsAvailable(capture_, available);
}
int32_t AudioDeviceLinux::SpeakerMuteIsAvailable(bool& available) {
  return ControlIsAvailable(render_, available);
}
int32_t AudioDeviceLinux::MicrophoneMuteIsAvailable(bool& available) {
  return ControlIsAvailable(capture_, available);
}

int32_t AudioDeviceLinux::SetSpeakerVolume(uint32_t volume) {
  return SetVolume(render_, volume);
}
int32_t AudioDeviceLinux::SetMicrophoneVolume(uint32_t volume) {
  RTC_LOG(LS_VERBOSE) << "AudioDeviceLinux::SetMicrophoneVolume(volume=" << volume << ")";
  return SetVolume(capture_, volume);
}
int32_t AudioDeviceLinux::SpeakerVolume(uint32_t& volume) const {
  return Volume(render_, volume);
}
int32_t AudioDeviceLinux::MicrophoneVolume(uint32_t& volume) const {
  return Volume(capture_, volume);
}

int32_t AudioDeviceLinux::MaxSpeakerVolume(uint32_t& max_volume) const {
  return VolumeBound(render_, kMaxVolume, max_volume);
}
int32_t AudioDeviceLinux::MinSpeakerVolume(uint32_t& min_volume) const {
  return VolumeBound(render_, 0, min_volume);
}
int32_t AudioDeviceLinux::MaxMicrophoneVolume(uint32_t& max_volume) const {
  RTC_LOG(LS_VERBOSE) << "AudioDeviceLinux::MaxMicrophoneVolume";
  return VolumeBound(capture_, kMaxVolume, max_volume);
}
int32_t AudioDeviceLinux::MinMicrophoneVolume(uint32_t& min_volume) const {
  return VolumeBound(capture_, 0, min_volume);
}

int32_t AudioDeviceLinux::SetSpeakerMute(bool enable) {
  return SetMute(render_, enable);
}
int32_t AudioDeviceLinux::SetMicrophoneMute(bool enable) {
  return SetMute(capture_, enable);
}
int32_t AudioDeviceLinux::SpeakerMute(bool& enabled) const {
  return Mute(render_, enabled);
}
int32_t AudioDeviceLinux::MicrophoneMute(bool& enabled) const {
  return Mute(capture_, enabled);
}

// PulseAudio converts every channel count: stereo is always available.
int32_t AudioDeviceLinux::StereoPlayoutIsAvailable(bool& available) {
  available = true;
  return 0;
}
int32_t AudioDeviceLinux::StereoRecordingIsAvailable(bool& available) {
  available = true;
  return 0;
}
int32_t AudioDeviceLinux::SetStereoPlayout(bool enable) {
  return SetStereo(render_, enable);
}
int32_t AudioDeviceLinux::SetStereoRecording(bool enable) {
  return SetStereo(capture_, enable);
}
int32_t AudioDeviceLinux::StereoPlayout(bool& enabled) const {
  enabled = render_.channels == 2;
  return 0;
}
int32_t AudioDeviceLinux::StereoRecording(bool& enabled) const {
  enabled = capture_.channels == 2;
  return 0;
}
