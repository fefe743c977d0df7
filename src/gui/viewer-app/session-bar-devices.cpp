// Devices picked in any viewer bar's microphone and camera menus: each pick goes to the core at
// once and into the saved configuration; the menus are filled as they open.

#include "gui/viewer-app/session-bar-devices.h"

#include <QCoreApplication>

#include "common/foundation/ipc-client.h"
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "common/media/video/webcam-capturer-singleton.h"
#include "gui/app/config-manager.h"
#include "gui/viewer-app/native-session-control-bar.h"

namespace {

constexpr char kNoBackground[] = ":/webcam_backgrounds/none";
constexpr char kBlurredBackground[] = ":/webcam_backgrounds/blur";

// Fire and forget: false when the core could not be reached.
bool SendToCore(const Json::Value& message) {
  return SendPipeRequest(kServicePipe, message, nullptr) == PipeRequestStatus::kOk;
}

QString TextSetting(const char* section, const char* key) {
  return QString::fromStdString(ConfigManager::Instance()->TextSetting(section, key));
}

bool FlagSetting(const char* section, const char* key, bool fallback) {
  const Json::Value value = ConfigManager::Instance()->Setting(section, key);
  return value.isBool() ? value.asBool() : fallback;
}

}  // namespace

void SessionBarDevices::AudioDevices(const QMap<QString, QString>& input_audio_devices,
                                     const QMap<QString, QString>& output_audio_devices,
                                     bool alsa_adm) {
  const auto labels = [alsa_adm](const QMap<QString, QString>& devices) {
    SessionControlBar::DeviceList list;
    for (auto it = devices.cbegin(); it != devices.cend(); ++it) {
      QString label = it.value();
      if (label == "System") {
        label = QCoreApplication::translate("NCSessionBarWidget", "Same as System");
      } else if (label == "System_Communication") {
        label = QCoreApplication::translate("NCSessionBarWidget",
                                            "Same as System communication device");
      } else if (alsa_adm) {
        label = "[" + it.key() + "] " + it.value();
      }
      list.append({it.key(), label});
    }
    return list;
  };
  ConfigManager* config = ConfigManager::Instance();
  QString input = config->EffectiveInputDeviceId();
  if (input.isEmpty()) {
    input = QString::fromStdString(config->TextSetting("audio", "audio_input_device_guid"));
  }
  QString output = config->EffectiveOutputDeviceId();
  if (output.isEmpty()) {
    output = QString::fromStdString(config->TextSetting("audio", "audio_output_device_guid"));
  }
  const SessionControlBar::DeviceList inputs = labels(input_audio_devices);
  const SessionControlBar::DeviceList outputs = labels(output_audio_devices);
  for (NativeSessionControlBar* bar : bars_) {
    bar->SetMicrophoneDevices(inputs, input);
    bar->SetSpeakerDevices(outputs, output);
  }
}

void SessionBarDevices::OnAudioDeviceSelected(const QString& section_id, const QString& guid,
                                              const QString& name) {
  QString device = name;
  if (guid == "0") device = "System";
  if (guid == "1") device = "System_Communication";
  const bool microphone = section_id == "mic";
  Json::Value message(Json::objectValue);
  message["type"] = microphone ? "set_audio_input_device" : "set_audio_output_device";
  message["device_guid"] = guid.toStdString();
  message["device_name"] = device.toStdString();
  if (!SendToCore(message)) VLOG(kLogError) << "NCSessionBarWidget: set audio device failed";

  Json::Value partial(Json::objectValue);
  Json::Value& audio = partial["audio"];
  audio[microphone ? "audio_input_device_guid" : "audio_output_device_guid"] = guid.toStdString();
  audio[microphone ? "audio_input_device_name" : "audio_output_device_name"] = device.toStdString();
  SaveDeviceConfiguration(partial);
}

void SessionBarDevices::OnVideoDeviceSelected(const QString& guid, const QString& name) {
  Json::Value message(Json::objectValue);
  message["type"] = "set_webcam_device";
  message["device_guid"] = guid.toStdString();
  message["device_name"] = name.toStdString();
  if (!SendToCore(message)) VLOG(kLogError) << "NCSessionBarWidget: set webcam device failed";

  Json::Value partial(Json::objectValue);
  partial["webcam"]["webcam_device_guid"] = guid.toStdString();
  partial["webcam"]["webcam_device_name"] = name.toStdString();
  SaveDeviceConfiguration(partial);
}

void SessionBarDevices::OnCamBackgroundSelected(const QString& path) {
  Json::Value message(Json::objectValue);
  message["type"] = "set_webcam_background";
  message["background_full_path"] = path.toStdString();
  if (!SendToCore(message)) {
    VLOG(kLogError) << "NCSessionBarWidget: set webcam background failed";
  }

  // The last custom picture as it stood before this pick.
  QString custom = TextSetting("webcam", "webcam_background_image_path");
  Json::Value partial(Json::objectValue);
  partial["webcam"]["webcam_background_path"] = path.toStdString();
  if (path != kNoBackground && path != kBlurredBackground) {
    custom = path;
    partial["webcam"]["webcam_background_image_path"] = path.toStdString();
  }
  SaveDeviceConfiguration(partial);
  for (NativeSessionControlBar* bar : bars_) bar->SetCameraBackground(path, custom);
}

void SessionBarDevices::OnAudioProcessingToggled(const QString& option_id, bool enabled) {
  Json::Value partial(Json::objectValue);
  partial["audio"][option_id.toStdString()] = enabled;
  SaveDeviceConfiguration(partial);
}

void SessionBarDevices::RefreshAudioProcessingOptions() {
  const bool agc = FlagSetting("audio", "agc_enabled", true);
  const bool dfn = FlagSetting("audio", "dfn_enabled", true);
  for (NativeSessionControlBar* bar : bars_) bar->SetAudioProcessingOptions(agc, dfn);
}

void SessionBarDevices::RequestAudioDevices() {
  Json::Value message(Json::objectValue);
  message["type"] = "get_audio_devices";
  message["force_refresh"] = true;
  if (!SendToCore(message)) VLOG(kLogError) << "NCSessionBarWidget: get audio devices failed";
}

void SessionBarDevices::RefreshVideoDevices() {
  SessionControlBar::DeviceList cameras;
  const Json::Value devices = WebcamCapturerSingleton::ListDevices();
  if (devices.isArray()) {
    for (const Json::Value& device : devices) {
      if (!device.isObject()) continue;
      const JsonMembers members(device);
      const QString guid = members.QStringOf("device_guid");
      if (!guid.isEmpty()) cameras.append({guid, members.QStringOf("device_name")});
    }
  }
  const QString current = TextSetting("webcam", "webcam_device_guid");
  const QString background = TextSetting("webcam", "webcam_background_path");
  const QString custom = TextSetting("webcam", "webcam_background_image_path");
  for (NativeSessionControlBar* bar : bars_) {
    bar->SetCameraDevices(cameras, current);
    bar->SetCameraBackground(background, custom);
  }
}

void SessionBarDevices::SaveDeviceConfiguration(const Json::Value& partial) {
  // The mirror takes the pick at once, so that a second quick pick sends both.
  if (!ConfigManager::Instance()->SendChanges(partial, false)) {
    VLOG(kLogError) << "NCSessionBarWidget: save device configuration failed";
  }
}
