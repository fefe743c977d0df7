// Windows that appear while a share runs, over a window excluded from capture: an overlay (an
// unmarked override-redirect ARGB window that covers the screen, shaped to what it paints, as
// the participants' overlays are without a compositor) shows in the frames; the marked window
// never does, not even through what the overlay's picture held when the server made it.
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QPoint>
#include <QRect>
#include <QRegion>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include "common/platform/x11/x11-connection.h"
#include "support/grab-fixture.h"

namespace capturetest {
namespace {

// An override-redirect window of depth 32 over the whole screen on a connection of its own,
// without a background (the server starts its picture from the screen beneath, as for the
// toolkit's windows), showing only the rectangles it paints.
class ShapedOverlay {
 public:
  ~ShapedOverlay() {
    if (c_) xcb_disconnect(c_);
  }
  bool Create(int width, int height) {
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) return false;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    xcb_visualid_t visual = 0;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem && !visual;
         xcb_depth_next(&d)) {
      auto v = xcb_depth_visuals_iterator(d.data);
      if (d.data->depth == 32 && v.rem) visual = v.data->visual_id;
    }
    if (!visual) return false;
    const xcb_colormap_t colormap = xcb_generate_id(c_);
    xcb_create_colormap(c_, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual);
    window_ = xcb_generate_id(c_);
    const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 0, 1, colormap};
    xcb_create_window(c_, 32, window_, screen->root, 0, 0, static_cast<uint16_t>(width),
                      static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                      XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT |
                          XCB_CW_COLORMAP,
                      values);
    // Nothing shows until something is painted.
    xcb_shape_rectangles(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                         XCB_CLIP_ORDERING_UNSORTED, window_, 0, 0, 0, nullptr);
    xcb_map_window(c_, window_);
    XcbReply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window_), nullptr));
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
  }
  // Paints `area` in an opaque premultiplied ARGB colour and lets it show.
  void Paint(const QRect& area, uint32_t argb) {
    const xcb_rectangle_t box{static_cast<int16_t>(area.x()), static_cast<int16_t>(area.y()),
                              static_cast<uint16_t>(area.width()),
                              static_cast<uint16_t>(area.height())};
    xcb_shape_rectangles(c_, XCB_SHAPE_SO_UNION, XCB_SHAPE_SK_BOUNDING,
                         XCB_CLIP_ORDERING_UNSORTED, window_, 0, 0, 1, &box);
    const xcb_gcontext_t gc = xcb_generate_id(c_);
    xcb_create_gc(c_, gc, window_, XCB_GC_FOREGROUND, &argb);
    xcb_poly_fill_rectangle(c_, window_, gc, 1, &box);
    xcb_free_gc(c_, gc);
    XcbReply<xcb_get_input_focus_reply_t> sync(
        xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }

 private:
  xcb_connection_t* c_ = nullptr;
  xcb_window_t window_ = 0;
};

class OverlayWindowsTest : public BackendGrabFixture {};

TEST_P(OverlayWindowsTest, AnOverlayMadeAfterTheStartShowsAndTheMarkedWindowUnderItNever) {
  ASSERT_TRUE(StartDisplay(640, 480, true));
  ASSERT_TRUE(StartManager(GrabMode::kDesktop, 0));
  manager_->SetDrawCursor(false);
  ASSERT_EQ(core_.Grab().ok, 1);

  TestWindow::Options markedOptions;
  markedOptions.x = 200;
  markedOptions.y = 150;
  markedOptions.width = 240;
  markedOptions.height = 180;
  markedOptions.solid = 0x0000FF00;
  markedOptions.overrideRedirect = false;
  markedOptions.excluded = true;
  TestWindow marked;
  ASSERT_TRUE(marked.Create(markedOptions));
  ShapedOverlay overlay;
  ASSERT_TRUE(overlay.Create(640, 480));
  // A stroke across the marked window's left edge, half over it and half over the bare root.
  const QRect stroke(150, 220, 120, 20);
  overlay.Paint(stroke, 0xFFFF0000);
  const QRect marking = FrameOfWindow(display_, marked.Id());
  ASSERT_FALSE(marking.isEmpty());

  EXPECT_TRUE(GrabUntilMatch([&](const FrameView& frame) {
    FrameCheck check = CheckFrame(frame, stroke, Solid(0xFF0000));
    if (!check.Matches()) return check;
    // Where the marked window is and the stroke is not, the bare root (black).
    const QRegion bare = QRegion(marking) - QRegion(stroke);
    return CheckFrame(frame, marking, [&](int x, int y) {
      return bare.contains(QPoint(x, y)) ? std::optional<uint32_t>(0) : std::nullopt;
    });
  }));
}

VELNOR_FOR_EACH_BACKEND(OverlayWindowsTest);

}  // namespace
}  // namespace capturetest
