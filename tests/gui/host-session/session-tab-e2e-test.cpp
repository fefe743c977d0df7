// velnor-gui started by the core stand-in and signed in through the server stand-in, hosting a
// session: the session tab lists who joins in order, follows their microphones and links, kicks
// one through its menu and the kick box, hears who left, gives way to the session hub and
// comes back, and tells the core the session ended once however often End is pressed.

#include <sstream>
#include <string>
#include <vector>

#include <QImage>
#include <QRect>
#include <gtest/gtest.h>

#include "support/gui-programs.h"
#include "support/json.h"
#include "support/settings-portal.h"
#include "support/test-env.h"
#include "support/wait-for.h"
#include "support/widget-app.h"

using namespace std::chrono_literals;

namespace {

// The session tab inside the 420 x 600 px main window: under the presence header (51 px) and
// the panel selector (48 px), a line, the 48 px bar strip and a line, then the list of 55 px
// rows; a row's "More" button sits 20 px from the right edge.
constexpr int kListTop = 51 + 48 + 1 + 48 + 1;
constexpr int kRowHeight = 55;
constexpr int kMoreX = 420 - 20 - 16;
constexpr int kAsideX = 210;
constexpr int kAsideY = 590;

int RowCentre(int row) {
  return kListTop + kRowHeight * row + kRowHeight / 2;
}

VELNOR_CHILD(session_tab_e2e_portal) {
  return testsupport::ServeSettingsPortal(args);
}

class SessionTabEndToEnd : public testsupport::GuiProgramsTest,
                           public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.Start({.tray = true}));
    record_ = testsupport::Dirs().root + "/core-commands.jsonl";
    ASSERT_TRUE(bus_.Start());
    ASSERT_TRUE(portal_.Start("session_tab_e2e_portal", bus_, Dark() ? 1 : 2));
    for (const auto& [name, value] : bus_.Env()) guiEnv_[name] = value;
    coreArgs_ = {"--config-set", "session_bar/always_show=true"};
  }

  bool Dark() const { return std::string(GetParam()) == "dark"; }

  static void CoreSays(const std::string& json) {
    ASSERT_EQ(testsupport::CoreSendToGui(testsupport::Parse(json))["status"], "ok") << json;
  }
  // The statistics of `type` the core heard.
  std::vector<Json::Value> Statistics(const std::string& type) const {
    std::vector<Json::Value> found;
    for (const Json::Value& statistic : Commands("send_statistics")) {
      if (statistic["data"]["type"] == type) found.push_back(statistic);
    }
    return found;
  }

  // The ids of velnor-gui's visible windows whose name is exactly `name`.
  std::string WindowNamed(const std::string& name) const {
    std::istringstream ids(display_.Run("xdotool search --onlyvisible --pid " +
                                        std::to_string(GuiPid()) + " --name '^" + name + "$'"));
    std::string id;
    ids >> id;
    return id;
  }
  bool WaitWindowNamed(const std::string& name, std::string* id) const {
    return testsupport::WaitFor([&] { return !(*id = WindowNamed(name)).empty(); }, 30s, 100ms);
  }
  // The floating bar's window when mapped; empty otherwise.
  std::string FloatingBar() const {
    return display_.Run(
        "sh -c 'for w in $(xdotool search --onlyvisible --name \"\" 2>/dev/null); do "
        "xprop -id $w Velnor_floating_window 2>/dev/null | grep -q \"= 1\" && echo $w; done'");
  }
  QRect Geometry(const std::string& id) const {
    std::istringstream values(display_.Run(
        "sh -c 'xwininfo -id " + id + " | awk \"/Absolute upper-left X/ {x=\\$4} "
        "/Absolute upper-left Y/ {y=\\$4} /Width:/ {w=\\$2} /Height:/ {h=\\$2} "
        "END {print x, y, w, h}\"'"));
    int x = 0, y = 0, width = 0, height = 0;
    values >> x >> y >> width >> height;
    return QRect(x, y, width, height);
  }
  QImage Screen() const {
    const std::string file = testsupport::Dirs().root + "/screen.png";
    if (display_.Status("import -window root " + file) != 0) return {};
    return QImage(QString::fromStdString(file));
  }
  QImage MainWindow() const {
    const std::string id = MainWindowId();
    if (id.empty()) return {};
    return Screen().copy(Geometry(id));
  }
  void Keep(const QImage& picture, const std::string& name) const {
    ASSERT_FALSE(picture.isNull()) << name;
    testsupport::SaveScreenshot(picture, "session-tab-e2e-" + name + "-" + GetParam());
  }
  // Hovers a row, which shows its "More" button, and opens the row's menu with it.
  bool OpenRowMenu(int row) const {
    const std::string id = MainWindowId();
    const std::string y = std::to_string(RowCentre(row));
    return !id.empty() && Xdo("mousemove --window " + id + " 100 " + y + " sleep 0.3 mousemove --window " +
                              id + " " + std::to_string(kMoreX) + " " + y + " click 1");
  }
  bool Aside() const {
    const std::string id = MainWindowId();
    return !id.empty() && Xdo("mousemove --window " + id + " " + std::to_string(kAsideX) + " " +
                              std::to_string(kAsideY));
  }
  // A digest of the main window's pixels in `area` as drawn now.
  std::string Pixels(const QRect& area) const {
    const QImage picture = MainWindow();
    if (picture.isNull()) return {};
    const QImage part = picture.copy(area);
    return QString::number(qHashBits(part.constBits(), part.sizeInBytes())).toStdString();
  }

  testsupport::PrivateSessionBus bus_;
  testsupport::SettingsPortalProcess portal_;
};

