// velnor-gui signed in on a desktop of two monitors: a contact's call from the core pops up on
// both, rings, and a click on the copy's "Ignore" declines it at the core.

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QColor>
#include <QImage>
#include <QRect>

#include "support/core-standin.h"
#include "support/gui-programs.h"
#include "support/json.h"
#include "support/private-pulse.h"
#include "support/test-env.h"
#include "support/wait-for.h"
#include "support/widget-app.h"

using namespace std::chrono_literals;

namespace {

const QRect kPrimary(0, 0, 1024, 768);
const QRect kSecond(1024, 0, 800, 600);
// The popup centred on each monitor, as the window manager holds it.
const QRect kOnPrimary(334, 156, 356, 456);
const QRect kOnSecond(1246, 72, 356, 456);

class ContactCallEndToEnd : public testsupport::GuiProgramsTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.Start({.monitors = {kPrimary, kSecond}}));
    record_ = testsupport::Dirs().root + "/core-commands.jsonl";
  }

  // velnor-gui's windows of the popup's size, as "id" by rectangle.
  std::vector<std::pair<QRect, std::string>> Popups() const {
    std::vector<std::pair<QRect, std::string>> popups;
    std::istringstream lines(display_.Run("wmctrl -lGp"));
    std::string id, desktop, rest;
    long pid;
    int x, y, w, h;
    while (lines >> id >> desktop >> pid >> x >> y >> w >> h) {
      std::getline(lines, rest);
      if (pid == GuiPid() && w == 356 && h == 456) popups.push_back({QRect(x, y, w, h), id});
    }
    return popups;
  }


  static void CoreSays(const std::string& json) {
    ASSERT_EQ(testsupport::CoreSendToGui(testsupport::Parse(json))["status"], "ok") << json;
  }
};

TEST_F(ContactCallEndToEnd, ACallPopsUpOnBothMonitorsRingsAndIsDeclinedFromTheCopy) {
  testsupport::PrivatePulse pulse;
  ASSERT_TRUE(pulse.Start({"speakers"}));
  guiEnv_["PULSE_SERVER"] = pulse.Server();
  coreArgs_ = {"--config-set", "misc/notify_with_sound=true"};
  StartSignedInDemo();
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        for (const Json::Value& sent : Commands("contact_message")) {
          if (sent["data"]["action"] == "get_list") return true;
        }
        return false;
      },
      30s, 50ms))
      << "the contact list was never asked for";
  CoreSays(R"({"type":"message_contact","data":{"input":{"action":"get_list"},
      "output":{"status":"ok","contacts":[{"contact_status":"Added","email":"ada@x.io",
      "uid":"u-ada","username":"Ada","online":true,"user_status":"Available"}]}}})");
  CoreSays(R"({"type":"message_contact","data":{"input":{"action":"invite_contact",
      "status":"ok","sender_email":"ada@x.io","sender_username":"Ada","sender_uid":"u-ada",
      "token":"t-e2e","meeting_token":"m-e2e"},"output":{}}})");

  std::vector<std::pair<QRect, std::string>> popups;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        popups = Popups();
        std::set<std::pair<int, int>> at;
        for (const auto& [area, id] : popups) at.insert({area.x(), area.y()});
        return popups.size() == 2 && at.count({kOnPrimary.x(), kOnPrimary.y()}) &&
               at.count({kOnSecond.x(), kOnSecond.y()});
      },
      30s, 100ms))
      << display_.Run("wmctrl -lGp");
  auto ringing = [&] {
    std::string inputs;
    pulse.Pactl("list sink-inputs short", &inputs);
    return !inputs.empty();
  };
  ASSERT_TRUE(testsupport::WaitFor(ringing, 30s, 100ms)) << "the call does not ring";

  // The copy's red "Ignore", found on the screen.
  QImage screen;
  QRect ignore;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        screen = Screen();
        if (screen.isNull()) return false;
        ignore = QRect();
        for (int y = kOnSecond.top(); y <= kOnSecond.bottom(); ++y) {
          for (int x = kOnSecond.left(); x <= kOnSecond.right(); ++x) {
            if (screen.pixelColor(x, y) == QColor("#ef4444")) ignore |= QRect(x, y, 1, 1);
          }
        }
        return ignore.width() > 40;
      },
      30s, 200ms))
      << "no Ignore button on the second monitor";
  testsupport::SaveScreenshot(screen.copy(kOnSecond), "contact-call-e2e-copy");
  ASSERT_EQ(display_.Status("xdotool mousemove " + std::to_string(ignore.center().x()) + " " +
                            std::to_string(ignore.center().y()) + " click 1"),
            0);

  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        for (const Json::Value& sent : Commands("contact_message")) {
          const Json::Value& data = sent["data"];
          if (data["action"] == "invite_contact_not_accepted") {
            return data["token"] == "t-e2e" && data["sender_email"] == "ada@x.io" &&
                   data["sender_uid"] == "u-ada" && data["email"] == "demo@velnor.example";
          }
        }
        return false;
      },
      30s, 100ms))
      << "no decline of the call at the core";
  EXPECT_TRUE(testsupport::WaitFor([&] { return Popups().empty(); }, 30s, 100ms))
      << display_.Run("wmctrl -lGp");
  EXPECT_TRUE(testsupport::WaitFor([&] { return !ringing(); }, 30s, 100ms)) << "still ringing";
}

}  // namespace
