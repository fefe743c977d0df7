/*
 * Asks the X server whether the windows above a given one hide it completely. It reads the window
 * manager's stacking list from the root window, fetches state, size and position of the windows
 * listed after the given one, and subtracts their joined area from the window's own. When the list
 * or the window's own place cannot be read, the answer is false, so in doubt a window counts as
 * visible.
 */
#include "gui/toolkit/window-stacking.h"

#include <xcb/xcb.h>

#include <memory>
#include <vector>

#include <QGuiApplication>
#include <QRegion>
#include <QWindow>

namespace {

// Xcb replies come from malloc and belong to the caller; this frees them on every way out.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&free)>;

xcb_atom_t StackingAtom(xcb_connection_t* c) {
  static xcb_atom_t atom = XCB_NONE;
  // Only a found atom is kept. The request does not create the name, so it yields none until some
  // client has, and the next call asks again.
  if (atom != XCB_NONE) return atom;
  const char name[] = "_NET_CLIENT_LIST_STACKING";
  Reply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof(name) - 1, name), nullptr), &free);
  if (reply) atom = reply->atom;
  return atom;
}

// The managed windows bottom to top.
std::vector<xcb_window_t> Stacking(xcb_connection_t* c, xcb_window_t root) {
  const xcb_atom_t atom = StackingAtom(c);
  if (atom == XCB_NONE) return {};
  // The length counts 32-bit units, so at most 4096 windows are read.
  Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom, XCB_ATOM_WINDOW, 0, 4096),
                             nullptr),
      &free);
  if (!reply || reply->format != 32) return {};
  const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
  // The value length is in bytes, four for each id.
  return {ids, ids + xcb_get_property_value_length(reply.get()) / 4};
}

}  // namespace

bool WindowIsCovered(const QWindow* window) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  // The handle is tested first because winId() would create a missing native window.
  if (!x11 || !window || !window->handle()) return false;
  // Another platform (offscreen) can answer as X11 without a connection.
  xcb_connection_t* c = x11->connection();
  if (!c || xcb_connection_has_error(c)) return false;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const std::vector<xcb_window_t> stacking = Stacking(c, screen->root);
  const auto own = static_cast<xcb_window_t>(window->winId());
  std::size_t index = 0;
  while (index < stacking.size() && stacking[index] != own) ++index;
  // A window that the list does not name has no known place in the stack.
  if (index == stacking.size()) return false;

  // All requests first, then the replies: one round trip for every window above.
  struct Above {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
  };
  std::vector<Above> above;
  for (std::size_t i = index + 1; i < stacking.size(); ++i) {
    // The position is translated to the root because xcb_get_geometry gives it relative to the
    // parent, which may be the window manager's frame.
    above.push_back({xcb_get_window_attributes(c, stacking[i]), xcb_get_geometry(c, stacking[i]),
                     xcb_translate_coordinates(c, stacking[i], screen->root, 0, 0)});
  }
  const auto ownOrigin = xcb_translate_coordinates(c, own, screen->root, 0, 0);
  const auto ownGeometry = xcb_get_geometry(c, own);
  QRegion cover;
  for (const Above& a : above) {
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, a.attributes, nullptr), &free);
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, a.geometry, nullptr), &free);
    Reply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(c, a.origin, nullptr), &free);
    // A window closed since the list was read gives no reply. All three replies are collected
    // before this test, so none stays queued in the connection.
    if (!attributes || !geometry || !origin) continue;
    // Unmapped windows, such as minimised ones, hide nothing.
    if (attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    cover += QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
  }
  Reply<xcb_translate_coordinates_reply_t> origin(
      xcb_translate_coordinates_reply(c, ownOrigin, nullptr), &free);
  Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, ownGeometry, nullptr), &free);
  if (!origin || !geometry) return false;
  const QRect own_area(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
  // Joining the areas first matters: two windows that each hide one half cover the window only
  // together.
  return (QRegion(own_area) - cover).isEmpty();
}
