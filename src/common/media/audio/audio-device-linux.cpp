/*
 * Sets the PulseAudio device up and tears it down, and passes listing and choice of devices to
 * endpoints_, which writes the chosen endpoint into render_ or capture_. An endpoint can be
 * changed only while its side is not initialized. From there control runs through speaker or
 * microphone setup, the stereo choice, stream preparation and the start of the stream, and the
 * restart methods bundle those steps. main_lock_ guards setup and teardown, while the capture
 * level has a lock of its own. The attached audio buffer is started before a stream and stopped
 * after it.
 */
#include "common/media/audio/audio-device-linux.h"

#include "common/foundation/log-message.h"
#include "rtc_base/logging.h"

// format_check may be null, as it is by default. The wake objects are made here, so their
// descriptors exist before a streaming thread or a stream callback can need them.
AudioDeviceLinux::AudioDeviceLinux(std::shared_ptr<AudioFormatCheck> format_check)
    : format_check_(std::move(format_check)),
      render_wake_(std::make_unique<AudioDeviceLinuxWake>()),
      capture_wake_(std::make_unique<AudioDeviceLinuxWake>()) {
  RTC_LOG(LS_INFO) << "AudioDeviceLinux::AudioDeviceLinux" << " created";
  // PulseAudio has no thread classes to join; the streaming threads run at normal priority.
  RTC_LOG(LS_VERBOSE) << "no MMCSS on this system: the audio threads keep their priority";
  // A constructor has no status to return, so a failed connection is only logged and the object is
  // built all the same.
  if (!pulse_.Connect("Velnor audio device"))
    RTC_LOG(LS_ERROR) << "no PulseAudio server answers (err=" << pulse_.Error() << ")";
  capture_mode_ = kCaptureConference;
  capture_muted_ = false;
  restart_under_way_ = false;
  restart_by_capture_ = false;
}

AudioDeviceLinux::~AudioDeviceLinux() {
  RTC_LOG(LS_INFO) << "AudioDeviceLinux::~AudioDeviceLinux" << " destroyed";
  // The module stops both streams first; a thread left behind is stopped here all the same,
  // since it uses this object.
  StopRecording();
  StopPlayout();
  // Terminate takes main_lock_ itself, so it must not be called with the lock held. It resets
  // flags and endpoints but releases no stream; the two ReleaseStream calls do that afterwards.
  Terminate();
  ReleaseStream(true);
  ReleaseStream(false);
  audio_buffer_ = nullptr;
}

// Uses a connection of its own that ends with the call, so it can be asked before a device object
// exists.
bool AudioDeviceLinux::CoreAudioIsSupported() {
  RTC_LOG(LS_VERBOSE) << "AudioDeviceLinux::CoreAudioIsSupported";
  PulseConnection probe;
  if (!probe.Connect("Velnor audio probe")) {
    RTC_LOG(LS_VERBOSE) << "*** PulseAudio is NOT supported: no server answers (err="
                        << probe.Error() << ")";
    return false;
  }
  RTC_LOG(LS_VERBOSE) << "*** PulseAudio is supported ***";
  return true;
}

int32_t AudioDeviceLinux::ActiveAudioLayer(
    webrtc::AudioDeviceModule::AudioLayer& audio_layer) const {
  audio_layer = webrtc::AudioDeviceModule::kLinuxPulseAudio;
  return 0;
}

// Repeated calls do nothing until Terminate has run. The answer is OK even if the constructor
// reached no server, so success here does not prove that there is a connection.
webrtc::AudioDeviceGeneric::InitStatus AudioDeviceLinux::Init() {
  std::lock_guard<std::mutex> lock(main_lock_);
  if (!initialized_) {
    // LogAll runs with main_lock_ held, as Clear does in Terminate, while the listing methods call
    // endpoints_ without it. endpoints_ knows the same lock and std::mutex is not recursive, so
    // keep to that split.
    endpoints_.LogAll(kRender);
    endpoints_.LogAll(kCapture);
    initialized_ = true;
  }
  return InitStatus::OK;
}

// Harmless when not initialized. It clears the chosen endpoints too, so no selection carries over
// to the next Init. It only resets state, so stop both streams first, as the destructor does.
int32_t AudioDeviceLinux::Terminate() {
  std::lock_guard<std::mutex> lock(main_lock_);
  if (initialized_) {
    RTC_LOG(LS_VERBOSE) << "AudioDeviceLinux::Terminate";
    initialized_ = false;
    render_.initialized = false;
    capture_.initialized = false;
    playing_ = false;
    recording_ = false;
    endpoints_.Clear();
    render_.endpoint.clear();
    capture_.endpoint.clear();
  }
  return 0;
}

bool AudioDeviceLinux::Initialized() const {
  return initialized_;
}

// ---- enumeration and selection: the endpoints' ----

int16_t AudioDeviceLinux::PlayoutDevices() {
  return endpoints_.Devices(kRender);
}

