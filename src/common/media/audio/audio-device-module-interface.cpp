// WebRTC's module interface on the audio device module: each operation logs its name, answers
// -1 (or false) before Init without asking the device, forwards, and logs what it answers.

#include "common/media/audio/audio-device-module.h"

#include "rtc_base/logging.h"
#include "system_wrappers/include/metrics.h"

// Before Init the device is not asked, and nothing is logged but the operation's name.
#define CHECK_INITIALIZED() \
  if (!initialized_) return -1
// Each macro returns from the method it stands in. The bool form is needed because -1 converted to
// bool is true, which would claim success before Init.
#define CHECK_INITIALIZED_BOOL() \
  if (!initialized_) return false

namespace {

using Device = webrtc::AudioDeviceGeneric;

}  // namespace

// Common path of the simple queries. T comes from `value` and must match the reference parameter
// of the device method. Query is a separate type, so const and non-const device methods both fit,
// and the call through the member pointer is still virtual. A null name turns off both log lines.
template <typename T, typename Query>
int32_t AudioDeviceModule::Ask(const char* name, Query query, T* value) const {
  if (name != nullptr) RTC_LOG(LS_INFO) << "AudioDeviceModule::" << name;
  CHECK_INITIALIZED();
  // The device writes into a local, so the caller's variable keeps its old content when the answer
  // is -1. `value` itself must not be null, as it is not tested.
  T result = 0;
  if (((*audio_device_).*query)(result) == -1) return -1;
  *value = result;
  if (name != nullptr) RTC_LOG(LS_INFO) << "output: " << result;
  return 0;
}

// Works before Init, unlike most operations here: the layer is a fixed property of the device. On
// Linux the answer is kLinuxPulseAudio.
int32_t AudioDeviceModule::ActiveAudioLayer(AudioLayer* audio_layer) const {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::ActiveAudioLayer";
  AudioLayer active;
  if (audio_device_->ActiveAudioLayer(active) == -1) return -1;
  *audio_layer = active;
  return 0;
}

// Reads the module's own flag, the one that the two macros test, and not the device's
// Initialized().
bool AudioDeviceModule::Initialized() const {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::Initialized" << ": " << initialized_;
  return initialized_;
}

int16_t AudioDeviceModule::PlayoutDevices() {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::PlayoutDevices";
  // Before Init the count is -1, which a caller must tell apart from 0, meaning that no device was
  // found.
  CHECK_INITIALIZED();
  const int16_t count = audio_device_->PlayoutDevices();
  RTC_LOG(LS_INFO) << "output: " << count;
  return count;
}

int16_t AudioDeviceModule::RecordingDevices() {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::RecordingDevices";
  CHECK_INITIALIZED();
  const int16_t count = audio_device_->RecordingDevices();
  RTC_LOG(LS_INFO) << "output: " << count;
  return count;
}

// `name` is required and refused when null, before the device is asked. `guid` may be null as far
// as this method goes: it is passed on as it is and logged only if present.
int32_t AudioDeviceModule::PlayoutDeviceName(uint16_t index, char name[webrtc::kAdmMaxDeviceNameSize],
                                         char guid[webrtc::kAdmMaxGuidSize]) {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::PlayoutDeviceName" << "(" << index << ", ...)";
  CHECK_INITIALIZED();
  if (name == nullptr) return -1;
  if (audio_device_->PlayoutDeviceName(index, name, guid) == -1) return -1;
  RTC_LOG(LS_INFO) << "output: name = " << name;
  if (guid != nullptr) RTC_LOG(LS_INFO) << "output: guid = " << guid;
  return 0;
}

int32_t AudioDeviceModule::RecordingDeviceName(uint16_t index, char name[webrtc::kAdmMaxDeviceNameSize],
                                         char guid[webrtc::kAdmMaxGuidSize]) {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::RecordingDeviceName" << "(" << index << ", ...)";
  CHECK_INITIALIZED();
  // The same rule as for playout: no name buffer, no call to the device. Both texts are logged as
  // C strings, so the device has to terminate them.
  if (name == nullptr) return -1;
  if (audio_device_->RecordingDeviceName(index, name, guid) == -1) return -1;
  RTC_LOG(LS_INFO) << "output: name = " << name;
  if (guid != nullptr) RTC_LOG(LS_INFO) << "output: guid = " << guid;
  return 0;
}

