/*
 * Talks to the X server to activate a window, keep it above others or place it. The first two use
 * the shared X11Connection and address the window manager, the last uses Qt's connection. The
 * kept-above and placement requests are flushed without waiting for their effect, and a window id
 * of 0 or a lacking connection ends each function early.
 */
#include <cstring>

#include <atomic>

#include <QGuiApplication>

#include "common/foundation/log-message.h"
#include "common/platform/x11/x11-connection.h"
#include "gui/viewer/window-stacking.h"

namespace {

// EWMH _NET_WM_STATE actions.
constexpr uint32_t kStateRemove = 0;
constexpr uint32_t kStateAdd = 1;
// A request on the user's behalf, which window managers do not hold back as focus stealing.
constexpr uint32_t kSourceUser = 2;

std::atomic<bool> noManagerLogged{false};

// An EWMH window manager names its check window on the root, and the check window names itself.
bool WindowManagerRuns(X11Connection& x) {
  const xcb_atom_t check = x.Atom("_NET_SUPPORTING_WM_CHECK");
  if (check == XCB_NONE) return false;
  const auto onRoot = ReadProperty32(x, x.Root(), check, XCB_ATOM_WINDOW, 1);
  if (!onRoot || onRoot->empty() || (*onRoot)[0] == XCB_NONE) return false;
  // The root property can outlast the window manager that set it, so the window it names must
  // still exist and carry its own id.
  const auto onItself = ReadProperty32(x, (*onRoot)[0], check, XCB_ATOM_WINDOW, 1);
  return onItself && !onItself->empty() && (*onItself)[0] == (*onRoot)[0];
}

}  // namespace

void RequestWindowActivation(WId window) {
  const std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x || window == 0) return;
  RequestActiveWindow(*x, static_cast<xcb_window_t>(window));
}

bool SetWindowKeptAbove(WId window, bool above) {
  const std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x || window == 0) return false;
  if (!WindowManagerRuns(*x)) {
    if (!noManagerLogged.exchange(true)) {
      VLOG(kLogWarning) << "ScreenShareWindow: no window manager runs, a window cannot be kept "
                           "above the others";
    }
    return false;
  }
  const xcb_atom_t state = x->Atom("_NET_WM_STATE");
  const xcb_atom_t keptAbove = x->Atom("_NET_WM_STATE_ABOVE");
  if (state == XCB_NONE || keptAbove == XCB_NONE) return false;
  xcb_client_message_event_t event;
  // Zeroes the fields not set below; data32[2] left at 0 means that no second state is changed.
  std::memset(&event, 0, sizeof event);
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = static_cast<xcb_window_t>(window);
  event.type = state;
  event.data.data32[0] = above ? kStateAdd : kStateRemove;
  event.data.data32[1] = keptAbove;
  event.data.data32[3] = kSourceUser;
  // Sent to the root with the substructure masks, because that is where a window manager listens
  // for such requests; the event does not itself change the window.
  xcb_send_event(x->Get(), 0, x->Root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(x->Get());
  // True says that the request was sent, not that the window manager followed it.
  return true;
}

void RequestWindowGeometry(WId window, const QRect& geometry) {
  // Null when Qt does not run on X11, as under Wayland.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection || window == 0 || geometry.isEmpty()) return;
  // Qt places a top-level widget with static gravity: x and y are the client area's.
  const uint32_t values[] = {static_cast<uint32_t>(geometry.x()), static_cast<uint32_t>(geometry.y()),
                             static_cast<uint32_t>(geometry.width()),
                             static_cast<uint32_t>(geometry.height())};
  // X takes the values in the order of the mask bits: x, y, width, height. An x of -10 goes out as
  // 4294967286, which the server reads as signed again.
  xcb_configure_window(connection, static_cast<xcb_window_t>(window),
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                           XCB_CONFIG_WINDOW_HEIGHT,
                       values);
  xcb_flush(connection);
}
