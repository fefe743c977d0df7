// The rating page with the core stand-in as its core: the offer rule on its seams, the faces, the
// account layer's answers, "Show less often" through the output controller, and the report.

#include "gui/main-window/rating-widget.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

#include "common/foundation/pipe-frame.h"
#include "common/foundation/system-reports.h"
#include "gui/app/config-manager.h"
#include "gui/app/link-metrics-store.h"
#include "gui/shell/ui-output-controller.h"
#include "gui/toolkit/emoji-rating.h"
#include "gui/toolkit/form-controls.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/utils.h"
#include "main-window-test-support.h"
#include "support/core-standin.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/signal-recorder.h"
#include "support/test-env.h"

namespace {

using mainwindowtest::CoreCommandsWhen;
using testsupport::CoreCommands;
using testsupport::Parse;

// The table below repeats this value as the literal 1800000000 inside its JSON, so the two have to
// change together.
constexpr int64_t kNow = 1'800'000'000;
constexpr int64_t kDay = 86400;

// The number whose percentage (r * 100 >> 32) is `percent`.
uint32_t DrawFor(int percent) {
  // The division rounds up, because the page's shift rounds down. For 19, 19 * 2^32 / 100 is
  // 816043786.24; 816043787 maps back to 19, while the truncated 816043786 would map to 18. Valid
  // input is 0 to 99: 100 gives 2^32, which the cast turns into 0.
  return static_cast<uint32_t>(((static_cast<uint64_t>(percent) << 32) + 99) / 100);
}

// Calls the rule directly with a stored rating, a time and a counting draw, so neither the page
// nor the core takes part. Both the answer and the number of draws are checked, since a rule that
// draws too early could still give the right answer.
TEST(RatingOfferRuleTest, EnabledOncePerDayThenByChance) {
  // Rows that differ by one step pin the limits. One second short of a day refuses without a draw,
  // and exactly a day draws. The draw must be below show_less, which is 20 when absent: 19 offers,
  // 20 does not. So 0 refuses even the lowest draw and 100 accepts even 99. A last_displayed of
  // zero or less counts as never shown and offers without a draw.
  const struct {
    const char* rating;
    int64_t now;
    int percent;  // what the draw gives; -1: no draw may be made
    bool offered;
  } rows[] = {
      {"null", kNow, -1, true},
      {R"({})", kNow, -1, true},
      {R"({"enabled":false})", kNow, -1, false},
      {R"({"enabled":false,"last_displayed":0})", kNow, -1, false},
      {R"({"last_displayed":0})", kNow, -1, true},
      {R"({"last_displayed":-5})", kNow, -1, true},
      {R"({"last_displayed":1800000000})", kNow + kDay - 1, -1, false},
      {R"({"last_displayed":1800000000})", kNow + kDay, 19, true},
      {R"({"last_displayed":1800000000})", kNow + kDay, 20, false},
      {R"({"last_displayed":1800000000})", kNow + kDay, 0, true},
      {R"({"last_displayed":1800000000,"show_less":10})", kNow + kDay, 9, true},
      {R"({"last_displayed":1800000000,"show_less":10})", kNow + kDay, 10, false},
      {R"({"last_displayed":1800000000,"show_less":0})", kNow + kDay, 0, false},
      {R"({"last_displayed":1800000000,"show_less":100})", kNow + kDay, 99, true},
      // A display in the future counts as long ago: the chance decides.
      {R"({"last_displayed":1900000000})", kNow, 5, true},
      {R"({"last_displayed":1900000000})", kNow, 50, false},
      // A stored time at the far ends of the range: long ago, never an overflow.
      {R"({"last_displayed":-9223372036854775808})", kNow, -1, true},
      {R"({"last_displayed":9223372036854775807})", kNow, 5, true},
      // Members of another type take their defaults.
      {R"({"enabled":"no","last_displayed":"x","show_less":"y"})", kNow, -1, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.rating) + " now " + std::to_string(row.now));
    int draws = 0;
    // Captures by reference, so the count and the row's percentage are seen when the rule calls
    // it.
    const RatingWidget::Random draw = [&] {
      ++draws;
      // A row marked -1 still needs a number to hand back if the rule draws by mistake; the count
      // check after the call is what reports it.
      return DrawFor(row.percent < 0 ? 0 : row.percent);
    };
    EXPECT_EQ(RatingWidget::OfferRule(Parse(row.rating), row.now, draw), row.offered);
    EXPECT_EQ(draws, row.percent < 0 ? 0 : 1);
  }
}

