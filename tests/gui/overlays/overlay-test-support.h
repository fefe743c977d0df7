#pragma once

// What the overlays' tests share: the application object, the X server's view of a window, and
// screenshots saved into the build's screenshots folder.

#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QRect>
#include <QScreen>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include "common/platform/x11/x11-connection.h"

namespace overlaytest {

inline QApplication* App() {
  static int argc = 1;
  static char name[] = "overlays_tests";
  static char* argv[] = {name, nullptr};
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
  return new QApplication(argc, argv);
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

// The root window as it shows now.
inline QImage RootShot() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->grabWindow(0).toImage() : QImage();
}

inline bool SaveShot(const QImage& shot, const std::string& name) {
  const std::filesystem::path folder = VELNOR_SCREENSHOT_DIR;
  std::filesystem::create_directories(folder);
  return shot.save(QString::fromStdString((folder / name).string()), "PNG");
}

}  // namespace overlaytest
