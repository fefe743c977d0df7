// The cursor and window activation of the sharing model, through the X server and the window
// manager (EWMH).

#include <cstring>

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
  xcb_client_message_event_t event;
  std::memset(&event, 0, sizeof event);
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = static_cast<xcb_window_t>(window);
  event.type = connection->Atom("_NET_ACTIVE_WINDOW");
  // Source 2: a request made on the user's behalf, which window managers do not hold back as
  // focus stealing.
  event.data.data32[0] = 2;
  event.data.data32[1] = XCB_CURRENT_TIME;
  event.data.data32[2] = XCB_NONE;
  xcb_send_event(connection->Get(), 0, connection->Root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(connection->Get());
}
