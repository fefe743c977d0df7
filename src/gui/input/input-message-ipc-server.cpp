#include "gui/input/input-message-ipc-server.h"

#include "gui/capture/extra-screen-grabs.h"

#include <algorithm>
#include <charconv>
#include <cmath>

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

// A position fraction: a number or numeric text, read without the C library's locale. What does
// not read as a finite number is 0; the result lies in [0, 1].
float FractionOf(const Json::Value& value) {
  double number = 0;
  if (value.isNumeric()) {
    number = value.asDouble();
  } else if (value.isString()) {
    const std::string text = value.asString();
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) start = text.size();
    const char* first = text.data() + start;
    if (first < text.data() + text.size() && *first == '+') ++first;
    if (std::from_chars(first, text.data() + text.size(), number).ec != std::errc()) number = 0;
  }
  if (!std::isfinite(number)) number = 0;
  return static_cast<float>(std::clamp(number, 0.0, 1.0));
}

std::string InteractionType(const Json::Value& mode, const std::string& fallback) {
  return JsonMembers(mode).Text("type", fallback);
}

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
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    releaseTimeout_ =
        static_cast<uint32_t>(std::max(1, app->styleHints()->mouseDoubleClickInterval()));
  }
  tokenTimer_.SetSingleShot(true);
  tokenTimer_.SetCallback([this] { PushCommand("token_timeout", Json::Value()); });
  forceTimer_.SetSingleShot(true);
  forceTimer_.SetInterval(kForceTimeoutMs);
  forceTimer_.SetCallback([this] { PushCommand("token_timeout_force_fake_event", Json::Value()); });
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
    ownerChanged_ = true;
    if (!desktop_observer) {
      VLOG(kLogError) << "Input message: desktop change observer failed.";
      return false;
    }
    desktopName_ = desktop_observer->CurrentDesktopName();
  }
  stopped_ = false;
  worker_ = std::thread([this] { RunWorker(); });
  SetThreadName(worker_.native_handle(), "InputMessageIPCServer");

  connect(config, &ConfigManager::InputModeSignal, this, &InputMessageIPCServer::InputMode);
  connect(config, &ConfigManager::InputSynchronizedModeTimeoutSignal, this,
          &InputMessageIPCServer::InputSynchronizedModeTimeout);
  connect(desktop_observer, &DesktopChangeObserver::ChangeDesktopNameSignal, this,
          &InputMessageIPCServer::ChangeDesktopName);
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

void InputMessageIPCServer::PushCommand(const std::string& command, const Json::Value& document) {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    commands_.emplace_back(command, document);
  }
  queueCondition_.notify_one();
}

void InputMessageIPCServer::RunWorker() {
  while (!stopped_) {
    std::pair<std::string, Json::Value> command;
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      queueCondition_.wait(lock, [this] { return !commands_.empty() || stopped_; });
      if (stopped_) return;
      command = std::move(commands_.front());
      commands_.pop_front();
    }
    if (command.first == "token_timeout") {
      OnTokenTimeout();
    } else if (command.first == "token_timeout_force_fake_event") {
      OnTokenTimeoutForceFakeEvent();
    } else if (command.first == "stop") {
      stopped_ = true;
    }
  }
}

bool InputMessageIPCServer::HandleConnectionMessage(PipeHandle client) {
  Json::Value message;
  if (!ReadJsonMessage(client, &message)) return false;
  Json::Value reply(Json::objectValue);
  if (message.isObject() && JsonMembers(message).Text("type", "") == "message_event" &&
      message.isMember("data")) {
    HandleInputEvent(message["data"]);
    SwitchClipboardOwnerUnlocked();
    reply["status"] = "ok";
  } else {
    reply["status"] = "error";
  }
  return WriteJsonMessage(client, reply);
}

void InputMessageIPCServer::Enqueue(const std::string& kind, const Json::Value& data) {
  if (!pendingClipboardOwner_.empty()) {
    heldBack_.emplace_back(kind, data);
    return;
  }
  if (inputHandler_) inputHandler_->Enqueue(kind, data);
}

