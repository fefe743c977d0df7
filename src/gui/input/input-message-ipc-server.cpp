/*
 * Takes participants' input events as JSON from a pipe and decides for each whether it turns into
 * drawing or a spotlight, is dropped, or goes on towards replay. An event runs from
 * HandleConnectionMessage through the roster check, the choice of share and the mapping to pixels;
 * HandleOverlayEvent consumes what belongs to an overlay, and AdmitRealInput applies the input
 * mode to the rest. Two of the timers only queue commands, which a worker thread carries out.
 * mutex_ guards the state that the pipe's thread and the slots share, queueMutex_ the command
 * queue. Init starts the worker and StopWorker ends it.
 */
#include "gui/input/input-message-ipc-server.h"

#include "gui/capture/extra-screen-grabs.h"

#include <algorithm>

#include <QGuiApplication>
#include <QStyleHints>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/system-utils.h"
#include "gui/app/application-ipc-server.h"
#include "gui/app/config-manager.h"
#include "gui/app/input-desktop-observer.h"
#include "gui/input/foreground-window.h"
#include "gui/input/input-handler.h"

namespace {

// The fallback is what a missing type means to the caller: "" where it must match no mode,
// "control" where it counts as ordinary input.
std::string InteractionType(const Json::Value& mode, const std::string& fallback) {
  return JsonMembers(mode).Text("type", fallback);
}

// The event's fractions of the share as pixels: on the virtual screen (the injection's) and on
// the desktop (the primary screen's top-left corner at (0, 0)).
void MapOntoShare(const SharableResourceDescription& target, int32_t virtualWidth,
                  int32_t virtualHeight, InputEvent* event) {
  const float fx = event->x;
  const float fy = event->y;
  // The two results differ only in the share's origin. With the primary screen to the right of a
  // shared screen 1920 wide, left_on_desktop is 0 and left is -1920, so x = 0.25 gives xVirtual 0
  // + 480 = 480 and xPrimary -1920 + 480 = -1440.
  event->xVirtual =
      static_cast<float>(target.left_on_desktop) + static_cast<float>(target.width) * fx;
  event->yVirtual =
      static_cast<float>(target.top_on_desktop) + static_cast<float>(target.height) * fy;
  event->xPrimary = static_cast<float>(target.left) + static_cast<float>(target.width) * fx;
  event->yPrimary = static_cast<float>(target.top) + static_cast<float>(target.height) * fy;
  event->virtualWidth = virtualWidth;
  event->virtualHeight = virtualHeight;
}

// Whether the modifiers of a participant's event are shift alone (its eraser wipes a whole
// drawing then).
bool ShiftAlone(const Json::Value& modifiers) {
  const JsonMembers keys(modifiers);
  return keys.Flag("shift", false) && !keys.Flag("command", false) &&
         !keys.Flag("control", false) && !keys.Flag("function", false) &&
         !keys.Flag("option", false);
}

// The match is exact, and every other text, the empty one included, gives kNone, under which
// AdmitRealInput passes nothing on.
InputMessageIPCServer::InputModeKind InputModeOf(const std::string& text) {
  if (text == "token") return InputMessageIPCServer::InputModeKind::kToken;
  if (text == "synchronized") return InputMessageIPCServer::InputModeKind::kSynchronized;
  return InputMessageIPCServer::InputModeKind::kNone;
}

}  // namespace

