/*
 * Holds the table of session commands and converts between codes, names, JSON messages and handler
 * calls. On the way out, WriteSessionCommand wraps a payload in an envelope with the command's
 * name. On the way in, DispatchSessionCommand checks the envelope, turns the name back into a
 * code, reads the members listed in that row and calls the matching handler method. A code is the
 * index of its row, so the enum and the table must keep the same order. The table is constant, and
 * the calls share no other state.
 */
#include "common/session/session-command.h"

#include <array>
#include <vector>

#include "common/session/session-field.h"

namespace {

using T = SessionFieldType;

// One command: its name on the wire and its payload members, with an empty list for a command
// without any. The member order matters twice, since the encoder assigns its arguments by it and
// Call fetches them by it. A reordered row needs both places changed with it.
struct CommandRow {
  const char* name;
  std::vector<SessionField> fields;
};

// The single source of the command names and payload members, in code order.
const std::array<CommandRow, kSessionCommandCount> kCommands = {{
    {"open_session", {}},
    {"close_session", {}},
    {"join",
     {{"room_name", T::kString},
      {"host_email", T::kString},
      {"auth_token", T::kString},
      {"uid", T::kString},
      {"email", T::kString},
      {"username", T::kString},
      {"is_invitation", T::kBool},
      {"is_remote_desktop", T::kBool}}},
    {"quit", {{"from_host", T::kBool}}},
    {"quit_silently", {{"from_host", T::kBool}, {"swaping", T::kBool}}},
    {"set_ice_servers", {{"ice_servers", T::kValue}}},
    {"set_service_quality", {{"service_quality", T::kValue}}},
    {"send_message_to_peer",
     {{"address", T::kString}, {"private_session_token", T::kString}, {"message", T::kValue}}},
    {"send_data_channel_message_to_peer", {{"session_token", T::kString}, {"message", T::kValue}}},
    {"send_data_channel_message", {{"message", T::kValue}}},
    {"send_binary_data_channel_message", {{"data", T::kBase64}}},
    {"send_stats", {{"session_token", T::kString}}},
    {"request_network_quality", {}},
    {"request_conference_network_quality", {{"session_token", T::kString}}},
    {"server_not_available", {{"status", T::kString}}},
    {"enable_modifier_keys", {{"enable", T::kBool}}},
    {"interaction_mode_changed", {{"data", T::kValue}}},
    {"current_privilege_changed", {{"privilege", T::kString}}},
    {"reconnect_vertx", {}},
    {"mouse_move", {{"x", T::kNumber}, {"y", T::kNumber}}},
    {"mouse_down",
     {{"btn", T::kInt}, {"x", T::kNumber}, {"y", T::kNumber}, {"modifiers", T::kValue}}},
    {"mouse_up",
     {{"btn", T::kInt}, {"x", T::kNumber}, {"y", T::kNumber}, {"modifiers", T::kValue}}},
    {"mouse_wheel",
     {{"delta_x", T::kInt},
      {"delta_y", T::kInt},
      {"x", T::kNumber},
      {"y", T::kNumber},
      {"modifiers", T::kValue}}},
    {"key_down", {{"key", T::kInt}, {"special_key", T::kBool}, {"modifiers", T::kValue}}},
    {"key_up", {{"key", T::kInt}, {"special_key", T::kBool}, {"modifiers", T::kValue}}},
    {"key_press", {{"key", T::kInt}, {"modifiers", T::kValue}}},
    {"send_screen_input",
     {{"session_token", T::kString}, {"share_id", T::kString}, {"input", T::kObject}}},
    {"send_screen_quality", {{"session_token", T::kString}, {"quality", T::kString}}},
    {"set_screen_restriction", {{"mode", T::kString}}},
    {"set_screen_grab_info", {{"grab_type", T::kString}, {"source_available", T::kBool}}},
    {"send_cursor_shape", {{"session_token", T::kString}, {"shape", T::kObjectOrNull}}},
    {"broadcast_cursors", {{"cursors", T::kObject}}},
    {"set_audio_input_muted", {{"muted", T::kBool}}},
    {"set_audio_input_device",
     {{"device_guid", T::kString}, {"device_name", T::kString}, {"need_restart", T::kBool}}},
    {"set_audio_output_device",
     {{"device_guid", T::kString}, {"device_name", T::kString}, {"need_restart", T::kBool}}},
    {"set_audio_processing_config", {{"agc_enabled", T::kBool}, {"dfn_enabled", T::kBool}}},
    {"start_adm", {{"from_device_change", T::kBool}, {"from_input_device_change", T::kBool}}},
    {"stop_adm", {}},
    {"set_webcam_muted", {{"muted", T::kBool}, {"need_restart", T::kBool}}},
    {"set_webcam_device", {{"device_guid", T::kString}, {"device_name", T::kString}}},
    {"set_webcam_background", {{"background_path", T::kString}}},
    {"preview_webcam_capture", {{"device_guid", T::kString}}},
    {"start_webcam_capturer", {}},
    {"stop_webcam_capturer", {}},
    {"stop_preview_webcam_capture_before_swap", {}},
    {"start_screen_share", {}},
    {"stop_screen_share", {}},
}};

// Maps a code to its table row, or to null when the code lies outside the table, as a cast integer
// could. The row has static storage, so callers may keep the pointer.
const CommandRow* RowOf(SessionCommandCode code) {
  const int index = static_cast<int>(code);
  if (index < 0 || index >= kSessionCommandCount) return nullptr;
  return &kCommands[index];
}

// The members of one command as read by the strict readers, handed out by position.
class Args {
 public:
  // Reads the members in row order, so for "mouse_move" x lands at position 0 and y at 1. It stops
  // at the first member that fails, leaving the rest null, so the values may be used only after it
  // returns true. For a row without fields the loop never runs, and even a null payload succeeds.
  bool Read(const Json::Value& payload, const std::vector<SessionField>& fields) {
    values_.resize(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!ReadSessionField(payload, fields[i], &values_[i])) return false;
    }
    return true;
  }
  // These getters check nothing themselves: the position must lie inside the row, and the getter
  // chosen must suit the field type given there.
  std::string S(int i) const { return values_[i].asString(); }
  bool B(int i) const { return values_[i].asBool(); }
  int I(int i) const { return values_[i].asInt(); }
  // Narrows back to the float that the encoder widened for the pointer position.
  float F(int i) const { return static_cast<float>(values_[i].asDouble()); }
  // Gives out a reference into values_, which lives for one dispatch only. A handler that needs
  // the value later must copy it.
  const Json::Value& V(int i) const { return values_[i]; }

