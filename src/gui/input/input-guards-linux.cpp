// The replay's guards on X11 (the program's own windows, its tray icon, private applications)
// and the elevation check. They only query the server, on the process-wide connection.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <QWindow>

#include "common/foundation/log-message.h"
#include "common/platform/x11/x11-connection.h"
#include "common/platform/x11/x11-monitors.h"
#include "gui/capture/private-apps.h"
#include "gui/capture/window-list.h"
#include "gui/input/input-handler-linux.h"

namespace {

// A point already shifted by the layout's origin. The type of its own keeps it from being mixed up
// with desktop coordinates, which come as plain floats.
struct RootPixel {
  int x = 0;
  int y = 0;
};

// Desktop coordinates to root pixels.
RootPixel ToRoot(X11Connection& x, float dx, float dy) {
  X11MonitorLayout layout;
  ReadMonitorLayout(x, &layout);
  // The cast drops the fraction towards zero before the origin is added: desktop (-100.7, 50.2)
  // with origin (1920, 0) gives root pixel (1820, 50).
  return {static_cast<int>(dx) + layout.originX(), static_cast<int>(dy) + layout.originY()};
}

// The viewable children of the root that contain the point, topmost first.
std::vector<xcb_window_t> TopLevelsAt(X11Connection& x, RootPixel point) {
  std::vector<xcb_window_t> found;
  XcbReply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(x.Get(), xcb_query_tree(x.Get(), x.Root()), nullptr));
  if (!tree) return found;
  // The server lists children from the bottom of the stack to the top, which is why the last loop
  // runs backwards.
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  std::vector<xcb_get_window_attributes_cookie_t> attributes(count);
  std::vector<xcb_get_geometry_cookie_t> geometries(count);
  // All requests go out before the first reply is awaited, so a hundred windows cost about one
  // round trip instead of two hundred.
  for (int i = 0; i < count; ++i) {
    attributes[i] = xcb_get_window_attributes(x.Get(), children[i]);
    geometries[i] = xcb_get_geometry(x.Get(), children[i]);
  }
  std::vector<bool> hit(count, false);
  for (int i = 0; i < count; ++i) {
    // Both replies are collected before either is judged, so none is left waiting on the
    // connection. A window destroyed since the tree was read gives a null reply and is skipped.
    XcbReply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(x.Get(), attributes[i], nullptr));
    XcbReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(x.Get(), geometries[i], nullptr));
    if (!a || !g || a->map_state != XCB_MAP_STATE_VIEWABLE ||
        a->_class == XCB_WINDOW_CLASS_INPUT_ONLY) {
      continue;
    }
    // X geometry places the outer corner of the border at x, y but leaves the border out of width
    // and height, so it is added twice. With x 10, width 100 and border 2, right is 114: pixel 113
    // hits, 114 does not.
    const int right = g->x + g->width + 2 * g->border_width;
    const int bottom = g->y + g->height + 2 * g->border_width;
    hit[i] = g->x <= point.x && point.x < right && g->y <= point.y && point.y < bottom;
  }
  for (int i = count - 1; i >= 0; --i) {
    if (hit[i]) found.push_back(children[i]);
  }
  return found;
}

// Asks for zero bytes of the value, because the type alone answers: the server reports type None
// for a property that does not exist.
bool HasProperty(X11Connection& x, xcb_window_t window, xcb_atom_t property) {
  XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      x.Get(), xcb_get_property(x.Get(), 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
      nullptr));
  return reply && reply->type != XCB_NONE;
}

}  // namespace

void InputHandlerLinux::SetOwnWindows(const QList<QWindow*>& windows) {
  std::lock_guard<std::mutex> lock(ownMutex_);
  ownWindows_.clear();
  for (QWindow* window : windows) {
    // winId() would create a native window for a QWindow that has none yet, so those without a
    // handle are passed over.
    if (window->handle()) ownWindows_.push_back(static_cast<xcb_window_t>(window->winId()));
  }
  // A new number tells IsForegroundWindowOwn that its cached answer came from an older list.
  ++ownGeneration_;
}