// The device decides whether the change is allowed; AudioDeviceLinux answers -1 while playout is
// initialized. Choose the device before InitPlayout.
int32_t AudioDeviceModule::SetPlayoutDevice(uint16_t index) {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::SetPlayoutDevice" << "(" << index << ")";
  CHECK_INITIALIZED();
  return audio_device_->SetPlayoutDevice(index);
}

int32_t AudioDeviceModule::SetPlayoutDevice(WindowsDeviceType device) {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::SetPlayoutDevice";
  CHECK_INITIALIZED();
  return audio_device_->SetPlayoutDevice(device);
}

int32_t AudioDeviceModule::SetRecordingDevice(uint16_t index) {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::SetRecordingDevice" << "(" << index << ")";
  CHECK_INITIALIZED();
  return audio_device_->SetRecordingDevice(index);
}

// The type is passed on unlogged. AudioDeviceLinux ignores it and takes the default source, or a
// monitor in loopback mode.
int32_t AudioDeviceModule::SetRecordingDevice(WindowsDeviceType device) {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::SetRecordingDevice";
  CHECK_INITIALIZED();
  return audio_device_->SetRecordingDevice(device);
}

// Not a passive question: AudioDeviceLinux answers it by running InitPlayout and then StopPlayout,
// so it should not be asked during playout.
int32_t AudioDeviceModule::PlayoutIsAvailable(bool* value) {
  return Ask("PlayoutIsAvailable", &Device::PlayoutIsAvailable, value);
}

// Likewise prepares and stops recording on AudioDeviceLinux, which would end a recording in
// progress.
int32_t AudioDeviceModule::RecordingIsAvailable(bool* value) {
  return Ask("RecordingIsAvailable", &Device::RecordingIsAvailable, value);
}

int32_t AudioDeviceModule::InitPlayout() {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::InitPlayout";
  CHECK_INITIALIZED();
  // A second call succeeds without reaching the device and adds no histogram sample, so the
  // statistic counts real attempts only.
  if (PlayoutIsInitialized()) return 0;
  const int32_t result = audio_device_->InitPlayout();
  RTC_LOG(LS_INFO) << "output: " << result;
  RTC_HISTOGRAM_BOOLEAN("WebRTC.Audio.InitPlayoutSuccess", result == 0);
  return result;
}

bool AudioDeviceModule::PlayoutIsInitialized() const {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::PlayoutIsInitialized";
  CHECK_INITIALIZED_BOOL();
  return audio_device_->PlayoutIsInitialized();
}

int32_t AudioDeviceModule::InitRecording() {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::InitRecording";
  CHECK_INITIALIZED();
  // As in InitPlayout, being initialized already counts as success and leaves both the device and
  // the histogram alone.
  if (RecordingIsInitialized()) return 0;
  const int32_t result = audio_device_->InitRecording();
  RTC_LOG(LS_INFO) << "output: " << result;
  RTC_HISTOGRAM_BOOLEAN("WebRTC.Audio.InitRecordingSuccess", result == 0);
  return result;
}

bool AudioDeviceModule::RecordingIsInitialized() const {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::RecordingIsInitialized";
  CHECK_INITIALIZED_BOOL();
  return audio_device_->RecordingIsInitialized();
}

int32_t AudioDeviceModule::StartPlayout() {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::StartPlayout";
  CHECK_INITIALIZED();
  // Without this return a repeated start would start the buffer again and record another sample.
  if (Playing()) return 0;
  // The buffer goes first because the device's render thread may ask it for audio as soon as the
  // stream starts.
  audio_device_buffer_.StartPlayout();
  const int32_t result = audio_device_->StartPlayout();
  RTC_LOG(LS_INFO) << "output: " << result;
  RTC_HISTOGRAM_BOOLEAN("WebRTC.Audio.StartPlayoutSuccess", result == 0);
  return result;
}

