/*
 * Opens X server connections, records which extensions are usable, and offers property and
 * window-tree helpers on top of them. Open checks the connection and picks the screen, then
 * QueryExtensions fills the flags before the object is handed out. Shared keeps one connection per
 * process and replaces it when it breaks or DISPLAY changes. The helpers turn X errors into empty
 * results, so callers test for nullopt, XCB_NONE, 0 or an empty string.
 */
#include "common/platform/x11/x11-connection.h"

#include <cstring>

#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>
#include <xcb/damage.h>
#include <xcb/res.h>

#include "common/foundation/log-message.h"

std::shared_ptr<X11Connection> X11Connection::Open(const std::string& display) {
  int screenNumber = 0;
  xcb_connection_t* connection =
      xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
  if (!connection || xcb_connection_has_error(connection)) {
    VLOG(kLogError) << "X11Connection: cannot connect to the X server "
                    << (display.empty() ? "(DISPLAY)" : display);
    // xcb_connect reports failure through an error state on a connection object, which must still
    // be disconnected.
    if (connection) xcb_disconnect(connection);
    return nullptr;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
  // The iterator only moves forward, so the screen is reached by stepping; running out of screens
  // leaves rem at 0.
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem || !it.data) {
    VLOG(kLogError) << "X11Connection: the X server has no screen " << screenNumber;
    xcb_disconnect(connection);
    return nullptr;
  }
  // The object owns the connection from here, and its destructor disconnects it.
  std::shared_ptr<X11Connection> x(new X11Connection(connection, it.data));
  x->QueryExtensions();
  return x;
}

// Callers holding a replaced connection keep it alive through their own shared_ptr; only later
// calls get the new one.
std::shared_ptr<X11Connection> X11Connection::Shared() {
  static std::mutex mutex;
  static std::shared_ptr<X11Connection> shared;
  static std::string sharedDisplay;
  std::lock_guard<std::mutex> lock(mutex);
  const char* display = getenv("DISPLAY");
  const std::string current = display ? display : "";
  if (!shared || shared->HasError() || current != sharedDisplay) {
    // A failed Open leaves the pointer null, so the next call tries again.
    shared = Open();
    sharedDisplay = current;
  }
  return shared;
}

X11Connection::X11Connection(xcb_connection_t* connection, xcb_screen_t* screen)
    : connection_(connection), screen_(screen) {}

X11Connection::~X11Connection() { xcb_disconnect(connection_); }

