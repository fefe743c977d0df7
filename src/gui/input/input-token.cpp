// The input token: who may drive the local desktop, in the input modes "token" (assigned by the
// core) and "synchronized" (taken by acting while the holder is idle). Every function here runs
// with the state mutex held.

#include <optional>
#include <utility>

#include <QMetaObject>

#include "common/foundation/log-message.h"
#include "gui/clipboard/clipboard-manager.h"
#include "gui/input/input-handler.h"
#include "gui/input/input-message-ipc-server.h"
#include "gui/toolkit/utils.h"

namespace {

// The release owed for a participant's held press: at the pointer's last place for a button,
// with every modifier let go. Nothing for a button before any pointer event.
std::optional<InputEvent> ReleaseOf(const InputEvent& held,
                                    const std::optional<InputEvent>& lastPointer) {
  // The copy keeps the button or key of the press; only the type, the position and the modifiers
  // change below.
  InputEvent release = held;
  if (held.type == InputEventType::kMouseDown) {
    if (!lastPointer) return std::nullopt;
    release.type = InputEventType::kMouseUp;
    release.xVirtual = lastPointer->xVirtual;
    release.yVirtual = lastPointer->yVirtual;
    release.virtualWidth = lastPointer->virtualWidth;
    release.virtualHeight = lastPointer->virtualHeight;
  } else if (held.type == InputEventType::kKeyDown) {
    release.type = InputEventType::kKeyUp;
  } else {
    return std::nullopt;
  }
  Json::Value& modifiers = release.modifiers;
  // Named members can only be set on a JSON object, so modifiers of another kind are replaced by
  // an empty one first.
  if (!modifiers.isObject()) modifiers = Json::objectValue;
  for (const char* name : {"shift", "control", "command", "option", "function"}) {
    modifiers[name] = false;
  }
  return release;
}

}  // namespace

