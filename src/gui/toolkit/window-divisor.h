#pragma once

#include <cstdint>

// floor(n / d) for the sums of a box blur over alpha bytes (n <= 255 * d) as a multiply and a
// shift: a division per sample costs more than the rest of the blur.
//
// With m = ceil(2^24 / d) and m * d = 2^24 + e, 0 <= e < d:
//   n * m / 2^24 = n / d + n * e / (d * 2^24).
// The fraction of n / d is at most (d - 1) / d, so the floor is unchanged while
// n * e < 2^24, which n <= 255 * d and e < d ensure when 255 * d * d < 2^24 (d <= 256).
// Then n * m <= 255 * 2^24 + 255 * d also stays below 2^32.
class WindowDivisor {
 public:
  static constexpr int kShift = 24;
  static constexpr int kLargestDivisor = 256;

  // Only for 1 <= d <= kLargestDivisor.
  explicit constexpr WindowDivisor(uint32_t d) : multiplier_(((1u << kShift) + d - 1) / d) {}

  static constexpr bool Exact(int d) { return d >= 1 && d <= kLargestDivisor; }

  constexpr uint32_t operator()(uint32_t n) const { return (n * multiplier_) >> kShift; }

 private:
  uint32_t multiplier_;
};
