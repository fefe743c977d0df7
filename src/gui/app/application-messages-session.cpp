// Messages of the Application pipe about the running session and about meetings: the viewer's
// session events, the session's id, duration and recording, the waiting room, join requests,
// invitations, calls, scheduling, the room name and the core's connection to the server.

#include "gui/app/application-ipc-server.h"

#include "common/foundation/log-message.h"
#include "common/session/session-event.h"
#include "common/foundation/message-fields.h"

// Turns each message about the session or a meeting into one Qt signal, except session events,
// which go straight to the current SessionEventHandler. A handler that needs members reads them
// through JsonFields, asks Ok once the reads are done, and on a failure returns Refuse with the
// message's name and emits nothing. Text passes through FromUtf8 on the way out, while structured
// payloads travel on as Json::Value for the receiver to interpret. The handlers keep no state
// between calls and leave the pipe handle unused, so none of them writes a reply.
bool ApplicationIPCServer::OnSessionEvent(const Json::Value& message, PipeHandle) {
  // Held for the dispatch: a handler replaced meanwhile lives until the call returns.
  const std::shared_ptr<SessionEventHandler> handler = SessionEventHandler::Instance();
  // The dispatch gets a plain pointer, so the shared_ptr above has to stay in scope until it
  // returns. A false result is logged without its cause and becomes this handler's own result.
  if (!DispatchSessionEvent(message, handler.get())) {
    VLOG(kLogError) << "ApplicationIPCServer: session event dropped";
    return false;
  }
  return true;
}

bool ApplicationIPCServer::OnSessionId(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  // The id is required: without it the message is refused, and receivers keep whatever id they
  // had.
  const std::string id = fields.String("session_id", kRequired);
  if (!fields.Ok()) return Refuse("session_id", fields);
  emit SessionIdSignal(FromUtf8(id));
  return true;
}

bool ApplicationIPCServer::OnSessionRecord(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  // The state is passed on as text and is not compared with a list of known states here, so a new
  // state needs no change in this handler.
  const std::string state = fields.String("state", kRequired);
  if (!fields.Ok()) return Refuse("session_record", fields);
  emit SessionRecordSignal(FromUtf8(state));
  return true;
}

bool ApplicationIPCServer::OnRecordingState(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const std::string state = fields.String("state", kRequired);
  if (!fields.Ok()) return Refuse("recording_state", fields);
  emit RecordingStateSignal(FromUtf8(state));
  return true;
}

// The message itself carries nothing that is read, so its arrival alone triggers the dialog signal
// and there is no case to refuse.
bool ApplicationIPCServer::OnShowSessionRecordingFinishedDialog(const Json::Value&, PipeHandle) {
  emit ShowSessionRecordingFinishedDialogSignal();
  return true;
}

bool ApplicationIPCServer::OnDurationSession(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  // Taken as a raw JSON value: this handler does not check whether it is a number, a text or an
  // object, so the receiver of DurationSessionSignal must.
  const Json::Value& duration = fields.Value("duration_session", kRequired);
  if (!fields.Ok()) return Refuse("duration_session", fields);
  emit DurationSessionSignal(duration);
  return true;
}

bool ApplicationIPCServer::OnSpectatorModeOnly(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  // Required and without a default, so a message that lacks the flag is refused instead of being
  // taken as "off".
  const bool enabled = fields.Bool("spectator_mode_only_enabled", kRequired);
  if (!fields.Ok()) return Refuse("spectator_mode_only", fields);
  emit SpectatorModeOnlySignal(enabled);
  return true;
}

bool ApplicationIPCServer::OnOpenNativeClientWaitingRoom(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  // Only the member "data" goes on, not the envelope around it. Its inner members are not looked
  // at here, so a receiver cannot rely on any of them being present.
  const Json::Value& data = fields.Value("data", kRequired);
  if (!fields.Ok()) return Refuse("open_native_client_waiting_room", fields);
  emit OpenNativeClientWaitingRoomSignal(data);
  return true;
}

bool ApplicationIPCServer::OnDisplayNativeClientWaitingRoom(const Json::Value&, PipeHandle) {
  emit DisplayNativeClientWaitingRoomSignal();
  return true;
}

bool ApplicationIPCServer::OnDisplayNativeClientConnectionRejected(const Json::Value&,
                                                                   PipeHandle) {
  emit DisplayNativeClientConnectionRejectedSignal();
  return true;
}

bool ApplicationIPCServer::OnSilentlyCloseClientApplication(const Json::Value& message,
                                                            PipeHandle) {
  JsonFields fields(message);
  // A message without "call_over" counts as false. Ok is still asked after this optional read, so
  // that a problem JsonFields has noted stops the signal.
  const bool callOver = fields.Bool("call_over", kOptional, false);
  if (!fields.Ok()) return Refuse("silently_close_client_application", fields);
  emit SilentlyCloseClientApplicationSignal(callOver);
  return true;
}

