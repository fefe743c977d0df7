// The session's participants, their relays to the main window and the viewer's start-up state.
#include "common/foundation/ipc-client.h"
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-frame.h"
#include "common/foundation/pipe-names.h"
#include "gui/account/profile-manager.h"
#include "gui/main-window/application.h"
#include "gui/overlays/annotation-overlay.h"
#include "gui/overlays/mouse-widget-manager.h"
#include "gui/shell/ui-input-controller.h"
#include "gui/viewer-app/client-application.h"

namespace {

QString TokenOf(const Json::Value& description) {
  return JsonMembers(description).QStringOf("session_token");
}

}  // namespace

Json::Value UiInputController::GetUserDescription(QString session_token) const {
  VLOG(kLogVerbose) << "UiInputController: return user description";
  if (!usersList_.isArray()) return Json::Value();
  for (const Json::Value& description : usersList_) {
    if (TokenOf(description) == session_token) return description;
  }
  return Json::Value();
}

void UiInputController::RemoveUserDescription(QString session_token) {
  VLOG(kLogVerbose) << "UiInputController: remove user description";
  if (!usersList_.isArray()) return;
  Json::Value kept(Json::arrayValue);
  for (const Json::Value& description : usersList_) {
    if (TokenOf(description) != session_token) kept.append(description);
  }
  usersList_ = kept;
}

void UiInputController::AddRemoteUser(Json::Value user_description) {
  const JsonMembers user(user_description);
  VLOG(kLogInfo) << "UiInputController: add remote user " << user.String("username", "");
  const QString token = TokenOf(user_description);
  // A description without a token could never be removed again.
  if (token.isEmpty()) {
    VLOG(kLogError) << "UiInputController: a remote user without a session token is refused";
    return;
  }
  if (!GetUserDescription(token).isNull()) return;
  if (!usersList_.isArray()) usersList_ = Json::Value(Json::arrayValue);
  usersList_.append(user_description);
  if (user.String("connection_type", "") != "local") {
    parts_.mainWindow->AddRemoteUser(user_description);
  }
  const QColor colour(user.QStringOf("color"));
  parts_.mice->AddMouseWidget(token, user.QStringOf("username"), colour,
                              user.String("privileges", "") == "spectator");
  for (AnnotationOverlay* overlay : AllOverlays()) overlay->AddWidget(token, colour);
}

void UiInputController::RemoveRemoteUser(QString session_token) {
  VLOG(kLogInfo) << "UiInputController: remove remote user " << session_token.toStdString();
  ForgetPeerStream(session_token);
  const Json::Value description = GetUserDescription(session_token);
  if (description.isNull()) return;
  parts_.mice->RemoveMouseWidget(session_token);
  for (AnnotationOverlay* overlay : AllOverlays()) overlay->RemoveWidget(session_token);
  parts_.mainWindow->RemoveRemoteUser(description);
  RemoveUserDescription(TokenOf(description));
}

void UiInputController::RemoveAllRemoteUsers() {
  VLOG(kLogInfo) << "UiInputController: remove all remote users";
  while (usersList_.isArray() && !usersList_.empty()) {
    const QString token = TokenOf(usersList_[0]);
    const Json::ArrayIndex before = usersList_.size();
    RemoveRemoteUser(token);
    // An entry whose token does not read back would stay for ever.
    if (usersList_.size() == before) usersList_.removeIndex(0, nullptr);
  }
}

void UiInputController::RemoveAllRemoteUsersExceptLocalUser() {
  VLOG(kLogInfo) << "UiInputController: remove all remote users except local user";
  const Json::Value users = usersList_;
  if (!users.isArray()) return;
  for (int i = static_cast<int>(users.size()) - 1; i >= 0; --i) {
    const QString token = TokenOf(users[i]);
    if (token != MouseWidgetManager::kLocalToken) RemoveRemoteUser(token);
  }
}

void UiInputController::ChangeUsername(QString session_token, QString new_username) {
  VLOG(kLogVerbose) << "UiInputController: change username " << session_token.toStdString()
                    << " to " << new_username.toStdString();
  if (GetUserDescription(session_token).isNull()) return;
  parts_.mainWindow->ChangeUserName(session_token, new_username);
  parts_.mice->ChangeUsername(session_token, new_username);
  // The list follows renames, as the participant records do: later lookups see the new name.
  for (Json::Value& description : usersList_) {
    if (TokenOf(description) == session_token) description["username"] = new_username.toStdString();
  }
}

void UiInputController::ChangePrivileges(QString session_token, QString privilege) {
  VLOG(kLogInfo) << "UiInputController: change privileges to " << privilege.toStdString();
  if (GetUserDescription(session_token).isNull()) return;
  parts_.mainWindow->ChangePrivileges(session_token, privilege);
  parts_.mice->SetUserCursorHidden(session_token, privilege == "spectator");
  for (Json::Value& description : usersList_) {
    if (TokenOf(description) == session_token) description["privileges"] = privilege.toStdString();
  }
}

