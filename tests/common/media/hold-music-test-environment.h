#pragma once

// The interface around the hold music, as the test drives it: the mirror's setting and device,
// the presence state, and their changes as the environment's signals.

#include <QString>

#include <json/value.h>

#include "common/media/hold-music-controller.h"

namespace mediatest {

// The state the test sets; the environment reads it.
struct HoldMusicState {
  std::optional<Json::Value> setting;  // nothing: absent
  QString outputDevice;
  Json::Value inCallStatus{Json::objectValue};
  int usersCount = 0;
  bool waiting = false;
  bool sendResult = true;
  std::vector<Json::Value> sent;
  // The environment that reads this state and carries its changes (set by it).
  HoldMusicEnvironment* environment = nullptr;

  // Changes of the presence state, each with its signal.
  void SetInCallState(const std::string& state) {
    inCallStatus["in_call_state"] = state;
    emit environment->PresenceChangedSignal();
  }
  void SetUsersCount(int count) {
    usersCount = count;
    emit environment->PresenceChangedSignal();
  }
  void SetWaiting(bool value) {
    waiting = value;
    emit environment->WaitingRoomChangedSignal();
  }
  void SetSwapping(bool value) {
    inCallStatus["is_swaping_session_from_host"] = value;
    emit environment->PresenceChangedSignal();
  }
  void SetEnabled(const Json::Value& value) {
    setting = value;
    Json::Value record;
    record["configuration_type"] = "audio";
    record["configuration_key"] = "hold_music_enabled";
    record["configuration_value"] = value;
    emit environment->ConfigurationUpdatedSignal(record);
  }
};

class TestHoldMusicEnvironment : public HoldMusicEnvironment {
 public:
  explicit TestHoldMusicEnvironment(HoldMusicState* state) : state_(state) {
    state_->environment = this;
  }
  std::optional<Json::Value> HoldMusicSetting() const override { return state_->setting; }
  QString EffectiveOutputDeviceId() const override { return state_->outputDevice; }
  Json::Value InCallStatus() const override { return state_->inCallStatus; }
  int UsersCount() const override { return state_->usersCount; }
  bool IsWaitingInWaitingRoom() const override { return state_->waiting; }
  bool SendConfigurationChanges(const Json::Value& changes) override {
    state_->sent.push_back(changes);
    return state_->sendResult;
  }

 private:
  HoldMusicState* state_;
};

}  // namespace mediatest
