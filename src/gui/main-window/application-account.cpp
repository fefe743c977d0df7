// The account's statuses as the main window follows them: sign-in and sign-out, the user's
// data, account pages opened with a one-time token, maintenance, a rejected version and a server
// that goes away.
#include <QAction>
#include <QDesktopServices>
#include <QPointer>
#include <QUrl>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/capture/sharing-model.h"
#include "gui/contact-list/contact-tab-widget.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/main-window/application.h"
#include "gui/main-window/panel-selector-widget.h"
#include "gui/main-window/rating-widget.h"
#include "gui/main/news-card.h"
#include "gui/main/rejected-version-tab-widget.h"
#include "gui/settings/configuration-dialog.h"
#include "gui/signin/connection-widget.h"
#include "gui/toolkit/avatar-manager.h"
#include "gui/toolkit/excluded-from-capture.h"
#include "gui/toolkit/notification-manager.h"

namespace {

// Pages named by the server or the core open in the browser only as web pages: any other scheme
// could start a local program. The log names the host alone, the query may carry a token.
bool OpenWebPage(const QUrl& url) {
  const QString scheme = url.scheme();
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
      url.host().isEmpty()) {
    VLOG(kLogError) << "Application: refused to open a page that is not an http or https address";
    return false;
  }
  VLOG(kLogInfo) << "Application: opening a page of " << url.host().toStdString();
  if (!QDesktopServices::openUrl(url)) {
    VLOG(kLogError) << "Application: the browser did not open the page";
    return false;
  }
  return true;
}

// The account page at `path` of the configured server, signed in with the one-time token.
void OpenAccountPage(const char* path, const std::string& token) {
  const QString server =
      QString::fromStdString(ConfigManager::Instance()->TextSetting("server", "url"));
  QUrl url(server + QLatin1String(path), QUrl::TolerantMode);
  // Encoded here, so that a token holding '&', '=' or '#' stays one value.
  url.setQuery(QStringLiteral("auth-token=") +
               QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(token))));
  OpenWebPage(url);
}

}  // namespace

void Application::WireAccount() {
  // After the presence, the pages and the tabs: they hear a status before the window acts on it.
  connect(this, &Application::InConnectionStatusSignal, this, &Application::InConnectionStatus);
}

void Application::InConnectionStatus(const QString& status, const Json::Value& data) {
  const JsonMembers members(data);
  if (status == "signin" && !pendingServerUrl_.isEmpty()) ApplyPendingServer();
  if (status == "get_auth_token") {
    const std::string action = members.String("action", "");
    if (action == "manage_account") {
      VLOG(kLogInfo) << "Application: InConnectionStatus auth token manage account";
      OpenAccountPage("/account", members.Text("token", ""));
    } else if (action == "schedule_meeting") {
      OpenAccountPage("/account/meeting", members.Text("token", ""));
    }
  }
  if (status == "server_not_available") checkUpdatesAction_->setVisible(false);
  if (status == "create_instant_meeting") InstantMeetingCreated(data);
  if (status == "schedule_meeting") {
    const std::string answer = members.Text("status", "");
    const std::optional<std::string> url = members.String("url");
    bool opened = false;
    if (answer == "ok" && url) {
      opened = OpenWebPage(QUrl(QString::fromStdString(*url), QUrl::StrictMode));
    } else {
      VLOG(kLogError) << "Application: could not schedule a meeting, status " << answer;
    }
    if (!opened) {
      NotificationManager::Instance()->ShowNotification(
          tr("Meeting scheduling"),
          tr("Velnor could not open the meeting scheduling page. Please try again later."));
    }
  }
}

void Application::ConnectionDialogShow(bool /*is_failed*/) {
  ConnectionDialogShow();
}

void Application::ConnectionDialogShow() {
  VLOG(kLogVerbose) << "Application: show connection dialog";
  if (configurationDialog_) configurationDialog_->close();
  stack_->setCurrentWidget(connection_);
}

void Application::ConnectionError() {
  VLOG(kLogError) << "Application: connexion error";
  stack_->setCurrentWidget(connection_);
}

