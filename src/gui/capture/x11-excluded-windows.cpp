/*
 * Keeps the root's children in stacking order, lowest first, and uses that list to cover excluded
 * windows in a captured frame. Refresh scans the server when the list is stale; between scans
 * HandleEvent patches it from notices, or marks it stale when a notice is not enough.
 * PaintOverExcludedWindows takes the list as it stands, so a Refresh belongs before it. It
 * replaces each shown piece of an excluded window with the wallpaper and then the other windows'
 * pixmaps, lowest first.
 */
#include "gui/capture/x11-excluded-windows.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <vector>

#include <xcb/composite.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include "common/foundation/log-message.h"
#include "common/platform/x11/x11-connection.h"
#include "gui/capture/x11-image-reader.h"

namespace {

// A rectangle in root pixels whose right and bottom lie one past the last pixel. Boxes that do not
// meet intersect to a reversed one: 0..10 with 20..30 gives left 20 and right 10. Callers
// therefore test Empty before they work out a size, which would otherwise wrap to a huge unsigned
// number.
struct Box {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return right <= left || bottom <= top; }
  Box Intersect(const Box& o) const {
    return Box{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
               std::min(bottom, o.bottom)};
  }
};

// A missing property, an empty one and a first value of 0 all count as unmarked. The call uses up
// the cookie's reply, so it is made once per cookie.
bool Marked(X11Connection& x, xcb_get_property_cookie_t cookie) {
  auto values = TakeProperty32(x, cookie);
  return values && !values->empty() && (*values)[0] != 0;
}

Box BoxOf(const TrackedWindow& w) { return Box{w.left, w.top, w.right, w.bottom}; }

// Source over destination, both premultiplied 32-bit pixels.
void BlendRow(uint8_t* destination, const uint8_t* source, int pixels) {
  for (int i = 0; i < pixels; ++i, destination += 4, source += 4) {
    const uint32_t a = source[3];
    if (a == 0) continue;
    if (a == 255) {
      std::memcpy(destination, source, 4);
      continue;
    }
    for (int k = 0; k < 3; ++k) {
      // The source is already multiplied by its alpha, so only the destination is scaled; the 127
      // rounds to the nearest. Source 100 with alpha 128 over 200 gives 100 + (200 * 127 + 127) /
      // 255 = 200. The destination's fourth byte is left as it was.
      destination[k] = static_cast<uint8_t>(source[k] + (destination[k] * (255 - a) + 127) / 255);
    }
  }
}

// The root's own picture under every window: the wallpaper pixmap that desktop tools publish
// (_XROOTPMAP_ID), black where there is none.
void PaintBackground(X11Connection& x, X11ImageReader& reader, const Box& region,
                     const RootRect& area, uint8_t* frame, size_t stride) {
  const size_t width = static_cast<size_t>(region.right - region.left);
  for (int32_t y = region.top; y < region.bottom; ++y) {
    uint8_t* row = frame + stride * static_cast<size_t>(y - area.y) +
                   static_cast<size_t>(region.left - area.x) * 4;
    // Black goes down first, so each early return below, and any part the wallpaper does not
    // reach, leaves the region black instead of showing the excluded window.
    std::memset(row, 0, width * 4);
  }
  auto wallpaper = ReadProperty32(x, x.Root(), x.Atom("_XROOTPMAP_ID"), XCB_ATOM_PIXMAP, 1);
  if (!wallpaper || wallpaper->empty() || (*wallpaper)[0] == XCB_NONE) return;
  const xcb_pixmap_t pixmap = (*wallpaper)[0];
  XcbReply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(x.Get(), xcb_get_geometry(x.Get(), pixmap), nullptr));
  // The copy below moves four bytes per pixel, which pixmaps of a smaller depth do not have.
  if (!geometry || geometry->depth < 24) return;
  // The pixmap's corner is taken as the root's corner, so root coordinates serve as pixmap
  // coordinates once they are clipped to its size.
  const Box part = region.Intersect(Box{0, 0, geometry->width, geometry->height});
  if (part.Empty()) return;
  const auto w = static_cast<uint16_t>(part.right - part.left);
  const auto h = static_cast<uint16_t>(part.bottom - part.top);
  const uint8_t* pixels = reader.ReadToScratch(pixmap, static_cast<int16_t>(part.left),
                                               static_cast<int16_t>(part.top), w, h);
  if (!pixels) return;
  // Scratch rows are packed at w * 4 bytes while frame rows lie `stride` apart, hence a copy per
  // row.
  for (uint16_t r = 0; r < h; ++r) {
    std::memcpy(frame + stride * static_cast<size_t>(part.top - area.y + r) +
                    static_cast<size_t>(part.left - area.x) * 4,
                pixels + static_cast<size_t>(w) * 4 * r, static_cast<size_t>(w) * 4);
  }
}

