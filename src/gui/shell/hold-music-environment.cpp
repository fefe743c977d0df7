/*
 * Connects the hold music to the presence state and the configuration. The constructor passes
 * their signals on as its own, and the getters read the current value at each call, so nothing is
 * cached here that could become outdated.
 */
#include "gui/shell/hold-music-environment.h"

#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"

// presence must not be null and must outlive the use of the getters, which go through the raw
// pointer.
ShellHoldMusicEnvironment::ShellHoldMusicEnvironment(const PresenceState* presence)
    : presence_(presence) {
  using Self = ShellHoldMusicEnvironment;
  // This signal, the session swap and the in-call status all end in PresenceChangedSignal; the
  // waiting room keeps a signal of its own.
  connect(presence, &PresenceState::UsersListCountChangedSignal, this, &Self::PresenceChangedSignal);
  connect(presence, &PresenceState::WaitingRoomChangedSignal, this, &Self::WaitingRoomChangedSignal);
  connect(presence, &PresenceState::OutSwapSessionFromHostSignal, this,
          &Self::PresenceChangedSignal);
  connect(presence, &PresenceState::OutInCallStatusChangedSignal, this,
          &Self::PresenceChangedSignal);
  ConfigManager* configuration = ConfigManager::Instance();
  connect(configuration, &ConfigManager::ConfigurationUpdatedSignal, this,
          &Self::ConfigurationUpdatedSignal);
  connect(configuration, &ConfigManager::EffectiveAudioOutputDeviceChangedSignal, this,
          &Self::EffectiveAudioOutputDeviceChangedSignal);
}

std::optional<Json::Value> ShellHoldMusicEnvironment::HoldMusicSetting() const {
  return ConfigManager::Instance()->StoredSetting("audio", "hold_music_enabled");
}

QString ShellHoldMusicEnvironment::EffectiveOutputDeviceId() const {
  return ConfigManager::Instance()->EffectiveOutputDeviceId();
}

Json::Value ShellHoldMusicEnvironment::InCallStatus() const { return presence_->InCallStatus(); }

int ShellHoldMusicEnvironment::UsersCount() const { return presence_->UsersCount(); }

bool ShellHoldMusicEnvironment::IsWaitingInWaitingRoom() const { return presence_->WaitingRoom(); }

bool ShellHoldMusicEnvironment::SendConfigurationChanges(const Json::Value& changes) {
  return ConfigManager::Instance()->SendChanges(changes, true);
}
