// The audio device module's creation, lifetime, transport and the operations beyond WebRTC's
// interface: device switches, the default checks, the source mute and the capture level.

#include "common/media/audio/audio-device-module.h"

#include "common/media/audio/ordinary-task-queue-factory.h"
#include "common/foundation/log-message.h"
#include "modules/audio_device/dummy/audio_device_dummy.h"
#include "rtc_base/checks.h"
#include "rtc_base/logging.h"
#include "rtc_base/ref_counted_object.h"
#include "system_wrappers/include/metrics.h"

namespace {

// Builds the module around one device, PulseAudio or WebRTC's dummy, and ties that device to an
// audio buffer the module owns. The device is reached through two pointers: an owning generic one,
// and a plain one that is set just for PulseAudio and which the extra operations test before doing
// anything. A switch stops both directions, records what was asked for and what it resolved to,
// then starts them again if a transport is attached. The later default checks compare against that
// record. Each direction's record has its own lock, and the mute state and the tag have theirs.
constexpr char kLoopbackId[] = "loopback";

// The device's role for a default: 2 the communication device, 0 the system default.
int Role(bool communications) {
  return communications ? 2 : 0;
}

}  // namespace

// The order matters: the device must exist before the buffer is attached, because
// AttachAudioBuffer dereferences it unchecked. On failure the caller gets null, and dropping the
// last reference destroys the half-built module, whose destructor does nothing to a device that
// was not initialised.
rtc::scoped_refptr<AudioDeviceModule> AudioDeviceModule::Create(int32_t audio_layer,
                                                                const std::string& tag) {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::Create";
  if (audio_layer == kWindowsCoreAudio2) {
    RTC_LOG(LS_ERROR) << "Use the CreateWindowsCoreAudioAudioDeviceModule() factory method "
                         "instead for this option.";
    return nullptr;
  }
  rtc::scoped_refptr<AudioDeviceModule> module(
      new rtc::RefCountedObject<AudioDeviceModule>(audio_layer));
  module->CheckPlatform();
  module->SetTag(tag);
  if (module->CreatePlatformSpecificObjects() == -1) return nullptr;
  module->AttachAudioBuffer();
  return module;
}

// Members are built in the order the class declares them, so the task queue factory exists before
// the buffer receives its raw pointer. Keep the factory declared ahead of the buffer; destruction
// runs in reverse, so the factory also outlives it.
AudioDeviceModule::AudioDeviceModule(int32_t audio_layer)
    : audio_layer_(audio_layer),
      task_queue_factory_(CreateOrdinaryTaskQueueFactory()),
      audio_device_buffer_(task_queue_factory_.get()) {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::AudioDeviceModule";
}

// This is where the device is really terminated, after both directions have stopped. The device
// was given the address of the buffer member; it is declared after the buffer and so is destroyed
// first, which keeps that address valid for the device's whole life.
AudioDeviceModule::~AudioDeviceModule() {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::~AudioDeviceModule";
  if (initialized_ && audio_device_) {
    StopAudio();
    audio_device_->Terminate();
    initialized_ = false;
  }
}

int32_t AudioDeviceModule::CheckPlatform() {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::CheckPlatform";
  RTC_LOG(LS_INFO) << "current platform is Linux";
  platform_type_ = kPlatformLinux;
  return 0;
}

// Yields -1 when no device results: either the layer is none of the three handled here, or
// PulseAudio was wanted but is not supported. There is no fall back to the dummy device, which has
// to be requested by its own layer.
int32_t AudioDeviceModule::CreatePlatformSpecificObjects() {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::CreatePlatformSpecificObjects";
  const int32_t layer = PlatformAudioLayer();
  if (layer == kPlatformDefaultAudio || layer == kLinuxPulseAudio) {
    RTC_LOG(LS_INFO) << "Attempting to use Linux PulseAudio APIs...";
    if (AudioDeviceLinux::CoreAudioIsSupported()) {
      auto device = std::make_unique<AudioDeviceLinux>();
      // Taken before the move empties the local pointer. It owns nothing and stays null with the
      // dummy device, which is how the other methods tell the two apart.
      linux_device_ = device.get();
      audio_device_ = std::move(device);
      RTC_LOG(LS_INFO) << "Linux PulseAudio APIs will be utilized";
    }
  } else if (layer == kDummyAudio) {
    audio_device_ = std::make_unique<webrtc::AudioDeviceDummy>();
    RTC_LOG(LS_INFO) << "Dummy Audio APIs will be utilized.";
  }
  if (!audio_device_) {
    RTC_LOG(LS_ERROR) << "Failed to create the platform specific ADM implementation.";
    return -1;
  }
  return 0;
}