InputMessageIPCServer::InputMessageIPCServer()
    : tokenTimer_("TokenTimeoutTimer"),
      forceTimer_("TokenTimeoutForceFakeEventTimer"),
      throttleTimer_("LocalUserThrottleTimer") {
  SetMaximumLength(kJsonMaximumLength);
  hostInteractionMode_["type"] = "control";
  // Without a QGuiApplication there are no style hints, and releaseTimeout_ keeps its initial
  // value. With one it is the double-click interval, raised to 1 ms if the platform reports zero
  // or less.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    releaseTimeout_ =
        static_cast<uint32_t>(std::max(1, app->styleHints()->mouseDoubleClickInterval()));
  }
  tokenTimer_.SetSingleShot(true);
  // The callback just queues a command, so the timeout's work runs on the worker and does not hold
  // up the thread that fires the timer.
  tokenTimer_.SetCallback([this] { PushCommand(WorkerCommand::kTokenTimeout); });
  forceTimer_.SetSingleShot(true);
  forceTimer_.SetInterval(kForceTimeoutMs);
  forceTimer_.SetCallback([this] { PushCommand(WorkerCommand::kTokenTimeoutForceFakeEvent); });
  throttleTimer_.SetSingleShot(true);
  throttleTimer_.SetInterval(5);
  VLOG(kLogVerbose) << "InputMessageIPCServer: create";
}

InputMessageIPCServer::~InputMessageIPCServer() {
  VLOG(kLogVerbose) << "InputMessageIPCServer: destroy";
  // The owner stops the pipe first; a worker left running would use freed state.
  IPCServer::Stop();
  StopWorker();
}

bool InputMessageIPCServer::Init(DesktopChangeObserver* desktop_observer,
                                 InputHandler* input_handler,
                                 ApplicationIPCServer* application_server) {
  VLOG(kLogInfo) << "InputMessageIPCServer: initialization of input ipc server";
  ConfigManager* config = ConfigManager::Instance();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    desktopObserver_ = desktop_observer;
    inputHandler_ = input_handler;
    applicationServer_ = application_server;
    previousOwner_.clear();
    inputMode_ = InputModeOf(config->TextSetting("input", "mode"));
    const Json::Value timeout = config->Setting("input", "synchronized_mode_timeout");
    // A missing or zero hold timeout would leave presses holding the token forever.
    holdTimeout_ =
        timeout.isUInt() && timeout.asUInt() > 0 ? timeout.asUInt() : kDefaultHoldTimeoutMs;
    // Set from the start, so that even the first press on a covered or moving shared window makes
    // AdmitRealInput raise that window.
    ownerChanged_ = true;
    if (!desktop_observer) {
      VLOG(kLogError) << "Input message: desktop change observer failed.";
      return false;
    }
    desktopName_ = desktop_observer->CurrentDesktopName();
  }
  // Must be cleared before the thread starts: RunWorker tests it first and would return at once.
  // The failure return above comes earlier, so a failed Init leaves no thread and no connections
  // behind.
  stopped_ = false;
  worker_ = std::thread([this] { RunWorker(); });
  SetThreadName(worker_.native_handle(), "InputMessageIPCServer");

  connect(config, &ConfigManager::InputModeSignal, this, &InputMessageIPCServer::InputMode);
  connect(config, &ConfigManager::InputSynchronizedModeTimeoutSignal, this,
          &InputMessageIPCServer::InputSynchronizedModeTimeout);
  connect(desktop_observer, &DesktopChangeObserver::ChangeDesktopNameSignal, this,
          &InputMessageIPCServer::ChangeDesktopName);
  // Without an application server there is no roster, and HandleParticipantEvent then refuses
  // every participant.
  if (application_server) {
    connect(application_server, &ApplicationIPCServer::ChangeInputTokenOwnerSignal, this,
            &InputMessageIPCServer::ChangeInputTokenOwner);
    connect(application_server, &ApplicationIPCServer::InteractionModeChangedSignal, this,
            &InputMessageIPCServer::InteractionModeChanged);
    // The participants' state changes on the pipe's thread before the core is answered, so that
    // the core's next input event finds it current (the slots only take the state mutex).
    connect(application_server, &ApplicationIPCServer::AddRemoteUserSignal, this,
            &InputMessageIPCServer::AddRemoteUser, Qt::DirectConnection);
    connect(application_server, &ApplicationIPCServer::RemoveRemoteUserSignal, this,
            &InputMessageIPCServer::RemoveRemoteUser, Qt::DirectConnection);
    connect(application_server, &ApplicationIPCServer::RemoveAllRemoteUsersSignal, this,
            &InputMessageIPCServer::RemoveAllRemoteUsers, Qt::DirectConnection);
    connect(application_server, &ApplicationIPCServer::RemoveAllRemoteUsersExceptLocalUserSignal,
            this, &InputMessageIPCServer::RemoveAllRemoteUsers, Qt::DirectConnection);
  }
  return true;
}

