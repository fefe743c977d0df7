#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <xcb/randr.h>

class X11Connection;

// One RandR monitor in root-window pixels.
struct X11Monitor {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool primary = false;
  xcb_atom_t name = XCB_NONE;  // the monitor's name; none for the whole-root fallback
  std::vector<xcb_randr_output_t> outputs;
};

// The monitors in the server's order, with the one the desktop treats as primary: the monitor
// flagged primary, else the one at the root's origin, else the first. Without RandR 1.5 the
// whole root is one monitor.
struct X11MonitorLayout {
  std::vector<X11Monitor> monitors;
  int primary = 0;
  // Desktop coordinates put the primary monitor's top-left at (0, 0): desktop = root - origin.
  int32_t originX() const { return monitors.empty() ? 0 : monitors[primary].x; }
  int32_t originY() const { return monitors.empty() ? 0 : monitors[primary].y; }
};

// False when the server cannot be asked or reports no monitor.
bool ReadMonitorLayout(X11Connection& x, X11MonitorLayout* layout);

// The same in two halves, so that a caller overlaps the round trip with others.
struct X11MonitorRequest {
  xcb_randr_get_monitors_cookie_t cookie{};
  bool sent = false;
};
X11MonitorRequest RequestMonitorLayout(X11Connection& x);
bool TakeMonitorLayout(X11Connection& x, const X11MonitorRequest& request,
                       X11MonitorLayout* layout);

// The monitor layout kept from the server's notices instead of asked on every use: a
// connection of its own hears RandR's screen, CRTC and output notices and the root's
// ConfigureNotify (which a monitor set with RRSetMonitor sends), and the layout is asked again
// only after one of them. A change is seen by the first Layout call after its notice arrived.
class X11MonitorWatch {
 public:
  // The watch of $DISPLAY, opened on first use and again when DISPLAY changed or the server
  // broke the connection; null without a server.
  static std::shared_ptr<X11MonitorWatch> Shared();

  explicit X11MonitorWatch(std::shared_ptr<X11Connection> x);
  X11MonitorWatch(const X11MonitorWatch&) = delete;
  X11MonitorWatch& operator=(const X11MonitorWatch&) = delete;

  // The current layout; no round trip unless a notice came since the last one.
  bool Layout(X11MonitorLayout* layout);
  bool Broken() const;

 private:
  void TakeNotices();

  std::shared_ptr<X11Connection> x_;
  uint8_t randrFirstEvent_ = 0;
  std::mutex mutex_;
  bool stale_ = true;
  X11MonitorLayout layout_;
};