// Sends the version requests first and collects the replies afterwards, so they share the wait. A
// flag stays unset when its extension is absent or the version reply fails.
void X11Connection::QueryExtensions() {
  // Ask for every version at once; one round trip for all of them.
  const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection_, &xcb_shm_id);
  const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(connection_, &xcb_xfixes_id);
  const xcb_query_extension_reply_t* comp =
      xcb_get_extension_data(connection_, &xcb_composite_id);
  const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection_, &xcb_randr_id);
  const xcb_query_extension_reply_t* shape = xcb_get_extension_data(connection_, &xcb_shape_id);
  const xcb_query_extension_reply_t* damage =
      xcb_get_extension_data(connection_, &xcb_damage_id);
  const xcb_query_extension_reply_t* res = xcb_get_extension_data(connection_, &xcb_res_id);

  // A cookie is used below only under the same presence test that filled it; the others stay zero.
  xcb_shm_query_version_cookie_t shmCookie{};
  xcb_xfixes_query_version_cookie_t fixesCookie{};
  xcb_composite_query_version_cookie_t compCookie{};
  xcb_randr_query_version_cookie_t randrCookie{};
  xcb_damage_query_version_cookie_t damageCookie{};
  xcb_res_query_version_cookie_t resCookie{};
  if (shm && shm->present) shmCookie = xcb_shm_query_version(connection_);
  // XFixes must be told the version we speak before its requests work.
  if (fixes && fixes->present) fixesCookie = xcb_xfixes_query_version(connection_, 4, 0);
  if (comp && comp->present) compCookie = xcb_composite_query_version(connection_, 0, 4);
  if (randr && randr->present) randrCookie = xcb_randr_query_version(connection_, 1, 5);
  // DAMAGE, like XFixes, must hear our version before it serves us.
  if (damage && damage->present) damageCookie = xcb_damage_query_version(connection_, 1, 1);
  if (res && res->present) resCookie = xcb_res_query_version(connection_, 1, 2);
  // Presence is enough here; no SHAPE version is asked for.
  extensions_.shape = shape && shape->present;

  if (shm && shm->present) {
    XcbReply<xcb_shm_query_version_reply_t> r(
        xcb_shm_query_version_reply(connection_, shmCookie, nullptr));
    extensions_.shm = r != nullptr;
    // Passing file descriptors needs MIT-SHM 1.2: version 1.1 sets shm but not shm_fd.
    extensions_.shm_fd = r && (r->major_version > 1 ||
                               (r->major_version == 1 && r->minor_version >= 2));
  }
  if (fixes && fixes->present) {
    XcbReply<xcb_xfixes_query_version_reply_t> r(
        xcb_xfixes_query_version_reply(connection_, fixesCookie, nullptr));
    // Below version 4 XFixes counts as missing, even though the extension is present.
    extensions_.xfixes = r && r->major_version >= 4;
  }
  if (comp && comp->present) {
    XcbReply<xcb_composite_query_version_reply_t> r(
        xcb_composite_query_version_reply(connection_, compCookie, nullptr));
    // Accepts 0.2 and later, and any version with a major number above 0.
    extensions_.composite =
        r && (r->major_version > 0 || r->minor_version >= 2);
  }
  if (randr && randr->present) {
    XcbReply<xcb_randr_query_version_reply_t> r(
        xcb_randr_query_version_reply(connection_, randrCookie, nullptr));
    // RandR monitor requests came with 1.5, so a server at 1.4 leaves this off.
    extensions_.randr_monitors =
        r && (r->major_version > 1 || (r->major_version == 1 && r->minor_version >= 5));
  }
  if (damage && damage->present) {
    XcbReply<xcb_damage_query_version_reply_t> r(
        xcb_damage_query_version_reply(connection_, damageCookie, nullptr));
    extensions_.damage = r != nullptr;
  }
  if (res && res->present) {
    XcbReply<xcb_res_query_version_reply_t> r(
        xcb_res_query_version_reply(connection_, resCookie, nullptr));
    // Client ids (and so the process of a window) need X-Resource 1.2.
    extensions_.res =
        r && (r->server_major > 1 || (r->server_major == 1 && r->server_minor >= 2));
  }
}

// Looks in the cache first and otherwise makes a round trip with the lock held, so other callers
// wait meanwhile. A failure is not cached and is asked again next time.
xcb_atom_t X11Connection::Atom(const std::string& name) {
  std::lock_guard<std::mutex> lock(atomMutex_);
  auto found = atoms_.find(name);
  if (found != atoms_.end()) return found->second;
  // The 0 is only_if_exists: a name the server does not know yet is created.
  XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection_,
      xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.data()),
      nullptr));
  if (!reply) return XCB_NONE;
  atoms_[name] = reply->atom;
  return reply->atom;
}

// Split from TakeProperty32 so that a caller can send several requests before waiting for the
// first reply. Each cookie is then taken on the same connection.
xcb_get_property_cookie_t RequestProperty32(X11Connection& x, xcb_window_t window,
                                            xcb_atom_t property, xcb_atom_t type,
                                            uint32_t maxItems) {
  return xcb_get_property(x.Get(), 0, window, property, type, 0, maxItems);
}

// Returns nullopt for an error, a missing property or a format other than 32. A property of
// another type but format 32 comes back from the server without data, and so as an empty vector.
std::optional<std::vector<uint32_t>> TakeProperty32(X11Connection& x,
                                                    xcb_get_property_cookie_t cookie) {
  XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(x.Get(), cookie, nullptr));
  if (!reply || reply->type == XCB_NONE || reply->format != 32) return std::nullopt;
  const int length = xcb_get_property_value_length(reply.get());
  if (length < 0) return std::nullopt;
  // The length is in bytes: 36 bytes give 9 values.
  std::vector<uint32_t> values(static_cast<size_t>(length) / 4);
  if (!values.empty()) std::memcpy(values.data(), xcb_get_property_value(reply.get()), values.size() * 4);
  return values;
}

