// The input token: who may drive the local desktop, in the input modes "token" (assigned by the
// core) and "synchronized" (taken by acting while the holder is idle). Every function here runs
// with the state mutex held.

#include <QMetaObject>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/clipboard/clipboard-manager.h"
#include "gui/input/input-handler.h"
#include "gui/input/input-message-ipc-server.h"
#include "gui/toolkit/utils.h"

namespace {

bool SameHeldInput(const Json::Value& a, const Json::Value& b) {
  const std::string ta = JsonMembers(a).String("type", "");
  if (ta != JsonMembers(b).String("type", "")) return false;
  if (ta == "mousedown") return JsonMembers(a).Int64("btn") == JsonMembers(b).Int64("btn");
  if (ta == "keydown") return JsonMembers(a).Int64("key") == JsonMembers(b).Int64("key");
  return false;
}

// A "mouseup" or "keyup" taken as the press it releases.
Json::Value AsPress(const Json::Value& event) {
  Json::Value press = event;
  const std::string type = JsonMembers(event).String("type", "");
  if (type == "mouseup") press["type"] = "mousedown";
  if (type == "keyup") press["type"] = "keydown";
  return press;
}

}  // namespace

void InputMessageIPCServer::SetTokenOwner(const std::string& token) {
  if (token != owner_) {
    StopTokenTimers();
    if (!owner_.empty()) previousOwner_ = owner_;
    if (owner_ == "0") {
      ReleaseLocalHeldInput();
    } else {
      ReleaseHeldInput();
    }
    owner_ = token;
  }
  ownerChanged_ = true;
  emit ChangeInputTokenOwnerSignal(QString::fromStdString(owner_),
                                   QString::fromStdString(previousOwner_), false);
}

void InputMessageIPCServer::MarkTokenMoving(const std::string& token) {
  if (token != owner_) owner_ = token;
  emit ChangeInputTokenOwnerSignal(QString::fromStdString(token),
                                   QString::fromStdString(previousOwner_), true);
}

void InputMessageIPCServer::ReleaseHeldInput() {
  for (const Json::Value& held : heldInput_) {
    Json::Value release = held;
    const std::string type = JsonMembers(held).String("type", "");
    if (type == "mousedown") {
      const Json::Value& last = lastPointerEvent_;
      if (!last.isObject() || !last.isMember("x_ref_virtual_screen") ||
          !last.isMember("y_ref_virtual_screen")) {
        continue;
      }
      release["type"] = "mouseup";
      release["x_ref_virtual_screen"] = static_cast<double>(last["x_ref_virtual_screen"].asFloat());
      release["y_ref_virtual_screen"] = static_cast<double>(last["y_ref_virtual_screen"].asFloat());
      release["virtual_screen_width"] = last.get("virtual_screen_width", 0).asInt();
      release["virtual_screen_height"] = last.get("virtual_screen_height", 0).asInt();
    } else if (type == "keydown") {
      release["type"] = "keyup";
    } else {
      continue;
    }
    Json::Value& modifiers = release["modifiers_json"];
    if (!modifiers.isObject()) modifiers = Json::objectValue;
    for (const char* name : {"shift", "control", "command", "option", "function"}) {
      modifiers[name] = false;
    }
    Enqueue("input_event", release);
  }
  heldInput_.clear();
  actionFlags_ = 0;
}

void InputMessageIPCServer::ReleaseLocalHeldInput() {
  for (const Json::Value& held : heldInput_) {
    Json::Value release = held;
    const std::string type = JsonMembers(held).String("type", "");
    if (type == "mousedown") {
      if (!lastLocalPosition_.isObject() || !lastLocalPosition_.isMember("x_ref_primary_screen") ||
          !lastLocalPosition_.isMember("y_ref_primary_screen")) {
        continue;
      }
      release["type"] = "mouseup";
      AddVirtualPosition(&release, lastLocalPosition_["x_ref_primary_screen"].asDouble(),
                         lastLocalPosition_["y_ref_primary_screen"].asDouble());
    } else if (type == "keydown") {
      release["type"] = "keyup";
    } else {
      continue;
    }
    Enqueue("input_event_local_user", release);
  }
  heldInput_.clear();
  actionFlags_ = 0;
}

