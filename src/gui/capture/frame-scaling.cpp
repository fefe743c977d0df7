/*
 * Turns the desktop's scale setting into a frame size, shrinks frames to it and draws the mouse
 * pointer over frame pixels. The factor read from the resource text feeds the size calculation,
 * whose result is the destination size the scaler expects. No function keeps state: each works on
 * the caller's buffers, which must hold width * 4 bytes for every row.
 */
#include "gui/capture/frame-scaling.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <QImage>

double ScaleFactorFromResources(const std::string& resources, bool fullResolution) {
  if (fullResolution) return 1.0;
  // X11 has one desktop scale for every monitor: the Xft.dpi resource that desktops set for
  // their scaling factor (96 = 100 %).
  const std::string key = "Xft.dpi:";
  size_t at = 0;
  while ((at = resources.find(key, at)) != std::string::npos) {
    // The key counts only at the start of a line, so a longer resource name that ends in it is
    // passed over.
    if (at == 0 || resources[at - 1] == '\n') {
      // strtod skips the blanks after the colon and gives 0 when no number follows, which then
      // means 1.0. A value of 144 gives 1.5.
      const double dpi = std::strtod(resources.c_str() + at + key.size(), nullptr);
      return dpi > 0 ? dpi / 96.0 : 1.0;
    }
    at += key.size();
  }
  return 1.0;
}

void ComputeScaledFrameSize(int width, int height, int* outWidth, int* outHeight, double factor) {
  // Factors below 1 end here too, so a frame is never enlarged: 72 dpi gives 0.75 and leaves the
  // size alone.
  if (factor < 1.01) {
    *outWidth = width;
    *outHeight = height;
    return;
  }
  auto scale = [factor](int side) {
    // Clearing the lowest bit rounds odd results down: 1366 / 1.25 = 1092.8, rounded to 1093, made
    // 1092.
    long scaled = std::lround(side / factor) & ~1L;
    return static_cast<int>(scaled <= 2 ? 2 : scaled);
  };
  *outWidth = scale(width);
  *outHeight = scale(height);
}

void ScaleArgbFrame(const uint8_t* source, int sourceStride, int sourceWidth, int sourceHeight,
                    uint8_t* destination, int destinationWidth, int destinationHeight) {
  // RGB32 keeps the colours of pixels whose alpha byte the server left at 0.
  const QImage in(source, sourceWidth, sourceHeight, sourceStride, QImage::Format_RGB32);
  QImage out = in.scaled(destinationWidth, destinationHeight, Qt::IgnoreAspectRatio,
                         Qt::SmoothTransformation);
  if (out.format() != QImage::Format_RGB32) out = out.convertToFormat(QImage::Format_RGB32);
  const size_t row = static_cast<size_t>(destinationWidth) * 4;
  for (int y = 0; y < destinationHeight; ++y) {
    // The image may pad its rows, the destination has none, hence one copy per row.
    std::memcpy(destination + row * static_cast<size_t>(y), out.constScanLine(y), row);
  }
}

namespace {

// Premultiplied source over destination.
inline void BlendPixel(uint8_t* destination, uint32_t source) {
  const uint32_t a = source >> 24;
  if (a == 0) return;
  if (a == 255) {
    std::memcpy(destination, &source, 4);
    return;
  }
  for (int k = 0; k < 3; ++k) {
    const uint32_t s = (source >> (8 * k)) & 0xFF;
    // The source colour already carries its alpha, so only the destination is weighted; 127 rounds
    // to nearest. With a = 128, s = 64 and 200 below: 64 + (200 * 127 + 127) / 255 = 164.
    destination[k] = static_cast<uint8_t>(s + (destination[k] * (255 - a) + 127) / 255);
  }
  destination[3] = static_cast<uint8_t>(a + (destination[3] * (255 - a) + 127) / 255);
}

}  // namespace

void BlendCursor(const uint32_t* cursor, int32_t cursorWidth, int32_t cursorHeight, int32_t left,
                 int32_t top, uint8_t* frame, int32_t frameWidth, int32_t frameHeight) {
  // Only a shortcut for pictures wholly outside; the tests per row and per pixel do the real
  // clipping.
  if (left + cursorWidth < 0 || top + cursorHeight < 0 || left > frameWidth ||
      top > frameHeight) {
    return;
  }
  const size_t stride = static_cast<size_t>(frameWidth) * 4;
  for (int32_t r = 0; r < cursorHeight; ++r) {
    const int32_t fy = top + r;
    if (fy < 0 || fy >= frameHeight) continue;
    for (int32_t col = 0; col < cursorWidth; ++col) {
      const int32_t fx = left + col;
      if (fx < 0 || fx >= frameWidth) continue;
      BlendPixel(frame + stride * static_cast<size_t>(fy) + static_cast<size_t>(fx) * 4,
                 cursor[r * cursorWidth + col]);
    }
  }
}
