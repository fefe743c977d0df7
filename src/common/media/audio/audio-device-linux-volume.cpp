// Volume, mute and stereo controls of AudioDeviceLinux. Volumes run 0 to 255, mapped linearly
// onto volume / PA_VOLUME_NORM: the speaker is our own playout stream (its sink input), the
// microphone is the capture source. Mutes are the sink's and the source's. In loopback mode
// the capture endpoint is a monitor of an output, and the microphone controls touch nothing.

#include "common/media/audio/audio-device-linux.h"
#include "rtc_base/logging.h"

namespace {

constexpr uint32_t kMaxVolume = 255;

}  // namespace

int32_t AudioDeviceLinux::SpeakerVolumeIsAvailable(bool& available) {
  std::lock_guard<std::mutex> lock(main_lock_);
  if (render_endpoint_.empty()) return -1;
  PulseEndpoint sink;
  available = pulse_.Sink(render_endpoint_, &sink);
  return 0;
}

int32_t AudioDeviceLinux::SetSpeakerVolume(uint32_t volume) {
  uint32_t index = PA_INVALID_INDEX;
  uint8_t channels = 0;
  {
    std::lock_guard<std::mutex> lock(main_lock_);
    if (!speaker_is_initialized_ || render_endpoint_.empty()) return -1;
    if (render_stream_) {
      PulseConnection::Lock pulse_lock(pulse_);
      index = pa_stream_get_index(render_stream_);
      channels = pa_stream_get_sample_spec(render_stream_)->channels;
    }
  }
  if (volume > kMaxVolume) return -1;
  std::lock_guard<std::mutex> lock(volume_lock_);
  const double level = static_cast<float>(volume) / kMaxVolume;
  // Before the stream opens the level waits for it; the stream is connected with it.
  if (index != PA_INVALID_INDEX && !pulse_.SetSinkInputLevel(index, channels, level)) {
    TraceError(pulse_.Error());
    return -1;
  }
  speaker_level_ = level;
  return 0;
}

int32_t AudioDeviceLinux::SpeakerVolume(uint32_t& volume) const {
  uint32_t index = PA_INVALID_INDEX;
  {
    std::lock_guard<std::mutex> lock(main_lock_);
    if (!speaker_is_initialized_ || render_endpoint_.empty()) return -1;
    if (render_stream_) {
      PulseConnection::Lock pulse_lock(pulse_);
      index = pa_stream_get_index(render_stream_);
    }
  }
  std::lock_guard<std::mutex> lock(volume_lock_);
  double level = speaker_level_;
  if (index != PA_INVALID_INDEX && !pulse_.SinkInputLevel(index, &level)) return -1;
  volume = static_cast<uint32_t>(level * kMaxVolume);
  return 0;
}

int32_t AudioDeviceLinux::MaxSpeakerVolume(uint32_t& max_volume) const {
  if (!speaker_is_initialized_) return -1;
  max_volume = kMaxVolume;
  return 0;
}

int32_t AudioDeviceLinux::MinSpeakerVolume(uint32_t& min_volume) const {
  if (!speaker_is_initialized_) return -1;
  min_volume = 0;
  return 0;
}

int32_t AudioDeviceLinux::MicrophoneVolumeIsAvailable(bool& available) {
  std::lock_guard<std::mutex> lock(main_lock_);
  if (capture_endpoint_.empty()) return -1;
  if (capture_mode_ == kCaptureLoopback) return 0;
  PulseEndpoint source;
  available = pulse_.Source(capture_endpoint_, &source);
  return 0;
}

int32_t AudioDeviceLinux::SetMicrophoneVolume(uint32_t volume) {
  RTC_LOG(LS_VERBOSE) << "AudioDeviceLinux::SetMicrophoneVolume(volume=" << volume << ")";
  std::string source_name;
  {
    std::lock_guard<std::mutex> lock(main_lock_);
    if (!microphone_is_initialized_ || capture_endpoint_.empty()) return -1;
    if (capture_mode_ == kCaptureLoopback) return 0;
    source_name = capture_endpoint_;
  }
  if (volume > kMaxVolume) return -1;
  std::lock_guard<std::mutex> lock(volume_lock_);
  PulseEndpoint source;
  if (!pulse_.Source(source_name, &source) ||
      !pulse_.SetSourceLevel(source_name, source.channels,
                             static_cast<float>(volume) / kMaxVolume)) {
    TraceError(pulse_.Error());
    return -1;
  }
  return 0;
}

