// velnor-gui started by the core stand-in against the server stand-in, signed in: the main
// menu's "About" and "Check this device" as a user reaches them, through the cog's menu.
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <QColor>
#include <QImage>

#include "support/gui-programs.h"
#include "support/json.h"
#include "support/screen-controls.h"
#include "support/test-env.h"
#include "support/wait-for.h"
#include "support/widget-app.h"

using namespace std::chrono_literals;

namespace {

// The cog at the right of the 420 x 600 px window's header.
constexpr int kCogX = 390;
constexpr int kCogY = 25;
// The "Back" link at the top left of a menu page.
constexpr QPoint kBackLink(50, 38);

// The scripted check: once velnor-gui has asked for it, the core answers with this result.
const char kCheckScript[] =
    R"({"wait_for": "command:device_check_run", "timeout_ms": 86400000, "delay_ms": 200,)"
    R"( "message": {"type": "device_check_result", "result": {"verdict": "watch",)"
    R"( "code": "E2E-CODE", "points": [{"id": "server", "verdict": "passed"},)"
    R"( {"id": "network", "verdict": "failed",)"
    R"( "findings": [{"text": "Lost %1 %", "args": [12]}]}]}}})"
    "\n";

using testsupport::HasColour;
using testsupport::WidestButton;

class MenuEndToEnd : public testsupport::GuiProgramsTest {
 protected:
  // The main window's picture, through the display's own screenshot program.
  QImage Window() const {
    const std::string picture = ShootMainWindow();
    return picture.empty() ? QImage() : QImage(QString::fromStdString(picture));
  }
  bool OpenFromTheCog(const std::string& keys) const {
    const std::string id = MainWindowId();
    return !id.empty() &&
           Xdo("mousemove --window " + id + " " + std::to_string(kCogX) + " " +
               std::to_string(kCogY) + " click 1") &&
           Xdo("sleep 0.5 key --delay 150 " + keys);
  }
  bool ClickInWindow(QPoint at) const {
    const std::string id = MainWindowId();
    return !id.empty() &&
           Xdo("mousemove --window " + id + " " + std::to_string(at.x()) + " " +
               std::to_string(at.y()) + " click 1 mousemove --window " + id + " 210 590");
  }
};

TEST_F(MenuEndToEnd, AboutAndCheckThisDeviceFromTheMainMenu) {
  StartSignedInDemo(Json::Value(Json::arrayValue), kCheckScript);
  // The signed-in panel shows no logo: the blue square below is the about page's. The panel's
  // pages are made when it first shows, after the user's data came: the screenshots before it
  // still show the sign-in pages, logo and all.
  QImage panel;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return !(panel = Window()).isNull() && !HasColour(panel, QColor("#2563eb")); }, 30s,
      200ms))
      << "the signed-in panel did not come, or shows the logo";
  // Preferences, About: the hidden "Check for updates..." and the separator are skipped.
  ASSERT_TRUE(OpenFromTheCog("Down Down Return"));
  QImage about;
  // The logo's blue square, on the page the window switched to.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return !(about = Window()).isNull() && HasColour(about, QColor("#2563eb")); }, 30s,
      200ms))
      << "no logo on the about page";
  testsupport::SaveScreenshot(about, "menu-e2e-about");

  // The menu page fills the window: its Back link leads to the panel and its cog.
  ASSERT_TRUE(ClickInWindow(kBackLink));
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return !(panel = Window()).isNull() && !HasColour(panel, QColor("#2563eb")); }, 30s,
      200ms))
      << "Back did not leave the about page";
  // Preferences, About, Help, Check this device.
  ASSERT_TRUE(OpenFromTheCog("Down Down Down Down Return"));
  ASSERT_TRUE(WaitForLog("MenuWidget: Device check widget"));
  std::optional<QPoint> start;
  QImage page;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return !(page = Window()).isNull() && (start = WidestButton(page)).has_value(); }, 30s,
      200ms))
      << "no start button on the device check page";
  testsupport::SaveScreenshot(page, "menu-e2e-device-check-start");
  ASSERT_TRUE(ClickInWindow(*start));
  ASSERT_TRUE(WaitForCommand("device_check_run"));
  EXPECT_EQ(Commands("device_check_run").size(), 1u);
  // The scripted result: the verdict words in their colours, the section passed and failed.
  QImage result;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        result = Window();
        return !result.isNull() && HasColour(result, QColor("#16a34a")) &&
               HasColour(result, QColor("#dc2626"));
      },
      30s, 200ms))
      << "the scripted result was not shown";
  testsupport::SaveScreenshot(result, "menu-e2e-device-check-result");
}

// The five secrets of the configuration; none reaches the report, the session and the token
// only as their tails.
const char* const kSecretSettings[][2] = {
    {"server/password", "e2e-Server-Password"},
    {"server/password_admin", "e2e-Admin-Password"},
    {"proxy/password", "e2e-Proxy-Password"},
    {"server/user_session", "e2eSession0123456789"},
    {"server/xsrf_token", "e2eXsrfToken0123456789"},
};

TEST_F(MenuEndToEnd, AReportFromTheMenuReachesTheServerWithoutSecrets) {
  for (const auto& [setting, value] : kSecretSettings) {
    coreArgs_.insert(coreArgs_.end(),
                     {"--config-set", std::string(setting) + "=\"" + value + "\""});
  }
  Json::Value rules(Json::arrayValue);
  rules.append(
      testsupport::Parse(R"({"method": "POST", "target": "/create-issue", "status": 204})"));
  StartSignedInDemo(rules);
  // Preferences, About, Help, Check this device, Report an issue.
  ASSERT_TRUE(OpenFromTheCog("Down Down Down Down Down Return"));
  ASSERT_TRUE(WaitForLog("MenuWidget: Report issue widget"));
  std::optional<QPoint> send;
  QImage page;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return !(page = Window()).isNull() && (send = WidestButton(page)).has_value(); }, 30s,
      200ms))
      << "no send button on the report page";
  testsupport::SaveScreenshot(page, "menu-e2e-report");
  ASSERT_TRUE(ClickInWindow(*send));
  ASSERT_TRUE(testsupport::WaitFor([&] { return !BodiesTo("/create-issue").empty(); }, 30s, 100ms))
      << "no report reached the server";
  const Json::Value body = BodiesTo("/create-issue")[0];
  EXPECT_EQ(body["email"], "demo@velnor.example");
  EXPECT_EQ(body["name"], "Demo");
  EXPECT_EQ(body["vn_version"], "3.7.2");
  const std::string message = body["message"].asString();
  EXPECT_NE(message.find("Config file"), std::string::npos);
  EXPECT_NE(message.find("user_session"), std::string::npos);
  for (const auto& [setting, value] : kSecretSettings) {
    EXPECT_EQ(message.find(value), std::string::npos) << setting;
  }
  for (const char* session : {"demoSession0123456789", "demoXsrf0123456789"}) {
    EXPECT_EQ(message.find(session), std::string::npos) << session;
  }
  // Other statistics (the sign-in's) may come before or after it.
  Json::Value statistics;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        for (const Json::Value& command : Commands("send_statistics")) {
          if (command["data"]["type"] == "report_issue") statistics = command;
        }
        return !statistics.isNull();
      },
      30s, 100ms))
      << "no report_issue statistic";
  EXPECT_EQ(statistics["data"]["data"]["os"], "Linux");
  // The server's 204 comes back as the thank-you box.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        return display_.Status("xdotool search --onlyvisible --name '^Report an issue$'") == 0;
      },
      30s, 200ms))
      << "no answer box";
}

}  // namespace