// May be called again, as the destructor does: joinable() is false after the first join, and also
// when Init never started the worker. Commands still queued are not carried out.
void InputMessageIPCServer::StopWorker() {
  stopped_ = true;
  { std::lock_guard<std::mutex> lock(queueMutex_); }
  queueCondition_.notify_all();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopwatch_.Pause();
  }
  throttleTimer_.Stop();
  if (worker_.joinable()) worker_.join();
  tokenTimer_.Stop();
  forceTimer_.Stop();
}

void InputMessageIPCServer::SetTimeoutsForTesting(uint32_t move_ms, uint32_t release_ms,
                                                  uint32_t force_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  moveTimeout_ = move_ms;
  releaseTimeout_ = release_ms;
  forceTimer_.SetInterval(static_cast<int32_t>(force_ms));
}

size_t InputMessageIPCServer::ParticipantRecordsForTesting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return participants_.size();
}

// Takes queueMutex_ alone, so a timer never waits for an event being handled under mutex_. Equal
// commands are not merged: a timeout queued twice is handled twice.
void InputMessageIPCServer::PushCommand(WorkerCommand command) {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    commands_.push_back(command);
  }
  queueCondition_.notify_one();
}

void InputMessageIPCServer::RunWorker() {
  while (!stopped_) {
    WorkerCommand command = WorkerCommand::kStop;
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      queueCondition_.wait(lock, [this] { return !commands_.empty() || stopped_; });
      // Stopping wins over queued commands: the wait also ends when both hold, and nothing more is
      // taken then.
      if (stopped_) return;
      command = commands_.front();
      commands_.pop_front();
    }
    // The queue's lock is released by now, so a command can be pushed while a handler runs.
    switch (command) {
      case WorkerCommand::kTokenTimeout:
        OnTokenTimeout();
        break;
      case WorkerCommand::kTokenTimeoutForceFakeEvent:
        OnTokenTimeoutForceFakeEvent();
        break;
      case WorkerCommand::kStop:
        stopped_ = true;
        break;
    }
  }
}

// Answers one message with one reply. "ok" says that the message had the expected form, not that
// its event was replayed: HandleInputEvent drops events without reporting it. The result is false
// just when reading or writing the pipe fails; a malformed message still gets its "error" reply.
bool InputMessageIPCServer::HandleConnectionMessage(PipeHandle client) {
  Json::Value message;
  if (!ReadJsonMessage(client, &message)) return false;
  Json::Value reply(Json::objectValue);
  if (message.isObject() && JsonMembers(message).Text("type", "") == "message_event" &&
      message.isMember("data")) {
    HandleInputEvent(message["data"]);
    // Runs after HandleInputEvent has released mutex_ and before the reply is written, so the
    // sender is not answered until this step is over.
    SwitchClipboardOwnerUnlocked();
    reply["status"] = "ok";
  } else {
    reply["status"] = "error";
  }
  return WriteJsonMessage(client, reply);
}

// While a clipboard owner is pending, every command is parked in order of arrival, clicks and
// moves alike. Letting some through would have them replayed ahead of earlier ones still held
// back.
void InputMessageIPCServer::Enqueue(InputCommand command) {
  if (!pendingClipboardOwner_.empty()) {
    heldBack_.push_back(std::move(command));
    return;
  }
  if (inputHandler_) inputHandler_->Enqueue(std::move(command));
}

