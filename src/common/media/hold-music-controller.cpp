/*
 * Decides when hold music runs and drives one looping player through delay, fade-in, fade-out and
 * stop. Signals from the environment and calls to the In... slots change a few flags or timers,
 * and most then reach Update, which compares ShouldPlay with what the player and timers are doing.
 * The environment stays the source of truth: setting, in-call state and participant count are read
 * afresh on each decision. Timings and the output factory are set first, then Init connects
 * everything; without an environment ShouldPlay stays false.
 */
#include "common/media/hold-music-controller.h"

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"

namespace {

HoldMusicController* g_instance = nullptr;

}  // namespace

HoldMusicController* HoldMusicController::Instance() {
  if (!g_instance) g_instance = new HoldMusicController();
  return g_instance;
}

void HoldMusicController::DeleteInstance() {
  delete g_instance;
  // Clearing the pointer lets a later Instance() build a new controller, which is silent until it
  // gets its own Init.
  g_instance = nullptr;
}

HoldMusicController::HoldMusicController() : player_(":/sound/hold_music", true, 0.5f) {
  Q_INIT_RESOURCE(sound);
  for (QTimer* timer : {&startTimer_, &fadeOutTimer_, &peerConnectingTimer_}) {
    timer->setSingleShot(true);
  }
  // Gives the three timers their default intervals, as every later start() call here passes none.
  SetTimings(Timings{});
}

HoldMusicController::~HoldMusicController() {
  player_.Stop();
}

void HoldMusicController::SetTimings(const Timings& timings) {
  // The copy is kept because the fade lengths are handed to the player at each Play and FadeOut,
  // while the timers hold only their own intervals.
  timings_ = timings;
  startTimer_.setInterval(timings.startDelayMs);
  fadeOutTimer_.setInterval(timings.fadeOutMs);
  peerConnectingTimer_.setInterval(timings.peerConnectingMs);
}

void HoldMusicController::SetOutputFactory(SoundPlayer::OutputFactory factory) {
  player_.SetOutputFactory(std::move(factory));
}

void HoldMusicController::Init(std::unique_ptr<HoldMusicEnvironment> environment) {
  environment_ = std::move(environment);
  HoldMusicEnvironment* source = environment_.get();
  connect(source, &HoldMusicEnvironment::PresenceChangedSignal, this,
          &HoldMusicController::Update);
  connect(source, &HoldMusicEnvironment::WaitingRoomChangedSignal, this,
          &HoldMusicController::WaitingRoomChanged);
  connect(source, &HoldMusicEnvironment::ConfigurationUpdatedSignal, this,
          &HoldMusicController::ConfigurationUpdated);
  connect(source, &HoldMusicEnvironment::EffectiveAudioOutputDeviceChangedSignal, this,
          &HoldMusicController::OutputDeviceChanged);
  OutputDeviceChanged(environment_->EffectiveOutputDeviceId());
  connect(&startTimer_, &QTimer::timeout, this, [this] {
    // Asks again because the answer may have changed during the delay without an Update:
    // InUserJoined, for one, only sets a flag.
    if (ShouldPlay()) player_.Play(outputDeviceId_, timings_.fadeInMs, false);
  });
  connect(&fadeOutTimer_, &QTimer::timeout, this, [this] { player_.Stop(); });
  connect(&peerConnectingTimer_, &QTimer::timeout, this, &HoldMusicController::Update);
}

bool HoldMusicController::IsHoldMusicEnabled() const {
  if (!environment_) return true;
  return ReadsAsEnabled(environment_->HoldMusicSetting());
}

bool HoldMusicController::ReadsAsEnabled(const std::optional<Json::Value>& stored) {
  return ReadsAsOnByDefault(stored);
}

void HoldMusicController::SaveHoldMusicEnabled(bool enabled) {
  if (!environment_) return;
  Json::Value changes(Json::objectValue);
  changes["audio"]["hold_music_enabled"] = enabled;
  if (!environment_->SendConfigurationChanges(changes)) {
    VLOG(kLogError) << "HoldMusicController: cannot save the setting";
  }
}