xcb_window_t InputHandlerLinux::OwnWindowAt(X11Connection& x, xcb_window_t top_level) {
  std::vector<xcb_window_t> own;
  {
    // The list is copied so that the mutex is not held while TopLevelAncestor looks up each window
    // on the server.
    std::lock_guard<std::mutex> lock(ownMutex_);
    own = ownWindows_;
  }
  for (xcb_window_t window : own) {
    // A window manager may have put our window inside a frame, and then the top level is the frame
    // and only the ancestor matches. The result is our window, not the frame, because
    // IsIgnoredWindow is asked about that one.
    if (window == top_level || TopLevelAncestor(x, window) == top_level) return window;
  }
  return XCB_NONE;
}

// When the answer is false, *ignored is left untouched, so the caller must set it beforehand.
bool InputHandlerLinux::IsOwn(xcb_window_t top_level, bool* ignored) {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x) return false;
  const xcb_window_t window = OwnWindowAt(*x, top_level);
  if (window == XCB_NONE) return false;
  *ignored = IsIgnoredWindow(window);
  return true;
}

bool InputHandlerLinux::IsPointOnOwnWindow(bool* ignored, float x, float y) {
  *ignored = false;
  std::shared_ptr<X11Connection> connection = X11Connection::Shared();
  if (!connection) return false;
  bool result = false;
  // Walks down from the top. An overlay above our own dialog ends with true and *ignored false,
  // since the dialog decides; an overlay above a foreign window ends with false; an overlay with
  // nothing beneath it ends with true and *ignored true.
  for (xcb_window_t window : TopLevelsAt(*connection, ToRoot(*connection, x, y))) {
    bool windowIgnored = false;
    result = IsOwn(window, &windowIgnored);
    *ignored = result && windowIgnored;
    // Input passes through an ignored window (an overlay): the window beneath it decides.
    if (!*ignored) break;
  }
  return result;
}

// Asks the server on each call, over the shared connection, and keeps nothing; FollowForeground is
// the cached counterpart. Without a usable _NET_ACTIVE_WINDOW the input focus stands in, unless it
// is None, PointerRoot or the root itself, which name no application's window. The focus may be a
// child window rather than a top level.
xcb_window_t InputHandlerLinux::ActiveWindow() {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x) return XCB_NONE;
  const auto active =
      ReadProperty32(*x, x->Root(), x->Atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 1);
  if (active && !active->empty() && (*active)[0] != XCB_NONE) return (*active)[0];
  XcbReply<xcb_get_input_focus_reply_t> focus(
      xcb_get_input_focus_reply(x->Get(), xcb_get_input_focus(x->Get()), nullptr));
  if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT ||
      focus->focus == x->Root()) {
    return XCB_NONE;
  }
  return focus->focus;
}

// Brings foreground_ up to date for the two foreground guards. False means only that there is no
// connection; true can still leave foreground_.active at XCB_NONE, which the callers have to allow
// for.
bool InputHandlerLinux::FollowForeground() {
  if (!Connect()) return false;
  if (!watchingActive_) {
    // Selected before the first read, so that no change after that read goes unseen.
    activeAtom_ = x_->Atom("_NET_ACTIVE_WINDOW");
    // This sets the whole event mask of this connection on the root window, not just one bit.
    // Another root event wanted on x_ must be added here, or one selection would undo the other.
    // Other clients' masks are not affected.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(x_->Get(), x_->Root(), XCB_CW_EVENT_MASK, &mask);
    watchingActive_ = true;
    foreground_.stale = true;
  }
  // Reads what the server has sent without a round trip. A change the server made before this
  // key's guard is already on the socket or written with its next flush; either way the window
  // is no wider than the one between a reply and the fake key that followed it.
  DrainEvents();
  // The shortcut holds only when the window came from the property. A focus change sends no
  // property event, so a window found through the focus is read again on every call.
  if (!foreground_.stale && foreground_.followed) return true;
  Foreground fresh;
  ++activeWindowReads_;
  const auto active = ReadProperty32(*x_, x_->Root(), activeAtom_, XCB_ATOM_WINDOW, 1);
  fresh.stale = false;
  if (active && !active->empty() && (*active)[0] != XCB_NONE) {
    fresh.followed = true;
    fresh.active = (*active)[0];
  } else {
    XcbReply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(x_->Get(), xcb_get_input_focus(x_->Get()), nullptr));
    if (focus && focus->focus != XCB_NONE && focus->focus != XCB_INPUT_FOCUS_POINTER_ROOT &&
        focus->focus != x_->Root()) {
      fresh.active = focus->focus;
    }
  }
  // The same window again keeps its verdicts (a client resetting the property).
  if (fresh.active == foreground_.active && fresh.followed && foreground_.followed) {
    foreground_.stale = false;
    return true;
  }
  // The record is replaced whole, so the cached ownership and privacy verdicts go with the window
  // they belonged to.
  foreground_ = std::move(fresh);
  return true;
}

