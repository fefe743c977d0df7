#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "gui/capture/x11-excluded-windows.h"

class X11Connection;

// The cursor's picture as XFixes last reported it, read again only after a cursor notice marks
// it stale: frames get it drawn in without a request per frame.
struct X11CursorCache {
  bool stale = true;
  bool have = false;
  std::vector<uint32_t> pixels;  // premultiplied ARGB, row after row
  int32_t width = 0, height = 0, hotX = 0, hotY = 0;

  // Reads the picture again when stale; false without one (asked again next time).
  bool Refresh(xcb_connection_t* connection);
};

// What frames need besides the pixels, kept from the events of one X connection: the cursor's
// picture, the desktop scale (the root's RESOURCE_MANAGER) and the top-level windows with their
// capture marks. Its owner selects the events (Listen), hands it every event of the connection
// in the order they came (HandleEvent) and reads what it keeps; nothing is asked of the server
// again until a notice said it changed. Not thread-safe: its owner serialises it.
class X11DesktopWatch {
 public:
  explicit X11DesktopWatch(X11Connection& x);
  X11DesktopWatch(const X11DesktopWatch&) = delete;
  X11DesktopWatch& operator=(const X11DesktopWatch&) = delete;

  // Selects (or drops) the root's window and property notices and, with XFixes, the cursor's.
  // What was kept meanwhile may be old either way: everything is read again when next asked.
  void Listen(bool on);
  // One event of the connection (not the owner's own, such as DAMAGE notices).
  void HandleEvent(const xcb_generic_event_t& event);
  // Notices may have been lost: everything is read again when next asked.
  void Invalidate();

  // The cursor's picture, read again when a notice changed it; false without one.
  bool RefreshCursor();
  const X11CursorCache& Cursor() const { return cursor_; }
  // The desktop's scale (Xft.dpi / 96) unless full resolution is asked.
  double ScaleFactor(bool fullResolution);
  ExcludedWindowTracker& Windows() { return windows_; }

 private:
  X11Connection& x_;
  uint8_t xfixesFirstEvent_ = 0;  // 0: no XFixes, no cursor notices
  X11CursorCache cursor_;
  bool resourcesStale_ = true;
  std::string resources_;
  ExcludedWindowTracker windows_;
};

// The desktop's scale read from the server now (Xft.dpi / 96 of the root's RESOURCE_MANAGER):
// 1.0 when full resolution is asked or the resource is missing.
double ReadDesktopScale(X11Connection& x, bool fullResolution);
