#include "gui/overlays/overlay-window-linux.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <unistd.h>

#include <QBitmap>
#include <QImage>
#include <QPoint>
#include <QRegion>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include "common/platform/x11/x11-connection.h"
#include "common/platform/x11/x11-monitors.h"

namespace overlaywindow {

void SetOverlayFlags(QWidget* widget) {
  widget->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                         Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                         Qt::NoDropShadowWindowHint);
  widget->setAttribute(Qt::WA_ShowWithoutActivating);
}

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
  const uint32_t value =
      static_cast<uint32_t>(std::lround(std::clamp(opacity, 0.0, 1.0) * 0xFFFFFFFFu));
  xcb_change_property(x->Get(), XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window),
                      x->Atom("_NET_WM_WINDOW_OPACITY"), XCB_ATOM_CARDINAL, 32, 1, &value);
  xcb_flush(x->Get());
}

bool CompositorRunning() {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x) return false;
  XcbReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      x->Get(), xcb_get_selection_owner(x->Get(), x->Atom("_NET_WM_CM_S0")), nullptr));
  return owner && owner->owner != XCB_NONE;
}

}  // namespace overlaywindow

namespace overlaywindow {

QRegion PaintedRegion(const QImage& picture) {
  return QRegion(QBitmap::fromImage(picture.createAlphaMask()));
}

namespace {

uint32_t WindowPid(X11Connection& x, xcb_window_t window) {
  auto pid = ReadProperty32(x, window, x.Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 1);
  return pid && !pid->empty() ? (*pid)[0] : 0;
}

}  // namespace

bool PlaceDirectlyAbove(WId window, WId target) {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x || window == 0 || target == 0) return false;
  const auto own = static_cast<xcb_window_t>(window);
  const xcb_window_t frame = TopLevelAncestor(*x, static_cast<xcb_window_t>(target));
  if (frame == XCB_NONE || frame == x->Root()) return false;
  XcbReply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(x->Get(), xcb_query_tree(x->Get(), x->Root()), nullptr));
  if (!tree) return false;
  // Bottom first.
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  int position = -1;
  for (int i = 0; i < count; ++i) {
    if (children[i] == frame) position = i;
  }
  if (position < 0) return false;
  const uint32_t self = static_cast<uint32_t>(getpid());
  for (int i = position + 1; i < count; ++i) {
    if (children[i] == own) return true;
    // Our own windows (outlines, badges) may lie between; anything else ends the walk.
    if (WindowPid(*x, children[i]) != self) break;
  }
  const uint32_t values[] = {frame, XCB_STACK_MODE_ABOVE};
  xcb_configure_window(x->Get(), own, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                       values);
  xcb_flush(x->Get());
  return true;
}

}  // namespace overlaywindow

namespace overlaywindow {

QImage OpaquePainted(const QImage& picture) {
  QImage shown = picture.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < shown.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(shown.scanLine(y));
    for (int x = 0; x < shown.width(); ++x) {
      if (qAlpha(row[x]) != 0) row[x] = row[x] | 0xFF000000u;
    }
  }
  return shown;
}

}  // namespace overlaywindow

namespace overlaywindow {

QPoint DesktopOrigin() {
  std::shared_ptr<X11MonitorWatch> watch = X11MonitorWatch::Shared();
  X11MonitorLayout layout;
  if (!watch || !watch->Layout(&layout)) return QPoint(0, 0);
  return QPoint(layout.originX(), layout.originY());
}

}  // namespace overlaywindow
