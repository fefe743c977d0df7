#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "modules/audio_processing/utility/pffft_wrapper.h"

// Tells a pure tone (a beep, a test tone, a whistle) from speech in 10 ms frames at 24 kHz. The
// pitch and GMM voice detector takes any strongly periodic sound for voice; speech spreads its
// energy over several harmonics and formants, while a tone keeps nearly all of it in one
// spectral peak. The check looks at the last 1024 samples (43 ms, 23 Hz per bin).
class SteadyToneCheck {
 public:
  static constexpr std::size_t kFrame = 240;
  static constexpr std::size_t kWindow = 1024;
  // Share of the window's energy in its strongest peak above which the sound is a tone.
  static constexpr float kToneShare = 0.9f;
  // A tone stays a tone this many frames after its last tone window: a dropout or a click in
  // the capture breaks the window's single peak for a few frames, not the tone.
  static constexpr int kHoldFrames = 30;

  SteadyToneCheck();
  ~SteadyToneCheck();
  SteadyToneCheck(const SteadyToneCheck&) = delete;
  SteadyToneCheck& operator=(const SteadyToneCheck&) = delete;

  // Takes the next frame of kFrame samples; answers its window's share in the strongest peak
  // (0 for a window without energy).
  float Push(const float* frame);
  // Whether the last kHoldFrames frames had a tone window.
  bool IsTone() const { return sinceTone_ < kHoldFrames; }

 private:
  float PeakShare();

  webrtc::Pffft fft_;
  std::unique_ptr<webrtc::Pffft::FloatBuffer> in_;
  std::unique_ptr<webrtc::Pffft::FloatBuffer> out_;
  std::array<float, kWindow> history_{};
  std::array<float, kWindow> hann_{};
  std::array<float, kWindow / 2> power_{};
  float share_ = 0.f;
  int sinceTone_ = kHoldFrames;  // frames since the last tone window
};
