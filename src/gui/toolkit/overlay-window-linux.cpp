/*
 * Talks to the X server over two connections: the shared X11Connection for shapes, stacking,
 * opacity and pointer grabs, and Qt's own for moves, event selection and announced geometry, which
 * must keep their order with Qt's requests or concern what Qt hears. The server keeps no order
 * between the two, so SyncQtRequests has to run after Qt creates a window and before the shared
 * connection first names it. Functions that take a window id do nothing for 0. Most requests are
 * sent without waiting for an answer, so true from a shape or restack call means sent, not
 * confirmed.
 */
#include "gui/toolkit/overlay-window-linux.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <unistd.h>

#include <QAbstractNativeEventFilter>
#include <QBitmap>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPoint>
#include <QRegion>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include "common/foundation/log-message.h"
#include "common/platform/x11/x11-connection.h"
#include "common/platform/x11/x11-monitors.h"

namespace overlaywindow {

void SetOverlayFlags(QWidget* widget) {
  // setWindowFlags replaces all earlier flags and hides a widget that is already showing, hence
  // the call before the first show.
  widget->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                         Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                         Qt::NoDropShadowWindowHint);
  widget->setAttribute(Qt::WA_ShowWithoutActivating);
}

bool MakeClickThrough(WId window) {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x || !x->Extensions().shape || window == 0) return false;
  // Zero rectangles with SET make the input region empty, so no point of the window takes the
  // pointer; what is painted does not change.
  xcb_shape_rectangles(x->Get(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                       XCB_CLIP_ORDERING_UNSORTED, static_cast<xcb_window_t>(window), 0, 0, 0,
                       nullptr);
  // xcb only buffers requests; without a flush this one could wait until something else is sent on
  // the connection.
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
  // The property spans the full 32-bit range: 1.0 gives 0xFFFFFFFF and 0.5 gives 0x80000000.
  // Values outside 0 to 1 are clamped first, as they would not fit.
  const uint32_t value =
      static_cast<uint32_t>(std::lround(std::clamp(opacity, 0.0, 1.0) * 0xFFFFFFFFu));
  xcb_change_property(x->Get(), XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window),
                      x->Atom("_NET_WM_WINDOW_OPACITY"), XCB_ATOM_CARDINAL, 32, 1, &value);
  xcb_flush(x->Get());
}

namespace {

// Null before the application object exists and when Qt does not run on its X11 platform; callers
// then do nothing.
xcb_connection_t* QtConnection() {
  auto* native = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return native ? native->connection() : nullptr;
}

}  // namespace

void SyncQtRequests() {
  xcb_connection_t* connection = QtConnection();
  if (!connection) return;
  // The answer itself is not used. The server handles one connection's requests in order, so a
  // reply to this cheap one proves that all earlier ones were carried out.
  XcbReply<xcb_get_input_focus_reply_t> focus(
      xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

QPoint DesktopOriginInRoot() {
  std::shared_ptr<X11MonitorWatch> watch = X11MonitorWatch::Shared();
  X11MonitorLayout layout;
  if (!watch || !watch->Layout(&layout)) return {};
  return QPoint(layout.originX(), layout.originY());
}

bool CombineBoundingShape(WId window, ShapeOp op, const std::vector<QRect>& rects) {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x || !x->Extensions().shape || window == 0) return false;
  // Adding or removing nothing leaves the shape as it is. An empty kSet goes on, since it means
  // something: it hides the whole window.
  if (op != ShapeOp::kSet && rects.empty()) return true;
  std::vector<xcb_rectangle_t> boxes;
  boxes.reserve(rects.size());
  for (const QRect& r : rects) {
    // X rectangles hold 16-bit fields: positions must lie within -32768 to 32767 and sizes within
    // 0 to 65535, or the casts change them.
    boxes.push_back({static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()),
                     static_cast<uint16_t>(r.width()), static_cast<uint16_t>(r.height())});
  }
  const uint8_t kind = op == ShapeOp::kSet     ? XCB_SHAPE_SO_SET
                       : op == ShapeOp::kUnion ? XCB_SHAPE_SO_UNION
                                               : XCB_SHAPE_SO_SUBTRACT;
  xcb_shape_rectangles(x->Get(), kind, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                       static_cast<xcb_window_t>(window), 0, 0,
                       static_cast<uint32_t>(boxes.size()), boxes.data());
  xcb_flush(x->Get());
  return true;
}

