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

uint32_t NowMilliseconds() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

bool InputMessageIPCServer::IsInsideSharedArea(int x, int y) const {
  if (shared_.left <= x && x <= shared_.left + shared_.width && shared_.top <= y &&
      y <= shared_.top + shared_.height) {
    return true;
  }
  // The screens and windows shared beside the main one count too.
  return !ExtraScreenGrabs::Instance()->ShareIdAt(x, y).empty();
}

bool InputMessageIPCServer::IsOnOwnWindow(float x, float y) {
  if (!inputHandler_) return false;
  bool ignored = false;
  return inputHandler_->IsPointOnOwnWindow(&ignored, x, y) && !ignored;
}

void InputMessageIPCServer::StopGrabbing() {
  if (!hostGrabbing_) return;
  hostGrabbing_ = false;
  emit DrawGrabInputSignal(false);
}

bool InputMessageIPCServer::MoveLocalPointer(float x, float y) {
  for (const SharableResourceDescription& screen : screens_) {
    if (screen.left <= x && x < screen.left + screen.width && screen.top <= y &&
        y < screen.top + screen.height) {
      lastLocalPosition_ = Json::objectValue;
      lastLocalPosition_["x_ref_primary_screen"] = static_cast<double>(x);
      lastLocalPosition_["y_ref_primary_screen"] = static_cast<double>(y);
      Json::Value position(Json::objectValue);
      position["x"] = static_cast<double>(x);
      position["y"] = static_cast<double>(y);
      UpdateCursorLocalUser(position);
      return true;
    }
  }
  return false;
}

