// The account's statuses as the main window follows them: sign-in and sign-out, the user's
// data, maintenance, a rejected version and a server that goes away. The answers its meetings
// wait for go on to them.
#include <QAction>
#include <QPointer>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/capture/sharing-model.h"
#include "gui/contact-list/contact-tab-widget.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/main-window/application.h"
#include "gui/main-window/link-commands.h"
#include "gui/main-window/meeting-flow.h"
#include "gui/main-window/panel-selector-widget.h"
#include "gui/main-window/rating-widget.h"
#include "gui/main-window/settings-hand-over.h"
#include "gui/main/news-card.h"
#include "gui/main/rejected-version-tab-widget.h"
#include "gui/settings/configuration-dialog.h"
#include "gui/signin/connection-widget.h"
#include "gui/toolkit/avatar-manager.h"
#include "gui/toolkit/excluded-from-capture.h"

void Application::InConnectionStatus(const QString& status, const Json::Value& data) {
  if (status == "signin" && commands_->HasPendingServer()) commands_->ApplyPendingServer();
  if (status == "server_not_available") checkUpdatesAction_->setVisible(false);
  meetings_->InConnectionStatus(status, data);
}

void Application::ConnectionDialogShow(bool /*is_failed*/) {
  ConnectionDialogShow();
}

void Application::ConnectionDialogShow() {
  VLOG(kLogVerbose) << "Application: show connection dialog";
  if (settings_->Dialog()) settings_->Dialog()->close();
  stack_->setCurrentWidget(connection_);
}

void Application::ConnectionError() {
  VLOG(kLogError) << "Application: connexion error";
  stack_->setCurrentWidget(connection_);
}

void Application::GetUserDataFromSignalingServer() {
  commands_->SetUserDataReceived(true);
  remoteDesktopAction_->setVisible(settings_->RemoteDesktopEnabled());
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
  commands_->SetUserDataReceived(false);
  if (stack_->currentWidget() != connection_) stack_->setCurrentWidget(connection_);
  SharePrimaryScreen();
  remoteDesktopAction_->setVisible(false);
}

void Application::SignOutSessionRequest() {
  VLOG(kLogInfo) << "Application: user signout";
  commands_->ForgetContactList();
  commands_->SetUserDataReceived(false);
  ForgetSignedInUser();
  if (tabsStack_->currentWidget() == ratingWidget_) ReturnToPreviousTab();
  if (stack_->currentWidget() != connection_) stack_->setCurrentWidget(connection_);
  connection_->SignOut();
}

void Application::Maintenance(const Json::Value& data) {
  commands_->SetUserDataReceived(false);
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
    commands_->SetUserDataReceived(false);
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
    commands_->SetUserDataReceived(false);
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
