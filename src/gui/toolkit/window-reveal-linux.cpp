// Cloaking on X11: _NET_WM_WINDOW_OPACITY (CARDINAL, 0 transparent) on the top-level window,
// written through Qt's own connection so that it follows the window's creation in order.
#include "gui/toolkit/window-reveal.h"

#include <cstdlib>

#include <QGuiApplication>

#include <xcb/xcb.h>

namespace {

constexpr char kOpacityProperty[] = "_NET_WM_WINDOW_OPACITY";

xcb_atom_t OpacityAtom(xcb_connection_t* connection) {
  static xcb_connection_t* cachedFor = nullptr;
  static xcb_atom_t cached = XCB_NONE;
  if (cachedFor == connection && cached != XCB_NONE) return cached;
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, 0, sizeof(kOpacityProperty) - 1, kOpacityProperty), nullptr);
  if (!reply) return XCB_NONE;
  cached = reply->atom;
  cachedFor = connection;
  free(reply);
  return cached;
}

}  // namespace

void SetNativeWindowCloaked(WId window, bool cloaked) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection || window == 0) return;
  const xcb_atom_t atom = OpacityAtom(connection);
  if (atom == XCB_NONE) return;
  const auto xWindow = static_cast<xcb_window_t>(window);
  if (cloaked) {
    const uint32_t transparent = 0;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xWindow, atom, XCB_ATOM_CARDINAL, 32,
                        1, &transparent);
  } else {
    xcb_delete_property(connection, xWindow, atom);
  }
  xcb_flush(connection);
}