void InputMessageIPCServer::AddVirtualPosition(Json::Value* event, double x_primary,
                                               double y_primary) const {
  (*event)["x_ref_virtual_screen"] =
      static_cast<double>(static_cast<float>(x_primary) + static_cast<float>(primaryOffsetX_));
  (*event)["y_ref_virtual_screen"] =
      static_cast<double>(static_cast<float>(y_primary) + static_cast<float>(primaryOffsetY_));
  (*event)["virtual_screen_width"] = virtualWidth_;
  (*event)["virtual_screen_height"] = virtualHeight_;
}

void InputMessageIPCServer::RestartTokenTimeout(uint32_t milliseconds) {
  forceTimer_.Stop();
  // Restarted by every event of the holder: moving the expiry wakes no thread.
  tokenTimer_.Postpone(static_cast<int32_t>(milliseconds));
}

void InputMessageIPCServer::StopTokenTimers() {
  forceTimer_.Stop();
  tokenTimer_.Stop();
}

void InputMessageIPCServer::RememberPointerEvent(const Json::Value& event) {
  if (event.isMember("x") && event.isMember("y")) lastPointerEvent_ = event;
}

bool InputMessageIPCServer::RoomToHold(const Json::Value& event) {
  if (heldInput_.size() < kMaximumHeldInput) {
    heldInputFullLogged_ = false;
    return true;
  }
  if (IsHeldInput(event)) return true;
  if (!heldInputFullLogged_) {
    VLOG(kLogWarning) << "InputMessageIPCServer: press refused: " << kMaximumHeldInput
                      << " keys and buttons are held";
    heldInputFullLogged_ = true;
  }
  return false;
}

void InputMessageIPCServer::AddHeldInput(const Json::Value& event) {
  if (!IsHeldInput(event)) heldInput_.push_back(event);
}

bool InputMessageIPCServer::IsHeldInput(const Json::Value& event) const {
  for (const Json::Value& held : heldInput_) {
    if (SameHeldInput(held, event)) return true;
  }
  return false;
}

void InputMessageIPCServer::RemoveHeldInput(const Json::Value& event) {
  const Json::Value press = AsPress(event);
  for (auto it = heldInput_.begin(); it != heldInput_.end(); ++it) {
    if (SameHeldInput(*it, press)) {
      heldInput_.erase(it);
      return;
    }
  }
}

bool InputMessageIPCServer::HasHeldInputOfType(const std::string& type) const {
  for (const Json::Value& held : heldInput_) {
    if (JsonMembers(held).String("type", "") == type) return true;
  }
  return false;
}

void InputMessageIPCServer::ReplayLastPointerPosition(const std::string& token) {
  const auto it = participants_.find(token);
  if (it == participants_.end() || it->second.lastControlPointer.isNull()) return;
  Json::Value move = it->second.lastControlPointer;
  move["type"] = "mousemove";
  Enqueue("input_event", move);
}

void InputMessageIPCServer::SetClipboardOwner(const std::string& token) {
  if (qobject_cast<ClipboardManager*>(Utils::Instance()->ClipboardManager())) {
    pendingClipboardOwner_ = token;
  }
}

void InputMessageIPCServer::SwitchClipboardOwnerUnlocked() {
  std::string owner;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pendingClipboardOwner_.empty()) return;
    owner = pendingClipboardOwner_;
  }
  auto* manager = qobject_cast<ClipboardManager*>(Utils::Instance()->ClipboardManager());
  if (manager) manager->SetMasterSessionToken(owner);
  std::lock_guard<std::mutex> lock(mutex_);
  pendingClipboardOwner_.clear();
  for (auto& [kind, data] : heldBack_) {
    if (inputHandler_) inputHandler_->Enqueue(kind, data);
  }
  heldBack_.clear();
}

void InputMessageIPCServer::PostClipboardOwner(const std::string& token) {
  auto* manager = qobject_cast<ClipboardManager*>(Utils::Instance()->ClipboardManager());
  if (!manager) return;
  QMetaObject::invokeMethod(
      manager, [manager, token] { manager->SetMasterSessionToken(token); }, Qt::QueuedConnection);
}

