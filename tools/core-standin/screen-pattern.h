#pragma once

#include <cstdint>

// Byte `index` (0 B, 1 G, 2 R, 3 A) of pixel (x, y) of frame number `frame` of a shared screen
// the stand-in makes up; tests compute the same to check what they read.
inline uint8_t ScreenPatternByte(uint32_t x, uint32_t y, uint32_t frame, int index) {
  switch (index) {
    case 0:
      return static_cast<uint8_t>(x);
    case 1:
      return static_cast<uint8_t>(y);
    case 2:
      return static_cast<uint8_t>(x * 7 + y * 13 + frame);
    default:
      return 0xff;
  }
}