int32_t AudioDeviceModule::StopPlayout() {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::StopPlayout";
  CHECK_INITIALIZED();
  // The order of StartPlayout reversed: the device stops before the buffer it draws on. There is
  // no test for Playing(), so the device is asked to stop even when nothing plays.
  const int32_t result = audio_device_->StopPlayout();
  audio_device_buffer_.StopPlayout();
  RTC_LOG(LS_INFO) << "output: " << result;
  RTC_HISTOGRAM_BOOLEAN("WebRTC.Audio.StopPlayoutSuccess", result == 0);
  return result;
}

int32_t AudioDeviceModule::StartRecording() {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::StartRecording";
  CHECK_INITIALIZED();
  if (Recording()) return 0;
  // Started ahead of the device, so that the buffer is ready for the first captured block.
  audio_device_buffer_.StartRecording();
  const int32_t result = audio_device_->StartRecording();
  RTC_LOG(LS_INFO) << "output: " << result;
  RTC_HISTOGRAM_BOOLEAN("WebRTC.Audio.StartRecordingSuccess", result == 0);
  return result;
}

int32_t AudioDeviceModule::StopRecording() {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::StopRecording";
  CHECK_INITIALIZED();
  // The device stops delivering blocks before the buffer is stopped. The result returned and
  // counted is the device's; the buffer's stop has no part in it.
  const int32_t result = audio_device_->StopRecording();
  audio_device_buffer_.StopRecording();
  RTC_LOG(LS_INFO) << "output: " << result;
  RTC_HISTOGRAM_BOOLEAN("WebRTC.Audio.StopRecordingSuccess", result == 0);
  return result;
}

// StartPlayout calls this too, so its name also shows up in the log on each start.
bool AudioDeviceModule::Playing() const {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::Playing";
  CHECK_INITIALIZED_BOOL();
  return audio_device_->Playing();
}

bool AudioDeviceModule::Recording() const {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::Recording";
  CHECK_INITIALIZED_BOOL();
  return audio_device_->Recording();
}

// Setting up the speaker is separate from InitPlayout, which prepares the stream. The device's
// restart sequence runs this step first, then the stereo choice, then the stream.
int32_t AudioDeviceModule::InitSpeaker() {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::InitSpeaker";
  CHECK_INITIALIZED();
  return audio_device_->InitSpeaker();
}

bool AudioDeviceModule::SpeakerIsInitialized() const {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::SpeakerIsInitialized";
  CHECK_INITIALIZED_BOOL();
  const bool result = audio_device_->SpeakerIsInitialized();
  RTC_LOG(LS_INFO) << "output: " << result;
  return result;
}

int32_t AudioDeviceModule::InitMicrophone() {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::InitMicrophone";
  CHECK_INITIALIZED();
  return audio_device_->InitMicrophone();
}

// False has two meanings here: the module is not initialized, or it is and the microphone is not.
// Only the second case logs an output line.
bool AudioDeviceModule::MicrophoneIsInitialized() const {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::MicrophoneIsInitialized";
  CHECK_INITIALIZED_BOOL();
  const bool result = audio_device_->MicrophoneIsInitialized();
  RTC_LOG(LS_INFO) << "output: " << result;
  return result;
}

int32_t AudioDeviceModule::SpeakerVolumeIsAvailable(bool* value) {
  return Ask("SpeakerVolumeIsAvailable", &Device::SpeakerVolumeIsAvailable, value);
}

// The value is passed on without a range check. The limits come from MinSpeakerVolume and
// MaxSpeakerVolume, which on Linux give 0 and kMaxVolume.
int32_t AudioDeviceModule::SetSpeakerVolume(uint32_t value) {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::SetSpeakerVolume" << "(" << value << ")";
  CHECK_INITIALIZED();
  return audio_device_->SetSpeakerVolume(value);
}

int32_t AudioDeviceModule::SpeakerVolume(uint32_t* value) const {
  return Ask("SpeakerVolume", &Device::SpeakerVolume, value);
}