// Holds values that the golden report must drop or shorten, next to ones it must keep. The
// rating's show_less of 20 is also the starting point of the "Show less often" test, so changing
// it changes that test's expected updates.
const char kConfiguration[] = R"({
  "server": {"url": "https://velnor.invalid", "user_email": "ana@example.invalid",
             "user_session": "sess-abcdefghijklmnop", "xsrf_token": "xsrf-0123456789",
             "password": "hunter22", "password_admin": "admin-secret",
             "automatically_sign_in": true},
  "proxy": {"host": "proxy.invalid", "password": "proxy-secret"},
  "invite_users": ["bo@example.invalid"],
  "files": {"received": "/home/ana/Received"},
  "misc": {"color_scheme": "light"},
  "rating": {"enabled": true, "show_less": 20}
})";

// The page over a fresh presence, with the core stand-in serving the Service pipe and the
// configuration mirror filled from it.
class RatingTest : public ::testing::Test {
 protected:
  // The order matters: the file exists before the core is told to read it, the core runs before
  // the configuration mirror is filled from it, and presence is fresh before the page is built on
  // it. A failed ASSERT here skips the test body, but TearDown still runs.
  void SetUp() override {
    ASSERT_NE(testsupport::App(), nullptr);
    const std::string file = testsupport::Dirs().root + "/config.json";
    testsupport::WriteFile(file, kConfiguration);
    ASSERT_TRUE(core_.Start({"--no-gui", "--config-file", file}));
    ASSERT_TRUE(ConfigManager::Instance()->Init());
    mainwindowtest::FreshPresence();
    // The metrics store is a singleton that TearDown leaves alone, so samples from an earlier test
    // in the same process would otherwise count towards this one's seconds.
    LinkMetricsStore::Instance()->ClearSide("host");
    LinkMetricsStore::Instance()->ClearSide("guest");
    page_ = std::make_unique<RatingWidget>();
    // Attached after construction, so the recorded lines start with what the test itself causes.
    recorder_.RecordEverySignal(page_.get());
  }
  void TearDown() override {
    // The page goes first, while the presence and configuration singletons it works with still
    // exist.
    page_.reset();
    PresenceState::DeleteInstance();
    ConfigManager::DeleteInstance();
  }

  void Script(const char* command, const std::string& reply) {
    Json::Value control = testsupport::CoreCommand("set_answer");
    control["command"] = command;
    control["reply"] = Parse(reply);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(testsupport::CoreControl(control)["status"], "ok");
  }
  // A hosted session with one participant, `seconds` of link measurements, ending.
  void HostedSessionEnds(int seconds) {
    PresenceState* presence = PresenceState::Instance();
    presence->SetSessionId("host-session-7");
    // Without a participant the end of the session offers no rating, so the count is set while the
    // session is still on.
    presence->SetUsersCount(1);
    for (int i = 0; i < seconds; ++i) {
      // Each round adds one second to both sides. The guest sample belongs to another session and
      // is there to show that a host's report leaves it out.
      LinkMetricsStore::Instance()->Add(Parse(
          R"([{"side":"host","session_token":"peer-1","sample":{"rtt_ms":40}},
              {"side":"guest","session_token":"elsewhere","sample":{"rtt_ms":90}}])"));
    }
    // The duration has to be kept before the id is cleared, because clearing the id is what ends
    // the session and makes the page react.
    page_->KeepSessionDuration("04:20");
    presence->SetSessionId("");
  }
  // Faces are counted from 1, as rating_index is in the report, while the button list starts at 0.
  void ClickFace(int index) { page_->Faces()->Buttons().at(index - 1)->click(); }

  testsupport::CoreStandin core_;
  std::unique_ptr<RatingWidget> page_;
  testsupport::SignalRecorder recorder_;
};

