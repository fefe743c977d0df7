// velnor-gui started by the core stand-in and signed in through the server stand-in, hosting a
// session: the session tab lists who joins in order, the floating bar counts them, each row's
// menu opens the statistics of that participant's link and kicks, a microphone and a leaving
// participant show, the hub takes the floating bar's place, End tells the core once, and the
// core's end of the session leaves nothing of it.

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QColor>
#include <QImage>
#include <QRect>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"
#include "support/gui-programs.h"
#include "support/json.h"
#include "support/screen-controls.h"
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
// The floating bar's hub and End buttons, from its right edge.
constexpr int kHubFromRight = 915 - 707;
constexpr int kEndFromRight = 915 - 862;

// A picture of one colour: nothing drawn on the background.
bool Plain(const QImage& picture) {
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      if (picture.pixel(x, y) != picture.pixel(0, 0)) return false;
    }
  }
  return true;
}

// A picture with a pixel of a strong violet, the accent's hue.
bool Accented(const QImage& picture) {
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QColor colour = picture.pixelColor(x, y);
      if (colour.hsvSaturation() > 90 && colour.value() > 100 && colour.hsvHue() >= 245 &&
          colour.hsvHue() <= 290) {
        return true;
      }
    }
  }
  return false;
}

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
    ASSERT_TRUE(PreferScheme("session_tab_e2e_portal", Dark()));
    // The host's one-time tips are seen already: the share button's opens a second after a
    // participant joins, and on a loaded machine late enough to cover the rows looked at.
    coreArgs_ = {"--config-set", "session_bar/always_show=true", "--config-set",
                 R"(onboarding/seen=["host_select_share","host_interaction_mode"])"};
  }

  bool Dark() const { return std::string(GetParam()) == "dark"; }

  static void CoreSays(const std::string& json) {
    ASSERT_EQ(testsupport::CoreSendToGui(testsupport::Parse(json))["status"], "ok") << json;
  }

  // The ids of velnor-gui's visible windows whose name is exactly `name`.
  std::string WindowNamed(const std::string& name) const {
    const std::vector<std::string> ids = display_.VisibleWindows(GuiPid(), name);
    return ids.empty() ? std::string() : ids.front();
  }
  bool WaitWindowNamed(const std::string& name, std::string* id) const {
    return testsupport::WaitFor([&] { return !(*id = WindowNamed(name)).empty(); }, 30s, 100ms);
  }
  // The floating bar's window when mapped; empty otherwise.
  std::string FloatingBar() const {
    for (const std::string& id : display_.VisibleWindows(GuiPid(), ".*")) {
      if (display_.Run("xprop -id " + id + " Velnor_floating_window").find("= 1") !=
          std::string::npos) {
        return id;
      }
    }
    return {};
  }
  QImage MainWindow() const {
    const std::string id = MainWindowId();
    if (id.empty()) return {};
    return Screen().copy(Geometry(id));
  }
  // The main window alone: the floating bar's window bears the same name, so it is told by its
  // size.
  QImage MainWindowBySize() const {
    for (const std::string& id : display_.VisibleWindows(GuiPid(), "Velnor")) {
      const QRect area = Geometry(id);
      if (area.size() == QSize(420, 600)) return Screen().copy(area);
    }
    return {};
  }
  void Keep(const QImage& picture, const std::string& name) const {
    ASSERT_FALSE(picture.isNull()) << name;
    testsupport::SaveScreenshot(picture, "session-tab-e2e-" + name + "-" + GetParam());
  }
  // velnor-gui's visible windows other than tooltips.
  std::set<std::string> ShownWindows() const {
    std::set<std::string> shown;
    for (const std::string& id : display_.VisibleWindows(GuiPid(), ".*")) {
      if (display_.Run("xprop -id " + id + " _NET_WM_WINDOW_TYPE").find("TOOLTIP") ==
          std::string::npos) {
        shown.insert(id);
      }
    }
    return shown;
  }
  // Hovers a row, which shows its "More" button, and opens the row's menu with it. On a loaded
  // machine the button may show only after the click came: hovered and clicked again until a
  // window (the menu) has come up.
  bool OpenRowMenu(int row) const {
    const std::string y = std::to_string(RowCentre(row));
    return testsupport::WaitFor(
        [&] {
          const std::string id = MainWindowId();
          const std::set<std::string> before = ShownWindows();
          if (id.empty() ||
              !Xdo("mousemove --window " + id + " 100 " + y + " sleep 0.3 mousemove --window " +
                   id + " " + std::to_string(kMoreX) + " " + y + " sleep 0.2 click 1")) {
            return false;
          }
          return testsupport::WaitFor(
              [&] {
                for (const std::string& shown : ShownWindows()) {
                  if (!before.count(shown)) return true;
                }
                return false;
              },
              3s, 100ms);
        },
        45s, 100ms);
  }
  bool Aside() const {
    const std::string id = MainWindowId();
    return !id.empty() && Xdo("mousemove --window " + id + " " + std::to_string(kAsideX) + " " +
                              std::to_string(kAsideY));
  }

  static std::string StatisticsTitle(const std::string& name) {
    return "Statistics of the connection with " + name;
  }
  // A row's menu, then its last entry, "Statistics".
  bool OpenStatistics(int row, const std::string& name, std::string* dialog) const {
    return OpenRowMenu(row) && Xdo("sleep 0.3 key --delay 100 Up Return") &&
           WaitWindowNamed(StatisticsTitle(name), dialog);
  }
  // Closes a window as the window manager's close button does, and waits until it is gone.
  bool CloseWindow(const std::string& id, const std::string& name) const {
    return display_.Status("wmctrl -i -c " + id) == 0 &&
           testsupport::WaitFor([&] { return WindowNamed(name).empty(); }, 30s, 100ms);
  }
  // velnor-gui's one visible window that is neither the main window nor a bar: a notice.
  std::string NoticeWindow() const {
    const std::string main = MainWindowId();
    const std::string bar = FloatingBar();
    for (const std::string& id : display_.VisibleWindows(GuiPid(), ".*")) {
      if (id == main || bar.find(id) != std::string::npos) continue;
      const QRect area = Geometry(id);
      if (area.width() > 200 && area.height() < 200) return id;
    }
    return {};
  }

  // Signed in, hosting "e2e-tab-1" with Zoe, amy and the spectator Sam listed.
  void HostThreeParticipants() {
    StartSignedInDemo();
    CoreSays(R"({"type": "session_id", "session_id": "e2e-tab-1"})");
    ASSERT_TRUE(WaitForLog("StatusProfileWidget: in call state none to in call state host"));
    ASSERT_TRUE(testsupport::WaitFor([&] { return !FloatingBar().empty(); }, 60s, 100ms));
    QImage waiting;
    ASSERT_TRUE(
        testsupport::WaitFor([&] { return !(waiting = MainWindow()).isNull(); }, 30s, 100ms));
    Keep(waiting, "waiting");

    CoreSays(
        R"({"type": "add_remote_user", "color": "#3366ff", "inputToken": false, "username": "amy", "email": "amy@example.com",
                   "privileges": "user", "session_token": "peer-amy", "connection_type": "web"})");
    CoreSays(
        R"({"type": "add_remote_user", "color": "#3366ff", "inputToken": false, "username": "Sam", "privileges": "spectator",
                   "session_token": "peer-sam", "connection_type": "web"})");
    CoreSays(
        R"({"type": "add_remote_user", "color": "#3366ff", "inputToken": false, "username": "Zoe", "email": "zoe@example.com",
                   "privileges": "user", "session_token": "peer-zoe", "connection_type": "contact"})");
    ASSERT_TRUE(
        WaitForLog("User list (session) changed, user count: 3, invite count: 0, "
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
  }

};