 private:
  std::vector<Json::Value> values_;
};

// clang-format off
void Call(SessionCommandCode code, const Args& a, SessionCommandHandler* h) {
  using C = SessionCommandCode;
  // The numbers are positions in the command's table row: for "mouse_wheel", 0 and 1 are the
  // deltas, 2 and 3 the position, 4 the modifiers. There is no default case, so compilers that
  // warn about unhandled enum values can point to a new code that has no case yet.
  switch (code) {
    case C::kOpenSession: h->OpenSession(); break;
    case C::kCloseSession: h->CloseSession(); break;
    case C::kJoin: h->Join(a.S(0), a.S(1), a.S(2), a.S(3), a.S(4), a.S(5), a.B(6), a.B(7)); break;
    case C::kQuit: h->Quit(a.B(0)); break;
    case C::kQuitSilently: h->QuitSilently(a.B(0), a.B(1)); break;
    case C::kSetIceServers: h->SetIceServers(a.V(0)); break;
    case C::kSetServiceQuality: h->SetServiceQuality(a.V(0)); break;
    case C::kSendMessageToPeer: h->SendMessageToPeer(a.S(0), a.S(1), a.V(2)); break;
    case C::kSendDataChannelMessageToPeer: h->SendDataChannelMessageToPeer(a.S(0), a.V(1)); break;
    case C::kSendDataChannelMessage: h->SendDataChannelMessage(a.V(0)); break;
    case C::kSendBinaryDataChannelMessage: h->SendBinaryDataChannelMessage(a.S(0)); break;
    case C::kSendStats: h->SendStats(a.S(0)); break;
    case C::kRequestNetworkQuality: h->RequestNetworkQuality(); break;
    case C::kRequestConferenceNetworkQuality: h->RequestConferenceNetworkQuality(a.S(0)); break;
    case C::kServerNotAvailable: h->ServerNotAvailable(a.S(0)); break;
    case C::kEnableModifierKeys: h->EnableModifierKeys(a.B(0)); break;
    case C::kInteractionModeChanged: h->InteractionModeChanged(a.V(0)); break;
    case C::kCurrentPrivilegeChanged: h->CurrentPrivilegeChanged(a.S(0)); break;
    case C::kReconnectVertx: h->ReconnectVertx(); break;
    case C::kMouseMove: h->MouseMove(a.F(0), a.F(1)); break;
    case C::kMouseDown: h->MouseDown(a.I(0), a.F(1), a.F(2), a.V(3)); break;
    case C::kMouseUp: h->MouseUp(a.I(0), a.F(1), a.F(2), a.V(3)); break;
    case C::kMouseWheel: h->MouseWheel(a.I(0), a.I(1), a.F(2), a.F(3), a.V(4)); break;
    case C::kKeyDown: h->KeyDown(a.I(0), a.B(1), a.V(2)); break;
    case C::kKeyUp: h->KeyUp(a.I(0), a.B(1), a.V(2)); break;
    case C::kKeyPress: h->KeyPress(a.I(0), a.V(1)); break;
    case C::kSendScreenInput: h->SendScreenInput(a.S(0), a.S(1), a.V(2)); break;
    case C::kSendScreenQuality: h->SendScreenQuality(a.S(0), a.S(1)); break;
    case C::kSetScreenRestriction: h->SetScreenRestriction(a.S(0)); break;
    case C::kSetScreenGrabInfo: h->SetScreenGrabInfo(a.S(0), a.B(1)); break;
    // The shape can be null here, because its row allows an object or null.
    case C::kSendCursorShape: h->SendCursorShape(a.S(0), a.V(1)); break;
    case C::kBroadcastCursors: h->BroadcastCursors(a.V(0)); break;
    case C::kSetAudioInputMuted: h->SetAudioInputMuted(a.B(0)); break;
    case C::kSetAudioInputDevice: h->SetAudioInputDevice(a.S(0), a.S(1), a.B(2)); break;
    case C::kSetAudioOutputDevice: h->SetAudioOutputDevice(a.S(0), a.S(1), a.B(2)); break;
    case C::kSetAudioProcessingConfig: h->SetAudioProcessingConfig(a.B(0), a.B(1)); break;
    case C::kStartAdm: h->StartAdm(a.B(0), a.B(1)); break;
    case C::kStopAdm: h->StopAdm(); break;
    case C::kSetWebcamMuted: h->SetWebcamMuted(a.B(0), a.B(1)); break;
    case C::kSetWebcamDevice: h->SetWebcamDevice(a.S(0), a.S(1)); break;
    case C::kSetWebcamBackground: h->SetWebcamBackground(a.S(0)); break;
    case C::kPreviewWebcamCapture: h->PreviewWebcamCapture(a.S(0)); break;
    case C::kStartWebcamCapturer: h->StartWebcamCapturer(); break;
    case C::kStopWebcamCapturer: h->StopWebcamCapturer(); break;
    case C::kStopPreviewWebcamCaptureBeforeSwap: h->StopPreviewWebcamCaptureBeforeSwap(); break;
    case C::kStartScreenShare: h->StartScreenShare(); break;
    case C::kStopScreenShare: h->StopScreenShare(); break;
  }
}
// clang-format on

}  // namespace