int32_t AudioDeviceModule::AttachAudioBuffer() {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::AttachAudioBuffer";
  audio_device_->AttachAudioBuffer(&audio_device_buffer_);
  return 0;
}

int32_t AudioDeviceModule::Platform() const {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::Platform";
  return platform_type_;
}

int32_t AudioDeviceModule::PlatformAudioLayer() const {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::PlatformAudioLayer";
  return audio_layer_;
}

void AudioDeviceModule::SetTag(const std::string& tag) {
  std::lock_guard<std::mutex> lock(tag_lock_);
  tag_ = tag;
}

// Returns a copy made under the lock, so the caller's string is unaffected by a later SetTag.
std::string AudioDeviceModule::Tag() const {
  std::lock_guard<std::mutex> lock(tag_lock_);
  return tag_;
}

int32_t AudioDeviceModule::Init() {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::Init";
  // Terminate leaves the flag set, so the Init of a second session ends here with success and the
  // open device is reused.
  if (initialized_) return 0;
  RTC_CHECK(audio_device_);
  const webrtc::AudioDeviceGeneric::InitStatus status = audio_device_->Init();
  // Recorded before the status is examined, so failures are counted as well as successes.
  RTC_HISTOGRAM_ENUMERATION(
      "WebRTC.Audio.InitializationResult", static_cast<int>(status),
      static_cast<int>(webrtc::AudioDeviceGeneric::InitStatus::NUM_STATUSES));
  // A failure leaves the module uninitialised, so a later Init tries the device again.
  if (status != webrtc::AudioDeviceGeneric::InitStatus::OK) {
    RTC_LOG(LS_ERROR) << "Audio device initialization failed.";
    return -1;
  }
  initialized_ = true;
  return 0;
}

// A session's engine terminates the module when it ends; the device stays open for the next
// one and is only terminated by the destructor.
int32_t AudioDeviceModule::Terminate() {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::Terminate";
  if (initialized_)
    RTC_LOG(LS_INFO) << "AudioDeviceModule::Terminate deferred, device kept alive between sessions";
  return 0;
}

int32_t AudioDeviceModule::RegisterAudioCallback(webrtc::AudioTransport* audio_callback) {
  RTC_LOG(LS_INFO) << "AudioDeviceModule::RegisterAudioCallback";
  const int32_t result = audio_device_buffer_.RegisterAudioCallback(audio_callback);
  // The flag follows the buffer's answer: a refused registration, as when media is already active,
  // keeps the previous state. Registering null clears it, and StartAudioProcessing then declines
  // to start.
  if (result == 0) transport_attached_ = audio_callback != nullptr;
  return result;
}

// ---- operations beyond the interface ----

bool AudioDeviceModule::GetDevices(std::vector<DeviceInfo>* capture,
                                   std::vector<DeviceInfo>* playout) {
  if (!linux_device_) return false;
  return linux_device_->GetDevices(capture, playout);
}

bool AudioDeviceModule::SelectRecordingDevice(const std::string& id, const std::string& name,
                                              bool restart) {
  return Select(true, id, name, restart);
}

bool AudioDeviceModule::SelectPlayoutDevice(const std::string& id, const std::string& name,
                                            bool restart) {
  return Select(false, id, name, restart);
}