std::string HoldMusicController::InCallState() const {
  if (!environment_) return "";
  const Json::Value status = environment_->InCallStatus();
  // Presence documents may be of another JSON type, and jsoncpp does not accept a keyed get on
  // text or arrays, hence the object check before it.
  const Json::Value state = status.isObject() ? status.get("in_call_state", "") : Json::Value("");
  return state.isString() ? state.asString() : "";
}

bool HoldMusicController::ShouldPlay() const {
  if (!environment_ || !IsHoldMusicEnabled()) return false;
  // The waiting room is decided first and alone: participant count, host state and the connecting
  // timer have no say while the user waits there.
  if (environment_->IsWaitingInWaitingRoom()) return !waitingRoomRejected_;
  if (InCallState() != "in_call_state_host") return false;
  const Json::Value status = environment_->InCallStatus();
  const Json::Value swapping =
      status.isObject() ? status.get("is_swaping_session_from_host", false) : Json::Value(false);
  if (swapping.isBool() && swapping.asBool()) return false;
  // With the default timings, a connecting peer who never joins blocks the music for 15 s; the
  // timer's Update then starts the 15 s start delay, so music returns about 30 s after the last
  // InPeerConnecting.
  return environment_->UsersCount() == 0 && !peerConnectingTimer_.isActive() && !remoteDesktopPeer_;
}

void HoldMusicController::Update() {
  if (InCallState() != "in_call_state_host") remoteDesktopPeer_ = false;
  if (ShouldPlay()) {
    // Waiting resumed during a fade-out: the pending Stop is cancelled and the music fades in at
    // once, without a new start delay.
    if (fadeOutTimer_.isActive()) {
      fadeOutTimer_.stop();
      player_.Play(outputDeviceId_, timings_.fadeInMs, false);
    } else if (!player_.IsPlaying() && !startTimer_.isActive()) {
      startTimer_.start();
    }
    return;
  }
  startTimer_.stop();
  // The timer check keeps repeated Updates from restarting the fade and pushing back the Stop that
  // ends it.
  if (player_.IsPlaying() && !fadeOutTimer_.isActive()) {
    player_.FadeOut(timings_.fadeOutMs);
    fadeOutTimer_.start();
  }
}

void HoldMusicController::InUserJoined(Json::Value user_description) {
  const Json::Value type =
      user_description.isObject() ? user_description.get("connection_type", "") : Json::Value("");
  // Holds until Update sees an in-call state other than host, so it outlasts changes of the
  // participant count.
  if (type.isString() && type.asString() == "remote_desktop") remoteDesktopPeer_ = true;
}

void HoldMusicController::InPeerConnecting() {
  VLOG(kLogInfo) << "HoldMusicController: someone is connecting";
  peerConnectingTimer_.start();
  Update();
}

void HoldMusicController::InWaitingRoomRejected() {
  waitingRoomRejected_ = true;
  Update();
}

void HoldMusicController::WaitingRoomChanged() {
  // A rejection counts only for the wait it ended; any change of the waiting flag clears it.
  waitingRoomRejected_ = false;
  Update();
}

void HoldMusicController::ConfigurationUpdated(Json::Value configuration) {
  if (!configuration.isObject()) return;
  const Json::Value type = configuration.get("configuration_type", "");
  const Json::Value key = configuration.get("configuration_key", "");
  if (type.isString() && key.isString() && type.asString() == "audio" &&
      key.asString() == "hold_music_enabled") {
    // The record serves only as a trigger; ShouldPlay reads the value itself from the environment.
    Update();
  }
}

void HoldMusicController::OutputDeviceChanged(QString device_guid) {
  const std::string id = device_guid.isEmpty() ? "0" : device_guid.toStdString();
  if (id == outputDeviceId_) return;
  outputDeviceId_ = id;
  // A running player is reopened on the new device. During a fade-out it is left to finish on the
  // old one, since its Stop is already due.
  if (player_.IsPlaying() && !fadeOutTimer_.isActive()) {
    player_.Stop();
    player_.Play(outputDeviceId_, timings_.fadeInMs, false);
  }
}
