// The main window's receivers of the core's session events: most go on to the session tab, a few
// become in-app notices or flags that the rest of the window reads.
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/media/hold-music-controller.h"
#include "gui/chat/system-emoji-panel.h"
#include "gui/contact-list/contact-tab-widget.h"
#include "gui/host-session/session-info-panels.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/main-window/application.h"
#include "gui/main-window/log-bit.h"
#include "gui/main-window/panel-selector-widget.h"
#include "gui/main-window/rating-widget.h"
#include "gui/main/enterprise-profile-widget.h"
#include "gui/main/news-card.h"
#include "gui/main/status-profile-widget.h"
#include "gui/menu/menu-widget.h"
#include "gui/session/session-window.h"
#include "gui/settings/configuration-dialog.h"
#include "gui/toolkit/notification-manager.h"

using A = Application;

namespace {

// The name a participant is logged with: peers may leave it out.
std::string UserNameOf(const Json::Value& user_description) {
  return JsonMembers(user_description).String("username", "none");
}

}  // namespace

void Application::WireRelays() {
  connect(this, &A::InAudioDevicesSignal, this, &A::SettingsAudioDevices);
  connect(this, &A::InConfigManagerErrorSignal, this, &A::SettingsConfigManagerError);
  connect(this, &A::InConfigManagerOkSignal, this, &A::SettingsConfigManagerOk);
  connect(this, &A::InSetVuMeterAudioInputDeviceSignal, this, &A::SettingsVuMeterAudioInputDevice);
  connect(this, &A::InInputVuMeterSignal, this, &A::SettingsInputVuMeter);
  connect(this, &A::InSentryCanBeEnabledSignal, this, &A::SettingsSentryCanBeEnabled);
  connect(this, &A::InIgnoreReleaseVersionSignal, this, &A::MenuIgnoreReleaseVersion);
  connect(contactTab_, &ContactTabWidget::OutInvitationListRemoveSignal, this,
          &A::InvitationListRemove);
  connect(contactTab_, &ContactTabWidget::OutActiveMicroOfLocalUserSignal, this,
          &A::ActiveMicroOfLocalUser);
  connect(contactTab_, &ContactTabWidget::OutOpenEmojiPickerSignal, this, &A::EmojiPickerTriggered);
  connect(sessionTab_, &SessionTabWidget::OutOpenEmojiPickerSignal, this, &A::EmojiPickerTriggered);
  connect(sessionTab_, &SessionTabWidget::OutSetWebcamMutedSignal, this, &A::OutSetWebcamMuted);
  connect(sessionTab_, &SessionTabWidget::OutEndSessionSignal, this, &A::EndSession);
  connect(sessionTab_, &SessionTabWidget::ShowVideoWindowSignal, this, &A::OnShowVideoWindow);
  connect(sessionWindow_, &SessionWindow::OnClosedSignal, this, &A::OnWebcamWindowClosed);
  connect(this, &A::InReceivedFilesPathSignal, this, &A::ReceivedFilesPath);
  connect(this, &A::InSessionRecordsPathSignal, this, &A::SessionRecordsPath);
}

// ---- The session tab, its participant list and its chat ----

void Application::ActiveMicroOfLocalUser() {
  VLOG(kLogVerbose) << "Application: active micro of local user";
  sessionTab_->ActivateMicrophone();
}

void Application::AddChatMessage(const Json::Value& user_description, const Json::Value& message,
                                 bool /*init*/) {
  VLOG(kLogVerbose) << "Application: adding a message in chat";
  sessionTab_->AddChatMessage(user_description, message);
}

void Application::AddDownloadableFile(const Json::Value& user_description, const QString& key,
                                      const QString& file_path, const QString& file_name,
                                      const QString& file_extension, const QString& file_type_mime,
                                      qulonglong file_size, bool /*init*/) {
  VLOG(kLogVerbose) << "Application: adding a downloadable file in chat";
  sessionTab_->AddDownloadableFile(user_description, key, file_path, file_name, file_extension,
                                   file_type_mime, file_size);
}

void Application::AddReadFileCancel(const QString& key) {
  VLOG(kLogVerbose) << "Application: cancel reading a file";
  sessionTab_->AddReadFileCancel(key);
}