TEST_F(RatingTest, FacesSetTheHeadingTheBoxesAndTheThanksPage) {
  page_->Init();
  EXPECT_FALSE(page_->SubmitButton()->isEnabled());
  EXPECT_FALSE(page_->MessageField()->isEnabled());
  // The order takes the page to the thanks page and back again, so the last row also proves that
  // the heading and the enabled boxes return after "Excellent".
  const struct {
    int index;
    const char* heading;  // null: the thanks page
  } rows[] = {{3, "What would have made it better?"},
              {1, "Did something go wrong?"},
              {4, "What would have made it better?"},
              {5, nullptr},
              {2, "Did something go wrong?"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.index);
    ClickFace(row.index);
    EXPECT_TRUE(page_->SubmitButton()->isEnabled());
    EXPECT_TRUE(page_->MessageField()->isEnabled());
    for (QCheckBox* box : page_->IssueBoxes()) EXPECT_EQ(box->isEnabled(), row.heading != nullptr);
    if (row.heading) {
      EXPECT_EQ(page_->PageStack()->currentWidget(), page_->IssuesPage());
      EXPECT_EQ(page_->IssuesHeading()->text(), row.heading);
    } else {
      EXPECT_EQ(page_->PageStack()->currentWidget(), page_->ThanksPage());
      for (QCheckBox* box : page_->IssueBoxes()) EXPECT_FALSE(box->isChecked());
    }
  }
  // Check marks survive a face change below "Excellent".
  page_->IssueBoxes().at(4)->setChecked(true);
  // The loop ended on face 2, so this is a real change of face, and both faces lie below
  // "Excellent".
  ClickFace(1);
  EXPECT_TRUE(page_->IssueBoxes().at(4)->isChecked());
  // Covers everything since SetUp: neither Init nor a choice of face sends a signal.
  EXPECT_EQ(recorder_.Lines(), QStringList{});
}

TEST_F(RatingTest, AnswersOfTheAccountLayer) {
  // The status name must match in full. A longer name that starts with the right one is ignored,
  // and so is the answer to another request.
  page_->InConnectionStatus("send_rating_report_x", Parse(R"({"status":"ok"})"));
  page_->InConnectionStatus("user_data", Parse(R"({"status":"ok"})"));
  EXPECT_EQ(recorder_.Lines(), QStringList{});
  page_->InConnectionStatus("send_rating_report", Parse(R"({"status":"ok"})"));
  EXPECT_EQ(recorder_.Lines(), (QStringList{R"(OutRatingIsSent("sent"))", "Close()"}));
}

TEST_F(RatingTest, RefusedReportShowsTheBoxThenCloses) {
  // Only the string "ok" counts as success. An error, a missing status, a null answer and a status
  // that is a number all end in the same box.
  for (const char* answer : {R"({"status":"error"})", R"({})", "null", R"({"status":1})"}) {
    SCOPED_TRACE(answer);
    recorder_.Clear();
    testsupport::LogCapture log;
    mainwindowtest::SeenBox box;
    // Arranged before the call, because a modal box holds its caller until something closes it.
    mainwindowtest::CloseNextModalBox(&box);
    page_->InConnectionStatus("send_rating_report", Parse(answer));
    EXPECT_TRUE(box.seen);
    EXPECT_EQ(box.title, "Rating report");
    EXPECT_EQ(box.text, "Error while sending your report.");
    // A refused report closes the page without announcing "sent".
    EXPECT_EQ(recorder_.Lines(), QStringList{"Close()"});
    EXPECT_TRUE(log.Has("Rating report: Third error while sending your report.", kLogError));
  }
}

