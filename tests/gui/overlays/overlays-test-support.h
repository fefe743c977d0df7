#pragma once

#include <cstdlib>
#include <string>

#include <QApplication>
#include <QPoint>
#include <QScreen>
#include <QGuiApplication>
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QString>

#include <gtest/gtest.h>

#include "support/private-display.h"
#include "support/process-events.h"

namespace overlaystest {

// The widget application, bound to the display exported when it is first made.
inline QApplication* App() {
  static int argc = 1;
  static char name[] = "overlays_tests";
  static char* argv[] = {name, nullptr};
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
  return new QApplication(argc, argv);
}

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

}  // namespace overlaystest
