/*
 * Sends window activation requests and reads the pointer over the process's shared X connection,
 * converting root coordinates to ones measured from the monitor layout's origin.
 */
#include "gui/input/foreground-window.h"

#include <cstdint>

#include <xcb/xcb.h>

#include "common/platform/x11/x11-connection.h"
#include "common/platform/x11/x11-monitors.h"

void RequestForegroundWindow(int64_t window) {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  // X window ids are 32 bits wide, so a value outside 1 to UINT32_MAX is dropped before the cast
  // could cut it down to another window's id.
  if (!x || window <= 0 || window > UINT32_MAX) return;
  RequestActiveWindow(*x, static_cast<xcb_window_t>(window));
}

bool ReadPointerPosition(int* x, int* y) {
  std::shared_ptr<X11Connection> connection = X11Connection::Shared();
  if (!connection) return false;
  X11MonitorLayout layout;
  ReadMonitorLayout(*connection, &layout);
  XcbReply<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(
      connection->Get(), xcb_query_pointer(connection->Get(), connection->Root()), nullptr));
  if (!pointer) return false;
  *x = pointer->root_x - layout.originX();
  *y = pointer->root_y - layout.originY();
  return true;
}