// Keeps strangers from flooding the log, and the set from growing without bound. With a limit of
// 2, the first two distinct tokens are named, the third logs the summary line, and later ones log
// nothing because the set then holds 3.
void InputMessageIPCServer::RefuseUnknownParticipant(const std::string& token) {
  if (refusedTokens_.size() > kMaximumRefusedTokens) return;
  const std::string shown = token.substr(0, kMaximumShownToken);
  // Tokens are compared by their shortened form, so a repeated token, or one with the same
  // beginning, is refused silently.
  if (!refusedTokens_.insert(shown).second) return;
  if (refusedTokens_.size() > kMaximumRefusedTokens) {
    VLOG(kLogWarning) << "InputMessageIPCServer: events of further unknown participants refused";
    return;
  }
  VLOG(kLogWarning) << "InputMessageIPCServer: events of unknown participant \"" << shown
                    << "\" refused";
}

void InputMessageIPCServer::HandleInputEvent(const Json::Value& data) {
  if (!data.isObject()) return;
  // Held until the event is fully handled, including every signal emitted on the way. The mutex is
  // not recursive, so a slot connected directly to one of those signals must not call a method
  // that locks it.
  std::lock_guard<std::mutex> lock(mutex_);
  const JsonMembers members(data);
  const std::string token = members.Text("session_token", "");
  // Only participants speak on this pipe; the local user's input never comes from the core.
  if (token.empty() || token == "0") {
    VLOG(kLogWarning) << "InputMessageIPCServer: event \"" << members.Text("type", "")
                      << "\" without a participant's session token dropped";
    return;
  }
  HandleParticipantEvent(ReadParticipantEvent(data));
}

// The event is a copy because the steps below rewrite it: the privileges, the pixel positions and
// possibly the interaction mode. The roster check has to come first, since participants_[token] in
// the later steps creates a record for any token it is given.
void InputMessageIPCServer::HandleParticipantEvent(InputEvent event) {
  const std::string token = event.sessionToken;
  // Only participants the core announced are heard, and a stranger leaves no state behind.
  const std::optional<std::string> known =
      applicationServer_ ? applicationServer_->Participants().AdmittedPrivileges(token)
                         : std::nullopt;
  if (!known) {
    RefuseUnknownParticipant(token);
    return;
  }
  // The sender's privileges are those the core gave the participant, never the event's own.
  event.privileges = *known;

  // Handled before the share is looked up, so that pens are lifted and the token is given up even
  // if the event names a share that has ended.
  if (event.type == InputEventType::kFocusOut) {
    EndDrawingOnFocusOut(token);
    return;
  }
  SharableResourceDescription target;
  if (!SelectTarget(event, token, &target)) return;
  if (event.hasPoint) {
    // The order matters: the mapping fills in the pixels, then FollowParticipantPointer may put
    // the host's mode into the event, and HandleOverlayEvent judges by that mode. Events it
    // consumes do not change lastControlPointer.
    const PrimaryPoint point = MapPosition(target, &event);
    FollowParticipantPointer(token, point, &event);
    if (HandleOverlayEvent(token, point, event)) return;
    participants_[token].lastControlPointer = event;
  } else {
    // Keyboard input is not replayed while drawing.
    if (InteractionType(event.interactionMode, "") == "draw" ||
        InteractionType(hostInteractionMode_, "control") == "draw") {
      return;
    }
  }
  AdmitRealInput(event, token, target);
}

// The token is given up in synchronized mode alone; in token mode losing the focus leaves the
// owner as it is. The signals go out even when no button was down.
void InputMessageIPCServer::EndDrawingOnFocusOut(const std::string& token) {
  if (token == owner_ && inputMode_ == InputModeKind::kSynchronized) SetTokenOwner("");
  ParticipantInput& participant = participants_[token];
  participant.leftDrawDown = false;
  participant.rightDrawDown = false;
  emit ShowEraserSignal(QString::fromStdString(token), false);
  emit StopDrawingSignal(QString::fromStdString(token));
}

