// What the windows manager carries into a window (cursors, spotlights, drawings, pointer
// pictures) and out of it: the viewer's mouse and keys, filtered by the presenter's restriction,
// the viewer's interaction mode and what is held down, as "send_screen_input".
#include <QApplication>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/session/session-command.h"
#include "gui/viewer/native-client-widget.h"
#include "gui/viewer/screen-share-window.h"
#include "gui/viewer/screen-share-windows.h"

// Takes what a share window or the native client view reports and decides whether it goes to the
// presenter. MouseInputSignal, ActiveChangedSignal and ForwardToActiveWindow all end in
// ForwardInput, which applies the restriction first, then the interaction mode, then the buttons
// and keys held per window. PressedInputId gives a press and its release the same text, which is
// how ForwardInput pairs them. In the other direction, cursors, spotlights and drawings go
// straight to the window of a key, while a cursor shape is also kept per session for windows that
// open later.
QString ScreenShareWindows::PressedInputId(const Json::Value& event) {
  const JsonMembers members(event);
  const std::string type = members.String("type", "");
  if (type == "mousedown" || type == "mouseup") {
    return "btn" + QString::number(members.Int("btn", -1));
  }
  if (type == "keydown" || type == "keyup") {
    // Key 65 gives "key65", or "key65s" with special_key set, so the two are held and released
    // separately.
    return "key" + QString::number(members.Int("key", -1)) +
           (members.Bool("special_key", false) ? "s" : "");
  }
  return QString();
}

void ScreenShareWindows::SetCursors(const QString& key, const std::vector<RemoteCursor>& cursors,
                                    const QString& display_mode, double reference_width) {
  // Without a window for the key the cursors are dropped; nothing is kept for a later one.
  if (ScreenShareWindow* window = WindowOf(key)) {
    window->SetCursors(cursors, display_mode, reference_width);
  }
}

void ScreenShareWindows::SetSpotlights(const QString& key,
                                       const std::vector<RemoteSpotlight>& spotlights) {
  if (ScreenShareWindow* window = WindowOf(key)) window->SetSpotlights(spotlights);
}

void ScreenShareWindows::SetDrawing(const QString& key, const std::vector<DrawingPoint>& drawing,
                                    bool fades) {
  if (ScreenShareWindow* window = WindowOf(key)) window->SetDrawing(drawing, fades);
}

void ScreenShareWindows::SetCursorShape(const QString& session_token,
                                        const std::optional<PointerLook>& picture) {
  if (picture) {
    cursorShapes_[session_token] = *picture;
  } else {
    // OpenWindow applies a shape only when it finds one here, so no entry means a new window
    // starts without one.
    cursorShapes_.erase(session_token);
  }
  for (const auto& [key, entry] : windows_) {
    // Compares tokens rather than keys, so the windows of extra screens get the shape too.
    if (SessionTokenOfKey(key) == session_token) entry.window->SetCursorShape(picture);
  }
}

void ScreenShareWindows::SetSteeredRemotely(bool steered) { steeredRemotely_ = steered; }

void ScreenShareWindows::ConnectRouting(const QString& key, ScreenShareWindow* window) {
  connect(window, &ScreenShareWindow::MouseInputSignal, this,
          [this, key](const Json::Value& input) { OnMouseInput(key, input); });
  connect(window, &ScreenShareWindow::ActiveChangedSignal, this,
          [this, key, window](bool active) { OnActiveChanged(key, window, active); });
}

void ScreenShareWindows::OnMouseInput(const QString& key, const Json::Value& input) {
  Json::Value event = input;
  // Only moves get the view's modifiers here, and on a copy, since the signal's value is const.
  if (view_ && JsonMembers(event).String("type", "") == "mousemove") {
    event["modifiers_json"] = view_->CurrentModifiers();
  }
  ForwardInput(key, event);
}

void ScreenShareWindows::OnActiveChanged(const QString& key, ScreenShareWindow* window,
                                         bool active) {
  VLOG(kLogInfo) << "ScreenShareWindows: window of " << key.toStdString()
                 << (active ? " active" : " inactive");
  if (view_) view_->SetInputSourceActive(window, active);
  // A window that loses activation may miss the release of what is held; the focusout lets
  // ForwardInput clear its record of it.
  if (!active) {
    Json::Value focusOut(Json::objectValue);
    focusOut["type"] = "focusout";
    ForwardInput(key, focusOut);
  }
}

bool ScreenShareWindows::ForwardToActiveWindow(const Json::Value& event) {
  for (const auto& [key, entry] : windows_) {
    if (entry.window->isActiveWindow()) {
      ForwardInput(key, event);
      // True means that a share window was active, even if ForwardInput then dropped the event.
      return true;
    }
  }
  return false;
}

void ScreenShareWindows::ForwardInput(const QString& key, const Json::Value& event) {
  const auto found = windows_.find(key);
  if (!encoder_ || found == windows_.end()) return;
  const ScreenShareWindow* window = found->second.window;
  Json::Value interaction = window->InteractionMode();
  const Json::Value& restriction = window->Restriction();
  const std::string mode = JsonMembers(restriction).String("mode", "control");
  // A forced restriction or mode "none" stops everything, releases and focusout included.
  if (JsonMembers(restriction).Bool("forced", false) || mode == "none") return;
  // The presenter's mode overrides the viewer's type but keeps the other members: type "control"
  // under the restriction "draw" is sent as "draw".
  if (mode == "spotlight" || mode == "draw") {
    if (!interaction.isObject()) interaction = Json::Value(Json::objectValue);
    interaction["type"] = mode;
  }
  const std::string type = JsonMembers(interaction).String("type", "control");
  const std::string eventType = JsonMembers(event).String("type", "");
  const int btn = JsonMembers(event).Int("btn", 0);
  if (type == "spotlight") {
    if (eventType == "mousedown") {
      emit SpotlightPressedSignal(btn);
    } else if (eventType != "mousemove" && eventType != "focusout") {
      return;
    }
  } else if (type == "draw") {
    if (eventType == "keydown" || eventType == "keyup" || eventType == "keypress" ||
        eventType == "mousewheel") {
      return;
    }
    if ((eventType == "mousedown" || eventType == "mouseup") && btn != 1 && btn != 3) return;
  }
  // A receiver of the spotlight signal may have removed the window.
  const auto entry = windows_.find(key);
  // From here on use entry: found, window and restriction may point to a window that is gone.
  if (entry == windows_.end()) return;
  std::set<QString, ByteOrder>& pressed = pressedInputs_[key];
  if (eventType == "mousedown" || eventType == "keydown") {
    // Leaves before the insert, so the release of this press finds nothing held and is dropped as
    // well.
    if (steeredRemotely_) return;
    pressed.insert(PressedInputId(event));
  } else if (eventType == "mouseup" || eventType == "keyup") {
    const bool wasPressed = pressed.erase(PressedInputId(event)) > 0;
    // A button pressed before remote steering began is still released at the presenter; a second
    // release of it is not sent.
    if (!wasPressed && steeredRemotely_) return;
  } else if (eventType == "focusout") {
    // During remote steering a focusout goes out only if something was held.
    if (!pressed.empty()) {
      pressed.clear();
    } else if (steeredRemotely_) {
      return;
    }
  } else if (steeredRemotely_) {
    return;
  }
  Json::Value sent = event;
  sent["interaction_mode"] = interaction;
  encoder_->SendScreenInput(SessionTokenOfKey(key).toStdString(), entry->second.shareId, sent);
}