std::optional<std::vector<uint32_t>> ReadProperty32(X11Connection& x, xcb_window_t window,
                                                    xcb_atom_t property, xcb_atom_t type,
                                                    uint32_t maxItems) {
  return TakeProperty32(x, RequestProperty32(x, window, property, type, maxItems));
}

// maxWords counts 4-byte units, so 256 reads at most 1024 bytes. Longer text is cut there,
// possibly inside a multi-byte character.
std::string ReadTextProperty(X11Connection& x, xcb_window_t window, xcb_atom_t property,
                             uint32_t maxWords) {
  XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      x.Get(),
      xcb_get_property(x.Get(), 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, maxWords),
      nullptr));
  if (!reply || reply->format != 8) return {};
  const int length = xcb_get_property_value_length(reply.get());
  if (length <= 0) return {};
  // The length is passed because the property data need not end in a zero byte.
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                     static_cast<size_t>(length));
}

// Climbs from parent to parent until the next one is the root. A client inside a frame takes two
// queries: the first moves to the frame, the second returns it.
xcb_window_t TopLevelAncestor(X11Connection& x, xcb_window_t window) {
  // Window managers nest clients at most a few levels deep; the bound only guards loops.
  for (int depth = 0; depth < 16; ++depth) {
    XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(x.Get(), xcb_query_tree(x.Get(), window), nullptr));
    // A window destroyed during the climb also ends here.
    if (!tree) return XCB_NONE;
    if (tree->parent == tree->root || tree->parent == XCB_NONE) return window;
    window = tree->parent;
  }
  return XCB_NONE;
}

// Takes the windows after top_level in the root's child list. For children 10, 20, 30, 40 and
// top_level 20 the result is 30, 40. The topmost window gives an empty vector, while nullopt means
// a failed query or a window that is not a direct child of the root.
std::optional<std::vector<xcb_window_t>> StackedAbove(X11Connection& x, xcb_window_t top_level) {
  XcbReply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(x.Get(), xcb_query_tree(x.Get(), x.Root()), nullptr));
  if (!tree) return std::nullopt;
  // Bottom first.
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  int position = -1;
  for (int i = 0; i < count; ++i) {
    if (children[i] == top_level) position = i;
  }
  if (position < 0) return std::nullopt;
  // The children belong to the reply, so they are copied out before it is freed.
  return std::vector<xcb_window_t>(children + position + 1, children + count);
}

// The client sets this property itself, so it may be absent; 0 then stands for no known process.
uint32_t WindowPid(X11Connection& x, xcb_window_t window) {
  auto pid = ReadProperty32(x, window, x.Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 1);
  return pid && !pid->empty() ? (*pid)[0] : 0;
}

// Asks the window manager to activate the window. Nothing is awaited, so a return does not mean
// the window is active.
void RequestActiveWindow(X11Connection& x, xcb_window_t window) {
  xcb_client_message_event_t event;
  std::memset(&event, 0, sizeof event);
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = x.Atom("_NET_ACTIVE_WINDOW");
  // Source 2 marks a request made on the user's behalf, as pagers send it; 1 would mean an
  // ordinary application.
  event.data.data32[0] = 2;
  event.data.data32[1] = XCB_CURRENT_TIME;
  event.data.data32[2] = XCB_NONE;
  xcb_send_event(x.Get(), 0, x.Root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  // No reply is read that would push the request out, so it could otherwise stay in the output
  // buffer.
  xcb_flush(x.Get());
}

// A compositing manager announces itself by owning a selection named after its screen; the name
// here is the one for screen 0. Without a connection or a reply the answer is false.
bool CompositingManagerRunning() {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x) return false;
  XcbReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      x->Get(), xcb_get_selection_owner(x->Get(), x->Atom("_NET_WM_CM_S0")), nullptr));
  return owner && owner->owner != XCB_NONE;
}
