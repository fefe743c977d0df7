#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "common/media/sound-output.h"

// Plays one WAV sound (a resource path such as ":/sound/hold_music") on one output device: once
// or in a loop, at a fixed volume, with a linear fade-in and a fade-out on request. The file is
// read once, on the first play, and kept as mono 16-bit samples at its own rate.
//
// Every public call comes from the main thread; only Render runs on the stream's thread. The
// player is playing exactly while a stream is open; position and gain survive a stop, so a
// later play resumes where the sound stopped unless it asks for a restart.
class SoundPlayer {
 public:
  using OutputFactory = std::function<std::unique_ptr<SoundOutput>()>;

  SoundPlayer(QString path, bool loop, float volume);
  ~SoundPlayer();
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  // Opens a stream on the device; on an open stream only fades back to the volume.
  void Play(const std::string& device_id, int fade_in_ms, bool restart);
  void Stop();
  // The ramp crosses the whole range 0..volume in `ms`; a shorter way takes proportionally less.
  void FadeTo(int ms, float target);
  // The stream stays open and plays silence once the ramp reaches 0.
  void FadeOut(int ms);
  uint64_t DurationMs() const;
  bool IsPlaying() const { return output_ != nullptr; }

  // Where new streams come from (SoundOutput::Create unless set): tests hand in their own.
  void SetOutputFactory(OutputFactory factory) { outputFactory_ = std::move(factory); }

 private:
  bool LoadWav();
  void Render(int16_t* buffer, size_t frames);

  const QString path_;
  const float volume_;
  const bool loop_;
  std::vector<int16_t> samples_;
  int32_t sampleRate_ = 0;
  std::unique_ptr<SoundOutput> output_;
  std::atomic<float> targetGain_{0.0f};
  std::atomic<float> gainStep_{0.0f};
  float gain_ = 0.0f;
  uint64_t position_ = 0;
  OutputFactory outputFactory_;
};
