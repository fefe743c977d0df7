/*
 * Keeps the latest values from the core so that the settings dialog shows the same state whether
 * it is built before or after they arrive. Setters for lasting state store the value first and
 * then forward it if a dialog is present; Adopt pushes the stored state into a new dialog. Level
 * readings and configuration manager results are only forwarded, so those arriving without a
 * dialog are dropped. The dialog pointer is neither owned nor cleared here, so an adopted dialog
 * must outlive the calls made through it.
 */
#include "gui/main-window/settings-hand-over.h"

#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "gui/settings/configuration-dialog.h"

// Takes a non-null dialog. The pointer is set first because ReplayConfiguration calls through it
// without a check.
void SettingsHandOver::Adopt(ConfigurationDialog* dialog) {
  dialog_ = dialog;
  ReplayConfiguration();
  dialog->SetRemoteDesktopEnabled(remoteDesktopEnabled_);
  dialog->SetSentryCanBeEnabled(sentryCanBeEnabled_);
  // An empty device list is a valid report, so a separate flag tells it from no report yet.
  if (audioDevicesKnown_) dialog->AudioDevices(inputAudioDevices_, outputAudioDevices_, alsaAdm_);
  if (vuMeterDeviceKnown_) {
    dialog->SetVuMeterAudioInputDevice(vuMeterDeviceGuid_, vuMeterDeviceName_, vuMeterNeedRestart_);
  }
}

void SettingsHandOver::ReplayConfiguration() {
  const Json::Value document = ConfigManager::Instance()->Configuration();
  if (!document.isObject()) return;
  int settings = 0;
  for (const std::string& section : document.getMemberNames()) {
    const Json::Value& keys = document[section];
    if (!keys.isObject()) continue;
    // For {"a": {"x": 1, "y": 2}, "b": 3} the dialog gets two records, a/x with 1 and a/y with 2;
    // b is skipped because it holds no keys.
    for (const std::string& key : keys.getMemberNames()) {
      Json::Value record(Json::objectValue);
      record["configuration_type"] = section;
      record["configuration_key"] = key;
      record["configuration_value"] = keys[key];
      dialog_->ConfigurationUpdated(record);
      ++settings;
    }
  }
  VLOG(kLogVerbose) << "Application: the settings dialog was handed " << settings << " settings";
}

void SettingsHandOver::SetRemoteDesktopEnabled(bool enabled) {
  remoteDesktopEnabled_ = enabled;
  if (dialog_) dialog_->SetRemoteDesktopEnabled(enabled);
}

void SettingsHandOver::SettingsAudioDevices(const QMap<QString, QString>& input_audio_devices,
                                            const QMap<QString, QString>& output_audio_devices,
                                            bool alsa_adm) {
  inputAudioDevices_ = input_audio_devices;
  outputAudioDevices_ = output_audio_devices;
  alsaAdm_ = alsa_adm;
  audioDevicesKnown_ = true;
  if (dialog_) dialog_->AudioDevices(input_audio_devices, output_audio_devices, alsa_adm);
}

void SettingsHandOver::SettingsVuMeterAudioInputDevice(const QString& guid, const QString& name,
                                                       bool need_restart) {
  vuMeterDeviceGuid_ = guid;
  vuMeterDeviceName_ = name;
  vuMeterNeedRestart_ = need_restart;
  vuMeterDeviceKnown_ = true;
  if (dialog_) dialog_->SetVuMeterAudioInputDevice(guid, name, need_restart);
}

void SettingsHandOver::SettingsInputVuMeter(float value) {
  if (dialog_) dialog_->InputVuMeter(value);
}

void SettingsHandOver::SettingsSentryCanBeEnabled(bool can_enable) {
  sentryCanBeEnabled_ = can_enable;
  if (dialog_) dialog_->SetSentryCanBeEnabled(can_enable);
}

void SettingsHandOver::SettingsConfigManagerError() {
  if (dialog_) dialog_->ConfigManagerError();
}

void SettingsHandOver::SettingsConfigManagerOk() {
  if (dialog_) dialog_->ConfigManagerOk();
}