bool InputMessageIPCServer::SelectTarget(const InputEvent& event, const std::string& token,
                                         SharableResourceDescription* target) {
  *target = shared_;
  const std::string share = ScreenSuffixOfShareId(event.shareId);
  // An event for an extra share acts on that share's rectangle; one for a share that has ended
  // (or never was) is dropped.
  if (!share.empty() && !ExtraScreenGrabs::Instance()->GetDescription(share, target)) {
    VLOG(kLogVerbose) << "InputMessageIPCServer: an event for the unknown share " << share
                      << " is dropped";
    return false;
  }
  // Reached just for a share that exists, so a dropped event does not alter the remembered share.
  // The signal is sent on a change, not for every event.
  std::string& remembered = participants_[token].share;
  if (remembered != share) {
    remembered = share;
    emit PeerShareSignal(QString::fromStdString(token), QString::fromStdString(share));
  }
  return true;
}

InputMessageIPCServer::PrimaryPoint InputMessageIPCServer::MapPosition(
    const SharableResourceDescription& target, InputEvent* event) const {
  MapOntoShare(target, virtualWidth_, virtualHeight_, event);
  return {event->xPrimary, event->yPrimary};
}

void InputMessageIPCServer::FollowParticipantPointer(const std::string& token, PrimaryPoint point,
                                                     InputEvent* event) {
  const QString qtoken = QString::fromStdString(token);
  // The host's spotlight or drawing wins over the participant's own mode.
  const std::string hostType = InteractionType(hostInteractionMode_, "control");
  // A reference into the event, so the host's mode written here is what the caller's next steps
  // see. Only the type is replaced; other members of the participant's mode stay.
  Json::Value& mode = event->interactionMode;
  if (hostType == "spotlight" || hostType == "draw") {
    if (!mode.isObject()) mode = Json::objectValue;
    mode["type"] = hostType;
  }
  if (event->username) {
    emit SteeringPeerSignal(qtoken, QString::fromStdString(*event->username),
                            QString::fromStdString(event->color));
  }
  if (mode.isObject() && mode.isMember("type")) {
    const std::string modeType = InteractionType(mode, "");
    // Announces a mode when its type differs from the last one. HostInteractionChanged resets the
    // remembered type, so the next event that carries a type announces it again even if it is the
    // same. An event without a type leaves the remembered one alone.
    std::optional<std::string>& remembered = participants_[token].interactionType;
    if (remembered != modeType) {
      remembered = modeType;
      emit InteractionModeChangedSignal(qtoken, mode);
    }
  }
  emit MovePeerMouseSignal(qtoken, point.x, point.y);
}

// True means that the event is used up and must not be replayed. In spotlight and draw modes that
// holds for every pointer event, including those that have no effect, so no stray release or wheel
// turn reaches the desktop.
bool InputMessageIPCServer::HandleOverlayEvent(const std::string& token, PrimaryPoint point,
                                               const InputEvent& event) {
  const std::string effective = InteractionType(event.interactionMode, "control");
  if (effective != "spotlight" && effective != "draw") return false;
  const int button = event.button.value_or(0);
  if (effective == "draw") {
    // The casts cut towards zero: 10.9 becomes 10 and -10.9 becomes -10.
    HandleDrawEvent(token, event, static_cast<int>(point.x), static_cast<int>(point.y));
  } else if (event.type == InputEventType::kMouseDown) {
    if (button == 1 || button == 3) {
      emit AddSpotlightSignal(QString::fromStdString(token), button, point.x, point.y);
    } else {
      VLOG(kLogVerbose) << "InputMessageIPCServer: ignoring mouse button " << button
                        << " down in spotlight mode";
    }
  }
  return true;
}

