// The capture mark on X11: the property _VELNOR_EXCLUDE_FROM_CAPTURE (CARDINAL 1) on the
// window, set through Qt's own X connection so that it follows the window's creation in order.
#include "gui/app/capture-exclusion.h"

#include <cstdlib>
#include <mutex>

#include <QGuiApplication>

#include <xcb/xcb.h>

namespace {

xcb_connection_t* QtConnection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t ExclusionAtom(xcb_connection_t* connection) {
  static std::mutex mutex;
  static xcb_connection_t* cachedFor = nullptr;
  static xcb_atom_t cached = XCB_NONE;
  std::lock_guard<std::mutex> lock(mutex);
  if (cachedFor == connection && cached != XCB_NONE) return cached;
  xcb_intern_atom_cookie_t cookie = xcb_intern_atom(
      connection, 0, sizeof(kCaptureExclusionProperty) - 1, kCaptureExclusionProperty);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  if (!reply) return XCB_NONE;
  cached = reply->atom;
  cachedFor = connection;
  free(reply);
  return cached;
}

}  // namespace

void SetWindowCaptureExcluded(WId window, bool exclude) {
  // Without an X connection (another platform plug-in) no grabber of ours sees the window.
  xcb_connection_t* connection = QtConnection();
  if (!connection || window == 0) return;
  const xcb_atom_t atom = ExclusionAtom(connection);
  if (atom == XCB_NONE) return;
  const auto xWindow = static_cast<xcb_window_t>(window);
  if (exclude) {
    const uint32_t one = 1;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xWindow, atom, XCB_ATOM_CARDINAL, 32, 1,
                        &one);
  } else {
    xcb_delete_property(connection, xWindow, atom);
  }
  xcb_flush(connection);
}
