// The virtual desktop from the RandR monitors, in desktop coordinates (the primary monitor's
// top-left corner at 0, 0).
#include <algorithm>
#include <climits>

#include "common/platform/x11/desktop-geometry.h"

#include "common/platform/x11/x11-connection.h"
#include "common/platform/x11/x11-monitors.h"

namespace {

bool GeometryFromLayout(const X11MonitorLayout& layout, DesktopGeometry* geometry) {
  if (layout.monitors.empty()) return false;

  const int32_t ox = layout.originX();
  const int32_t oy = layout.originY();
  int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
  geometry->screens.reserve(layout.monitors.size());
  for (const X11Monitor& monitor : layout.monitors) {
    SharableResourceDescription screen;
    screen.handle = static_cast<int64_t>(geometry->screens.size());
    screen.screen_index = screen.handle;
    screen.kind = ResourceKind::kScreen;
    screen.left = monitor.x - ox;
    screen.top = monitor.y - oy;
    screen.width = monitor.width;
    screen.height = monitor.height;
    minX = std::min(minX, screen.left);
    minY = std::min(minY, screen.top);
    maxX = std::max(maxX, screen.left + screen.width);
    maxY = std::max(maxY, screen.top + screen.height);
    // The last screen at (0, 0) wins, as the display walk has it.
    if (screen.left == 0 && screen.top == 0) {
      geometry->primary_screen_index = static_cast<int32_t>(screen.handle);
    }
    geometry->screens.push_back(screen);
  }
  geometry->x = minX;
  geometry->y = minY;
  geometry->width = maxX - minX;
  geometry->height = maxY - minY;
  for (SharableResourceDescription& screen : geometry->screens) {
    screen.left_on_desktop = screen.left - geometry->x;
    screen.top_on_desktop = screen.top - geometry->y;
  }
  return true;
}

}  // namespace

bool ReadDesktopGeometry(DesktopGeometry* geometry) {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x) return false;
  X11MonitorLayout layout;
  if (!ReadMonitorLayout(*x, &layout) && x->HasError()) {
    // The server went away under the shared connection (a restarted X server): once more on
    // a fresh one.
    x = X11Connection::Shared();
    if (!x || !ReadMonitorLayout(*x, &layout)) return false;
  }
  return GeometryFromLayout(layout, geometry);
}

bool ReadCurrentDesktopGeometry(DesktopGeometry* geometry) {
  std::shared_ptr<X11MonitorWatch> watch = X11MonitorWatch::Shared();
  X11MonitorLayout layout;
  if (!watch || !watch->Layout(&layout)) {
    // A broken watch is opened again by the next call.
    watch = X11MonitorWatch::Shared();
    if (!watch || !watch->Layout(&layout)) return false;
  }
  return GeometryFromLayout(layout, geometry);
}