TEST_P(SessionTabEndToEnd, RowsInOrderAndTheirStatistics) {
  HostThreeParticipants();
  if (HasFatalFailure()) return;

  // Each row's "Statistics" names the row's participant: the order shown. The window manager's
  // close closes each.
  const char* order[] = {"Zoe", "amy", "Sam"};
  QImage measuring;
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(order[row]);
    std::string dialog;
    ASSERT_TRUE(OpenStatistics(row, order[row], &dialog));
    Keep(Screen(), std::string("screen-statistics-") + order[row]);
    if (row == 0) measuring = Screen().copy(Geometry(dialog));
    ASSERT_TRUE(CloseWindow(dialog, StatisticsTitle(order[row])));
  }

  // With the core's measurements of Zoe's link, her statistics show them: the verdict at the top
  // no longer says it is measuring.
  const QRect verdict(0, 0, measuring.width(), 110);
  for (int second = 0; second < 3; ++second) {
    CoreSays(R"({"type": "link_metrics", "links": [{"side": "host", "session_token": "peer-zoe",
                 "sample": {"rtt_ms": 48}}]})");
  }
  std::string zoe;
  ASSERT_TRUE(OpenStatistics(0, "Zoe", &zoe));
  QImage measured;
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        measured = Screen().copy(Geometry(zoe));
        return !measured.isNull() && measured.copy(verdict) != measuring.copy(verdict);
      },
      30s, 200ms));
  Keep(measured, "statistics-measured");
  ASSERT_TRUE(CloseWindow(zoe, StatisticsTitle("Zoe")));
}

