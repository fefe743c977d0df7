#pragma once

#include "common/media/hold-music-controller.h"

// The hold music's view of the interface: the configuration mirror and the presence state.
class ShellHoldMusicEnvironment : public HoldMusicEnvironment {
 public:
  Json::Value HoldMusicSetting() const override;
  QString EffectiveOutputDeviceId() const override;
  Json::Value InCallStatus() const override;
  int UsersCount() const override;
  bool IsWaitingInWaitingRoom() const override;
  // The whole document with the mirror's merge, confirmation asked.
  bool SendConfigurationChanges(const Json::Value& changes) override;
  QObject* ConfigurationSignals() const override;
  QObject* PresenceSignals() const override;
};
