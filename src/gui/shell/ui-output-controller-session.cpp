// Commands on the running session and its participants. None waits for an answer; tokens and
// texts go to the core as they are, the core checks them.

#include "common/foundation/log-message.h"
#include "common/foundation/json-checked.h"
#include "gui/app/presence-state.h"
#include "gui/shell/ui-output-controller.h"
#include "gui/capture/sharing-model.h"

namespace {

// {"type":"execute_host_command_on_peer","data":{"command": command}}; the caller adds the
// command's members to "data".
Json::Value HostCommand(const char* command) {
  // Only the envelope is built here, not sent. Members a command needs must be added under
  // message["data"], beside "command"; placed at the top level they would fall outside the object
  // that holds the command itself.
  Json::Value message(Json::objectValue);
  message["type"] = "execute_host_command_on_peer";
  message["data"] = Json::Value(Json::objectValue);
  message["data"]["command"] = command;
  return message;
}

// The local user in every participant command.
constexpr const char kLocalUserToken[] = "0";

}  // namespace

// The participant is chosen by session_token and the new rights travel as text under the plural
// key "privileges". The log line shows the privilege but leaves the token out, as the other
// participant commands here do.
void UiOutputController::Privileges(const QString& session_token, const QString& privilege) {
  VLOG(kLogInfo) << "UiOutputController: sending to core privilege " << privilege.toStdString();
  Json::Value message = HostCommand("change_privileges");
  message["data"]["session_token"] = Utf8(session_token);
  message["data"]["privileges"] = Utf8(privilege);
  SendToCore(message, CoreReply::kNone, "Update user's privileges: failed.");
}

// For a participant whose token is "7" the message becomes
// {"type":"execute_host_command_on_peer","data":{"command":"kick","session_token":"7"}}.
// Privileges and GiveInputToken build theirs the same way.
void UiOutputController::Kick(const QString& session_token) {
  VLOG(kLogInfo) << "UiOutputController: sending to core kick";
  Json::Value message = HostCommand("kick");
  message["data"]["session_token"] = Utf8(session_token);
  SendToCore(message, CoreReply::kNone, "Kick user: failed.");
}

void UiOutputController::GiveInputToken(const QString& session_token) {
  VLOG(kLogInfo) << "UiOutputController: sending to core give input token";
  Json::Value message = HostCommand("give_input_token");
  message["data"]["session_token"] = Utf8(session_token);
  SendToCore(message, CoreReply::kNone, "Give input token: failed.");
}

// Takes no participant, unlike GiveInputToken, so "data" holds nothing but the command name.
void UiOutputController::RemoveToken() {
  VLOG(kLogInfo) << "UiOutputController: sending to core remove token";
  SendToCore(HostCommand("remove_token"), CoreReply::kNone, "Take input token: failed.");
}

// Receives the name from PresenceState, while InitUserNameLocalUser gets it from the main window.
// Both end in SendLocalUserName, so the core sees the same message from either and only the log
// tells them apart.
void UiOutputController::NameProfile(const QString& username) {
  VLOG(kLogInfo) << "UiOutputController: sending to core username of profile";
  SendLocalUserName(username);
}

void UiOutputController::InitUserNameLocalUser(const QString& username) {
  VLOG(kLogInfo) << "UiOutputController: sending to core username of local user";
  SendLocalUserName(username);
}

// The local user is renamed with the participant command change_name, addressed to token "0". The
// name "Ann" gives "data" the members "command":"change_name", "session_token":"0" and
// "new_username":"Ann". An empty name is not held back here.
void UiOutputController::SendLocalUserName(const QString& username) {
  Json::Value message = HostCommand("change_name");
  message["data"]["session_token"] = kLocalUserToken;
  message["data"]["new_username"] = Utf8(username);
  SendToCore(message, CoreReply::kNone, "Change user's name: failed.");
}

// Names a participant, yet goes out as a message type of its own through SendField, without the
// HostCommand envelope.
void UiOutputController::NetworkQualityRequest(const QString& session_token) {
  VLOG(kLogInfo) << "UiOutputController: sending to core network quality request";
  SendField("network_quality_request", "session_token", Utf8(session_token),
            "Network quality request: failed.");
}

void UiOutputController::HostInteractionModeChanged(const Json::Value& data) {
  // Only the log line falls back to "control"; the record itself goes unchanged.
  JsonFields fields(data);
  std::string mode = fields.Text("type", JsonPresence::kOptional, "control");
  // A record that fails the check is still sent below; the reset only keeps a half-read value out
  // of the log. SaveOldUserStatus differs here, since it drops a record it cannot read.
  if (!fields.Ok()) mode = "control";
  VLOG(kLogInfo) << "UiOutputController: the host interaction mode has changed to " << mode;
  SendField("host_interaction_mode_changed", "data", data,
            "Send host interaction mode changed: failed.");
}

void UiOutputController::SessionRecord(const QString& state) {
  VLOG(kLogInfo) << "UiOutputController: sending to core session record " << state.toStdString();
  SendField("session_record", "state", Utf8(state), "Send session record: failed.");
}

// The record is neither read nor checked on the way, so its layout is a matter between the window
// and the core.
void UiOutputController::StatusSessionBar(const Json::Value& data) {
  VLOG(kLogInfo) << "UiOutputController: status session bar";
  SendField("status_session_bar", "data", data, "Status session bar: failed.");
}

// Both devices are stated in each message, so changing one means passing the current state of the
// other too. DisableInput(true, false) sends "keyboard":true and "mouse":false under "data".
void UiOutputController::DisableInput(bool keyboard, bool mouse) {
  VLOG(kLogInfo) << "UiOutputController: disable input from keyboard " << Flag(keyboard)
                 << " and from mouse " << Flag(mouse);
  Json::Value message = Command("disable_input");
  message["data"]["keyboard"] = keyboard;
  message["data"]["mouse"] = mouse;
  SendToCore(message, CoreReply::kNone, "Disable input: failed.");
}

// Sends two separate messages in a fixed order: the statistic first, then the request to close.
// The session id is read before the close is asked for.
void UiOutputController::EndSession(bool quit_vn) {
  VLOG(kLogInfo) << "UiOutputController: end session";
  Json::Value statistic = Command("send_statistics");
  statistic["data"]["type"] = "end_session_button";
  // The id sits one level deeper than the statistic's type, in "data" inside "data". Without a
  // presence object the id is an empty string and the statistic still goes out.
  statistic["data"]["data"]["session_id"] = presence_ ? presence_->RunningSessionId() : "";
  SendToCore(statistic, CoreReply::kNone, "UiOutputController: end session_button statistic failed.");

  // The session ends whatever became of the statistic.
  Json::Value close = Command("close_session");
  // Placed at the top level of the message, not under "data" as in the statistic above.
  close["quit_vn"] = quit_vn;
  SendToCore(close, CoreReply::kNone, "remove all peers: failed.");
}

// Serves both the main window and the viewer, which connect their own signals to it; the message
// does not say which of them reported.
void UiOutputController::RatingIsSent(const QString& rating_is_sent) {
  VLOG(kLogInfo) << "UiOutputController: sending to core rating is sent";
  SendField("rating_is_sent", "status", Utf8(rating_is_sent), "Rating is sent: failed.");
}
