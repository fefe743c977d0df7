// The main window's receivers of the core's session events. Until the session tab exists they
// log what arrives; the participants are counted, since that count makes a session active.
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-frame.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/main-window/application.h"
#include "gui/main-window/panel-selector-widget.h"
#include "gui/main-window/rating-widget.h"
#include "gui/main/news-card.h"

namespace {

const char* Bit(bool value) {
  return value ? "1" : "0";
}

}  // namespace

void Application::AudioInputDeviceError() {
  VLOG(kLogVerbose) << "Application: audio input device error";
}

void Application::AudioOutputDeviceError() {
  VLOG(kLogVerbose) << "Application: audio output device error";
}

void Application::AudioResamplerInitError(const QString& role) {
  VLOG(kLogVerbose) << "Application: audio resampler error " << role.toStdString();
}

void Application::InStatusSessionBar(const Json::Value& status_session_bar) {
  VLOG(kLogVerbose) << "Application: session bar status " << WriteCompactJson(status_session_bar);
}

void Application::InShowNotification(const QString& subtitle, const QString& message,
                                     bool always_show) {
  VLOG(kLogVerbose) << "Application: notification " << subtitle.toStdString() << ": "
                    << message.toStdString() << " " << Bit(always_show);
}

void Application::InShowSessionRecordingFinished() {
  VLOG(kLogVerbose) << "Application: session recording finished";
}

void Application::InSwappingStateSignal(bool value) {
  VLOG(kLogVerbose) << "Application: swapping state " << Bit(value);
}

void Application::ConfigurationDialogShow() {
  VLOG(kLogVerbose) << "Application: show preferences";
}

void Application::ConfigurationDialogShowVideo() {
  VLOG(kLogVerbose) << "Application: show video preferences";
}

void Application::ConfigurationDialogShowAdvanced() {
  VLOG(kLogVerbose) << "Application: show advanced preferences";
}

void Application::ConfigurationDialogShowPrivateApps() {
  VLOG(kLogVerbose) << "Application: show private apps preferences";
}

void Application::ConfigurationDialogShowCaptions() {
  VLOG(kLogVerbose) << "Application: show captions preferences";
}

void Application::InPresenters(const QMap<QString, bool>& presenters,
                               const QMap<QString, QString>& extra_titles) {
  VLOG(kLogVerbose) << "Application: presenters " << presenters.size() << ", extra shares "
                    << extra_titles.size();
}

void Application::AddRemoteUser(const Json::Value& user_description) {
  VLOG(kLogVerbose) << "Application: add remote user "
                    << JsonMembers(user_description).String("session_token", "");
  // The session tab keeps the participants and the presence's count with them.
  sessionTab_->AddRemoteUser(user_description);
}

void Application::ChangeUserName(const QString& session_token, const QString& new_username) {
  VLOG(kLogVerbose) << "Application: change user name " << session_token.toStdString() << " "
                    << new_username.toStdString();
}

void Application::ChangePrivileges(const QString& session_token, const QString& privilege) {
  VLOG(kLogVerbose) << "Application: change privileges " << session_token.toStdString() << " "
                    << privilege.toStdString();
}

void Application::AudioInputState(const QString& session_token, const QString& state) {
  VLOG(kLogVerbose) << "Application: audio input state " << session_token.toStdString() << " "
                    << state.toStdString();
}

void Application::EnablePeerIceStatistics(const QString& session_token, bool enabled) {
  VLOG(kLogVerbose) << "Application: peer ice statistics " << session_token.toStdString() << " "
                    << Bit(enabled);
}

void Application::ChangeInputTokenOwner(const QString& session_token, bool token_moving) {
  VLOG(kLogVerbose) << "Application: input token owner " << session_token.toStdString() << " "
                    << Bit(token_moving);
}

void Application::AddChatMessage(const Json::Value& user_description, const Json::Value& message,
                                 bool init) {
  VLOG(kLogVerbose) << "Application: chat message from "
                    << JsonMembers(user_description).String("session_token", "") << " "
                    << WriteCompactJson(message) << " init " << Bit(init);
}

