// What the grabber base asks of the window system on X11: the desktop scale, a shared window's
// placement, and whether other windows cover it.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include "common/foundation/log-message.h"
#include "common/platform/x11/x11-connection.h"
#include "common/platform/x11/x11-monitors.h"
#include "gui/capture/grabber.h"
#include "gui/capture/x11-desktop-watch.h"

namespace {

// The iconic value in the first field of WM_STATE; ReadWindowDescription treats a client in that
// state as minimised.
constexpr uint32_t kIconicState = 3;
// Half a second: a window counts as moving until its rectangle has stayed the same for this long.
constexpr int64_t kMovingNanoseconds = 500000000;

// A rectangle in root pixels, right and bottom exclusive.
struct Box {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  // Boxes that only share an edge do not intersect: one ending at right 100 and one starting at
  // left 100 have no pixel in common.
  bool Intersects(const Box& o) const {
    return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
  }
};

// X window ids are 32 bits wide and zero names no window, so this check must come before each cast
// to xcb_window_t.
bool ValidWindowId(int64_t window) { return window > 0 && window <= 0xFFFFFFFFLL; }

// The window's extended frame bounds: the client's rectangle grown by the frame extents that
// the window manager announces.
bool OuterBox(X11Connection& x, xcb_window_t window, Box* box) {
  xcb_connection_t* c = x.Get();
  // All the requests go out before the first reply is awaited, so their waits overlap instead of
  // adding up.
  auto geometryCookie = xcb_get_geometry(c, window);
  auto rootCookie = xcb_translate_coordinates(c, window, x.Root(), 0, 0);
  auto extentsCookie = RequestProperty32(x, window, x.Atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 4);
  XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookie, nullptr));
  XcbReply<xcb_translate_coordinates_reply_t> origin(
      xcb_translate_coordinates_reply(c, rootCookie, nullptr));
  // Taken before the failure check, so that an early return leaves no unclaimed reply on the
  // connection.
  auto extents = TakeProperty32(x, extentsCookie);
  if (!geometry || !origin) return false;
  uint32_t l = 0, r = 0, t = 0, b = 0;
  // Without a four-value property the extents stay zero and the box is the client's rectangle
  // alone. The order is left, right, top, bottom.
  if (extents && extents->size() == 4) {
    l = (*extents)[0];
    r = (*extents)[1];
    t = (*extents)[2];
    b = (*extents)[3];
  }
  // A client of 800x600 at (100, 50) with extents 4, 4, 24, 4 gives left 96, top 26, right 904,
  // bottom 654.
  box->left = origin->dst_x - static_cast<int32_t>(l);
  box->top = origin->dst_y - static_cast<int32_t>(t);
  box->right = origin->dst_x + geometry->width + static_cast<int32_t>(r);
  box->bottom = origin->dst_y + geometry->height + static_cast<int32_t>(b);
  return true;
}

bool HasProperty(X11Connection& x, xcb_window_t window, const char* name) {
  const xcb_atom_t atom = x.Atom(name);
  if (atom == XCB_NONE) return false;
  // A length of zero asks for the property's type only; an absent property answers with type None.
  XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      x.Get(), xcb_get_property(x.Get(), 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1),
      nullptr));
  return reply && reply->type != XCB_NONE;
}

// The managed client inside a top-level window (which may be the window manager's frame):
// the first window carrying WM_STATE, searched a few levels deep; the window itself otherwise.
xcb_window_t ClientOf(X11Connection& x, xcb_window_t topLevel, int depth = 0) {
  if (HasProperty(x, topLevel, "WM_STATE")) return topLevel;
  // The top-level window is depth 0, so windows down to depth 3 are tested and nothing below them
  // is queried.
  if (depth >= 3) return XCB_NONE;
  XcbReply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(x.Get(), xcb_query_tree(x.Get(), topLevel), nullptr));
  if (!tree) return XCB_NONE;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  // The server lists children bottom to top, so counting down looks at the topmost child first.
  for (int i = xcb_query_tree_children_length(tree.get()) - 1; i >= 0; --i) {
    const xcb_window_t found = ClientOf(x, children[i], depth + 1);
    if (found != XCB_NONE) return found;
  }
  // Only the outermost call falls back to the window itself. A nested call has to answer None, or
  // the first childless window would pass for the client and end the search among its siblings.
  return depth == 0 ? topLevel : XCB_NONE;
}

// Windows that take no input (an empty input shape) let clicks through: overlays.
bool IgnoresInput(X11Connection& x, xcb_window_t window) {
  // Without the shape extension, or when the request fails, the window is taken to accept input
  // and can still count as covering.
  if (!x.Extensions().shape) return false;
  XcbReply<xcb_shape_get_rectangles_reply_t> reply(xcb_shape_get_rectangles_reply(
      x.Get(), xcb_shape_get_rectangles(x.Get(), window, XCB_SHAPE_SK_INPUT), nullptr));
  return reply && reply->rectangles_len == 0;
}

