#pragma once

#include <QMap>
#include <QObject>
#include <QString>

#include <json/value.h>

class ConfigurationDialog;

// What the settings dialog shows from the core, kept for a dialog built later and handed at once
// to one that exists: the audio devices, the level meter's device, the crash-report offer and the
// remote-desktop flag.
class SettingsHandOver : public QObject {
  Q_OBJECT

 public:
  ConfigurationDialog* Dialog() const { return dialog_; }
  // A new dialog gets every setting in the form in which later changes arrive, then every value
  // kept so far.
  void Adopt(ConfigurationDialog* dialog);
  bool RemoteDesktopEnabled() const { return remoteDesktopEnabled_; }
  void SetRemoteDesktopEnabled(bool enabled);

 public slots:
  void SettingsAudioDevices(const QMap<QString, QString>& input_audio_devices,
                            const QMap<QString, QString>& output_audio_devices, bool alsa_adm);
  void SettingsVuMeterAudioInputDevice(const QString& guid, const QString& name, bool need_restart);
  void SettingsInputVuMeter(float value);
  void SettingsSentryCanBeEnabled(bool can_enable);
  void SettingsConfigManagerError();
  void SettingsConfigManagerOk();

 private:
  void ReplayConfiguration();

  ConfigurationDialog* dialog_ = nullptr;
  bool remoteDesktopEnabled_ = true;
  bool sentryCanBeEnabled_ = false;
  QMap<QString, QString> inputAudioDevices_;
  QMap<QString, QString> outputAudioDevices_;
  bool alsaAdm_ = false;
  bool audioDevicesKnown_ = false;
  QString vuMeterDeviceGuid_;
  QString vuMeterDeviceName_;
  bool vuMeterNeedRestart_ = false;
  bool vuMeterDeviceKnown_ = false;
};