TEST_P(SessionTabEndToEnd, MicrophoneKickLeavingHubAndEnd) {
  HostThreeParticipants();
  if (HasFatalFailure()) return;

  // amy's microphone goes off: her row shows it.
  const QRect amyRow(0, kListTop + kRowHeight, 420, kRowHeight);
  ASSERT_TRUE(Aside());
  QImage before;
  ASSERT_TRUE(testsupport::WaitFor([&] { return !(before = MainWindow()).isNull(); }, 30s, 100ms));
  CoreSays(R"({"type": "audio_input_state", "from": "peer-amy", "state": "muted"})");
  QImage muted;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        muted = MainWindow();
        return !muted.isNull() && muted.copy(amyRow) != before.copy(amyRow);
      },
      30s, 100ms));
  Keep(muted, "microphone-off");

  // Kick, answered Yes: the statistic names the web participant, then the core is asked.
  ASSERT_TRUE(OpenRowMenu(2));
  ASSERT_TRUE(Xdo("sleep 0.3 key --delay 100 Down Down Right Return"));
  std::string box;
  ASSERT_TRUE(WaitWindowNamed("Kick user", &box));
  Keep(Screen(), "kick-box");
  ASSERT_TRUE(Xdo("windowactivate --sync " + box + " key --delay 100 alt+y"));
  Json::Value kick;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        for (const Json::Value& command : Commands("execute_host_command_on_peer")) {
          if (command["data"]["command"] == "kick") kick = command;
        }
        return !kick.isNull();
      },
      30s, 100ms));
  EXPECT_EQ(kick["data"]["session_token"].asString(), "peer-sam");
  std::vector<Json::Value> kicked;
  for (const Json::Value& statistic : Commands("send_statistics")) {
    if (statistic["data"]["type"] == "peer_kicked_by_host")
      kicked.push_back(statistic["data"]["data"]);
  }
  ASSERT_EQ(kicked.size(), 1u);
  EXPECT_EQ(kicked[0]["username"], "Sam");
  EXPECT_EQ(kicked[0]["session_token"], "peer-sam");
  EXPECT_EQ(kicked[0]["session_id"], "e2e-tab-1");

  // The core removes Sam while the main window is minimized: his row goes and a notice says so.
  const std::string main = MainWindowId();
  ASSERT_TRUE(Xdo("windowminimize --sync " + main));
  // The window manager has it minimized; the interface knows once it has read the change.
  ASSERT_TRUE(WaitForLog("UiOutputController: window application is minimzed 1"));
  CoreSays(R"({"type": "remove_remote_user", "session_token": "peer-sam"})");
  ASSERT_TRUE(
      WaitForLog("User list (session) changed, user count: 2, invite count: 0, "
                 "Slack call state: false, MSTeams call state: false"));
  std::string notice;
  ASSERT_TRUE(testsupport::WaitFor([&] { return !(notice = NoticeWindow()).empty(); }, 30s, 100ms));
  Keep(Screen(), "screen-notice");
  ASSERT_TRUE(Xdo("windowactivate --sync " + main));
  const QRect samRow(0, kListTop + 2 * kRowHeight, 420, kRowHeight);
  QImage two;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        two = MainWindow();
        return !two.isNull() && two.copy(samRow) != muted.copy(samRow);
      },
      30s, 100ms));
  Keep(two, "two-participants");

  // The bar's hub button shows the hub and the floating bar goes; closing the hub brings it back.
  const std::string floating = FloatingBar();
  ASSERT_FALSE(floating.empty());
  const QRect barArea = Geometry(floating);
  ASSERT_FALSE(barArea.isEmpty()) << floating;
  ASSERT_TRUE(Xdo("mousemove " + std::to_string(barArea.right() - kHubFromRight) + " " +
                  std::to_string(barArea.center().y()) + " click 1"));
  std::string hub;
  ASSERT_TRUE(WaitWindowNamed("Velnor session hub.*", &hub));
  ASSERT_TRUE(testsupport::WaitFor([&] { return FloatingBar().empty(); }, 30s, 100ms));
  Keep(Screen(), "screen-hub");
  ASSERT_TRUE(CloseWindow(hub, "Velnor session hub.*"));
  ASSERT_TRUE(testsupport::WaitFor([&] { return !FloatingBar().empty(); }, 30s, 100ms));

  // End twice before the core has ended the session (its close is held back): the core is
  // told once.
  ASSERT_EQ(testsupport::CoreControl(
                R"({"type": "set_answer", "command": "close_session", "reply": {"status": "ok"}})")
                ["status"],
            "ok");
  const QRect shown = Geometry(FloatingBar());
  const std::string end =
      std::to_string(shown.right() - kEndFromRight) + " " + std::to_string(shown.center().y());
  ASSERT_TRUE(Xdo("mousemove " + end + " click 1"));
  ASSERT_TRUE(WaitForCommand("session_terminated"));
  ASSERT_TRUE(Xdo("mousemove " + end + " click 1"));
  ASSERT_TRUE(testsupport::WaitFor([&] { return CountLog("SessionTabWidget: end session") >= 2; },
                                   30s, 100ms));
  // A message handled after the second End: by then anything it sent has been recorded.
  CoreSays(R"({"type": "remove_remote_user", "session_token": "peer-nobody"})");
  ASSERT_TRUE(WaitForLog("UiInputController: remove remote user peer-nobody"));
  EXPECT_EQ(Commands("session_terminated").size(), 1u);
  EXPECT_EQ(Commands("close_session").size(), 1u);
  // Then the core ends it: the participants go and the bar with them.
  ASSERT_EQ(testsupport::CoreControl(R"({"type": "end_session"})")["status"], "ok");
  ASSERT_TRUE(
      WaitForLog("User list (session) changed, user count: 0, invite count: 0, "
                 "Slack call state: false, MSTeams call state: false"));
  ASSERT_TRUE(WaitForLog("StatusProfileWidget: in call state host, swaping session is 0"));
  EXPECT_TRUE(testsupport::WaitFor([&] { return FloatingBar().empty(); }, 30s, 100ms));
}

