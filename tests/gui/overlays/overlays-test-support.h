#pragma once

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QString>

#include <gtest/gtest.h>

#include "support/private-display.h"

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

}  // namespace overlaystest
