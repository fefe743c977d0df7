/*
 * Keeps three things a frame needs besides its pixels: the cursor's picture, the desktop's
 * resource text and the top-level windows. HandleEvent sends no request for the first two; it sets
 * their stale flags, and the requests go out when RefreshCursor or ScaleFactor is next called.
 * Listen comes first, since without the selected notices nothing would mark the kept values stale.
 * ReadDesktopScale takes the same path to the scale without a cache.
 */
#include "gui/capture/x11-desktop-watch.h"

#include <xcb/xfixes.h>

#include "common/platform/x11/x11-connection.h"
#include "gui/capture/frame-scaling.h"

namespace {

// Desktops keep many resources; the scale may stand far down the list.
constexpr uint32_t kResourcesMaxWords = 16384;

std::string ReadDesktopResources(X11Connection& x) {
  return ReadTextProperty(x, x.Root(), XCB_ATOM_RESOURCE_MANAGER, kResourcesMaxWords);
}

}  // namespace

// After a failed read the old pixels stay in the vector, so the result or `have` must be checked
// before they are used.
bool X11CursorCache::Refresh(xcb_connection_t* c) {
  if (!stale) return have;
  XcbReply<xcb_xfixes_get_cursor_image_reply_t> image(
      xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
  // The length counts pixels; a reply shorter than its own width times height would make the copy
  // below read past its end.
  if (!image ||
      xcb_xfixes_get_cursor_image_cursor_image_length(image.get()) < image->width * image->height) {
    have = false;
    return false;
  }
  const uint32_t* data = xcb_xfixes_get_cursor_image_cursor_image(image.get());
  pixels.assign(data, data + image->width * image->height);
  width = image->width;
  height = image->height;
  hotX = image->xhot;
  hotY = image->yhot;
  stale = false;
  have = true;
  return true;
}

X11DesktopWatch::X11DesktopWatch(X11Connection& x) : x_(x), windows_(x) {
  if (x_.Extensions().xfixes) {
    // The server hands out extension event numbers at run time, so a cursor notice is known only
    // by its offset from this base.
    xfixesFirstEvent_ = xcb_get_extension_data(x_.Get(), &xcb_xfixes_id)->first_event;
  }
}

void X11DesktopWatch::Listen(bool on) {
  xcb_connection_t* c = x_.Get();
  // The mask replaces this connection's whole selection on the root, so 0 drops all of it.
  const uint32_t mask = on ? ExcludedWindowTracker::kRootEventMask : 0;
  xcb_change_window_attributes(c, x_.Root(), XCB_CW_EVENT_MASK, &mask);
  if (xfixesFirstEvent_ != 0) {
    xcb_xfixes_select_cursor_input(c, x_.Root(),
                                   on ? XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR : 0);
  }
  if (!on) windows_.Stop();
  Invalidate();
}

void X11DesktopWatch::Invalidate() {
  windows_.Invalidate();
  cursor_.stale = true;
  resourcesStale_ = true;
}

void X11DesktopWatch::HandleEvent(const xcb_generic_event_t& event) {
  // The top bit only tells that another client sent the event; the type is in the lower seven.
  const uint8_t type = event.response_type & 0x7F;
  if (xfixesFirstEvent_ != 0 && type == xfixesFirstEvent_ + XCB_XFIXES_CURSOR_NOTIFY) {
    cursor_.stale = true;
    return;
  }
  if (type == XCB_PROPERTY_NOTIFY) {
    const auto& e = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    // No return here: the window tracker looks at property notices too.
    if (e.window == x_.Root() && e.atom == XCB_ATOM_RESOURCE_MANAGER) resourcesStale_ = true;
  }
  windows_.HandleEvent(event);
}

bool X11DesktopWatch::RefreshCursor() { return cursor_.Refresh(x_.Get()); }

double X11DesktopWatch::ScaleFactor(bool fullResolution) {
  if (fullResolution) return 1.0;
  if (resourcesStale_) {
    resources_ = ReadDesktopResources(x_);
    // Cleared whatever the read gave, so a missing resource is not asked for again at each frame.
    resourcesStale_ = false;
  }
  return ScaleFactorFromResources(resources_, fullResolution);
}

double ReadDesktopScale(X11Connection& x, bool fullResolution) {
  if (fullResolution) return 1.0;
  return ScaleFactorFromResources(ReadDesktopResources(x), fullResolution);
}
