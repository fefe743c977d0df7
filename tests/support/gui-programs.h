#pragma once

// velnor-gui against the core stand-in and the server stand-in, all real processes on a display
// of the test's own: the sign-in as a user types it, then whatever the test drives.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>
#include <QImage>
#include <QRect>
#include <QSize>

#include "support/child-process.h"
#include "support/core-standin.h"
#include "support/private-display.h"
#include "support/server-standin.h"
#include "support/settings-portal.h"

namespace testsupport {

// One rule of the server stand-in: `json` (a JSON text) is the body of its answer.
Json::Value ServerRule(const std::string& method, const std::string& target, int status,
                       const char* json = nullptr);
// The session and XSRF cookies of a signed-in answer.
void AddSessionCookies(Json::Value& rule);

class GuiProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The display SetUp starts.
  virtual PrivateDisplay::Options DisplayOptions() const { return {}; }
  // Runs in Start once the server stand-in serves, before the core starts.
  virtual void BeforeCore() {}

  // Starts the server stand-in with `rules` and the core stand-in pointed at it (recording every
  // command, with `coreArgs_`), which starts velnor-gui (with `guiEnv_` in its environment).
  void Start(const Json::Value& rules);
  // Starts the demo of scripts/run (both stand-ins' demo scripts) and signs in with the demo
  // account as a user types it, up to the signed-in panel; `moreRules` follow the demo's rules
  // and `firstRules` come before them (the first rule that matches answers), `moreScript` (JSON
  // lines) follows the core's demo script.
  void StartSignedInDemo(const Json::Value& moreRules = Json::Value(Json::arrayValue),
                         const std::string& moreScript = std::string(),
                         const Json::Value& firstRules = Json::Value(Json::arrayValue));

  // Ends velnor-gui as the desktop ends a program (SIGTERM) and starts it again against the same
  // stand-ins, which keep what the first run stored.
  void RestartGui();

  // The velnor-gui the core stand-in runs (0 when none), and the exit code of the last one it
  // started once that has ended within `deadline` (as the stand-in records it).
  pid_t GuiPid() const;
  std::optional<int> WaitGuiExit(std::chrono::milliseconds deadline) const;

  // The interface's log lines, as the core stand-in keeps them.
  bool HasLog(const std::string& text) const;
  size_t CountLog(const std::string& text) const;
  bool WaitForLog(const std::string& text) const;
  // The commands of `type` the core stand-in received, in order.
  std::vector<Json::Value> Commands(const std::string& type) const;
  bool WaitForCommand(const std::string& type, size_t count = 1) const;
  // The JSON bodies of the requests the server got for `target`, in order.
  std::vector<Json::Value> BodiesTo(const std::string& target) const;

  bool Xdo(const std::string& arguments) const;
  // Types into the main window's focused field.
  bool Type(const std::string& text) const;
  // Types into the focused field and the next one (Tab), then sends the page (Return).
  bool FillTwoFieldsAndSend(const std::string& first, const std::string& second) const;
  // The session cookie a signed-out start leaves for the pages comes back with the next ping of
  // the server status (every 5 s while the pages are shown); a user never types a whole sign-up
  // before it, a test does.
  bool WaitForAStatusPing() const;
  // The "Authentication failed" box of a refused sign-in shows; once it has the keyboard, one
  // Return closes it.
  bool CloseTheRefusal() const;
  // Activates the main window as a pager would, and waits until it has the keyboard.
  bool ActivateMainWindow() const;
  // The visible main window's id; empty when there is none.
  std::string MainWindowId() const;
  // A picture of the main window as drawn now (its path; empty when none could be taken), and
  // the number of colours in the strip of `percent` % of its height at `gravity` ("north",
  // "south").
  std::string ShootMainWindow() const;
  // The whole screen as drawn now (null when it could not be taken), and where a window of the
  // display sits on it (xwininfo's absolute place and size).
  QImage Screen() const;
  QRect Geometry(const std::string& id) const;
  // velnor-gui's windows of exactly `size` as the window manager places them (wmctrl), each
  // with its id.
  std::vector<std::pair<QRect, std::string>> GuiWindowsOfSize(const QSize& size) const;
  // The screen once its `area` differs from `before` and has stayed so between two pictures
  // (null when that never came).
  QImage WaitScreenSettled(const QImage& before, const QRect& area) const;
  // The session hub's docked chat (the window `hub`) once drawn and laid out: found at the same
  // place, at least 260 px wide with room left for the tiles, and drawn alike on two pictures in
  // a row. Its place, and in `shown` the screen showing it; empty when it never settled.
  QRect WaitHubChat(const std::string& hub, QImage* shown) const;
  int Colours(const std::string& picture, const char* gravity, int percent) const;
  // A desktop that prefers the dark or the light scheme: a session bus of the test's own whose
  // settings portal (the executable's `portalRole` child, see ServeSettingsPortal) says so, and
  // velnor-gui started on that bus.
  bool PreferScheme(const char* portalRole, bool dark);

  PrivateDisplay display_;
  ServerStandin server_;
  CoreStandin core_;
  std::string record_;
  std::map<std::string, std::string> guiEnv_;
  std::vector<std::string> coreArgs_;
  // velnor-gui asks the server stand-in for the contacts' pictures.
  bool avatarsFromServer_ = false;
  PrivateSessionBus schemeBus_;
  SettingsPortalProcess schemePortal_;
};

}  // namespace testsupport