bool InputHandlerLinux::IsForegroundWindowOwn(bool* ignored) {
  *ignored = false;
  if (!FollowForeground() || foreground_.active == XCB_NONE) return false;
  // Read before the lookup on purpose. If SetOwnWindows moves the number from 7 to 8 during the
  // lookup, 7 is stored, and the next call sees the difference and looks again.
  const uint64_t generation = ownGeneration_;
  if (!foreground_.ownKnown || foreground_.ownGeneration != generation) {
    // The active window is usually the client inside a frame, while OwnWindowAt compares top
    // levels, hence the climb first.
    foreground_.ownWindow = OwnWindowAt(*x_, TopLevelAncestor(*x_, foreground_.active));
    foreground_.ownGeneration = generation;
    foreground_.ownKnown = true;
  }
  if (foreground_.ownWindow == XCB_NONE) return false;
  // Overlays are added and removed without the server: asked every time.
  *ignored = IsIgnoredWindow(foreground_.ownWindow);
  return true;
}

bool InputHandlerLinux::IsPointOnTrayIcon(float x, float y) {
  if (!Owner()) return false;
  std::shared_ptr<X11Connection> connection = X11Connection::Shared();
  if (!connection) return false;
  // The icon's rectangle is in root pixels; the system tray has no hidden-icons area here.
  const QRect icon = Owner()->TrayIconGeometry();
  const RootPixel point = ToRoot(*connection, x, y);
  // QRect's right() and bottom() are the last pixels inside, so these comparisons include them:
  // left 10 and width 24 give right 33, and x 33 is still on the icon.
  return !icon.isEmpty() && icon.left() <= point.x && point.x <= icon.right() &&
         icon.top() <= point.y && point.y <= icon.bottom();
}

// Finds the application's window inside a top level by WM_STATE, the property a window manager
// sets on the clients it manages.
xcb_window_t InputHandlerLinux::ClientOf(xcb_window_t top_level) {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x || top_level == XCB_NONE) return XCB_NONE;
  const xcb_atom_t wmState = x->Atom("WM_STATE");
  if (HasProperty(*x, top_level, wmState)) return top_level;
  // A window manager's frame holds the client one or two levels down.
  std::vector<xcb_window_t> level{top_level};
  // Goes level by level: all children are tested before any grandchild, and the first window with
  // the property wins.
  for (int depth = 0; depth < 2; ++depth) {
    std::vector<xcb_window_t> next;
    for (xcb_window_t window : level) {
      XcbReply<xcb_query_tree_reply_t> tree(
          xcb_query_tree_reply(x->Get(), xcb_query_tree(x->Get(), window), nullptr));
      if (!tree) continue;
      const xcb_window_t* children = xcb_query_tree_children(tree.get());
      for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        if (HasProperty(*x, children[i], wmState)) return children[i];
        next.push_back(children[i]);
      }
    }
    level = std::move(next);
  }
  // Nothing below is managed, as with menus and tooltips that bypass the window manager, so the
  // top level stands for itself.
  return top_level;
}

bool InputHandlerLinux::IsShellWindow(xcb_window_t window) {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x) return false;
  const auto types = ReadProperty32(*x, window, x->Atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM);
  if (!types) return false;
  // The property is a list of types in order of preference; one desktop or dock entry anywhere in
  // it is enough.
  for (uint32_t type : *types) {
    if (type == x->Atom("_NET_WM_WINDOW_TYPE_DESKTOP") ||
        type == x->Atom("_NET_WM_WINDOW_TYPE_DOCK")) {
      return true;
    }
  }
  return false;
}

