/*
 * Fetches the cursor picture only when it is marked stale and otherwise answers from the last
 * result.
 */
#include "gui/capture/x11-cursor-cache.h"

#include <xcb/xfixes.h>

#include "common/platform/x11/x11-connection.h"

bool X11CursorCache::Refresh(xcb_connection_t* c) {
  if (!stale) return have;
  XcbReply<xcb_xfixes_get_cursor_image_reply_t> image(
      xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
  // The length is checked before pixels are copied. On failure stale stays set, so the next call
  // asks the server again.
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
