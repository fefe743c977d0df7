// The menu page, the settings values kept for the settings dialog, and the slots that only pass
// something on.
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-frame.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/main-window/application.h"
#include "gui/main/news-card.h"

namespace {

[[maybe_unused]] const char* Bit(bool value) {
  return value ? "1" : "0";
}

}  // namespace

MenuWidget* Application::ShowMenuPage() {
  return menuWidget_;
}

MenuWidget* Application::MenuPage() {
  return menuWidget_;
}

QWidget* Application::FloatingSessionBarWindow() const {
  return nullptr;
}

void Application::NotificationUpdateClicked() {}

void Application::SetUpdateStatus(const QString& /*text*/) {}

void Application::MenuIgnoreReleaseVersion(const QString& release_version) {
  ignoredReleaseVersion_ = release_version;
}

void Application::SettingsAudioDevices(const QMap<QString, QString>& /*input_audio_devices*/,
                                       const QMap<QString, QString>& /*output_audio_devices*/,
                                       bool /*alsa_adm*/) {}

void Application::SettingsVuMeterAudioInputDevice(const QString& /*guid*/, const QString& /*name*/,
                                                  bool /*need_restart*/) {}

void Application::SettingsInputVuMeter(float /*value*/) {}

void Application::SettingsSentryCanBeEnabled(bool /*can_enable*/) {}

void Application::SettingsConfigManagerError() {}

void Application::SettingsConfigManagerOk() {}

void Application::WebcamDeviceFallbackedToNone() {}

void Application::OutSetWebcamMuted(bool /*muted*/) {}

void Application::OnShowVideoWindow(bool /*show*/) {}

void Application::OnWebcamWindowClosed() {}

void Application::ReceivedFilesPath(const QString& /*received_files_path*/) {}

void Application::SessionRecordsPath(const QString& /*session_records_path*/) {}

void Application::ReportIssueShow() {
  VLOG(kLogVerbose) << "Application: show report issue";
}

void Application::RemoteDesktopShow() {
  VLOG(kLogVerbose) << "Application: show remote desktop";
}

// The menu pages come with their own widget; until then each entry says what was asked.
void Application::UpdateShow() {
  VLOG(kLogVerbose) << "Application: show update page";
}

void Application::OpenFeedbackPlatform() {
  VLOG(kLogVerbose) << "Application: open feedback";
}

void Application::SquirrelUpdateIsAvailable() {
  VLOG(kLogVerbose) << "Application: an update is available";
}

void Application::RemoveRemoteUser(const Json::Value& user_description) {
  VLOG(kLogVerbose) << "Application: remove remote user "
                    << JsonMembers(user_description).String("session_token", "");
  sessionTab_->RemoveRemoteUser(user_description);
}

void Application::UpdateNetworkStatus(const QString& session_token, const Json::Value& data) {
  VLOG(kLogVerbose) << "Application: network status " << session_token.toStdString() << " "
                    << WriteCompactJson(data);
}

void Application::OldInputToken(const QString& session_token) {
  VLOG(kLogVerbose) << "Application: old input token " << session_token.toStdString();
}

void Application::SetRemoteDesktopEnabled(bool enabled) {
  VLOG(kLogVerbose) << "Application: remote desktop enabled " << Bit(enabled);
}

void Application::SetAccountDashboardEnabled(bool enabled) {
  VLOG(kLogVerbose) << "Application: account dashboard enabled " << Bit(enabled);
}

void Application::SettingsConfigurationUpdated(const Json::Value& /*configuration*/) {
  newsCard_->Refresh();
}