void ClearBoundingShape(WId window) {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x || !x->Extensions().shape || window == 0) return;
  // A mask of none removes the shape altogether, and the window's full rectangle counts again even
  // after a resize. Setting an empty rectangle list would hide the window instead.
  xcb_shape_mask(x->Get(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                 static_cast<xcb_window_t>(window), 0, 0, XCB_NONE);
  xcb_flush(x->Get());
}

namespace {

xcb_cursor_t BlankCursor(X11Connection& x) {
  static xcb_cursor_t cursor = XCB_NONE;
  static xcb_connection_t* owner = nullptr;
  // A cursor id is valid only on the server connection that made it, so a changed connection gets
  // a new cursor; otherwise one is kept for all grabs.
  if (cursor != XCB_NONE && owner == x.Get()) return cursor;
  const xcb_pixmap_t pixmap = xcb_generate_id(x.Get());
  xcb_create_pixmap(x.Get(), 1, pixmap, x.Root(), 1, 1);
  cursor = xcb_generate_id(x.Get());
  // Source and mask both empty: no pixel of the cursor shows.
  xcb_create_cursor(x.Get(), cursor, pixmap, pixmap, 0, 0, 0, 0, 0, 0, 0, 0);
  // The server keeps what the cursor needs, so the pixmap can go at once.
  xcb_free_pixmap(x.Get(), pixmap);
  owner = x.Get();
  return cursor;
}

}  // namespace

bool GrabPointer(WId window) {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x || window == 0) return false;
  // No event selected: the grab swallows the pointer's events rather than queueing them here.
  XcbReply<xcb_grab_pointer_reply_t> reply(xcb_grab_pointer_reply(
      x->Get(),
      xcb_grab_pointer(x->Get(), 0, static_cast<xcb_window_t>(window), 0, XCB_GRAB_MODE_ASYNC,
                       XCB_GRAB_MODE_ASYNC, XCB_NONE, BlankCursor(*x), XCB_CURRENT_TIME),
      nullptr));
  // No reply at all, as when the request fails with an error, is logged as -1; a refusal is logged
  // with the server's own status.
  if (!reply || reply->status != XCB_GRAB_STATUS_SUCCESS) {
    VLOG(kLogWarning) << "overlay: pointer grab refused, status "
                      << (reply ? static_cast<int>(reply->status) : -1);
    return false;
  }
  return true;
}

void UngrabPointer() {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x) return;
  // Ends only a grab held by this same connection, which is why GrabPointer also uses the shared
  // one.
  xcb_ungrab_pointer(x->Get(), XCB_CURRENT_TIME);
  xcb_flush(x->Get());
}

uint32_t RootWindowId() {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  return x ? x->Root() : XCB_NONE;
}

namespace {

// Qt reads a ConfigureNotify heard on the root as a change of the screens and asks the server
// for every screen again (several round trips, each monitor's EDID): with the children's notices
// selected, that ran for every window moved anywhere on the desktop, our pointers' moves too.
// Those notices are ours; installed before every filter that reads them, this one runs after
// them and keeps them from Qt. The root's own notices still reach it.
class RootChildrenConfigureFilter : public QAbstractNativeEventFilter {
 public:
  explicit RootChildrenConfigureFilter(xcb_window_t root) : root_(root) {}
  bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr*) override {
    if (event_type != "xcb_generic_event_t" || !message) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by a client: 150 & 0x7F is 22, ConfigureNotify, so sent and
    // genuine notices are treated alike.
    if ((event->response_type & 0x7F) != XCB_CONFIGURE_NOTIFY) return false;
    const auto* configure = static_cast<const xcb_configure_notify_event_t*>(message);
    // A child's notice heard through the root names the root in event and the child in window. The
    // root's own notice names the root in both, and one delivered to a window itself names that
    // window in event, so both go on to Qt, including those from AnnounceGeometry.
    return configure->event == root_ && configure->window != root_;
  }

 private:
  const xcb_window_t root_;
};

}  // namespace

