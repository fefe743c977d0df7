/*
 * Plays short interface sounds by number, with a player per sound created on first use. Play picks
 * between ignoring, restarting and rebuilding; a one-shot entry is recognised throughout by having
 * a stop timer, a looping one by having none.
 */
#include "common/media/sound-effects.h"

#include "common/foundation/log-message.h"

namespace {

SoundEffects* g_instance = nullptr;

const char* ResourceOf(int id) {
  switch (id) {
    case SoundEffects::Alert:
      return ":/sound/alert";
    case SoundEffects::Chat:
      return ":/sound/chat";
    case SoundEffects::SpotlightLeft:
      return ":/sound/spotlight_left";
    case SoundEffects::SpotlightRight:
      return ":/sound/spotlight_right";
    default:
      return nullptr;
  }
}

}  // namespace

SoundEffects* SoundEffects::Instance() {
  if (!g_instance) g_instance = new SoundEffects();
  return g_instance;
}

void SoundEffects::DeleteInstance() {
  delete g_instance;
  g_instance = nullptr;
}

SoundEffects::SoundEffects() {
  // The sounds live in this static library: pull them into the program.
  Q_INIT_RESOURCE(sound);
}

SoundEffects::~SoundEffects() {
  StopAll();
}

void SoundEffects::Play(int id, bool loop) {
  const char* resource = ResourceOf(id);
  // Checked before sounds_[id], which would otherwise add an entry for an unknown number.
  if (!resource) {
    VLOG(kLogError) << "SoundEffects::Play: unknown sound id " << id;
    return;
  }
  Entry& entry = sounds_[id];
  if (entry.player && entry.player->IsPlaying()) {
    // Only a loop asked for while already looping is left alone; other repeats start the sound
    // over.
    if (loop && !entry.stopTimer) {
      VLOG(kLogInfo) << "SoundEffects::Play: sound with id " << id
                     << " already playing, ignoring this one";
      return;
    }
    entry.player->Stop();
  }
  // Rebuilds when the mode differs, since looping is fixed at the player's construction: a timer
  // with loop true, or no timer with loop false. Otherwise the player is reused.
  if (!entry.player || (entry.stopTimer != nullptr) == loop) {
    auto player = std::make_unique<SoundPlayer>(resource, loop, 1.0f);
    // Reaches new players only, so a factory set later does not affect players already kept.
    if (outputFactory_) player->SetOutputFactory(outputFactory_);
    // The timer goes first because its handler holds a raw pointer to the old player.
    entry.stopTimer.reset();
    entry.player = std::move(player);
    if (!loop) {
      entry.stopTimer = std::make_unique<QTimer>();
      entry.stopTimer->setSingleShot(true);
      SoundPlayer* target = entry.player.get();
      QObject::connect(entry.stopTimer.get(), &QTimer::timeout, entry.stopTimer.get(),
                       [target] { target->Stop(); });
    }
  }
  entry.player->Play("0", 0, true);
  // IsPlaying tells whether the stream opened. A 1200 ms sound with the default margin is stopped
  // after 1700 ms; start() also restarts a timer left from an earlier play.
  if (entry.stopTimer && entry.player->IsPlaying()) {
    entry.stopTimer->start(static_cast<int>(entry.player->DurationMs()) + timings_.stopMarginMs);
  }
}

void SoundEffects::Stop(int id) {
  auto found = sounds_.find(id);
  if (found != sounds_.end()) StopEntry(found->second);
}

bool SoundEffects::IsPlaying(int id) const {
  auto found = sounds_.find(id);
  return found != sounds_.end() && found->second.player && found->second.player->IsPlaying();
}

void SoundEffects::StopEntry(Entry& entry) {
  // Player and timer are kept for the next Play; only the pending stop is cancelled.
  if (entry.stopTimer) entry.stopTimer->stop();
  if (entry.player) entry.player->Stop();
}

void SoundEffects::StopAll() {
  for (auto& [id, entry] : sounds_) StopEntry(entry);
}
