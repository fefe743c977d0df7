#pragma once

// Helpers of the tests of the camera menu, its preview source, the device button and the level
// meter: the application on a private display, the core stand-in, pixels and screenshots.

#include <chrono>
#include <filesystem>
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
#include "support/core-control.h"
#include "support/private-display.h"
#include "support/process-events.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace previewtest {

using namespace std::chrono_literals;

// The widget application, bound to the display exported when it is first made (once per
// process: ctest runs every test in a process of its own).
inline QApplication* App() {
  static int argc = 1;
  static char name[] = "session_ui_tests";
  static char* argv[] = {name, nullptr};
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
  return new QApplication(argc, argv);
}

// A private X server with openbox and the application on it, so that clicks and keys of
// xdotool reach only this test's windows.
class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QCoreApplication::instance()) {
      GTEST_SKIP() << "needs a display of its own: run this test in a process of its own";
    }
    ASSERT_TRUE(display_.Start({.exportDisplay = true}));
    App();
  }

  bool Xdo(const std::string& arguments) {
    return display_.Status("xdotool " + arguments + " >/dev/null 2>&1") == 0;
  }

  testsupport::PrivateDisplay display_;
};

// The core stand-in without velnor-gui, steered through its control pipe.
class Standin {
 public:
  ~Standin() { Stop(); }
  bool Start() {
    if (!core_.Start(testsupport::BinPath("velnor-core"), {"--no-gui"})) return false;
    return testsupport::WaitFor(
        [] {
          return testsupport::CoreControl(testsupport::CoreCommand("status"))["status"] ==
                 Json::Value("ok");
        },
        20s, 20ms);
  }
  void Stop() {
    if (!core_.Running()) return;
    core_.Kill(SIGTERM);
    core_.Wait(30s);
  }
  static Json::Value Control(const Json::Value& command) {
    return testsupport::CoreControl(command);
  }
  static Json::Value PreviewStatus() {
    return testsupport::CoreControl(testsupport::CoreCommand("preview_camera_status"));
  }

 private:
  testsupport::ChildProcess core_;
};

inline void ResetScheme(int scheme) {
  ColorManager* colors = ColorManager::Instance();
  if (colors->Scheme() != scheme) colors->SetScheme(scheme);
}

inline bool WaitExposed(QWidget* window) {
  window->show();
  return testsupport::ProcessEventsUntil([&] {
    return window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed();
  });
}

inline QImage Render(QWidget* widget) {
  return widget->grab().toImage();
}

inline QImage ScreenShot() {
  return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

// Saves `picture` as <build>/screenshots/<name>.png.
inline void SaveScreenshot(const QImage& picture, const std::string& name) {
  const std::filesystem::path folder = VELNOR_SCREENSHOT_DIR;
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / (name + ".png");
  EXPECT_TRUE(picture.save(QString::fromStdString(file.string()), "PNG")) << file;
}

// Colours compared with a little room for antialiasing and smooth scaling.
inline bool Near(const QColor& a, const QColor& b, int tolerance = 24) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace previewtest
