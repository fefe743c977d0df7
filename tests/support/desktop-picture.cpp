/*
 * Fills a buffer row by row, four bytes a pixel, with a gradient and a lighter rectangle whose
 * edges scale with the picture's size.
 */
#include "support/desktop-picture.h"

#include <cstddef>

namespace testsupport {

std::vector<uint8_t> DesktopPicture(uint32_t width, uint32_t height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
      const bool inWindow =
          x > width / 5 && x < width * 3 / 5 && y > height / 4 && y < height * 3 / 4;
      if (inWindow) {
        p[0] = 240, p[1] = 240, p[2] = 236;
      } else {
        // At width 100 this runs from 160 to 239, as 80 * 99 / 100 is 79.
        p[0] = static_cast<uint8_t>(160 + 80 * x / width);
        p[1] = static_cast<uint8_t>(60 + 100 * y / height);
        p[2] = 30;
      }
      p[3] = 255;
    }
  }
  return pixels;
}

}  // namespace testsupport
