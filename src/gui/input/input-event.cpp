/*
 * Turns JSON input messages into typed events and queue commands. ReadInputEvent reads the members
 * that the sources share; the participant and local user readers start from its result, then fill
 * in or overwrite what their source means differently, above all the coordinates. ReadInputCommand
 * picks the command by its kind text and builds it through the InputCommand factories. In the
 * event readers, data that is not an object gives a default event, not an error.
 */
#include "gui/input/input-event.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "common/foundation/json-read.h"

namespace {

// Input events have always taken true and false as 1 and 0.
constexpr JsonBoolean kBooleansCount = JsonBoolean::kAsNumber;

// The match is exact and case-sensitive: "mousedown" gives kMouseDown, "MouseDown" gives kOther. A
// new type needs an entry here and a case in InputEventTypeName, which maps the other way.
InputEventType TypeOf(const std::optional<std::string>& text) {
  if (!text) return InputEventType::kNone;
  static constexpr std::pair<const char*, InputEventType> kNames[] = {
      {"mousemove", InputEventType::kMouseMove}, {"mousedown", InputEventType::kMouseDown},
      {"mouseup", InputEventType::kMouseUp},     {"mousewheel", InputEventType::kMouseWheel},
      {"keydown", InputEventType::kKeyDown},     {"keyup", InputEventType::kKeyUp},
      {"keypress", InputEventType::kKeyPress},   {"focusout", InputEventType::kFocusOut},
  };
  for (const auto& [name, type] : kNames) {
    if (*text == name) return type;
  }
  return InputEventType::kOther;
}

// A position fraction: a number or numeric text, read without the C library's locale. What does
// not read as a finite number is 0; the result lies in [0, 1].
float FractionOf(const Json::Value& value) {
  double number = 0;
  if (value.isNumeric()) {
    number = value.asDouble();
  } else if (value.isString()) {
    const std::string text = value.asString();
    size_t start = text.find_first_not_of(" \t");
    // Blank text leaves an empty range for from_chars, which then fails and yields 0. Without this
    // line the pointer would be moved by npos.
    if (start == std::string::npos) start = text.size();
    const char* first = text.data() + start;
    // from_chars accepts neither leading blanks nor a plus sign, so both are stepped over: " +0.5"
    // reads as 0.5. Text after the number is ignored, so "0.25abc" reads as 0.25.
    if (first < text.data() + text.size() && *first == '+') ++first;
    if (std::from_chars(first, text.data() + text.size(), number).ec != std::errc()) number = 0;
  }
  // from_chars also parses "inf" and "nan". NaN would pass through clamp unchanged, so this test
  // has to come first. A finite 1.7 becomes 1 and -0.2 becomes 0.
  if (!std::isfinite(number)) number = 0;
  return static_cast<float>(std::clamp(number, 0.0, 1.0));
}

// Checks presence, not type: {"x": null, "y": 2} has a point, {"x": 2} has none. The object test
// comes first because isMember may not be called on a string or number.
bool HasPoint(const Json::Value& data) {
  return data.isObject() && data.isMember("x") && data.isMember("y");
}

}  // namespace

const char* InputEventTypeName(InputEventType type) {
  switch (type) {
    case InputEventType::kMouseMove:
      return "mousemove";
    case InputEventType::kMouseDown:
      return "mousedown";
    case InputEventType::kMouseUp:
      return "mouseup";
    case InputEventType::kMouseWheel:
      return "mousewheel";
    case InputEventType::kKeyDown:
      return "keydown";
    case InputEventType::kKeyUp:
      return "keyup";
    case InputEventType::kKeyPress:
      return "keypress";
    case InputEventType::kFocusOut:
      return "focusout";
    // Listed without a default label, so that a compiler can warn when a new enumerator is left
    // out of the switch.
    case InputEventType::kNone:
    case InputEventType::kOther:
      break;
  }
  return "";
}

InputEvent ReadInputEvent(const Json::Value& data) {
  InputEvent event;
  if (!data.isObject()) return event;
  const JsonMembers members(data);
  event.type = TypeOf(members.String("type"));
  event.sessionToken = members.Text("session_token", "");
  event.privileges = members.String("privileges", "");
  event.userAgent = members.String("user_agent", "");
  event.senderSystem = members.String("use_engine_os", "");
  // No fallback is given for these three, so an absent button stays empty and is distinct from
  // button 0.
  event.button = members.Int("btn", kBooleansCount);
  event.key = members.Int("key", kBooleansCount);
  event.character = members.Int("char", kBooleansCount);
  event.specialKey = members.Flag("special_key", true);
  event.wheel = members.Int("wheel", 0, kBooleansCount);
  event.deltaX = members.Int("delta_x", 0, kBooleansCount);
  event.deltaY = members.Int("delta_y", 0, kBooleansCount);
  event.modifiers = data.get("modifiers_json", Json::Value());
  // Only the presence is noted. What x and y mean depends on the source, so the callers that know
  // it fill them in.
  event.hasPoint = HasPoint(data);
  event.xVirtual = members.Float("x_ref_virtual_screen", 0.0f);
  event.yVirtual = members.Float("y_ref_virtual_screen", 0.0f);
  event.xPrimary = members.Float("x_ref_primary_screen", 0.0f);
  event.yPrimary = members.Float("y_ref_primary_screen", 0.0f);
  event.virtualWidth = members.Int("virtual_screen_width", 0, kBooleansCount);
  event.virtualHeight = members.Int("virtual_screen_height", 0, kBooleansCount);
  return event;
}