// Button 1 draws and button 3 erases; the two flags carry the state from a press to the moves that
// follow. With both down a move draws, and once button 1 is released, moves erase until button 3
// is released too.
void InputMessageIPCServer::HandleDrawEvent(const std::string& token, const InputEvent& event,
                                            int x, int y) {
  const QString qtoken = QString::fromStdString(token);
  ParticipantInput& participant = participants_[token];
  const InputEventType type = event.type;
  const int button = event.button.value_or(0);
  if (type == InputEventType::kMouseDown && button == 1) {
    participant.leftDrawDown = true;
    emit DrawSignal(qtoken, x, y);
  } else if (type == InputEventType::kMouseDown && button == 3) {
    participant.rightDrawDown = true;
    // Shift is looked at on the press alone. Moves that follow erase point by point in either
    // case, as rightDrawDown is already set.
    if (ShiftAlone(event.modifiers)) {
      emit EraseWholeDrawingSignal(qtoken);
    } else {
      emit EraseDrawingSignal(qtoken, x, y);
    }
    emit ShowEraserSignal(qtoken, true);
  } else if (type == InputEventType::kMouseUp && button == 1) {
    participant.leftDrawDown = false;
    emit StopDrawingSignal(qtoken);
  } else if (type == InputEventType::kMouseUp && button == 3) {
    participant.rightDrawDown = false;
    emit ShowEraserSignal(qtoken, false);
    emit StopDrawingSignal(qtoken);
  } else if (type == InputEventType::kMouseMove) {
    if (participant.leftDrawDown) {
      emit DrawSignal(qtoken, x, y);
    } else if (participant.rightDrawDown) {
      emit EraseDrawingSignal(qtoken, x, y);
    }
  }
}

// A chain of checks, each of which may drop the event; what passes them all goes to the handler of
// the current input mode. In mode kNone it ends here without effect.
void InputMessageIPCServer::AdmitRealInput(const InputEvent& event, const std::string& token,
                                           const SharableResourceDescription& target) {
  const InputEventType type = event.type;
  // A covered or moving shared window is raised first; the event that asked for it is dropped.
  if (ownerChanged_ && type != InputEventType::kMouseMove && target.kind == ResourceKind::kWindow &&
      (target.is_covered || target.is_moving)) {
    if (inputMode_ == InputModeKind::kSynchronized && token == owner_) SetTokenOwner("");
    RequestForegroundWindow(target.handle);
    return;
  }
  // Only presses are checked for room. Releases and moves skip the test, so a full held_ cannot
  // keep a pressed key or button from being released.
  if ((type == InputEventType::kKeyDown || type == InputEventType::kMouseDown) &&
      !held_.RoomFor(event)) {
    return;
  }
  const std::string& privileges = event.privileges;
  if (desktopName_ == kLockedDesktopName && privileges != "administrator" &&
      privileges != "super_user") {
    return;
  }
  if (inputMode_ == InputModeKind::kToken) {
    // Tested before RememberPointerEvent, so that pointer events of participants without the token
    // are not remembered.
    if (token != owner_) return;
    RememberPointerEvent(event);
    HandleTokenModeEvent(event);
  } else if (inputMode_ == InputModeKind::kSynchronized) {
    HandleSynchronizedModeEvent(event);
  }
}

void InputMessageIPCServer::UpdateMetrics(const DesktopGeometry& geometry,
                                          const SharableResourceDescription& shared) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An update whose share lies on a screen missing from the list is ignored as a whole, so the old
  // share, screens and sizes stay consistent with one another. The cast keeps the comparison
  // signed: an index of -1 passes, whereas against an unsigned size it would count as huge.
  if (shared.screen_index >= static_cast<int64_t>(geometry.screens.size())) return;
  shared_ = shared;
  screens_ = geometry.screens;
  virtualWidth_ = geometry.width;
  virtualHeight_ = geometry.height;
  // With no valid primary index the previous offsets stay in force.
  if (geometry.primary_screen_index >= 0 &&
      geometry.primary_screen_index < static_cast<int32_t>(geometry.screens.size())) {
    const SharableResourceDescription& primary = geometry.screens[geometry.primary_screen_index];
    primaryOffsetX_ = primary.left_on_desktop;
    primaryOffsetY_ = primary.top_on_desktop;
  }
}

