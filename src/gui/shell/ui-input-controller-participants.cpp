// The session's participants, their relays to the main window and the viewer's start-up state.
#include "common/foundation/ipc-client.h"
#include "gui/app/application-ipc-server.h"
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-frame.h"
#include "common/foundation/pipe-names.h"
#include "gui/account/profile-manager.h"
#include "gui/main-window/application.h"
#include "gui/overlays/annotation-overlay.h"
#include "gui/overlays/mouse-widget-manager.h"
#include "gui/overlays/overlay-director.h"
#include "gui/shell/ui-input-controller.h"
#include "gui/viewer-app/client-application.h"

// Keeps the session's participants in step across the roster, the main window and the pointer
// overlays, and loads the start-up lists from the core. Lookups and changes go through Roster(),
// which yields the application server's roster if there is a server and a local one otherwise.
// Joining, leaving, renaming and privilege changes each update the roster together with the window
// and the pointers. InitUsersList empties this state and fills it again through AddRemoteUser, as
// a live join would. The handlers at the end pass connection and join messages to the window and
// the viewer.
ParticipantsRoster& UiInputController::Roster() const {
  return parts_.appServer ? parts_.appServer->Participants() : loneRoster_;
}

Json::Value UiInputController::UsersList() const {
  return Roster().Descriptions();
}

// A null result means that the token is not in the roster; the callers use it as their membership
// test.
Json::Value UiInputController::GetUserDescription(QString session_token) const {
  VLOG(kLogVerbose) << "UiInputController: return user description";
  return Roster().Description(session_token);
}

void UiInputController::RemoveUserDescription(QString session_token) {
  VLOG(kLogVerbose) << "UiInputController: remove user description";
  Roster().Leave(session_token);
}

// A token already in the roster is ignored, so a repeated announcement adds no second row or
// pointer. The local user joins the roster and gets a pointer, but no row in the main window.
void UiInputController::AddRemoteUser(Json::Value user_description) {
  VLOG(kLogInfo) << "UiInputController: add remote user "
                 << JsonMembers(user_description).String("username", "");
  const Participant user = Participant::FromDescription(user_description);
  // A description without a token could never be removed again.
  if (user.token.isEmpty()) {
    VLOG(kLogError) << "UiInputController: a remote user without a session token is refused";
    return;
  }
  if (!GetUserDescription(user.token).isNull()) return;
  Roster().Join(user_description);
  if (!user.Local()) parts_.mainWindow->AddRemoteUser(user_description);
  director_->AddPointer(user.token, user.name, QColor(user.colour), user.Spectator());
}

void UiInputController::RemoveRemoteUser(QString session_token) {
  VLOG(kLogInfo) << "UiInputController: remove remote user " << session_token.toStdString();
  // Comes before the roster test, so the stream forgets the peer even if the roster does not know
  // it.
  stream_->ForgetPeer(session_token);
  // Fetched while the participant is still listed, because the main window gets the description
  // after the roster has let it go.
  const Json::Value description = GetUserDescription(session_token);
  if (description.isNull()) return;
  director_->RemovePointer(session_token);
  // Out before the main window hears: the count its rows publish leaves the participant out.
  Roster().Leave(session_token);
  parts_.mainWindow->RemoveRemoteUser(description);
  RemoveUserDescription(session_token);
}

// Takes the front participant until none is left, the local user included, since each removal
// changes the list and would upset an iteration. The token is passed by value and so outlives its
// roster entry.
void UiInputController::RemoveAllRemoteUsers() {
  VLOG(kLogInfo) << "UiInputController: remove all remote users";
  while (Roster().Size() > 0) RemoveRemoteUser(Roster().Participants().front().token);
}

void UiInputController::RemoveAllRemoteUsersExceptLocalUser() {
  VLOG(kLogInfo) << "UiInputController: remove all remote users except local user";
  // Walks a copy, from the last entry to the first, because the removals change the roster
  // underneath.
  const std::vector<Participant> users = Roster().Participants();
  for (auto it = users.rbegin(); it != users.rend(); ++it) {
    if (it->token != MouseWidgetManager::kLocalToken) RemoveRemoteUser(it->token);
  }
}

void UiInputController::ChangeUsername(QString session_token, QString new_username) {
  VLOG(kLogVerbose) << "UiInputController: change username " << session_token.toStdString()
                    << " to " << new_username.toStdString();
  if (GetUserDescription(session_token).isNull()) return;
  parts_.mainWindow->ChangeUserName(session_token, new_username);
  parts_.mice->ChangeUsername(session_token, new_username);
  // The list follows renames, as the participant records do: later lookups see the new name.
  Roster().Rename(session_token, new_username);
}

void UiInputController::ChangePrivileges(QString session_token, QString privilege) {
  VLOG(kLogInfo) << "UiInputController: change privileges to " << privilege.toStdString();
  if (GetUserDescription(session_token).isNull()) return;
  parts_.mainWindow->ChangePrivileges(session_token, privilege);
  // Set both ways, so the cursor comes back when a spectator is given another privilege.
  parts_.mice->SetUserCursorHidden(session_token, privilege == "spectator");
  Roster().ChangePrivileges(session_token, privilege);
}

// Passed on without a roster lookup, like the ice statistics and the network status below, so the
// window also gets them for tokens that the roster does not know.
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

// Writes to out only after a successful request; on failure the caller's value stays as it was.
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

// Rebuilds the list from nothing, so participants of an earlier state are gone even if the request
// fails. The first incomplete entry ends the load with false, and the users added before it stay.
bool UiInputController::InitUsersList() {
  VLOG(kLogInfo) << "UiInputController: initialization of users list";
  RemoveAllRemoteUsers();
  Json::Value users;
  if (!GetUserList(&users)) {
    VLOG(kLogInfo) << "UiInputController: can't init user list, GetUserList failed";
    return false;
  }
  // A reply without a proper list counts as a session without users, not as an error.
  if (!users.isArray()) return true;
  static const char* const kRequired[] = {"username",   "color",         "privileges",
                                          "inputToken", "session_token", "connection_type"};
  for (const Json::Value& user : users) {
    bool complete = user.isObject();
    // Once complete is false, isMember is no longer called, so an entry that is not an object is
    // never asked for members.
    for (const char* name : kRequired) complete = complete && user.isMember(name);
    if (!complete) {
      VLOG(kLogError) << "UiInputController: can't init user list, user list is corrupted";
      return false;
    }
    AddRemoteUser(user);
  }
  return true;
}

// Emits one signal per invitation, those by link or email before the contacts. A kind whose value
// is not an array is skipped and the result is still true; just a failed request gives false.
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

// The defaults differ when the enabled field is missing: remote desktop counts as on, the account
// dashboard as off. Other status values have no effect.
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

// A session swap closes the preferences window before the viewer hears of it; the message itself
// reaches the viewer whatever its type.
void UiInputController::InJoinUser(Json::Value message) {
  const JsonMembers data(JsonMembers(message).Object("data"));
  if (data.String("type", "") == "swap_session") parts_.mainWindow->ClosePreferencesWindow();
  parts_.viewer->InJoinUser(message);
}

// A visible viewer takes precedence: it is raised and the main window is left alone.
void UiInputController::SecondLaunchDisplayGui() {
  VLOG(kLogVerbose) << "UiInputController: Second launch display gui";
  if (parts_.viewer->IsVisible()) {
    parts_.viewer->Raise();
    return;
  }
  Application* window = parts_.mainWindow;
  window->show();
  // Showing alone would leave a minimised window minimised, so it is restored here before it is
  // raised and activated.
  window->showNormal();
  window->raise();
  window->activateWindow();
}