int16_t AudioDeviceLinux::RecordingDevices() {
  return endpoints_.Devices(kCapture);
}

int32_t AudioDeviceLinux::PlayoutDeviceName(uint16_t index,
                                            char name[webrtc::kAdmMaxDeviceNameSize],
                                            char guid[webrtc::kAdmMaxGuidSize]) {
  return endpoints_.DeviceName(kRender, index, name, guid);
}

int32_t AudioDeviceLinux::RecordingDeviceName(uint16_t index,
                                              char name[webrtc::kAdmMaxDeviceNameSize],
                                              char guid[webrtc::kAdmMaxGuidSize]) {
  return endpoints_.DeviceName(kCapture, index, name, guid);
}

int32_t AudioDeviceLinux::SetPlayoutDevice(uint16_t index) {
  // The endpoint of a prepared stream must not change under it, so the choice is refused with -1
  // while playout is initialized.
  if (play_is_initialized_) return -1;
  return endpoints_.UseIndex(kRender, index, &render_.endpoint);
}

// The device type is ignored: whatever role is asked for, the default sink is used.
int32_t AudioDeviceLinux::SetPlayoutDevice(webrtc::AudioDeviceModule::WindowsDeviceType) {
  if (play_is_initialized_) return -1;
  return endpoints_.UseDefault(kRender, &render_.endpoint);
}

int32_t AudioDeviceLinux::SetRecordingDevice(uint16_t index) {
  if (rec_is_initialized_) return -1;
  // In loopback mode the index plays no part, and a sink's monitor is recorded instead of a
  // source. The mode is read here, so set it before choosing the device.
  if (capture_mode_ == kCaptureLoopback) return endpoints_.UseIndexedMonitor(&capture_.endpoint);
  return endpoints_.UseIndex(kCapture, index, &capture_.endpoint);
}

int32_t AudioDeviceLinux::SetRecordingDevice(webrtc::AudioDeviceModule::WindowsDeviceType) {
  if (rec_is_initialized_) return -1;
  if (capture_mode_ == kCaptureLoopback) return endpoints_.UseDefaultMonitor(&capture_.endpoint);
  return endpoints_.UseDefault(kCapture, &capture_.endpoint);
}

bool AudioDeviceLinux::GetDevices(std::vector<DeviceInfo>* capture,
                                  std::vector<DeviceInfo>* playout) {
  return endpoints_.GetDevices(capture, playout);
}

// The role is ignored here and in the three methods below, so each role gets the same default.
std::string AudioDeviceLinux::DefaultRecordingDeviceId(int) {
  return endpoints_.DefaultId(kCapture);
}

std::string AudioDeviceLinux::DefaultRecordingDeviceName(int) {
  return endpoints_.DefaultDescription(kCapture);
}

std::string AudioDeviceLinux::DefaultPlayoutDeviceId(int) {
  return endpoints_.DefaultId(kRender);
}

std::string AudioDeviceLinux::DefaultPlayoutDeviceName(int) {
  return endpoints_.DefaultDescription(kRender);
}

int16_t AudioDeviceLinux::RecordingDeviceIndex(const std::string& id) {
  return endpoints_.Index(kCapture, id);
}

int16_t AudioDeviceLinux::PlayoutDeviceIndex(const std::string& id) {
  return endpoints_.Index(kRender, id);
}

bool AudioDeviceLinux::IsKnownDevice(const std::string& id) {
  // An id counts as known if either direction has it; playout is searched only when recording
  // answers -1.
  return RecordingDeviceIndex(id) != -1 || PlayoutDeviceIndex(id) != -1;
}

int32_t AudioDeviceLinux::SelectRecordingDevice(const std::string& id, const std::string& name) {
  // Choose turns the id and name into an index, and the index overload applies it. Its refusal
  // while recording is initialized and its loopback branch therefore hold here as well.
  return SetRecordingDevice(static_cast<uint16_t>(endpoints_.Choose(kCapture, id, name)));
}

int32_t AudioDeviceLinux::SelectPlayoutDevice(const std::string& id, const std::string& name) {
  return SetPlayoutDevice(static_cast<uint16_t>(endpoints_.Choose(kRender, id, name)));
}

// ---- modes and compound operations ----

void AudioDeviceLinux::SetCaptureMode(int32_t mode) {
  // Mode 1 is a command and is never stored: with mode 2 set, a call with 1 stops recording and
  // CaptureMode() still answers 2. Other values are stored without a range check.
  if (mode == 1) {
    StopRecordingAndBuffer();
    return;
  }
  capture_mode_ = mode;
}

float AudioDeviceLinux::CaptureLevelDb() const {
  // The level has its own lock, so reading it never waits for work done under main_lock_.
  std::lock_guard<std::mutex> lock(level_lock_);
  return capture_level_;
}

void AudioDeviceLinux::SetCaptureLevel(float level) {
  std::lock_guard<std::mutex> lock(level_lock_);
  capture_level_ = level;
}

