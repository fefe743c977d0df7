// velnor-gui started by the core stand-in on a desktop of two monitors: a hosted session brings
// the floating session bar to the top centre, kept out of the shared frames and without taking
// the focus; its shortcuts reach the core once; its share menu starts an extra share of the
// second screen and falls back to the voice only; the session's end takes it away.

#include <sstream>
#include <string>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <gtest/gtest.h>

#include "support/core-standin.h"
#include "support/json.h"
#include "support/private-display.h"
#include "support/test-env.h"
#include "support/wait-for.h"
#include "support/widget-app.h"

using namespace std::chrono_literals;

namespace {

// The test window that lies under the bar: solid red, across the top centre of the primary
// monitor.
constexpr QRect kUnderBar(560, 0, 800, 240);

class HostBarEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.Start({.monitors = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)},
                                .primary = 0}));
    record_ = testsupport::Dirs().root + "/core-commands.jsonl";
  }
  void TearDown() override { core_.Stop(); }

  void StartGui() {
    ASSERT_TRUE(core_.Start({"--record", record_, "--config-set", "session_bar/always_show=true"},
                            display_.ChildOptions()));
    ASSERT_TRUE(core_.WaitGuiReady());
  }

  // The visible override-redirect window of velnor-gui marked as the floating bar; empty id when
  // there is none.
  std::pair<std::string, QRect> FloatingBar() const {
    std::string shown;
    for (const std::string& id : display_.VisibleWindows(".*")) shown += id + " ";
    std::istringstream lines(display_.Run(
        "sh -c 'for w in " + shown + "; do "
        "xprop -id $w Velnor_floating_window 2>/dev/null | grep -q \"= 1\" && "
        "xwininfo -id $w | awk -v w=$w \"/Absolute upper-left X/ {x=\\$4} "
        "/Absolute upper-left Y/ {y=\\$4} /Width:/ {width=\\$2} /Height:/ {height=\\$2} "
        "END {print w, x, y, width, height}\"; done'"));
    std::string id;
    int x = 0, y = 0, width = 0, height = 0;
    if (!(lines >> id >> x >> y >> width >> height)) return {};
    return {id, QRect(x, y, width, height)};
  }
  bool Say(const char* json) const {
    return testsupport::CoreSendToGui(testsupport::Parse(json))["status"] == "ok";
  }
  std::vector<Json::Value> Commands(const std::string& type) const {
    return testsupport::CoreCommands(type, record_);
  }
  bool WaitForCommand(const std::string& type, size_t count) const {
    return testsupport::WaitFor([&] { return Commands(type).size() >= count; }, 60s, 50ms);
  }
  QImage Screen() const {
    const std::string file = testsupport::Dirs().root + "/screen.png";
    if (display_.Status("import -window root " + file) != 0) return {};
    return QImage(QString::fromStdString(file));
  }

  testsupport::PrivateDisplay display_;
  testsupport::CoreStandin core_;
  std::string record_;
};

