#pragma once

// velnor-gui started by the core stand-in on a desktop whose portal prefers a scheme, and the
// settings window reached as a user reaches it: the windows found by title, shot and clicked
// through the X server.

#include <string>
#include <vector>

#include <QImage>
#include <QPoint>
#include <gtest/gtest.h>

#include "support/gui-programs.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace testsupport {

class SettingsWindowsTest : public GuiProgramsTest {
 protected:
  // `portal` is the child that serves the desktop's settings portal preferring `dark`.
  void StartDesktop(const char* portal, bool dark) {
    ASSERT_TRUE(display_.Start({.tray = true}));
    record_ = Dirs().root + "/core-commands.jsonl";
    ASSERT_TRUE(PreferScheme(portal, dark));
  }

  // The visible window of that exact title; empty when there is none.
  std::string WindowNamed(const std::string& title) const {
    const std::vector<std::string> ids = display_.VisibleWindows(title);
    return ids.empty() ? std::string() : ids.front();
  }
  bool WaitWindow(const std::string& title, std::string* id) const {
    using namespace std::chrono_literals;
    return WaitFor([&] { return !(*id = WindowNamed(title)).empty(); }, 30s, 100ms);
  }
  QImage Shoot(const std::string& id) const {
    const std::string picture = Dirs().root + "/window.png";
    if (id.empty() || display_.Status("import -window " + id + " " + picture) != 0) return {};
    return QImage(QString::fromStdString(picture));
  }
  bool ClickIn(const std::string& id, QPoint at) const {
    return Xdo("mousemove --window " + id + " " + std::to_string(at.x()) + " " +
               std::to_string(at.y()) + " click 1");
  }
  // Preferences, the first entry of the menu under `cog`; the settings window's id, or empty.
  std::string OpenPreferences(const std::string& main, QPoint cog,
                              const std::string& title) const {
    std::string preferences;
    if (!ClickIn(main, cog) || !Xdo("sleep 0.5 key --delay 150 Down Return")) return {};
    WaitWindow(title, &preferences);
    return preferences;
  }
};

}  // namespace testsupport
