// velnor-gui started by the core stand-in against the server stand-in: the signed-in window's
// pages as a user meets them.
#include <cstdlib>
#include <string>
#include <vector>

#include <QImage>
#include <gtest/gtest.h>

#include "support/child-process.h"
#include "support/core-standin.h"
#include "support/gui-programs.h"
#include "support/json.h"
#include "support/settings-portal.h"
#include "support/test-env.h"
#include "support/wait-for.h"
#include "support/widget-app.h"

using namespace std::chrono_literals;

namespace {

struct PagePoint {
  int x;
  int y;
};

// The presence header and its separator line above the pages.
constexpr int kPagesHeader = 51;

// Where the rating page's controls sit in the 420 x 600 px main window, under the card.
constexpr PagePoint kGoodFace{257, 205};
constexpr PagePoint kLatencyBox{135, 358};  // its label; the box is 40 px to the left
constexpr PagePoint kMessageField{210, 455};
constexpr PagePoint kSubmit{340, 537};

// The recording pill in the middle of the panel selector, under the header.
constexpr PagePoint kTimePill{210, kPagesHeader + 24};

// The what's-new card opened: its title, its votes on a hosted service, and "Got it" without and
// with the votes above it.
constexpr PagePoint kCardTitle{60, kPagesHeader + 22};
constexpr PagePoint kUsefulVote{85, kPagesHeader + 363};
constexpr PagePoint kNotUsefulVote{115, kPagesHeader + 363};
constexpr PagePoint kGotIt{352, kPagesHeader + 366};
constexpr PagePoint kGotItBelowVotes{352, kPagesHeader + 404};

constexpr char kSignedIn[] =
    "StatusProfileWidget: user data receive, email is demo@velnor.example username is Demo";

class MainPagesEndToEnd : public testsupport::GuiProgramsTest {
 protected:
  // The number of colours of the strip under the header, where the closed card sits, as drawn
  // now: left of the contacts tab's action buttons and below its top line.
  int TopColours() const { return AreaColours(0, kPagesHeader + 3, 250, 38); }
  // An "update_config_file" whose onboarding list holds `key`.
  bool SawSeenKey(const std::string& key) const {
    for (const Json::Value& update : Commands("update_config_file")) {
      for (const Json::Value& seen : update["config_file"]["onboarding"]["seen"]) {
        if (seen.isString() && seen.asString() == key) return true;
      }
    }
    return false;
  }
  // The statistics of `type` the core has heard: the sharing model reports its own moves too.
  std::vector<Json::Value> Statistics(const std::string& type) const {
    std::vector<Json::Value> found;
    for (const Json::Value& statistic : Commands("send_statistics")) {
      if (statistic["data"]["type"] == type) found.push_back(statistic);
    }
    return found;
  }
  bool WaitForStatistic(const std::string& type) const {
    return testsupport::WaitFor([&] { return !Statistics(type).empty(); }, 30s, 100ms);
  }
  // The number of colours of the main window's area `width` x `height` at `x`, `y` as drawn now.
  int AreaColours(int x, int y, int width, int height) const {
    const std::string picture = ShootMainWindow();
    if (picture.empty()) return -1;
    const std::string area = std::to_string(width) + "x" + std::to_string(height) + "+" +
                             std::to_string(x) + "+" + std::to_string(y);
    return std::atoi(
        display_.Run("convert " + picture + " -crop " + area + " +repage -format %k info:").c_str());
  }
  // A log line of the interface that starts with `prefix`.
  static bool LogStartsWith(const std::string& prefix) {
    for (const Json::Value& line :
         testsupport::ReadJsonLines(testsupport::Dirs().runtime + "/velnor-core.log")) {
      if (line["msg"].asString().starts_with(prefix)) return true;
    }
    return false;
  }
  // A digest of the pixels of the main window's area `width` x `height` centred on `at`.
  std::string Pixels(PagePoint at, int width, int height) const {
    const std::string picture = ShootMainWindow();
    if (picture.empty()) return {};
    return display_.Run("convert " + picture + " -crop " + std::to_string(width) + "x" +
                        std::to_string(height) + "+" + std::to_string(at.x - width / 2) + "+" +
                        std::to_string(at.y - height / 2) + " +repage -format %# info:");
  }
  std::string PillPixels() const { return Pixels(kTimePill, 80, 24); }
  // Clicks `at` and waits until the area around it has been drawn anew.
  bool ClickAndSeeChange(PagePoint at, int width, int height) const {
    const std::string before = Pixels(at, width, height);
    return ClickAt(at.x, at.y) &&
           testsupport::WaitFor([&] { return Pixels(at, width, height) != before; }, 30s, 100ms);
  }
  // Clicks the card's title and waits until the card has opened: its news fill the window's
  // upper half.
  bool OpenTheCard() const {
    return ClickAt(kCardTitle.x, kCardTitle.y) &&
           testsupport::WaitFor([&] { return AreaColours(0, kPagesHeader + 150, 420, 100) > 4; },
                                30s, 200ms);
  }
  // Keeps the main window as drawn now as <build>/screenshots/<name>.png, for a person to look at.
  void KeepPicture(const std::string& name) const {
    const std::string picture = ShootMainWindow();
    ASSERT_FALSE(picture.empty());
    testsupport::SaveScreenshot(QImage(QString::fromStdString(picture)), name);
  }
  // The core writes `json` on the interface's pipe, as its session events come.
  static void CoreSays(const std::string& json) {
    ASSERT_EQ(testsupport::CoreSendToGui(testsupport::Parse(json))["status"], "ok") << json;
  }
  // Clicks the main window at `x`, `y` of its own coordinates.
  bool ClickAt(int x, int y) const {
    return Xdo("mousemove --window " + MainWindowId() + " " + std::to_string(x) + " " +
               std::to_string(y) + " click 1");
  }
};

VELNOR_CHILD(main_pages_portal) {
  return testsupport::ServeSettingsPortal(args);
}

// The same on a desktop that prefers the light or the dark scheme (its settings portal, on a
// session bus of the test's own, tells velnor-gui).
class MainPagesInScheme : public MainPagesEndToEnd,
                          public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    MainPagesEndToEnd::SetUp();
    ASSERT_TRUE(PreferScheme("main_pages_portal", std::string(GetParam()) == "dark"));
  }
  // The picture's name for this scheme.
  static std::string Named(const std::string& name) { return name + "-" + GetParam(); }
};

