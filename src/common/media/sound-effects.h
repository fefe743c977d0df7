#pragma once

#include <map>
#include <memory>

#include <QTimer>

#include "common/media/sound-player.h"

// The short interface sounds by number: the ring of a call or join request, the notification
// and the two spotlight clicks. One player per sound, kept and reused; one-shot sounds are
// stopped by their own timer once they have run out. Every sound plays on the default output
// ("0"), at full volume, without fades. Main thread only.
class SoundEffects {
 public:
  enum SoundId { Alert = 0, Chat = 1, SpotlightLeft = 2, SpotlightRight = 3 };

  // How long a one-shot sound's stream stays open after its last sample.
  struct Timings {
    int stopMarginMs = 500;
  };

  // The process-wide instance, created on first use (main thread).
  static SoundEffects* Instance();
  static void DeleteInstance();

  ~SoundEffects();

  void Play(int id, bool loop);
  void Stop(int id);
  // Whether the sound has an open stream.
  bool IsPlaying(int id) const;

  void SetTimings(const Timings& timings) { timings_ = timings; }
  // Where the players' streams come from (the platform's unless set).
  void SetOutputFactory(SoundPlayer::OutputFactory factory) { outputFactory_ = std::move(factory); }

 private:
  struct Entry {
    std::unique_ptr<SoundPlayer> player;
    std::unique_ptr<QTimer> stopTimer;  // one-shot entries only
  };

  SoundEffects();
  void StopEntry(Entry& entry);
  void StopAll();

  std::map<int, Entry> sounds_;
  Timings timings_;
  SoundPlayer::OutputFactory outputFactory_;
};
