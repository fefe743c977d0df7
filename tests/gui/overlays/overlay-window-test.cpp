/*
 * Checks an overlay window by asking the X server for its state instead of trusting Qt's. An
 * overlay is shown, made click-through and half opaque, then raised over a second window; replies
 * fetched through the shared XCB connection are compared with what was asked.
 */
#include <memory>

#include <gtest/gtest.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <QWidget>

#include "common/platform/x11/x11-connection.h"
#include "gui/toolkit/overlay-window-linux.h"
#include "support/capture-test-support.h"
#include "support/private-display.h"
#include "support/process-events.h"
#include "support/widget-app.h"

namespace {

// The traits, as the X server holds them: override-redirect, an empty input shape, the
// opacity property, on top of a window mapped after it; and the compositor seen or not.
TEST(OverlayWindowTest, UnmanagedClickThroughOnTopWithItsOpacity) {
  // The display starts first with its name exported, so the application and the shared connection
  // come up after it.
  testsupport::PrivateDisplay display;
  ASSERT_TRUE(display.Start({.exportDisplay = true}));
  testsupport::App();
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  ASSERT_TRUE(x);
  EXPECT_FALSE(CompositingManagerRunning());

  QWidget overlay;
  overlaywindow::SetOverlayFlags(&overlay);
  overlay.setGeometry(10, 10, 200, 100);
  overlay.show();
  const xcb_window_t id = static_cast<xcb_window_t>(overlay.winId());
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return overlay.isVisible(); }));
  ASSERT_TRUE(overlaywindow::MakeClickThrough(overlay.winId()));
  overlaywindow::SetOpacityProperty(overlay.winId(), 0.5);

  // Covers the overlay's whole area and is mapped after it, so the stacking check depends on the
  // raise below.
  QWidget later;
  later.setGeometry(0, 0, 300, 300);
  later.show();
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return later.isVisible(); }));
  overlaywindow::RaiseToTop(overlay.winId());

  XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
      x->Get(), xcb_get_window_attributes(x->Get(), id), nullptr));
  ASSERT_TRUE(attributes);
  EXPECT_TRUE(attributes->override_redirect);

  // A window whose input shape was never set reports its default rectangle, so zero rectangles
  // means an empty shape was really applied.
  XcbReply<xcb_shape_get_rectangles_reply_t> input(xcb_shape_get_rectangles_reply(
      x->Get(), xcb_shape_get_rectangles(x->Get(), id, XCB_SHAPE_SK_INPUT), nullptr));
  ASSERT_TRUE(input);
  EXPECT_EQ(input->rectangles_len, 0);

  XcbReply<xcb_get_property_reply_t> opacity(xcb_get_property_reply(
      x->Get(),
      xcb_get_property(x->Get(), 0, id, x->Atom("_NET_WM_WINDOW_OPACITY"), XCB_ATOM_CARDINAL, 0,
                       1),
      nullptr));
  // An absent property still yields a reply, with length 0, so the four bytes are confirmed before
  // they are read.
  ASSERT_TRUE(opacity && xcb_get_property_value_length(opacity.get()) == 4);
  // Half of 0xFFFFFFFF is 2147483647.5, which rounds up to 0x80000000; truncating would give
  // 0x7FFFFFFF.
  EXPECT_EQ(*static_cast<uint32_t*>(xcb_get_property_value(opacity.get())), 0x80000000u);

  // Topmost among the root's children once the server has the restack.
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return capturetest::OnTopOfStack(id); }));
}

}  // namespace