TEST_F(RatingTest, ShowLessOftenTwiceLowersTheChanceThenSwitchesTheOfferOff) {
  // The page only emits a signal; this controller turns it into the configuration change, so
  // without the connection no update would reach the core.
  UiOutputController output;
  QObject::connect(page_.get(), &RatingWidget::OutShowLessRatingOftenDialogSignal, &output,
                   &UiOutputController::ShowLessRatingOftenDialog);
  page_->ShowLessButton()->click();
  page_->ShowLessButton()->click();
  // Each press runs the full sequence and announces "sent", although no report leaves the page.
  EXPECT_EQ(recorder_.Lines(),
            (QStringList{"OutShowLessRatingOftenDialog()", R"(OutRatingIsSent("sent"))",
                         "Close()", "OutShowLessRatingOftenDialog()",
                         R"(OutRatingIsSent("sent"))", "Close()"}));
  const std::vector<Json::Value> updates = CoreCommandsWhen("update_config_file", 2);
  ASSERT_EQ(updates.size(), 2u);
  // The first press halves the stored chance from 20 to 10. The second finds 10, switches the
  // offer off and puts 20 back. The whole rating object is compared, so an extra member would fail
  // too.
  EXPECT_EQ(updates[0]["config_file"]["rating"], Parse(R"({"enabled":true,"show_less":10})"));
  EXPECT_EQ(updates[1]["config_file"]["rating"], Parse(R"({"enabled":false,"show_less":20})"));
  // The page builds no configuration message of its own, and reports nothing.
  EXPECT_TRUE(CoreCommands("send_statistics").empty());
  page_->SetClock([] { return kNow; });
  // With the offer disabled the rule refuses before time or chance matter, so no random source
  // needs to be set.
  EXPECT_FALSE(page_->ShouldShowRating());
}

TEST_F(RatingTest, OfferRuleReadsTheMirrorThroughTheSeams) {
  int draws = 0;
  page_->SetClock([] { return kNow; });
  // Always gives 19, just under the chance of 20, and counts how often it is asked.
  page_->SetRandom([&] {
    ++draws;
    return DrawFor(19);
  });
  EXPECT_TRUE(page_->ShouldShowRating());  // never shown
  EXPECT_EQ(draws, 0);
  UiOutputController output;
  // Saved through the controller, so the next call shows that the page reads the changed mirror
  // and not a value it took earlier.
  output.SaveRatingConfiguration(Parse(R"({"rating":{"last_displayed":1799990000}})"));
  EXPECT_FALSE(page_->ShouldShowRating());  // 10000 s ago
  // Exactly one day after the stored display, the first second at which chance may decide.
  page_->SetClock([] { return 1799990000 + kDay; });
  EXPECT_TRUE(page_->ShouldShowRating());
  page_->SetRandom([&] { return DrawFor(20); });
  EXPECT_FALSE(page_->ShouldShowRating());
  // Only the accepted offer a day later used the counting source: the two calls before it were
  // settled without a draw, and the refusal after it drew from the replacement, which does not
  // count.
  EXPECT_EQ(draws, 1);
}

TEST_F(RatingTest, HostedSessionWithoutParticipantsOrEndedBySwapOffersNothing) {
  PresenceState* presence = PresenceState::Instance();
  presence->SetSessionId("alone");
  presence->SetSessionId("");
  presence->SetSessionId("swapped");
  presence->SetUsersCount(1);
  // Marks the coming end as a swap, which suppresses the offer although this session has a
  // participant.
  page_->SwapSessionFromHost(true);
  presence->SetSessionId("");
  EXPECT_EQ(recorder_.Lines(), QStringList{});
  // A viewer session whose end asks for no rating, or that ends in a swap.
  presence->SetJoinUser(true, true, false, false, false);
  presence->SetJoinUser(false, false, false, false, false);
  // The status asks for the rating dialog and reports a swap at once; the swap wins.
  page_->InCallStatusChanged(Parse(R"({"in_call_state":"in_call_state_none",
      "old_in_call_state":"in_call_state_native_client","is_swaping_session":true,
      "display_rating_dialog_from_native_client":true})"));
  // Each end told the core "session_stopped"; none "session_terminated".
  EXPECT_EQ(CoreCommandsWhen("session_stopped", 3).size(), 3u);
  EXPECT_TRUE(CoreCommands("session_terminated").empty());
  EXPECT_EQ(recorder_.Lines(), QStringList{});
}

