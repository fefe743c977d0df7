/*
 * Shares one capturer among all users of a camera by counting holders and starts per guid. Acquire
 * creates the entry that the other operations look up, the first Start begins capturing and the
 * last Stop ends it, and the last Release removes the entry. Sinks and background go straight to
 * the shared capturer, so a background set by one user shows in the frames of all.
 */
#include "common/media/video/webcam-capturer-singleton.h"

#include <map>
#include <memory>

#include "common/foundation/log-message.h"
#include "common/media/video/capture-module-factory.h"
#include "common/media/video/webcam-video-capturer-linux.h"

namespace {

// An entry exists only while holders is at least 1. Both counters are 8 bits wide, so Acquire and
// Start refuse at 255, where one more would wrap to 0.
struct Entry {
  std::unique_ptr<WebcamVideoCapturerLinux> capturer;
  uint8_t holders = 0;
  uint8_t starts = 0;
};

std::map<std::string, Entry>& Entries() {
  static std::map<std::string, Entry> entries;
  return entries;
}

// The pointer stays valid while other cameras come and go, since std::map does not move its
// elements, but not after this guid is erased.
Entry* Find(const std::string& guid, const char* operation) {
  auto it = Entries().find(guid);
  if (it != Entries().end()) return &it->second;
  VLOG(kLogError) << "WebcamCapturerSingleton::" << operation
                  << " called on unknown device guid: " << guid;
  return nullptr;
}

}  // namespace

bool WebcamCapturerSingleton::Acquire(const std::string& guid) {
  auto it = Entries().find(guid);
  if (it != Entries().end()) {
    if (it->second.holders == 255) {
      VLOG(kLogError) << "WebcamCapturerSingleton: " << guid << " has 255 holders already";
      return false;
    }
    ++it->second.holders;
    return true;
  }
  Entry entry;
  // Only builds the object; the device is opened by the capturer's Start, so Acquire succeeds even
  // for a camera that cannot be opened.
  entry.capturer = std::make_unique<WebcamVideoCapturerLinux>(640, 480, 25, guid);
  entry.holders = 1;
  Entries().emplace(guid, std::move(entry));
  return true;
}

void WebcamCapturerSingleton::Release(const std::string& guid) {
  Entry* entry = Find(guid, "Release");
  if (!entry) return;
  if (--entry->holders > 0) return;
  // The last holder ends the capture whatever starts says. The erase comes last because it
  // destroys the capturer that entry points to.
  entry->capturer->Stop();
  entry->capturer->Close();
  Entries().erase(guid);
}

bool WebcamCapturerSingleton::Start(const std::string& guid) {
  Entry* entry = Find(guid, "Start");
  if (!entry) return false;
  if (entry->starts == 255) {
    VLOG(kLogError) << "WebcamCapturerSingleton: " << guid << " has 255 starts already";
    return false;
  }
  // Only the step from 0 to 1 starts the device; later callers join the running capture.
  if (entry->starts++ > 0) return true;
  if (entry->capturer->Start()) return true;
  VLOG(kLogError) << "WebcamCapturerSingleton: capture of " << guid << " not started";
  // Takes the failed start back, so the next call tries the device again instead of reporting a
  // running capture.
  --entry->starts;
  return false;
}

bool WebcamCapturerSingleton::Stop(const std::string& guid) {
  Entry* entry = Find(guid, "Stop");
  if (!entry) return false;
  if (entry->starts == 0) return true;  // nothing runs: nothing to stop
  if (--entry->starts == 0) entry->capturer->Stop();
  return true;
}

bool WebcamCapturerSingleton::AddSink(const std::string& guid,
                                      rtc::VideoSinkInterface<webrtc::VideoFrame>* sink,
                                      const rtc::VideoSinkWants& wants) {
  Entry* entry = Find(guid, "AddSink");
  if (!entry) return false;
  entry->capturer->AddOrUpdateSink(sink, wants);
  return true;
}

bool WebcamCapturerSingleton::RemoveSink(const std::string& guid,
                                         rtc::VideoSinkInterface<webrtc::VideoFrame>* sink) {
  Entry* entry = Find(guid, "RemoveSink");
  if (!entry) return false;
  entry->capturer->RemoveSink(sink);
  return true;
}

bool WebcamCapturerSingleton::SetBackground(const std::string& guid,
                                            const std::string& background) {
  Entry* entry = Find(guid, "SetBackground");
  if (!entry) return false;
  entry->capturer->SetBackground(background);
  return true;
}

Json::Value WebcamCapturerSingleton::ListDevices() {
  // Stays a null value until the first append, so no device information and no readable device
  // give the same result.
  Json::Value devices;
  auto info = CaptureModuleFactory::Current().CreateDeviceInfo();
  if (!info) return devices;
  const uint32_t count = info->NumberOfDevices();
  for (uint32_t index = 0; index < count; ++index) {
    char name[256] = {0};
    char id[256] = {0};
    // A device whose name cannot be read is skipped, so positions in the list may differ from the
    // module's indexes.
    if (info->GetDeviceName(index, name, sizeof name, id, sizeof id) != 0) continue;
    Json::Value device(Json::objectValue);
    device["device_name"] = name;
    device["device_guid"] = id;
    devices.append(device);
  }
  return devices;
}

bool WebcamCapturerSingleton::Has(const std::string& guid) { return Entries().count(guid) > 0; }

bool WebcamCapturerSingleton::IsCapturing(const std::string& guid) {
  // Looks up directly instead of through Find: an unknown guid is a normal answer here and logs no
  // error.
  auto it = Entries().find(guid);
  return it != Entries().end() && it->second.capturer->IsCapturing();
}

bool WebcamCapturerSingleton::BackgroundActive(const std::string& guid) {
  auto it = Entries().find(guid);
  return it != Entries().end() && it->second.capturer->BackgroundActive();
}
