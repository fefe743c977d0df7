#pragma once

// Helpers of the main window's page tests: the presence tests' fresh presence and modal-box
// closer, the core stand-in's record, an X display of the test's own for the real pointer
// (xdotool), and screenshots of a window in both colour schemes.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QPoint>
#include <QWidget>

#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/main-window/application.h"
#include "gui/main/status-profile-widget.h"
#include "main-test-support.h"
#include "gui/toolkit/color-manager.h"
#include "support/core-standin.h"
#include "support/private-display.h"
#include "support/process-events.h"
#include "support/widget-app.h"

namespace mainwindowtest {

using maintest::CloseNextModalBox;
using maintest::FreshPresence;
using maintest::SeenBox;

// The core stand-in's record of `type` once it holds `count` of them: a message sent without
// waiting for an answer is recorded a moment after the sender has gone on.
inline std::vector<Json::Value> CoreCommandsWhen(const std::string& type, std::size_t count) {
  testsupport::ProcessEventsUntil(
      [&] { return testsupport::CoreCommands(type).size() >= count; });
  return testsupport::CoreCommands(type);
}

// A test on a display of its own (openbox), exported before the application exists: each such
// test runs in a process of its own (ctest runs every test alone).
class OwnDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::StartOwnDisplay(display_);
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NE(testsupport::App(), nullptr);
  }
  bool Xdo(const std::string& arguments) const {
    return display_.Status("xdotool " + arguments + " >/dev/null 2>&1") == 0;
  }
  bool MoveTo(const QPoint& global) const {
    return Xdo("mousemove --sync " + std::to_string(global.x()) + " " +
               std::to_string(global.y()));
  }
  bool Click() const { return Xdo("click 1"); }
  // The window as the X server shows it, saved as <name>-light and <name>-dark.
  static void ScreenshotBothSchemes(QWidget* window, const std::string& name) {
    for (const int scheme : {ColorManager::kLight, ColorManager::kDark}) {
      ColorManager::Instance()->SetScheme(scheme);
      testsupport::ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(300));
      const QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
      EXPECT_TRUE(testsupport::SaveScreenshot(
          testsupport::ScreenShot(area),
          name + (scheme == ColorManager::kLight ? "-light" : "-dark")));
    }
    ColorManager::Instance()->SetScheme(ColorManager::kLight);
  }

  testsupport::PrivateDisplay display_;
};

// A signed-in main window shown at (40, 40) on the user's desktop, once the core stand-in serves
// and the configuration is read; null, with a test failure, otherwise.
inline std::unique_ptr<Application> SignedInWindowOnScreen(testsupport::CoreStandin& core) {
  if (!core.Start({"--no-gui"})) return nullptr;
  EXPECT_TRUE(ConfigManager::Instance()->Init());
  AbstractWindow::SetDesktopName("Default");
  auto app = std::make_unique<Application>();
  app->GetUserDataFromSignalingServer();
  app->move(40, 40);
  EXPECT_TRUE(testsupport::WaitExposed(app.get()));
  return app;
}

// The main window itself on that display, on the user's desktop, with a fresh presence.
class WindowOnScreenTest : public OwnDisplayTest {
 protected:
  void SetUp() override {
    OwnDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    FreshPresence();
    AbstractWindow::SetDesktopName("Default");
  }
  void TearDown() override {
    app_.reset();
    StatusProfileWidget::DeleteInstance();
    PresenceState::DeleteInstance();
    ConfigManager::DeleteInstance();
  }
  void ShowSignedIn() {
    app_ = std::make_unique<Application>();
    app_->GetUserDataFromSignalingServer();
    app_->show();
    ASSERT_TRUE(testsupport::WaitExposed(app_.get()));
  }

  std::unique_ptr<Application> app_;
};

}  // namespace mainwindowtest