bool IsDockOrDesktop(X11Connection& x, xcb_window_t window) {
  auto types = ReadProperty32(x, window, x.Atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 16);
  if (!types) return false;
  const xcb_atom_t dock = x.Atom("_NET_WM_WINDOW_TYPE_DOCK");
  const xcb_atom_t desktop = x.Atom("_NET_WM_WINDOW_TYPE_DESKTOP");
  return std::any_of(types->begin(), types->end(),
                     [&](uint32_t t) { return t == dock || t == desktop; });
}

std::string ClassName(X11Connection& x, xcb_window_t window) {
  std::string text = ReadTextProperty(x, window, XCB_ATOM_WM_CLASS);
  // WM_CLASS holds instance and class, each NUL-terminated; the class is the second.
  const size_t split = text.find('\0');
  if (split == std::string::npos) return text;
  // With "term\0Term\0" the split is at 4, the rest is "Term\0", and dropping the trailing NUL
  // leaves "Term".
  std::string cls = text.substr(split + 1);
  if (!cls.empty() && cls.back() == '\0') cls.pop_back();
  return cls;
}

// The steady clock keeps the movement timing unaffected by changes to the system time.
int64_t SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

double Grabber::MonitorScaleFactor(const SharableResourceDescription&, bool fullResolution) {
  if (fullResolution) return 1.0;
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x) return 1.0;
  return ReadDesktopScale(*x, fullResolution);
}

// On false, `minimised` tells the cases apart: true means the window is out of sight for now,
// false that it is gone, could not be read or could not be placed on a screen. The handle stays -1
// until the window is known to be viewable and its box has been read.
bool ReadWindowDescription(int64_t window, const DesktopGeometry& geometry,
                           WindowMovementTracker* tracker, SharableResourceDescription* d,
                           bool* minimised) {
  *minimised = false;
  d->handle = -1;
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x || !ValidWindowId(window)) return false;
  const auto w = static_cast<xcb_window_t>(window);
  xcb_connection_t* c = x->Get();

  auto attributesCookie = xcb_get_window_attributes(c, w);
  auto wmStateCookie = RequestProperty32(*x, w, x->Atom("WM_STATE"), x->Atom("WM_STATE"), 2);
  auto netStateCookie = RequestProperty32(*x, w, x->Atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32);
  XcbReply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(c, attributesCookie, nullptr));
  auto wmState = TakeProperty32(*x, wmStateCookie);
  auto netState = TakeProperty32(*x, netStateCookie);
  if (!attributes) return false;

  const xcb_atom_t hidden = x->Atom("_NET_WM_STATE_HIDDEN");
  // Either sign is enough: the iconic WM_STATE or the hidden atom in _NET_WM_STATE.
  const bool iconic = (wmState && !wmState->empty() && (*wmState)[0] == kIconicState) ||
                      (netState && std::find(netState->begin(), netState->end(), hidden) !=
                                       netState->end());
  // A mapped client whose frame is not (being restored, on another virtual desktop) is out
  // of sight for a while, like a minimised one; only a client that unmapped itself is gone.
  if (iconic || attributes->map_state == XCB_MAP_STATE_UNVIEWABLE) {
    *minimised = true;
    return false;
  }
  if (attributes->map_state != XCB_MAP_STATE_VIEWABLE) return false;

  Box outer;
  X11MonitorLayout layout;
  // The layout as the grabber's geometry has it: both from the same watch.
  std::shared_ptr<X11MonitorWatch> watch = X11MonitorWatch::Shared();
  if (!OuterBox(*x, w, &outer) || !watch || !watch->Layout(&layout)) return false;
  const int32_t ox = layout.originX();
  const int32_t oy = layout.originY();
  // From root pixels to pixels relative to the layout's origin: a left edge at 2020 with an origin
  // of 1920 becomes 100.
  AreaRect rect{outer.left - ox, outer.top - oy, outer.right - ox, outer.bottom - oy};

  // The outer corner is recorded before PlaceOnScreen can fail, so the placement is filled in even
  // when this function then returns false.
  d->is_placed = true;
  d->window_left = rect.left;
  d->window_top = rect.top;

  const int64_t now = SteadyNanoseconds();
  // A window seen for the first time is stored with changedAt 0, so being newly shared does not
  // count as a movement.
  if (tracker->window != window) {
    *tracker = WindowMovementTracker{window, rect, 0};
  } else if (!(tracker->rect == rect)) {
    tracker->rect = rect;
    tracker->changedAt = now;
  }
  d->is_moving = tracker->changedAt != 0 && now - tracker->changedAt < kMovingNanoseconds;

  // One pixel is trimmed from each side of the outer box: edges at 100 and 900 give left 101 and
  // width 899 - 101 = 798.
  d->left = rect.left + 1;
  d->top = rect.top + 1;
  d->width = (rect.right - 1) - d->left;
  d->height = (rect.bottom - 1) - d->top;
  d->handle = window;
  d->kind = ResourceKind::kWindow;
  d->left_on_desktop = d->left - geometry.x;
  d->top_on_desktop = d->top - geometry.y;
  if (!PlaceOnScreen(geometry, d)) return false;
  // A moving window is reported as covered without asking the server about its neighbours;
  // GrabberPushCapture then reads it through the basic engine.
  d->is_covered = d->is_moving || IsWindowOccluded(window);
  return true;
}

