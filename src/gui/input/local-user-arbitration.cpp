// The local user's side of the input: the verdict on each of the local user's events (the
// host's own drawing, the cursor widget while a participant drives, a take-over of the token),
// and the throttled position of the local cursor. Runs on the hook thread.

#include <chrono>

#include "common/foundation/json-checked.h"
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/saturating-cast.h"
#include "gui/input/foreground-window.h"
#include "gui/input/input-handler.h"
#include "gui/input/input-message-ipc-server.h"

#include "gui/capture/extra-screen-grabs.h"

namespace {

// A steady clock, so setting the system time does not disturb the interval between grab checks.
uint32_t NowMilliseconds() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

// Both edges count as inside: an area with left 0 and width 1920 includes x = 1920.
bool InputMessageIPCServer::IsInsideSharedArea(int x, int y) const {
  if (shared_.left <= x && x <= shared_.left + shared_.width && shared_.top <= y &&
      y <= shared_.top + shared_.height) {
    return true;
  }
  // The screens and windows shared beside the main one count too.
  return !ExtraScreenGrabs::Instance()->ShareIdAt(x, y).empty();
}

// A window that the handler reports as ignored does not count as our own, and without a handler no
// window does.
bool InputMessageIPCServer::IsOnOwnWindow(float x, float y) {
  if (!inputHandler_) return false;
  bool ignored = false;
  return inputHandler_->IsPointOnOwnWindow(&ignored, x, y) && !ignored;
}

// Signals only when a grab is active, so it may be called on every move outside the shared area.
void InputMessageIPCServer::StopGrabbing() {
  if (!hostGrabbing_) return;
  hostGrabbing_ = false;
  emit DrawGrabInputSignal(false);
}

// The right and bottom edges are excluded, so a point on the border of two adjoining screens
// belongs to one of them. A point on no screen leaves the last position as it was.
bool InputMessageIPCServer::MoveLocalPointer(float x, float y) {
  for (const SharableResourceDescription& screen : screens_) {
    if (screen.left <= x && x < screen.left + screen.width && screen.top <= y &&
        y < screen.top + screen.height) {
      SetLastLocalPosition(x, y);
      UpdateCursorLocalUser(x, y);
      return true;
    }
  }
  return false;
}

// Turns the local user's pointer into pen (button 1) and eraser (button 3) while the host draws.
// Returns true when the verdict is "draw", which ends the event in HandleLocalUserEvent; otherwise
// the event goes on to the token's arbitration.
bool InputMessageIPCServer::HandleHostDrawing(const LocalUserEvent& local, std::string* verdict) {
  const InputEvent& event = local.event;
  const InputEventType type = event.type;
  if (event.hasPoint) {
    const float x = event.x;
    const float y = event.y;
    const int xi = SaturatingInt(x);
    const int yi = SaturatingInt(y);
    const int button = event.button.value_or(0);
    const bool inside = IsInsideSharedArea(xi, yi);
    if (type == InputEventType::kMouseDown && (button == 1 || button == 3)) {
      if (inside) {
        // The list is refreshed on the main thread without waiting: it is kept current there.
        if (inputHandler_) emit inputHandler_->UpdateWindowHandlesListSignal();
        // A press on one of our own windows keeps its verdict and starts no stroke, so the window
        // can still be used while drawing.
        if (IsOnOwnWindow(x, y)) {
          StopGrabbing();
        } else if (button == 1) {
          emit DrawSignal("0", xi, yi);
          hostDrawing_ = true;
          *verdict = "draw";
        } else {
          const bool shift = local.shiftDown;
          const bool control = local.controlDown;
          const bool menu = local.menuDown;
          const bool win = local.winDown;
          // Shift alone erases the local user's whole drawing, shift with control erases
          // everybody's, and any other combination erases at the point.
          if (shift && !control && !menu && !win) {
            emit EraseWholeDrawingSignal("0");
          } else if (shift && control && !menu && !win) {
            emit EraseAllDrawingsSignal();
          } else {
            emit EraseDrawingSignal("0", xi, yi);
          }
          emit ShowEraserSignal("0", true);
          hostErasing_ = true;
          *verdict = "draw";
        }
      }
    } else if (type == InputEventType::kMouseDown) {
      if (inside) *verdict = "draw";
    } else if (type == InputEventType::kMouseUp && button == 1) {
      // Not tied to the shared area: a stroke begun inside must also end when the button is let go
      // outside.
      if (hostDrawing_) {
        emit StopDrawingSignal("0");
        *verdict = "draw";
        hostDrawing_ = false;
      }
    } else if (type == InputEventType::kMouseUp && button == 3) {
      if (hostErasing_) {
        emit ShowEraserSignal("0", false);
        emit StopDrawingSignal("0");
        *verdict = "draw";
        hostErasing_ = false;
      }
    } else if (type == InputEventType::kMouseUp || type == InputEventType::kMouseWheel) {
      if (inside) *verdict = "draw";
    } else if (type == InputEventType::kMouseMove) {
      if (!inside) {
        StopGrabbing();
      } else {
        if ((hostDrawing_ || hostErasing_) && !hostGrabbing_) {
          hostGrabbing_ = true;
          emit DrawGrabInputSignal(true);
        }
        const uint32_t now = NowMilliseconds();
        // Between strokes the window under the pointer is looked up at most every 250 ms, and the
        // grab follows it. During a stroke the check is skipped, so crossing one of our own
        // windows does not break the line.
        if (!hostDrawing_ && !hostErasing_ && now > lastGrabCheck_ + 250) {
          lastGrabCheck_ = now;
          const bool own = IsOnOwnWindow(x, y);
          if (hostGrabbing_ && own) {
            StopGrabbing();
          } else if (!hostGrabbing_ && !own) {
            hostGrabbing_ = true;
            emit DrawGrabInputSignal(true);
          }
        }
        if (hostGrabbing_) {
          if (hostDrawing_) {
            emit DrawSignal("0", xi, yi);
          } else if (hostErasing_) {
            emit EraseDrawingSignal("0", xi, yi);
          }
        }
        *verdict = "draw";
      }
    }
    MoveLocalPointer(x + local.offsetX, y + local.offsetY);
  }
  // Escape leaves the mode but does not change the verdict, so the key is still arbitrated like
  // any other.
  if (type == InputEventType::kKeyDown && event.key.value_or(0) == 27) {
    emit EscapeCurrentInteractionMode();
  }
  return *verdict == "draw";
}

// Takes no lock, because the typed overload locks the mutex itself. Anything but an object leaves
// the verdict unchanged.
void InputMessageIPCServer::HandleLocalUserEvent(const Json::Value& event, std::string* verdict) {
  if (!event.isObject()) return;
  HandleLocalUserEvent(ReadLocalUserEvent(event), verdict);
}

// Judges one local event in turn as host drawing, as a mere question about the token, as a move
// while a participant drives, and finally as input that keeps or takes the token. The answer goes
// back in `verdict`.
void InputMessageIPCServer::HandleLocalUserEvent(const LocalUserEvent& local,
                                                 std::string* verdict) {
  std::lock_guard<std::mutex> lock(mutex_);
  const InputEvent& event = local.event;
  const InputEventType type = event.type;
  const std::string hostType = hostInteractionMode_.get("type", "control").isString()
                                   ? hostInteractionMode_.get("type", "control").asString()
                                   : std::string("control");
  bool includeHost = false;
  JsonToBool(hostInteractionMode_.get("include_host", false), &includeHost);
  if (hostType == "draw" && includeHost && HandleHostDrawing(local, verdict)) return;

  if (*verdict == "local_user_has_token") {
    *verdict = owner_ == "0" ? "yes" : "no";
    return;
  }
  if (!lastLocalPosition_) {
    int x = 0;
    int y = 0;
    if (ReadPointerPosition(&x, &y)) SetLastLocalPosition(x, y);
  }
  // The token the local user let go of, taken again with nobody else having held it: the
  // pointer is where the local user left it, at this event's own point (the hooks observe the
  // real pointer). Only a participant's turn in between moves it elsewhere.
  if (owner_.empty() && previousOwner_ == "0" && event.hasPoint) {
    SetLastLocalPosition(event.x, event.y);
  }
  const bool resumed = owner_.empty() && previousOwner_ == "0";
  const double lastX = lastLocalPosition_ ? lastLocalPosition_->x : 0.0;
  const double lastY = lastLocalPosition_ ? lastLocalPosition_->y : 0.0;

  // A move does not take the token from a participant. It only shifts the remembered local
  // position by the event's offset, while a click, wheel turn or key goes on and takes over.
  if (type == InputEventType::kMouseMove && !owner_.empty() && owner_ != "0") {
    MoveLocalPointer(static_cast<float>(lastX) + local.offsetX,
                     static_cast<float>(lastY) + local.offsetY);
    *verdict = "mouse_widget";
    return;
  }

  InputEvent tracked = event;
  if (owner_ == "0") {
    *verdict = localEventsPass_ ? "default" : "ignore";
  } else {
    if (!owner_.empty()) previousOwner_ = owner_;
    // Assigned directly, not through SetTokenOwner, which would queue the participant's releases
    // ahead of the opening bracket below.
    owner_ = "0";
    PostClipboardOwner("0");
    emit ChangeInputTokenOwnerSignal("0", QString::fromStdString(previousOwner_),
                                     type == InputEventType::kMouseMove);
    StopTokenTimers();

    AddVirtualPosition(&tracked, lastX, lastY);
    // Until FakeEventEnded sets this again, further local events are ignored and their points do
    // not overwrite the last local position.
    localEventsPass_ = false;
    // The order matters. The participant's presses are let go where their pointer was, then the
    // cursor returns to the local user's place, and only then is the local event replayed there.
    // The original event is ignored in exchange, so it does not act twice.
    Enqueue(InputCommand::Bracket(InputCommand::Kind::kBeginFakeEvent, local.threadId));
    ReleaseHeldInput();
    // The local user's pointer goes back where they left it. A move that takes the token was
    // observed, not swallowed: it has moved their own pointer as well.
    const bool move = type == InputEventType::kMouseMove && !resumed;
    // With a last position of 500 and an offset of 3, a move taking the token puts the cursor at
    // 503. A resumed turn already starts from the event's own point, so adding the offset would
    // count the movement twice.
    const double cursorX = lastX + (move ? local.offsetX : 0.0f);
    const double cursorY = lastY + (move ? local.offsetY : 0.0f);
    Enqueue(InputCommand::Cursor("local_user", static_cast<float>(cursorX),
                                 static_cast<float>(cursorY)));
    Enqueue(InputCommand::LocalUser(tracked));
    Enqueue(InputCommand::Bracket(InputCommand::Kind::kEndFakeEvent, local.threadId));
    *verdict = "ignore";
  }
  if (localEventsPass_) {
    if (event.hasPoint) {
      UpdateCursorLocalUser(event.x, event.y);
      SetLastLocalPosition(event.x, event.y);
    }
  }
  // Comes after ReleaseHeldInput, which empties held_; tracked earlier, the local user's new press
  // would be lost.
  TrackLocalHeldInput(tracked);
}

// Keeps flags, held presses and expiry for the local user as the synchronized mode does for
// participants.
void InputMessageIPCServer::TrackLocalHeldInput(const InputEvent& event) {
  const InputEventType type = event.type;
  if (type == InputEventType::kMouseMove) {
    const bool holding = held_.Any();
    // The first move after a finished action gives the token up: after a click the flags are 0x04,
    // the owner becomes empty and the previous owner "0". The next local event then counts as
    // resumed, unless a participant took the token in between.
    if (IsSettled() && !holding) SetTokenOwner("");
    actionFlags_ = (actionFlags_ | kMoved) & ~(kButtonReleased | kKeyReleased);
    RestartTokenTimeout(moveTimeout_);
    return;
  }
  if (!event.IsPointer() && !event.IsKey()) return;
  // Any button, wheel or key event announces the ownership as settled, where a take-over by moving
  // was signalled as moving.
  SignalOwner();
  if (type == InputEventType::kMouseDown) {
    SetOnly(kButtonPressed | kButtonReleased, kButtonPressed);
    held_.Add(event);
    RestartTokenTimeout(holdTimeout_);
  } else if (type == InputEventType::kMouseUp) {
    SetOnly(kButtonPressed | kButtonReleased, kButtonReleased);
    held_.Remove(event);
    RestartTokenTimeout(releaseTimeout_);
  } else if (type == InputEventType::kMouseWheel) {
    actionFlags_ |= kWheel;
    RestartTokenTimeout(moveTimeout_);
  } else if (type == InputEventType::kKeyDown) {
    SetOnly(kKeyPressed | kKeyReleased, kKeyPressed);
    held_.Add(event);
    RestartTokenTimeout(holdTimeout_);
  } else if (type == InputEventType::kKeyUp) {
    SetOnly(kKeyPressed | kKeyReleased, kKeyReleased);
    held_.Remove(event);
    RestartTokenTimeout(holdTimeout_);
  } else {
    actionFlags_ |= kCharacterTyped;
    RestartTokenTimeout(holdTimeout_);
  }
}

void InputMessageIPCServer::SignalOwner() {
  emit ChangeInputTokenOwnerSignal(QString::fromStdString(owner_),
                                   QString::fromStdString(previousOwner_), false);
  ownerChanged_ = false;
}

// Lets a position out at once if 5 ms have passed since the last direct one, and otherwise leaves
// it to the timer. After one at 0 ms, moves at 2 and 4 ms each replace the waiting position, and a
// move at 6 ms goes out directly and cancels it. The latest position is thus not lost when the
// pointer stops.
void InputMessageIPCServer::UpdateCursorLocalUser(double x, double y) {
  if (stopwatch_.Paused()) {
    stopwatch_.Resume();
  } else if (stopwatch_.ElapsedSeconds() < 0.005f) {
    throttleTimer_.Stop();
    // The position is captured by value, so the timer's thread needs no access to the guarded
    // state.
    throttleTimer_.SetCallback([this, x, y] { emit MovePeerMouseSignal("0", x, y); });
    throttleTimer_.Start();
    return;
  } else {
    stopwatch_.Restart();
  }
  throttleTimer_.Stop();
  emit MovePeerMouseSignal("0", x, y);
}

// From here to FakeEventEnded, events seen while the local user has the token are judged "ignore".
void InputMessageIPCServer::FakeEventStarted() {
  std::lock_guard<std::mutex> lock(mutex_);
  localEventsPass_ = false;
}

void InputMessageIPCServer::FakeEventEnded() {
  std::lock_guard<std::mutex> lock(mutex_);
  localEventsPass_ = true;
}

// Reports the pointer as it really is now, past the throttle. If it cannot be read, the last
// position stays and nothing is sent.
void InputMessageIPCServer::EmitLocalCursorPosition() {
  std::lock_guard<std::mutex> lock(mutex_);
  int x = 0;
  int y = 0;
  if (!ReadPointerPosition(&x, &y)) return;
  SetLastLocalPosition(x, y);
  emit MovePeerMouseSignal("0", x, y);
}