TEST_F(HostBarEndToEnd, FloatingBarOfAHostedSession) {
  // A red window under the top centre, which the bar will cover on screen but not in frames.
  ASSERT_EQ(display_.Status("sh -c 'display -title under-bar -geometry 800x240+560+0 -size "
                            "800x240 xc:#ff0000 >/dev/null 2>&1 &'"),
            0);
  std::string under;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return !(under = display_.Run("xdotool search --onlyvisible --name under-bar")).empty(); },
      30s, 100ms));
  StartGui();
  ASSERT_TRUE(FloatingBar().first.empty()) << "a bar before any session";

  ASSERT_TRUE(Say(R"({"type": "session_id", "session_id": "e2e-host-1"})"));
  std::pair<std::string, QRect> bar;
  ASSERT_TRUE(testsupport::WaitFor([&] { return !(bar = FloatingBar()).first.empty(); }, 60s,
                                   100ms))
      << "no floating bar while hosting";
  // At the top centre of the primary monitor, carrying both marks, and not active.
  EXPECT_EQ(bar.second.top(), 0);
  EXPECT_NEAR(bar.second.center().x(), 960, 1);
  EXPECT_NE(display_.Run("xprop -id " + bar.first + " _VELNOR_EXCLUDE_FROM_CAPTURE")
                .find("= 1"),
            std::string::npos);
  EXPECT_EQ(display_.Run("xdotool getactivewindow").find(bar.first), std::string::npos);

  // The shared frame shows the red window where the bar lies on screen.
  const std::string png = testsupport::Dirs().root + "/frame.png";
  Json::Value grab = testsupport::CoreCommand("grab_frame");
  grab["png"] = png;
  QImage frame;
  const QPoint middle = bar.second.center();
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        const Json::Value reply = testsupport::CoreControl(grab);
        return reply.get("saved", false).asBool() && frame.load(QString::fromStdString(png)) &&
               frame.pixelColor(middle) == QColor(255, 0, 0);
      },
      60s, 200ms))
      << "the bar shows in the shared frame";
  QImage screen;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return !(screen = Screen()).isNull() && screen.pixelColor(middle) != QColor(255, 0, 0); },
      30s, 100ms))
      << "the bar is not on screen";
  testsupport::SaveScreenshot(screen.copy(bar.second), "host-bar-e2e-floating");

  // A participant joins: the local user's keys are watched from now on.
  ASSERT_TRUE(Say(R"({"type": "add_remote_user", "username": "Ann", "color": "#3366ff",
                      "privileges": "user", "inputToken": false, "session_token": "peer-1",
                      "connection_type": "web"})"));

  // "No control" by its shortcut: the mode and the spectator request reach the core, whose
  // record then changes the mode's icon.
  const QImage before = Screen().copy(bar.second);
  ASSERT_TRUE(display_.Status("xdotool key ctrl+alt+n") == 0);
  ASSERT_TRUE(WaitForCommand("spectator_mode_only_requested", 1));
  ASSERT_TRUE(WaitForCommand("host_interaction_mode_changed", 1));
  EXPECT_EQ(Commands("spectator_mode_only_requested")[0]["enabled"], true);
  EXPECT_EQ(Commands("host_interaction_mode_changed")[0]["data"]["type"], "control");
  QImage after;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return (after = Screen().copy(bar.second)) != before; }, 30s, 100ms))
      << "the core's record left the bar unchanged";
  testsupport::SaveScreenshot(after, "host-bar-e2e-no-control");

  // The mute combination reaches the core once, through the floating bar. The shared control
  // combination after it closes the row: the core hears the interface's commands in order.
  const size_t mutes = Commands("set_audio_input_muted").size();
  ASSERT_EQ(display_.Status("xdotool key alt+m key ctrl+alt+f"), 0);
  ASSERT_TRUE(WaitForCommand("host_interaction_mode_changed", 2));
  EXPECT_EQ(Commands("set_audio_input_muted").size(), mutes + 1);
  ASSERT_GT(Commands("set_audio_input_muted").size(), mutes);
  EXPECT_EQ(Commands("set_audio_input_muted").back()["by_user"], true);

  // The share menu, under the bar's share button. The rows lie over the red window: a menu
  // shown covers its red there.
  const QPoint shareButton = bar.second.topLeft() + QPoint(220, 23);
  const QPoint menuRow = bar.second.topLeft() + QPoint(120, 116);
  const auto menuShown = [&] {
    const QImage screen = Screen();
    return !screen.isNull() && screen.pixelColor(menuRow) != QColor(255, 0, 0);
  };
  // xdotool's absolute move is a warp, which the local input watch never sees; a step there and
  // back makes it the local user's own move, as a mouse's would be. With a participant in the
  // session, a local event that takes the input puts the pointer back where the local user left
  // it: it must know where that is.
  const auto at = [](const QPoint& point) {
    return std::to_string(point.x()) + " " + std::to_string(point.y()) +
           " mousemove_relative 1 0 mousemove_relative -- -1 0";
  };
  ASSERT_EQ(display_.Status("xdotool mousemove " + at(shareButton) + " click 1"), 0);
  ASSERT_TRUE(testsupport::WaitFor(menuShown, 30s, 100ms)) << "no share menu";
  testsupport::SaveScreenshot(Screen().copy(QRect(bar.second.left() - 200, 0, 900, 330)),
                              "host-bar-e2e-share-menu");

  // Ctrl-click on the second screen: an extra share, whose frames the core can grab.
  const QPoint secondScreen = bar.second.topLeft() + QPoint(173, 163);
  ASSERT_EQ(display_.Status("xdotool mousemove " + at(secondScreen) +
                            " keydown ctrl click 1 keyup ctrl"),
            0);
  ASSERT_TRUE(WaitForCommand("prepare_extra_screen", 1));
  const std::string shareId = Commands("prepare_extra_screen")[0]["data"]["share_id"].asString();
  ASSERT_FALSE(shareId.empty());
  Json::Value extra = testsupport::CoreCommand("grab_frame");
  extra["png"] = testsupport::Dirs().root + "/extra.png";
  extra["share_id"] = shareId;
  QImage extraFrame;
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        return testsupport::CoreControl(extra).get("saved", false).asBool() &&
               extraFrame.load(QString::fromStdString(extra["png"].asString()));
      },
      60s, 200ms))
      << "no frame of the extra share " << shareId;
  EXPECT_EQ(extraFrame.size(), QSize(1280, 1024)) << "the extra share is not the second screen";
  if (!menuShown()) {
    ASSERT_EQ(display_.Status("xdotool mousemove " + at(shareButton) + " click 1"), 0);
    ASSERT_TRUE(testsupport::WaitFor(menuShown, 30s, 100ms)) << "no share menu";
  }

  // "Voice only": the core hears that only the voice is shared, and remembers it for restarts.
  const QPoint voiceOnly = bar.second.topLeft() + QPoint(178, 67);
  ASSERT_EQ(display_.Status("xdotool mousemove " + at(voiceOnly) + " click 1"), 0);
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        for (const Json::Value& told : Commands("audio_only")) {
          if (told["is_audio_only"] == true) return true;
        }
        return false;
      },
      60s, 100ms))
      << "the core was not told the voice only is shared";
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        const std::vector<Json::Value> told = Commands("set_grabber_restart_info");
        return !told.empty() && told.back()["data"]["grab_mode"] == "None";
      },
      60s, 100ms))
      << "the restart information is not \"None\"";

  // The session's end takes the bar away.
  ASSERT_TRUE(Say(R"({"type": "session_id", "session_id": ""})"));
  EXPECT_TRUE(testsupport::WaitFor([&] { return FloatingBar().first.empty(); }, 60s, 100ms))
      << "the bar stayed after the session";
}

}  // namespace