// With a null name neither the call nor the answer is logged; the four volume bounds are all asked
// this way.
int32_t AudioDeviceModule::MaxSpeakerVolume(uint32_t* value) const {
  return Ask(nullptr, &Device::MaxSpeakerVolume, value);
}

int32_t AudioDeviceModule::MinSpeakerVolume(uint32_t* value) const {
  return Ask(nullptr, &Device::MinSpeakerVolume, value);
}

int32_t AudioDeviceModule::MicrophoneVolumeIsAvailable(bool* value) {
  return Ask("MicrophoneVolumeIsAvailable", &Device::MicrophoneVolumeIsAvailable, value);
}

// No range check here either; the device's status goes back to the caller unchanged.
int32_t AudioDeviceModule::SetMicrophoneVolume(uint32_t value) {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::SetMicrophoneVolume" << "(" << value << ")";
  CHECK_INITIALIZED();
  return audio_device_->SetMicrophoneVolume(value);
}

int32_t AudioDeviceModule::MicrophoneVolume(uint32_t* value) const {
  return Ask("MicrophoneVolume", &Device::MicrophoneVolume, value);
}

int32_t AudioDeviceModule::MaxMicrophoneVolume(uint32_t* value) const {
  return Ask(nullptr, &Device::MaxMicrophoneVolume, value);
}

int32_t AudioDeviceModule::MinMicrophoneVolume(uint32_t* value) const {
  return Ask(nullptr, &Device::MinMicrophoneVolume, value);
}

int32_t AudioDeviceModule::SpeakerMuteIsAvailable(bool* value) {
  return Ask("SpeakerMuteIsAvailable", &Device::SpeakerMuteIsAvailable, value);
}

// Passes the device's status on, so a return of -1 can mean that Init has not run or that the
// device refused.
int32_t AudioDeviceModule::SetSpeakerMute(bool value) {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::SetSpeakerMute" << "(" << value << ")";
  CHECK_INITIALIZED();
  return audio_device_->SetSpeakerMute(value);
}

int32_t AudioDeviceModule::SpeakerMute(bool* value) const {
  return Ask("SpeakerMute", &Device::SpeakerMute, value);
}

int32_t AudioDeviceModule::MicrophoneMuteIsAvailable(bool* value) {
  return Ask("MicrophoneMuteIsAvailable", &Device::MicrophoneMuteIsAvailable, value);
}

int32_t AudioDeviceModule::SetMicrophoneMute(bool value) {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::SetMicrophoneMute" << "(" << value << ")";
  CHECK_INITIALIZED();
  return audio_device_->SetMicrophoneMute(value);
}

int32_t AudioDeviceModule::MicrophoneMute(bool* value) const {
  return Ask("MicrophoneMute", &Device::MicrophoneMute, value);
}

// This method is const although the device's query is not. That works because Ask reaches the
// device through audio_device_, and constness does not pass through the pointer.
int32_t AudioDeviceModule::StereoPlayoutIsAvailable(bool* value) const {
  return Ask("StereoPlayoutIsAvailable", &Device::StereoPlayoutIsAvailable, value);
}

int32_t AudioDeviceModule::SetStereoPlayout(bool enable) {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::SetStereoPlayout" << "(" << enable << ")";
  CHECK_INITIALIZED();
  // A prepared stream already has its channel count, so the mode has to be set before InitPlayout.
  if (audio_device_->PlayoutIsInitialized()) {
    RTC_LOG(LS_ERROR) << "unable to set stereo mode while playing side is initialized";
    return -1;
  }
  if (audio_device_->SetStereoPlayout(enable) != 0) {
    RTC_LOG(LS_WARNING) << "stereo playout is not supported";
    return -1;
  }
  // Changed only after the device has agreed, so that buffer and device count channels alike: 2
  // for stereo, 1 for mono. A mismatch would make the buffer misread the size of a frame.
  audio_device_buffer_.SetPlayoutChannels(enable ? 2 : 1);
  return 0;
}

int32_t AudioDeviceModule::StereoPlayout(bool* value) const {
  return Ask("StereoPlayout", &Device::StereoPlayout, value);
}