// The card greets a signed-in user; its close mark acknowledges the news for good: the core is
// told to keep "news_3.7.2" and the card goes.
TEST_F(MainPagesEndToEnd, TheWhatsNewCardShowsAfterSignInAndItsCloseMarkAcknowledgesTheNews) {
  StartSignedInDemo();
  ASSERT_TRUE(testsupport::WaitFor([&] { return TopColours() > 2; }, 30s, 200ms))
      << "no card at the top of the signed-in window";
  EXPECT_FALSE(SawSeenKey("news_3.7.2"));

  // The close mark sits at the right end of the card's header (the window is 420 px wide): 20 px
  // from the window's right edge, in the middle of the 12 px top margin and the 20 px header.
  const std::string window = MainWindowId();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(Xdo("mousemove --window " + window + " 390 " + std::to_string(kPagesHeader + 22) + " click 1"));
  ASSERT_TRUE(testsupport::WaitFor([&] { return SawSeenKey("news_3.7.2"); }, 30s, 100ms))
      << "the acknowledgement did not reach the core";
  EXPECT_TRUE(testsupport::WaitFor([&] { return TopColours() == 1; }, 30s, 200ms))
      << "the card stayed";
}

// A hosted session with a participant and three seconds of link measurements ends: the core
// hears of it and is asked for the load of those seconds, the rating page comes up, and what the
// user chooses there reaches the core as a statistic and the server as a report.
TEST_P(MainPagesInScheme, AfterAHostedSessionTheRatingPageSendsTheUsersReport) {
  StartSignedInDemo(testsupport::Parse(
      R"([{"method": "POST", "target": "/app/rating-report", "status": 200, "json": {}}])"));
  ASSERT_EQ(testsupport::CoreControl(
                R"({"type": "set_answer", "command": "get_system_load",
                    "reply": {"status": "ok", "system_load": {"cpu_percent": 37}}})")["status"],
            "ok");
  CoreSays(R"({"type": "session_id", "session_id": "e2e-session-1"})");
  ASSERT_TRUE(WaitForLog("StatusProfileWidget: in call state none to in call state host"));
  CoreSays(R"({"type": "add_remote_user", "username": "Ann", "color": "#3366ff",
               "privileges": "guest", "inputToken": false, "session_token": "peer-1",
               "connection_type": "web"})");
  for (int second = 0; second < 3; ++second) {
    CoreSays(R"({"type": "link_metrics", "links": [{"side": "host", "session_token": "peer-1",
                 "sample": {"rtt_ms": 40}}]})");
  }
  CoreSays(R"({"type": "remove_remote_user", "session_token": "peer-1"})");
  CoreSays(R"({"type": "session_id", "session_id": ""})");
  ASSERT_TRUE(WaitForCommand("session_terminated"));
  ASSERT_TRUE(WaitForCommand("get_system_load"));
  EXPECT_EQ(Commands("get_system_load").front()["seconds"], 3);
  ASSERT_TRUE(WaitForLog("Application: show rating widget"));
  // The page settles once the interface has heard back that its display time is stored.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return LogStartsWith("UpdateConfiguration: {\"configuration_key\":\"last_displayed\""); },
      60s, 50ms));
  ASSERT_TRUE(testsupport::WaitFor([&] { return Colours(ShootMainWindow(), "south", 50) > 2; },
                                   30s, 200ms));
  KeepPicture(Named("main-pages-e2e-rating"));

  // Each click is seen drawn before the next: the face enables the boxes, the box shows its mark.
  ASSERT_TRUE(ClickAndSeeChange(kGoodFace, 50, 50));
  ASSERT_TRUE(ClickAndSeeChange({kLatencyBox.x - 40, kLatencyBox.y}, 20, 20))
      << "the box was not checked";
  ASSERT_TRUE(ClickAt(kMessageField.x, kMessageField.y));
  ASSERT_TRUE(Type("Choppy for a minute"));
  KeepPicture(Named("main-pages-e2e-rating-chosen"));
  ASSERT_TRUE(ClickAt(kSubmit.x, kSubmit.y));

  ASSERT_TRUE(WaitForStatistic("user_rating"));
  const Json::Value statistic = Statistics("user_rating").front()["data"];
  EXPECT_EQ(statistic["type"], "user_rating");
  EXPECT_EQ(statistic["data"]["rating_index"], 4);
  EXPECT_EQ(statistic["data"]["message"], "Choppy for a minute");
  EXPECT_EQ(statistic["data"]["system_load"]["cpu_percent"], 37);
  ASSERT_TRUE(testsupport::WaitFor([&] { return !BodiesTo("/app/rating-report").empty(); }, 30s,
                                   100ms));
  const Json::Value report = BodiesTo("/app/rating-report").front();
  EXPECT_EQ(report["rating_text"], "Good");
  EXPECT_EQ(report["session_id"], "e2e-session-1");
  EXPECT_EQ(report["issues"], testsupport::Parse(R"([{"type": "latency"}])"));
  EXPECT_EQ(report["network"]["peer-1"]["seconds"], 3);
  EXPECT_EQ(report["system_load"]["cpu_percent"], 37);
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        for (const Json::Value& sent : Commands("rating_is_sent")) {
          if (sent["status"] == "sent") return true;
        }
        return false;
      },
      30s, 100ms));
  // Back on the empty contacts tab: its surface and the window's bottom strip.
  EXPECT_TRUE(testsupport::WaitFor([&] { return Colours(ShootMainWindow(), "south", 50) <= 2; },
                                   30s, 200ms))
      << "the rating page stayed";
}