void WatchTopLevelRestacks() {
  xcb_connection_t* connection = QtConnection();
  const xcb_window_t root = RootWindowId();
  if (!connection || root == XCB_NONE) return;
  // A static initializer runs once, so repeated calls add no second filter; it lives as long as
  // the process. The event mask below is checked on every call.
  static const bool filtered = [root] {
    QCoreApplication::instance()->installNativeEventFilter(new RootChildrenConfigureFilter(root));
    return true;
  }();
  (void)filtered;
  XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
      connection, xcb_get_window_attributes(connection, root), nullptr));
  if (!attributes) return;
  // The mask replaces Qt's own selection on the root, so it keeps every bit Qt chose.
  const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  if (mask == attributes->your_event_mask) return;
  xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection);
}

QRegion PaintedRegion(const QImage& picture) {
  // A picture in a format without alpha, such as RGB32, yields a null mask and so an empty region,
  // not a full one.
  return QRegion(QBitmap::fromImage(picture.createAlphaMask()));
}

bool PlaceDirectlyAbove(WId window, WId target) {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x || window == 0 || target == 0) return false;
  const auto own = static_cast<xcb_window_t>(window);
  // A window manager usually puts the target inside a frame of its own. The server restacks only
  // relative to a true sibling, so the frame has to be named, not the target.
  const xcb_window_t frame = TopLevelAncestor(*x, static_cast<xcb_window_t>(target));
  if (frame == XCB_NONE || frame == x->Root()) return false;
  const std::optional<std::vector<xcb_window_t>> above = StackedAbove(*x, frame);
  if (!above) return false;
  const uint32_t self = static_cast<uint32_t>(getpid());
  // Walks up from the frame. With an outline of ours and then `window` above it, the order is
  // already right and nothing is sent; restacking would push `window` beneath the outline. With a
  // foreign window in between, the walk stops and the restack follows.
  for (xcb_window_t sibling : *above) {
    if (sibling == own) return true;
    // Our own windows (outlines, badges) may lie between; anything else ends the walk.
    if (WindowPid(*x, sibling) != self) break;
  }
  // Values are read in the order of the mask bits, lowest first: sibling, then stack mode.
  const uint32_t values[] = {frame, XCB_STACK_MODE_ABOVE};
  xcb_configure_window(x->Get(), own, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                       values);
  xcb_flush(x->Get());
  return true;
}

QImage OpaquePainted(const QImage& picture) {
  // This format is not premultiplied, so the conversion restores the full colour: red 64 at alpha
  // 128 becomes about 128. The loop then raises alpha to 255, and pixels with alpha 0 stay
  // transparent.
  QImage shown = picture.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < shown.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(shown.scanLine(y));
    for (int x = 0; x < shown.width(); ++x) {
      if (qAlpha(row[x]) != 0) row[x] = row[x] | 0xFF000000u;
    }
  }
  return shown;
}

bool PointerRootPosition(QPoint* root) {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x) return false;
  XcbReply<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(
      x->Get(), xcb_query_pointer(x->Get(), x->Root()), nullptr));
  // The pointer may be on another screen of the same display, where its position says nothing
  // about this root; *root is then left untouched.
  if (!pointer || !pointer->same_screen) return false;
  *root = QPoint(pointer->root_x, pointer->root_y);
  return true;
}

void PlaceAtRoot(WId window, const QPoint& root) {
  xcb_connection_t* connection = QtConnection();
  if (!connection || window == 0) return;
  // Negative positions, left of or above the root's origin, travel as two's complement: -10 is
  // sent as 0xFFFFFFF6.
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
  // The request replaces this connection's whole mask for the window, so the current one is read
  // first and just the one bit changed; Qt's other selections survive.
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
  // An X window is at least 1 x 1, so an empty rectangle is announced as that size.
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
    // Only the size is scaled, as Qt keeps a screen's top-left in native pixels: 1920 x 1080 at
    // ratio 2 covers 3840 x 2160 from the same corner. Fractions are cut off: 1707 at ratio 1.5
    // gives 2560. Where screens overlap, the first in Qt's list wins.
    const QRect native(logical.topLeft(),
                       QSize(static_cast<int>(logical.width() * ratio),
                             static_cast<int>(logical.height() * ratio)));
    if (native.contains(root)) return screen;
  }
  return nullptr;
}

}  // namespace overlaywindow
