// The menu page, the settings values kept for the settings dialog, and the slots that only pass
// something on.
#include <QAction>
#include <QStackedWidget>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/app/site-addresses.h"
#include "gui/contact-list/contact-tab-widget.h"
#include "gui/host-session/session-info-panels.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/main-window/application.h"
#include "gui/main-window/log-bit.h"
#include "gui/main/news-card.h"
#include "gui/main/status-profile-widget.h"
#include "gui/menu/menu-widget.h"
#include "gui/session/session-window.h"
#include "gui/settings/configuration-dialog.h"
#include "gui/toolkit/notification-manager.h"

using A = Application;

// ---- The menu page ----

MenuWidget* Application::MenuPage() {
  if (menuWidget_) return menuWidget_;
  VLOG(kLogInfo) << "Application: building the menu page";
  auto* menu = new MenuWidget(nullptr);
  menuWidget_ = menu;
  using M = MenuWidget;
  connect(menu, &M::Back, this, &A::Back);
  connect(menu, &M::NewUpdateAvailable, this, &A::SetUpdateStatus);
  connect(menu, &M::OutConnectionStatusSignal, this, &A::OutConnectionStatusSignal);
  connect(menu, &M::OutContactMessageSignal, this, &A::OutContactMessageSignal);
  connect(menu, &M::OutJoinUserSignal, this, &A::OutJoinUserSignal);
  connect(menu, &M::OutIgnoreReleaseVersionSignal, this, &A::OutIgnoreReleaseVersionSignal);
  connect(this, &A::InConnectionStatusSignal, menu, &M::InConnectionStatusSignal);
  connect(this, &A::InMessageContactSignal, menu, &M::InMessageContactSignal);
  connect(this, &A::InIgnoreReleaseVersionSignal, menu, &M::InIgnoreReleaseVersionSignal);
  connect(menu, &M::OutNotificationUpdateSignal, this, &A::NotificationUpdateClicked);
  // Queued: the page's click handler returns before the windows go.
  connect(menu, &M::InstallerStartedSignal, this, &A::Quit, Qt::QueuedConnection);
  stack_->addWidget(menu);
  if (!ignoredReleaseVersion_.isEmpty()) emit InIgnoreReleaseVersionSignal(ignoredReleaseVersion_);
  if (!updateUrl_.isEmpty()) menu->SetUpdateUrl(updateUrl_);
  return menu;
}

MenuWidget* Application::ShowMenuPage() {
  MenuWidget* menu = MenuPage();
  if (stack_->currentWidget() != menu) {
    pageBeforeMenu_ = stack_->currentWidget();
    stack_->setCurrentWidget(menu);
  }
  return menu;
}

void Application::ReportIssueShow() {
  VLOG(kLogVerbose) << "Application: show report issue";
  ShowMenuPage()->ShowReportIssueWidget(PresenceState::Instance()->Email(),
                                        PresenceState::Instance()->Username());
}

void Application::RemoteDesktopShow() {
  ShowMenuPage()->ShowRemoteDesktopWidget();
}

void Application::UpdateShow() {
  VLOG(kLogVerbose) << "Application: show update dialog";
  ShowMenuPage()->ShowUpdateWidget();
}

void Application::NotificationUpdateClicked() {
  VLOG(kLogInfo) << "Application: Showing update widget from notification";
  ShowApplicationPanel(std::string());
  UpdateShow();
}

void Application::SquirrelUpdateIsAvailable() {
  checkUpdatesAction_->setText(tr("An update is available"));
  MenuPage()->NotifyUpdateAvailable();
}

void Application::SetUpdateStatus(const QString& text) {
  checkUpdatesAction_->setText(text);
}

void Application::MenuIgnoreReleaseVersion(const QString& release_version) {
  ignoredReleaseVersion_ = release_version;
}

void Application::OpenFeedbackPlatform() {
  // A setting of our own: refused (and logged) unless it is an https address.
  OpenExternalAddress(SiteAddressUrl(SiteAddress::Feedback), "Application");
}

// ---- Account and remote-desktop flags ----

void Application::SetAccountDashboardEnabled(bool enabled) {
  VLOG(kLogInfo) << "Application: account dashboard is enabled " << Bit(enabled);
  accountDashboardEnabled_ = enabled;
  statusProfileWidget_->SetAccountDashboardEnabled(enabled || isSaas_);
}

void Application::SetRemoteDesktopEnabled(bool enabled) {
  VLOG(kLogVerbose) << "Application: remote desktop is enabled " << Bit(enabled);
  remoteDesktopEnabled_ = enabled;
  if (configurationDialog_) configurationDialog_->SetRemoteDesktopEnabled(enabled);
  emit OutRemoteDesktopEnabledSignal(enabled);
}

