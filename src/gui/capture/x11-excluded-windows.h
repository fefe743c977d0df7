#pragma once

#include <cstddef>
#include <cstdint>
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

// A child of the root as the tracker knows it; its box includes the border.
struct TrackedWindow {
  xcb_window_t id = XCB_NONE;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t border = 0;  // its shape is given from the corner inside the border
  uint8_t depth = 0;
  bool mapped = false;
  bool inputOutput = false;
  bool excluded = false;
};

// The top-level windows bottom to top, and which of them are marked
// _VELNOR_EXCLUDE_FROM_CAPTURE, kept from the events of the connection it is given: the root's
// SubstructureNotify and PropertyNotify, and PropertyNotify on every top-level window and
// managed client. The mark sits on the window itself when it is unmanaged (overlays) and on the
// client inside the window manager's frame otherwise. Moves, restacking and mapping are applied
// as they arrive; anything else (a window created, reparented, marked, a new client) makes the
// list stale, and Refresh reads it again in one batch. Not thread-safe: its owner serialises it.
class ExcludedWindowTracker {
 public:
  explicit ExcludedWindowTracker(X11Connection& x);
  ExcludedWindowTracker(const ExcludedWindowTracker&) = delete;
  ExcludedWindowTracker& operator=(const ExcludedWindowTracker&) = delete;

  // The root's event mask the tracker needs; its owner selects it (with its own bits).
  static constexpr uint32_t kRootEventMask =
      XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
  // Stops the events on the windows it watches (the root's are its owner's) and forgets them:
  // a connection nobody reads must not pile them up.
  void Stop();

  // Every event of the connection passes here, in the order it arrived.
  void HandleEvent(const xcb_generic_event_t& event);
  // Reads the windows again when an event made the list stale: round trips only then.
  void Refresh();
  void Invalidate() { stale_ = true; }
  bool Any() const { return anyExcluded_; }
  const std::vector<TrackedWindow>& Windows() const { return windows_; }

 private:
  TrackedWindow* Find(xcb_window_t id);
  void Restack(xcb_window_t id, xcb_window_t above);

  X11Connection& x_;
  xcb_atom_t mark_ = XCB_NONE;
  xcb_atom_t clientList_ = XCB_NONE;
  std::vector<TrackedWindow> windows_;
  std::vector<xcb_window_t> watched_;  // windows whose property changes we asked for
  bool stale_ = true;
  bool anyExcluded_ = false;
  // Events older than the last scan are already in it.
  uint32_t scannedSequence_ = 0;
};

// Windows marked as excluded never appear in frames: the part of the frame under each one is
// painted again from the root background and every other top-level window, bottom to top, out
// of their Composite pixmaps (the top-level windows are redirected automatically, so the
// screen itself is unchanged). Only what a window shows is taken from its pixmap: a shaped
// window (an overlay without a compositor) keeps, outside its shape, whatever the pixmap was
// made with, such as the screen beneath it at the time. `frame` holds the pixels of `area`, rows `stride` bytes apart.
// Returns false when a marked window could not be painted over (no Composite); the frame then
// shows it, and that is logged once.
bool PaintOverExcludedWindows(X11Connection& x, X11ImageReader& reader, bool redirected,
                              const ExcludedWindowTracker& windows, const RootRect& area,
                              uint8_t* frame, size_t stride);

// The property that marks a window.
inline constexpr const char kExcludeFromCaptureProperty[] = "_VELNOR_EXCLUDE_FROM_CAPTURE";
