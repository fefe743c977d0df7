#pragma once

#include <cstdint>
#include <string>

#include <QImage>
#include <QMetaType>

#include "common/platform/x11/desktop-geometry.h"

// What the local user can share and what is being shared. Plain values, copied freely between
// the capture threads and the main thread. The desktop's geometry and the description of a
// shared resource are the platform layer's (desktop-geometry.h).

// What a grabber shares. Any other value (-1 stands for a missing grabber) is written "Unknown".
enum class GrabMode : int32_t {
  kNone = 0,  // voice only
  kDesktop = 1,
  kWindow = 2,
  kScreenArea = 3,
};

inline constexpr GrabMode kGrabModeUnknown = static_cast<GrabMode>(-1);

// "None", "Desktop", "Window", "ScreenArea"; "Unknown" for any other value.
std::string GrabModeName(GrabMode mode);
// The inverse; a name other than the four gives kGrabModeUnknown (-1).
GrabMode GrabModeFromName(const std::string& name);

// The local cursor shape.
struct MouseCursor {
  QImage image;  // 32-bit ARGB, cropped to its opaque pixels
  int32_t hotspot_x = 0;  // in the uncropped picture
  int32_t hotspot_y = 0;
  int32_t cropped_hotspot_x = 0;  // hotspot_x minus the crop's left column (may be negative)
  int32_t cropped_hotspot_y = 0;
  double scale = 0;  // device pixels per logical pixel; 0 or less when unknown
};

Q_DECLARE_METATYPE(GrabMode)
Q_DECLARE_METATYPE(MouseCursor)

// "DesktopGeometry", "SharableResourceDescription" and "GrabMode", for queued signals; any
// number of calls.
void RegisterSharingMetaTypes();
// "MouseCursor"; any number of calls.
void RegisterMouseCursorMetaType();