void InputMessageIPCServer::InputMode(QString input_mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  inputMode_ = InputModeOf(input_mode.toStdString());
  // Token mode starts without an owner, so AdmitRealInput drops participants' events until one is
  // set. A change to another mode leaves the owner untouched.
  if (inputMode_ == InputModeKind::kToken) SetTokenOwner("");
}

void InputMessageIPCServer::InputSynchronizedModeTimeout(unsigned int timeout) {
  std::lock_guard<std::mutex> lock(mutex_);
  holdTimeout_ = timeout > 0 ? timeout : kDefaultHoldTimeoutMs;
}

void InputMessageIPCServer::ChangeDesktopName(QString desktop_name) {
  std::lock_guard<std::mutex> lock(mutex_);
  desktopName_ = desktop_name.toStdString();
}

void InputMessageIPCServer::InteractionModeChanged(const QString& session_token,
                                                   Json::Value interaction_mode) {
  const std::string token = session_token.toStdString();
  bool spotlight = false;
  std::optional<LocalPosition> position;
  {
    // The decision and the position are copied under the lock, and the signals and the cursor
    // command follow after its release, so that slots called directly may lock mutex_ themselves.
    std::lock_guard<std::mutex> lock(mutex_);
    // The previous owner counts only while nobody holds the token. With no owner and previous
    // owner A, A's change to spotlight qualifies; once B owns the token, only B's does.
    spotlight = InteractionType(interaction_mode, "unknown") == "spotlight" &&
                (token == owner_ || (owner_.empty() && token == previousOwner_));
    position = lastLocalPosition_;
  }
  if (spotlight) {
    emit ChangeCursorSignal(session_token, "set_mouse_inactive");
    // Without a known local position nothing is moved.
    std::optional<float> x;
    std::optional<float> y;
    if (position) {
      x = static_cast<float>(position->x);
      y = static_cast<float>(position->y);
    }
    if (inputHandler_) inputHandler_->Enqueue(InputCommand::Cursor("peer", x, y));
  }
  emit InteractionModeChangedSignal(session_token, interaction_mode);
}

void InputMessageIPCServer::HostInteractionChanged(Json::Value interaction_mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Anything but an object becomes an empty one, which has no type and so reads as "control" or as
  // no mode, depending on the caller's fallback.
  hostInteractionMode_ =
      interaction_mode.isObject() ? interaction_mode : Json::Value(Json::objectValue);
  // The participants' modes and pens start afresh; their shares and pointers stay.
  for (auto& [token, participant] : participants_) {
    participant.interactionType.reset();
    participant.leftDrawDown = false;
    participant.rightDrawDown = false;
  }
  // Grabbing goes on only if the new mode is still drawing and includes the host; a missing
  // include_host counts as false.
  const bool hostDraws = InteractionType(hostInteractionMode_, "") == "draw" &&
                         JsonMembers(hostInteractionMode_).Flag("include_host", false);
  if (hostGrabbing_ && !hostDraws) StopGrabbing();
}

// The privileges are the application server's roster's; these keep this pipe's own state of
// each participant.
void InputMessageIPCServer::AddRemoteUser(Json::Value user_description) {
  const std::string token = JsonMembers(user_description).Text("session_token", "");
  if (token.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Cut to the same length as in RefuseUnknownParticipant, otherwise a long token would not be
  // found. Once it is erased, a later refusal of this token is logged again. No participant record
  // is made here; the first admitted event creates it.
  refusedTokens_.erase(token.substr(0, kMaximumShownToken));
}

void InputMessageIPCServer::RemoveRemoteUser(const QString& session_token) {
  std::lock_guard<std::mutex> lock(mutex_);
  participants_.erase(session_token.toStdString());
}

// Also serves the signal that spares the local user: HandleInputEvent turns away token "0", so
// there is no record from the pipe to spare. Clearing the refused tokens lets strangers be named
// in the log afresh.
void InputMessageIPCServer::RemoveAllRemoteUsers() {
  std::lock_guard<std::mutex> lock(mutex_);
  participants_.clear();
  refusedTokens_.clear();
}
