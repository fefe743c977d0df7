/*
 * Turns typed calls into JSON session commands and hands each one to the sink. The public methods
 * pass a command code and their arguments to Emit, which pairs the arguments with the keys of that
 * command's table row by position. The argument order in each call must therefore follow the row,
 * because the dispatcher hands the members to the handler by the same positions. With an empty
 * sink the calls do nothing.
 */
#include "common/session/session-command.h"

#include <cassert>

using C = SessionCommandCode;

SessionCommandEncoder::SessionCommandEncoder(Sink sink) : sink_(std::move(sink)) {}

// Builds the payload from the row's keys and wraps it in the message envelope. Quit(true) has the
// single field from_host, so the sink receives type "session_command", command "quit" and a
// payload of {"from_host": true}.
void SessionCommandEncoder::Emit(SessionCommandCode code, std::initializer_list<Json::Value> args) {
  // Calling an empty std::function throws std::bad_function_call, so an encoder without a sink
  // stops here.
  if (!sink_) return;
  const std::span<const SessionField> fields = SessionCommandFields(code);
  // The loop below advances through both lists by the field count alone, so a caller must pass
  // exactly as many arguments as the row has fields.
  assert(fields.size() == args.size());
  Json::Value payload;  // stays null for the commands without members
  auto arg = args.begin();
  // The first assignment by key turns the null payload into an object. Value types are not
  // compared with the field types here; that is left to the reading side.
  for (const SessionField& field : fields) payload[field.key] = *arg++;
  sink_(WriteSessionCommand(code, payload));
}

void SessionCommandEncoder::OpenSession() {
  Emit(C::kOpenSession, {});
}
void SessionCommandEncoder::CloseSession() {
  Emit(C::kCloseSession, {});
}

// The first six arguments are all strings, so two of them swapped would still have the right types
// and go out under each other's keys. Keep them in the order of the "join" row.
void SessionCommandEncoder::Join(const std::string& roomName, const std::string& hostEmail,
                                 const std::string& authToken, const std::string& uid,
                                 const std::string& email, const std::string& username,
                                 bool isInvitation, bool isRemoteDesktop) {
  Emit(C::kJoin,
       {roomName, hostEmail, authToken, uid, email, username, isInvitation, isRemoteDesktop});
}

void SessionCommandEncoder::Quit(bool fromHost) {
  Emit(C::kQuit, {fromHost});
}

// The key on the wire is spelt "swaping" as well. Both ends take it from the same table, so a
// change of spelling there changes the message format.
void SessionCommandEncoder::QuitSilently(bool fromHost, bool swaping) {
  Emit(C::kQuitSilently, {fromHost, swaping});
}

// The value goes into the payload as it is; its row types it as a plain JSON value and says
// nothing about its shape.
void SessionCommandEncoder::SetIceServers(const Json::Value& iceServers) {
  Emit(C::kSetIceServers, {iceServers});
}

void SessionCommandEncoder::SetServiceQuality(const Json::Value& serviceQuality) {
  Emit(C::kSetServiceQuality, {serviceQuality});
}

void SessionCommandEncoder::SendMessageToPeer(const std::string& address,
                                              const std::string& privateSessionToken,
                                              const Json::Value& message) {
  Emit(C::kSendMessageToPeer, {address, privateSessionToken, message});
}

// Goes to one peer, named by its session token. SendDataChannelMessage below has no such member
// and carries the message alone.
void SessionCommandEncoder::SendDataChannelMessageToPeer(const std::string& sessionToken,
                                                         const Json::Value& message) {
  Emit(C::kSendDataChannelMessageToPeer, {sessionToken, message});
}

void SessionCommandEncoder::SendDataChannelMessage(const Json::Value& message) {
  Emit(C::kSendDataChannelMessage, {message});
}

// JSON strings are meant for text, so the raw bytes travel as base64, in line with the kBase64
// type of the "data" member.
void SessionCommandEncoder::SendBinaryDataChannelMessage(const std::string& data) {
  // Emit makes the same check, but testing here first saves encoding data that would then be
  // dropped.
  if (!sink_) return;
  Emit(C::kSendBinaryDataChannelMessage, {SessionBase64Encode(data)});
}

void SessionCommandEncoder::SendStats(const std::string& sessionToken) {
  Emit(C::kSendStats, {sessionToken});
}

void SessionCommandEncoder::RequestNetworkQuality() {
  Emit(C::kRequestNetworkQuality, {});
}

void SessionCommandEncoder::RequestConferenceNetworkQuality(const std::string& sessionToken) {
  Emit(C::kRequestConferenceNetworkQuality, {sessionToken});
}

void SessionCommandEncoder::ServerNotAvailable(const std::string& status) {
  Emit(C::kServerNotAvailable, {status});
}

void SessionCommandEncoder::EnableModifierKeys(bool enable) {
  Emit(C::kEnableModifierKeys, {enable});
}

void SessionCommandEncoder::InteractionModeChanged(const Json::Value& data) {
  Emit(C::kInteractionModeChanged, {data});
}

void SessionCommandEncoder::CurrentPrivilegeChanged(const std::string& privilege) {
  Emit(C::kCurrentPrivilegeChanged, {privilege});
}

void SessionCommandEncoder::ReconnectVertx() {
  Emit(C::kReconnectVertx, {});
}

// Pointer positions travel as doubles holding the float value.
void SessionCommandEncoder::MouseMove(float x, float y) {
  // Widening a float to a double is exact, so 0.1f is stored as about 0.10000000149 and the
  // dispatcher's cast back to float gives 0.1f again.
  Emit(C::kMouseMove, {static_cast<double>(x), static_cast<double>(y)});
}