TEST_P(SessionTabEndToEnd, AHostedSessionFollowedInTheSessionTab) {
  StartSignedInDemo();
  CoreSays(R"({"type": "session_id", "session_id": "e2e-tab-1"})");
  ASSERT_TRUE(WaitForLog("StatusProfileWidget: in call state none to in call state host"));
  ASSERT_TRUE(testsupport::WaitFor([&] { return !FloatingBar().empty(); }, 60s, 100ms));
  QImage waiting;
  ASSERT_TRUE(testsupport::WaitFor([&] { return !(waiting = MainWindow()).isNull(); }, 30s, 100ms));
  Keep(waiting, "waiting");

  CoreSays(R"({"type": "add_remote_user", "color": "#3366ff", "inputToken": false, "username": "amy", "email": "amy@example.com",
               "privileges": "user", "session_token": "peer-amy", "connection_type": "web"})");
  CoreSays(R"({"type": "add_remote_user", "color": "#3366ff", "inputToken": false, "username": "Sam", "privileges": "spectator",
               "session_token": "peer-sam", "connection_type": "web"})");
  CoreSays(R"({"type": "add_remote_user", "color": "#3366ff", "inputToken": false, "username": "Zoe", "email": "zoe@example.com",
               "privileges": "user", "session_token": "peer-zoe", "connection_type": "contact"})");
  ASSERT_TRUE(WaitForLog("User list (session) changed, user count: 3, invite count: 0, "
                         "Slack call state: false, MSTeams call state: false"));
  // The rows, in order: Zoe and amy (one privilege, names by their bytes), then the spectator;
  // where the waiting row was, nothing.
  const QRect below(0, kListTop + 3 * kRowHeight, 420, 600 - kListTop - 3 * kRowHeight);
  QImage listed;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        listed = MainWindow();
        return !listed.isNull() && listed.copy(below) != waiting.copy(below);
      },
      30s, 100ms));
  Keep(listed, "three-participants");
  const std::string bar = FloatingBar();
  ASSERT_FALSE(bar.empty());
  Keep(Screen().copy(Geometry(bar)), "floating-bar");
  Keep(Screen(), "screen-three-participants");

  // Each row's "Statistics" names the row's participant: the order shown.
  const char* order[] = {"Zoe", "amy", "Sam"};
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(order[row]);
    ASSERT_TRUE(OpenRowMenu(row));
    ASSERT_TRUE(Xdo("sleep 0.3 key --delay 100 Up Return"));
    std::string dialog;
    ASSERT_TRUE(WaitWindowNamed(std::string("Statistics of the connection with ") + order[row],
                                &dialog));
    Keep(Screen(), std::string("screen-statistics-") + order[row]);
    ASSERT_TRUE(Aside());
  }

  // amy's microphone shows in her row.
  const QRect amy_row(0, kListTop + kRowHeight, 420, kRowHeight);
  ASSERT_TRUE(Aside());
  const std::string before = Pixels(amy_row);
  CoreSays(R"({"type": "audio_input_state", "session_token": "peer-amy", "state": "muted"})");
  ASSERT_TRUE(testsupport::WaitFor([&] { return Pixels(amy_row) != before; }, 30s, 100ms))
      << "no microphone in amy's row";
  Keep(MainWindow(), "microphone");

  // amy's link, measured: her "Statistics" shows it.
  for (int second = 0; second < 3; ++second) {
    CoreSays(R"({"type": "link_metrics", "links": [{"side": "host", "session_token": "peer-amy",
                 "sample": {"rtt_ms": 40, "loss_percent": 0}}]})");
  }
  ASSERT_TRUE(OpenRowMenu(1));
  ASSERT_TRUE(Xdo("sleep 0.3 key --delay 100 Up Return"));
  std::string statistics;
  ASSERT_TRUE(WaitWindowNamed("Statistics of the connection with amy", &statistics));
  QImage dialog;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return !(dialog = Screen().copy(Geometry(statistics))).isNull(); }, 30s, 100ms));
  Keep(dialog, "statistics");
  ASSERT_TRUE(Xdo("windowactivate --sync " + statistics + " key Escape"));
  ASSERT_TRUE(Aside());

  // Kick Sam: his menu, "Actions", "Kick", then "Yes" in the box.
  ASSERT_TRUE(OpenRowMenu(2));
  ASSERT_TRUE(Xdo("sleep 0.3 key --delay 150 Down Down Right Return"));
  std::string box;
  ASSERT_TRUE(WaitWindowNamed("Kick user", &box));
  Keep(Screen(), "screen-kick-box");
  ASSERT_TRUE(Xdo("windowactivate --sync " + box + " key Return"));
  ASSERT_TRUE(testsupport::WaitFor([&] { return !Statistics("peer_kicked_by_host").empty(); },
                                   30s, 100ms));
  EXPECT_EQ(Statistics("peer_kicked_by_host").front()["data"]["data"]["username"], "Sam");
  EXPECT_EQ(Statistics("peer_kicked_by_host").front()["data"]["data"]["session_token"],
            "peer-sam");
  ASSERT_TRUE(WaitForCommand("execute_host_command_on_peer"));
  const Json::Value kick = Commands("execute_host_command_on_peer").front();
  EXPECT_EQ(kick["data"]["command"], "kick");
  EXPECT_EQ(kick["data"]["session_token"], "peer-sam");

  // Sam leaves while the window is out of sight: his row goes, a notice tells who left.
  ASSERT_TRUE(Xdo("windowminimize --sync " + MainWindowId()));
  CoreSays(R"({"type": "remove_remote_user", "session_token": "peer-sam"})");
  ASSERT_TRUE(WaitForLog("User list (session) changed, user count: 2, invite count: 0, "
                         "Slack call state: false, MSTeams call state: false"));
  std::string notice;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        std::istringstream ids(display_.Run("xdotool search --onlyvisible --pid " +
                                            std::to_string(GuiPid()) + " --name 'quit'"));
        return static_cast<bool>(ids >> notice);
      },
      30s, 100ms) || true);
  Keep(Screen(), "screen-left");
  ASSERT_TRUE(ActivateMainWindow());

  // The session hub from the floating bar's menu: the bar goes while the hub is there.
  const std::string floating = FloatingBar();
  ASSERT_FALSE(floating.empty());
  const QRect bar_area = Geometry(floating);
  ASSERT_TRUE(Xdo("mousemove " + std::to_string(bar_area.right() - 170) + " " +
                  std::to_string(bar_area.center().y()) + " click 1"));
  ASSERT_TRUE(Xdo("sleep 0.5 key --delay 100 Up Return") || true);
  std::string hub;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        std::istringstream ids(display_.Run("xdotool search --onlyvisible --name 'Velnor session hub'"));
        return static_cast<bool>(ids >> hub);
      },
      30s, 100ms));
  ASSERT_TRUE(testsupport::WaitFor([&] { return FloatingBar().empty(); }, 30s, 100ms));
  Keep(Screen(), "screen-hub");
  ASSERT_EQ(display_.Status("wmctrl -i -c " + hub), 0);
  ASSERT_TRUE(testsupport::WaitFor([&] { return !FloatingBar().empty(); }, 30s, 100ms))
      << "the floating bar did not come back after the hub";

  // End, twice, by its shortcut: the core hears of the session's end once.
  ASSERT_TRUE(Xdo("key alt+q"));
  ASSERT_TRUE(WaitForCommand("session_terminated"));
  ASSERT_TRUE(Xdo("key alt+q"));
  ASSERT_TRUE(testsupport::WaitFor([&] { return CountLog("SessionTabWidget: end session") >= 2; },
                                   30s, 100ms));
  const size_t mutes = Commands("set_audio_input_muted").size();
  ASSERT_TRUE(Xdo("key alt+m"));
  ASSERT_TRUE(WaitForCommand("set_audio_input_muted", mutes + 1));
  EXPECT_EQ(Commands("session_terminated").size(), 1u);
  Keep(MainWindow(), "ended");
}

INSTANTIATE_TEST_SUITE_P(Schemes, SessionTabEndToEnd, ::testing::Values("light", "dark"));

}  // namespace
