/*
 * Translates between calls on a SessionEventHandler and JSON envelopes, in both directions. On the
 * way out an encoder operation wraps its argument in a payload object, and Emit adds the name and
 * inner type and passes the envelope to the sink. On the way in DispatchSessionEvent reads the
 * envelope, checks the one payload member the event needs and calls the matching operation. The
 * member keys, "message", "data" and "result", are spelled out on both sides and must stay the
 * same in both.
 */
#include "common/session/session-event.h"

#include <array>

#include "common/session/session-field.h"

namespace {

using E = SessionEventCode;

// Indexed by the event's code, so the order must be that of SessionEventCode. With a name too few
// the array still compiles and ends in a null pointer, which the comparison in
// SessionEventFromName can't take.
constexpr std::array<const char*, kSessionEventCount> kEventNames = {
    "message",
    "conference_peer_message",
    "binary_message",
    "vertx_message",
    "stats",
    "join_result",
    "renderer_clear",
    "renderer_enable_modifier_keys",
    "renderer_set_host_os",
    "renderer_show_share_audio_only_texture",
    "renderer_set_frame_update_enabled",
};

// Builds a one-member object. Bools and strings convert to Json::Value at the call, which lets the
// encoder's operations share it.
Json::Value Wrap(const char* key, const Json::Value& value) {
  Json::Value payload(Json::objectValue);
  payload[key] = value;
  return payload;
}

}  // namespace

std::string SessionEventName(SessionEventCode code) {
  const int index = static_cast<int>(code);
  // An enum class can hold any int through a cast, so the index is checked before it reaches the
  // array.
  if (index < 0 || index >= kSessionEventCount) return std::string();
  return kEventNames[index];
}

bool SessionEventFromName(const std::string& name, SessionEventCode* code) {
  // Compares the whole name with case, and leaves *code untouched when nothing matches.
  for (int i = 0; i < kSessionEventCount; ++i) {
    if (name == kEventNames[i]) {
      if (code != nullptr) *code = static_cast<SessionEventCode>(i);
      return true;
    }
  }
  return false;
}

Json::Value WriteSessionEvent(SessionEventCode code, const std::string& innerType,
                              const Json::Value& payload) {
  Json::Value message(Json::objectValue);
  message["type"] = "session_event";
  message["event"] = SessionEventName(code);
  message["inner_type"] = innerType;
  message["payload"] = payload;
  return message;
}

bool ReadSessionEvent(const Json::Value& message, SessionEventCode* code, std::string* innerType,
                      Json::Value* payload) {
  // Must come first, since JsonCpp can't look up a member by name in a string or number. For an
  // absent member the const lookup gives null, which then fails the isString() tests.
  if (!message.isObject()) return false;
  const Json::Value& type = message["type"];
  const Json::Value& event = message["event"];
  if (!type.isString() || type.asString() != "session_event") return false;
  if (!event.isString()) return false;
  SessionEventCode found;
  // The outputs are written only after this last check, so a false return leaves them as they
  // were.
  if (!SessionEventFromName(event.asString(), &found)) return false;
  if (code != nullptr) *code = found;
  if (innerType != nullptr) {
    // Only a string is taken; any other form (number, array, object) reads as empty.
    const Json::Value& inner = message["inner_type"];
    *innerType = inner.isString() ? inner.asString() : std::string();
  }
  if (payload != nullptr)
    *payload = message.isMember("payload") ? message["payload"] : Json::Value();
  return true;
}