// Asks for the window's bounding shape; without SHAPE every window shows its whole box.
std::optional<xcb_shape_get_rectangles_cookie_t> AskShape(X11Connection& x,
                                                          const TrackedWindow& window) {
  if (!x.Extensions().shape) return std::nullopt;
  return xcb_shape_get_rectangles(x.Get(), window.id, XCB_SHAPE_SK_BOUNDING);
}

// What the window shows, in root pixels: its bounding shape, which the server gives as the
// whole box when the window has none of its own; nothing when it is gone.
std::vector<Box> TakeShape(X11Connection& x, const TrackedWindow& window,
                           const std::optional<xcb_shape_get_rectangles_cookie_t>& cookie) {
  // No cookie means SHAPE is absent, which differs from a failed reply: the first shows the whole
  // box, the second shows nothing.
  if (!cookie) return {BoxOf(window)};
  XcbReply<xcb_shape_get_rectangles_reply_t> reply(
      xcb_shape_get_rectangles_reply(x.Get(), *cookie, nullptr));
  if (!reply) return {};
  const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(reply.get());
  const int count = xcb_shape_get_rectangles_rectangles_length(reply.get());
  // Shape rectangles count from the window's inner corner, inside the border, while the tracked
  // box starts at the outer one. For a window at left 100 with a border of 2, a rectangle starting
  // at -2 lands at 100.
  const int32_t originX = window.left + window.border;
  const int32_t originY = window.top + window.border;
  std::vector<Box> boxes;
  for (int i = 0; i < count; ++i) {
    const Box box = Box{originX + rects[i].x, originY + rects[i].y,
                        originX + rects[i].x + rects[i].width,
                        originY + rects[i].y + rects[i].height}
                        .Intersect(BoxOf(window));
    // A shape may reach outside its window, where the window shows nothing; such parts are clipped
    // off or dropped.
    if (!box.Empty()) boxes.push_back(box);
  }
  return boxes;
}

// Paints the window's pixmap over `part` of the frame, but only where its shape lets it show.
void PaintWindow(X11Connection& x, X11ImageReader& reader, const TrackedWindow& window,
                 const std::vector<Box>& shape, const Box& part, const RootRect& area,
                 uint8_t* frame, size_t stride) {
  xcb_connection_t* c = x.Get();
  const xcb_pixmap_t pixmap = xcb_generate_id(c);
  // Composite gives a name to the window's off-screen picture, which holds the window's own
  // content even where others cover it. The checked request waits for the server's answer, so a
  // failure is known before the pixmap is read.
  XcbReply<xcb_generic_error_t> error(
      xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, window.id, pixmap)));
  if (error) return;  // gone or not redirected: nothing to paint
  const auto w = static_cast<uint16_t>(part.right - part.left);
  const auto h = static_cast<uint16_t>(part.bottom - part.top);
  // The pixmap includes the border, so its corner matches the outer corner in window.left and
  // window.top.
  const uint8_t* pixels =
      reader.ReadToScratch(pixmap, static_cast<int16_t>(part.left - window.left),
                           static_cast<int16_t>(part.top - window.top), w, h);
  for (const Box& visible : shape) {
    const Box piece = visible.Intersect(part);
    // A failed read skips the painting here rather than returning early, so the pixmap is still
    // freed below.
    if (!pixels || piece.Empty()) continue;
    const auto width = static_cast<size_t>(piece.right - piece.left);
    for (int32_t y = piece.top; y < piece.bottom; ++y) {
      uint8_t* destination = frame + stride * static_cast<size_t>(y - area.y) +
                             static_cast<size_t>(piece.left - area.x) * 4;
      // The scratch picture starts at the corner of `part`, not of the window, so the offsets are
      // taken from there.
      const uint8_t* source = pixels + static_cast<size_t>(w) * 4 * (y - part.top) +
                              static_cast<size_t>(piece.left - part.left) * 4;
      // Only 32-bit windows carry alpha; the fourth byte of a 24-bit window is no opacity and must
      // not be blended with.
      if (window.depth == 32) {
        BlendRow(destination, source, static_cast<int>(width));
      } else {
        std::memcpy(destination, source, width * 4);
      }
    }
  }
  xcb_free_pixmap(c, pixmap);
}

}  // namespace

