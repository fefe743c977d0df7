#pragma once

#include "common/media/hold-music-controller.h"

class PresenceState;

// The hold music's view of the interface: the configuration mirror and the presence state,
// whose changes it passes on as its own signals.
class ShellHoldMusicEnvironment : public HoldMusicEnvironment {
  Q_OBJECT

 public:
  // `presence` is not owned and outlives this object.
  explicit ShellHoldMusicEnvironment(const PresenceState* presence);

  std::optional<Json::Value> HoldMusicSetting() const override;
  QString EffectiveOutputDeviceId() const override;
  Json::Value InCallStatus() const override;
  int UsersCount() const override;
  bool IsWaitingInWaitingRoom() const override;
  // The whole document with the mirror's merge, confirmation asked.
  bool SendConfigurationChanges(const Json::Value& changes) override;

 private:
  const PresenceState* presence_;
};
