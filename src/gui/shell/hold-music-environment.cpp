#include "gui/shell/hold-music-environment.h"

#include "gui/app/config-manager.h"
#include "gui/main/status-profile-widget.h"

Json::Value ShellHoldMusicEnvironment::HoldMusicSetting() const {
  return ConfigManager::Instance()->Setting("audio", "hold_music_enabled");
}

QString ShellHoldMusicEnvironment::EffectiveOutputDeviceId() const {
  return ConfigManager::Instance()->EffectiveOutputDeviceId();
}

Json::Value ShellHoldMusicEnvironment::InCallStatus() const {
  return StatusProfileWidget::Instance()->InCallStatus();
}

int ShellHoldMusicEnvironment::UsersCount() const {
  return StatusProfileWidget::Instance()->UsersCount();
}

bool ShellHoldMusicEnvironment::IsWaitingInWaitingRoom() const {
  return StatusProfileWidget::Instance()->WaitingRoom();
}

bool ShellHoldMusicEnvironment::SendConfigurationChanges(const Json::Value& changes) {
  return ConfigManager::Instance()->SendChanges(changes, true);
}

QObject* ShellHoldMusicEnvironment::ConfigurationSignals() const {
  return ConfigManager::Instance();
}

QObject* ShellHoldMusicEnvironment::PresenceSignals() const {
  return StatusProfileWidget::Instance();
}