void AudioDeviceLinux::MarkDeviceRestart(bool restarting, bool capture_change) {
  restart_under_way_ = restarting;
  restart_by_capture_ = capture_change;
}

// Stereo must be set before InitPlayout, and the buffer is started before the render thread can
// ask it for audio. Only the status of the last step is returned.
int32_t AudioDeviceLinux::RestartPlayout() {
  InitSpeaker();
  SetStereoPlayout(true);
  InitPlayout();
  if (audio_buffer_) audio_buffer_->StartPlayout();
  return StartPlayout();
}

int32_t AudioDeviceLinux::RestartRecording() {
  // Drops the reading of the previous recording, so that kSilenceDb (-61 dB) is reported until a
  // new block is measured.
  SetCaptureLevel(kSilenceDb);
  InitMicrophone();
  SetStereoRecording(true);
  InitRecording();
  if (audio_buffer_) audio_buffer_->StartRecording();
  return StartRecording();
}

// Undoes the start in reverse: the stream stops first, while the buffer it works with is still
// running.
void AudioDeviceLinux::StopPlayoutAndBuffer() {
  StopPlayout();
  if (audio_buffer_) audio_buffer_->StopPlayout();
}

void AudioDeviceLinux::StopRecordingAndBuffer() {
  StopRecording();
  if (audio_buffer_) audio_buffer_->StopRecording();
  // The reset follows the stop, so that a level measured just before it does not stay on show.
  SetCaptureLevel(kSilenceDb);
}

// Finds the answer by really preparing playout and then stopping it, whatever the result. Ask
// before starting, because a running playout would be stopped too. The answer is in `available`;
// the return value is 0 either way.
int32_t AudioDeviceLinux::PlayoutIsAvailable(bool& available) {
  available = false;
  const int32_t result = InitPlayout();
  StopPlayout();
  available = result != -1;
  return 0;
}

int32_t AudioDeviceLinux::RecordingIsAvailable(bool& available) {
  available = false;
  const int32_t result = InitRecording();
  StopRecording();
  available = result != -1;
  return 0;
}

bool AudioDeviceLinux::PlayoutIsInitialized() const {
  return play_is_initialized_;
}

bool AudioDeviceLinux::RecordingIsInitialized() const {
  return rec_is_initialized_;
}

bool AudioDeviceLinux::Playing() const {
  return playing_;
}

bool AudioDeviceLinux::Recording() const {
  return recording_;
}

bool AudioDeviceLinux::SpeakerIsInitialized() const {
  return render_.initialized;
}

bool AudioDeviceLinux::MicrophoneIsInitialized() const {
  return capture_.initialized;
}

// Takes the lock and leaves the work to InitSpeakerLocked. Code already holding main_lock_ must
// call the Locked form, since locking again would deadlock.
int32_t AudioDeviceLinux::InitSpeaker() {
  std::lock_guard<std::mutex> lock(main_lock_);
  return InitSpeakerLocked();
}

int32_t AudioDeviceLinux::InitMicrophone() {
  std::lock_guard<std::mutex> lock(main_lock_);
  return InitMicrophoneLocked();
}

bool AudioDeviceLinux::BuiltInAECIsAvailable() const {
  return false;  // no echo-cancelling capture object on this system
}

bool AudioDeviceLinux::BuiltInAGCIsAvailable() const {
  return false;
}

bool AudioDeviceLinux::BuiltInNSIsAvailable() const {
  return false;
}

// -1 agrees with the availability queries above, which answer false for all three effects.
int32_t AudioDeviceLinux::EnableBuiltInAEC(bool) {
  return -1;
}

int32_t AudioDeviceLinux::EnableBuiltInAGC(bool) {
  return -1;
}

int32_t AudioDeviceLinux::EnableBuiltInNS(bool) {
  return -1;
}

int32_t AudioDeviceLinux::GetPlayoutUnderrunCount() const {
  return -1;
}

// The buffer is not owned: the destructor only drops the pointer. Null is allowed and detaches it,
// which is why the compound operations test the pointer first. The zeros clear any rate and
// channel count left in the buffer.
void AudioDeviceLinux::AttachAudioBuffer(webrtc::AudioDeviceBuffer* audio_buffer) {
  audio_buffer_ = audio_buffer;
  if (!audio_buffer_) return;
  audio_buffer_->SetRecordingSampleRate(0);
  audio_buffer_->SetPlayoutSampleRate(0);
  audio_buffer_->SetRecordingChannels(0);
  audio_buffer_->SetPlayoutChannels(0);
}

int32_t AudioDeviceLinux::PlayoutDelay(uint16_t& delay_ms) const {
  std::lock_guard<std::mutex> lock(main_lock_);
  // A negative delay is reported as 0. Without this test the cast would turn -5 into 65531 ms.
  delay_ms = static_cast<uint16_t>(play_delay_ms_ < 0 ? 0 : play_delay_ms_);
  return 0;
}