TEST_F(RatingTest, ViewerSessionEndOffersTheRatingWithTheViewerSessionsIdAndDuration) {
  // The page takes the id and duration of a viewer session from these shared fields, so they are
  // filled before the session ends.
  Utils::Instance()->LastSessionId = "viewer-session-3";
  Utils::Instance()->LastSessionDuration = "12:01";
  PresenceState* presence = PresenceState::Instance();
  // The last argument is what differs from the viewer calls in the test above: there it is false
  // and nothing is offered.
  presence->SetJoinUser(true, true, false, false, true);
  presence->SetJoinUser(false, false, false, false, true);
  EXPECT_EQ(recorder_.Lines(),
            (QStringList{"OutSessionTerminated()", "Show()", R"(OutRatingIsSent("not_sent"))"}));
  EXPECT_EQ(CoreCommandsWhen("session_terminated", 1).size(), 1u);
  EXPECT_TRUE(page_->IsGuest());
  EXPECT_EQ(page_->SessionId(), "viewer-session-3");
  EXPECT_EQ(page_->BuildRatingReport()["session_duration"], "12:01");
  // No link measured: no system load asked.
  EXPECT_TRUE(CoreCommands("get_system_load").empty());
  // Utils outlives the test and TearDown does not reset it, so the values are cleared by hand to
  // keep them out of later tests.
  Utils::Instance()->LastSessionId.clear();
  Utils::Instance()->LastSessionDuration.clear();
}