bool InputMessageIPCServer::HandleHostDrawing(const Json::Value& event, std::string* verdict) {
  const JsonMembers members(event);
  const std::string type = members.String("type", "");
  if (event.isMember("x") && event.isMember("y")) {
    const float x = members.Float("x", 0.0f);
    const float y = members.Float("y", 0.0f);
    const int xi = SaturatingInt(x);
    const int yi = SaturatingInt(y);
    const int button = members.Int("btn", 0);
    const bool inside = IsInsideSharedArea(xi, yi);
    if (type == "mousedown" && (button == 1 || button == 3)) {
      if (inside) {
        // The list is refreshed on the main thread without waiting: it is kept current there.
        if (inputHandler_) emit inputHandler_->UpdateWindowHandlesListSignal();
        if (IsOnOwnWindow(x, y)) {
          StopGrabbing();
        } else if (button == 1) {
          emit DrawSignal("0", xi, yi);
          hostDrawing_ = true;
          *verdict = "draw";
        } else {
          // Each key is {"down": flag} under "modifiers".
          const JsonMembers keys(members.Object("modifiers"));
          const bool shift = JsonMembers(keys.Object("shift")).Flag("down", false);
          const bool control = JsonMembers(keys.Object("control")).Flag("down", false);
          const bool menu = JsonMembers(keys.Object("menu")).Flag("down", false);
          const bool win = JsonMembers(keys.Object("win")).Flag("down", false);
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
    } else if (type == "mousedown") {
      if (inside) *verdict = "draw";
    } else if (type == "mouseup" && button == 1) {
      if (hostDrawing_) {
        emit StopDrawingSignal("0");
        *verdict = "draw";
        hostDrawing_ = false;
      }
    } else if (type == "mouseup" && button == 3) {
      if (hostErasing_) {
        emit ShowEraserSignal("0", false);
        emit StopDrawingSignal("0");
        *verdict = "draw";
        hostErasing_ = false;
      }
    } else if (type == "mouseup" || type == "mousewheel") {
      if (inside) *verdict = "draw";
    } else if (type == "mousemove") {
      if (!inside) {
        StopGrabbing();
      } else {
        if ((hostDrawing_ || hostErasing_) && !hostGrabbing_) {
          hostGrabbing_ = true;
          emit DrawGrabInputSignal(true);
        }
        const uint32_t now = NowMilliseconds();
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
    MoveLocalPointer(x + members.Float("offset_x", 0.0f), y + members.Float("offset_y", 0.0f));
  }
  if (type == "keydown" && members.Int("key", 0) == 27) emit EscapeCurrentInteractionMode();
  return *verdict == "draw";
}

void InputMessageIPCServer::HandleLocalUserEvent(const Json::Value& event, std::string* verdict) {
  if (!event.isObject()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  const JsonMembers members(event);
  const std::string type = members.String("type", "");
  const std::string hostType = hostInteractionMode_.get("type", "control").isString()
                                   ? hostInteractionMode_.get("type", "control").asString()
                                   : std::string("control");
  bool includeHost = false;
  JsonToBool(hostInteractionMode_.get("include_host", false), &includeHost);
  if (hostType == "draw" && includeHost && HandleHostDrawing(event, verdict)) return;

  if (*verdict == "local_user_has_token") {
    *verdict = owner_ == "0" ? "yes" : "no";
    return;
  }
  if (lastLocalPosition_.isNull()) {
    int x = 0;
    int y = 0;
    if (ReadPointerPosition(&x, &y)) {
      lastLocalPosition_ = Json::objectValue;
      lastLocalPosition_["x_ref_primary_screen"] = x;
      lastLocalPosition_["y_ref_primary_screen"] = y;
    }
  }
  // The token the local user let go of, taken again with nobody else having held it: the
  // pointer is where the local user left it, at this event's own point (the hooks observe the
  // real pointer). Only a participant's turn in between moves it elsewhere.
  if (owner_.empty() && previousOwner_ == "0" && event.isMember("x") && event.isMember("y")) {
    lastLocalPosition_ = Json::objectValue;
    lastLocalPosition_["x_ref_primary_screen"] = members.Float("x", 0.0f);
    lastLocalPosition_["y_ref_primary_screen"] = members.Float("y", 0.0f);
  }
  const bool resumed = owner_.empty() && previousOwner_ == "0";
  const double lastX = lastLocalPosition_.get("x_ref_primary_screen", 0.0).asDouble();
  const double lastY = lastLocalPosition_.get("y_ref_primary_screen", 0.0).asDouble();

  if (type == "mousemove" && !owner_.empty() && owner_ != "0") {
    MoveLocalPointer(static_cast<float>(lastX) + members.Float("offset_x", 0.0f),
                     static_cast<float>(lastY) + members.Float("offset_y", 0.0f));
    *verdict = "mouse_widget";
    return;
  }

  Json::Value tracked = event;
  if (owner_ == "0") {
    *verdict = localEventsPass_ ? "default" : "ignore";
  } else {
    if (!owner_.empty()) previousOwner_ = owner_;
    owner_ = "0";
    PostClipboardOwner("0");
    emit ChangeInputTokenOwnerSignal("0", QString::fromStdString(previousOwner_),
                                     type == "mousemove");
    StopTokenTimers();

    AddVirtualPosition(&tracked, lastX, lastY);
    localEventsPass_ = false;
    Json::Value bracket(Json::objectValue);
    const Json::Value& threadId = event["thread_id"];
    bracket["thread_id"] =
        threadId.isNumeric() ? Json::Value(threadId.asUInt64()) : Json::Value(0u);
    Enqueue("begin_fake_event", bracket);
    ReleaseHeldInput();
    // The local user's pointer goes back where they left it. A move that takes the token was
    // observed, not swallowed: it has moved their own pointer as well.
    const bool move = type == "mousemove" && !resumed;
    Json::Value cursor(Json::objectValue);
    cursor["x"] = lastX + (move ? members.Float("offset_x", 0.0f) : 0.0f);
    cursor["y"] = lastY + (move ? members.Float("offset_y", 0.0f) : 0.0f);
    cursor["as"] = "local_user";
    Enqueue("set_cursor_position", cursor);
    Enqueue("input_event_local_user", tracked);
    Enqueue("end_fake_event", bracket);
    *verdict = "ignore";
  }
  if (localEventsPass_) {
    UpdateCursorLocalUser(event);
    if (event.isMember("x") && event.isMember("y")) {
      lastLocalPosition_ = Json::objectValue;
      lastLocalPosition_["x_ref_primary_screen"] = members.Float("x", 0.0f);
      lastLocalPosition_["y_ref_primary_screen"] = members.Float("y", 0.0f);
    }
  }
  TrackLocalHeldInput(tracked);
}

void InputMessageIPCServer::TrackLocalHeldInput(const Json::Value& event) {
  const JsonMembers members(event);
  const std::string type = members.String("type", "");
  if (type == "mousemove") {
    const bool holding = HasHeldInputOfType("mousedown") || HasHeldInputOfType("keydown");
    if (IsSettled() && !holding) SetTokenOwner("");
    actionFlags_ = (actionFlags_ | kMoved) & ~(kButtonReleased | kKeyReleased);
    RestartTokenTimeout(moveTimeout_);
    return;
  }
  if (type != "mousedown" && type != "mouseup" && type != "mousewheel" && type != "keydown" &&
      type != "keyup" && type != "keypress") {
    return;
  }
  SignalOwner();
  if (type == "mousedown") {
    SetOnly(kButtonPressed | kButtonReleased, kButtonPressed);
    AddHeldInput(event);
    RestartTokenTimeout(holdTimeout_);
  } else if (type == "mouseup") {
    SetOnly(kButtonPressed | kButtonReleased, kButtonReleased);
    RemoveHeldInput(event);
    RestartTokenTimeout(releaseTimeout_);
  } else if (type == "mousewheel") {
    actionFlags_ |= kWheel;
    RestartTokenTimeout(moveTimeout_);
  } else if (type == "keydown") {
    SetOnly(kKeyPressed | kKeyReleased, kKeyPressed);
    AddHeldInput(event);
    RestartTokenTimeout(holdTimeout_);
  } else if (type == "keyup") {
    SetOnly(kKeyPressed | kKeyReleased, kKeyReleased);
    RemoveHeldInput(event);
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

void InputMessageIPCServer::UpdateCursorLocalUser(const Json::Value& position) {
  if (!position.isMember("x") || !position.isMember("y")) return;
  const JsonMembers point(position);
  const double x = point.Float("x", 0.0f);
  const double y = point.Float("y", 0.0f);
  if (stopwatch_.Paused()) {
    stopwatch_.Resume();
  } else if (stopwatch_.ElapsedSeconds() < 0.005f) {
    throttleTimer_.Stop();
    throttleTimer_.SetCallback([this, x, y] { emit MovePeerMouseSignal("0", x, y); });
    throttleTimer_.Start();
    return;
  } else {
    stopwatch_.Restart();
  }
  throttleTimer_.Stop();
  emit MovePeerMouseSignal("0", x, y);
}

void InputMessageIPCServer::FakeEventStarted() {
  std::lock_guard<std::mutex> lock(mutex_);
  localEventsPass_ = false;
}

void InputMessageIPCServer::FakeEventEnded() {
  std::lock_guard<std::mutex> lock(mutex_);
  localEventsPass_ = true;
}

void InputMessageIPCServer::EmitLocalCursorPosition() {
  std::lock_guard<std::mutex> lock(mutex_);
  int x = 0;
  int y = 0;
  if (!ReadPointerPosition(&x, &y)) return;
  lastLocalPosition_ = Json::objectValue;
  lastLocalPosition_["x_ref_primary_screen"] = static_cast<double>(x);
  lastLocalPosition_["y_ref_primary_screen"] = static_cast<double>(y);
  emit MovePeerMouseSignal("0", x, y);
}