bool InputHandlerLinux::IsPrivateWindow(xcb_window_t client) {
  // Desktop and panel windows are exempt before the hidden list is looked at, so they do not count
  // as private even if their application is on it.
  if (client == XCB_NONE || IsShellWindow(client)) return false;
  const std::set<std::string> hidden = PrivateApps::Instance().HiddenAppIds();
  if (hidden.empty()) return false;
  const std::string id = WindowApplicationId(static_cast<int64_t>(client));
  // A window whose application cannot be told is treated as not private.
  return !id.empty() && hidden.count(id) != 0;
}

bool InputHandlerLinux::IsPointOnPrivateApp(int x, int y) {
  if (PrivateApps::Instance().HiddenAppIds().empty()) return false;
  std::shared_ptr<X11Connection> connection = X11Connection::Shared();
  if (!connection) return false;
  const std::vector<xcb_window_t> windows =
      TopLevelsAt(*connection, ToRoot(*connection, static_cast<float>(x), static_cast<float>(y)));
  // Only the topmost window counts, with no look beneath overlays as in IsPointOnOwnWindow.
  // ClientOf comes first because the application is identified by the client, not by the frame
  // around it.
  return !windows.empty() && IsPrivateWindow(ClientOf(windows.front()));
}

bool InputHandlerLinux::IsForegroundAppPrivate() {
  std::set<std::string> hidden = PrivateApps::Instance().HiddenAppIds();
  if (hidden.empty()) return false;
  // Without the handler's own connection the verdict is worked out afresh over the shared one, and
  // nothing is cached.
  if (!FollowForeground()) return IsPrivateWindow(ActiveWindow());
  // The verdict depends on the window and on the hidden list. A new window discards the record in
  // FollowForeground; a changed list is caught here by comparing the whole set.
  if (!foreground_.privateKnown || foreground_.hidden != hidden) {
    foreground_.isPrivate = IsPrivateWindow(foreground_.active);
    foreground_.hidden = std::move(hidden);
    foreground_.privateKnown = true;
  }
  return foreground_.isPrivate;
}

bool InputHandlerLinux::ElevationIsRequired() {
  // Root reaches every window; another user's process is what root would be on Windows.
  if (geteuid() == 0) return false;
  const xcb_window_t window = ActiveWindow();
  std::lock_guard<std::mutex> lock(elevationMutex_);
  // A window is reported once: a second call with the same window in front returns false even if
  // the first returned true. Going to another window that gets checked and back makes it count
  // again.
  if (window == XCB_NONE || window == lastCheckedWindow_) return false;
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x) return false;
  const auto pid = ReadProperty32(*x, window, x->Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 1);
  // Like the failures below that return false, this leaves lastCheckedWindow_ alone, so the window
  // is tried again on the next call.
  if (!pid || pid->empty()) {
    VLOG(kLogError) << "InputHandlerLinux::ElevationIsRequired the foreground window names no "
                       "process (_NET_WM_PID)";
    return false;
  }
  struct stat info {};
  const std::string path = "/proc/" + std::to_string((*pid)[0]);
  // The owner of /proc/<pid> shows which user the process runs as. Being refused access to the
  // entry is itself taken as a sign of another user's process.
  if (stat(path.c_str(), &info) != 0) {
    if (errno == EACCES) {
      lastCheckedWindow_ = window;
      VLOG(kLogWarning) << "InputHandlerLinux::ElevationIsRequired foreground window belongs to an "
                           "elevated process";
      return true;
    }
    VLOG(kLogError) << "InputHandlerLinux::ElevationIsRequired stat of " << path
                    << " failed with error: " << errno;
    return false;
  }
  lastCheckedWindow_ = window;
  // Any other user counts, not only root: with our uid 1000, a process of uid 1001 gives true.
  if (info.st_uid == getuid()) return false;
  VLOG(kLogWarning)
      << "InputHandlerLinux::ElevationIsRequired foreground window belongs to an elevated process";
  return true;
}
