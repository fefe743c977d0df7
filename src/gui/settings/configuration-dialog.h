#pragma once

#include <QMap>
#include <QString>

#include <json/value.h>

#include "gui/toolkit/themed-widget.h"

class QTabBar;

// The settings window "Preferences". For now it has its tabs but no pages: it opens on the tab
// asked for and reports a refused change; the values the main window hands it are not shown yet.
class ConfigurationDialog : public ThemedDialog {
  Q_OBJECT

 public:
  explicit ConfigurationDialog(QWidget* parent = nullptr);
  ~ConfigurationDialog() override;

  enum Tab { kGeneral = 0, kVideo = 1, kCaptions = 2, kPrivateApps = 4, kAdvanced = 7 };

  // The video page has a camera chosen (not the list's first entry "none").
  bool HasSelectedDevice() const { return false; }
  int CurrentTab() const;

 signals:
  void OutSaveConfigurationSignal(const Json::Value& configuration);
  void OutSaveInputAudioConfigurationSignal(const QString& device_guid,
                                            const QString& device_name);
  void OutSaveOutputAudioConfigurationSignal(const QString& device_guid,
                                             const QString& device_name);
  void OutWebcamDeviceFallbackedToNone();
  void OutSaveWebcamConfigurationSignal(const QString& device_guid, const QString& device_name);
  void OutSaveWebcamBackgroundConfigurationSignal(const QString& path);
  void OutChangePasswordSignal(const QString& password, const QString& password_verification);
  void OutChangePasswordAdminSignal(const QString& password_admin,
                                    const QString& password_admin_verification);
  void OutUnsetPasswordSignal();
  void OutUnsetAdminPasswordSignal();
  void OutGetAudioDevicesSignal();
  void OutSaveLaunchAsServiceSignal(bool launch_as_service, bool autostart);
  void OutRestartApplicationSignal();
  void OutDeviceCheckSignal();
  void OutAudioInputDeviceFallbackedToSameAsSystemSignal();
  void OutAudioOutputDeviceFallbackedToSameAsSystemSignal();
  void OutRestoreDefaultsShortcutsSignal();

 public slots:
  void AudioDevices(const QMap<QString, QString>& input_audio_devices,
                    const QMap<QString, QString>& output_audio_devices, bool alsa_adm);
  void InputVuMeter(float value);
  void SetVuMeterAudioInputDevice(const QString& guid, const QString& name, bool need_restart);
  void ConfigurationUpdated(const Json::Value& configuration);
  void Init();
  void Show();
  void ShowVideoTab();
  void ShowCaptionsTab();
  void ShowPrivateAppsTab();
  void ShowAdvancedTab();
  void ConfigManagerError();
  void ConfigManagerOk();
  void SetRemoteDesktopEnabled(const bool& enabled);
  void SetSentryCanBeEnabled(bool can_enable);
  void ChangePage(int tab_index = -1);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QTabBar* tabBar_;
  QWidget* page_;
};