void Application::GetUserDataFromSignalingServer() {
  userDataReceived_ = true;
  remoteDesktopAction_->setVisible(remoteDesktopEnabled_);
  stack_->setCurrentWidget(signedInPanel_);
  connection_->StopLoading();
  sessionTab_->Initialize();
  contactTab_->Init();
  // The avatar's presence dot shows the account's status once the core has answered.
  PresenceState::Instance()->OutGetUserStatus();
  // The configuration, with the news already acknowledged, is known by the time anyone is
  // signed in; the card had nothing to go by before.
  newsCard_->Refresh();
}

void Application::InVNVersionRejected(bool is_saas) {
  VLOG(kLogInfo) << "Application: version rejected";
  rejectedVersionTab_->InIsSaas(is_saas);
  remoteDesktopAction_->setVisible(false);
  panelSelector_->UpdateForCallState(2);
  stack_->setCurrentWidget(signedInPanel_);
  connection_->StopLoading();
  tabsStack_->setCurrentWidget(rejectedVersionTab_);
  sessionTab_->ClearChatMessages();
  contactTab_->Reset();
}

void Application::SignIn() {
  userDataReceived_ = false;
  if (stack_->currentWidget() != connection_) stack_->setCurrentWidget(connection_);
  SharePrimaryScreen();
  remoteDesktopAction_->setVisible(false);
}

void Application::SignOutSessionRequest() {
  VLOG(kLogInfo) << "Application: user signout";
  contactListRetrieved_ = false;
  userDataReceived_ = false;
  ForgetSignedInUser();
  if (tabsStack_->currentWidget() == ratingWidget_) ReturnToPreviousTab();
  if (stack_->currentWidget() != connection_) stack_->setCurrentWidget(connection_);
  connection_->SignOut();
}

void Application::Maintenance(const Json::Value& data) {
  userDataReceived_ = false;
  Maintenance(JsonMembers(data).QStringOf("message"));
  SharePrimaryScreen();
}

void Application::Maintenance(const QString& message) {
  VLOG(kLogInfo) << "Application: receipt of a maintenance message " << message.toStdString();
  if (!maintenanceBox_) {
    VLOG(kLogInfo) << "Application: building the maintenance dialog";
    maintenanceBox_ = new ExcludedFromCaptureQMessageBox(
        QMessageBox::Information, tr("Maintenance"), QString(), QMessageBox::Close, this,
        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    // The server's words, shown as they are; the tray menu stays usable meanwhile.
    maintenanceBox_->setTextFormat(Qt::PlainText);
    maintenanceBox_->setWindowModality(Qt::WindowModal);
  }
  // One notice at a time.
  if (maintenanceBox_->isVisible()) return;
  maintenanceBox_->setText(
      message.isEmpty()
          ? tr("Velnor is currently undergoing maintenance, you will be disconnected.\nThank you "
               "for your patience and understanding.")
          : message);
  const QPointer<Application> alive(this);
  maintenanceBox_->exec();
  // The window may have gone while the box waited (the client quitting).
  if (!alive) return;
  emit OutConnectionStatusSignal(QStringLiteral("signout"), Json::Value());
}

void Application::ServerNotAvailable(const QString& state) {
  if (state == "server_not_available_and_in_call_state_none") {
    VLOG(kLogInfo) << "Application: server not available and in call state none";
    remoteDesktopAction_->setVisible(false);
    userDataReceived_ = false;
    if (stack_->currentWidget() != connection_) stack_->setCurrentWidget(connection_);
    ForgetSignedInUser();
    emit OutEndSessionSignal(false);
    SharePrimaryScreen();
    return;
  }
  if (state == "server_not_available_and_in_call_state_native_client" ||
      state == "server_not_available_and_in_call_state_host") {
    VLOG(kLogInfo) << "Application: server not available and in call state native client";
    remoteDesktopAction_->setVisible(false);
    userDataReceived_ = false;
  } else if (state != "server_is_available") {
    return;
  }
  panelSelector_->SetServerAvailability(state);
  contactTab_->SetServerAvailability(state);
}

void Application::ForgetSignedInUser() {
  PresenceState::Instance()->ResetProfile();
  AvatarManager::Instance()->ClearCache();
  sessionTab_->ClearChatMessages();
  contactTab_->Reset();
}

void Application::SharePrimaryScreen() {
  // Absent only in tests that build the window without the sharing model.
  if (sharedResourceManager_) sharedResourceManager_->SwitchToSharePrimaryScreen();
}
