// What the viewer sends: session commands, data-channel messages, statistics, contact messages,
// and the core's device orders for the media engine.

#include "gui/app/viewer-output-controller.h"

#include "common/foundation/json-read.h"
#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "common/session/session-command.h"
#include "gui/app/join-flow.h"
#include "gui/app/presence-state.h"

namespace {

// Passes empty text as the fallback, so callers here test for emptiness instead of for a missing
// member.
std::string Text(const Json::Value& object, const char* key) {
  return JsonMembers(object).String(key, std::string());
}

bool Flag(const Json::Value& object, const char* key) {
  return JsonMembers(object).Bool(key, false);
}

}  // namespace

// Both arguments are kept as references and not owned, so the encoder and the join flow must
// outlive this controller.
ViewerOutputController::ViewerOutputController(SessionCommandEncoder& encoder, const JoinFlow& join)
    : encoder_(encoder), join_(join) {}

// Combines two sources: the host's side comes from the join flow, this user's uid, email and
// username from PresenceState. Both are read at the moment of the call, so they must be filled in
// before it.
void ViewerOutputController::Join() {
  PresenceState* presence = PresenceState::Instance();
  const Json::Value& join = join_.Data();
  const std::string senderEmail = join_.Text("sender_email");
  // The second argument is the host's email, or the uid again when there is none: uid "42" without
  // an email sends "42" twice.
  encoder_.Join(
      join_.Text("sender_uid"), senderEmail.empty() ? join_.Text("sender_uid") : senderEmail,
      join_.Text("token"), presence->Uid().toStdString(), presence->Email().toStdString(),
      presence->Username().toStdString(), Flag(join, "invitation"), Flag(join, "remote_desktop"));
}

// Wraps the result in two levels: the outer type tells the Service pipe that these are statistics,
// the inner type names the event, and the details sit in the innermost "data". The inner type is
// the same whatever `result_word` says. A failed write is only logged, so the caller learns
// nothing of it.
void ViewerOutputController::SendJoinStatistics(const char* result_word, const char* failure_text,
                                                const Json::Value& extra) {
  Json::Value inner(Json::objectValue);
  const std::string email = join_.Text("sender_email");
  // Left out altogether when empty, so the receiver sees either a filled "contact_email" or no
  // such member, unless `extra` brings one.
  if (!email.empty()) inner["contact_email"] = email;
  inner["result"] = result_word;
  // Copied last, so a member of `extra` named "result" or "contact_email" replaces the value set
  // above. The default null value has no member names and adds nothing; a value that is neither
  // null nor an object must not be passed, as getMemberNames requires one of the two.
  for (const std::string& key : extra.getMemberNames()) inner[key] = extra[key];
  Json::Value message(Json::objectValue);
  message["type"] = "send_statistics";
  // Indexing the absent "data" creates it as an object, so no separate value has to be built for
  // this level.
  message["data"]["type"] = "join_user_failed_result";
  message["data"]["data"] = inner;
  if (SendPipeRequest(kServicePipe, message, nullptr) != PipeRequestStatus::kOk) {
    VLOG(kLogError) << failure_text;
  }
}

// The message goes on unchanged, and its content stays out of the log.
void ViewerOutputController::OutMessage(const Json::Value& data) {
  VLOG(kLogVerbose) << "ClientApplication: send data channel message to native client conductor "
                       "wrapper";
  encoder_.SendDataChannelMessage(data);
}

void ViewerOutputController::OutMessagePeerToPeer(const std::string& session_token,
                                                  const Json::Value& data) {
  encoder_.SendDataChannelMessageToPeer(session_token, data);
}

void ViewerOutputController::OutMessageBinary(const std::string& data) {
  VLOG(kLogVerbose) << "ClientApplication: send data channel message binary to native client "
                       "conductor wrapper";
  encoder_.SendBinaryDataChannelMessage(data);
}

void ViewerOutputController::OutMessageToPeer(const std::string& offerer_address,
                                              const std::string& private_session_token,
                                              const Json::Value& data) {
  VLOG(kLogVerbose) << "ClientApplication: send message to peer from native client";
  encoder_.SendMessageToPeer(offerer_address, private_session_token, data);
}

