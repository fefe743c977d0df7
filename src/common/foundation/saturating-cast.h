#pragma once

#include <cmath>
#include <limits>

// A coordinate or size read from a message as a float, as an int: values past the int range
// give its ends and NaN gives 0, where a plain cast would be undefined.
inline int SaturatingInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int>::max())) {
    return std::numeric_limits<int>::max();
  }
  if (value <= static_cast<double>(std::numeric_limits<int>::min())) {
    return std::numeric_limits<int>::min();
  }
  return static_cast<int>(value);
}