ExcludedWindowTracker::ExcludedWindowTracker(X11Connection& x)
    : x_(x),
      mark_(x.Atom(kExcludeFromCaptureProperty)),
      clientList_(x.Atom("_NET_CLIENT_LIST")) {}

// The pointer goes bad once windows_ gains or loses an element, so callers finish with it before
// they restack.
TrackedWindow* ExcludedWindowTracker::Find(xcb_window_t id) {
  for (TrackedWindow& w : windows_) {
    if (w.id == id) return &w;
  }
  return nullptr;
}

// Moves a window to just over `above`, the sibling right beneath it, or to the bottom when there
// is none. With windows 1, 2, 3 from the bottom, putting 1 above 3 first leaves 2, 3 and then
// gives 2, 3, 1.
void ExcludedWindowTracker::Restack(xcb_window_t id, xcb_window_t above) {
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [id](const TrackedWindow& w) { return w.id == id; });
  if (it == windows_.end()) {
    stale_ = true;
    return;
  }
  // Copied out because the erase ends the element's life; the sibling is looked up afterwards,
  // since the erase shifts the positions.
  const TrackedWindow moved = *it;
  windows_.erase(it);
  if (above == XCB_NONE) {
    windows_.insert(windows_.begin(), moved);
    return;
  }
  auto sibling = std::find_if(windows_.begin(), windows_.end(),
                              [above](const TrackedWindow& w) { return w.id == above; });
  // The right place is unknown, so the window goes on top for now and the next Refresh reads the
  // true order.
  if (sibling == windows_.end()) {
    windows_.push_back(moved);
    stale_ = true;
    return;
  }
  windows_.insert(sibling + 1, moved);
}

// Patches the list from one notice. The sequence test takes a signed difference, so it still holds
// when the 32-bit counter wraps: event 5 against a scan at 4294967294 gives 7, which is later.
void ExcludedWindowTracker::HandleEvent(const xcb_generic_event_t& event) {
  if (stale_) return;  // read again anyway
  // Sequence numbers count up from the scan; an event from before it is already in the list.
  if (static_cast<int32_t>(event.full_sequence - scannedSequence_) < 0) return;
  const xcb_window_t root = x_.Root();
  switch (event.response_type & 0x7F) {
    case XCB_CONFIGURE_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
      // A window can report its own changes as well; only notices delivered through the root speak
      // of the root's children.
      if (e.event != root) return;
      TrackedWindow* w = Find(e.window);
      if (!w) {
        stale_ = true;
        return;
      }
      w->left = e.x;
      w->top = e.y;
      // The reported width leaves out the border, which stands on both sides: x 10, width 100 and
      // border 2 give right 114. Refresh reckons the same way, and the two must agree.
      w->right = e.x + e.width + 2 * e.border_width;
      w->bottom = e.y + e.height + 2 * e.border_width;
      w->border = e.border_width;
      // Comes last, because it moves the element that `w` points to.
      Restack(e.window, e.above_sibling);
      return;
    }
    case XCB_MAP_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_map_notify_event_t&>(event);
      if (e.event != root) return;
      if (TrackedWindow* w = Find(e.window)) {
        w->mapped = true;
      } else {
        // An unknown window that appears may need painting or hiding, so the list is read again;
        // an unknown one that is unmapped, below, changes nothing.
        stale_ = true;
      }
      return;
    }
    case XCB_UNMAP_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_unmap_notify_event_t&>(event);
      if (e.event != root) return;
      if (TrackedWindow* w = Find(e.window)) w->mapped = false;
      return;
    }
    case XCB_DESTROY_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
      if (e.event != root) return;
      windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                    [&](const TrackedWindow& w) { return w.id == e.window; }),
                     windows_.end());
      return;
    }
    // These change which children there are, their order or their place. They are not patched in;
    // the whole list is read again.
    case XCB_CREATE_NOTIFY:
    case XCB_REPARENT_NOTIFY:
    case XCB_CIRCULATE_NOTIFY:
    case XCB_GRAVITY_NOTIFY:
      stale_ = true;
      return;
    case XCB_PROPERTY_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_property_notify_event_t&>(event);
      // The mark counts on any watched window. A new client list matters because its windows have
      // to be watched and asked for the mark as well.
      if (e.atom == mark_ || (e.window == root && e.atom == clientList_)) stale_ = true;
      return;
    }
    default:
      return;
  }
}

