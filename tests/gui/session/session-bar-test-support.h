#pragma once

// The session bar's tests: the application on a private display of two monitors (3200 x 1080)
// with openbox, optionally a compositor.

#include <string>

#include <gtest/gtest.h>

#include <QApplication>

#include "gui/session/session-control-bar.h"
#include "support/private-display.h"
#include "support/widget-app.h"

namespace bartest {

inline const QRect kLeftMonitor(0, 0, 1920, 1080);
inline const QRect kRightMonitor(1920, 0, 1280, 1024);

// A bar as a derived bar makes it: themed once its own part is built.
class ThemedBar : public SessionControlBar {
 public:
  explicit ThemedBar(QWidget* parent = nullptr) : SessionControlBar(parent) { ApplyTheme(); }
};

class BarDisplayTest : public ::testing::Test {
 protected:
  bool StartDisplay(bool compositor = false) {
    if (QCoreApplication::instance()) {
      ADD_FAILURE() << "needs a display of its own: run this test in a process of its own";
      return false;
    }
    if (!display_.Start({.monitors = {kLeftMonitor, kRightMonitor},
                         .compositor = compositor,
                         .exportDisplay = true})) {
      return false;
    }
    return testsupport::App() != nullptr;
  }

  bool Xdo(const std::string& arguments) {
    return display_.Status("xdotool " + arguments + " >/dev/null 2>&1") == 0;
  }

  testsupport::PrivateDisplay display_;
};

}  // namespace bartest