// End with participants, as the user presses it on the floating bar: the core ends the session,
// so the rows, the bar and the hosting state go; the core keeps no participant; and the next
// session starts afresh with its own participant.
TEST_P(SessionTabEndToEnd, EndEndsTheSessionAndTheNextOneStartsAfresh) {
  HostThreeParticipants();
  if (HasFatalFailure()) return;
  const QRect shown = Geometry(FloatingBar());
  ASSERT_FALSE(shown.isEmpty());
  ASSERT_TRUE(Xdo("mousemove " + std::to_string(shown.right() - kEndFromRight) + " " +
                  std::to_string(shown.center().y()) + " click 1"));
  ASSERT_TRUE(WaitForCommand("session_terminated"));
  EXPECT_EQ(Commands("close_session"), std::vector<Json::Value>{testsupport::Parse(
                                           R"({"type":"close_session","quit_vn":false})")});
  // Every participant leaves, then hosting ends.
  ASSERT_TRUE(
      WaitForLog("User list (session) changed, user count: 0, invite count: 0, "
                 "Slack call state: false, MSTeams call state: false"));
  ASSERT_TRUE(WaitForLog("StatusProfileWidget: in call state host, swaping session is 0"));
  ASSERT_TRUE(WaitForLog("Application: in call status changed to in_call_state_none"));
  EXPECT_TRUE(testsupport::WaitFor([&] { return FloatingBar().empty(); }, 30s, 100ms));
  Json::Value users;
  ASSERT_EQ(SendPipeRequest(kServicePipe, testsupport::Parse(R"({"type":"get_users_list"})"),
                            &users, {.verbose = false}),
            PipeRequestStatus::kOk);
  EXPECT_EQ(users["users_list"], Json::Value(Json::arrayValue));
  Keep(Screen(), "screen-after-end");

  // The next session: hosting again, one participant, the bar back.
  CoreSays(R"({"type": "session_id", "session_id": "e2e-tab-3"})");
  const char* hosting = "StatusProfileWidget: in call state none to in call state host";
  ASSERT_TRUE(testsupport::WaitFor([&] { return CountLog(hosting) >= 2; }, 30s, 100ms));
  CoreSays(
      R"({"type": "add_remote_user", "color": "#3366ff", "inputToken": false, "username": "Ivy",
          "privileges": "user", "session_token": "peer-ivy", "connection_type": "web"})");
  ASSERT_TRUE(
      WaitForLog("User list (session) changed, user count: 1, invite count: 0, "
                 "Slack call state: false, MSTeams call state: false"));
  EXPECT_TRUE(testsupport::WaitFor([&] { return !FloatingBar().empty(); }, 60s, 100ms));
  ASSERT_EQ(SendPipeRequest(kServicePipe, testsupport::Parse(R"({"type":"get_users_list"})"),
                            &users, {.verbose = false}),
            PipeRequestStatus::kOk);
  ASSERT_EQ(users["users_list"].size(), 1u);
  EXPECT_EQ(users["users_list"][0]["username"], "Ivy");
  Keep(Screen(), "screen-next-session");

  // Its End ends it as the first one's did.
  const QRect again = Geometry(FloatingBar());
  ASSERT_FALSE(again.isEmpty());
  ASSERT_TRUE(Xdo("mousemove " + std::to_string(again.right() - kEndFromRight) + " " +
                  std::to_string(again.center().y()) + " click 1"));
  ASSERT_TRUE(WaitForCommand("close_session", 2));
  const char* ended = "StatusProfileWidget: in call state host, swaping session is 0";
  ASSERT_TRUE(testsupport::WaitFor([&] { return CountLog(ended) >= 2; }, 30s, 100ms));
  EXPECT_TRUE(testsupport::WaitFor([&] { return FloatingBar().empty(); }, 30s, 100ms));
}

