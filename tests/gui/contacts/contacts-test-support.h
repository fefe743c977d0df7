#pragma once

// Helpers of the contacts widgets' tests: the application on an X display of the test's own
// (openbox, exported before the application exists), real keys and clicks through xdotool, and
// the modal boxes the invite page raises.

#include <string>

#include <gtest/gtest.h>

#include <QColor>
#include <QPoint>
#include <QString>

#include "support/private-display.h"
#include "support/widget-app.h"

class QWidget;

namespace contactstest {

using testsupport::App;

// The colour at (x, y) of the widget as drawn now, in its own coordinates.
QColor PixelAt(QWidget* widget, int x, int y);

// What a modal box showed before it was closed.
struct SeenBox {
  QString title;
  QString text;
  Qt::TextFormat format = Qt::AutoText;
  bool seen = false;
};

// A display of the test's own, for real input; the test's window is shown and activated on it.
class OwnDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override;
  bool Xdo(const std::string& arguments) const;
  // Moves the real pointer to the widget's point and clicks the left button, once the server
  // has the pointer there on the widget's own window.
  bool ClickAt(QWidget* widget, const QPoint& local) const;
  // Shows the window, waits until it is mapped, exposed and active.
  bool ShowActive(QWidget* window) const;
  // Once a modal box is up, records it into *seen and closes it with a real key press
  // (Return), as a user would.
  void CloseNextBoxWithKey(SeenBox* seen) const;

  testsupport::PrivateDisplay display_;
};

}  // namespace contactstest
