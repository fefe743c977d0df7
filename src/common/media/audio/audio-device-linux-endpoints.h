#pragma once

// The endpoints of AudioDeviceLinux: the lists of sinks and of sources that are not monitors,
// the server's defaults, and what each direction was told to use (by index or by default, and
// the id and name the module chose). Everything runs under the device's main lock, which the
// calls that say so take themselves.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/media/audio/pulse-connection-linux.h"
#include "modules/audio_device/include/audio_device_defines.h"

// Logs a failed PulseAudio call with the server's text for `error`.
void TracePulseError(int error);

class AudioDeviceLinuxEndpoints {
 public:
  enum Direction { kRender = 0, kCapture = 1 };
  static PulseKind KindOf(Direction direction) {
    return direction == kRender ? PulseKind::kSink : PulseKind::kSource;
  }

  struct DeviceInfo {
    std::string id;
    std::string name;
    bool is_default = false;
  };

  AudioDeviceLinuxEndpoints(PulseConnection& pulse, std::mutex& main_lock);

  // Under the main lock.
  int32_t Refresh(Direction direction);
  int16_t Count(Direction direction) const;
  std::string DefaultName(Direction direction) const;  // endpoint name, "" when none
  std::string DescriptionOf(Direction direction, const std::string& name) const;
  int16_t IndexLocked(Direction direction, const std::string& id);
  void LogAll(Direction direction);
  void Clear();
  // The endpoint the direction was last chosen by index, looked up again by its id; 0 and
  // `endpoint` untouched when it was chosen by default.
  int32_t Reselect(Direction direction, std::string* endpoint);

  // Each takes the main lock.
  int16_t Devices(Direction direction);
  int32_t DeviceName(Direction direction, uint16_t index, char name[webrtc::kAdmMaxDeviceNameSize],
                     char guid[webrtc::kAdmMaxGuidSize]);
  int16_t Index(Direction direction, const std::string& id);
  // The `index`th endpoint into `endpoint`.
  int32_t UseIndex(Direction direction, uint16_t index, std::string* endpoint);
  // The monitor of the output chosen by index (the first one otherwise) into `endpoint`.
  int32_t UseIndexedMonitor(std::string* endpoint);
  // The server's default endpoint into `endpoint`.
  int32_t UseDefault(Direction direction, std::string* endpoint);
  // The monitor of the server's default output into `endpoint`.
  int32_t UseDefaultMonitor(std::string* endpoint);
  // The module's choice: "0"/"System" and "1"/"System_Communication" name the default. Returns
  // the endpoint's index, -1 when unknown.
  int16_t Choose(Direction direction, const std::string& id, const std::string& name);
  // The name the module gave with the direction's last choice.
  std::string ChosenName(Direction direction) const;

  // Without the lock, straight from the server.
  bool GetDevices(std::vector<DeviceInfo>* capture, std::vector<DeviceInfo>* playout);
  std::string DefaultId(Direction direction);
  std::string DefaultDescription(Direction direction);

 private:
  // What a direction was told to use.
  struct Choice {
    bool by_index = false;
    uint16_t index = 0;
    std::string id;
    std::string name;
  };
  std::vector<PulseEndpoint>& CollectionOf(Direction direction) {
    return direction == kRender ? render_collection_ : capture_collection_;
  }
  const std::vector<PulseEndpoint>& CollectionOf(Direction direction) const {
    return direction == kRender ? render_collection_ : capture_collection_;
  }
  Choice& ChoiceOf(Direction direction) {
    return direction == kRender ? render_choice_ : capture_choice_;
  }
  void LogRoleOnce();

  PulseConnection& pulse_;
  std::mutex& main_lock_;
  std::vector<PulseEndpoint> render_collection_;
  std::vector<PulseEndpoint> capture_collection_;
  Choice render_choice_;
  Choice capture_choice_;
  bool role_logged_ = false;
};