// Builds a new message from three members of `data` instead of forwarding it, so anything else in
// `data` is dropped. With only "sender_uid" set to "7", the host gets that uid along with an empty
// email and an empty username.
void ViewerOutputController::RedirectJoinSessionRequestToHost(const Json::Value& data) {
  Json::Value message(Json::objectValue);
  message["type"] = "redirected_join_session_request";
  message["sender_email"] = Text(data, "sender_email");
  message["sender_username"] = Text(data, "sender_username");
  message["sender_uid"] = Text(data, "sender_uid");
  encoder_.SendDataChannelMessage(message);
}

// Takes the same channel as OutMessage but calls the encoder directly, so it leaves no log line.
void ViewerOutputController::FocusOut() {
  Json::Value message(Json::objectValue);
  message["type"] = "focusout";
  encoder_.SendDataChannelMessage(message);
}

void ViewerOutputController::OutTimeoutStats(const std::string& session_token) {
  VLOG(kLogVerbose) << "ClientApplication: receive request timeouts stats";
  encoder_.SendStats(session_token);
}

void ViewerOutputController::NetworkQualityRequest() {
  VLOG(kLogVerbose) << "ClientApplication: request for network quality";
  encoder_.RequestNetworkQuality();
}

void ViewerOutputController::ConferenceNetworkQualityRequest(const std::string& session_token) {
  VLOG(kLogVerbose) << "ClientApplication: request for conference network quality, session "
                       "token is "
                    << session_token;
  encoder_.RequestConferenceNetworkQuality(session_token);
}

void ViewerOutputController::InServiceQuality(const Json::Value& service_quality) {
  VLOG(kLogVerbose) << "ClientApplication: receive service quality for native client conductor "
                       "wrapper";
  encoder_.SetServiceQuality(service_quality);
}

void ViewerOutputController::ServerNotAvailable(const std::string& status) {
  VLOG(kLogVerbose) << "ClientApplication: server not available";
  encoder_.ServerNotAvailable(status);
}

// Independent of the join flow: the message names no host and can be sent whatever the join data
// hold.
void ViewerOutputController::SendCancelStatistics() {
  Json::Value statistics(Json::objectValue);
  statistics["type"] = "send_statistics";
  statistics["data"]["type"] = "native_client_cancel";
  // Set to an empty object on purpose: a bare Json::Value would be written as null instead of {}.
  statistics["data"]["data"] = Json::Value(Json::objectValue);
  if (SendPipeRequest(kServicePipe, statistics, nullptr) != PipeRequestStatus::kOk) {
    VLOG(kLogError) << "ClientApplication: native client cancel statistic failed";
  }
}

void ViewerOutputController::EnableModifierKeys(bool enable) {
  VLOG(kLogVerbose) << "ClientApplication: enable modifier keys " << (enable ? 1 : 0);
  encoder_.EnableModifierKeys(enable);
}

void ViewerOutputController::InteractionModeChanged(const Json::Value& data) {
  // Read for the log line only. A missing type is logged as "unknown", while `data` itself is
  // forwarded as it came.
  const std::string type = Text(data, "type");
  VLOG(kLogVerbose) << "ClientApplication: interaction mode changed "
                    << (type.empty() ? std::string("unknown") : type);
  encoder_.InteractionModeChanged(data);
}

void ViewerOutputController::CurrentPrivilegeChanged(const std::string& privilege) {
  VLOG(kLogVerbose) << "ClientApplication: current privilege changed " << privilege;
  encoder_.CurrentPrivilegeChanged(privilege);
}

void ViewerOutputController::SetScreenRestriction(const std::string& mode) {
  encoder_.SetScreenRestriction(mode);
}

void ViewerOutputController::SetAudioProcessingConfig(bool agc_enabled, bool dfn_enabled) {
  // The second number has no label in the log: "AGC 1 0" means that `agc_enabled` is true and
  // `dfn_enabled` is false.
  VLOG(kLogInfo) << "ClientApplication: audio processing config, AGC " << (agc_enabled ? 1 : 0)
                 << " " << (dfn_enabled ? 1 : 0);
  encoder_.SetAudioProcessingConfig(agc_enabled, dfn_enabled);
}

// `by_user` ends in the log line; the session command carries `muted` alone, so the media engine
// is not told who muted.
void ViewerOutputController::SetAudioInputMuted(bool muted, bool by_user) {
  VLOG(kLogVerbose) << "ClientApplication: audio input is muted " << (muted ? 1 : 0) << " by user "
                    << (by_user ? 1 : 0);
  encoder_.SetAudioInputMuted(muted);
}

