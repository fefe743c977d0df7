#include "common/media/audio/audio-device-linux.h"

#include <cstring>

#include "common/foundation/log-message.h"
#include "rtc_base/logging.h"

namespace {

constexpr char kNotAvailable[] = "<Device not available>";
constexpr char kLoopbackId[] = "loopback";
constexpr char kLoopbackName[] = "System audio loopback";

// Copies `text` into a 128-byte buffer; false when it does not fit.
bool CopyName(const std::string& text, char* buffer) {
  if (text.size() >= webrtc::kAdmMaxDeviceNameSize) return false;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

AudioDeviceLinux::AudioDeviceLinux(std::shared_ptr<AudioFormatCheck> format_check)
    : format_check_(std::move(format_check)),
      render_wake_(std::make_unique<AudioDeviceLinuxWake>()),
      capture_wake_(std::make_unique<AudioDeviceLinuxWake>()) {
  RTC_LOG(LS_INFO) << "AudioDeviceLinux::AudioDeviceLinux" << " created";
  // PulseAudio has no thread classes to join; the streaming threads run at normal priority.
  RTC_LOG(LS_VERBOSE) << "no MMCSS on this system: the audio threads keep their priority";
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
  Terminate();
  ReleaseStream(true);
  ReleaseStream(false);
  audio_buffer_ = nullptr;
}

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

webrtc::AudioDeviceGeneric::InitStatus AudioDeviceLinux::Init() {
  std::lock_guard<std::mutex> lock(main_lock_);
  if (!initialized_) {
    EnumerateEndpointDevicesAll(kRender);
    EnumerateEndpointDevicesAll(kCapture);
    initialized_ = true;
  }
  return InitStatus::OK;
}

int32_t AudioDeviceLinux::Terminate() {
  std::lock_guard<std::mutex> lock(main_lock_);
  if (initialized_) {
    RTC_LOG(LS_VERBOSE) << "AudioDeviceLinux::Terminate";
    initialized_ = false;
    render_.initialized = false;
    capture_.initialized = false;
    playing_ = false;
    recording_ = false;
    render_collection_.clear();
    capture_collection_.clear();
    render_.endpoint.clear();
    capture_.endpoint.clear();
  }
  return 0;
}

bool AudioDeviceLinux::Initialized() const {
  return initialized_;
}

void AudioDeviceLinux::TraceError(int error) {
  RTC_LOG(LS_ERROR) << "PulseAudio call failed (err=" << error << ")";
  RTC_LOG(LS_ERROR) << "Error details: " << pa_strerror(error);
}

void AudioDeviceLinux::LogRoleOnce() {
  if (role_logged_) return;
  role_logged_ = true;
  RTC_LOG(LS_INFO) << "the default and the communication device are both the server's default";
}

// ---- enumeration ----

int32_t AudioDeviceLinux::RefreshDeviceList(Direction direction) {
  std::vector<PulseEndpoint> found;
  if (!pulse_.Endpoints(KindOf(direction), &found)) {
    TraceError(pulse_.Error());
    return -1;
  }
  if (direction == kRender) {
    render_collection_ = std::move(found);
    return 0;
  }
  capture_collection_.clear();
  for (auto& source : found)
    if (!source.monitor) capture_collection_.push_back(std::move(source));
  return 0;
}

int16_t AudioDeviceLinux::DeviceListCount(Direction direction) const {
  RTC_LOG(LS_VERBOSE) << "AudioDeviceLinux::_DeviceListCount";
  const auto& collection = direction == kRender ? render_collection_ : capture_collection_;
  return static_cast<int16_t>(collection.size());
}

std::string AudioDeviceLinux::DefaultName(Direction direction) const {
  std::string sink;
  std::string source;
  if (!pulse_.Defaults(&sink, &source)) return {};
  if (direction == kRender) return sink;
  // A monitor as the default source is no microphone.
  PulseEndpoint endpoint;
  if (!pulse_.Endpoint(PulseKind::kSource, source, &endpoint) || endpoint.monitor) return {};
  return source;
}

std::string AudioDeviceLinux::DescriptionOf(Direction direction, const std::string& name) const {
  PulseEndpoint endpoint;
  const bool found = pulse_.Endpoint(KindOf(direction), name, &endpoint);
  if (!found || endpoint.description.empty()) return kNotAvailable;
  return endpoint.description;
}

void AudioDeviceLinux::EnumerateEndpointDevicesAll(Direction direction) {
  RTC_LOG(LS_VERBOSE) << "AudioDeviceLinux::_EnumerateEndpointDevicesAll";
  std::vector<PulseEndpoint> all;
  if (!pulse_.Endpoints(KindOf(direction), &all)) {
    TraceError(pulse_.Error());
    return;
  }
  RTC_LOG(LS_VERBOSE) << (direction == kRender ? "#rendering endpoint devices (counting all): "
                                               : "#capturing endpoint devices (counting all): ")
                      << all.size();
  for (size_t i = 0; i < all.size(); ++i) {
    const PulseEndpoint& endpoint = all[i];
    RTC_LOG(LS_VERBOSE) << "Endpoint " << i << ":";
    RTC_LOG(LS_VERBOSE) << "ID string    : " << endpoint.name;
    RTC_LOG(LS_VERBOSE) << "friendly name: \"" << endpoint.description << "\"";
    RTC_LOG(LS_VERBOSE) << "state        : " << endpoint.state;
    RTC_LOG(LS_VERBOSE) << "#channels    : " << static_cast<int>(endpoint.channels);
    if (endpoint.monitor) RTC_LOG(LS_VERBOSE) << "monitor of a sink";
  }
}

int16_t AudioDeviceLinux::PlayoutDevices() {
  std::lock_guard<std::mutex> lock(main_lock_);
  if (RefreshDeviceList(kRender) == -1) return -1;
  return DeviceListCount(kRender);
}

int16_t AudioDeviceLinux::RecordingDevices() {
  std::lock_guard<std::mutex> lock(main_lock_);
  if (RefreshDeviceList(kCapture) == -1) return -1;
  return DeviceListCount(kCapture);
}

int32_t AudioDeviceLinux::PlayoutDeviceName(uint16_t index,
                                            char name[webrtc::kAdmMaxDeviceNameSize],
                                            char guid[webrtc::kAdmMaxGuidSize]) {
  return DeviceName(kRender, index, name, guid);
}

int32_t AudioDeviceLinux::RecordingDeviceName(uint16_t index,
                                              char name[webrtc::kAdmMaxDeviceNameSize],
                                              char guid[webrtc::kAdmMaxGuidSize]) {
  return DeviceName(kCapture, index, name, guid);
}

int32_t AudioDeviceLinux::DeviceName(Direction direction, uint16_t index,
                                     char name[webrtc::kAdmMaxDeviceNameSize],
                                     char guid[webrtc::kAdmMaxGuidSize]) {
  const bool communication = index == 65535;
  const int16_t count = direction == kRender ? PlayoutDevices() : RecordingDevices();
  if (communication) {
    RTC_LOG(LS_VERBOSE) << "Default Communication endpoint device will be used";
    index = 0;
  }
  if (index >= count || !name) return -1;
  std::memset(name, 0, webrtc::kAdmMaxDeviceNameSize);
  if (guid) std::memset(guid, 0, webrtc::kAdmMaxGuidSize);
  std::lock_guard<std::mutex> lock(main_lock_);
  const auto& collection = direction == kRender ? render_collection_ : capture_collection_;
  std::string id;
  if (communication) {
    LogRoleOnce();
    id = DefaultName(direction);
    if (id.empty()) return -1;
  } else {
    if (index >= collection.size()) return -1;
    id = collection[index].name;
  }
  if (!CopyName(DescriptionOf(direction, id), name)) RTC_LOG(LS_ERROR) << "name does not fit";
  if (guid && !CopyName(id, guid)) RTC_LOG(LS_ERROR) << "identifier does not fit";
  return 0;
}

// ---- selection ----

int32_t AudioDeviceLinux::SetPlayoutDevice(uint16_t index) {
  if (play_is_initialized_) return -1;
  const int16_t count = PlayoutDevices();
  if (count > 0 && index >= count) {
    RTC_LOG(LS_ERROR) << "device index is out of range [0," << (count - 1) << "]";
    return -1;
  }
  std::lock_guard<std::mutex> lock(main_lock_);
  render_.endpoint.clear();
  if (index >= render_collection_.size()) {
    TraceError(PA_ERR_NOENTITY);
    return -1;
  }
  render_.endpoint = render_collection_[index].name;
  RTC_LOG(LS_VERBOSE) << "friendly name: \"" << render_collection_[index].description << "\"";
  using_output_device_index_ = true;
  output_device_index_ = index;
  return 0;
}

int32_t AudioDeviceLinux::SetPlayoutDevice(webrtc::AudioDeviceModule::WindowsDeviceType) {
  if (play_is_initialized_) return -1;
  std::lock_guard<std::mutex> lock(main_lock_);
  RefreshDeviceList(kRender);
  LogRoleOnce();
  render_.endpoint = DefaultName(kRender);
  if (render_.endpoint.empty()) {
    TraceError(PA_ERR_NOENTITY);
    return -1;
  }
  RTC_LOG(LS_VERBOSE) << "friendly name: \"" << DescriptionOf(kRender, render_.endpoint) << "\"";
  using_output_device_index_ = false;
  return 0;
}

int32_t AudioDeviceLinux::SetRecordingDevice(uint16_t index) {
  if (rec_is_initialized_) return -1;
  if (capture_mode_ == kCaptureLoopback) {
    PlayoutDevices();
    std::lock_guard<std::mutex> lock(main_lock_);
    capture_.endpoint.clear();
    const size_t entry = using_output_device_index_ ? output_device_index_ : 0;
    if (entry >= render_collection_.size()) {
      TraceError(PA_ERR_NOENTITY);
      return -1;
    }
    capture_.endpoint = render_collection_[entry].name + ".monitor";
    VLOG(kLogVerbose) << "friendly loopback capturer device name: \""
                      << render_collection_[entry].description << "\"";
    return 0;
  }
  const int16_t count = RecordingDevices();
  if (count > 0 && index >= count) {
    RTC_LOG(LS_ERROR) << "device index is out of range [0," << (count - 1) << "]";
    return -1;
  }
  std::lock_guard<std::mutex> lock(main_lock_);
  capture_.endpoint.clear();
  if (index >= capture_collection_.size()) {
    TraceError(PA_ERR_NOENTITY);
    return -1;
  }
  capture_.endpoint = capture_collection_[index].name;
  RTC_LOG(LS_VERBOSE) << "friendly name: \"" << capture_collection_[index].description << "\"";
  using_input_device_index_ = true;
  input_device_index_ = index;
  return 0;
}

int32_t AudioDeviceLinux::SetRecordingDevice(webrtc::AudioDeviceModule::WindowsDeviceType) {
  if (rec_is_initialized_) return -1;
  std::lock_guard<std::mutex> lock(main_lock_);
  if (capture_mode_ == kCaptureLoopback) {
    RefreshDeviceList(kRender);
    const std::string sink = DefaultName(kRender);
    capture_.endpoint = sink.empty() ? std::string() : sink + ".monitor";
    if (capture_.endpoint.empty()) {
      TraceError(PA_ERR_NOENTITY);
      return -1;
    }
    VLOG(kLogVerbose) << "friendly name: \"" << DescriptionOf(kRender, sink) << "\"";
    return 0;
  }
  RefreshDeviceList(kCapture);
  LogRoleOnce();
  capture_.endpoint = DefaultName(kCapture);
  if (capture_.endpoint.empty()) {
    TraceError(PA_ERR_NOENTITY);
    return -1;
  }
  RTC_LOG(LS_VERBOSE) << "friendly name: \"" << DescriptionOf(kCapture, capture_.endpoint) << "\"";
  using_input_device_index_ = false;
  return 0;
}

bool AudioDeviceLinux::GetDevices(std::vector<DeviceInfo>* capture,
                                  std::vector<DeviceInfo>* playout) {
  const std::string default_capture = DefaultRecordingDeviceId(0);
  const std::string default_render = DefaultPlayoutDeviceId(0);
  std::vector<PulseEndpoint> sources;
  if (pulse_.Endpoints(PulseKind::kSource, &sources)) {
    for (const auto& source : sources) {
      if (source.monitor) continue;
      if (source.name.size() >= webrtc::kAdmMaxGuidSize ||
          source.description.size() >= webrtc::kAdmMaxDeviceNameSize)
        continue;
      capture->push_back({source.name, source.description, source.name == default_capture});
    }
  }
  capture->push_back({kLoopbackId, kLoopbackName, false});
  std::vector<PulseEndpoint> sinks;
  if (pulse_.Endpoints(PulseKind::kSink, &sinks)) {
    for (const auto& sink : sinks) {
      if (sink.name.size() >= webrtc::kAdmMaxGuidSize ||
          sink.description.size() >= webrtc::kAdmMaxDeviceNameSize)
        continue;
      playout->push_back({sink.name, sink.description, sink.name == default_render});
    }
  }
  return true;
}

// Both roles are the server's default: PulseAudio has no separate communication device.
std::string AudioDeviceLinux::DefaultRecordingDeviceId(int) {
  return DefaultName(kCapture);
}

std::string AudioDeviceLinux::DefaultRecordingDeviceName(int) {
  const std::string id = DefaultName(kCapture);
  return id.empty() ? std::string() : DescriptionOf(kCapture, id);
}

std::string AudioDeviceLinux::DefaultPlayoutDeviceId(int) {
  return DefaultName(kRender);
}

std::string AudioDeviceLinux::DefaultPlayoutDeviceName(int) {
  const std::string id = DefaultName(kRender);
  return id.empty() ? std::string() : DescriptionOf(kRender, id);
}

int16_t AudioDeviceLinux::DeviceIndexLocked(Direction direction, const std::string& id) {
  if (id.empty()) return 0;
  if (RefreshDeviceList(direction) == -1 || DeviceListCount(direction) < 1) return -1;
  const auto& collection = direction == kRender ? render_collection_ : capture_collection_;
  for (size_t i = 0; i < collection.size(); ++i)
    if (collection[i].name == id) return static_cast<int16_t>(i);
  return -1;
}

int16_t AudioDeviceLinux::RecordingDeviceIndex(const std::string& id) {
  std::lock_guard<std::mutex> lock(main_lock_);
  return DeviceIndexLocked(kCapture, id);
}

int16_t AudioDeviceLinux::PlayoutDeviceIndex(const std::string& id) {
  std::lock_guard<std::mutex> lock(main_lock_);
  return DeviceIndexLocked(kRender, id);
}

bool AudioDeviceLinux::IsKnownDevice(const std::string& id) {
  return RecordingDeviceIndex(id) != -1 || PlayoutDeviceIndex(id) != -1;
}

int32_t AudioDeviceLinux::SelectRecordingDevice(const std::string& id, const std::string& name) {
  std::string device_id = id;
  std::string device_name = name;
  if ((id == "0" && name == "System") || (id == "1" && name == "System_Communication")) {
    device_id = DefaultRecordingDeviceId(id == "0" ? 0 : 2);
    device_name = DefaultRecordingDeviceName(id == "0" ? 0 : 2);
  }
  const int16_t index = RecordingDeviceIndex(device_id);
  {
    std::lock_guard<std::mutex> lock(main_lock_);
    capture_device_id_ = device_id;
    capture_device_name_ = device_name;
  }
  return SetRecordingDevice(static_cast<uint16_t>(index));
}

int32_t AudioDeviceLinux::SelectPlayoutDevice(const std::string& id, const std::string& name) {
  std::string device_id = id;
  std::string device_name = name;
  if ((id == "0" && name == "System") || (id == "1" && name == "System_Communication")) {
    device_id = DefaultPlayoutDeviceId(id == "0" ? 0 : 2);
    device_name = DefaultPlayoutDeviceName(id == "0" ? 0 : 2);
  }
  const int16_t index = PlayoutDeviceIndex(device_id);
  {
    std::lock_guard<std::mutex> lock(main_lock_);
    render_device_id_ = device_id;
    render_device_name_ = device_name;
  }
  return SetPlayoutDevice(static_cast<uint16_t>(index));
}

// ---- modes and compound operations ----

void AudioDeviceLinux::SetCaptureMode(int32_t mode) {
  if (mode == 1) {
    StopRecordingAndBuffer();
    return;
  }
  capture_mode_ = mode;
}

float AudioDeviceLinux::CaptureLevelDb() const {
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

int32_t AudioDeviceLinux::RestartPlayout() {
  InitSpeaker();
  SetStereoPlayout(true);
  InitPlayout();
  if (audio_buffer_) audio_buffer_->StartPlayout();
  return StartPlayout();
}

int32_t AudioDeviceLinux::RestartRecording() {
  SetCaptureLevel(kSilenceDb);
  InitMicrophone();
  SetStereoRecording(true);
  InitRecording();
  if (audio_buffer_) audio_buffer_->StartRecording();
  return StartRecording();
}

void AudioDeviceLinux::StopPlayoutAndBuffer() {
  StopPlayout();
  if (audio_buffer_) audio_buffer_->StopPlayout();
}

void AudioDeviceLinux::StopRecordingAndBuffer() {
  StopRecording();
  if (audio_buffer_) audio_buffer_->StopRecording();
  SetCaptureLevel(kSilenceDb);
}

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
  delay_ms = static_cast<uint16_t>(play_delay_ms_ < 0 ? 0 : play_delay_ms_);
  return 0;
}
