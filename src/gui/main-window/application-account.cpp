// The account's statuses as the main window follows them: sign-in and sign-out, the user's
// data, maintenance, a rejected version and a server that goes away.
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-frame.h"
#include "gui/main-window/application.h"
#include "gui/main/news-card.h"
#include "gui/signin/connection-widget.h"

namespace {

[[maybe_unused]] const char* Bit(bool value) {
  return value ? "1" : "0";
}

}  // namespace

void Application::WireAccount() {}

void Application::InConnectionStatus(const QString& status, const Json::Value& /*data*/) {
  VLOG(kLogVerbose) << "Application: connection status " << status.toStdString();
}

void Application::ConnectionDialogShow(bool /*is_failed*/) {
  ConnectionDialogShow();
}

void Application::ConnectionDialogShow() {
  stack_->setCurrentWidget(connection_);
}

void Application::ConnectionError() {
  stack_->setCurrentWidget(connection_);
}

void Application::SignIn() {
  stack_->setCurrentWidget(connection_);
}

void Application::SignOutSessionRequest() {
  VLOG(kLogInfo) << "Application: user signout";
  stack_->setCurrentWidget(connection_);
  connection_->SignOut();
}

void Application::GetUserDataFromSignalingServer() {
  stack_->setCurrentWidget(signedInPanel_);
  connection_->StopLoading();
  // The configuration, with the news already acknowledged, is known by the time anyone is
  // signed in; the card had nothing to go by before.
  newsCard_->Refresh();
}

void Application::Maintenance(const QString& message) {
  VLOG(kLogVerbose) << "Application: maintenance " << message.toStdString();
}

void Application::Maintenance(const Json::Value& message) {
  VLOG(kLogVerbose) << "Application: maintenance " << WriteCompactJson(message);
}

void Application::ServerNotAvailable(const QString& state) {
  VLOG(kLogVerbose) << "Application: server not available " << state.toStdString();
}

void Application::InVNVersionRejected(bool is_saas) {
  VLOG(kLogVerbose) << "Application: version rejected " << Bit(is_saas);
}
