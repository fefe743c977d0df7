/*
 * Finds PulseAudio sinks and sources and turns an index, an identifier or the server's default
 * into the endpoint name that the caller keeps. Refresh fills one cached list per direction, and
 * the index-based calls read from it; defaults and descriptions are asked of the server each time.
 * Choose records the wanted identifier, UseIndex and UseDefault record whether the selection goes
 * by index, and Reselect uses both to find the device again. The main lock guards lists and
 * choices and is not recursive: Devices and Index take it themselves, while Refresh, IndexLocked
 * and Reselect leave locking to their caller.
 */
#include "common/media/audio/audio-device-linux-endpoints.h"

#include <cstring>

#include "common/foundation/log-message.h"
#include "rtc_base/logging.h"

namespace {

constexpr char kNotAvailable[] = "<Device not available>";
constexpr char kLoopbackId[] = "loopback";
constexpr char kLoopbackName[] = "System audio loopback";

// Copies `text` into a 128-byte buffer; false when it does not fit.
bool CopyName(const std::string& text, char* buffer) {
  // Equality is refused too, because the terminator needs a byte: 127 characters fit, 128 do not.
  // DeviceName passes its identifier buffer through here as well, so that buffer must be no
  // smaller than this limit.
  if (text.size() >= webrtc::kAdmMaxDeviceNameSize) return false;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

void TracePulseError(int error) {
  RTC_LOG(LS_ERROR) << "PulseAudio call failed (err=" << error << ")";
  RTC_LOG(LS_ERROR) << "Error details: " << pa_strerror(error);
}

AudioDeviceLinuxEndpoints::AudioDeviceLinuxEndpoints(PulseConnection& pulse, std::mutex& main_lock)
    : pulse_(pulse), main_lock_(main_lock) {}

// One flag serves both directions, so the line appears once per object. Callers hold the main
// lock, which guards the flag.
void AudioDeviceLinuxEndpoints::LogRoleOnce() {
  if (role_logged_) return;
  role_logged_ = true;
  RTC_LOG(LS_INFO) << "the default and the communication device are both the server's default";
}

// ---- the lists ----

int32_t AudioDeviceLinuxEndpoints::Refresh(Direction direction) {
  // Filled aside and moved in only on success: a failed query leaves the previous list in place.
  std::vector<PulseEndpoint> found;
  if (!pulse_.Endpoints(KindOf(direction), &found)) {
    TracePulseError(pulse_.Error());
    return -1;
  }
  if (direction == kRender) {
    render_collection_ = std::move(found);
    return 0;
  }
  // Monitors are dropped, so capture indexes count real inputs only.
  capture_collection_.clear();
  for (auto& source : found)
    if (!source.monitor) capture_collection_.push_back(std::move(source));
  return 0;
}

int16_t AudioDeviceLinuxEndpoints::Count(Direction direction) const {
  RTC_LOG(LS_VERBOSE) << "AudioDeviceLinux::_DeviceListCount";
  return static_cast<int16_t>(CollectionOf(direction).size());
}

// Asks the server, not the cached lists. An empty result means that the query failed or that there
// is no usable default.
std::string AudioDeviceLinuxEndpoints::DefaultName(Direction direction) const {
  std::string sink;
  std::string source;
  if (!pulse_.Defaults(&sink, &source)) return {};
  if (direction == kRender) return sink;
  // A monitor as the default source is no microphone.
  PulseEndpoint endpoint;
  if (!pulse_.Endpoint(PulseKind::kSource, source, &endpoint) || endpoint.monitor) return {};
  return source;
}

std::string AudioDeviceLinuxEndpoints::DescriptionOf(Direction direction,
                                                     const std::string& name) const {
  PulseEndpoint endpoint;
  const bool found = pulse_.Endpoint(KindOf(direction), name, &endpoint);
  // An endpoint that has vanished and one without a description get the same placeholder, so the
  // result is never empty.
  if (!found || endpoint.description.empty()) return kNotAvailable;
  return endpoint.description;
}

// Monitors are included, so the numbers logged for capture can differ from the indexes used
// elsewhere: with a monitor first and a microphone second, "Endpoint 1" is capture index 0.
void AudioDeviceLinuxEndpoints::LogAll(Direction direction) {
  RTC_LOG(LS_VERBOSE) << "AudioDeviceLinux::_EnumerateEndpointDevicesAll";
  std::vector<PulseEndpoint> all;
  if (!pulse_.Endpoints(KindOf(direction), &all)) {
    TracePulseError(pulse_.Error());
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

// The choices survive, so Reselect can still find the chosen device after refreshing the list.
void AudioDeviceLinuxEndpoints::Clear() {
  render_collection_.clear();
  capture_collection_.clear();
}

int16_t AudioDeviceLinuxEndpoints::IndexLocked(Direction direction, const std::string& id) {
  // No identifier means the first entry. This returns before the refresh, so 0 does not prove that
  // the list holds anything.
  if (id.empty()) return 0;
  if (Refresh(direction) == -1 || Count(direction) < 1) return -1;
  const auto& collection = CollectionOf(direction);
  for (size_t i = 0; i < collection.size(); ++i)
    if (collection[i].name == id) return static_cast<int16_t>(i);
  return -1;
}

int32_t AudioDeviceLinuxEndpoints::Reselect(Direction direction, std::string* endpoint) {
  Choice& choice = ChoiceOf(direction);
  // A selection by default keeps the endpoint name the caller already has.
  if (!choice.by_index) return 0;
  if (Refresh(direction) == -1 || Count(direction) == 0) {
    RTC_LOG(LS_ERROR) << (direction == kRender ? "no playout device => unable to"
                                               : "no recording device => unable to")
                      << " initialize";
    return -1;
  }
  // Positions shift when devices come and go, so the identifier decides: a device chosen at index
  // 2 is found at 1 once an earlier one is unplugged. If it is gone, -1 becomes 65535 in the
  // unsigned index and fails the range check below.
  const int16_t index = IndexLocked(direction, choice.id);
  choice.index = static_cast<uint16_t>(index);
  const auto& collection = CollectionOf(direction);
  if (choice.index >= collection.size()) {
    RTC_LOG(LS_ERROR) << "current device selection is invalid => unable to"
                      << " initialize";
    return -1;
  }
  *endpoint = collection[choice.index].name;
  return 0;
}

// ---- names and indexes ----

int16_t AudioDeviceLinuxEndpoints::Devices(Direction direction) {
  // Takes the main lock, so callers must not hold it yet.
  std::lock_guard<std::mutex> lock(main_lock_);
  if (Refresh(direction) == -1) return -1;
  return Count(direction);
}

int32_t AudioDeviceLinuxEndpoints::DeviceName(Direction direction, uint16_t index,
                                              char name[webrtc::kAdmMaxDeviceNameSize],
                                              char guid[webrtc::kAdmMaxGuidSize]) {
  // 65535 asks for the server's default instead of a list entry. The index is then set to 0 just
  // to pass the range check, which still fails when the list is empty.
  const bool communication = index == 65535;
  const int16_t count = Devices(direction);
  if (communication) {
    RTC_LOG(LS_VERBOSE) << "Default Communication endpoint device will be used";
    index = 0;
  }
  // A failed refresh gives a count of -1, which every index reaches, so it ends here too.
  if (index >= count || !name) return -1;
  std::memset(name, 0, webrtc::kAdmMaxDeviceNameSize);
  if (guid) std::memset(guid, 0, webrtc::kAdmMaxGuidSize);
  std::lock_guard<std::mutex> lock(main_lock_);
  const auto& collection = CollectionOf(direction);
  std::string id;
  if (communication) {
    LogRoleOnce();
    id = DefaultName(direction);
    if (id.empty()) return -1;
  } else {
    // The lock was free between Devices and this point, so the list may have shrunk since the
    // count was taken.
    if (index >= collection.size()) return -1;
    id = collection[index].name;
  }
  // A text that does not fit leaves its zeroed buffer as an empty string, and the call still
  // succeeds.
  if (!CopyName(DescriptionOf(direction, id), name)) RTC_LOG(LS_ERROR) << "name does not fit";
  if (guid && !CopyName(id, guid)) RTC_LOG(LS_ERROR) << "identifier does not fit";
  return 0;
}

int16_t AudioDeviceLinuxEndpoints::Index(Direction direction, const std::string& id) {
  std::lock_guard<std::mutex> lock(main_lock_);
  return IndexLocked(direction, id);
}

// ---- selection ----

int32_t AudioDeviceLinuxEndpoints::UseIndex(Direction direction, uint16_t index,
                                            std::string* endpoint) {
  const int16_t count = Devices(direction);
  // Returns before `endpoint` is cleared, so the caller's name stays. A count of 0 or -1 passes on
  // to the check under the lock; after a failed refresh that check sees the previous list.
  if (count > 0 && index >= count) {
    RTC_LOG(LS_ERROR) << "device index is out of range [0," << (count - 1) << "]";
    return -1;
  }
  std::lock_guard<std::mutex> lock(main_lock_);
  const auto& collection = CollectionOf(direction);
  endpoint->clear();
  if (index >= collection.size()) {
    TracePulseError(PA_ERR_NOENTITY);
    return -1;
  }
  *endpoint = collection[index].name;
  RTC_LOG(LS_VERBOSE) << "friendly name: \"" << collection[index].description << "\"";
  Choice& choice = ChoiceOf(direction);
  choice.by_index = true;
  choice.index = index;
  return 0;
}

// PulseAudio names a sink's monitor source after the sink with ".monitor" added, so recording that
// source captures what the sink plays. Follows the render side's indexed choice, or the first sink
// when there is none, and changes no choice.
int32_t AudioDeviceLinuxEndpoints::UseIndexedMonitor(std::string* endpoint) {
  // The result is not needed: the range check below covers an empty list, and a failed refresh
  // keeps the old one.
  Devices(kRender);
  std::lock_guard<std::mutex> lock(main_lock_);
  endpoint->clear();
  const size_t entry = render_choice_.by_index ? render_choice_.index : 0;
  if (entry >= render_collection_.size()) {
    TracePulseError(PA_ERR_NOENTITY);
    return -1;
  }
  *endpoint = render_collection_[entry].name + ".monitor";
  VLOG(kLogVerbose) << "friendly loopback capturer device name: \""
                    << render_collection_[entry].description << "\"";
  return 0;
}

int32_t AudioDeviceLinuxEndpoints::UseDefault(Direction direction, std::string* endpoint) {
  std::lock_guard<std::mutex> lock(main_lock_);
  Refresh(direction);
  LogRoleOnce();
  *endpoint = DefaultName(direction);
  if (endpoint->empty()) {
    TracePulseError(PA_ERR_NOENTITY);
    return -1;
  }
  RTC_LOG(LS_VERBOSE) << "friendly name: \"" << DescriptionOf(direction, *endpoint) << "\"";
  // Reached only on success, so a failed call leaves the earlier way of selecting in force. From
  // here Reselect no longer replaces the endpoint.
  ChoiceOf(direction).by_index = false;
  return 0;
}

int32_t AudioDeviceLinuxEndpoints::UseDefaultMonitor(std::string* endpoint) {
  std::lock_guard<std::mutex> lock(main_lock_);
  Refresh(kRender);
  // The sink that is the default at this moment; the name does not follow a later change of
  // default.
  const std::string sink = DefaultName(kRender);
  *endpoint = sink.empty() ? std::string() : sink + ".monitor";
  if (endpoint->empty()) {
    TracePulseError(PA_ERR_NOENTITY);
    return -1;
  }
  VLOG(kLogVerbose) << "friendly name: \"" << DescriptionOf(kRender, sink) << "\"";
  return 0;
}

int16_t AudioDeviceLinuxEndpoints::Choose(Direction direction, const std::string& id,
                                          const std::string& name) {
  std::string device_id = id;
  std::string device_name = name;
  // These two pairs stand for the default device and are replaced by its real identifier and
  // description; other pairs are kept as given.
  if ((id == "0" && name == "System") || (id == "1" && name == "System_Communication")) {
    device_id = DefaultId(direction);
    device_name = DefaultDescription(direction);
  }
  // Index locks the main lock itself, so it has to run before the lock below. The choice is stored
  // even when the result is -1, and the selection itself is left to UseIndex.
  const int16_t index = Index(direction, device_id);
  std::lock_guard<std::mutex> lock(main_lock_);
  Choice& choice = ChoiceOf(direction);
  choice.id = device_id;
  choice.name = device_name;
  return index;
}

std::string AudioDeviceLinuxEndpoints::ChosenName(Direction direction) const {
  return direction == kRender ? render_choice_.name : capture_choice_.name;
}

// ---- straight from the server ----

bool AudioDeviceLinuxEndpoints::GetDevices(std::vector<DeviceInfo>* capture,
                                           std::vector<DeviceInfo>* playout) {
  // Entries are appended to the caller's vectors, which are not cleared. The cached lists are
  // neither read nor refreshed, so positions here need not match the indexes of DeviceName.
  const std::string default_capture = DefaultId(kCapture);
  const std::string default_render = DefaultId(kRender);
  std::vector<PulseEndpoint> sources;
  if (pulse_.Endpoints(PulseKind::kSource, &sources)) {
    for (const auto& source : sources) {
      if (source.monitor) continue;
      // Skipped whole rather than cut, since a shortened identifier would no longer match its
      // endpoint.
      if (source.name.size() >= webrtc::kAdmMaxGuidSize ||
          source.description.size() >= webrtc::kAdmMaxDeviceNameSize)
        continue;
      capture->push_back({source.name, source.description, source.name == default_capture});
    }
  }
  // Added even when the source query fails, and never marked as the default.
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
std::string AudioDeviceLinuxEndpoints::DefaultId(Direction direction) {
  return DefaultName(direction);
}

std::string AudioDeviceLinuxEndpoints::DefaultDescription(Direction direction) {
  const std::string id = DefaultName(direction);
  // Without a default the result is empty, not the placeholder that DescriptionOf would give.
  return id.empty() ? std::string() : DescriptionOf(direction, id);
}
