#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QMetaType>

// The local virtual desktop and its screens, and the description of one screen, one portion of a
// screen or one window. Plain values, copied freely between threads: capture produces them, the
// sharing model, input and the overlays read them.

// Kind of a SharableResourceDescription; the extra shares number "screen", "window" and "area"
// the same way.
enum class ResourceKind : int32_t {
  kScreen = 0,
  kWindow = 1,
  kScreenArea = 2,
};

// One screen, one portion of a screen or one window. Coordinates are virtual-desktop pixels:
// the primary screen's top-left corner is (0, 0), other screens may lie at negative positions.
struct SharableResourceDescription {
  std::string title;  // UTF-8; left empty by the grabber
  // Screen: its number; window: the window id; area: the screen index given with the area.
  int64_t handle = -1;
  int64_t screen_index = -1;  // the screen holding the resource (its centre), -1 when none
  ResourceKind kind = ResourceKind::kScreen;
  int32_t left_on_screen = 0;
  int32_t top_on_screen = 0;
  int32_t left = 0;
  int32_t top = 0;
  int32_t top_on_desktop = 0;   // top minus the virtual screen's y
  int32_t left_on_desktop = 0;  // left minus the virtual screen's x
  int32_t width = 0;
  int32_t height = 0;
  bool is_covered = false;  // windows: moving, or another top-level window overlaps it
  bool is_moving = false;   // windows: its rectangle changed less than 500 ms ago
  bool is_placed = false;   // windows: placement and outer rectangle were read
  int32_t window_left = 0;  // windows: outer rectangle before the inset and the clipping
  int32_t window_top = 0;

  // Compares title, handle, screen_index, kind, left, top, the desktop offsets, width, height
  // and is_covered; not the on-screen offsets, is_moving, is_placed or the window corner.
  bool operator==(const SharableResourceDescription& other) const;
  bool operator!=(const SharableResourceDescription& other) const { return !(*this == other); }
  // Whether (x, y) lies inside the rectangle left, top, width, height; an empty one holds none.
  bool Contains(double x, double y) const {
    return width > 0 && height > 0 && x >= left && y >= top && x < left + width &&
           y < top + height;
  }
};

// The virtual desktop and its screens.
struct DesktopGeometry {
  int32_t primary_screen_index = 0;  // the screen at (0, 0)
  int32_t x = 0;                     // bounding box of all screens
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  // One Screen description per display, in enumeration order; position = the screen's number.
  std::vector<SharableResourceDescription> screens;
};

// Fills `geometry` (callers pass a default-constructed one) from the display server: the
// RandR monitors in desktop coordinates. False when no display or no screen can be read; a
// failed read may leave a partly filled value. Safe on any thread.
bool ReadDesktopGeometry(DesktopGeometry* geometry);
// The same, kept from the display server's change notices: no round trip unless the layout
// changed, so cheap enough for every frame. A change shows from the first call after its
// notice arrived.
bool ReadCurrentDesktopGeometry(DesktopGeometry* geometry);

// True when the screen count, any of the first five fields, or a screen's handle, left, top,
// desktop offsets, width or height differ. Titles, screen_index, kind, on-screen offsets and
// the window fields are not compared.
bool DesktopGeometryDiffers(const DesktopGeometry& a, const DesktopGeometry& b);

Q_DECLARE_METATYPE(SharableResourceDescription)
Q_DECLARE_METATYPE(DesktopGeometry)