// Undoes the property selections that Refresh made on single windows and forgets the list, so the
// next Refresh starts from a full scan.
void ExcludedWindowTracker::Stop() {
  const uint32_t none = 0;
  // Unchecked: a window gone meanwhile answers with an error event, which nobody needs.
  for (xcb_window_t w : watched_) xcb_change_window_attributes(x_.Get(), w, XCB_CW_EVENT_MASK, &none);
  watched_.clear();
  windows_.clear();
  anyExcluded_ = false;
  stale_ = true;
}

// Requests for all windows go out before the first of their replies is awaited, so a scan costs a
// few round trips rather than several per window.
void ExcludedWindowTracker::Refresh() {
  if (!stale_ || mark_ == XCB_NONE) return;
  xcb_connection_t* c = x_.Get();
  const xcb_query_tree_cookie_t treeCookie = xcb_query_tree(c, x_.Root());
  // Marks the moment of the scan for HandleEvent. Changes made while the later requests run carry
  // this number or a higher one, so they are still applied; they bring whole new values, so
  // applying one that the scan already saw does no harm.
  scannedSequence_ = treeCookie.sequence;
  const auto clientsCookie = RequestProperty32(x_, x_.Root(), clientList_, XCB_ATOM_WINDOW);
  XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, treeCookie, nullptr));
  auto clients = TakeProperty32(x_, clientsCookie);
  if (!tree) return;  // stays stale: the next grab tries again
  const xcb_window_t* ids = xcb_query_tree_children(tree.get());
  const std::vector<xcb_window_t> children(ids, ids + xcb_query_tree_children_length(tree.get()));
  // Without a client list only the root's own children are checked for the mark.
  if (!clients) clients.emplace();

  // Told of changes first, then asked: a mark set in between is not missed.
  const uint32_t propertyMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  // Added to the earlier scans' windows instead of replacing them, since those may still have the
  // selection and Stop must reach them. The sort brings equal ids together for unique: children 3,
  // 1 and clients 3, 7 become 1, 3, 7.
  watched_.insert(watched_.end(), children.begin(), children.end());
  watched_.insert(watched_.end(), clients->begin(), clients->end());
  std::sort(watched_.begin(), watched_.end());
  watched_.erase(std::unique(watched_.begin(), watched_.end()), watched_.end());
  std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
  std::vector<xcb_get_geometry_cookie_t> geometryCookies;
  std::vector<xcb_get_property_cookie_t> childMarks;
  std::vector<xcb_get_property_cookie_t> clientMarks;
  for (xcb_window_t child : children) {
    xcb_change_window_attributes(c, child, XCB_CW_EVENT_MASK, &propertyMask);
    attributeCookies.push_back(xcb_get_window_attributes(c, child));
    geometryCookies.push_back(xcb_get_geometry(c, child));
    childMarks.push_back(RequestProperty32(x_, child, mark_, XCB_ATOM_CARDINAL, 1));
  }
  for (uint32_t client : *clients) {
    xcb_change_window_attributes(c, client, XCB_CW_EVENT_MASK, &propertyMask);
    clientMarks.push_back(RequestProperty32(x_, client, mark_, XCB_ATOM_CARDINAL, 1));
  }

  std::vector<TrackedWindow> windows;
  windows.reserve(children.size());
  for (size_t i = 0; i < children.size(); ++i) {
    XcbReply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c, attributeCookies[i], nullptr));
    XcbReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, geometryCookies[i], nullptr));
    // Taken before the test below, so a vanished window leaves no unread reply on the connection.
    const bool marked = Marked(x_, childMarks[i]);
    if (!a || !g) continue;  // gone meanwhile
    TrackedWindow w;
    w.id = children[i];
    w.left = g->x;
    w.top = g->y;
    w.right = g->x + g->width + 2 * g->border_width;
    w.bottom = g->y + g->height + 2 * g->border_width;
    w.border = g->border_width;
    w.depth = g->depth;
    w.mapped = a->map_state == XCB_MAP_STATE_VIEWABLE;
    w.inputOutput = a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
    w.excluded = marked;
    windows.push_back(w);
  }
  std::vector<xcb_window_t> markedClients;
  for (size_t i = 0; i < clientMarks.size(); ++i) {
    if (Marked(x_, clientMarks[i])) markedClients.push_back((*clients)[i]);
  }
  // The new list goes in before the loop below, because Find searches windows_.
  windows_ = std::move(windows);
  stale_ = false;
  for (xcb_window_t client : markedClients) {
    // A window manager usually puts a client inside a frame window of its own. The mark stands on
    // the client, but the list holds the root's children, so it is carried up to the one that
    // contains the client.
    const xcb_window_t top = TopLevelAncestor(x_, client);
    if (TrackedWindow* w = top != XCB_NONE ? Find(top) : nullptr) w->excluded = true;
  }
  anyExcluded_ = std::any_of(windows_.begin(), windows_.end(),
                             [](const TrackedWindow& w) { return w.excluded; });
}

