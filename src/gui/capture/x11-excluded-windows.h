#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include <xcb/xcb.h>

class X11Connection;
class X11ImageReader;

// A rectangle of the root window that a frame was read from.
struct RootRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// Finds the top-level windows marked _VELNOR_EXCLUDE_FROM_CAPTURE. The mark sits on the window
// itself when it is unmanaged (overlays) and on the client inside the window manager's frame
// otherwise. Its steps only send requests or take replies, so that a grab overlaps them with
// reading the screen.
class ExcludedWindowScan {
 public:
  ExcludedWindowScan() = default;
  ~ExcludedWindowScan();  // drops replies never taken
  ExcludedWindowScan(const ExcludedWindowScan&) = delete;
  ExcludedWindowScan& operator=(const ExcludedWindowScan&) = delete;

  void RequestWindows(X11Connection& x);  // the stacking list and the managed clients
  void RequestMarks(X11Connection& x);    // one mark request per window, all at once
  void CollectMarks(X11Connection& x);
  bool Any() const { return !excluded_.empty(); }
  const std::vector<xcb_window_t>& Stacking() const { return children_; }  // bottom to top
  bool IsExcluded(xcb_window_t topLevel) const { return excluded_.count(topLevel) != 0; }

 private:
  xcb_query_tree_cookie_t treeCookie_{};
  xcb_get_property_cookie_t clientsCookie_{};
  std::vector<xcb_window_t> children_;
  std::vector<uint32_t> clients_;
  std::vector<xcb_get_property_cookie_t> childMarks_;
  std::vector<xcb_get_property_cookie_t> clientMarks_;
  std::set<xcb_window_t> excluded_;
  bool requested_ = false;
  xcb_connection_t* connection_ = nullptr;
};

// Windows marked as excluded never appear in frames: the part of the frame under each one is
// painted again from the root background and every other top-level window, bottom to top, out
// of their Composite pixmaps (the top-level windows are redirected automatically, so the
// screen itself is unchanged). `frame` holds the pixels of `area`, rows `stride` bytes apart.
// Returns false when a marked window could not be painted over (no Composite); the frame then
// shows it, and that is logged once.
bool PaintOverExcludedWindows(X11Connection& x, X11ImageReader& reader, bool redirected,
                              const ExcludedWindowScan& scan, const RootRect& area,
                              uint8_t* frame, size_t stride);

// The property that marks a window.
inline constexpr const char kExcludeFromCaptureProperty[] = "_VELNOR_EXCLUDE_FROM_CAPTURE";
