#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <json/value.h>

// What a keyboard or pointer event does: its "type" as the peers and the hooks name it.
enum class InputEventType {
  kNone,   // no "type" text
  kOther,  // a text that names nothing replayed
  kMouseMove,
  kMouseDown,
  kMouseUp,
  kMouseWheel,
  kKeyDown,
  kKeyUp,
  kKeyPress,
  kFocusOut,
};

// The event's "type" text ("mousemove", ...); empty for kNone and kOther.
const char* InputEventTypeName(InputEventType type);

// One keyboard or pointer event, read once from the JSON it came in (a participant's over the
// input pipe, or the local user's from the hooks) and carried typed through the arbitration and
// the replay. Members that are absent or of another type read as the defaults below.
struct InputEvent {
  InputEventType type = InputEventType::kNone;
  std::string sessionToken;  // "session_token", as text
  std::string privileges;    // the sender's, as the roster gives them
  std::string userAgent;     // "user_agent": the sender's client kind
  std::string senderSystem;  // "use_engine_os"

  // Numbers take true and false as 1 and 0, as input events always have.
  std::optional<int32_t> button;     // "btn"
  std::optional<int32_t> key;        // "key"
  std::optional<int32_t> character;  // "char"
  bool specialKey = true;            // "special_key"
  int32_t wheel = 0;                 // "wheel"
  int32_t deltaX = 0;                // "delta_x"
  int32_t deltaY = 0;                // "delta_y"
  // "modifiers_json" as sent ({"shift": flag, ...}); null when absent. The injection reads it.
  Json::Value modifiers;

  // "x" and "y" were both there: fractions of the share for a participant, desktop pixels for
  // the local user (each reader below says how it reads them).
  bool hasPoint = false;
  float x = 0.0f;
  float y = 0.0f;

  // Where the replay puts the pointer: set by the input pipe from the share's rectangle.
  float xVirtual = 0.0f;      // "x_ref_virtual_screen"
  float yVirtual = 0.0f;      // "y_ref_virtual_screen"
  float xPrimary = 0.0f;      // "x_ref_primary_screen"
  float yPrimary = 0.0f;      // "y_ref_primary_screen"
  int32_t virtualWidth = 0;   // "virtual_screen_width"
  int32_t virtualHeight = 0;  // "virtual_screen_height"

  // A participant's overlays.
  std::string shareId;                  // "share_id", as text
  Json::Value interactionMode;          // "interaction_mode", as sent (the overlays take it whole)
  std::optional<std::string> username;  // "username", as text, when the member is there
  std::string color;                    // "color", as text

  bool IsPointer() const {
    return type == InputEventType::kMouseMove || type == InputEventType::kMouseDown ||
           type == InputEventType::kMouseUp || type == InputEventType::kMouseWheel;
  }
  bool IsKey() const {
    return type == InputEventType::kKeyDown || type == InputEventType::kKeyUp ||
           type == InputEventType::kKeyPress;
  }
};

// Reads the members that the replay takes; anything that is not an object reads as an event of
// no type. "x" and "y" are not read.
InputEvent ReadInputEvent(const Json::Value& data);
// A participant's event from the input pipe: the replay's members, "x" and "y" as fractions of
// the share (a number or numeric text; anything else 0; clamped to [0, 1]) and the overlays'.
InputEvent ReadParticipantEvent(const Json::Value& data);

// The local user's event from the hooks: desktop pixels, the pointer's offset since the last
// event and the modifiers' state.
struct LocalUserEvent {
  InputEvent event;       // "x", "y" in desktop pixels
  float offsetX = 0.0f;   // "offset_x"
  float offsetY = 0.0f;   // "offset_y"
  uint32_t threadId = 0;  // "thread_id": the hook thread, for the replay's brackets
  // "modifiers": {"shift"|"control"|"menu"|"win": {"down": flag}}.
  bool shiftDown = false;
  bool controlDown = false;
  bool menuDown = false;
  bool winDown = false;
};
LocalUserEvent ReadLocalUserEvent(const Json::Value& data);

// What the replay queue holds: an event to replay, the local user's event that took the input
// back, the brackets around it and a position for the local or the peer's pointer.
struct InputCommand {
  enum class Kind {
    kInputEvent,
    kLocalUserEvent,
    kBeginFakeEvent,
    kEndFakeEvent,
    kSetCursorPosition,
  };
  Kind kind = Kind::kInputEvent;
  InputEvent event;              // kInputEvent, kLocalUserEvent
  uint32_t threadId = 0;         // the brackets: the hook thread's id
  std::string as = "peer";       // kSetCursorPosition: "peer" or "local_user"
  std::optional<float> cursorX;  // kSetCursorPosition; nothing is moved without both
  std::optional<float> cursorY;

  static InputCommand Replay(InputEvent event);
  static InputCommand LocalUser(InputEvent event);
  static InputCommand Bracket(Kind kind, uint32_t threadId);
  static InputCommand Cursor(const std::string& as, std::optional<float> x, std::optional<float> y);
};

// The queue's JSON face, for callers that hold the JSON: "input_event",
// "input_event_local_user", "begin_fake_event", "end_fake_event" ({"thread_id"}) and
// "set_cursor_position" ({"as", "x", "y"}). Nothing for another kind.
std::optional<InputCommand> ReadInputCommand(const std::string& kind, const Json::Value& data);
