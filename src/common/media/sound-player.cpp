/*
 * Loads a sound on demand and renders it sample by sample into a stream that exists only between
 * Play and Stop. Play decodes the file if no samples are held, sets the starting gain and
 * position, then opens the stream, whose thread pulls data through Render. Fades cross threads as
 * a target and a step, both atomic, and Render walks the gain towards the target one sample at a
 * time.
 */
#include "common/media/sound-player.h"

#include <algorithm>

#include <QFile>

#include "common/foundation/log-message.h"
#include "common/media/wav-file.h"

SoundPlayer::SoundPlayer(QString path, bool loop, float volume)
    : path_(std::move(path)), volume_(volume), loop_(loop) {}

SoundPlayer::~SoundPlayer() {
  Stop();
}

bool SoundPlayer::LoadWav() {
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly)) {
    VLOG(kLogError) << "SoundPlayer: cannot open " << path_.toStdString();
    return false;
  }
  const QByteArray bytes = file.readAll();
  WavSound sound;
  switch (DecodeWav(reinterpret_cast<const uint8_t*>(bytes.constData()),
                    static_cast<size_t>(bytes.size()), &sound)) {
    case WavStatus::kNotWav:
      VLOG(kLogError) << "SoundPlayer: " << path_.toStdString() << " is not a WAV file";
      return false;
    case WavStatus::kUnsupported:
      VLOG(kLogError) << "SoundPlayer: unsupported format for " << path_.toStdString();
      samples_.clear();
      return false;
    case WavStatus::kOk:
      break;
  }
  samples_ = std::move(sound.samples);
  sampleRate_ = sound.sampleRate;
  return true;
}

void SoundPlayer::Play(const std::string& device_id, int fade_in_ms, bool restart) {
  if (output_) {
    FadeTo(fade_in_ms, volume_);
    return;
  }
  // Must come before FadeTo, which needs the sample rate from the file. After a failed load the
  // samples stay empty, so the next Play tries again.
  if (samples_.empty() && !LoadWav()) return;
  // Gain and position are plain fields that Render also changes, so they are set before the stream
  // starts.
  gain_ = fade_in_ms > 0 ? 0.0f : volume_;
  if (restart) position_ = 0;
  FadeTo(fade_in_ms, volume_);
  output_ = outputFactory_ ? outputFactory_() : SoundOutput::Create();
  const bool started =
      output_->Start(device_id, static_cast<uint32_t>(sampleRate_),
                     [this](int16_t* buffer, size_t frames) { Render(buffer, frames); });
  if (started) {
    VLOG(kLogInfo) << "SoundPlayer: playing " << path_.toStdString() << " on " << device_id;
  } else {
    VLOG(kLogError) << "SoundPlayer: cannot play " << path_.toStdString() << " on " << device_id;
    output_.reset();
  }
}

void SoundPlayer::Stop() {
  if (!output_) return;
  output_->Stop();
  output_.reset();
  VLOG(kLogInfo) << "SoundPlayer: stopped " << path_.toStdString();
}

void SoundPlayer::FadeTo(int ms, float target) {
  // 64-bit: 48 kHz times 44.8 s already passes 2^31.
  const float samples = static_cast<float>(static_cast<int64_t>(sampleRate_) * ms) / 1000.0f;
  // Volume 0.5 over 100 ms at 48 kHz gives 0.5 / 4800 per sample; 0 ms gives a step of the whole
  // volume. The step is stored before the target and Render reads them in reverse, so a new target
  // never runs with the old step.
  gainStep_ = volume_ / std::max(samples, 1.0f);
  targetGain_ = target;
}

void SoundPlayer::FadeOut(int ms) {
  FadeTo(ms, 0.0f);
}

uint64_t SoundPlayer::DurationMs() const {
  // The rate is 0 until a file has been loaded.
  if (sampleRate_ <= 0) return 0;
  return static_cast<uint64_t>(samples_.size()) * 1000 / static_cast<uint64_t>(sampleRate_);
}

void SoundPlayer::Render(int16_t* buffer, size_t frames) {
  const float target = targetGain_;
  const float step = gainStep_;
  const uint64_t count = samples_.size();
  for (size_t i = 0; i < frames; ++i) {
    if (gain_ < target) {
      gain_ = std::min(gain_ + step, target);
    } else if (gain_ > target) {
      gain_ = std::max(gain_ - step, target);
    }
    if (position_ >= count) {
      // A finished one-shot sound yields silence while its stream stays open, so IsPlaying stays
      // true until Stop.
      if (!loop_ || count == 0) {
        buffer[i] = 0;
        continue;
      }
      position_ = 0;
    }
    // A volume above 1 would wrap: clamp to the sample range.
    const float value = static_cast<float>(samples_[position_++]) * gain_;
    buffer[i] = static_cast<int16_t>(std::clamp(value, -32768.0f, 32767.0f));
  }
}