bool InputMessageIPCServer::IsSettled() const {
  const bool key = actionFlags_ & kKeyPressed;
  const bool button = actionFlags_ & kButtonPressed;
  return ((actionFlags_ & kButtonReleased) && !key) || ((actionFlags_ & kKeyReleased) && !button) ||
         ((actionFlags_ & kWheel) && !key && !button) ||
         ((actionFlags_ & kCharacterTyped) && !key && !button);
}

bool InputMessageIPCServer::CanTakeToken() const {
  return !HasHeldInputOfType("mousedown") && !HasHeldInputOfType("keydown") &&
         !(actionFlags_ & (kButtonReleased | kWheel | kKeyReleased | kCharacterTyped));
}

void InputMessageIPCServer::SetOnly(uint32_t clear, uint32_t set) {
  actionFlags_ = (actionFlags_ & ~clear) | set;
}

void InputMessageIPCServer::HandleTokenModeEvent(const Json::Value& event) {
  const std::string type = JsonMembers(event).String("type", "");
  if (type == "mousemove") {
    actionFlags_ = (actionFlags_ | kMoved) & ~(kButtonReleased | kKeyReleased);
  } else if (type == "mousedown") {
    SetOnly(kButtonPressed | kButtonReleased, kButtonPressed);
    AddHeldInput(event);
  } else if (type == "mouseup") {
    SetOnly(kButtonPressed | kButtonReleased, kButtonReleased);
    RemoveHeldInput(event);
  } else if (type == "mousewheel") {
    actionFlags_ |= kWheel;
  } else if (type == "keydown") {
    SetOnly(kKeyPressed | kKeyReleased, kKeyPressed);
    AddHeldInput(event);
  } else if (type == "keyup") {
    SetOnly(kKeyPressed | kKeyReleased, kKeyReleased);
    RemoveHeldInput(event);
  } else if (type == "keypress") {
    actionFlags_ |= kCharacterTyped;
  } else {
    return;
  }
  StopTokenTimers();
  Enqueue("input_event", event);
}

void InputMessageIPCServer::HandleSynchronizedModeEvent(const Json::Value& event) {
  const std::string type = JsonMembers(event).String("type", "");
  const bool replay = type == "keydown" || type == "keyup" || type == "keypress"
                          ? TakeSynchronizedKey(event, type)
                          : TakeSynchronizedPointer(event, type);
  if (replay) Enqueue("input_event", event);
}

bool InputMessageIPCServer::TakeSynchronizedPointer(const Json::Value& event,
                                                    const std::string& type) {
  const std::string sender = event.get("session_token", "").asString();
  const bool isOwner = sender == owner_;
  const bool ownerEmpty = owner_.empty();
  const bool moved = actionFlags_ & kMoved;

  if (type == "mousemove") {
    if (!ownerEmpty && !isOwner) return false;
    if (isOwner && !ownerEmpty) {
      if (IsSettled()) {
        MarkTokenMoving(sender);
      } else {
        RememberPointerEvent(event);
      }
    } else {
      RememberPointerEvent(event);
      MarkTokenMoving(sender);
    }
    actionFlags_ = (actionFlags_ | kMoved) & ~(kButtonReleased | kKeyReleased);
    RestartTokenTimeout(moveTimeout_);
  } else if (type == "mousedown") {
    if (isOwner && !ownerEmpty) {
      SetClipboardOwner(sender);
      RememberPointerEvent(event);
      SetOnly(kButtonPressed | kButtonReleased, kButtonPressed);
      if (moved) SetTokenOwner(sender);
    } else if (!ownerEmpty && !CanTakeToken()) {
      return false;
    } else {
      SetClipboardOwner(sender);
      RememberPointerEvent(event);
      SetTokenOwner(sender);
      SetOnly(kButtonPressed | kButtonReleased, kButtonPressed);
    }
    AddHeldInput(event);
    RestartTokenTimeout(holdTimeout_);
  } else if (type == "mouseup") {
    if (!isOwner) return false;
    RememberPointerEvent(event);
    SetTokenOwner(sender);
    SetOnly(kButtonPressed | kButtonReleased, kButtonReleased);
    RemoveHeldInput(event);
    RestartTokenTimeout(releaseTimeout_);
  } else if (type == "mousewheel") {
    if (!ownerEmpty && !isOwner) {
      if (!CanTakeToken()) return false;
      SetClipboardOwner(sender);
      RememberPointerEvent(event);
      SetTokenOwner(sender);
    } else if (isOwner && !ownerEmpty) {
      RememberPointerEvent(event);
    } else {
      SetClipboardOwner(sender);
      RememberPointerEvent(event);
      SetTokenOwner(sender);
    }
    actionFlags_ |= kWheel;
    RestartTokenTimeout(moveTimeout_);
  } else {
    return false;
  }
  return true;
}