InputEvent ReadParticipantEvent(const Json::Value& data) {
  InputEvent event = ReadInputEvent(data);
  // The default event is already the answer. Looking up "x" below needs an object.
  if (!data.isObject()) return event;
  const JsonMembers members(data);
  // With only one coordinate sent, both stay 0: {"x": 0.4} does not set x.
  if (event.hasPoint) {
    event.x = FractionOf(data["x"]);
    event.y = FractionOf(data["y"]);
  }
  event.shareId = members.Text("share_id", "");
  event.interactionMode = data.get("interaction_mode", Json::Value());
  // An absent member leaves the optional empty, which keeps "no username sent" apart from an empty
  // name.
  if (data.isMember("username")) event.username = members.Text("username", "");
  event.color = members.Text("color", "");
  return event;
}

LocalUserEvent ReadLocalUserEvent(const Json::Value& data) {
  LocalUserEvent local;
  local.event = ReadInputEvent(data);
  if (!data.isObject()) return local;
  const JsonMembers members(data);
  // A reference into the result, so the writes below replace what ReadInputEvent stored there. It
  // had turned {"btn": true} into 1.
  InputEvent& event = local.event;
  // The hooks' own numbers: a boolean is no button or key.
  event.button = members.Int("btn");
  event.key = members.Int("key");
  if (event.hasPoint) {
    // Pixels are taken as they come, without the clamp to [0, 1] that a participant's fractions
    // get.
    event.x = members.Float("x", 0.0f);
    event.y = members.Float("y", 0.0f);
  }
  local.offsetX = members.Float("offset_x", 0.0f);
  local.offsetY = members.Float("offset_y", 0.0f);
  // Keeps the low 32 bits: 4294967301 becomes 5.
  local.threadId = static_cast<uint32_t>(members.UInt64("thread_id", 0));
  // Each key is {"down": flag} under "modifiers".
  const JsonMembers keys(members.Object("modifiers"));
  local.shiftDown = JsonMembers(keys.Object("shift")).Flag("down", false);
  local.controlDown = JsonMembers(keys.Object("control")).Flag("down", false);
  local.menuDown = JsonMembers(keys.Object("menu")).Flag("down", false);
  local.winDown = JsonMembers(keys.Object("win")).Flag("down", false);
  return local;
}

InputCommand InputCommand::Replay(InputEvent event) {
  InputCommand command;
  command.kind = Kind::kInputEvent;
  command.event = std::move(event);
  return command;
}

InputCommand InputCommand::LocalUser(InputEvent event) {
  InputCommand command;
  command.kind = Kind::kLocalUserEvent;
  command.event = std::move(event);
  return command;
}

// Begin and end carry the same payload, so the caller names which of the two it wants and the kind
// is stored as given.
InputCommand InputCommand::Bracket(Kind kind, uint32_t threadId) {
  InputCommand command;
  command.kind = kind;
  command.threadId = threadId;
  return command;
}

InputCommand InputCommand::Cursor(const std::string& as, std::optional<float> x,
                                  std::optional<float> y) {
  InputCommand command;
  command.kind = Kind::kSetCursorPosition;
  command.as = as;
  command.cursorX = x;
  command.cursorY = y;
  return command;
}

std::optional<InputCommand> ReadInputCommand(const std::string& kind, const Json::Value& data) {
  if (kind == "input_event") return InputCommand::Replay(ReadInputEvent(data));
  // Read by the common reader, so x and y of the event stay 0 and its position is in the virtual
  // and primary screen members.
  if (kind == "input_event_local_user") return InputCommand::LocalUser(ReadInputEvent(data));
  if (kind == "begin_fake_event" || kind == "end_fake_event") {
    // Any whole number, cut to 32 bits as the peers' thread ids always were.
    const Json::Value& value = data["thread_id"];
    // Stays 0 when the value is absent or no whole number.
    uint32_t threadId = 0;
    if (value.isUInt64()) {
      threadId = static_cast<uint32_t>(value.asUInt64());
    } else if (value.isInt64()) {
      // Reached only by negative numbers, since the others passed the unsigned test: -1 becomes
      // 4294967295.
      threadId = static_cast<uint32_t>(value.asInt64());
    }
    return InputCommand::Bracket(kind == "begin_fake_event" ? InputCommand::Kind::kBeginFakeEvent
                                                            : InputCommand::Kind::kEndFakeEvent,
                                 threadId);
  }
  if (kind == "set_cursor_position") {
    // With a coordinate missing the command is still made, but with both positions empty, so that
    // a lone x is never paired with an invented y.
    if (!HasPoint(data))
      return InputCommand::Cursor(JsonMembers(data).String("as", "peer"), {}, {});
    const JsonMembers members(data);
    return InputCommand::Cursor(members.String("as", "peer"), members.Float("x", 0.0f),
                                members.Float("y", 0.0f));
  }
  return std::nullopt;
}