bool ApplicationIPCServer::OnJoinUserByNativeClient(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const Json::Value& data = fields.Value("data", kRequired);
  if (!fields.Ok()) return Refuse("join_user_by_native_client", fields);
  emit JoinUserByNativeClientSignal(data);
  return true;
}

bool ApplicationIPCServer::OnMeetingConnectionRequest(const Json::Value& message, PipeHandle) {
  // All three members are read before the single check, so one test covers them and no request
  // with a missing name, address or uuid reaches the window.
  JsonFields fields(message);
  const std::string name = fields.String("name", kRequired);
  const std::string email = fields.String("email", kRequired);
  const std::string uuid = fields.String("uuid", kRequired);
  if (!fields.Ok()) return Refuse("meeting_connection_request", fields);
  // The window takes the e-mail address first.
  emit DisplayMeetingConnectionRequestWindowSignal(FromUtf8(email), FromUtf8(name),
                                                   FromUtf8(uuid));
  return true;
}

bool ApplicationIPCServer::OnMessageInvitation(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  // This handler and the two contact handlers below differ only in the signal they emit and the
  // name they give to Refuse; keep both in step when copying one.
  const Json::Value& data = fields.Value("data", kRequired);
  if (!fields.Ok()) return Refuse("message_invitation", fields);
  emit MessageInvitationSignal(data);
  return true;
}

bool ApplicationIPCServer::OnMessageContact(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const Json::Value& data = fields.Value("data", kRequired);
  if (!fields.Ok()) return Refuse("message_contact", fields);
  emit MessageContactSignal(data);
  return true;
}

bool ApplicationIPCServer::OnMessageChatContact(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const Json::Value& data = fields.Value("data", kRequired);
  if (!fields.Ok()) return Refuse("message_chat_contact", fields);
  emit MessageChatContactSignal(data);
  return true;
}

bool ApplicationIPCServer::OnHostingElsewhere(const Json::Value&, PipeHandle) {
  // The arguments stand in the order that OnShowNotification uses: the subtitle, the text, then
  // the always-show flag, which is fixed to true here. The texts go through tr because they are
  // made on this side and do not come from the message.
  emit ShowNotificationSignal(tr("You already host a session"),
                              tr("End the session you host in your browser, then try again."),
                              true);
  return true;
}

bool ApplicationIPCServer::OnSlackCallStateChanged(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  // Slack and MS Teams messages share the member name "state" but have separate signals, so a
  // receiver knows from the signal which call changed.
  const bool state = fields.Bool("state", kRequired);
  if (!fields.Ok()) return Refuse("slack_call_state_changed", fields);
  emit SlackCallStateChangedSignal(state);
  return true;
}

bool ApplicationIPCServer::OnMSTeamsCallStateChanged(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const bool state = fields.Bool("state", kRequired);
  if (!fields.Ok()) return Refuse("msteams_call_state_changed", fields);
  emit MSTeamsCallStateChangedSignal(state);
  return true;
}

bool ApplicationIPCServer::OnOnPremisesMeetingSchedulingData(const Json::Value& message,
                                                             PipeHandle) {
  JsonFields fields(message);
  const Json::Value& data = fields.Value("data", kRequired);
  if (!fields.Ok()) return Refuse("on_prem_meeting_scheduling_data", fields);
  emit OnPremisesMeetingSchedulingDataSignal(data);
  return true;
}

bool ApplicationIPCServer::OnMeetingSchedulingMeans(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  // The payload member is named "means" here, not "data" as in the scheduling message above.
  const Json::Value& means = fields.Value("means", kRequired);
  if (!fields.Ok()) return Refuse("meeting_scheduling_means", fields);
  emit MeetingSchedulingMeansSignal(means);
  return true;
}

bool ApplicationIPCServer::OnGetRoomName(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  // Despite the "get" in the message's name, this is the incoming value: the room name is read
  // from the message and announced, and nothing is sent back.
  const std::string name = fields.String("room_name", kRequired);
  if (!fields.Ok()) return Refuse("get_room_name", fields);
  emit RoomNameSignal(FromUtf8(name));
  return true;
}

bool ApplicationIPCServer::OnServiceQuality(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const Json::Value& quality = fields.Value("service_quality", kRequired);
  if (!fields.Ok()) return Refuse("service_quality", fields);
  emit ServiceQualitySignal(quality);
  return true;
}

bool ApplicationIPCServer::OnUpdateConnectionInfos(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const Json::Value& infos = fields.Value("connection_infos", kRequired);
  if (!fields.Ok()) return Refuse("update_connection_infos", fields);
  // The connection details go out unchanged under a signal with another name, VertxStatusSignal;
  // look for that one when tracing who uses them.
  emit VertxStatusSignal(infos);
  return true;
}
