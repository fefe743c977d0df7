// velnor-gui started by the core stand-in and signed in through the server stand-in, hosting a
// session: the session tab lists who joins in order, the floating bar counts them, and each
// row's menu opens the statistics of that participant's link.

#include <sstream>
#include <string>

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

  // Not yet followed here: the statistics windows ignore the window manager's close (no close
  // event reaches them), so they stay over the list that the later steps look at.
}

INSTANTIATE_TEST_SUITE_P(Schemes, SessionTabEndToEnd, ::testing::Values("light", "dark"));

}  // namespace