// A participant joins and leaves: the host still ends the session with the bar's End. The core
// hears the end as with participants (the statistic, the close without quitting, then
// "session_terminated"), the tab stops waiting, and the core's end of the session takes the
// floating bar away.
TEST_P(SessionTabEndToEnd, EndWithNobodyLeftEndsTheSession) {
  StartSignedInDemo();
  CoreSays(R"({"type": "session_id", "session_id": "e2e-tab-2"})");
  ASSERT_TRUE(WaitForLog("StatusProfileWidget: in call state none to in call state host"));
  ASSERT_TRUE(testsupport::WaitFor([&] { return !FloatingBar().empty(); }, 60s, 100ms));
  ASSERT_TRUE(testsupport::WaitFor([&] { return !MainWindowBySize().isNull(); }, 30s, 100ms));
  CoreSays(
      R"({"type": "add_remote_user", "color": "#3366ff", "inputToken": false, "username": "amy", "email": "amy@example.com",
                   "privileges": "user", "session_token": "peer-amy", "connection_type": "web"})");
  ASSERT_TRUE(
      WaitForLog("User list (session) changed, user count: 1, invite count: 0, "
                 "Slack call state: false, MSTeams call state: false"));
  CoreSays(R"({"type": "remove_remote_user", "session_token": "peer-amy"})");
  ASSERT_TRUE(
      WaitForLog("User list (session) changed, user count: 0, invite count: 0, "
                 "Slack call state: false, MSTeams call state: false"));
  // The waiting row: its spinner and "Waiting for participants..." under the bar strip.
  const QRect waitingArea(0, kListTop + 40, 420, 34);
  QImage waiting;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        waiting = MainWindowBySize();
        return !waiting.isNull() && !Plain(waiting.copy(waitingArea));
      },
      30s, 100ms));
  Keep(waiting, "nobody-left");

  const QRect shown = Geometry(FloatingBar());
  ASSERT_FALSE(shown.isEmpty());
  ASSERT_TRUE(Xdo("mousemove " + std::to_string(shown.right() - kEndFromRight) + " " +
                  std::to_string(shown.center().y()) + " click 1"));
  ASSERT_TRUE(WaitForCommand("session_terminated"));
  ASSERT_EQ(Commands("close_session").size(), 1u);
  EXPECT_EQ(Commands("close_session")[0], testsupport::Parse(R"({"type":"close_session","quit_vn":false})"));
  size_t end_statistics = 0;
  for (const Json::Value& statistic : Commands("send_statistics")) {
    if (statistic["data"]["type"] != "end_session_button") continue;
    ++end_statistics;
    EXPECT_EQ(statistic["data"]["data"]["session_id"], "e2e-tab-2");
  }
  EXPECT_EQ(end_statistics, 1u);
  QImage ended;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        ended = MainWindowBySize();
        return !ended.isNull() && Plain(ended.copy(waitingArea));
      },
      30s, 100ms));
  Keep(ended, "ended");

  // The core ends the session it was told to close: no bar says the screen is shared any more.
  ASSERT_TRUE(WaitForLog("StatusProfileWidget: in call state host, swaping session is 0"));
  EXPECT_TRUE(testsupport::WaitFor([&] { return FloatingBar().empty(); }, 30s, 100ms));
  // The core heard the end twice: from End, and from the rating page once hosting had ended
  // (amy had been there). A message handled after both: by then each has been recorded.
  ASSERT_TRUE(WaitForCommand("session_terminated", 2));
  CoreSays(R"({"type": "remove_remote_user", "session_token": "peer-nobody"})");
  ASSERT_TRUE(WaitForLog("UiInputController: remove remote user peer-nobody"));
  EXPECT_EQ(Commands("session_terminated").size(), 2u);
  Keep(Screen(), "screen-ended");
}