void Application::AddValidateUploadFile(const Json::Value& user_description, const QString& key,
                                        const QString& file_path, const QString& file_name,
                                        const QString& /*file_extension*/,
                                        const QString& /*file_type_mime*/, qulonglong file_size,
                                        bool init) {
  VLOG(kLogVerbose) << "Application: upload to validate from "
                    << JsonMembers(user_description).String("session_token", "") << " "
                    << key.toStdString() << " " << file_path.toStdString() << " "
                    << file_name.toStdString() << " " << file_size << " init " << Bit(init);
}

void Application::AddDownloadableFile(const Json::Value& user_description, const QString& key,
                                      const QString& file_path, const QString& file_name,
                                      const QString& /*file_extension*/,
                                      const QString& /*file_type_mime*/, qulonglong file_size,
                                      bool init) {
  VLOG(kLogVerbose) << "Application: downloadable file from "
                    << JsonMembers(user_description).String("session_token", "") << " "
                    << key.toStdString() << " " << file_path.toStdString() << " "
                    << file_name.toStdString() << " " << file_size << " init " << Bit(init);
}

void Application::AddWriteFileError(const Json::Value& user_description, const QString& key,
                                    const QString& status) {
  VLOG(kLogVerbose) << "Application: write file error from "
                    << JsonMembers(user_description).String("session_token", "") << " "
                    << key.toStdString() << " " << status.toStdString();
}

void Application::AddReadFileError(const Json::Value& user_description, const QString& key,
                                   const QString& status) {
  VLOG(kLogVerbose) << "Application: read file error from "
                    << JsonMembers(user_description).String("session_token", "") << " "
                    << key.toStdString() << " " << status.toStdString();
}

void Application::AddWriteFileCancel(const QString& key) {
  VLOG(kLogVerbose) << "Application: download cancelled " << key.toStdString();
}

void Application::AddReadFileCancel(const QString& key) {
  VLOG(kLogVerbose) << "Application: upload cancelled " << key.toStdString();
}

void Application::AddWriteProcessValidate(const Json::Value& user_description, const QString& key,
                                          qulonglong position) {
  VLOG(kLogVerbose) << "Application: write progress from "
                    << JsonMembers(user_description).String("session_token", "") << " "
                    << key.toStdString() << " " << position;
}

void Application::ClearChatMessage() {
  VLOG(kLogVerbose) << "Application: chat cleared";
}

void Application::InitUserNameLocalUser(const QString& username) {
  VLOG(kLogVerbose) << "Application: local user name " << username.toStdString();
}

void Application::ClosePreferencesWindow() {
  VLOG(kLogVerbose) << "Application: close preferences";
}

void Application::IsSaas(bool is_saas) {
  VLOG(kLogInfo) << "Application: is saas " << (is_saas ? 1 : 0);
  isSaas_ = is_saas;
  newsCard_->SetFeedbackEnabled(is_saas);
}

void Application::DurationSession(const Json::Value& duration) {
  panelSelector_->SetSessionDuration(duration);
  ratingWidget_->KeepSessionDuration(JsonMembers(duration).QStringOf("duration"));
}

void Application::Back() {
  stack_->setCurrentWidget(pageBeforeMenu_ ? pageBeforeMenu_ : signedInPanel_);
  pageBeforeMenu_ = nullptr;
}

void Application::WireRelays() {}

ConfigurationDialog* Application::SettingsDialog() {
  return configurationDialog_;
}

void Application::ActiveMicroOfLocalUser() {}

void Application::EndSession(bool is_in_call) {
  emit OutEndSessionSignal(is_in_call);
}

void Application::InvitationListRemove(const QString& /*token*/) {}

void Application::AudioInputDeviceFallbackedToSameAsSystem() {}

void Application::AudioOutputDeviceFallbackedToSameAsSystem() {}
