// Messages of the Application pipe about the people in the session and who drives the local
// desktop: participants, names, privileges, microphones, the input token and modes, and the
// state of the peer connections.

#include "gui/app/application-ipc-server.h"

#include "common/foundation/log-message.h"
#include "common/foundation/message-fields.h"

// Checks messages about the session's members and input control, and turns them into signals for
// the rest of the GUI. The usual path reads the members through JsonFields, tests Ok() after the
// last read, and then either returns Refuse or emits and returns true. A participant is identified
// by a session token, which arrives under "session_token", "from" or "to" depending on the
// message. Where a member is read with Value, only its presence is checked and the raw JSON is
// handed on, so its type is the receiver's concern. The handlers keep no state and need no order
// among themselves.
bool ApplicationIPCServer::OnAddRemoteUser(const Json::Value& message, PipeHandle) {
  // Only presence is checked here; the participants list reads the members' types.
  JsonFields fields(message);
  for (const char* member :
       {"username", "color", "privileges", "inputToken", "session_token", "connection_type"}) {
    // The returned value is dropped, as the call only records whether the member is missing. One
    // Ok() after the loop then covers all six names.
    fields.Value(member, kRequired);
  }
  if (!fields.Ok()) return Refuse("add_remote_user", fields);
  // The whole message is forwarded, so members beyond the six checked ones reach the receiver too.
  emit AddRemoteUserSignal(message);
  return true;
}

// The token isn't looked up here, so the signal also goes out for one that belongs to no listed
// participant.
bool ApplicationIPCServer::OnRemoveRemoteUser(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const std::string token = fields.String("session_token", kRequired);
  if (!fields.Ok()) return Refuse("remove_remote_user", fields);
  emit RemoveRemoteUserSignal(FromUtf8(token));
  return true;
}

bool ApplicationIPCServer::OnRemoveAllRemoteUsers(const Json::Value&, PipeHandle) {
  emit RemoveAllRemoteUsersSignal();
  return true;
}

bool ApplicationIPCServer::OnRemoveAllRemoteUsersExceptLocalUser(const Json::Value&, PipeHandle) {
  emit RemoveAllRemoteUsersExceptLocalUserSignal();
  return true;
}

bool ApplicationIPCServer::OnChangeName(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const std::string token = fields.String("from", kRequired);
  // In this message "to" is the new name and "from" the participant's token; in the input token
  // message "to" holds a token instead.
  const std::string name = fields.String("to", kRequired);
  if (!fields.Ok()) return Refuse("change_name", fields);
  emit ChangeRemoteUsersUsernameSignal(FromUtf8(token), FromUtf8(name));
  return true;
}

bool ApplicationIPCServer::OnChangePrivileges(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const std::string token = fields.String("from", kRequired);
  // The privileges stay an uninterpreted string here, and the receiver has to make sense of the
  // content.
  const std::string privileges = fields.String("privileges", kRequired);
  if (!fields.Ok()) return Refuse("change_privileges", fields);
  emit ChangeRemoteUsersPrivilegesSignal(FromUtf8(token), FromUtf8(privileges));
  return true;
}

// Carries a name but no token, so the receiver can't learn from the signal whose name it is,
// unlike with OnChangeName.
bool ApplicationIPCServer::OnEventChangeUsername(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const std::string name = fields.String("new_username", kRequired);
  if (!fields.Ok()) return Refuse("event_change_username", fields);
  emit EventChangeUsernameSignal(FromUtf8(name));
  return true;
}

bool ApplicationIPCServer::OnAudioInputState(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const std::string token = fields.String("from", kRequired);
  const std::string state = fields.String("state", kRequired);
  if (!fields.Ok()) return Refuse("audio_input_state", fields);
  emit AudioInputStateSignal(FromUtf8(token), FromUtf8(state));
  return true;
}

bool ApplicationIPCServer::OnInputToken(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const std::string token = fields.String("to", kRequired);
  const bool moving = fields.Bool("token_moving", kRequired);
  if (!fields.Ok()) return Refuse("input_token", fields);
  emit ChangeInputTokenOwnerSignal(FromUtf8(token), moving);
  return true;
}