// The span points into the static table, so nothing is copied and it stays valid. An unknown code
// gives an empty span, which looks the same as a command without members.
std::span<const SessionField> SessionCommandFields(SessionCommandCode code) {
  const CommandRow* row = RowOf(code);
  if (row == nullptr) return {};
  return row->fields;
}

// An unknown code gives an empty string rather than an error.
std::string SessionCommandName(SessionCommandCode code) {
  const CommandRow* row = RowOf(code);
  return row != nullptr ? row->name : std::string();
}

// Searches the table in order for an exact, case-sensitive match and returns the row's index as
// the code: "quit" is found at index 3. `code` may be null to test a name only, and it is left
// untouched when nothing matches.
bool SessionCommandFromName(const std::string& name, SessionCommandCode* code) {
  for (int i = 0; i < kSessionCommandCount; ++i) {
    if (name == kCommands[i].name) {
      if (code != nullptr) *code = static_cast<SessionCommandCode>(i);
      return true;
    }
  }
  return false;
}

// Does not compare the payload with the command's row. A null payload is still written, so the
// "payload" key is present in each message.
Json::Value WriteSessionCommand(SessionCommandCode code, const Json::Value& payload) {
  Json::Value message(Json::objectValue);
  message["type"] = "session_command";
  message["command"] = SessionCommandName(code);
  message["payload"] = payload;
  return message;
}

bool ReadSessionCommand(const Json::Value& message, SessionCommandCode* code,
                        Json::Value* payload) {
  // Must come first, because looking up a key is an error in JsonCpp on a value that is neither an
  // object nor null.
  if (!message.isObject()) return false;
  // On a const value, a missing key yields null instead of being added, so the isString tests
  // below cover absent members too.
  const Json::Value& type = message["type"];
  const Json::Value& command = message["command"];
  if (!type.isString() || type.asString() != "session_command") return false;
  if (!command.isString()) return false;
  SessionCommandCode found;
  if (!SessionCommandFromName(command.asString(), &found)) return false;
  // The outputs are written only after all checks have passed, so a false result leaves both as
  // they were. The members inside the payload are not checked here.
  if (code != nullptr) *code = found;
  // A missing payload reads as null, the same as one sent as null, so a command without members is
  // accepted in both forms.
  if (payload != nullptr)
    *payload = message.isMember("payload") ? message["payload"] : Json::Value();
  return true;
}

// Returns true once the handler method has been called, and false without calling it when the
// handler is null, the envelope is wrong, the name is unknown or a member cannot be read.
bool DispatchSessionCommand(const Json::Value& message, SessionCommandHandler* handler) {
  if (handler == nullptr) return false;
  SessionCommandCode code;
  Json::Value payload;
  if (!ReadSessionCommand(message, &code, &payload)) return false;
  const CommandRow* row = RowOf(code);
  if (row == nullptr) return false;
  Args args;
  // All members are read before the call, so a handler never sees a command whose later members
  // turn out to be bad.
  if (!args.Read(payload, row->fields)) return false;
  Call(code, args, handler);
  return true;
}
