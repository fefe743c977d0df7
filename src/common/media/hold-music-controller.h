#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QString>
#include <QTimer>

#include <json/value.h>

#include "common/media/sound-player.h"

// What the hold music reads of the interface above it: the configuration mirror and the
// presence state, with their changes as typed signals. The tray application fills it; the
// controller owns it.
class HoldMusicEnvironment : public QObject {
  Q_OBJECT

 public:
  // The mirror's "audio"/"hold_music_enabled"; nothing when absent (a stored null is off).
  virtual std::optional<Json::Value> HoldMusicSetting() const = 0;
  // The core's "current_output_guid"; empty before the core has reported one.
  virtual QString EffectiveOutputDeviceId() const = 0;
  // The presence state: its in-call status document, participants count and waiting flag.
  virtual Json::Value InCallStatus() const = 0;
  virtual int UsersCount() const = 0;
  virtual bool IsWaitingInWaitingRoom() const = 0;
  // Merges `changes` into the mirror and sends the whole document to the core; false when it
  // did not arrive.
  virtual bool SendConfigurationChanges(const Json::Value& changes) = 0;

 signals:
  // The participants count was stored, the host's swap or the in-call state changed.
  void PresenceChangedSignal();
  // The waiting flag changed.
  void WaitingRoomChangedSignal();
  // The mirror's change records and the effective output device.
  void ConfigurationUpdatedSignal(Json::Value configuration);
  void EffectiveAudioOutputDeviceChangedSignal(QString device_guid);
};

// Soft looping music while the local user waits: hosting a session nobody has joined yet, or
// waiting in a host's waiting room. It starts after a delay, fades in, fades out as soon as the
// waiting ends or someone is about to connect, and plays on the configured output device.
// Main thread only.
class HoldMusicController : public QObject {
  Q_OBJECT

 public:
  struct Timings {
    int startDelayMs = 15000;
    int fadeInMs = 2000;
    int fadeOutMs = 300;
    int peerConnectingMs = 15000;
  };

  // The process-wide instance, created on first use (main thread); the tray application
  // deletes it first at shutdown.
  static HoldMusicController* Instance();
  static void DeleteInstance();

  ~HoldMusicController() override;

  // Once: connects the environment's signals and the timers, takes the current output device.
  void Init(std::unique_ptr<HoldMusicEnvironment> environment);
  bool IsHoldMusicEnabled() const;
  // How a stored "hold_music_enabled" reads, for the music and for every box that shows it:
  // absent or of another type (text, array, object) is on, null off, a number on when not zero.
  static bool ReadsAsEnabled(const std::optional<Json::Value>& stored);
  // Takes effect when the mirror reports the change back.
  void SaveHoldMusicEnabled(bool enabled);
  bool ShouldPlay() const;

  // Before Init.
  void SetTimings(const Timings& timings);
  void SetOutputFactory(SoundPlayer::OutputFactory factory);

  bool IsPlaying() const { return player_.IsPlaying(); }
  bool IsWaitingToStart() const { return startTimer_.isActive(); }
  bool IsFadingOut() const { return fadeOutTimer_.isActive(); }
  const std::string& OutputDeviceId() const { return outputDeviceId_; }

 public slots:
  void InUserJoined(Json::Value user_description);
  void InPeerConnecting();
  void InWaitingRoomRejected();
  void Update();
  void ConfigurationUpdated(Json::Value configuration);
  void OutputDeviceChanged(QString device_guid);

 private slots:
  void WaitingRoomChanged();

 private:
  HoldMusicController();
  std::string InCallState() const;

  SoundPlayer player_;
  QTimer startTimer_;
  QTimer fadeOutTimer_;
  QTimer peerConnectingTimer_;
  std::string outputDeviceId_ = "0";
  bool remoteDesktopPeer_ = false;
  bool waitingRoomRejected_ = false;
  Timings timings_;
  std::unique_ptr<HoldMusicEnvironment> environment_;
};
