#pragma once

// The interface around the hold music, as the test drives it: the mirror's setting and device,
// the presence state, and the signals of both under the names their classes declare.

#include <QObject>
#include <QString>

#include <json/value.h>

#include "common/media/hold-music-controller.h"

namespace mediatest {

class ConfigurationSource : public QObject {
  Q_OBJECT
 signals:
  void ConfigurationUpdatedSignal(Json::Value configuration);
  void EffectiveAudioOutputDeviceChangedSignal(QString output_guid);
};

class PresenceSource : public QObject {
  Q_OBJECT
 signals:
  void UsersListCountChangedSignal();
  void WaitingRoomChangedSignal();
  void OutSwapSessionFromHostSignal(bool swap_session_from_host);
  void OutInCallStatusChangedSignal(Json::Value data);
};

// The state the test sets; the environment reads it.
struct HoldMusicState {
  Json::Value setting;  // null: absent
  QString outputDevice;
  Json::Value inCallStatus{Json::objectValue};
  int usersCount = 0;
  bool waiting = false;
  bool sendResult = true;
  std::vector<Json::Value> sent;
  ConfigurationSource configuration;
  PresenceSource presence;

  // Changes of the presence state, each with its signal.
  void SetInCallState(const std::string& state) {
    inCallStatus["in_call_state"] = state;
    emit presence.OutInCallStatusChangedSignal(inCallStatus);
  }
  void SetUsersCount(int count) {
    usersCount = count;
    emit presence.UsersListCountChangedSignal();
  }
  void SetWaiting(bool value) {
    waiting = value;
    emit presence.WaitingRoomChangedSignal();
  }
  void SetSwapping(bool value) {
    inCallStatus["is_swaping_session_from_host"] = value;
    emit presence.OutSwapSessionFromHostSignal(value);
  }
  void SetEnabled(const Json::Value& value) {
    setting = value;
    Json::Value record;
    record["configuration_type"] = "audio";
    record["configuration_key"] = "hold_music_enabled";
    record["configuration_value"] = value;
    emit configuration.ConfigurationUpdatedSignal(record);
  }
};

class TestHoldMusicEnvironment : public HoldMusicEnvironment {
 public:
  explicit TestHoldMusicEnvironment(HoldMusicState* state) : state_(state) {}
  Json::Value HoldMusicSetting() const override { return state_->setting; }
  QString EffectiveOutputDeviceId() const override { return state_->outputDevice; }
  Json::Value InCallStatus() const override { return state_->inCallStatus; }
  int UsersCount() const override { return state_->usersCount; }
  bool IsWaitingInWaitingRoom() const override { return state_->waiting; }
  bool SendConfigurationChanges(const Json::Value& changes) override {
    state_->sent.push_back(changes);
    return state_->sendResult;
  }
  QObject* ConfigurationSignals() const override { return &state_->configuration; }
  QObject* PresenceSignals() const override { return &state_->presence; }

 private:
  HoldMusicState* state_;
};

}  // namespace mediatest
