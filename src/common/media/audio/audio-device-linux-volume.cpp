// The volume, mute and stereo controls of AudioDeviceLinux's interface, side by side (the
// controls themselves are AudioDeviceLinuxControls').

#include "common/media/audio/audio-device-linux.h"
#include "rtc_base/logging.h"

// The speaker and microphone controls share one implementation in controls_. A change to a
// control's behaviour belongs there; what these methods decide is which side, render_ or capture_,
// is passed on.
int32_t AudioDeviceLinux::SpeakerVolumeIsAvailable(bool& available) {
  return controls_.IsAvailable(render_, available);
}
int32_t AudioDeviceLinux::MicrophoneVolumeIsAvailable(bool& available) {
  return controls_.IsAvailable(capture_, available);
}
// Mute availability makes the same call as volume availability, so both questions about a side are
// answered by one test. A side that could offer one control without the other would need a call of
// its own.
int32_t AudioDeviceLinux::SpeakerMuteIsAvailable(bool& available) {
  return controls_.IsAvailable(render_, available);
}
int32_t AudioDeviceLinux::MicrophoneMuteIsAvailable(bool& available) {
  return controls_.IsAvailable(capture_, available);
}

int32_t AudioDeviceLinux::SetSpeakerVolume(uint32_t volume) {
  return controls_.SetVolume(render_, volume);
}
int32_t AudioDeviceLinux::SetMicrophoneVolume(uint32_t volume) {
  RTC_LOG(LS_VERBOSE) << "AudioDeviceLinux::SetMicrophoneVolume(volume=" << volume << ")";
  return controls_.SetVolume(capture_, volume);
}
int32_t AudioDeviceLinux::SpeakerVolume(uint32_t& volume) const {
  return controls_.Volume(render_, volume);
}
int32_t AudioDeviceLinux::MicrophoneVolume(uint32_t& volume) const {
  return controls_.Volume(capture_, volume);
}

// Both bounds are constants, kMaxVolume above and 0 below, yet VolumeBound also gets the side and
// returns a status. Check that status before using the value.
int32_t AudioDeviceLinux::MaxSpeakerVolume(uint32_t& max_volume) const {
  return controls_.VolumeBound(render_, AudioDeviceLinuxControls::kMaxVolume, max_volume);
}
int32_t AudioDeviceLinux::MinSpeakerVolume(uint32_t& min_volume) const {
  return controls_.VolumeBound(render_, 0, min_volume);
}
int32_t AudioDeviceLinux::MaxMicrophoneVolume(uint32_t& max_volume) const {
  RTC_LOG(LS_VERBOSE) << "AudioDeviceLinux::MaxMicrophoneVolume";
  return controls_.VolumeBound(capture_, AudioDeviceLinuxControls::kMaxVolume, max_volume);
}
int32_t AudioDeviceLinux::MinMicrophoneVolume(uint32_t& min_volume) const {
  return controls_.VolumeBound(capture_, 0, min_volume);
}

int32_t AudioDeviceLinux::SetSpeakerMute(bool enable) {
  return controls_.SetMute(render_, enable);
}
int32_t AudioDeviceLinux::SetMicrophoneMute(bool enable) {
  return controls_.SetMute(capture_, enable);
}
int32_t AudioDeviceLinux::SpeakerMute(bool& enabled) const {
  return controls_.Mute(render_, enabled);
}
int32_t AudioDeviceLinux::MicrophoneMute(bool& enabled) const {
  return controls_.Mute(capture_, enabled);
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
// The channel count has to be chosen before the side's stream is prepared: RestartPlayout calls
// this ahead of InitPlayout, and AudioDeviceModule refuses the change once playout is initialized.
int32_t AudioDeviceLinux::SetStereoPlayout(bool enable) {
  return controls_.SetStereo(render_, enable);
}
int32_t AudioDeviceLinux::SetStereoRecording(bool enable) {
  return controls_.SetStereo(capture_, enable);
}
int32_t AudioDeviceLinux::StereoPlayout(bool& enabled) const {
  // Stereo means exactly two channels, so a side set to 1 answers false. The query itself cannot
  // fail and returns 0.
  enabled = render_.channels == 2;
  return 0;
}
int32_t AudioDeviceLinux::StereoRecording(bool& enabled) const {
  enabled = capture_.channels == 2;
  return 0;
}
