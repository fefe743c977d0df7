#pragma once

#include <cstdint>
#include <vector>

namespace testsupport {

// Something like a desktop for the screen windows' pictures: a diagonal blue-to-teal gradient
// with a light "window" in it; 32-bit pixels, blue, green, red, alpha in memory.
std::vector<uint8_t> DesktopPicture(uint32_t width, uint32_t height);

}  // namespace testsupport