bool ApplicationIPCServer::OnInputMode(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  // Read as a raw value, so a mode of another type, such as 3, isn't refused. It simply equals
  // neither known mode below.
  const Json::Value& mode = fields.Value("mode", kRequired);
  if (!fields.Ok()) return Refuse("input_mode", fields);
  // Any other mode is handled by doing nothing: the connection stays open.
  for (const char* known : {"token", "synchronized"}) {
    // Json::Value equality needs the same type and the same text, case included. "synchronized"
    // fails against "token", matches on the second pass and is emitted; "Token" matches neither
    // and emits nothing.
    if (mode == Json::Value(known)) {
      emit ChangeInputModeSignal(QString::fromLatin1(known));
      break;
    }
  }
  return true;
}

bool ApplicationIPCServer::OnInteractionModeChanged(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const std::string token = fields.String("from", kRequired);
  // The mode is forwarded as JSON without a look at its type or content; only the token has to be
  // a string.
  const Json::Value& mode = fields.Value("interaction_mode", kRequired);
  if (!fields.Ok()) return Refuse("interaction_mode_changed", fields);
  emit InteractionModeChangedSignal(FromUtf8(token), mode);
  return true;
}

bool ApplicationIPCServer::OnHostInteractionMode(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const Json::Value& data = fields.Value("data", kRequired);
  if (!fields.Ok()) return Refuse("host_interaction_mode", fields);
  emit HostInteractionModeChangedSignal(data);
  return true;
}

bool ApplicationIPCServer::OnResetDefaultInteractionMode(const Json::Value&, PipeHandle) {
  emit ResetDefaultInteractionModeSignal();
  return true;
}

bool ApplicationIPCServer::OnDisableInput(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  JsonFields data(fields.Object("data", kRequired));
  if (!fields.Ok()) return Refuse("disable_input", fields);
  // Inside "data" both flags are optional and default to false, so {"data":{"keyboard":true}} is
  // logged as keyboard 1 and mouse 0. The outer check comes first, so a missing "data" is refused
  // before these defaults could hide it.
  const bool keyboard = data.Bool("keyboard", kOptional, false);
  const bool mouse = data.Bool("mouse", kOptional, false);
  if (!data.Ok()) return Refuse("disable_input", "in \"data\", " + data.Problem());
  VLOG(kLogInfo) << "ApplicationIPCServer: disable input from keyboard " << (keyboard ? 1 : 0)
                 << " and from mouse " << (mouse ? 1 : 0);
  return true;
}

bool ApplicationIPCServer::OnNetworkStatusReport(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const std::string token = fields.String("session_token", kRequired);
  // Any JSON value under "data" passes, as long as the member is present.
  const Json::Value& data = fields.Value("data", kRequired);
  if (!fields.Ok()) return Refuse("network_status_report", fields);
  emit UpdateRemoteUsersNetworkStatusSignal(FromUtf8(token), data);
  return true;
}

bool ApplicationIPCServer::OnEnablePeerIceStatistics(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const std::string token = fields.String("session_token", kRequired);
  const bool enabled = fields.Bool("enabled", kRequired);
  if (!fields.Ok()) return Refuse("enable_peer_ice_statistics", fields);
  emit EnablePeerIceStatisticsSignal(FromUtf8(token), enabled);
  return true;
}

bool ApplicationIPCServer::OnLinkMetrics(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  // "links" is optional and Ok() isn't asked, so the signal is emitted for every such message,
  // with or without the member.
  emit LinkMetricsSignal(fields.Value("links", kOptional));
  return true;
}

bool ApplicationIPCServer::OnPeerConnecting(const Json::Value&, PipeHandle) {
  emit PeerConnectingSignal();
  return true;
}

bool ApplicationIPCServer::OnConnectAllPeersForSwapSession(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  // Read only to insist that the list is present. The receiver gets the whole message and takes
  // the list from it, so it must check the type and the entries itself.
  fields.Value("users_list", kRequired);
  if (!fields.Ok()) return Refuse("connect_all_peers_for_swap_session", fields);
  emit ConnectAllPeersForSwapSessionSignal(message);
  return true;
}

bool ApplicationIPCServer::OnSwappingState(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const bool value = fields.Bool("value", kRequired);
  if (!fields.Ok()) return Refuse("swapping_state", fields);
  emit SwappingStateSignal(value);
  return true;
}
