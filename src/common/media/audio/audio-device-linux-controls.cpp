// Volumes run 0 to 255, mapped linearly onto volume / PA_VOLUME_NORM: the speaker is our own
// playout stream (its sink input), the microphone is the capture source. Mutes are the sink's
// and the source's. In loopback mode the capture endpoint is a monitor of an output, and the
// microphone controls touch nothing.

#include "common/media/audio/audio-device-linux-controls.h"

#include "common/media/audio/audio-device-linux-endpoints.h"
#include "common/media/audio/audio-device-linux.h"

AudioDeviceLinuxControls::AudioDeviceLinuxControls(PulseConnection& pulse, std::mutex& main_lock,
                                                   const std::atomic<int32_t>& capture_mode)
    : pulse_(pulse), main_lock_(main_lock), capture_mode_(capture_mode) {}

// The render side is never idle, whatever the capture mode.
bool AudioDeviceLinuxControls::ControlsIdle(const AudioStreamSide& side) const {
  return side.kind == PulseKind::kSource && capture_mode_ == AudioDeviceLinux::kCaptureLoopback;
}

// Copies what a control needs under the main lock, so the server calls that follow run after it is
// released. Callers return a result of 0 or less as their own: an idle microphone reports success
// with its output argument unwritten, while an uninitialized one gives -1 even in loopback,
// because that check comes first.
int AudioDeviceLinuxControls::ReadTarget(const AudioStreamSide& side, ControlTarget* target) const {
  std::lock_guard<std::mutex> lock(main_lock_);
  if (!side.initialized || side.endpoint.empty()) return -1;
  if (ControlsIdle(side)) return 0;
  target->endpoint = side.endpoint;
  if (side.kind == PulseKind::kSink && side.stream) {
    // The connection's lock nests inside the main lock here; code that needs both must keep this
    // order. Without a stream the input stays PA_INVALID_INDEX, which SetVolume and Volume test
    // for.
    PulseConnection::Lock pulse_lock(pulse_);
    target->input = pa_stream_get_index(side.stream);
    target->channels = pa_stream_get_sample_spec(side.stream)->channels;
  }
  return 1;
}

// Needs only a selected endpoint, not an initialized side, so it can be asked before the device is
// set up. In loopback `available` keeps the caller's value.
int32_t AudioDeviceLinuxControls::IsAvailable(const AudioStreamSide& side, bool& available) {
  std::lock_guard<std::mutex> lock(main_lock_);
  if (side.endpoint.empty()) return -1;
  if (ControlsIdle(side)) return 0;
  PulseEndpoint endpoint;
  available = pulse_.Endpoint(side.kind, side.endpoint, &endpoint);
  return 0;
}

int32_t AudioDeviceLinuxControls::SetVolume(const AudioStreamSide& side, uint32_t volume) {
  ControlTarget target;
  if (const int read = ReadTarget(side, &target); read <= 0) return read;
  if (volume > kMaxVolume) return -1;
  std::lock_guard<std::mutex> lock(volume_lock_);
  // 128 becomes 128 / 255, in float about 0.50196081, and Volume's truncation turns that back into
  // 128.
  const double level = static_cast<float>(volume) / kMaxVolume;
  if (side.kind == PulseKind::kSink) {
    // Before the stream opens the level waits for it; the stream is connected with it.
    if (target.input != PA_INVALID_INDEX &&
        !pulse_.SetSinkInputLevel(target.input, target.channels, level)) {
      TracePulseError(pulse_.Error());
      return -1;
    }
    // Stored only once an open stream has accepted it, so a failed call keeps the earlier level.
    speaker_level_ = level;
    return 0;
  }
  // The source is looked up first because setting its level needs its channel count.
  PulseEndpoint source;
  if (!pulse_.Endpoint(side.kind, target.endpoint, &source) ||
      !pulse_.SetSourceLevel(target.endpoint, source.channels, level)) {
    TracePulseError(pulse_.Error());
    return -1;
  }
  return 0;
}

int32_t AudioDeviceLinuxControls::Volume(const AudioStreamSide& side, uint32_t& volume) const {
  ControlTarget target;
  if (const int read = ReadTarget(side, &target); read <= 0) return read;
  std::lock_guard<std::mutex> lock(volume_lock_);
  // The remembered level answers until our stream exists; from then on the server's value replaces
  // it.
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

int32_t AudioDeviceLinuxControls::VolumeBound(const AudioStreamSide& side, uint32_t bound,
                                              uint32_t& value) const {
  if (!side.initialized) return -1;
  value = bound;
  return 0;
}

// On the render side this mutes the whole sink, so other programs' sound on it goes silent too,
// whereas SetVolume touches our stream alone.
int32_t AudioDeviceLinuxControls::SetMute(const AudioStreamSide& side, bool enable) {
  ControlTarget target;
  if (const int read = ReadTarget(side, &target); read <= 0) return read;
  if (!pulse_.SetMute(side.kind, target.endpoint, enable)) {
    TracePulseError(pulse_.Error());
    return -1;
  }
  return 0;
}

int32_t AudioDeviceLinuxControls::Mute(const AudioStreamSide& side, bool& enabled) const {
  ControlTarget target;
  if (const int read = ReadTarget(side, &target); read <= 0) return read;
  PulseEndpoint endpoint;
  if (!pulse_.Endpoint(side.kind, target.endpoint, &endpoint)) return -1;
  enabled = endpoint.muted;
  return 0;
}

// Records a preference and calls no server: enabled, 2 channels are tried before 1; disabled, 1
// before 2. A stream already open is not changed.
int32_t AudioDeviceLinuxControls::SetStereo(AudioStreamSide& side, bool enable) {
  std::lock_guard<std::mutex> lock(main_lock_);
  side.priority[0] = enable ? 2 : 1;
  side.priority[1] = enable ? 1 : 2;
  side.channels = enable ? 2 : 1;
  return 0;
}
