#include "gui/input/foreground-window.h"

#include <cstring>

#include <xcb/xcb.h>

#include "common/platform/x11/x11-connection.h"
#include "common/platform/x11/x11-monitors.h"

void RequestForegroundWindow(int64_t window) {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x || window <= 0) return;
  // EWMH: a _NET_ACTIVE_WINDOW client message to the root, source 2 (a pager-like request, so
  // that the window manager does not refuse it for focus stealing).
  xcb_client_message_event_t message;
  std::memset(&message, 0, sizeof(message));
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = static_cast<xcb_window_t>(window);
  message.type = x->Atom("_NET_ACTIVE_WINDOW");
  message.data.data32[0] = 2;
  message.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(x->Get(), 0, x->Root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(x->Get());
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