bool DispatchSessionEvent(const Json::Value& message, SessionEventHandler* handler) {
  if (handler == nullptr) return false;
  SessionEventCode code;
  std::string innerType;
  Json::Value payload;
  if (!ReadSessionEvent(message, &code, &innerType, &payload)) return false;

  Json::Value member;
  switch (code) {
    case E::kMessage:
    case E::kConferencePeerMessage:
    case E::kVertxMessage:
    case E::kStats:
      // The member may be any JSON value, even null, but the key must be there. These four events
      // share one form, so just one of the tests below matches.
      if (!ReadSessionField(payload, {"message", SessionFieldType::kValue}, &member)) return false;
      if (code == E::kMessage) handler->Message(innerType, member);
      if (code == E::kConferencePeerMessage) handler->ConferencePeerMessage(innerType, member);
      if (code == E::kVertxMessage) handler->VertxMessage(innerType, member);
      if (code == E::kStats) handler->Stats(member);
      return true;
    case E::kBinaryMessage:
      // ReadSessionField has already decoded the base64, so `member` holds raw bytes, not text.
      if (!ReadSessionField(payload, {"data", SessionFieldType::kBase64}, &member)) return false;
      handler->BinaryMessage(member.asString());
      return true;
    case E::kJoinResult: {
      if (!ReadSessionField(payload, {"result", SessionFieldType::kInt}, &member)) return false;
      const int result = member.asInt();
      // Both ends count as good: 0 and 13 are passed on, while -1 and 14 are refused without a
      // call.
      if (result < 0 || result > kJoinResultMax) return false;
      // Unlike "result", "data" is optional: the handler gets null when it is absent.
      handler->JoinResult(result, payload.isMember("data") ? payload["data"] : Json::Value());
      return true;
    }
    case E::kRendererClear:
      // The payload isn't looked at, so whatever it holds doesn't stop the event.
      handler->RendererClear();
      return true;
    case E::kRendererEnableModifierKeys:
    case E::kRendererShowShareAudioOnlyTexture:
    case E::kRendererSetFrameUpdateEnabled:
      // Only true or false will do; 1 or "true" is refused rather than converted.
      if (!ReadSessionField(payload, {"message", SessionFieldType::kBool}, &member)) return false;
      if (code == E::kRendererEnableModifierKeys)
        handler->RendererEnableModifierKeys(member.asBool());
      if (code == E::kRendererShowShareAudioOnlyTexture) {
        handler->RendererShowShareAudioOnlyTexture(member.asBool());
      }
      if (code == E::kRendererSetFrameUpdateEnabled) {
        handler->RendererSetFrameUpdateEnabled(member.asBool());
      }
      return true;
    case E::kRendererSetHostOs:
      if (!ReadSessionField(payload, {"message", SessionFieldType::kString}, &member)) return false;
      handler->RendererSetHostOs(member.asString());
      return true;
  }
  // The switch has no default, so a compiler can warn about an event added without a case; such an
  // event ends here.
  return false;
}

SessionEventEncoder::SessionEventEncoder(Sink sink) : sink_(std::move(sink)) {}

void SessionEventEncoder::Emit(SessionEventCode code, const std::string& innerType,
                               const Json::Value& payload) {
  // Calling an empty std::function throws, so without a sink the event is dropped.
  if (sink_) sink_(WriteSessionEvent(code, innerType, payload));
}

void SessionEventEncoder::Message(const std::string& innerType, const Json::Value& message) {
  // Emit tests the sink as well; testing here first saves copying the message into a payload
  // nobody takes.
  if (sink_) Emit(E::kMessage, innerType, Wrap("message", message));
}

void SessionEventEncoder::ConferencePeerMessage(const std::string& innerType,
                                                const Json::Value& message) {
  if (sink_) Emit(E::kConferencePeerMessage, innerType, Wrap("message", message));
}

void SessionEventEncoder::BinaryMessage(const std::string& bytes) {
  // JSON strings hold text, while these bytes can be anything, so they travel as base64: the
  // single byte 0xFF becomes "/w==".
  if (sink_) Emit(E::kBinaryMessage, "", Wrap("data", SessionBase64Encode(bytes)));
}

void SessionEventEncoder::VertxMessage(const std::string& innerType, const Json::Value& message) {
  if (sink_) Emit(E::kVertxMessage, innerType, Wrap("message", message));
}

void SessionEventEncoder::Stats(const Json::Value& message) {
  if (sink_) Emit(E::kStats, "", Wrap("message", message));
}

void SessionEventEncoder::RendererClear() {
  // Needs no sink test of its own, as there is no payload to build.
  Emit(E::kRendererClear, "", Json::Value());
}

void SessionEventEncoder::RendererEnableModifierKeys(bool enabled) {
  if (sink_) Emit(E::kRendererEnableModifierKeys, "", Wrap("message", enabled));
}

void SessionEventEncoder::RendererSetHostOs(const std::string& hostOs) {
  if (sink_) Emit(E::kRendererSetHostOs, "", Wrap("message", hostOs));
}

void SessionEventEncoder::RendererShowShareAudioOnlyTexture(bool show) {
  if (sink_) Emit(E::kRendererShowShareAudioOnlyTexture, "", Wrap("message", show));
}

void SessionEventEncoder::RendererSetFrameUpdateEnabled(bool enabled) {
  if (sink_) Emit(E::kRendererSetFrameUpdateEnabled, "", Wrap("message", enabled));
}

void SessionEventEncoder::JoinResult(int result, const Json::Value& data) {
  if (!sink_) return;
  Json::Value payload(Json::objectValue);
  payload["result"] = result;
  // Written even when null; the reader hands on null for a null member and for an absent one
  // alike.
  payload["data"] = data;
  Emit(E::kJoinResult, "", payload);
}
