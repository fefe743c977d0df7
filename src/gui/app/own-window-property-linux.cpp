/*
 * Writes or deletes one 32-bit property on a window through the X connection Qt already holds. The
 * property name is first turned into an atom, which is cached, and then the change is queued and
 * flushed. With no connection, a zero window or no atom, the call returns without touching
 * anything.
 */
#include "gui/app/own-window-property.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include <QGuiApplication>

#include <xcb/xcb.h>

namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  static std::mutex mutex;
  static std::map<std::pair<xcb_connection_t*, std::string>, xcb_atom_t> cache;
  std::lock_guard<std::mutex> lock(mutex);
  // Atom numbers belong to one X server, so the connection is part of the key.
  const auto key = std::make_pair(connection, std::string(name));
  if (const auto found = cache.find(key); found != cache.end()) return found->second;
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
      nullptr);
  // A failed lookup is not cached, so the next call for that name asks the server again.
  if (!reply) return XCB_NONE;
  const xcb_atom_t atom = reply->atom;
  free(reply);
  cache[key] = atom;
  return atom;
}

}  // namespace

void SetOwnWindowCardinal(WId window, const char* property, std::optional<uint32_t> value) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection || window == 0) return;
  const xcb_atom_t atom = Atom(connection, property);
  if (atom == XCB_NONE) return;
  const auto xWindow = static_cast<xcb_window_t>(window);
  if (value) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xWindow, atom, XCB_ATOM_CARDINAL, 32,
                        1, &*value);
  } else {
    xcb_delete_property(connection, xWindow, atom);
  }
  xcb_flush(connection);
}
