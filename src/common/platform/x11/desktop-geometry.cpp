/*
 * Compares resource descriptions and whole desktops, each by its own choice of fields.
 * DesktopGeometryDiffers does not use the description's operator==, which would also count title,
 * kind, screen_index and is_covered.
 */
#include "common/platform/x11/desktop-geometry.h"

bool SharableResourceDescription::operator==(const SharableResourceDescription& other) const {
  return title == other.title && handle == other.handle && screen_index == other.screen_index &&
         kind == other.kind && left == other.left && top == other.top &&
         top_on_desktop == other.top_on_desktop && left_on_desktop == other.left_on_desktop &&
         width == other.width && height == other.height && is_covered == other.is_covered;
}

bool DesktopGeometryDiffers(const DesktopGeometry& a, const DesktopGeometry& b) {
  // The screen counts must match before the loop, which indexes both lists by the first one's
  // size.
  if (a.screens.size() != b.screens.size() || a.primary_screen_index != b.primary_screen_index ||
      a.x != b.x || a.y != b.y || a.width != b.width || a.height != b.height) {
    return true;
  }
  // Screens are compared by position, so the same screens in another order count as different.
  for (size_t i = 0; i < a.screens.size(); ++i) {
    const SharableResourceDescription& s = a.screens[i];
    const SharableResourceDescription& t = b.screens[i];
    if (s.handle != t.handle || s.left != t.left || s.top != t.top ||
        s.top_on_desktop != t.top_on_desktop || s.left_on_desktop != t.left_on_desktop ||
        s.width != t.width || s.height != t.height) {
      return true;
    }
  }
  return false;
}
