#include "gui/capture/x11-excluded-windows.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <vector>

#include <xcb/composite.h>
#include <xcb/xcb.h>

#include "common/foundation/log-message.h"
#include "common/platform/x11/x11-connection.h"
#include "gui/capture/x11-image-reader.h"

namespace {

struct Box {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return right <= left || bottom <= top; }
  Box Intersect(const Box& o) const {
    return Box{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
               std::min(bottom, o.bottom)};
  }
};

struct TopLevel {
  xcb_window_t id = XCB_NONE;
  Box box;
  uint8_t depth = 0;
  bool paintable = false;  // mapped and drawn (not InputOnly)
  bool excluded = false;
};

bool Marked(X11Connection& x, xcb_get_property_cookie_t cookie) {
  auto values = TakeProperty32(x, cookie);
  return values && !values->empty() && (*values)[0] != 0;
}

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
    std::memset(row, 0, width * 4);
  }
  auto wallpaper = ReadProperty32(x, x.Root(), x.Atom("_XROOTPMAP_ID"), XCB_ATOM_PIXMAP, 1);
  if (!wallpaper || wallpaper->empty() || (*wallpaper)[0] == XCB_NONE) return;
  const xcb_pixmap_t pixmap = (*wallpaper)[0];
  XcbReply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(x.Get(), xcb_get_geometry(x.Get(), pixmap), nullptr));
  if (!geometry || geometry->depth < 24) return;
  const Box part = region.Intersect(Box{0, 0, geometry->width, geometry->height});
  if (part.Empty()) return;
  const auto w = static_cast<uint16_t>(part.right - part.left);
  const auto h = static_cast<uint16_t>(part.bottom - part.top);
  const uint8_t* pixels = reader.ReadToScratch(pixmap, static_cast<int16_t>(part.left),
                                               static_cast<int16_t>(part.top), w, h);
  if (!pixels) return;
  for (uint16_t r = 0; r < h; ++r) {
    std::memcpy(frame + stride * static_cast<size_t>(part.top - area.y + r) +
                    static_cast<size_t>(part.left - area.x) * 4,
                pixels + static_cast<size_t>(w) * 4 * r, static_cast<size_t>(w) * 4);
  }
}

void PaintWindow(X11Connection& x, X11ImageReader& reader, const TopLevel& window,
                 const Box& part, const RootRect& area, uint8_t* frame, size_t stride) {
  xcb_connection_t* c = x.Get();
  const xcb_pixmap_t pixmap = xcb_generate_id(c);
  XcbReply<xcb_generic_error_t> error(
      xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, window.id, pixmap)));
  if (error) return;  // gone or not redirected: nothing to paint
  const auto w = static_cast<uint16_t>(part.right - part.left);
  const auto h = static_cast<uint16_t>(part.bottom - part.top);
  const uint8_t* pixels =
      reader.ReadToScratch(pixmap, static_cast<int16_t>(part.left - window.box.left),
                           static_cast<int16_t>(part.top - window.box.top), w, h);
  if (pixels) {
    for (uint16_t r = 0; r < h; ++r) {
      uint8_t* destination = frame + stride * static_cast<size_t>(part.top - area.y + r) +
                             static_cast<size_t>(part.left - area.x) * 4;
      const uint8_t* source = pixels + static_cast<size_t>(w) * 4 * r;
      if (window.depth == 32) {
        BlendRow(destination, source, w);
      } else {
        std::memcpy(destination, source, static_cast<size_t>(w) * 4);
      }
    }
  }
  xcb_free_pixmap(c, pixmap);
}

}  // namespace

ExcludedWindowScan::~ExcludedWindowScan() {
  if (!connection_) return;
  if (requested_) {
    xcb_discard_reply(connection_, treeCookie_.sequence);
    xcb_discard_reply(connection_, clientsCookie_.sequence);
  }
  for (const auto& cookie : childMarks_) xcb_discard_reply(connection_, cookie.sequence);
  for (const auto& cookie : clientMarks_) xcb_discard_reply(connection_, cookie.sequence);
}