bool InputMessageIPCServer::TakeSynchronizedKey(const Json::Value& event, const std::string& type) {
  const std::string sender = event.get("session_token", "").asString();
  const bool isOwner = sender == owner_;
  const bool ownerEmpty = owner_.empty();
  const bool moved = actionFlags_ & kMoved;

  if (type == "keydown") {
    if (isOwner && !ownerEmpty) {
      SetClipboardOwner(sender);
      SetOnly(kKeyPressed | kKeyReleased, kKeyPressed);
      if (moved) SetTokenOwner(sender);
      RememberPointerEvent(event);
      AddHeldInput(event);
      RestartTokenTimeout(holdTimeout_);
    } else if (!ownerEmpty && !CanTakeToken()) {
      return false;
    } else {
      SetClipboardOwner(sender);
      SetTokenOwner(sender);
      RememberPointerEvent(event);
      SetOnly(kKeyPressed | kKeyReleased, kKeyPressed);
      AddHeldInput(event);
      RestartTokenTimeout(holdTimeout_);
      ReplayLastPointerPosition(sender);
    }
  } else if (type == "keyup") {
    if (!isOwner) return false;
    RememberPointerEvent(event);
    RemoveHeldInput(event);
    SetOnly(kKeyPressed | kKeyReleased, kKeyReleased);
    RestartTokenTimeout(holdTimeout_);
  } else {  // "keypress"
    const bool take = ownerEmpty || (!isOwner && CanTakeToken());
    if (take) {
      SetClipboardOwner(sender);
      SetTokenOwner(sender);
      RememberPointerEvent(event);
      actionFlags_ |= kCharacterTyped;
      RestartTokenTimeout(holdTimeout_);
      ReplayLastPointerPosition(sender);
    } else if (isOwner) {
      if (moved) SetTokenOwner(sender);
      RememberPointerEvent(event);
      actionFlags_ |= kCharacterTyped;
      RestartTokenTimeout(holdTimeout_);
    } else {
      return false;
    }
  }
  return true;
}

void InputMessageIPCServer::OnTokenTimeout() {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool holding = HasHeldInputOfType("mousedown") || HasHeldInputOfType("keydown");
  if (inputMode_ == InputModeKind::kSynchronized) {
    if (!holding) {
      forceTimer_.Stop();
      SetTokenOwner("");
    } else {
      forceTimer_.Start();
    }
  } else if (inputMode_ == InputModeKind::kToken) {
    if (owner_ == "0" && !holding) {
      std::swap(owner_, previousOwner_);
      emit ChangeInputTokenOwnerSignal(QString::fromStdString(owner_),
                                       QString::fromStdString(previousOwner_), false);
    }
  }
}

void InputMessageIPCServer::OnTokenTimeoutForceFakeEvent() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (inputMode_ == InputModeKind::kSynchronized) SetTokenOwner("");
}

void InputMessageIPCServer::ChangeInputTokenOwner(const QString& session_token,
                                                  bool /*token_moving*/) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (inputMode_ != InputModeKind::kToken) return;
  if (session_token.isEmpty()) {
    // Keys the local user holds are let go as the local user's, not as a participant's.
    if (owner_ == "0") {
      ReleaseLocalHeldInput();
    } else {
      ReleaseHeldInput();
    }
    owner_.clear();
    previousOwner_.clear();
    emit ChangeInputTokenOwnerSignal(QString(), QString(), false);
    return;
  }
  SetTokenOwner(session_token.toStdString());
}
