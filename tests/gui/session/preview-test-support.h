#pragma once

// Helpers of the tests of the camera menu, its preview source, the device button and the level
// meter: the application on a private display, the core stand-in, pixels and screenshots.

#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <json/value.h>

#include <QApplication>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "gui/toolkit/color-manager.h"
#include "support/child-process.h"
#include "support/core-standin.h"
#include "support/private-display.h"
#include "support/process-events.h"
#include "support/test-env.h"
#include "support/wait-for.h"
#include "support/widget-app.h"

namespace previewtest {

using namespace std::chrono_literals;

using testsupport::App;
using testsupport::SaveScreenshot;
using testsupport::ScreenShot;
using testsupport::WaitExposed;

// A private X server with openbox and the application on it, so that clicks and keys of
// xdotool reach only this test's windows.
class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::StartOwnDisplay(display_);
    if (IsSkipped() || HasFatalFailure()) return;
    App();
  }

  // The event loop runs while xdotool does: held up in a blocking call, the main thread can
  // handle the focus a popup's keyboard grab takes from its window long before the focus it
  // gives the popup, past Qt's 100 ms wait for the latter; the application then counts as
  // inactive and its popups are closed.
  bool Xdo(const std::string& arguments) {
    testsupport::ChildProcess xdotool;
    if (!xdotool.Start("/bin/sh", {"-c", "exec xdotool " + arguments + " >/dev/null 2>&1"},
                       display_.ChildOptions())) {
      return false;
    }
    testsupport::ProcessEventsUntil([&] { return !xdotool.Running(); }, 30s);
    return xdotool.Wait() == 0;
  }

  testsupport::PrivateDisplay display_;
};

// The preview camera of the core stand-in, as its control pipe reports it.
inline Json::Value PreviewStatus() {
  return testsupport::CoreControl(testsupport::CoreCommand("preview_camera_status"));
}

inline void ResetScheme(int scheme) {
  ColorManager* colors = ColorManager::Instance();
  if (colors->Scheme() != scheme) colors->SetScheme(scheme);
}

inline QImage Render(QWidget* widget) {
  return widget->grab().toImage();
}

// Colours compared with a little room for antialiasing and smooth scaling.
inline bool Near(const QColor& a, const QColor& b, int tolerance = 24) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace previewtest