// Returns false when there are excluded windows that it has no means to cover, in which case the
// frame is untouched. The first byte of `frame` is the top left pixel of `area`, and all offsets
// count from there.
bool PaintOverExcludedWindows(X11Connection& x, X11ImageReader& reader, bool redirected,
                              const ExcludedWindowTracker& tracker, const RootRect& area,
                              uint8_t* frame, size_t stride) {
  if (!tracker.Any()) return true;
  if (!redirected) {
    static std::atomic<bool> logged{false};
    // The exchange lets just one caller log this, even when several threads arrive together.
    if (!logged.exchange(true)) {
      VLOG(kLogError) << "X11CaptureEngine: windows excluded from capture cannot be painted "
                         "over without the Composite extension";
    }
    return false;
  }
  const std::vector<TrackedWindow>& windows = tracker.Windows();
  const Box bounds{area.x, area.y, area.x + area.width, area.y + area.height};
  auto paintable = [](const TrackedWindow& w) { return w.mapped && w.inputOutput; };
  // The excluded windows in the frame and the others that lie over their places (only 24- and
  // 32-bit windows share the frame's pixel layout); their shapes are asked in one go.
  std::vector<bool> involved(windows.size(), false);
  for (const TrackedWindow& hidden : windows) {
    if (!hidden.excluded || !paintable(hidden)) continue;
    const Box region = BoxOf(hidden).Intersect(bounds);
    if (region.Empty()) continue;
    for (size_t i = 0; i < windows.size(); ++i) {
      const TrackedWindow& w = windows[i];
      // Other excluded windows are no painters, or one hidden window would bring another back.
      // Windows beneath the hidden one do count, since they show once it is taken away.
      const bool painter = !w.excluded && paintable(w) && (w.depth == 24 || w.depth == 32);
      if (&w == &hidden || (painter && !BoxOf(w).Intersect(region).Empty())) involved[i] = true;
    }
  }
  std::vector<std::optional<xcb_shape_get_rectangles_cookie_t>> cookies(windows.size());
  for (size_t i = 0; i < windows.size(); ++i) {
    if (involved[i]) cookies[i] = AskShape(x, windows[i]);
  }
  std::vector<std::vector<Box>> shapes(windows.size());
  for (size_t i = 0; i < windows.size(); ++i) {
    if (involved[i]) shapes[i] = TakeShape(x, windows[i], cookies[i]);
  }
  // For an excluded window at 100..300 with a plain one at 200..400, the region is 100..300 and
  // the plain window's part 200..300; 100..200 keeps the wallpaper unless something else lies
  // there.
  for (size_t h = 0; h < windows.size(); ++h) {
    if (!involved[h] || !windows[h].excluded) continue;
    for (const Box& shown : shapes[h]) {
      const Box region = shown.Intersect(bounds);
      if (region.Empty()) continue;
      // Wipes the region before any blending, so a place shared by two excluded windows is built
      // anew the second time and translucent windows are not blended in twice.
      PaintBackground(x, reader, region, area, frame, stride);
      // List order is stacking order, so higher windows overwrite lower ones as they do on the
      // screen.
      for (size_t i = 0; i < windows.size(); ++i) {
        if (!involved[i] || windows[i].excluded) continue;
        const Box part = BoxOf(windows[i]).Intersect(region);
        if (!part.Empty()) PaintWindow(x, reader, windows[i], shapes[i], part, area, frame, stride);
      }
    }
  }
  return true;
}
