// The in-call state machine, the presence and the account statuses of PresenceState.

#include "common/foundation/ipc-client.h"
#include "common/foundation/json-checked.h"
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"

namespace {

// These texts are stored in inCallState_ and compared again in InServerNotAvailable and
// InChangeUsernameProfileOk, so a change here must be made there too.
const char* StateName(PresenceState::InCallState state) {
  switch (state) {
    case PresenceState::Host:
      return "in_call_state_host";
    case PresenceState::NativeClient:
      return "in_call_state_native_client";
    default:
      return "in_call_state_none";
  }
}

// The words of the transition log lines.
const char* StateWords(PresenceState::InCallState state) {
  switch (state) {
    case PresenceState::Host:
      return "host";
    case PresenceState::NativeClient:
      return "native client";
    default:
      return "none";
  }
}

int Flag(bool value) { return value ? 1 : 0; }

// Written without waiting for a reply; false when it could not be delivered.
bool TellCore(const Json::Value& message) {
  return SendPipeRequest(kServicePipe, message, nullptr) == PipeRequestStatus::kOk;
}

QString Utf8Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// ---- Presence ------------------------------------------------------------------------------

void PresenceState::ApplyUserStatus(const QString& status) {
  // Changes the local status and announces it, but sends nothing out. OutSetUserStatus is the
  // counterpart that sends the request and leaves userStatus_ alone, which is why the call
  // transitions use both.
  userStatus_ = status;
  emit UserStatusAppliedSignal(UserStatusFromString(status));
}

// The answer comes back through InMessageContact, which applies the status once the reply says
// "ok". An empty status sends no request.
void PresenceState::OutSetUserStatus(const QString& status) {
  if (status.isEmpty()) return;
  VLOG(kLogVerbose) << "StatusProfileWidget: out set user status " << status.toStdString();
  Json::Value data(Json::objectValue);
  data["action"] = "set_user_status";
  data["user_status"] = status.toStdString();
  emit OutContactMessageSignal(data);
}

void PresenceState::OutGetUserStatus() {
  Json::Value data(Json::objectValue);
  data["action"] = "get_user_status";
  emit OutContactMessageSignal(data);
}

// The saved pre-call status goes too, so a later LeaveCall cannot bring back the status of the
// previous profile. The call state itself is not touched.
void PresenceState::ResetProfile() {
  email_.clear();
  username_.clear();
  uid_.clear();
  userStatus_.clear();
  oldUserStatus_ = Json::Value();
  emit ProfileResetSignal();
}

// ---- In-call state -------------------------------------------------------------------------

void PresenceState::SetSessionId(const QString& session_id) {
  VLOG(kLogInfo) << "StatusProfileWidget: receive new session id " << session_id.toStdString();
  {
    // The lock must end before UpdateInCallState, which calls SessionId() and takes the same mutex
    // again. std::mutex is not recursive, so holding it across the call would deadlock.
    std::lock_guard<std::mutex> lock(sharingMutex_);
    sessionId_ = session_id;
  }
  UpdateInCallState();
}

void PresenceState::SetJoinUser(bool join_user, bool meeting_started, bool waiting_room,
                                bool is_swaping_session,
                                bool display_rating_dialog_from_native_client) {
  // The fields are stored before UpdateInCallState runs, because it picks the new state from
  // joinUser_ and isSwapingSession_ and LeaveCall sends the rating flag on.
  displayRatingDialogFromNativeClient_ = display_rating_dialog_from_native_client;
  isSwapingSession_ = is_swaping_session;
  VLOG(kLogVerbose) << "StatusProfileWidget: set join user is " << Flag(join_user)
                    << " and is swaping session is " << Flag(isSwapingSession_);
  const bool oldWaitingRoom = waitingRoom_;
  joinUser_ = join_user;
  meetingStarted_ = meeting_started;
  waitingRoom_ = waiting_room;
  UpdateInCallState();
  if (oldWaitingRoom != waitingRoom_) emit WaitingRoomChangedSignal();
}

// Derives the call state from the stored inputs, so it can be called after a change to them. A
// session id wins over joinUser_: with both set the state is Host. If a host's session id is
// cleared during a swap and joinUser_ is false, no branch picks a target and the state stays Host
// until a later call finds the swap over.
void PresenceState::UpdateInCallState() {
  InCallState target;
  if (!SessionId().isEmpty()) {
    target = Host;
  } else if (joinUser_) {
    target = NativeClient;
  } else if (!isSwapingSession_ && callState_ != None) {
    target = None;
  } else {
    return;  // during a presenter swap the state is kept
  }
  // A repeated input stops here, so the core and the listeners are not told twice about the same
  // state.
  if (target == callState_) {
    VLOG(kLogInfo) << "StatusProfileWidget: in call state " << StateWords(target)
                   << " to in call state " << StateWords(target);
    return;
  }
  if (target == None) {
    LeaveCall();
  } else {
    EnterCall(target);
  }
}

// Runs for None to Host or NativeClient and also for a direct change between those two. The status
// is switched to "InCall" only in the first case, while the core message and the signals go out in
// both.
void PresenceState::EnterCall(InCallState target) {
  const InCallState previous = callState_;
  VLOG(kLogInfo) << "StatusProfileWidget: in call state " << StateWords(previous)
                 << " to in call state " << StateWords(target);
  // Set before the signals below, so a slot that runs directly from them already reads the new
  // state.
  callState_ = target;
  // Must come before userStatus_ is overwritten with "InCall". With "Away" before the call, "Away"
  // is saved. On a change from Host to NativeClient the status is normally "InCall" already, so
  // the test keeps the saved "Away" from being replaced.
  if (!userStatus_.isEmpty() && userStatus_ != "InCall") {
    oldUserStatus_["old_user_status"] = userStatus_.toStdString();
    emit OutSaveOldUserStatusSignal(oldUserStatus_);
  }
  if (previous == None) {
    userStatus_ = QStringLiteral("InCall");
    OutSetUserStatus(userStatus_);
    ApplyUserStatus(userStatus_);
  }
  Json::Value started(Json::objectValue);
  started["type"] = "session_started";
  started["from_native_client"] = target == NativeClient;
  // A failed delivery is logged and the transition goes on, so the local state can be ahead of
  // what the core knows.
  if (!TellCore(started)) {
    VLOG(kLogError) << "Status profile, send session started has failed: communication issue.";
  }
  emit OutSessionStartedSignal();
  inCallState_["in_call_state"] = StateName(target);
  inCallState_["old_in_call_state"] = StateName(previous);
  inCallState_["is_swaping_session"] = isSwapingSession_;
  inCallState_["display_rating_dialog_from_native_client"] = false;
  emit OutInCallStatusChangedSignal(inCallState_);
}

// Undoes EnterCall: the status saved there is sent out and applied, the listeners get the old and
// new state, and the core hears of the stop last.
void PresenceState::LeaveCall() {
  const InCallState previous = callState_;
  VLOG(kLogInfo) << "StatusProfileWidget: in call state " << StateWords(previous)
                 << ", swaping session is " << Flag(isSwapingSession_);
  callState_ = None;
  JsonFields saved(oldUserStatus_);
  QString restored = Utf8Text(saved.Text("old_user_status", JsonPresence::kOptional));
  // Nothing is saved if the status was still empty when the call began, so the user then becomes
  // "Available".
  if (restored.isEmpty()) restored = QStringLiteral("Available");
  userStatus_ = restored;
  OutSetUserStatus(restored);
  ApplyUserStatus(restored);
  inCallState_["in_call_state"] = StateName(None);
  inCallState_["old_in_call_state"] = StateName(previous);
  inCallState_["is_swaping_session"] = isSwapingSession_;
  // Carries the value last given to SetJoinUser. EnterCall puts false in this member, so a
  // listener can see true only when a call ends.
  inCallState_["display_rating_dialog_from_native_client"] = displayRatingDialogFromNativeClient_;
  emit OutInCallStatusChangedSignal(inCallState_);
  Json::Value stopped(Json::objectValue);
  stopped["type"] = "session_stopped";
  stopped["is_swaping_session"] = isSwapingSession_;
  if (!TellCore(stopped)) {
    VLOG(kLogError) << "Send session stopped has failed: communication issue.";
  }
}

// Takes in a status that was saved earlier. During a call it is only kept, and LeaveCall restores
// it later. Outside a call it takes effect at once and the core is told that no session runs.
void PresenceState::InOldUserStatus(const Json::Value& data) {
  JsonFields fields(data);
  const QString text = Utf8Text(fields.Text("old_user_status", JsonPresence::kOptional));
  VLOG(kLogInfo) << "StatusProfileWidget: old user status is " << text.toStdString();
  // JsonCpp allows access by name on an object or null only, so any other value is replaced first.
  if (!oldUserStatus_.isObject()) oldUserStatus_ = Json::Value(Json::objectValue);
  oldUserStatus_["old_user_status"] = text.toStdString();
  if (callState_ != None) return;
  ApplyUserStatus(text);
  OutSetUserStatus(text);
  Json::Value stopped(Json::objectValue);
  stopped["type"] = "session_stopped";
  if (!TellCore(stopped)) {
    VLOG(kLogError) << "Status profile, send session stopped has failed: communication issue.";
  }
}

// ---- Replies to the presence requests ----------------------------------------------------

void PresenceState::InMessageContact(const Json::Value& message) {
  if (!message.isObject() || !message.isMember("input") || !message.isMember("output")) return;
  JsonFields input(message["input"]);
  JsonFields output(message["output"]);
  // The reply carries the request back as "input", and its action tells which request this
  // answers.
  const std::string action = input.Text("action", JsonPresence::kOptional);
  if (action == "get_user_status") {
    InGetUserStatusReply(message["output"]);
  } else if (action == "set_user_status") {
    const QString presence = Utf8Text(input.Text("user_status", JsonPresence::kOptional));
    // A reply without a status counts as "error", so silence from the server is handled as a
    // refusal and the local status stays unchanged.
    const std::string status = output.Text("status", JsonPresence::kOptional, "error");
    if (status != "ok") {
      VLOG(kLogError) << "Status profile, cannot set status";
      emit PresenceRequestRefusedSignal(QStringLiteral("set_user_status"));
      return;
    }
    VLOG(kLogVerbose) << "StatusProfileWidget: set user status " << presence.toStdString();
    ApplyUserStatus(presence);
  } else if (action == "error_get_user_status") {
    VLOG(kLogError) << "Status profile, receive user status failed.";
    // With no status to go by, "Available" is assumed. The call state is then worked out again,
    // which switches to "InCall" if a call should have begun.
    ApplyUserStatus(QStringLiteral("Available"));
    UpdateInCallState();
  }
}

void PresenceState::InGetUserStatusReply(const Json::Value& output) {
  JsonFields fields(output);
  const QString presence = Utf8Text(fields.Text("user_status", JsonPresence::kOptional, "Available"));
  const std::string status = fields.Text("status", JsonPresence::kOptional, "error");
  if (status != "ok") {
    VLOG(kLogError) << "Status profile, cannot retrieve status";
    emit PresenceRequestRefusedSignal(QStringLiteral("get_user_status"));
    return;
  }
  VLOG(kLogInfo) << "StatusProfileWidget: user status is " << presence.toStdString();
  // A reported "InCall" is not applied directly, since it may remain from an earlier call. The
  // stored session id and join flag decide whether a call is on.
  if (presence == "InCall") {
    UpdateInCallState();
  } else if (callState_ != None) {
    // The server holds another status although a call is on, for example "Away". The local call
    // state wins, and "InCall" is sent back to correct the server.
    userStatus_ = QStringLiteral("InCall");
    OutSetUserStatus(userStatus_);
    ApplyUserStatus(userStatus_);
  } else {
    ApplyUserStatus(presence);
  }
}

// ---- Account statuses --------------------------------------------------------------------

void PresenceState::InConnectionStatus(const QString& status, const Json::Value& data) {
  if (status == "user_data") {
    InUserData(data);
  } else if (status == "change_username_profile") {
    const QString name = Utf8Text(JsonMembers(data).Text("username", ""));
    VLOG(kLogInfo) << "StatusProfileWidget: username receive " << name.toStdString();
    InChangeUsernameProfileOk(name);
  } else if (status == "server_not_available") {
    InServerNotAvailable();
  } else if (status == "signin") {
    emit MenuAccessChangedSignal(MenuAccess::kNoClick);
    emit OutSignInSignal();
  } else if (status == "maintenance") {
    emit MenuAccessChangedSignal(MenuAccess::kNoClick);
    emit OutMaintenanceSignal(data);
  }
  // Stored after the handlers, because InServerNotAvailable compares it with the previous status.
  // Statuses without a branch above are remembered too, so one of them between two outages makes
  // the second count as new.
  lastConnectionStatus_ = status;
}

void PresenceState::InUserData(const Json::Value& data) {
  // Text members: a number or boolean reads as its JSON text, another type as empty.
  const JsonMembers user(data);
  email_ = Utf8Text(user.Text("email", ""));
  username_ = Utf8Text(user.Text("username", ""));
  uid_ = Utf8Text(user.Text("uid", ""));
  VLOG(kLogInfo) << "StatusProfileWidget: user data receive, email is " << email_.toStdString()
                 << " username is " << username_.toStdString();
  emit IdentityChangedSignal();
  serverAvailability_ = QStringLiteral("server_is_available");
  emit OutServerNotAvailableSignal(serverAvailability_);
  // While the version is rejected, user data still updates the identity, but the menu is not
  // offered again and no further data is requested.
  if (!versionRejected_) {
    emit OutGetUserDataFromSignalingServerSignal();
    emit MenuAccessChangedSignal(MenuAccess::kOffered);
  }
  const QString configured = Utf8Text(ConfigManager::Instance()->TextSetting("server", "user_email"));
  if (email_ != configured) emit OutSaveSignalingUserEmailSignal(email_);
}

// The menu is closed on each report, but the availability signal goes out only for the first in a
// row. The text sent depends on the call state at that moment and is not updated by a later report
// of the same outage.
void PresenceState::InServerNotAvailable() {
  emit MenuAccessChangedSignal(MenuAccess::kClosed);
  if (lastConnectionStatus_ == "server_not_available") return;
  const std::string state = inCallState_["in_call_state"].asString();
  if (state == "in_call_state_native_client") {
    serverAvailability_ = QStringLiteral("server_not_available_and_in_call_state_native_client");
  } else if (state == "in_call_state_host") {
    serverAvailability_ = QStringLiteral("server_not_available_and_in_call_state_host");
  } else {
    serverAvailability_ = QStringLiteral("server_not_available_and_in_call_state_none");
  }
  emit OutServerNotAvailableSignal(serverAvailability_);
}

void PresenceState::InChangeUsernameProfileOk(const QString& username) {
  username_ = username;
  emit IdentityChangedSignal();
  // The native client is told as well when the user is in a call as its guest. The general signal
  // below follows in either case.
  if (inCallState_["in_call_state"].asString() == "in_call_state_native_client" && joinUser_) {
    emit OutChangeUsernameProfileInNativeClientSignal(username_);
  }
  emit OutChangeUserNameProfileSignal(username);
}

void PresenceState::InVNVersionRejected(bool /*is_saas*/) {
  versionRejected_ = true;
  emit MenuAccessChangedSignal(MenuAccess::kRejected);
}
