#include "common/media/audio/steady-tone-check.h"

#include <algorithm>
#include <cmath>

namespace {

// A Hann window's main lobe spans two bins either side of a tone's bin.
constexpr std::size_t kLobe = 2;
// Below this mean square (about -70 dBFS) there is nothing to judge.
constexpr double kQuiet = 10.0;

}  // namespace

SteadyToneCheck::SteadyToneCheck()
    : fft_(kWindow, webrtc::Pffft::FftType::kReal),
      in_(fft_.CreateBuffer()),
      out_(fft_.CreateBuffer()) {
  for (std::size_t k = 0; k < kWindow; ++k)
    hann_[k] = 0.5f - 0.5f * std::cos(2.0 * M_PI * double(k) / double(kWindow));
}

SteadyToneCheck::~SteadyToneCheck() = default;

float SteadyToneCheck::Push(const float* frame) {
  std::move(history_.begin() + kFrame, history_.end(), history_.begin());
  std::copy_n(frame, kFrame, history_.end() - kFrame);
  share_ = PeakShare();
  sinceTone_ = share_ >= kToneShare ? 0 : std::min(sinceTone_ + 1, kHoldFrames);
  return share_;
}

float SteadyToneCheck::PeakShare() {
  double energy = 0.0;
  for (float sample : history_) energy += double(sample) * sample;
  if (energy / kWindow < kQuiet) return 0.f;
  auto in = in_->GetView();
  for (std::size_t k = 0; k < kWindow; ++k) in[k] = history_[k] * hann_[k];
  fft_.ForwardTransform(*in_, out_.get(), /*ordered=*/true);
  // Ordered real output: DC and Nyquist first, then (re, im) of bins 1 .. kWindow/2 - 1.
  const auto spectrum = out_->GetConstView();
  double total = 0.0;
  std::size_t peak = 1;
  power_[0] = 0.f;  // DC says nothing about a tone
  for (std::size_t bin = 1; bin < kWindow / 2; ++bin) {
    const float re = spectrum[2 * bin], im = spectrum[2 * bin + 1];
    power_[bin] = re * re + im * im;
    total += power_[bin];
    if (power_[bin] > power_[peak]) peak = bin;
  }
  if (total <= 0.0) return 0.f;
  double lobe = 0.0;
  const std::size_t from = peak > kLobe ? peak - kLobe : 1;
  const std::size_t to = std::min(peak + kLobe, kWindow / 2 - 1);
  for (std::size_t bin = from; bin <= to; ++bin) lobe += power_[bin];
  return float(lobe / total);
}