// The core gives the input token to amy: her row shows that she drives this computer, and
// the mark moves to Zoe with the token.
TEST_P(SessionTabEndToEnd, TheInputTokenHolderIsShown) {
  HostThreeParticipants();
  if (HasFatalFailure()) return;
  // Off the rows: a hovered row shows its button.
  ASSERT_TRUE(Xdo("mousemove 5 5"));
  const QRect rows[] = {QRect(0, kListTop, 420, kRowHeight),
                        QRect(0, kListTop + kRowHeight, 420, kRowHeight),
                        QRect(0, kListTop + 2 * kRowHeight, 420, kRowHeight)};
  // Which rows show something in the accent colour between the name and the link quality:
  // the "Newcomer" mark until it fades, then only the token holder's mark.
  const auto marked = [&](QImage* picture) {
    *picture = MainWindowBySize();
    std::string seen;
    for (const QRect& row : rows) {
      seen += !picture->isNull() && Accented(picture->copy(row).copy(150, 0, 170, kRowHeight))
                  ? '1'
                  : '0';
    }
    return seen;
  };
  QImage picture;
  ASSERT_TRUE(testsupport::WaitFor([&] { return marked(&picture) == "000"; }, 60s, 100ms))
      << "the newcomer marks never faded";
  // Zoe, amy, Sam.
  CoreSays(R"({"type": "input_token", "to": "peer-amy", "token_moving": false})");
  EXPECT_TRUE(testsupport::WaitFor([&] { return marked(&picture) == "010"; }, 30s, 100ms));
  Keep(picture, "input-token-amy");
  CoreSays(R"({"type": "input_token", "to": "peer-zoe", "token_moving": false})");
  EXPECT_TRUE(testsupport::WaitFor([&] { return marked(&picture) == "100"; }, 30s, 100ms));
  Keep(picture, "input-token-zoe");
}

