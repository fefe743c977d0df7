// The private applications' windows from the X server: the root's children in stacking order
// (override-redirect pop-ups included), each window manager frame resolved to its client.

#include <unistd.h>

#include <memory>

#include <QRegion>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include "common/platform/x11/x11-connection.h"
#include "common/platform/x11/x11-monitors.h"
#include "gui/capture/private-apps.h"

namespace {

// A child of the root, topmost first.
struct TopWindow {
  xcb_window_t frame = XCB_NONE;
  // Left unset by ViewableTopWindows; ScanPrivateWindows fills it in, as finding the client takes
  // further requests.
  xcb_window_t client = XCB_NONE;
  QRect rect;  // root pixels, border included
  uint8_t depth = 0;
};

// Asks for zero bytes of the property: the reply's type alone tells whether it exists, and is None
// when it does not. A failed request, such as for a window just destroyed, counts as no.
bool HasWmState(X11Connection& x, xcb_window_t window) {
  XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      x.Get(), xcb_get_property(x.Get(), 0, window, x.Atom("WM_STATE"), XCB_ATOM_ANY, 0, 0),
      nullptr));
  return reply && reply->type != XCB_NONE;
}

// The children come in the server's order, bottommost first. The list is empty when the window has
// none or the request fails.
std::vector<xcb_window_t> Children(X11Connection& x, xcb_window_t window) {
  std::vector<xcb_window_t> children;
  XcbReply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(x.Get(), xcb_query_tree(x.Get(), window), nullptr));
  if (!tree) return children;
  // The ids point into the reply, so they are copied out before it goes away.
  const xcb_window_t* ids = xcb_query_tree_children(tree.get());
  children.assign(ids, ids + xcb_query_tree_children_length(tree.get()));
  return children;
}

// The client inside a frame (a window carrying WM_STATE, at most two levels down); the window
// itself when it is a client or unmanaged.
xcb_window_t ClientOf(X11Connection& x, xcb_window_t window) {
  if (HasWmState(x, window)) return window;
  // Each probe waits for its own reply. A child is tested before its children, so with a frame
  // holding a container holding the client, the client is found on the second level.
  for (xcb_window_t child : Children(x, window)) {
    if (HasWmState(x, child)) return child;
    for (xcb_window_t grandchild : Children(x, child)) {
      if (HasWmState(x, grandchild)) return grandchild;
    }
  }
  return window;
}

// The viewable children of the root, topmost first.
std::vector<TopWindow> ViewableTopWindows(X11Connection& x) {
  std::vector<xcb_window_t> children = Children(x, x.Root());
  struct Pending {
    xcb_window_t window;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
  };
  // All requests go out before the first reply is read, so 40 windows cost about one round trip of
  // waiting instead of 80.
  std::vector<Pending> pending;
  pending.reserve(children.size());
  // Walked backwards because the server lists the bottommost window first, and both users of the
  // result depend on topmost first.
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    pending.push_back({*it, xcb_get_window_attributes(x.Get(), *it), xcb_get_geometry(x.Get(), *it)});
  }
  std::vector<TopWindow> windows;
  for (const Pending& p : pending) {
    XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(x.Get(), p.attributes, nullptr));
    XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(x.Get(), p.geometry, nullptr));
    // A window destroyed since the tree was read has no replies and is skipped. Input-only windows
    // show nothing on screen, so they are left out too.
    if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
        attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) {
      continue;
    }
    // X gives the position of the border's outer corner but a size without the border: width 100
    // with border 2 occupies 104 pixels.
    const int border = geometry->border_width;
    TopWindow window;
    window.frame = p.window;
    window.rect = QRect(geometry->x, geometry->y, geometry->width + 2 * border,
                        geometry->height + 2 * border);
    window.depth = geometry->depth;
    if (window.rect.isEmpty()) continue;
    windows.push_back(window);
  }
  return windows;
}

// A window without the property counts as being on the current desktop, and 0xFFFFFFFF means it is
// on all desktops.
bool OnOtherDesktop(X11Connection& x, xcb_window_t client, uint32_t currentDesktop) {
  const std::optional<std::vector<uint32_t>> desktop =
      ReadProperty32(x, client, x.Atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 1);
  return desktop && !desktop->empty() && (*desktop)[0] != 0xFFFFFFFFu &&
         (*desktop)[0] != currentDesktop;
}

// Seen through: a 32-bit visual or an opacity below full, on the client or its frame.
bool IsLayered(X11Connection& x, const TopWindow& window) {
  if (window.depth == 32) return true;
  const xcb_atom_t opacity = x.Atom("_NET_WM_WINDOW_OPACITY");
  // Either window may carry the property. A value of 0x7FFFFFFF, about half opacity, makes the
  // window layered; a missing property means opaque.
  for (xcb_window_t w : {window.client, window.frame}) {
    const std::optional<std::vector<uint32_t>> value =
        ReadProperty32(x, w, opacity, XCB_ATOM_CARDINAL, 1);
    if (value && !value->empty() && (*value)[0] != 0xFFFFFFFFu) return true;
  }
  return false;
}