void Application::AddReadFileError(const Json::Value& user_description, const QString& key,
                                   const QString& status) {
  VLOG(kLogVerbose) << "Application: error reading file in chat";
  sessionTab_->AddReadFileError(user_description, key, status);
}

void Application::AddRemoteUser(const Json::Value& user_description) {
  VLOG(kLogVerbose) << "Application: adding a remote user " << UserNameOf(user_description);
  // The session tab keeps the participants and the presence's count with them.
  sessionTab_->AddRemoteUser(user_description);
  contactTab_->OnRemoteUserAdded(user_description);
  HoldMusicController::Instance()->InUserJoined(user_description);
}

void Application::AddValidateUploadFile(const Json::Value& user_description, const QString& key,
                                        const QString& file_path, const QString& file_name,
                                        const QString& file_extension,
                                        const QString& file_type_mime, qulonglong file_size,
                                        bool /*init*/) {
  VLOG(kLogVerbose) << "Application: adding a request for upload validation in chat";
  sessionTab_->AddValidateUploadFile(user_description, key, file_path, file_name, file_extension,
                                     file_type_mime, file_size);
}

void Application::AddWriteFileCancel(const QString& key) {
  VLOG(kLogVerbose) << "Application: cancel writing a file";
  sessionTab_->AddWriteFileCancel(key);
}

void Application::AddWriteFileError(const Json::Value& user_description, const QString& key,
                                    const QString& status) {
  VLOG(kLogVerbose) << "Application: error writing file in chat";
  sessionTab_->AddWriteFileError(user_description, key, status);
}

void Application::AddWriteProcessValidate(const Json::Value& user_description, const QString& key,
                                          qulonglong position) {
  VLOG(kLogVerbose) << "Application: progress of writing a file in chat";
  sessionTab_->AddWriteProcessValidate(user_description, key, position);
}

void Application::AudioInputState(const QString& session_token, const QString& state) {
  VLOG(kLogVerbose) << "Application: state of audio " << state.toStdString();
  sessionTab_->AudioInputState(session_token, state);
}

void Application::ChangeInputTokenOwner(const QString& session_token, bool token_moving) {
  VLOG(kLogVerbose) << "Application: token changes owner";
  sessionTab_->ChangeInputTokenOwner(session_token, token_moving);
}

void Application::ChangePrivileges(const QString& session_token, const QString& privilege) {
  VLOG(kLogVerbose) << "Application: change of privilege to " << privilege.toStdString();
  sessionTab_->ChangePrivileges(session_token, privilege);
}

void Application::ChangeUserName(const QString& session_token, const QString& new_username) {
  VLOG(kLogVerbose) << "Application: change of user name to " << new_username.toStdString();
  sessionTab_->ChangeUserName(session_token, new_username);
}

void Application::ClearChatMessage() {
  VLOG(kLogVerbose) << "Application: clearing the  chat";
  sessionTab_->ClearChatPanel();
}

void Application::EnablePeerIceStatistics(const QString& session_token, bool enabled) {
  VLOG(kLogVerbose) << "Application: enable peer " << session_token.toStdString()
                    << " ice statistics: " << Bit(enabled);
  sessionTab_->EnablePeerIceStatistics(session_token, enabled);
}

void Application::DurationSession(const Json::Value& duration) {
  sessionTab_->SetSessionDuration(duration);
  panelSelector_->SetSessionDuration(duration);
  ratingWidget_->KeepSessionDuration(JsonMembers(duration).QStringOf("duration"));
}

void Application::EndSession(bool is_in_call) {
  VLOG(kLogInfo) << "Application: end session and quit velnor is " << Bit(is_in_call);
  contactTab_->EndSessionHost();
  emit OutEndSessionSignal(is_in_call);
}

void Application::InShowSessionRecordingFinished() {
  QWidget* current = tabsStack_->currentWidget();
  // The record page returns to a tab; another page (rating, transcript) keeps its own return.
  if (current == contactTab_ || current == sessionTab_) previousTab_ = current;
  tabsStack_->setCurrentWidget(sessionRecordFinishedTab_);
  ShowApplicationPanel(std::string());
}