// The session's chat and invitations: a link invitation lands in the clipboard, an e-mail
// invitation gets its row, and a participant's message and file show in the hub's chat.
TEST_P(SessionTabEndToEnd, ChatAndInvitations) {
  HostThreeParticipants();
  if (HasFatalFailure()) return;
  CoreSays(R"({"type": "message_invitation", "data": {"type": "invitation_url", "token": "u1",
               "url": "https://example.com/s/e2e-tab-1", "clipboard_set": true}})");
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return display_.Run("xclip -o -selection clipboard") == "https://example.com/s/e2e-tab-1"; },
      30s, 100ms));
  ASSERT_TRUE(Aside());
  QImage before;
  ASSERT_TRUE(testsupport::WaitFor([&] { return !(before = MainWindow()).isNull(); }, 30s, 100ms));
  CoreSays(R"({"type": "message_invitation", "data": {"type": "invitation_email", "token": "e1",
               "email": "bob@example.com"}})");
  const QRect invitationRow(0, kListTop + 3 * kRowHeight, 420, kRowHeight);
  QImage invited;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        invited = MainWindow();
        return !invited.isNull() && invited.copy(invitationRow) != before.copy(invitationRow);
      },
      30s, 100ms));
  Keep(invited, "invitation");

  CoreSays(R"({"type": "chat_message", "session_token": "peer-zoe", "data": "Hello from Zoe"})");
  std::string floating;
  ASSERT_TRUE(testsupport::WaitFor([&] { return !(floating = FloatingBar()).empty(); }, 30s, 100ms));
  const QRect barArea = Geometry(floating);
  ASSERT_TRUE(Xdo("mousemove " + std::to_string(barArea.right() - kHubFromRight) + " " +
                  std::to_string(barArea.center().y()) + " click 1 mousemove 1 1"));
  std::string hub;
  ASSERT_TRUE(WaitWindowNamed("Velnor session hub.*", &hub));
  ASSERT_TRUE(testsupport::WaitFor([&] { return FloatingBar().empty(); }, 30s, 100ms));
  // The hub's chat, found on the screen once docked.
  QImage opened;
  const QRect chat = WaitHubChat(hub, &opened);
  ASSERT_FALSE(chat.isEmpty()) << "the hub's chat never settled";
  const QRect messages = testsupport::HubChatMessages(chat);

  // A file to validate shows as a card under Zoe's message.
  CoreSays(R"({"type": "chat_file", "session_token": "peer-zoe", "data": {"type": "validate_upload",
               "key": "k1", "file_path": "/tmp/", "file_name": "report", "file_extension": ".pdf",
               "file_type_mime": "application/pdf", "file_size": 20480}})");
  const QImage card = WaitScreenSettled(opened, messages);
  ASSERT_FALSE(card.isNull()) << "the card never showed";
  Keep(card, "screen-hub-chat");

  // "Accept", the first button of the card's row (found on the screen): the core is asked to go
  // on with the upload, whose progress then fills the card.
  const QRect hubArea = Geometry(hub);
  const QRect accept = testsupport::LowestRowFirstButton(card, messages);
  ASSERT_FALSE(accept.isEmpty()) << "no Accept button found";
  ASSERT_TRUE(Xdo("mousemove " + std::to_string(accept.center().x()) + " " +
                  std::to_string(accept.center().y()) + " click 1 mousemove 1 1"));
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        for (const Json::Value& command : Commands("send_local_user_chat_files")) {
          if (command["data"]["type"] == "request_upload_validate_file" &&
              command["data"]["key"] == "k1") {
            return true;
          }
        }
        return false;
      },
      30s, 100ms));
  // The card trades its buttons for Cancel; then the core's progress.
  const QImage accepted = WaitScreenSettled(card, messages);
  ASSERT_FALSE(accepted.isNull());
  CoreSays(R"({"type": "send_file_message", "session_token": "peer-zoe",
               "data": {"type": "write_process_validate", "key": "k1", "position": 10240}})");
  QImage half;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return !(half = Screen()).isNull() && half.copy(hubArea) != accepted.copy(hubArea); },
      30s, 100ms));
  Keep(half, "screen-hub-chat-progress");
  CoreSays(R"({"type": "send_file_message", "session_token": "peer-zoe",
               "data": {"type": "write_process_validate", "key": "k1", "position": 20480}})");
  QImage done;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return !(done = Screen()).isNull() && done.copy(hubArea) != half.copy(hubArea); },
      30s, 100ms));
  Keep(done, "screen-hub-chat-done");
}