void InputMessageIPCServer::RefuseUnknownParticipant(const std::string& token) {
  if (refusedTokens_.size() > kMaximumRefusedTokens) return;
  const std::string shown = token.substr(0, kMaximumShownToken);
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
  std::lock_guard<std::mutex> lock(mutex_);
  Json::Value event = data;
  const JsonMembers members(event);
  const std::string token = members.Text("session_token", "");
  const std::string type = members.Text("type", "");
  // Only participants speak on this pipe; the local user's input never comes from the core.
  if (token.empty() || token == "0") {
    VLOG(kLogWarning) << "InputMessageIPCServer: event \"" << type
                      << "\" without a participant's session token dropped";
    return;
  }
  // Only participants the core announced are heard, and a stranger leaves no state behind.
  const std::optional<std::string> known =
      applicationServer_ ? applicationServer_->Participants().AdmittedPrivileges(token)
                         : std::nullopt;
  if (!known) {
    RefuseUnknownParticipant(token);
    return;
  }
  // The sender's privileges are those the core gave the participant, never the event's own.
  event["privileges"] = *known;

  if (type == "focusout") {
    EndDrawingOnFocusOut(token);
    return;
  }
  SharableResourceDescription target;
  if (!SelectTarget(event, token, &target)) return;
  if (event.isMember("x") && event.isMember("y")) {
    const PrimaryPoint point = MapPosition(target, &event);
    FollowParticipantPointer(token, point, &event);
    if (HandleOverlayEvent(token, type, point, &event)) return;
    participants_[token].lastControlPointer = event;
  } else {
    // Keyboard input is not replayed while drawing.
    if (InteractionType(event["interaction_mode"], "") == "draw" ||
        InteractionType(hostInteractionMode_, "control") == "draw") {
      return;
    }
  }
  AdmitRealInput(event, token, type, target);
}

void InputMessageIPCServer::EndDrawingOnFocusOut(const std::string& token) {
  if (token == owner_ && inputMode_ == InputModeKind::kSynchronized) SetTokenOwner("");
  ParticipantInput& participant = participants_[token];
  participant.leftDrawDown = false;
  participant.rightDrawDown = false;
  emit ShowEraserSignal(QString::fromStdString(token), false);
  emit StopDrawingSignal(QString::fromStdString(token));
}

bool InputMessageIPCServer::SelectTarget(const Json::Value& event, const std::string& token,
                                         SharableResourceDescription* target) {
  *target = shared_;
  const std::string share = ScreenSuffixOfShareId(JsonMembers(event).Text("share_id", ""));
  // An event for an extra share acts on that share's rectangle; one for a share that has ended
  // (or never was) is dropped.
  if (!share.empty() && !ExtraScreenGrabs::Instance()->GetDescription(share, target)) {
    VLOG(kLogVerbose) << "InputMessageIPCServer: an event for the unknown share " << share
                      << " is dropped";
    return false;
  }
  std::string& remembered = participants_[token].share;
  if (remembered != share) {
    remembered = share;
    emit PeerShareSignal(QString::fromStdString(token), QString::fromStdString(share));
  }
  return true;
}

InputMessageIPCServer::PrimaryPoint InputMessageIPCServer::MapPosition(
    const SharableResourceDescription& target, Json::Value* event) const {
  const float fx = FractionOf((*event)["x"]);
  const float fy = FractionOf((*event)["y"]);
  const float xv =
      static_cast<float>(target.left_on_desktop) + static_cast<float>(target.width) * fx;
  const float yv =
      static_cast<float>(target.top_on_desktop) + static_cast<float>(target.height) * fy;
  const float xp = static_cast<float>(target.left) + static_cast<float>(target.width) * fx;
  const float yp = static_cast<float>(target.top) + static_cast<float>(target.height) * fy;
  (*event)["x_ref_virtual_screen"] = static_cast<double>(xv);
  (*event)["y_ref_virtual_screen"] = static_cast<double>(yv);
  (*event)["x_ref_primary_screen"] = static_cast<double>(xp);
  (*event)["y_ref_primary_screen"] = static_cast<double>(yp);
  (*event)["virtual_screen_width"] = virtualWidth_;
  (*event)["virtual_screen_height"] = virtualHeight_;
  return {xp, yp};
}

void InputMessageIPCServer::FollowParticipantPointer(const std::string& token, PrimaryPoint point,
                                                     Json::Value* event) {
  const QString qtoken = QString::fromStdString(token);
  // The host's spotlight or drawing wins over the participant's own mode.
  const std::string hostType = InteractionType(hostInteractionMode_, "control");
  if (hostType == "spotlight" || hostType == "draw") {
    if (!(*event)["interaction_mode"].isObject()) (*event)["interaction_mode"] = Json::objectValue;
    (*event)["interaction_mode"]["type"] = hostType;
  }
  if (event->isMember("username")) {
    const JsonMembers peer(*event);
    emit SteeringPeerSignal(qtoken, QString::fromStdString(peer.Text("username", "")),
                            QString::fromStdString(peer.Text("color", "")));
  }
  const Json::Value& mode = (*event)["interaction_mode"];
  if (mode.isObject() && mode.isMember("type")) {
    const std::string modeType = InteractionType(mode, "");
    std::optional<std::string>& remembered = participants_[token].interactionType;
    if (remembered != modeType) {
      remembered = modeType;
      emit InteractionModeChangedSignal(qtoken, mode);
    }
  }
  emit MovePeerMouseSignal(qtoken, point.x, point.y);
}

