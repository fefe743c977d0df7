// The cursor and window activation of the sharing model, through the X server and the window
// manager (EWMH).
#include <cstdint>

#include <xcb/xcb.h>

#include "common/platform/x11/x11-connection.h"
#include "common/platform/x11/x11-monitors.h"
#include "gui/capture/sharing-model.h"

bool ReadCursorPosition(int32_t* x, int32_t* y) {
  std::shared_ptr<X11Connection> connection = X11Connection::Shared();
  if (!connection) return false;
  XcbReply<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(
      connection->Get(), xcb_query_pointer(connection->Get(), connection->Root()), nullptr));
  // same_screen is false while the pointer is on another screen of the display.
  if (!pointer || !pointer->same_screen) return false;
  X11MonitorLayout layout;
  if (!ReadMonitorLayout(*connection, &layout)) return false;
  *x = pointer->root_x - layout.originX();
  *y = pointer->root_y - layout.originY();
  return true;
}

void BringWindowToForeground(int64_t window) {
  if (window <= 0 || window > UINT32_MAX) return;
  std::shared_ptr<X11Connection> connection = X11Connection::Shared();
  if (!connection) return;
  RequestActiveWindow(*connection, static_cast<xcb_window_t>(window));
}