// Held for the whole switch, so a second switch of the same direction waits for the restart.
bool AudioDeviceModule::Select(bool capture, const std::string& id, const std::string& name,
                               bool restart) {
  if (!linux_device_) return false;
  std::lock_guard<std::mutex> lock(capture ? capture_lock_ : playout_lock_);
  // Both directions stop even though one is changing; StartAudioProcessing below brings both back.
  // Without restart, the new choice is handed over while audio is left as it is.
  if (restart) StopAudio();
  if (capture) {
    // Looks for the word anywhere in the id, so a longer id containing "loopback" also selects
    // loopback capture. Any other id, "0" and "1" included, puts the mode back to conference.
    linux_device_->SetCaptureMode(id.find(kLoopbackId) != std::string::npos
                                      ? AudioDeviceLinux::kCaptureLoopback
                                      : AudioDeviceLinux::kCaptureConference);
    linux_device_->SelectRecordingDevice(id, name);
  } else {
    linux_device_->SelectPlayoutDevice(id, name);
  }
  Selection& selection = capture ? capture_ : playout_;
  selection.requested = id;
  // A default is resolved to the real device at this moment, so that IsCurrent can notice a later
  // change. For example, "1" asks for role 2 and "0" for role 0, and the id returned is stored as
  // resolved while requested keeps the digit. Any other id resolves to itself. The lookups take no
  // lock, which they must not, as this direction's mutex is already held and is not recursive.
  if (id == "0" || id == "1")
    selection.resolved =
        capture ? DefaultRecordingDeviceId(id == "1") : DefaultPlayoutDeviceId(id == "1");
  else
    selection.resolved = id;
  selection.name = name;
  if (restart) {
    // The device is told before the restart begins, with the second flag saying whether capture
    // was the direction changed. Nothing in this method lowers the flags afterwards.
    MarkDeviceRestart(true, capture);
    // With no transport attached this starts nothing, yet the selection is stored and the switch
    // still reports success.
    StartAudioProcessing();
  }
  return true;
}

std::string AudioDeviceModule::DefaultRecordingDeviceId(bool communications) {
  if (!linux_device_) return std::string();
  return linux_device_->DefaultRecordingDeviceId(Role(communications));
}

std::string AudioDeviceModule::DefaultPlayoutDeviceId(bool communications) {
  if (!linux_device_) return std::string();
  return linux_device_->DefaultPlayoutDeviceId(Role(communications));
}

bool AudioDeviceModule::RecordingDeviceIsCurrent(bool communications) {
  return IsCurrent(true, communications);
}

bool AudioDeviceModule::PlayoutDeviceIsCurrent(bool communications) {
  return IsCurrent(false, communications);
}

// A device chosen by its own id is always current; a default is current while the system's
// default is still the device resolved at selection. The owner selects again to follow it.
bool AudioDeviceModule::IsCurrent(bool capture, bool communications) {
  std::lock_guard<std::mutex> lock(capture ? capture_lock_ : playout_lock_);
  Selection& selection = capture ? capture_ : playout_;
  if (selection.requested != "0" && selection.requested != "1") return true;
  const std::string current = capture ? DefaultRecordingDeviceId(communications)
                                      : DefaultPlayoutDeviceId(communications);
  // With no default to move to, the selection counts as current, but the resolved id is forgotten.
  // Say it was "A": the default vanishes and the answer is true; when "A" comes back it differs
  // from the now empty id, the answer is false, and the owner selects again.
  if (current.empty()) {
    selection.resolved.clear();
    return true;
  }
  return current == selection.resolved;
}

bool AudioDeviceModule::IsKnownDevice(const std::string& id) {
  if (!linux_device_) return false;
  // An exact match, unlike the search in Select; longer ids are left for the device to judge.
  if (id == kLoopbackId) return true;
  return linux_device_->IsKnownDevice(id);
}

std::string AudioDeviceModule::CaptureModeName() {
  // Select changes the mode under the same lock, so a call made during a capture switch waits and
  // reports the mode that results.
  std::lock_guard<std::mutex> lock(capture_lock_);
  if (!linux_device_) return "unknown";
  switch (linux_device_->CaptureMode()) {
    case AudioDeviceLinux::kCaptureLoopback:
      return "loopback";
    case AudioDeviceLinux::kCaptureConference:
      return "conference";
    default:
      return "unknown";
  }
}

