#pragma once

#include <cstdint>
#include <vector>

#include <xcb/xcb.h>

// The cursor's picture as XFixes last reported it, read again only after a cursor notice marks
// it stale: the capture paths draw it into frames without a request per frame.
struct X11CursorCache {
  bool stale = true;
  bool have = false;
  std::vector<uint32_t> pixels;  // premultiplied ARGB, row after row
  int32_t width = 0, height = 0, hotX = 0, hotY = 0;

  // Reads the picture again when stale; false without one (asked again next time).
  bool Refresh(xcb_connection_t* connection);
};