// Passes the token on, an empty `token` meaning nobody, and lets go of what the former holder
// still presses. The release runs while owner_ still names that holder, because the choice between
// the local user's path and the participants' depends on it. Called with the present owner it
// releases nothing and only signals, which turns an ownership announced as moving into a settled
// one.
void InputMessageIPCServer::SetTokenOwner(const std::string& token) {
  if (token != owner_) {
    StopTokenTimers();
    // An empty owner does not overwrite previousOwner_: when the token goes from "0" to nobody and
    // then to A, the previous owner is still "0".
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

// Unlike SetTokenOwner, this leaves timers, held input, flags and previousOwner_ alone. Its
// callers here use it only when the token is free or already the sender's, so no other holder's
// presses are left down.
void InputMessageIPCServer::MarkTokenMoving(const std::string& token) {
  if (token != owner_) owner_ = token;
  emit ChangeInputTokenOwnerSignal(QString::fromStdString(token),
                                   QString::fromStdString(previousOwner_), true);
}

// Queues the release of each held press, then forgets presses and flags together, so that
// CanTakeToken is true afterwards. A button without a known pointer position is forgotten with no
// release queued.
void InputMessageIPCServer::ReleaseHeldInput() {
  for (const InputEvent& held : held_.Presses()) {
    if (std::optional<InputEvent> release = ReleaseOf(held, lastPointerEvent_)) {
      Enqueue(InputCommand::Replay(std::move(*release)));
    }
  }
  held_.Clear();
  actionFlags_ = 0;
}

// The same for the local user's presses, queued as the local user's commands rather than as a
// participant's replay. A button is released at the last local position, not at a participant's
// last pointer event.
void InputMessageIPCServer::ReleaseLocalHeldInput() {
  for (const InputEvent& held : held_.Presses()) {
    InputEvent release = held;
    if (held.type == InputEventType::kMouseDown) {
      if (!lastLocalPosition_) continue;
      release.type = InputEventType::kMouseUp;
      AddVirtualPosition(&release, lastLocalPosition_->x, lastLocalPosition_->y);
    } else if (held.type == InputEventType::kKeyDown) {
      release.type = InputEventType::kKeyUp;
    } else {
      continue;
    }
    Enqueue(InputCommand::LocalUser(std::move(release)));
  }
  held_.Clear();
  actionFlags_ = 0;
}

// Shifts a point from primary-screen pixels to those of the whole virtual desktop: with a primary
// offset of 1920, x = 100 becomes 2020. The desktop's size goes along with the point.
void InputMessageIPCServer::AddVirtualPosition(InputEvent* event, double x_primary,
                                               double y_primary) const {
  event->xVirtual = static_cast<float>(x_primary) + static_cast<float>(primaryOffsetX_);
  event->yVirtual = static_cast<float>(y_primary) + static_cast<float>(primaryOffsetY_);
  event->virtualWidth = virtualWidth_;
  event->virtualHeight = virtualHeight_;
}

void InputMessageIPCServer::RestartTokenTimeout(uint32_t milliseconds) {
  // The force timer runs only after an expiry found something held; a new event shows that the
  // holder is still active, so the forced release is called off.
  forceTimer_.Stop();
  // Restarted by every event of the holder: moving the expiry wakes no thread.
  tokenTimer_.Postpone(static_cast<int32_t>(milliseconds));
}

void InputMessageIPCServer::StopTokenTimers() {
  forceTimer_.Stop();
  tokenTimer_.Stop();
}

void InputMessageIPCServer::RememberPointerEvent(const InputEvent& event) {
  // Key events without a point must not replace the last position, which ReleaseOf needs to let go
  // of a held button.
  if (event.hasPoint) lastPointerEvent_ = event;
}

// Puts the pointer back where this participant last had it in control mode. The key that took the
// token is queued only afterwards, by HandleSynchronizedModeEvent, so the move comes first. Does
// nothing for an unknown participant or one with no such event yet.
void InputMessageIPCServer::ReplayLastPointerPosition(const std::string& token) {
  const auto it = participants_.find(token);
  if (it == participants_.end() || !it->second.lastControlPointer) return;
  InputEvent move = *it->second.lastControlPointer;
  move.type = InputEventType::kMouseMove;
  Enqueue(InputCommand::Replay(std::move(move)));
}

// Only notes the wish, since the caller holds the state mutex; SwitchClipboardOwnerUnlocked
// carries it out. Without a clipboard manager nothing becomes pending.
void InputMessageIPCServer::SetClipboardOwner(const std::string& token) {
  if (qobject_cast<ClipboardManager*>(Utils::Instance()->ClipboardManager())) {
    pendingClipboardOwner_ = token;
  }
}

// Must be called without the state mutex, which it locks twice itself: once to copy the pending
// owner, once to finish. The slow switch runs between the two, so other threads can go on
// meanwhile. The held-back commands then reach the input handler in the order in which they were
// stored.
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
  for (InputCommand& command : heldBack_) {
    if (inputHandler_) inputHandler_->Enqueue(std::move(command));
  }
  heldBack_.clear();
}

// Runs the switch later on the manager's own thread, so a caller holding the state mutex does not
// wait for it. The token is copied into the call because the caller's string may be gone by then.
void InputMessageIPCServer::PostClipboardOwner(const std::string& token) {
  auto* manager = qobject_cast<ClipboardManager*>(Utils::Instance()->ClipboardManager());
  if (!manager) return;
  QMetaObject::invokeMethod(
      manager, [manager, token] { manager->SetMasterSessionToken(token); }, Qt::QueuedConnection);
}

// Whether the holder has finished an action and has no press of the other kind outstanding. Flags
// 0x05 (moved, button released) are settled; 0x14 (button released, key pressed) are not, because
// the key is still down.
bool InputMessageIPCServer::IsSettled() const {
  const bool key = actionFlags_ & kKeyPressed;
  const bool button = actionFlags_ & kButtonPressed;
  return ((actionFlags_ & kButtonReleased) && !key) || ((actionFlags_ & kKeyReleased) && !button) ||
         ((actionFlags_ & kWheel) && !key && !button) ||
         ((actionFlags_ & kCharacterTyped) && !key && !button);
}

// Whether another participant may take the token from its holder. A holder who has merely moved
// (0x01) can be displaced; one who has just clicked (0x04) cannot. A move clears the two release
// flags, but wheel and typed character stay set until the held input is released as a whole.
bool InputMessageIPCServer::CanTakeToken() const {
  return !held_.Any() &&
         !(actionFlags_ & (kButtonReleased | kWheel | kKeyReleased | kCharacterTyped));
}

void InputMessageIPCServer::SetOnly(uint32_t clear, uint32_t set) {
  // Clearing comes first, so a flag named in both masks ends up set: 0x05 with clear 0x06 and set
  // 0x02 gives 0x03.
  actionFlags_ = (actionFlags_ & ~clear) | set;
}

void InputMessageIPCServer::HandleTokenModeEvent(const InputEvent& event) {
  const InputEventType type = event.type;
  if (type == InputEventType::kMouseMove) {
    // Moving on after a release ends that action, so the release flags go; press flags stay, as a
    // drag is still under way.
    actionFlags_ = (actionFlags_ | kMoved) & ~(kButtonReleased | kKeyReleased);
  } else if (type == InputEventType::kMouseDown) {
    SetOnly(kButtonPressed | kButtonReleased, kButtonPressed);
    held_.Add(event);
  } else if (type == InputEventType::kMouseUp) {
    SetOnly(kButtonPressed | kButtonReleased, kButtonReleased);
    held_.Remove(event);
  } else if (type == InputEventType::kMouseWheel) {
    actionFlags_ |= kWheel;
  } else if (type == InputEventType::kKeyDown) {
    SetOnly(kKeyPressed | kKeyReleased, kKeyPressed);
    held_.Add(event);
  } else if (type == InputEventType::kKeyUp) {
    SetOnly(kKeyPressed | kKeyReleased, kKeyReleased);
    held_.Remove(event);
  } else if (type == InputEventType::kKeyPress) {
    actionFlags_ |= kCharacterTyped;
  } else {
    return;
  }
  // No expiry is started for a participant here, and one left running is stopped, so that it
  // cannot act on the token during their input.
  StopTokenTimers();
  Enqueue(InputCommand::Replay(event));
}

void InputMessageIPCServer::HandleSynchronizedModeEvent(const InputEvent& event) {
  // The token is settled before the event is queued. Releases owed by a former holder therefore
  // reach the queue ahead of the new holder's event.
  const bool replay = event.IsKey() ? TakeSynchronizedKey(event) : TakeSynchronizedPointer(event);
  if (replay) Enqueue(InputCommand::Replay(event));
}

// Decides on moves, buttons and wheel; false drops the event. A move takes only a free token,
// while a press or a wheel turn may also displace an idle holder.
bool InputMessageIPCServer::TakeSynchronizedPointer(const InputEvent& event) {
  const InputEventType type = event.type;
  const std::string& sender = event.sessionToken;
  const bool isOwner = sender == owner_;
  // An empty sender would equal an empty owner_, so being the owner counts below only when
  // somebody holds the token.
  const bool ownerEmpty = owner_.empty();
  const bool moved = actionFlags_ & kMoved;

  if (type == InputEventType::kMouseMove) {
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
  } else if (type == InputEventType::kMouseDown) {
    if (isOwner && !ownerEmpty) {
      SetClipboardOwner(sender);
      RememberPointerEvent(event);
      SetOnly(kButtonPressed | kButtonReleased, kButtonPressed);
      // The owner stays the same, so this only signals that the token announced as moving is now
      // settled.
      if (moved) SetTokenOwner(sender);
    } else if (!ownerEmpty && !CanTakeToken()) {
      return false;
    } else {
      SetClipboardOwner(sender);
      RememberPointerEvent(event);
      SetTokenOwner(sender);
      // Set after SetTokenOwner, which zeroes the flags when the owner changes; the other way
      // round the press would be lost. The same holds for held_.Add below.
      SetOnly(kButtonPressed | kButtonReleased, kButtonPressed);
    }
    held_.Add(event);
    RestartTokenTimeout(holdTimeout_);
  } else if (type == InputEventType::kMouseUp) {
    // A release from somebody who no longer holds the token is dropped: its press was already let
    // go when the token changed hands.
    if (!isOwner) return false;
    RememberPointerEvent(event);
    SetTokenOwner(sender);
    SetOnly(kButtonPressed | kButtonReleased, kButtonReleased);
    held_.Remove(event);
    RestartTokenTimeout(releaseTimeout_);
  } else if (type == InputEventType::kMouseWheel) {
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

// The counterpart for keys. Taking the token also queues the sender's last pointer position, which
// the owner's further keys do not need.
bool InputMessageIPCServer::TakeSynchronizedKey(const InputEvent& event) {
  const InputEventType type = event.type;
  const std::string& sender = event.sessionToken;
  const bool isOwner = sender == owner_;
  const bool ownerEmpty = owner_.empty();
  const bool moved = actionFlags_ & kMoved;

  if (type == InputEventType::kKeyDown) {
    if (isOwner && !ownerEmpty) {
      SetClipboardOwner(sender);
      SetOnly(kKeyPressed | kKeyReleased, kKeyPressed);
      if (moved) SetTokenOwner(sender);
      RememberPointerEvent(event);
      held_.Add(event);
      RestartTokenTimeout(holdTimeout_);
    } else if (!ownerEmpty && !CanTakeToken()) {
      return false;
    } else {
      SetClipboardOwner(sender);
      SetTokenOwner(sender);
      RememberPointerEvent(event);
      SetOnly(kKeyPressed | kKeyReleased, kKeyPressed);
      held_.Add(event);
      RestartTokenTimeout(holdTimeout_);
      ReplayLastPointerPosition(sender);
    }
  } else if (type == InputEventType::kKeyUp) {
    if (!isOwner) return false;
    RememberPointerEvent(event);
    held_.Remove(event);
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

// The holder has been idle for the whole timeout. In synchronized mode the token becomes free, or
// the force timer starts if a press is still held. In token mode only the local user's turn ends
// this way: owner "0" with previous owner A becomes owner A with previous owner "0".
void InputMessageIPCServer::OnTokenTimeout() {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool holding = held_.Any();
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
  // Unlike the normal expiry this does not ask whether something is held: SetTokenOwner releases
  // the presses and frees the token.
  if (inputMode_ == InputModeKind::kSynchronized) SetTokenOwner("");
}

void InputMessageIPCServer::ChangeInputTokenOwner(const QString& session_token,
                                                  bool /*token_moving*/) {
  std::lock_guard<std::mutex> lock(mutex_);
  // In the other modes the core's assignment is ignored.
  if (inputMode_ != InputModeKind::kToken) return;
  if (session_token.isEmpty()) {
    // Keys the local user holds are let go as the local user's, not as a participant's.
    if (owner_ == "0") {
      ReleaseLocalHeldInput();
    } else {
      ReleaseHeldInput();
    }
    // Both are cleared. A previous owner left here would survive the local user's next turn, which
    // records a holder only if there is one, and would be given the token when that turn expires.
    owner_.clear();
    previousOwner_.clear();
    emit ChangeInputTokenOwnerSignal(QString(), QString(), false);
    return;
  }
  SetTokenOwner(session_token.toStdString());
}