// A hosted session with a participant: the strip above the pages names the shared screen and
// counts the session's time; while a recording runs, the time gives way to "Stop" under the
// pointer, and one click asks the core once to stop it.
TEST_P(MainPagesInScheme, ThePanelSelectorShowsTheShareAndTimeAndStopsTheRecordingOnce) {
  StartSignedInDemo();
  CoreSays(R"({"type": "session_id", "session_id": "e2e-session-2"})");
  ASSERT_TRUE(WaitForLog("StatusProfileWidget: in call state none to in call state host"));
  CoreSays(R"({"type": "add_remote_user", "username": "Ann", "color": "#3366ff",
               "privileges": "guest", "inputToken": false, "session_token": "peer-1",
               "connection_type": "web"})");
  CoreSays(R"({"type": "duration_session", "duration_session": {"duration": "01:05"}})");
  // The share pill at the left of the strip names the shared screen: its text brings colours.
  ASSERT_TRUE(testsupport::WaitFor([&] { return AreaColours(20, kPagesHeader + 12, 120, 24) > 8; }, 30s, 200ms))
      << "the share pill names nothing";
  KeepPicture(Named("main-pages-e2e-selector-host"));

  const std::string showingTime = PillPixels();
  CoreSays(R"({"type": "recording_state", "state": "started"})");
  ASSERT_TRUE(testsupport::WaitFor([&] { return PillPixels() != showingTime; }, 30s, 200ms))
      << "no recording dot";
  const std::string recording = PillPixels();
  ASSERT_TRUE(Xdo("mousemove --window " + MainWindowId() + " " + std::to_string(kTimePill.x) +
                  " " + std::to_string(kTimePill.y)));
  ASSERT_TRUE(testsupport::WaitFor([&] { return PillPixels() != recording; }, 30s, 200ms))
      << "the pill under the pointer kept the time";
  KeepPicture(Named("main-pages-e2e-selector-recording"));
  ASSERT_TRUE(ClickAt(kTimePill.x, kTimePill.y));
  ASSERT_TRUE(WaitForCommand("session_record"));
  // A second click finds the request made. The session's end, which the core hears of after
  // anything the clicks sent, shows that only the first one asked: the end itself asks once
  // more, since the core never said the recording stopped.
  ASSERT_TRUE(ClickAt(kTimePill.x, kTimePill.y));
  CoreSays(R"({"type": "session_id", "session_id": ""})");
  ASSERT_TRUE(WaitForCommand("session_stopped"));
  ASSERT_TRUE(testsupport::WaitFor([&] { return Commands("session_record").size() >= 2; }, 30s,
                                   200ms));
  const auto requests = Commands("session_record");
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) EXPECT_EQ(request["state"], "stop_request");
}