void ExcludedWindowScan::RequestWindows(X11Connection& x) {
  connection_ = x.Get();
  treeCookie_ = xcb_query_tree(x.Get(), x.Root());
  clientsCookie_ = RequestProperty32(x, x.Root(), x.Atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
  requested_ = true;
}

void ExcludedWindowScan::RequestMarks(X11Connection& x) {
  if (!requested_) return;
  requested_ = false;
  XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x.Get(), treeCookie_, nullptr));
  auto clients = TakeProperty32(x, clientsCookie_);
  const xcb_atom_t mark = x.Atom(kExcludeFromCaptureProperty);
  if (!tree || mark == XCB_NONE) return;
  const xcb_window_t* ids = xcb_query_tree_children(tree.get());
  children_.assign(ids, ids + xcb_query_tree_children_length(tree.get()));
  if (clients) clients_ = std::move(*clients);
  for (xcb_window_t child : children_) {
    childMarks_.push_back(RequestProperty32(x, child, mark, XCB_ATOM_CARDINAL, 1));
  }
  for (uint32_t client : clients_) {
    clientMarks_.push_back(RequestProperty32(x, client, mark, XCB_ATOM_CARDINAL, 1));
  }
}

void ExcludedWindowScan::CollectMarks(X11Connection& x) {
  for (size_t i = 0; i < childMarks_.size(); ++i) {
    if (Marked(x, childMarks_[i])) excluded_.insert(children_[i]);
  }
  for (size_t i = 0; i < clientMarks_.size(); ++i) {
    if (!Marked(x, clientMarks_[i])) continue;
    const xcb_window_t top = TopLevelAncestor(x, clients_[i]);
    if (top != XCB_NONE) excluded_.insert(top);
  }
  childMarks_.clear();
  clientMarks_.clear();
}

bool PaintOverExcludedWindows(X11Connection& x, X11ImageReader& reader, bool redirected,
                              const ExcludedWindowScan& scan, const RootRect& area,
                              uint8_t* frame, size_t stride) {
  if (!scan.Any()) return true;
  if (!redirected) {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) {
      VLOG(kLogError) << "X11CaptureEngine: windows excluded from capture cannot be painted "
                         "over without the Composite extension";
    }
    return false;
  }
  xcb_connection_t* c = x.Get();
  const std::vector<xcb_window_t>& children = scan.Stacking();
  std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
  std::vector<xcb_get_geometry_cookie_t> geometryCookies;
  for (xcb_window_t child : children) {
    attributeCookies.push_back(xcb_get_window_attributes(c, child));
    geometryCookies.push_back(xcb_get_geometry(c, child));
  }
  std::vector<TopLevel> windows;
  windows.reserve(children.size());
  for (size_t i = 0; i < children.size(); ++i) {
    XcbReply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c, attributeCookies[i], nullptr));
    XcbReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, geometryCookies[i], nullptr));
    if (!a || !g) continue;
    TopLevel window;
    window.id = children[i];
    window.box = Box{g->x, g->y, g->x + g->width + 2 * g->border_width,
                     g->y + g->height + 2 * g->border_width};
    window.depth = g->depth;
    window.paintable = a->map_state == XCB_MAP_STATE_VIEWABLE &&
                       a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
    window.excluded = scan.IsExcluded(children[i]);
    windows.push_back(window);
  }

  const Box bounds{area.x, area.y, area.x + area.width, area.y + area.height};
  for (const TopLevel& hidden : windows) {
    if (!hidden.excluded || !hidden.paintable) continue;
    const Box region = hidden.box.Intersect(bounds);
    if (region.Empty()) continue;
    PaintBackground(x, reader, region, area, frame, stride);
    for (const TopLevel& window : windows) {
      if (window.excluded || !window.paintable) continue;
      const Box part = window.box.Intersect(region);
      if (part.Empty()) continue;
      // Only 24- and 32-bit windows share the frame's pixel layout.
      if (window.depth != 24 && window.depth != 32) continue;
      PaintWindow(x, reader, window, part, area, frame, stride);
    }
  }
  return true;
}