// The report of a hosted session, as the server gets it: every member but the machine's own
// description is fixed here.
TEST_F(RatingTest, ReportAgainstGoldenJson) {
  // Scripted first, because the load is asked for when the session ends and not when the report is
  // submitted.
  Script("get_system_load", R"({"status":"ok","system_load":{"cpu_pct":[12,40,33],"mem_pct":61}})");
  std::vector<Json::Value> reports;
  QObject::connect(page_.get(), &RatingWidget::OutConnectionStatusSignal,
                   [&](const QString& status, const Json::Value& report) {
                     EXPECT_EQ(status, "send_rating_report");
                     reports.push_back(report);
                   });
  HostedSessionEnds(3);
  EXPECT_EQ(recorder_.Lines(),
            (QStringList{"OutSessionTerminated()", "Show()", R"(OutRatingIsSent("not_sent"))"}));
  // The seconds asked for equal the seconds of link measured, here the three rounds of
  // HostedSessionEnds.
  EXPECT_EQ(CoreCommands("get_system_load"), std::vector<Json::Value>{Parse(
                                                 R"({"type":"get_system_load","seconds":3})")});
  ClickFace(2);
  page_->IssueBoxes().at(0)->setChecked(true);
  page_->IssueBoxes().at(4)->setChecked(true);
  page_->MessageField()->setPlainText("Sound cut out twice");
  page_->SubmitButton()->click();
  // The button goes dead after the first click, so one rating cannot be submitted twice.
  EXPECT_FALSE(page_->SubmitButton()->isEnabled());
  ASSERT_EQ(reports.size(), 1u);
  // A copy, since members are taken out of it below.
  Json::Value report = reports[0];

  const Json::Value network = LinkMetricsStore::Instance()->SideReport("host");
  EXPECT_EQ(report["network"], network);
  EXPECT_EQ(report["network"]["peer-1"]["seconds"], 3);
  EXPECT_FALSE(report["network"].isMember("elsewhere"));
  EXPECT_EQ(report["system_info"]["os"]["name"], "Linux");
  EXPECT_TRUE(report["system_info"].isMember("monitor"));
  const std::string text = WriteCompactJson(report);
  // The search runs over the whole text before anything is removed, so a secret inside the network
  // or system part would be found too.
  for (const char* secret : {"hunter22", "admin-secret", "proxy-secret", "sess-abcdefghijklmnop",
                             "xsrf-0123456789", "bo@example.invalid", "/home/ana"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
  // These two were checked above and are taken out so that the rest can be compared exactly, which
  // also catches unexpected members.
  report.removeMember("network");
  report.removeMember("system_info");
  // The session and xsrf tokens are cut to the five characters before their last two:
  // "xsrf-0123456789" becomes "34567". Passwords, invited users and file paths are gone entirely.
  // Boxes 0 and 4 appear as "audio" and "latency".
  EXPECT_EQ(report, Parse(R"({
    "vn_version": "3.7.2", "rating_index": 2, "rating_count": 5, "rating_text": "Poor",
    "issues": [{"type": "audio"}, {"type": "latency"}], "session_owner": true,
    "email": "ana@example.invalid", "session_duration": "04:20", "session_id": "host-session-7",
    "system_load": {"cpu_pct": [12, 40, 33], "mem_pct": 61},
    "message": "Sound cut out twice",
    "config": {
      "server": {"url": "https://velnor.invalid", "user_email": "ana@example.invalid",
                 "user_session": "jklmn", "xsrf_token": "34567", "automatically_sign_in": true},
      "proxy": {"host": "proxy.invalid"},
      "misc": {"color_scheme": "light"},
      "rating": {"enabled": true, "show_less": 20}}})"));

  // Submitting also sends the core a smaller statistic. It has no email, configuration, rating
  // text or duration, and gives the system as os and os_version in place of system_info.
  const std::vector<Json::Value> statistics = CoreCommandsWhen("send_statistics", 1);
  ASSERT_EQ(statistics.size(), 1u);
  EXPECT_EQ(statistics[0]["data"]["type"], "user_rating");
  Json::Value statistic = statistics[0]["data"]["data"];
  EXPECT_EQ(statistic["network"], network);
  EXPECT_EQ(statistic["os_version"], GetOsVersionText());
  statistic.removeMember("network");
  statistic.removeMember("os_version");
  EXPECT_EQ(statistic, Parse(R"({
    "vn_version": "3.7.2", "os": "Linux", "rating_index": 2, "rating_count": 5,
    "issues": [{"type": "audio"}, {"type": "latency"}], "session_owner": true,
    "session_id": "host-session-7", "message": "Sound cut out twice",
    "system_load": {"cpu_pct": [12, 40, 33], "mem_pct": 61}})"));
}

TEST_F(RatingTest, ExcellentReportCarriesOnlyTheOsAndNoConfiguration) {
  // The failed answer must leave system_load out of the report and write a log line, but not stop
  // the offer.
  Script("get_system_load", R"({"status":"error"})");
  testsupport::LogCapture log;
  HostedSessionEnds(2);
  EXPECT_TRUE(log.Has("RatingWidget: could not read the system load", kLogError));
  ClickFace(5);
  const Json::Value report = page_->BuildRatingReport();
  // The full list of names is compared, so the monitor description that a "Poor" report carries
  // must be absent here.
  EXPECT_EQ(report["system_info"].getMemberNames(), std::vector<std::string>{"os"});
  EXPECT_EQ(report["system_info"]["os"]["name"], "Linux");
  EXPECT_FALSE(report.isMember("config"));
  EXPECT_FALSE(report.isMember("system_load"));
  // The list is present but empty; a missing or null member would not compare equal to an empty
  // array.
  EXPECT_EQ(report["issues"], Json::Value(Json::arrayValue));
  EXPECT_EQ(report["rating_text"], "Excellent");
}

TEST_F(RatingTest, SessionEndWhileShownKeepsTheChoicesAndSkipCloses) {
  HostedSessionEnds(1);
  ClickFace(3);
  page_->IssueBoxes().at(2)->setChecked(true);
  page_->MessageField()->setPlainText("kept");
  // The page must be visible for this case: a session that ends while the user is filling it in
  // must not reset the face, boxes or message.
  page_->show();
  // Drops the lines of the first session end, so that the next check sees only the second.
  recorder_.Clear();
  HostedSessionEnds(1);
  EXPECT_EQ(recorder_.Lines(),
            (QStringList{"OutSessionTerminated()", "Show()", R"(OutRatingIsSent("not_sent"))"}));
  EXPECT_TRUE(page_->IssueBoxes().at(2)->isChecked());
  EXPECT_EQ(page_->MessageField()->toPlainText(), "kept");
  EXPECT_TRUE(page_->SubmitButton()->isEnabled());
  recorder_.Clear();
  // Skipping announces "not_sent" before it closes, where an accepted report announces "sent".
  emit page_->SkipLink()->Clicked();
  EXPECT_EQ(recorder_.Lines(), (QStringList{R"(OutRatingIsSent("not_sent"))", "Close()"}));
  // After this call a session that would otherwise bring up the page produces no signal at all.
  page_->OnApplicationClosed();
  recorder_.Clear();
  HostedSessionEnds(1);
  EXPECT_EQ(recorder_.Lines(), QStringList{});
}

}  // namespace