// What the local user writes and sends in the hub's chat comes back from the core as the local
// user's (session token "0"), and shows there: a message typed and sent with Return, then a
// file picked with the send zone's file button.
TEST_P(SessionTabEndToEnd, OwnMessageAndFileShowAsTheLocalUsers) {
  HostThreeParticipants();
  if (HasFatalFailure()) return;
  std::string floating;
  ASSERT_TRUE(testsupport::WaitFor([&] { return !(floating = FloatingBar()).empty(); }, 30s, 100ms));
  const QRect barArea = Geometry(floating);
  ASSERT_TRUE(Xdo("mousemove " + std::to_string(barArea.right() - kHubFromRight) + " " +
                  std::to_string(barArea.center().y()) + " click 1 mousemove 1 1"));
  std::string hub;
  ASSERT_TRUE(WaitWindowNamed("Velnor session hub.*", &hub));
  ASSERT_TRUE(testsupport::WaitFor([&] { return FloatingBar().empty(); }, 30s, 100ms));
  QImage opened;
  const QRect chat = WaitHubChat(hub, &opened);
  ASSERT_FALSE(chat.isEmpty()) << "the hub's chat never settled";
  const QRect messages = testsupport::HubChatMessages(chat);
  const QRect buttons = testsupport::HubChatButtonRow(chat);
  // The editor: 10 px under the buttons, 96 px high.
  const QRect editor(chat.left(), buttons.bottom() + 1 + 10, chat.width(), 96);
  // xdotool's absolute move is a warp, which the local input watch never sees; a step there and
  // back makes it the local user's own move, as a mouse's would be. With participants in the
  // session, each local key or click that takes the input puts the pointer back where the
  // local user left it: it must know that place.
  const std::string nudge = " mousemove_relative 1 0 mousemove_relative -- -1 0";
  ASSERT_TRUE(Xdo("mousemove " + std::to_string(editor.center().x()) + " " +
                  std::to_string(editor.center().y()) + nudge + " click 1"));
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return display_.Run("xdotool getactivewindow").find(hub) != std::string::npos; },
      30s, 100ms))
      << "the hub never took the keyboard";
  // Clicked again now that the hub has the keyboard, so the editor has it too; the picture then
  // shows the editor focused and empty.
  ASSERT_TRUE(Xdo("windowactivate --sync " + hub + " mousemove " +
                  std::to_string(editor.center().x()) + " " +
                  std::to_string(editor.center().y() + 10) + nudge + " sleep 0.3 click 1 sleep 0.5"));
  const QImage focused = Screen();
  ASSERT_FALSE(focused.isNull());
  ASSERT_TRUE(Xdo("type --window " + hub + " --delay 30 'Hello from me'"));
  const QImage typed = WaitScreenSettled(focused, editor);
  ASSERT_FALSE(typed.isNull()) << "the editor never showed the text";
  Keep(typed, "screen-hub-own-message-typed");
  ASSERT_TRUE(Xdo("key --window " + hub + " Return mousemove 1 1"));
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        const std::vector<Json::Value> sent = Commands("send_local_user_chat_message");
        return !sent.empty() && sent.back()["data"] == "Hello from me";
      },
      30s, 100ms));
  ASSERT_TRUE(WaitForLog("Application: adding a message in chat"));
  const QImage shown = WaitScreenSettled(typed, messages);
  ASSERT_FALSE(shown.isNull()) << "the message never showed";
  Keep(shown, "screen-hub-own-message");

  // A file of the local user's, picked in the file dialog by its full path.
  const std::string file = testsupport::Dirs().root + "/notes.txt";
  {
    FILE* out = std::fopen(file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs("notes of the session\n", out);
    std::fclose(out);
  }
  const QRect fileButton = testsupport::RightmostMark(shown, buttons);
  ASSERT_FALSE(fileButton.isEmpty()) << "no file button found";
  ASSERT_TRUE(Xdo("mousemove " + std::to_string(fileButton.center().x()) + " " +
                  std::to_string(fileButton.center().y()) + " click 1 mousemove 1 1"));
  std::string picker;
  ASSERT_TRUE(WaitWindowNamed("Select one or more files to open", &picker));
  ASSERT_TRUE(Xdo("sleep 0.5 type --delay 30 '" + file + "'"));
  ASSERT_TRUE(Xdo("key Return"));
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        for (const Json::Value& command : Commands("send_local_user_chat_files")) {
          if (command["data"]["type"] == "list_files") return true;
        }
        return false;
      },
      30s, 100ms));
  ASSERT_TRUE(WaitForLog("Application: adding a downloadable file in chat"));
  const QImage card = WaitScreenSettled(shown, messages);
  ASSERT_FALSE(card.isNull()) << "the file never showed";
  Keep(card, "screen-hub-own-file");
}

INSTANTIATE_TEST_SUITE_P(Schemes, SessionTabEndToEnd, ::testing::Values("light", "dark"));

}  // namespace