// On a hosted service the opened card asks whether the news is useful; a vote reaches the core
// once, however often the user clicks.
TEST_F(MainPagesEndToEnd, OnAHostedServiceOneVoteOnTheCardIsOneStatistic) {
  StartSignedInDemo();
  ASSERT_TRUE(testsupport::WaitFor([&] { return TopColours() > 2; }, 30s, 200ms));
  CoreSays(R"({"type": "is_saas", "saas": true})");
  ASSERT_TRUE(WaitForLog("Application: is saas 1"));
  ASSERT_TRUE(OpenTheCard());
  KeepPicture("main-pages-e2e-card-open-light");
  ASSERT_TRUE(ClickAt(kUsefulVote.x, kUsefulVote.y));
  ASSERT_TRUE(WaitForStatistic("feedback"));
  ASSERT_TRUE(ClickAt(kUsefulVote.x, kUsefulVote.y));
  ASSERT_TRUE(ClickAt(kNotUsefulVote.x, kNotUsefulVote.y));
  KeepPicture("main-pages-e2e-card-voted-light");
  // "Got it" makes a later command: by then any second vote would have reached the core.
  ASSERT_TRUE(ClickAt(kGotItBelowVotes.x, kGotItBelowVotes.y));
  ASSERT_TRUE(testsupport::WaitFor([&] { return SawSeenKey("news_3.7.2"); }, 30s, 100ms));
  const std::vector<Json::Value> votes = Statistics("feedback");
  ASSERT_EQ(votes.size(), 1u);
  EXPECT_EQ(votes.front()["data"]["type"], "feedback");
  EXPECT_EQ(votes.front()["data"]["data"]["useful"], true);
  EXPECT_EQ(votes.front()["data"]["data"]["version"], "3.7.2");
}

// "Got it" acknowledges the news for good: the interface started again shows no card.
TEST_F(MainPagesEndToEnd, AcknowledgedNewsStaysAcknowledgedAfterARestart) {
  StartSignedInDemo();
  ASSERT_TRUE(testsupport::WaitFor([&] { return TopColours() > 2; }, 30s, 200ms));
  ASSERT_TRUE(OpenTheCard());
  ASSERT_TRUE(ClickAt(kGotIt.x, kGotIt.y));
  ASSERT_TRUE(testsupport::WaitFor([&] { return SawSeenKey("news_3.7.2"); }, 30s, 100ms));
  const size_t signalingRestarts = Commands("signaling_server").size();
  RestartGui();

  // The session was not kept for an automatic sign-in: the sign-in page comes back with the
  // email filled in and the keyboard in that field, so the user gives only the password.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return CountLog("SignInWidget: initialization of signin widget") >= 2; }, 60s, 50ms));
  ASSERT_TRUE(ActivateMainWindow());
  ASSERT_TRUE(Xdo("key Tab") && Type("demo-password") && Xdo("key Return"));
  // The core reports the event-bus link open again for the signalling restart of this sign-in.
  ASSERT_TRUE(WaitForCommand("signaling_server", signalingRestarts + 1));
  ASSERT_TRUE(testsupport::WaitFor([&] { return CountLog(kSignedIn) >= 2; }, 60s, 50ms));
  // The signed-in panel without the card: one colour at the top, where the card would be.
  EXPECT_TRUE(testsupport::WaitFor([&] { return TopColours() == 1; }, 30s, 200ms))
      << "the card came back";
}

INSTANTIATE_TEST_SUITE_P(Schemes, MainPagesInScheme, ::testing::Values("light", "dark"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