void Application::InPresenters(const QMap<QString, bool>& presenters,
                               const QMap<QString, QString>& extra_titles) {
  sessionTab_->SetPresenters(presenters, extra_titles);
}

void Application::InStatusSessionBar(const Json::Value& status_session_bar) {
  sessionTab_->InStatusSessionBar(status_session_bar);
}

// ---- Flags and identity ----

void Application::InitUserNameLocalUser(const QString& username) {
  VLOG(kLogVerbose) << "Application: initialization of the local user name "
                    << username.toStdString();
  emit OutInitUserNameLocalUserSignal(username);
}

void Application::InvitationListRemove(const QString& token) {
  VLOG(kLogVerbose) << "Application: deleting an invitation from the contact list";
  Json::Value removal(Json::objectValue);
  removal["type"] = "remove";
  removal["token"] = token.toStdString();
  emit InMessageInvitationSignal(removal);
}

void Application::IsSaas(bool is_saas) {
  VLOG(kLogInfo) << "Application: is saas " << Bit(is_saas);
  isSaas_ = is_saas;
  statusProfileWidget_->SetAccountDashboardEnabled(is_saas || accountDashboardEnabled_);
  newsCard_->SetFeedbackEnabled(is_saas);
}

void Application::InSwappingStateSignal(bool swapping_state) {
  swappingState_ = swapping_state;
}

// ---- Notices ----

void Application::AudioInputDeviceError() {
  NotificationManager::Instance()->ShowNotification(
      tr("Audio error"),
      tr("Velnor failed to initialize the current audio input device. Audio input will be "
         "disabled."));
}

void Application::AudioOutputDeviceError() {
  NotificationManager::Instance()->ShowNotification(
      tr("Audio error"),
      tr("Velnor failed to initialize the current audio output device. Audio output will be "
         "disabled."));
}

void Application::AudioInputDeviceFallbackedToSameAsSystem() {
  NotificationManager::Instance()->ShowNotification(
      tr("Audio error"),
      tr("The current audio input device is unavailable. Audio input fell back to the system "
         "default."));
}

void Application::AudioOutputDeviceFallbackedToSameAsSystem() {
  NotificationManager::Instance()->ShowNotification(
      tr("Audio error"),
      tr("The current audio output device is unavailable. Audio output fell back to the system "
         "default."));
}

void Application::AudioResamplerInitError(const QString& role) {
  QString text;
  if (role == QLatin1String("both")) {
    text =
        tr("Velnor failed to initialize an internal audio module. Audio will be discarded "
           "from the session record.");
  } else if (role == QLatin1String("render")) {
    text =
        tr("Velnor failed to initialize an internal audio module. Output audio will be "
           "discarded from the session record.");
  } else if (role == QLatin1String("record")) {
    text =
        tr("Velnor failed to initialize an internal audio module. Input audio will be "
           "discarded from the session record.");
  } else {
    return;
  }
  NotificationManager::Instance()->ShowNotification(tr("Audio error"), text);
}

void Application::InShowNotification(const QString& subtitle, const QString& message,
                                     bool always_show) {
  if (always_show) {
    NotificationManager::Instance()->ShowNotification(subtitle, message);
  } else {
    NotificationManager::Instance()->NotifyIfHidden(subtitle, message);
  }
}

// ---- The settings dialog ----