void ViewerOutputController::SetAudioInputDevice(const std::string& guid, const std::string& name,
                                                 bool need_to_restart) {
  VLOG(kLogInfo) << "ClientApplication: audio input device is " << guid << " name " << name
                 << " need to restart " << (need_to_restart ? 1 : 0);
  encoder_.SetAudioInputDevice(guid, name, need_to_restart);
}

void ViewerOutputController::SetAudioOutputDevice(const std::string& guid, const std::string& name,
                                                  bool need_to_restart) {
  VLOG(kLogInfo) << "ClientApplication: audio output device is " << guid << " name " << name
                 << " need to restart " << (need_to_restart ? 1 : 0);
  encoder_.SetAudioOutputDevice(guid, name, need_to_restart);
}

// Both flags reach the encoder but not the log, so the log line reads the same for a first start
// and for one caused by a device change.
void ViewerOutputController::StartAdm(bool from_device_change, bool from_input_device_change) {
  VLOG(kLogInfo) << "ClientApplication: start native client audio device manager";
  encoder_.StartAdm(from_device_change, from_input_device_change);
}

void ViewerOutputController::StopAdm() {
  VLOG(kLogInfo) << "ClientApplication: stop native client audio device manager";
  encoder_.StopAdm();
}

// The log line is the same for muting and unmuting; the values are seen only in the command sent.
void ViewerOutputController::SetWebcamCapturerMuted(bool muted, bool need_to_restart) {
  VLOG(kLogInfo) << "ClientApplication: set native client webcam capturer muted";
  encoder_.SetWebcamMuted(muted, need_to_restart);
}

void ViewerOutputController::SetWebcamDevice(const std::string& guid, const std::string& name) {
  VLOG(kLogInfo) << "ClientApplication: set native client webcam device";
  encoder_.SetWebcamDevice(guid, name);
}

void ViewerOutputController::SetWebcamBackground(const std::string& path) {
  VLOG(kLogInfo) << "ClientApplication: set native client webcam background";
  encoder_.SetWebcamBackground(path);
}

void ViewerOutputController::SetPreviewWebcamCapture(const std::string& guid) {
  VLOG(kLogInfo) << "ClientApplication: set native client preview webcam capture";
  encoder_.PreviewWebcamCapture(guid);
}

void ViewerOutputController::StartWebcamCapturer() {
  VLOG(kLogInfo) << "ClientApplication: start native client webcam capturer";
  encoder_.StartWebcamCapturer();
}

void ViewerOutputController::StopWebcamCapturer() {
  VLOG(kLogInfo) << "ClientApplication: stop native client webcam capturer";
  encoder_.StopWebcamCapturer();
}

// Only builds the message; sending is left to the caller. `uid` is taken as given, whereas
// "sender_uid" is the host's, read from the join flow, and not that of the user who is leaving.
Json::Value ViewerOutputController::SessionEndMessage(const std::string& uid) const {
  Json::Value goodbye(Json::objectValue);
  goodbye["action"] = "session_end";
  goodbye["uid"] = uid;
  goodbye["sender_uid"] = join_.Text("sender_uid");
  return goodbye;
}

// Here too the "sender_" members describe the host of the joined session, and the unprefixed
// "uid", "email" and "username" describe this user. Swapping the two groups would reverse the
// roles in the request.
Json::Value ViewerOutputController::SwapRequestMessage(bool request_from_host) const {
  PresenceState* presence = PresenceState::Instance();
  Json::Value message(Json::objectValue);
  message["action"] = "request_swap_session";
  message["sender_uid"] = join_.Text("sender_uid");
  message["sender_email"] = join_.Text("sender_email");
  message["sender_username"] = join_.Text("sender_username");
  message["uid"] = presence->Uid().toStdString();
  message["email"] = presence->Email().toStdString();
  message["username"] = presence->Username().toStdString();
  // What this user would share, as PresenceState holds it now. The values are copied into the
  // message, so a later change of title or icon needs a new message.
  Json::Value share(Json::objectValue);
  share["grab_mode"] = presence->GrabMode().toStdString();
  share["title"] = presence->SharingTitle();
  share["icon_sharing"] = presence->SharingIcon().toStdString();
  message["share"] = share;
  message["request_from_host"] = request_from_host;
  return message;
}
