/*
 * Wraps the X11 requests that overlay windows need beyond what QWidget offers. Shape, stacking,
 * opacity and the queries use the shared X11Connection, while placement, event masks and announced
 * geometry use Qt's own connection. That split matters because X keeps requests in order only
 * within one connection and keeps a separate event mask for each client. Functions that take a
 * window id do nothing when it is 0 or the connection is missing, and they flush after sending
 * because xcb would otherwise hold the request in its buffer.
 */
#include "gui/overlays/overlay-window-linux.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QGuiApplication>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include "common/platform/x11/x11-connection.h"
#include "common/platform/x11/x11-monitors.h"

namespace overlaywindow {

// In Qt, changing the flags of a visible widget hides it, which is why this belongs before the
// first show.
void SetOverlayFlags(QWidget* widget) {
  widget->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                         Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                         Qt::NoDropShadowWindowHint);
  widget->setAttribute(Qt::WA_ShowWithoutActivating);
}

// Setting the input region to zero rectangles leaves it empty, while the visible shape is
// untouched. True means the request was sent, not that the server confirmed it.
bool MakeClickThrough(WId window) {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x || !x->Extensions().shape || window == 0) return false;
  xcb_shape_rectangles(x->Get(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                       XCB_CLIP_ORDERING_UNSORTED, static_cast<xcb_window_t>(window), 0, 0, 0,
                       nullptr);
  xcb_flush(x->Get());
  return true;
}

void RaiseToTop(WId window) {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x || window == 0) return;
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(x->Get(), static_cast<xcb_window_t>(window), XCB_CONFIG_WINDOW_STACK_MODE,
                       &above);
  xcb_flush(x->Get());
}

void SetOpacityProperty(WId window, double opacity) {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x || window == 0) return;
  // The property is a 32-bit fraction of full opacity: 0.5 gives 2147483647.5, rounded to
  // 0x80000000, and 1.0 gives 0xFFFFFFFF. The clamp keeps a value such as 1.2 from overflowing.
  const uint32_t value =
      static_cast<uint32_t>(std::lround(std::clamp(opacity, 0.0, 1.0) * 0xFFFFFFFFu));
  xcb_change_property(x->Get(), XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window),
                      x->Atom("_NET_WM_WINDOW_OPACITY"), XCB_ATOM_CARDINAL, 32, 1, &value);
  xcb_flush(x->Get());
}

// Each call costs a round trip, and a failed reply counts as no compositor.
bool CompositorRunning() {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x) return false;
  XcbReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      x->Get(), xcb_get_selection_owner(x->Get(), x->Atom("_NET_WM_CM_S0")), nullptr));
  return owner && owner->owner != XCB_NONE;
}

// Without a known layout the origin is (0, 0), so desktop and root coordinates are treated as
// equal.
QPoint DesktopOrigin() {
  std::shared_ptr<X11MonitorWatch> watch = X11MonitorWatch::Shared();
  X11MonitorLayout layout;
  if (!watch || !watch->Layout(&layout)) return QPoint();
  return QPoint(layout.originX(), layout.originY());
}

bool PointerRootPosition(QPoint* root) {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x) return false;
  XcbReply<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(
      x->Get(), xcb_query_pointer(x->Get(), x->Root()), nullptr));
  // On another X screen the coordinates would refer to a different root window, so that counts as
  // unreadable and *root is left as it was.
  if (!pointer || !pointer->same_screen) return false;
  *root = QPoint(pointer->root_x, pointer->root_y);
  return true;
}

namespace {

// Null before the application object exists or when Qt does not run on X11.
xcb_connection_t* QtConnection() {
  auto* native = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return native ? native->connection() : nullptr;
}

}  // namespace

void PlaceAtRoot(WId window, const QPoint& root) {
  xcb_connection_t* connection = QtConnection();
  if (!connection || window == 0) return;
  // Monitors can lie left of or above the origin, so the values may be negative. Going through
  // int32_t keeps the sign bits: -10 becomes 0xFFFFFFF6, which the server reads as -10 again.
  const uint32_t values[] = {static_cast<uint32_t>(static_cast<int32_t>(root.x())),
                             static_cast<uint32_t>(static_cast<int32_t>(root.y()))};
  xcb_configure_window(connection, static_cast<xcb_window_t>(window),
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
  xcb_flush(connection);
}

void SetStructureNotices(WId window, bool on) {
  xcb_connection_t* connection = QtConnection();
  if (!connection || window == 0) return;
  const xcb_window_t id = static_cast<xcb_window_t>(window);
  XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
      connection, xcb_get_window_attributes(connection, id), nullptr));
  if (!attributes) return;
  // The request replaces this client's whole event mask, so the bit is changed in the mask just
  // read; sending it alone would stop Qt's other events.
  const uint32_t mask = on ? attributes->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY
                           : attributes->your_event_mask & ~uint32_t{XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_change_window_attributes(connection, id, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection);
}

void AnnounceGeometry(WId window, const QRect& root_geometry) {
  xcb_connection_t* connection = QtConnection();
  if (!connection || window == 0) return;
  xcb_configure_notify_event_t event{};
  event.response_type = XCB_CONFIGURE_NOTIFY;
  event.event = static_cast<xcb_window_t>(window);
  event.window = static_cast<xcb_window_t>(window);
  event.x = static_cast<int16_t>(root_geometry.x());
  event.y = static_cast<int16_t>(root_geometry.y());
  // X windows are at least one pixel in each direction, so an empty rectangle is announced as 1 by
  // 1.
  event.width = static_cast<uint16_t>(std::max(1, root_geometry.width()));
  event.height = static_cast<uint16_t>(std::max(1, root_geometry.height()));
  event.override_redirect = 1;
  // No mask: the event goes to the window's creator, Qt's own connection.
  xcb_send_event(connection, 0, static_cast<xcb_window_t>(window), 0,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(connection);
}

QScreen* ScreenAtRoot(const QPoint& root) {
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect logical = screen->geometry();
    const double ratio = screen->devicePixelRatio();
    // Only the size is scaled. A screen at (1920, 0) of 1280 by 720 with ratio 1.5 becomes 1920 by
    // 1080, covering x from 1920 to 3839.
    const QRect native(logical.topLeft(),
                       QSize(static_cast<int>(logical.width() * ratio),
                             static_cast<int>(logical.height() * ratio)));
    if (native.contains(root)) return screen;
  }
  return nullptr;
}

}  // namespace overlaywindow