void AudioDeviceModule::SetCaptureMuted(bool muted) {
  if (!linux_device_) return;
  // Covers both the stored flag and the call to the device, so two simultaneous calls cannot leave
  // them disagreeing.
  std::lock_guard<std::mutex> lock(mute_lock_);
  capture_muted_ = muted;
  linux_device_->SetCaptureMuted(muted);
}

bool AudioDeviceModule::CaptureMuted() {
  // Without a PulseAudio device there is no source to hear, so it reads as muted, in line with the
  // silence level returned by CaptureLevelDb.
  if (!linux_device_) return true;
  std::lock_guard<std::mutex> lock(mute_lock_);
  return capture_muted_;
}

float AudioDeviceModule::CaptureLevelDb() {
  if (!linux_device_) return kSilenceDb;
  return linux_device_->CaptureLevelDb();
}

void AudioDeviceModule::MarkDeviceRestart(bool restarting, bool capture_changed) {
  if (linux_device_) linux_device_->MarkDeviceRestart(restarting, capture_changed);
}

bool AudioDeviceModule::RestartUnderWay() const {
  return linux_device_ && linux_device_->RestartUnderWay();
}

bool AudioDeviceModule::RestartByCapture() const {
  return linux_device_ && linux_device_->RestartByCapture();
}

// The restart goes to the device directly: none of the interface's logs, no initialised check,
// the buffer's channel counts left as they are.
void AudioDeviceModule::StopAudio() {
  StopRecordingAndBuffer();
  StopPlayoutAndBuffer();
}

void AudioDeviceModule::StartAudioProcessing() {
  if (!transport_attached_) {
    VLOG(kLogWarning)
        << "AudioDeviceModule: not starting audio processing, no audio transport attached";
    return;
  }
  RestartPlayout();
  RestartRecording();
}

// The dummy device has no compound operations of its own: the same steps through WebRTC's
// generic interface.
void AudioDeviceModule::StopRecordingAndBuffer() {
  if (linux_device_) return linux_device_->StopRecordingAndBuffer();
  if (!audio_device_) return;
  // The device stops before the buffer, so the buffer is still running while the device winds
  // down. The restart methods mirror this by starting the buffer first.
  audio_device_->StopRecording();
  audio_device_buffer_.StopRecording();
}

void AudioDeviceModule::StopPlayoutAndBuffer() {
  if (linux_device_) return linux_device_->StopPlayoutAndBuffer();
  if (!audio_device_) return;
  audio_device_->StopPlayout();
  audio_device_buffer_.StopPlayout();
}

void AudioDeviceModule::RestartPlayout() {
  if (linux_device_) {
    linux_device_->RestartPlayout();
    return;
  }
  if (!audio_device_) return;
  audio_device_->InitSpeaker();
  audio_device_->InitPlayout();
  // The buffer has to be started before the device, which may ask it for samples as soon as it
  // runs.
  audio_device_buffer_.StartPlayout();
  audio_device_->StartPlayout();
}

void AudioDeviceModule::RestartRecording() {
  if (linux_device_) {
    linux_device_->RestartRecording();
    return;
  }
  if (!audio_device_) return;
  audio_device_->InitMicrophone();
  audio_device_->InitRecording();
  audio_device_buffer_.StartRecording();
  audio_device_->StartRecording();
}

// These four getters copy under their direction's lock, so a call during a switch waits for it to
// finish. After selecting "0", the requested id is "0" and the resolved id is the device found
// then.
std::string AudioDeviceModule::RequestedRecordingId() {
  std::lock_guard<std::mutex> lock(capture_lock_);
  return capture_.requested;
}

std::string AudioDeviceModule::ResolvedRecordingId() {
  std::lock_guard<std::mutex> lock(capture_lock_);
  return capture_.resolved;
}

std::string AudioDeviceModule::RequestedPlayoutId() {
  std::lock_guard<std::mutex> lock(playout_lock_);
  return playout_.requested;
}

std::string AudioDeviceModule::ResolvedPlayoutId() {
  std::lock_guard<std::mutex> lock(playout_lock_);
  return playout_.resolved;
}