int32_t AudioDeviceLinux::MicrophoneVolume(uint32_t& volume) const {
  std::string source_name;
  {
    std::lock_guard<std::mutex> lock(main_lock_);
    if (!microphone_is_initialized_ || capture_endpoint_.empty()) return -1;
    if (capture_mode_ == kCaptureLoopback) return 0;
    source_name = capture_endpoint_;
  }
  std::lock_guard<std::mutex> lock(volume_lock_);
  PulseEndpoint source;
  if (!pulse_.Source(source_name, &source)) return -1;
  volume = static_cast<uint32_t>(source.level * kMaxVolume);
  return 0;
}

int32_t AudioDeviceLinux::MaxMicrophoneVolume(uint32_t& max_volume) const {
  RTC_LOG(LS_VERBOSE) << "AudioDeviceLinux::MaxMicrophoneVolume";
  if (!microphone_is_initialized_) return -1;
  max_volume = kMaxVolume;
  return 0;
}

int32_t AudioDeviceLinux::MinMicrophoneVolume(uint32_t& min_volume) const {
  if (!microphone_is_initialized_) return -1;
  min_volume = 0;
  return 0;
}

int32_t AudioDeviceLinux::SpeakerMuteIsAvailable(bool& available) {
  std::lock_guard<std::mutex> lock(main_lock_);
  if (render_endpoint_.empty()) return -1;
  PulseEndpoint sink;
  available = pulse_.Sink(render_endpoint_, &sink);
  return 0;
}

int32_t AudioDeviceLinux::SetSpeakerMute(bool enable) {
  std::lock_guard<std::mutex> lock(main_lock_);
  if (!speaker_is_initialized_ || render_endpoint_.empty()) return -1;
  if (!pulse_.SetSinkMute(render_endpoint_, enable)) {
    TraceError(pulse_.Error());
    return -1;
  }
  return 0;
}

int32_t AudioDeviceLinux::SpeakerMute(bool& enabled) const {
  if (!speaker_is_initialized_ || render_endpoint_.empty()) return -1;
  PulseEndpoint sink;
  if (!pulse_.Sink(render_endpoint_, &sink)) return -1;
  enabled = sink.muted;
  return 0;
}

int32_t AudioDeviceLinux::MicrophoneMuteIsAvailable(bool& available) {
  std::lock_guard<std::mutex> lock(main_lock_);
  if (capture_endpoint_.empty()) return -1;
  if (capture_mode_ == kCaptureLoopback) return 0;
  PulseEndpoint source;
  available = pulse_.Source(capture_endpoint_, &source);
  return 0;
}

int32_t AudioDeviceLinux::SetMicrophoneMute(bool enable) {
  if (!microphone_is_initialized_ || capture_endpoint_.empty()) return -1;
  if (capture_mode_ == kCaptureLoopback) return 0;
  if (!pulse_.SetSourceMute(capture_endpoint_, enable)) {
    TraceError(pulse_.Error());
    return -1;
  }
  return 0;
}

int32_t AudioDeviceLinux::MicrophoneMute(bool& enabled) const {
  if (!microphone_is_initialized_ || capture_endpoint_.empty()) return -1;
  if (capture_mode_ == kCaptureLoopback) return 0;
  PulseEndpoint source;
  if (!pulse_.Source(capture_endpoint_, &source)) return -1;
  enabled = source.muted;
  return 0;
}

int32_t AudioDeviceLinux::StereoPlayoutIsAvailable(bool& available) {
  available = true;
  return 0;
}

int32_t AudioDeviceLinux::SetStereoPlayout(bool enable) {
  std::lock_guard<std::mutex> lock(main_lock_);
  render_priority_[0] = enable ? 2 : 1;
  render_priority_[1] = enable ? 1 : 2;
  play_channels_ = enable ? 2 : 1;
  return 0;
}

int32_t AudioDeviceLinux::StereoPlayout(bool& enabled) const {
  enabled = play_channels_ == 2;
  return 0;
}

int32_t AudioDeviceLinux::StereoRecordingIsAvailable(bool& available) {
  available = true;
  return 0;
}

int32_t AudioDeviceLinux::SetStereoRecording(bool enable) {
  std::lock_guard<std::mutex> lock(main_lock_);
  capture_priority_[0] = enable ? 2 : 1;
  capture_priority_[1] = enable ? 1 : 2;
  rec_channels_ = enable ? 2 : 1;
  return 0;
}

int32_t AudioDeviceLinux::StereoRecording(bool& enabled) const {
  enabled = rec_channels_ == 2;
  return 0;
}