bool InputMessageIPCServer::HandleOverlayEvent(const std::string& token, const std::string& type,
                                               PrimaryPoint point, Json::Value* event) {
  const std::string effective = InteractionType((*event)["interaction_mode"], "control");
  if (effective != "spotlight" && effective != "draw") return false;
  const int button = JsonMembers(*event).Int("btn", 0, JsonBoolean::kAsNumber);
  if (effective == "draw") {
    HandleDrawEvent(token, type, button, event->get("modifiers_json", Json::Value()),
                    static_cast<int>(point.x), static_cast<int>(point.y));
  } else if (type == "mousedown") {
    if (button == 1 || button == 3) {
      emit AddSpotlightSignal(QString::fromStdString(token), button, point.x, point.y);
    } else {
      VLOG(kLogVerbose) << "InputMessageIPCServer: ignoring mouse button " << button
                        << " down in spotlight mode";
    }
  }
  return true;
}

void InputMessageIPCServer::HandleDrawEvent(const std::string& token, const std::string& type,
                                            int button, const Json::Value& modifiers, int x,
                                            int y) {
  const QString qtoken = QString::fromStdString(token);
  ParticipantInput& participant = participants_[token];
  if (type == "mousedown" && button == 1) {
    participant.leftDrawDown = true;
    emit DrawSignal(qtoken, x, y);
  } else if (type == "mousedown" && button == 3) {
    participant.rightDrawDown = true;
    const JsonMembers keys(modifiers);
    const bool shiftAlone = keys.Flag("shift", false) && !keys.Flag("command", false) &&
                            !keys.Flag("control", false) && !keys.Flag("function", false) &&
                            !keys.Flag("option", false);
    if (shiftAlone) {
      emit EraseWholeDrawingSignal(qtoken);
    } else {
      emit EraseDrawingSignal(qtoken, x, y);
    }
    emit ShowEraserSignal(qtoken, true);
  } else if (type == "mouseup" && button == 1) {
    participant.leftDrawDown = false;
    emit StopDrawingSignal(qtoken);
  } else if (type == "mouseup" && button == 3) {
    participant.rightDrawDown = false;
    emit ShowEraserSignal(qtoken, false);
    emit StopDrawingSignal(qtoken);
  } else if (type == "mousemove") {
    if (participant.leftDrawDown) {
      emit DrawSignal(qtoken, x, y);
    } else if (participant.rightDrawDown) {
      emit EraseDrawingSignal(qtoken, x, y);
    }
  }
}

void InputMessageIPCServer::AdmitRealInput(const Json::Value& event, const std::string& token,
                                           const std::string& type,
                                           const SharableResourceDescription& target) {
  // A covered or moving shared window is raised first; the event that asked for it is dropped.
  if (ownerChanged_ && type != "mousemove" && target.kind == ResourceKind::kWindow &&
      (target.is_covered || target.is_moving)) {
    if (inputMode_ == InputModeKind::kSynchronized && token == owner_) SetTokenOwner("");
    RequestForegroundWindow(target.handle);
    return;
  }
  if ((type == "keydown" || type == "mousedown") && !RoomToHold(event)) return;
  const std::string privileges = JsonMembers(event).Text("privileges", "");
  if (desktopName_ == kLockedDesktopName && privileges != "administrator" &&
      privileges != "super_user") {
    return;
  }
  if (inputMode_ == InputModeKind::kToken) {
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
  if (shared.screen_index >= static_cast<int64_t>(geometry.screens.size())) return;
  shared_ = shared;
  screens_ = geometry.screens;
  virtualWidth_ = geometry.width;
  virtualHeight_ = geometry.height;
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
  Json::Value command(Json::objectValue);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    spotlight = InteractionType(interaction_mode, "unknown") == "spotlight" &&
                (token == owner_ || (owner_.empty() && token == previousOwner_));
    command["x"] = lastLocalPosition_.get("x_ref_primary_screen", Json::Value());
    command["y"] = lastLocalPosition_.get("y_ref_primary_screen", Json::Value());
  }
  if (spotlight) {
    emit ChangeCursorSignal(session_token, "set_mouse_inactive");
    if (command["x"].isNull()) command.removeMember("x");
    if (command["y"].isNull()) command.removeMember("y");
    command["as"] = "peer";
    if (inputHandler_) inputHandler_->Enqueue("set_cursor_position", command);
  }
  emit InteractionModeChangedSignal(session_token, interaction_mode);
}

void InputMessageIPCServer::HostInteractionChanged(Json::Value interaction_mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  hostInteractionMode_ =
      interaction_mode.isObject() ? interaction_mode : Json::Value(Json::objectValue);
  // The participants' modes and pens start afresh; their shares and pointers stay.
  for (auto& [token, participant] : participants_) {
    participant.interactionType.reset();
    participant.leftDrawDown = false;
    participant.rightDrawDown = false;
  }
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
  refusedTokens_.erase(token.substr(0, kMaximumShownToken));
}

void InputMessageIPCServer::RemoveRemoteUser(const QString& session_token) {
  std::lock_guard<std::mutex> lock(mutex_);
  participants_.erase(session_token.toStdString());
}

void InputMessageIPCServer::RemoveAllRemoteUsers() {
  std::lock_guard<std::mutex> lock(mutex_);
  participants_.clear();
  refusedTokens_.clear();
}