int32_t AudioDeviceModule::StereoRecordingIsAvailable(bool* value) const {
  return Ask("StereoRecordingIsAvailable", &Device::StereoRecordingIsAvailable, value);
}

int32_t AudioDeviceModule::SetStereoRecording(bool enable) {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::SetStereoRecording" << "(" << enable << ")";
  CHECK_INITIALIZED();
  // The same rule as for playout: once recording is initialized the channel count is fixed, and
  // the buffer's count below is left untouched.
  if (audio_device_->RecordingIsInitialized()) {
    RTC_LOG(LS_WARNING) << "recording in stereo is not supported";
    return -1;
  }
  // Only -1 counts as failure here, whereas SetStereoPlayout treats every nonzero status as one.
  if (audio_device_->SetStereoRecording(enable) == -1) {
    RTC_LOG(LS_WARNING) << "failed to change stereo recording";
    return -1;
  }
  audio_device_buffer_.SetRecordingChannels(enable ? 2 : 1);
  return 0;
}

int32_t AudioDeviceModule::StereoRecording(bool* value) const {
  return Ask("StereoRecording", &Device::StereoRecording, value);
}

// Logs nothing unless it fails. Any nonzero status is a failure, a wider test than Ask's
// comparison with -1, and `delay_ms` is written only on success.
int32_t AudioDeviceModule::PlayoutDelay(uint16_t* delay_ms) const {
  CHECK_INITIALIZED();
  uint16_t delay = 0;
  if (audio_device_->PlayoutDelay(delay)) {
    RTC_LOG(LS_ERROR) << "failed to retrieve the playout delay";
    return -1;
  }
  *delay_ms = delay;
  return 0;
}

// False can mean either that the module is not initialized or that the effect is missing.
// AudioDeviceLinux has none of the three built-in effects and answers false for each.
bool AudioDeviceModule::BuiltInAECIsAvailable() const {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::BuiltInAECIsAvailable";
  CHECK_INITIALIZED_BOOL();
  const bool available = audio_device_->BuiltInAECIsAvailable();
  RTC_LOG(LS_INFO) << "output: " << available;
  return available;
}

bool AudioDeviceModule::BuiltInAGCIsAvailable() const {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::BuiltInAGCIsAvailable";
  CHECK_INITIALIZED_BOOL();
  const bool available = audio_device_->BuiltInAGCIsAvailable();
  RTC_LOG(LS_INFO) << "output: " << available;
  return available;
}

bool AudioDeviceModule::BuiltInNSIsAvailable() const {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::BuiltInNSIsAvailable";
  CHECK_INITIALIZED_BOOL();
  const bool available = audio_device_->BuiltInNSIsAvailable();
  RTC_LOG(LS_INFO) << "output: " << available;
  return available;
}

// The status goes back unchanged. On AudioDeviceLinux it is -1 for either value of `enable`, so
// even switching the effect off reports failure; ask BuiltInAECIsAvailable first.
int32_t AudioDeviceModule::EnableBuiltInAEC(bool enable) {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::EnableBuiltInAEC" << "(" << enable << ")";
  CHECK_INITIALIZED();
  const int32_t result = audio_device_->EnableBuiltInAEC(enable);
  RTC_LOG(LS_INFO) << "output: " << result;
  return result;
}

int32_t AudioDeviceModule::EnableBuiltInAGC(bool enable) {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::EnableBuiltInAGC" << "(" << enable << ")";
  CHECK_INITIALIZED();
  const int32_t result = audio_device_->EnableBuiltInAGC(enable);
  RTC_LOG(LS_INFO) << "output: " << result;
  return result;
}

// Behaves like the two methods above: -1 comes back both before Init and from a device without the
// effect, but only the device's answer is logged as output.
int32_t AudioDeviceModule::EnableBuiltInNS(bool enable) {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::EnableBuiltInNS" << "(" << enable << ")";
  CHECK_INITIALIZED();
  const int32_t result = audio_device_->EnableBuiltInNS(enable);
  RTC_LOG(LS_INFO) << "output: " << result;
  return result;
}
