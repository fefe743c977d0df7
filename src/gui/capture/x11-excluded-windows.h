#pragma once

#include <cstddef>
#include <cstdint>

class X11Connection;
class X11ImageReader;

// A rectangle of the root window that a frame was read from.
struct RootRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// Windows marked _VELNOR_EXCLUDE_FROM_CAPTURE never appear in frames: the part of the frame
// under each one is painted again from the root background and every other top-level window,
// bottom to top, out of their Composite pixmaps (the top-level windows are redirected
// automatically, so the screen itself is unchanged). `frame` holds the pixels of `area`, rows
// `stride` bytes apart. Returns false when a marked window could not be painted over (no
// Composite); the frame then shows it, and that is logged.
bool PaintOverExcludedWindows(X11Connection& x, X11ImageReader& reader, bool redirected,
                              const RootRect& area, uint8_t* frame, size_t stride);

// The property that marks a window.
inline constexpr const char kExcludeFromCaptureProperty[] = "_VELNOR_EXCLUDE_FROM_CAPTURE";
