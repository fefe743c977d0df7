#pragma once

// What the overlays' tests share: a display of their own with the application on it, the X
// server's view of a window, and pixels.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QString>

#include <gtest/gtest.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include "common/platform/x11/x11-connection.h"
#include "support/private-display.h"
#include "support/process-events.h"
#include "support/widget-app.h"

namespace overlaystest {

using testsupport::App;

// A private X server (openbox unless asked otherwise) and the application on it.
class DisplayTest : public ::testing::Test {
 protected:
  bool StartDisplay(testsupport::PrivateDisplay::Options options = {}) {
    options.exportDisplay = true;
    if (!display_.Start(options)) return false;
    App();
    return true;
  }

  testsupport::PrivateDisplay display_;
};

// One DrawingOperationSignal as received.
struct Report {
  QString token;
  QString operation;
  QPointF position;
  double width = 0;
  QColor color;
};

inline int Alpha(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)); }

// Monitor 1 at (0, 0), 1920 × 1080, ratio 1 and primary; monitor 2 at (1920, 0), 1920 × 1080,
// ratio `second` (Qt's per-screen factors).
inline bool StartTwoMonitors(testsupport::PrivateDisplay& display, double second = 1.5,
                             bool compositor = false) {
  setenv("QT_SCREEN_SCALE_FACTORS", ("1;" + std::to_string(second)).c_str(), 1);
  if (!display.Start({.monitors = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 1080)},
                      .compositor = compositor,
                      .exportDisplay = true})) {
    return false;
  }
  App();
  return QGuiApplication::screens().size() == 2;
}

// "Absolute upper-left X/Y" of xwininfo for the window, or (-100000, -100000).
inline QPoint XwininfoTopLeft(const testsupport::PrivateDisplay& display, WId window) {
  const std::string text = display.Run("xwininfo -id " + std::to_string(window));
  auto read = [&text](const std::string& key) {
    const size_t at = text.find(key);
    return at == std::string::npos ? -100000 : std::atoi(text.c_str() + at + key.size());
  };
  return QPoint(read("Absolute upper-left X:"), read("Absolute upper-left Y:"));
}

// The window's rectangle in root pixels as the server has it; empty when it is gone.
inline QRect ServerGeometry(uint32_t window) {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x) return {};
  XcbReply<xcb_get_geometry_reply_t> g(
      xcb_get_geometry_reply(x->Get(), xcb_get_geometry(x->Get(), window), nullptr));
  XcbReply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
      x->Get(), xcb_translate_coordinates(x->Get(), window, x->Root(), 0, 0), nullptr));
  if (!g || !origin) return {};
  return QRect(origin->dst_x, origin->dst_y, g->width, g->height);
}

inline bool OverrideRedirect(uint32_t window) {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  XcbReply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(
      x->Get(), xcb_get_window_attributes(x->Get(), window), nullptr));
  return a && a->override_redirect;
}

inline bool EmptyInputShape(uint32_t window) {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  XcbReply<xcb_shape_get_rectangles_reply_t> input(xcb_shape_get_rectangles_reply(
      x->Get(), xcb_shape_get_rectangles(x->Get(), window, XCB_SHAPE_SK_INPUT), nullptr));
  return input && input->rectangles_len == 0;
}

}  // namespace overlaystest