// Clicks pass through: an empty input shape.
bool IsClickThrough(X11Connection& x, xcb_window_t window) {
  if (!x.Extensions().shape) return false;
  XcbReply<xcb_shape_get_rectangles_reply_t> reply(xcb_shape_get_rectangles_reply(
      x.Get(), xcb_shape_get_rectangles(x.Get(), window, XCB_SHAPE_SK_INPUT), nullptr));
  // A window that never set an input shape reports its default area as one rectangle, so zero
  // rectangles means the shape was emptied on purpose. A failed request counts as taking clicks.
  return reply && reply->rectangles_len == 0;
}

uint32_t CurrentDesktop(X11Connection& x) {
  const std::optional<std::vector<uint32_t>> current =
      ReadProperty32(x, x.Root(), x.Atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL, 1);
  // Falls back to desktop 0 when the window manager publishes no current desktop.
  return current && !current->empty() ? (*current)[0] : 0;
}

QPoint DesktopOriginInRoot() {
  X11MonitorLayout layout;
  std::shared_ptr<X11MonitorWatch> watch = X11MonitorWatch::Shared();
  // Without a monitor layout the origin is (0, 0), and desktop pixels equal root pixels.
  if (!watch || !watch->Layout(&layout)) return {};
  return QPoint(layout.originX(), layout.originY());
}

}  // namespace

// Walks the windows front to back, gathering in `covered` what opaque windows seen so far hide, so
// that each private window contributes just the part still visible.
void PrivateAppsRegistry::ScanPrivateWindows(std::vector<PrivateWindowRecord>* records,
                                             std::vector<QRect>* regions) const {
  std::set<std::string> configured;
  std::set<std::string> revealed;
  {
    // Both sets are copied under one lock, so they belong to the same moment even if a setter runs
    // during the scan.
    std::lock_guard<std::mutex> lock(mutex_);
    configured = privateAppIds_;
    revealed = revealedAppIds_;
  }
  if (configured.empty()) return;
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x) return;
  const uint32_t own = static_cast<uint32_t>(getpid());
  const uint32_t currentDesktop = CurrentDesktop(*x);
  const QPoint origin = DesktopOriginInRoot();
  QRegion covered;
  QRegion hiddenRegion;
  for (TopWindow& window : ViewableTopWindows(*x)) {
    window.client = ClientOf(*x, window.frame);
    const uint32_t pid = ProcessOfWindow(window.client);
    // Skipped before anything is recorded, so these windows neither appear in the results nor
    // cover what lies beneath them.
    if (pid == own || OnOtherDesktop(*x, window.client, currentDesktop)) continue;
    // With the desktop origin at root x 100, a window at root x 150 gets desktop x 50.
    const QRect frame = window.rect.translated(-origin);
    const std::string id = pid == 0 ? std::string() : ApplicationIdOfProcess(pid);
    const bool altTab = IsAltTabWindow(window.client);
    if (!id.empty() && configured.count(id) != 0 && !IsShellWindow(window.client)) {
      const bool hidden = revealed.count(id) == 0;
      // Must come before this window joins `covered`, or it would subtract itself. With an opaque
      // window over x 0 to 99 and a private one below it over x 50 to 149, only 100 to 149 is
      // added.
      if (hidden) hiddenRegion += QRegion(frame) - covered;
      // Pop-ups of a private application get no record, yet their area has already been added to
      // the region above.
      if (records && altTab) {
        records->push_back({static_cast<int64_t>(window.client), id, hidden, frame.x(),
                            frame.y(), frame.width(), frame.height()});
      }
    }
    // Anything see-through, click-through or not an ordinary application window covers nothing, so
    // private content beneath it stays in the region.
    if (altTab && !IsLayered(*x, window) && !IsClickThrough(*x, window.client)) {
      covered += frame;
    }
  }
  if (regions) {
    // A QRegion iterates as rectangles that do not overlap, even where private windows did.
    for (const QRect& rect : hiddenRegion) regions->push_back(rect);
  }
}

bool PrivateAppsRegistry::IsPointOverPrivateApp(int32_t x, int32_t y) const {
  // Avoids querying the server for every window when nothing is hidden.
  if (EffectivePrivateApps().empty()) return false;
  std::shared_ptr<X11Connection> connection = X11Connection::Shared();
  if (!connection) return false;
  const uint32_t own = static_cast<uint32_t>(getpid());
  for (const TopWindow& window : ViewableTopWindows(*connection)) {
    // Both sides are in root pixels, so the desktop origin is not subtracted here as it is in the
    // scan.
    if (!window.rect.contains(x, y)) continue;
    const xcb_window_t client = ClientOf(*connection, window.frame);
    // Our own click-through windows (the private-window outline, the overlays) lie over the
    // application without hiding it: the pointer is over what lies beneath them.
    if (ProcessOfWindow(client) == own && IsClickThrough(*connection, client)) continue;
    // From here the first window under the point decides. An ordinary application above a private
    // one gives false, and the search goes no deeper.
    if (IsShellWindow(client)) return false;
    const std::string id = ApplicationIdOfWindow(client);
    return !id.empty() && EffectivePrivateApps().count(id) != 0;
  }
  return false;
}

std::string ForegroundApplicationId() {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x) return {};
  const std::optional<std::vector<uint32_t>> active =
      ReadProperty32(*x, x->Root(), x->Atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 1);
  // The window manager may publish None when no window is active.
  if (!active || active->empty() || (*active)[0] == XCB_NONE) return {};
  const int64_t window = (*active)[0];
  if (IsShellWindow(window)) return {};
  return ApplicationIdOfWindow(window);
}
