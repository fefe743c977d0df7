// velnor-gui signed in on a desktop of two monitors: a contact's call from the core pops up on
// both and rings; a click on the copy's "Ignore" declines it at the core, a click on "Accept"
// joins the contact's session through the core.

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
    return GuiWindowsOfSize(QSize(356, 456));
  }

  static void CoreSays(const std::string& json) {
    ASSERT_EQ(testsupport::CoreSendToGui(testsupport::Parse(json))["status"], "ok") << json;
  }

  // Signed in with sounds on, Ada in the contact list; then Ada's call (`meeting` its meeting
  // token, none when empty) pops up on both monitors and rings.
  void CallFromAda(const std::string& meeting) {
    ASSERT_TRUE(pulse_.Start({"speakers"}));
    guiEnv_["PULSE_SERVER"] = pulse_.Server();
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
    Json::Value call = testsupport::Parse(R"({"type":"message_contact","data":{"input":{
        "action":"invite_contact","status":"ok","sender_email":"ada@x.io",
        "sender_username":"Ada","sender_uid":"u-ada","token":"t-e2e"},"output":{}}})");
    if (!meeting.empty()) call["data"]["input"]["meeting_token"] = meeting;
    ASSERT_EQ(testsupport::CoreSendToGui(call)["status"], "ok");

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
    ASSERT_TRUE(testsupport::WaitFor([&] { return Ringing(); }, 30s, 100ms))
        << "the call does not ring";
  }
  bool Ringing() const {
    std::string inputs;
    pulse_.Pactl("list sink-inputs short", &inputs);
    return !inputs.empty();
  }
  // Clicks the button drawn in `colour` inside `popup` on the screen, as found there; the
  // screen as seen goes to the screenshot `shot`.
  void ClickButton(const QRect& popup, const QColor& colour, const std::string& shot) {
    QImage screen;
    QRect button;
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
          screen = Screen();
          if (screen.isNull()) return false;
          button = QRect();
          for (int y = popup.top(); y <= popup.bottom(); ++y) {
            for (int x = popup.left(); x <= popup.right(); ++x) {
              if (screen.pixelColor(x, y) == colour) button |= QRect(x, y, 1, 1);
            }
          }
          return button.width() > 40;
        },
        30s, 200ms))
        << "no " << colour.name().toStdString() << " button in the popup";
    testsupport::SaveScreenshot(screen.copy(popup), shot);
    ASSERT_EQ(display_.Status("xdotool mousemove " + std::to_string(button.center().x()) + " " +
                              std::to_string(button.center().y()) + " click 1"),
              0);
  }
  // Every contact message of `action` the core received.
  std::vector<Json::Value> ContactMessages(const char* action) const {
    std::vector<Json::Value> found;
    for (const Json::Value& sent : Commands("contact_message")) {
      if (sent["data"]["action"] == action) found.push_back(sent["data"]);
    }
    return found;
  }

  testsupport::PrivatePulse pulse_;
};

TEST_F(ContactCallEndToEnd, ACallPopsUpOnBothMonitorsRingsAndIsDeclinedFromTheCopy) {
  CallFromAda("m-e2e");
  // The copy's red "Ignore".
  ClickButton(kOnSecond, QColor("#ef4444"), "contact-call-e2e-copy");
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return !ContactMessages("invite_contact_not_accepted").empty(); }, 30s, 100ms))
      << "no decline of the call at the core";
  const Json::Value decline = ContactMessages("invite_contact_not_accepted").front();
  EXPECT_EQ(decline["token"], "t-e2e");
  EXPECT_EQ(decline["sender_email"], "ada@x.io");
  EXPECT_EQ(decline["sender_uid"], "u-ada");
  EXPECT_EQ(decline["email"], "demo@velnor.example");
  EXPECT_TRUE(testsupport::WaitFor([&] { return Popups().empty(); }, 30s, 100ms))
      << display_.Run("wmctrl -lGp");
  EXPECT_TRUE(testsupport::WaitFor([&] { return !Ringing(); }, 30s, 100ms)) << "still ringing";
}

// A call into Ada's own session (no meeting): the green "Accept" on the primary monitor asks the
// core to join her, once, with the call's token and Ada as she is in the list.
TEST_F(ContactCallEndToEnd, AcceptOnAPopupJoinsTheCallersSessionThroughTheCore) {
  CallFromAda("");
  ClickButton(kOnPrimary, QColor("#22c55e"), "contact-call-e2e-accept");
  ASSERT_TRUE(WaitForCommand("join_user_by_native_client")) << "no join at the core";
  const Json::Value join = Commands("join_user_by_native_client").front()["data"];
  EXPECT_EQ(join["token"], "t-e2e");
  EXPECT_EQ(join["sender_uid"], "u-ada");
  EXPECT_EQ(join["sender_email"], "ada@x.io");
  EXPECT_EQ(join["sender_username"], "Ada");
  EXPECT_TRUE(testsupport::WaitFor([&] { return Popups().empty(); }, 30s, 100ms))
      << display_.Run("wmctrl -lGp");
  EXPECT_TRUE(testsupport::WaitFor([&] { return !Ringing(); }, 30s, 100ms)) << "still ringing";
  EXPECT_EQ(Commands("join_user_by_native_client").size(), 1u);
  EXPECT_TRUE(ContactMessages("invite_contact_not_accepted").empty());
}

}  // namespace
