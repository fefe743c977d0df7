#pragma once

#include <QList>
#include <QMap>
#include <QScrollArea>
#include <QString>

#include <json/value.h>

#include "gui/toolkit/themed-widget.h"

class AdvancedConfigurationWidget;
class AudioConfigurationWidget;
class CaptionsConfigurationWidget;
class CliConfigurationWidget;
class GeneralConfigurationWidget;
class NetworkConfigurationWidget;
class PrivateAppsConfigurationWidget;
class QFrame;
class QTabBar;
class RemoteControlConfigurationWidget;
class RemoteDesktopConfigurationWidget;
class ScreenSharingConfigurationWidget;
class SectionsConfigurationWidget;
class ShortcutsConfigurationWidget;
class WebcamConfigurationWidget;

// The scroll area around the tabs' contents: as large as what it holds wants to be, so the
// dialog's own size hint carries the contents' height.
class ConfigurationScrollArea : public QScrollArea {
  Q_OBJECT

 public:
  using QScrollArea::QScrollArea;
  QSize sizeHint() const override;
};

// The settings window "Preferences": one page per tab (or several, in framed sections), every
// change record routed to each page, and what the pages ask for relayed to the main window as
// the dialog's own signals. Closing hides it; it keeps the tab last shown.
class ConfigurationDialog : public ThemedDialog {
  Q_OBJECT

 public:
  explicit ConfigurationDialog(QWidget* parent = nullptr);
  ~ConfigurationDialog() override;

  enum Tab {
    kGeneral = 0,
    kVideo = 1,
    kCaptions = 2,
    kScreenSharing = 3,
    kPrivateApps = 4,
    kRemoteControl = 5,
    kShortcuts = 6,
    kAdvanced = 7,
    kTabCount = 8
  };

  // The video page has a camera chosen (not the list's first entry "none"); it lists the
  // cameras again to tell.
  bool HasSelectedDevice() const;
  int CurrentTab() const;
  // The content of a tab, null outside the tabs (tests look at what is shown).
  QWidget* TabContent(int tab_index) const;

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
  void accept() override;
  void reject() override;
  void ChangePage(int tab_index = -1);

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 protected slots:
  void ApplyTheme() override;

 private:
  // The constructor's steps: the pages' signals relayed, then the pages in their tabs.
  void RelayPageSignals();
  void AssemblePages();
  void FitWidth();
  void FitHeight();
  // Centres the frame on the available area of the parent's screen, never above or left of it.
  void Place();

  QList<QWidget*> tabContents_;
  QTabBar* tabBar_;
  QFrame* contentFrame_;
  ConfigurationScrollArea* scrollArea_;
  GeneralConfigurationWidget* general_;
  CaptionsConfigurationWidget* captions_;
  ScreenSharingConfigurationWidget* screenSharing_;
  PrivateAppsConfigurationWidget* privateApps_;
  RemoteControlConfigurationWidget* remoteControl_;
  RemoteDesktopConfigurationWidget* remoteDesktop_;
  SectionsConfigurationWidget* remoteControlSections_;
  NetworkConfigurationWidget* network_;
  ShortcutsConfigurationWidget* shortcuts_;
  AdvancedConfigurationWidget* advanced_;
  CliConfigurationWidget* cli_;
  AudioConfigurationWidget* audio_;
  WebcamConfigurationWidget* webcam_;
};