// The button comes first and the modifiers last, as in the "mouse_up" row, so the two commands
// differ only in their code.
void SessionCommandEncoder::MouseDown(int btn, float x, float y, const Json::Value& modifiers) {
  Emit(C::kMouseDown, {btn, static_cast<double>(x), static_cast<double>(y), modifiers});
}

void SessionCommandEncoder::MouseUp(int btn, float x, float y, const Json::Value& modifiers) {
  Emit(C::kMouseUp, {btn, static_cast<double>(x), static_cast<double>(y), modifiers});
}

// The two integer deltas come before the position, so x and y sit at positions 2 and 3 here, not
// at 1 and 2 as for the buttons.
void SessionCommandEncoder::MouseWheel(int deltaX, int deltaY, float x, float y,
                                       const Json::Value& modifiers) {
  Emit(C::kMouseWheel, {deltaX, deltaY, static_cast<double>(x), static_cast<double>(y), modifiers});
}

void SessionCommandEncoder::KeyDown(int key, bool specialKey, const Json::Value& modifiers) {
  Emit(C::kKeyDown, {key, specialKey, modifiers});
}

void SessionCommandEncoder::KeyUp(int key, bool specialKey, const Json::Value& modifiers) {
  Emit(C::kKeyUp, {key, specialKey, modifiers});
}

// Unlike KeyDown and KeyUp, this command has no special_key member, so the modifiers move up to
// position 1.
void SessionCommandEncoder::KeyPress(int key, const Json::Value& modifiers) {
  Emit(C::kKeyPress, {key, modifiers});
}

// The table types `input` as an object, not as any JSON value, so callers should pass nothing
// else.
void SessionCommandEncoder::SendScreenInput(const std::string& sessionToken,
                                            const std::string& shareId, const Json::Value& input) {
  Emit(C::kSendScreenInput, {sessionToken, shareId, input});
}

void SessionCommandEncoder::SendScreenQuality(const std::string& sessionToken,
                                              const std::string& quality) {
  Emit(C::kSendScreenQuality, {sessionToken, quality});
}

void SessionCommandEncoder::SetScreenRestriction(const std::string& mode) {
  Emit(C::kSetScreenRestriction, {mode});
}

void SessionCommandEncoder::SetScreenGrabInfo(const std::string& grabType, bool sourceAvailable) {
  Emit(C::kSetScreenGrabInfo, {grabType, sourceAvailable});
}

// The shape may be an object or null. A null shape still goes out under its key, so the member is
// present in the payload either way.
void SessionCommandEncoder::SendCursorShape(const std::string& sessionToken,
                                            const Json::Value& shape) {
  Emit(C::kSendCursorShape, {sessionToken, shape});
}

void SessionCommandEncoder::BroadcastCursors(const Json::Value& cursors) {
  Emit(C::kBroadcastCursors, {cursors});
}

void SessionCommandEncoder::SetAudioInputMuted(bool muted) {
  Emit(C::kSetAudioInputMuted, {muted});
}

// Has the same keys in the same order as the output device command; only the command name tells
// the two apart.
void SessionCommandEncoder::SetAudioInputDevice(const std::string& deviceGuid,
                                                const std::string& deviceName, bool needRestart) {
  Emit(C::kSetAudioInputDevice, {deviceGuid, deviceName, needRestart});
}

void SessionCommandEncoder::SetAudioOutputDevice(const std::string& deviceGuid,
                                                 const std::string& deviceName, bool needRestart) {
  Emit(C::kSetAudioOutputDevice, {deviceGuid, deviceName, needRestart});
}

void SessionCommandEncoder::SetAudioProcessingConfig(bool agcEnabled, bool dfnEnabled) {
  Emit(C::kSetAudioProcessingConfig, {agcEnabled, dfnEnabled});
}

// Both flags are booleans, so only their order decides which key each one gets: the general device
// change first, the input device change second.
void SessionCommandEncoder::StartAdm(bool fromDeviceChange, bool fromInputDeviceChange) {
  Emit(C::kStartAdm, {fromDeviceChange, fromInputDeviceChange});
}

void SessionCommandEncoder::StopAdm() {
  Emit(C::kStopAdm, {});
}

void SessionCommandEncoder::SetWebcamMuted(bool muted, bool needRestart) {
  Emit(C::kSetWebcamMuted, {muted, needRestart});
}

void SessionCommandEncoder::SetWebcamDevice(const std::string& deviceGuid,
                                            const std::string& deviceName) {
  Emit(C::kSetWebcamDevice, {deviceGuid, deviceName});
}

void SessionCommandEncoder::SetWebcamBackground(const std::string& backgroundPath) {
  Emit(C::kSetWebcamBackground, {backgroundPath});
}

void SessionCommandEncoder::PreviewWebcamCapture(const std::string& deviceGuid) {
  Emit(C::kPreviewWebcamCapture, {deviceGuid});
}

void SessionCommandEncoder::StartWebcamCapturer() {
  Emit(C::kStartWebcamCapturer, {});
}
void SessionCommandEncoder::StopWebcamCapturer() {
  Emit(C::kStopWebcamCapturer, {});
}

void SessionCommandEncoder::StopPreviewWebcamCaptureBeforeSwap() {
  Emit(C::kStopPreviewWebcamCaptureBeforeSwap, {});
}

void SessionCommandEncoder::StartScreenShare() {
  Emit(C::kStartScreenShare, {});
}
void SessionCommandEncoder::StopScreenShare() {
  Emit(C::kStopScreenShare, {});
}