ConfigurationDialog* Application::SettingsDialog() {
  if (configurationDialog_) return configurationDialog_;
  VLOG(kLogInfo) << "Application: building the settings dialog";
  auto* dialog = new ConfigurationDialog(this);
  configurationDialog_ = dialog;
  using D = ConfigurationDialog;
  connect(dialog, &D::OutSaveConfigurationSignal, this, &A::OutSaveConfigurationSignal);
  connect(dialog, &D::OutSaveInputAudioConfigurationSignal, this,
          &A::OutSaveInputAudioConfigurationSignal);
  connect(dialog, &D::OutSaveOutputAudioConfigurationSignal, this,
          &A::OutSaveOutputAudioConfigurationSignal);
  connect(dialog, &D::OutSaveWebcamConfigurationSignal, this, &A::OutSaveWebcamConfigurationSignal);
  connect(dialog, &D::OutSaveWebcamBackgroundConfigurationSignal, this,
          &A::OutSaveWebcamBackgroundConfigurationSignal);
  connect(dialog, &D::OutChangePasswordSignal, this, &A::OutChangePasswordSignal);
  connect(dialog, &D::OutChangePasswordAdminSignal, this, &A::OutChangePasswordAdminSignal);
  connect(dialog, &D::OutUnsetPasswordSignal, this, &A::OutUnsetPasswordSignal);
  connect(dialog, &D::OutUnsetAdminPasswordSignal, this, &A::OutUnsetAdminPasswordSignal);
  connect(dialog, &D::OutGetAudioDevicesSignal, this, &A::OutGetAudioDevicesSignal);
  connect(dialog, &D::OutSaveLaunchAsServiceSignal, this, &A::OutSaveLaunchAsServiceSignal);
  connect(dialog, &D::OutRestartApplicationSignal, this, &A::OutRestartApplicationSignal);
  connect(dialog, &D::OutRestoreDefaultsShortcutsSignal, this,
          &A::OutRestoreDefaultsShortcutsSignal);
  connect(dialog, &D::OutAudioInputDeviceFallbackedToSameAsSystemSignal, this,
          &A::AudioInputDeviceFallbackedToSameAsSystem);
  connect(dialog, &D::OutAudioOutputDeviceFallbackedToSameAsSystemSignal, this,
          &A::AudioOutputDeviceFallbackedToSameAsSystem);
  connect(dialog, &D::OutWebcamDeviceFallbackedToNone, this, &A::WebcamDeviceFallbackedToNone);
  connect(dialog, &D::OutDeviceCheckSignal, this, [this] {
    configurationDialog_->close();
    DeviceCheckShow();
  });
  ReplayConfiguration(dialog);
  dialog->SetRemoteDesktopEnabled(remoteDesktopEnabled_);
  dialog->SetSentryCanBeEnabled(sentryCanBeEnabled_);
  if (audioDevicesKnown_) dialog->AudioDevices(inputAudioDevices_, outputAudioDevices_, alsaAdm_);
  if (vuMeterDeviceKnown_) {
    dialog->SetVuMeterAudioInputDevice(vuMeterDeviceGuid_, vuMeterDeviceName_, vuMeterNeedRestart_);
  }
  return dialog;
}

void Application::OpenSettingsDialog(const char* tab_log, void (ConfigurationDialog::*select)()) {
  VLOG(kLogVerbose) << "Application: show settings dialog" << tab_log;
  ConfigurationDialog* dialog = SettingsDialog();
  dialog->Init();
  if (select) (dialog->*select)();
  dialog->Show();
}

void Application::ConfigurationDialogShow() {
  OpenSettingsDialog("", nullptr);
}

void Application::ConfigurationDialogShowVideo() {
  OpenSettingsDialog(", video tab", &ConfigurationDialog::ShowVideoTab);
}

void Application::ConfigurationDialogShowCaptions() {
  OpenSettingsDialog(", captions tab", &ConfigurationDialog::ShowCaptionsTab);
}

void Application::ConfigurationDialogShowPrivateApps() {
  OpenSettingsDialog(", private apps tab", &ConfigurationDialog::ShowPrivateAppsTab);
}

void Application::ConfigurationDialogShowAdvanced() {
  OpenSettingsDialog(", advanced tab", &ConfigurationDialog::ShowAdvancedTab);
}

void Application::ClosePreferencesWindow() {
  VLOG(kLogInfo) << "Closing preferences window since we are swaping host->nc or nc->nc";
  if (configurationDialog_) configurationDialog_->close();
}

void Application::Back() {
  QWidget* current = stack_->currentWidget();
  if (current != enterpriseProfileWidget_ && (!menuWidget_ || current != menuWidget_)) return;
  // The page that was left for the menu or the profile page; the signed-in panel when unknown.
  stack_->setCurrentWidget(pageBeforeMenu_ ? pageBeforeMenu_ : signedInPanel_);
  pageBeforeMenu_ = nullptr;
}

void Application::EmojiPickerTriggered() {
  OpenSystemEmojiPanel();
}