void UiInputController::AudioInputState(QString session_token, QString state) {
  VLOG(kLogVerbose) << "UiInputController: receive audio input state " << state.toStdString();
  parts_.mainWindow->AudioInputState(session_token, state);
}

void UiInputController::EnablePeerIceStatistics(QString session_token, bool enabled) {
  VLOG(kLogInfo) << "UiInputController: enable peer " << session_token.toStdString()
                 << " ice statistics " << (enabled ? 1 : 0);
  parts_.mainWindow->EnablePeerIceStatistics(session_token, enabled);
}

void UiInputController::UpdateNetworkStatus(QString session_token, Json::Value data) {
  VLOG(kLogVerbose) << "UiInputController: update network status " << WriteCompactJson(data);
  parts_.mainWindow->UpdateNetworkStatus(session_token, data);
}

bool UiInputController::GetUserList(Json::Value* out) {
  if (!out) {
    VLOG(kLogError) << "UiInputController: can't get user list, user_list is null";
    return false;
  }
  Json::Value request(Json::objectValue);
  request["type"] = "get_users_list";
  Json::Value reply;
  if (SendPipeRequest(kServicePipe, request, &reply) != PipeRequestStatus::kOk) {
    VLOG(kLogError) << "UiInputController: can't get user list, error while sending a message "
                       "to service cp";
    return false;
  }
  *out = JsonMembers(reply).Array("users_list");
  return true;
}

bool UiInputController::InitUsersList() {
  VLOG(kLogInfo) << "UiInputController: initialization of users list";
  RemoveAllRemoteUsers();
  Json::Value users;
  if (!GetUserList(&users)) {
    VLOG(kLogInfo) << "UiInputController: can't init user list, GetUserList failed";
    return false;
  }
  if (!users.isArray()) return true;
  static const char* const kRequired[] = {"username",   "color",         "privileges",
                                          "inputToken", "session_token", "connection_type"};
  for (const Json::Value& user : users) {
    bool complete = user.isObject();
    for (const char* name : kRequired) complete = complete && user.isMember(name);
    if (!complete) {
      VLOG(kLogError) << "UiInputController: can't init user list, user list is corrupted";
      return false;
    }
    AddRemoteUser(user);
  }
  return true;
}

bool UiInputController::InitInvitationsList() {
  VLOG(kLogInfo) << "UiInputController: initialization of invitations list";
  Json::Value request(Json::objectValue);
  request["type"] = "get_invitations_list";
  Json::Value reply;
  const PipeRequestStatus status = SendPipeRequest(kServicePipe, request, &reply);
  if (status != PipeRequestStatus::kOk) {
    VLOG(kLogError) << "UiInputController: can't init invitations list, "
                    << PipeRequestStatusText(status);
    return false;
  }
  const JsonMembers list(JsonMembers(reply).Object("invitations_list"));
  for (const char* kind : {"invitations_url_email", "invitations_contact"}) {
    const Json::Value& invitations = list.Array(kind);
    if (!invitations.isArray()) continue;
    for (const Json::Value& invitation : invitations) emit MessageInvitationSignal(invitation);
  }
  return true;
}

void UiInputController::ConnectionStatus(QString status, Json::Value data) {
  const JsonMembers fields(data);
  if (status == "user_data") {
    VLOG(kLogVerbose) << "UiInputController: receive user data connection";
    parts_.viewer->SetUserData(data);
    parts_.mainWindow->InitUserNameLocalUser(fields.QStringOf("username"));
  } else if (status == "remote_desktop") {
    parts_.mainWindow->SetRemoteDesktopEnabled(fields.Bool("enabled", true));
  } else if (status == "account_dashboard") {
    parts_.mainWindow->SetAccountDashboardEnabled(fields.Bool("enabled", false));
  }
}

void UiInputController::CheckAndModifyUpdateUrlIfNeeded(QString url) {
  parts_.mainWindow->CheckAndModifyUpdateUrlIfNeeded(url);
}

void UiInputController::ConfigurationUpdated() {
  ProfileManager::ApplyProxySettings();
}

void UiInputController::InJoinUser(Json::Value message) {
  const JsonMembers data(JsonMembers(message).Object("data"));
  if (data.String("type", "") == "swap_session") parts_.mainWindow->ClosePreferencesWindow();
  parts_.viewer->InJoinUser(message);
}

void UiInputController::SecondLaunchDisplayGui() {
  VLOG(kLogVerbose) << "UiInputController: Second launch display gui";
  if (parts_.viewer->IsVisible()) {
    parts_.viewer->Raise();
    return;
  }
  Application* window = parts_.mainWindow;
  window->show();
  window->showNormal();
  window->raise();
  window->activateWindow();
}