// Gives the untrimmed outer corner, the same point as window_left and window_top, without touching
// the movement tracker. The outputs are written only on success.
bool ReadWindowFrameOrigin(int64_t window, int32_t* x, int32_t* y) {
  std::shared_ptr<X11Connection> connection = X11Connection::Shared();
  std::shared_ptr<X11MonitorWatch> watch = X11MonitorWatch::Shared();
  if (!connection || !watch || !ValidWindowId(window)) return false;
  Box outer;
  X11MonitorLayout layout;
  if (!OuterBox(*connection, static_cast<xcb_window_t>(window), &outer) ||
      !watch->Layout(&layout)) {
    return false;
  }
  *x = outer.left - layout.originX();
  *y = outer.top - layout.originY();
  return true;
}

// Narrows down in two passes: a cheap one over the geometry of everything stacked above, then
// property queries for the overlapping windows only. Whenever the server gives no usable answer,
// the window counts as not covered.
bool IsWindowOccluded(int64_t window) {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x || !ValidWindowId(window)) return false;
  const auto w = static_cast<xcb_window_t>(window);
  xcb_connection_t* c = x->Get();
  const xcb_window_t frame = TopLevelAncestor(*x, w);
  if (frame == XCB_NONE || frame == x->Root()) return false;

  std::optional<std::vector<xcb_window_t>> stacked = StackedAbove(*x, frame);
  Box bounds;
  if (!stacked || !OuterBox(*x, w, &bounds)) return false;

  // Everything above the shared window, closest first; one round trip for all of them.
  std::vector<xcb_window_t> above(stacked->rbegin(), stacked->rend());
  std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
  std::vector<xcb_get_geometry_cookie_t> geometryCookies;
  for (xcb_window_t candidate : above) {
    attributeCookies.push_back(xcb_get_window_attributes(c, candidate));
    geometryCookies.push_back(xcb_get_geometry(c, candidate));
  }
  std::vector<xcb_window_t> overlapping;
  for (size_t i = 0; i < above.size(); ++i) {
    XcbReply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c, attributeCookies[i], nullptr));
    XcbReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, geometryCookies[i], nullptr));
    // A window may vanish between the stacking query and these replies, and input-only windows
    // have no pixels to cover anything with.
    if (!a || !g || a->map_state != XCB_MAP_STATE_VIEWABLE ||
        a->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) {
      continue;
    }
    // X geometry leaves the border out of the size: x 10, width 100 and border 2 give a right edge
    // of 114.
    const Box box{g->x, g->y, g->x + g->width + 2 * g->border_width,
                  g->y + g->height + 2 * g->border_width};
    if (box.Intersects(bounds)) overlapping.push_back(above[i]);
  }
  if (overlapping.empty()) return false;

  const uint32_t pid = WindowPid(*x, w);
  for (xcb_window_t candidate : overlapping) {
    const xcb_window_t client = ClientOf(*x, candidate);
    if (client == XCB_NONE) continue;
    if (IsDockOrDesktop(*x, client)) continue;
    // Our floating session bars are marked; they never count as covering the share.
    if (HasProperty(*x, client, "Velnor_floating_window") ||
        HasProperty(*x, candidate, "Velnor_floating_window")) {
      continue;
    }
    // The input shape may be set on the client or on the window around it, so both are asked.
    if (IgnoresInput(*x, client) || IgnoresInput(*x, candidate)) continue;
    // Windows of the sharing process itself, such as its dialogs, do not count. A pid of 0 means
    // unknown and must not match another unknown one.
    if (pid != 0 && WindowPid(*x, client) == pid) continue;
    VLOG(kLogVerbose) << "X11CaptureEngine: window class name " << ClassName(*x, client)
                      << " is occluding shared window with class name " << ClassName(*x, w);
    return true;
  }
  return false;
}