// ---- Settings values: kept for a dialog built later, handed to one that exists ----

void Application::SettingsAudioDevices(const QMap<QString, QString>& input_audio_devices,
                                       const QMap<QString, QString>& output_audio_devices,
                                       bool alsa_adm) {
  inputAudioDevices_ = input_audio_devices;
  outputAudioDevices_ = output_audio_devices;
  alsaAdm_ = alsa_adm;
  audioDevicesKnown_ = true;
  if (configurationDialog_) {
    configurationDialog_->AudioDevices(input_audio_devices, output_audio_devices, alsa_adm);
  }
}

void Application::SettingsVuMeterAudioInputDevice(const QString& guid, const QString& name,
                                                  bool need_restart) {
  vuMeterDeviceGuid_ = guid;
  vuMeterDeviceName_ = name;
  vuMeterNeedRestart_ = need_restart;
  vuMeterDeviceKnown_ = true;
  if (configurationDialog_) configurationDialog_->SetVuMeterAudioInputDevice(guid, name, need_restart);
}

void Application::SettingsInputVuMeter(float value) {
  if (configurationDialog_) configurationDialog_->InputVuMeter(value);
}

void Application::SettingsSentryCanBeEnabled(bool can_enable) {
  sentryCanBeEnabled_ = can_enable;
  if (configurationDialog_) configurationDialog_->SetSentryCanBeEnabled(can_enable);
}

void Application::SettingsConfigurationUpdated(const Json::Value& configuration) {
  if (configurationDialog_) configurationDialog_->ConfigurationUpdated(configuration);
  newsCard_->Refresh();
}

void Application::SettingsConfigManagerError() {
  if (configurationDialog_) configurationDialog_->ConfigManagerError();
}

void Application::SettingsConfigManagerOk() {
  if (configurationDialog_) configurationDialog_->ConfigManagerOk();
}

// A new dialog gets every setting in the form in which later changes arrive.
void Application::ReplayConfiguration(ConfigurationDialog* dialog) {
  const Json::Value document = ConfigManager::Instance()->Configuration();
  if (!document.isObject()) return;
  int settings = 0;
  for (const std::string& section : document.getMemberNames()) {
    const Json::Value& keys = document[section];
    if (!keys.isObject()) continue;
    for (const std::string& key : keys.getMemberNames()) {
      Json::Value record(Json::objectValue);
      record["configuration_type"] = section;
      record["configuration_key"] = key;
      record["configuration_value"] = keys[key];
      dialog->ConfigurationUpdated(record);
      ++settings;
    }
  }
  VLOG(kLogVerbose) << "Application: the settings dialog was handed " << settings << " settings";
}

void Application::WebcamDeviceFallbackedToNone() {
  NotificationManager::Instance()->ShowNotification(tr("Video device error"),
                                                    tr("The current video device is unavailable."));
}

void Application::OutSetWebcamMuted(bool muted) {
  if (muted) {
    emit OutSetWebcamMutedSignal(true);
    return;
  }
  // The camera goes on only when the video settings name one.
  if (SettingsDialog()->HasSelectedDevice()) emit OutSetWebcamMutedSignal(false);
}

// ---- The session hub and the session tab ----

void Application::OnShowVideoWindow(bool show) {
  if (show) {
    sessionWindow_->show();
  } else {
    sessionWindow_->close();
  }
}

void Application::OnWebcamWindowClosed() {}

void Application::OldInputToken(const QString& session_token) {
  VLOG(kLogVerbose) << "Application: assigning the user who loses the token";
  sessionTab_->SetOldInputToken(session_token);
}

void Application::RemoveRemoteUser(const Json::Value& user_description) {
  VLOG(kLogVerbose) << "Application: deleting a remote user "
                    << JsonMembers(user_description).String("username", "none");
  sessionTab_->RemoveRemoteUser(user_description);
  contactTab_->OnRemoteUserRemoved(user_description);
}

void Application::UpdateNetworkStatus(const QString& session_token, const Json::Value& data) {
  VLOG(kLogVerbose) << "Application: update network status";
  sessionTab_->UpdateNetworkStatus(session_token, data);
}

void Application::ReceivedFilesPath(const QString& /*received_files_path*/) {
  VLOG(kLogVerbose) << "Application: receipt of the received file directory";
}

void Application::SessionRecordsPath(const QString& session_records_path) {
  VLOG(kLogVerbose) << "Application: receipt of the session records directory";
  sessionRecordFinishedTab_->SetRecordsFolder(session_records_path);
}

QWidget* Application::FloatingSessionBarWindow() const {
  return sessionTab_->FloatingSessionBarWindow();
}
