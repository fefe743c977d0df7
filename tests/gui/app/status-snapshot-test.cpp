// The status snapshot: asked for on the Service pipe and applied item by item on the main
// thread, from the core stand-in's answer and from a test core's.

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"
#include "core-link-test-support.h"
#include "gui/app/application-ipc-server.h"
#include "support/child-process.h"
#include "support/core-standin.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/recording-pipe.h"
#include "support/signal-recorder.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace {

using testsupport::LogCapture;
using testsupport::Parse;
using testsupport::PipeReply;
using testsupport::RecordingPipe;
using testsupport::SignalRecorder;

constexpr auto kSnapshotDeadline = std::chrono::seconds(30);

// Every item a snapshot can carry, each with its members, then two pipe-only types that a
// snapshot must not act on.
constexpr char kEveryItem[] = R"([
  {"type":"update_connection_infos","connection_infos":{"state":"connected"}},
  {"type":"get_room_name","room_name":"Blue room"},
  {"type":"service_quality","service_quality":{"score":4}},
  {"type":"session_id","session_id":"s-42"},
  {"type":"recording_state","state":"recording"},
  {"type":"duration_session","duration_session":125},
  {"type":"spectator_mode_only","spectator_mode_only_enabled":true},
  {"type":"on_prem_meeting_scheduling_data","data":{"url":"https://meet.example"}},
  {"type":"meeting_scheduling_means","means":["outlook"]},
  {"type":"is_saas","saas":true},
  {"type":"saas_team","saas_has_team":true,"saas_team_name":"Team","saas_team_role":"admin"},
  {"type":"mail_is_enabled","is_enabled":true},
  {"type":"signout_status","is_signout":false},
  {"type":"ignore_release_version","version":"2.4.1"},
  {"type":"rating_is_sent","status":"sent"},
  {"type":"vn_version_rejected","is_saas":false},
  {"type":"disable_input","data":{"keyboard":true}},
  {"type":"host_interaction_mode","data":{"type":"draw"}},
  {"type":"first_boot","first":true},
  {"type":"visible_window_application","visible":false},
  {"type":"is_minimized_window_application","is_minimized":true},
  {"type":"old_user_status","old_user_status":"away"},
  {"type":"status_session_bar","docked":true},
  {"type":"remote_desktop","enabled":true},
  {"type":"update_url","url":"https://updates.example/"},
  {"type":"quit","to_restart":false},
  {"type":"session_event","event":"x"}
])";

// The lines expected for kEveryItem, in the order of its items. Its 27 items give 24 lines:
// "disable_input" emits no signal, and "quit" and "session_event" are ignored. Where a line
// carries the whole item, its keys stand in alphabetical order, because JsonCpp sorts object
// members; "docked" thus comes before "type" although the item has them the other way round.
const QStringList kEverySignal = {
    R"(VertxStatus({"state":"connected"}))",
    R"(RoomName("Blue room"))",
    R"(ServiceQuality({"score":4}))",
    R"(SessionId("s-42"))",
    R"(RecordingState("recording"))",
    R"(DurationSession(125))",
    R"(SpectatorModeOnly(true))",
    R"(OnPremisesMeetingSchedulingData({"url":"https://meet.example"}))",
    R"(MeetingSchedulingMeans(["outlook"]))",
    R"(IsSaas(true))",
    R"(SaasTeam(true,"Team","admin"))",
    R"(MailIsEnabled(true))",
    R"(SignoutStatus(false))",
    R"(IgnoreReleaseVersion("2.4.1"))",
    R"(RatingIsSent("sent"))",
    R"(VNVersionRejected(false))",
    R"(HostInteractionModeChanged({"type":"draw"}))",
    R"(FirstBoot(true))",
    R"(VisibleWindowApplication(false))",
    R"(IsMinimizedWindowApplication(true))",
    R"(OldUserStatus({"old_user_status":"away","type":"old_user_status"}))",
    R"(StatusSessionBar({"docked":true,"type":"status_session_bar"}))",
    R"(RemoteDesktopEnabled(true))",
    R"(UpdateUrl("https://updates.example/"))",
};

// Serves no pipe itself, so a test that starts nothing more sees the interface without a core.
// Members are destroyed in reverse order: the recorder goes before the server it listens to, and
// the application object goes last.
class StatusSnapshotTest : public ::testing::Test {
 protected:
  // Connected before the test body runs, so that no signal of the first request is missed.
  void SetUp() override { recorder_.RecordEverySignal(&server_); }

  corelinktest::ScopedApplication app_;
  LogCapture logs_;
  ApplicationIPCServer server_;
  SignalRecorder recorder_;
};

// The stand-in of the core answers with every item; each reaches its receiver on the main
// thread, in order, before the request returns.
TEST_F(StatusSnapshotTest, AppliesEveryItemOfTheStandinsAnswerInOrder) {
  testsupport::CoreStandin core;
  ASSERT_TRUE(core.Start());
  Json::Value control = testsupport::CoreCommand("set_answer");
  control["command"] = "get_use_status";
  control["reply"] = testsupport::StatusReply("ok");
  // The items are added to an ordinary "ok" reply, so the answer has a "status" member beside
  // "use_status"; the request has to read past it.
  control["reply"]["use_status"] = Parse(kEveryItem);
  ASSERT_EQ(testsupport::CoreControl(control)["status"], "ok");

  // The lines are compared right after the return, with no event loop run in between, so a signal
  // that was merely queued would be missing from them.
  EXPECT_TRUE(server_.GetUseStatus());
  EXPECT_EQ(recorder_.Lines(), kEverySignal);
  // "disable_input" only writes its line.
  EXPECT_EQ(
      logs_.Count("ApplicationIPCServer: disable input from keyboard 1 and from mouse 0", kLogInfo),
      1);
  // The two pipe-only items at the end of the list must be passed over without an error line as
  // well.
  EXPECT_TRUE(logs_.At(kLogError).empty());

  core.Stop(kSnapshotDeadline);
}

// One answer of the core with what must follow from it: the return value of GetUseStatus and the
// signal lines in order. An empty list means that nothing may be emitted.
struct SnapshotCase {
  const char* name;
  const char* answer;  // the core's answer to "get_use_status"
  bool result;
  QStringList emitted;
};

// Plays the core with a pipe inside the test process, which can send malformed answers and keeps
// the requests it got. The pipe is a member of the derived class, so it is gone before the server
// and the recorder are destroyed.
class StatusSnapshotCaseTest : public StatusSnapshotTest {
 protected:
  void SetUp() override {
    StatusSnapshotTest::SetUp();
    core_.Serve(/*unlocked=*/true);
  }
  // The core's answer to `type`; a null answer closes the connection without a word.
  void SetAnswer(const std::string& type, const Json::Value& answer) {
    // JSON null serves as the mark for closing, so a literal null cannot be sent as an answer
    // through this helper.
    core_.SetReply(type, answer.isNull() ? PipeReply::Close() : PipeReply::Json(answer));
  }
  // Waits until `count` commands have arrived, then gives them.
  std::vector<Json::Value> WaitForCommands(std::size_t count) {
    // The result of the wait is dropped: after a timeout the list is simply shorter, and the
    // caller has to check its size.
    core_.WaitForCount(count);
    return core_.Received();
  }

  RecordingPipe core_{kServicePipe};
};

// The request fails only when the answer is not an object or "use_status" is present but not an
// array; a missing or empty list counts as success. A bad item is skipped without stopping the
// rest: "first":"yes" and "url":7 emit nothing, while "is_minimized":1 is taken as true. Types are
// matched by case, so "Is_Saas" is unknown.
TEST_F(StatusSnapshotCaseTest, SkipsWhatItCannotApplyAndGoesOn) {
  const std::vector<SnapshotCase> cases = {
      {"no use_status", R"({"status":"ok"})", true, {}},
      {"empty", R"({"use_status":[]})", true, {}},
      {"repeated items, last one last",
       R"({"use_status":[{"type":"is_saas","saas":true},{"type":"is_saas","saas":false}]})", true,
       {"IsSaas(true)", "IsSaas(false)"}},
      {"item lacking its member",
       R"({"use_status":[{"type":"remote_desktop"},{"type":"first_boot","first":false}]})", true,
       {"FirstBoot(false)"}},
      {"old_user_status gives the whole item",
       R"({"use_status":[{"type":"old_user_status","old_user_status":{}}]})", true,
       {R"(OldUserStatus({"old_user_status":{},"type":"old_user_status"}))"}},
      {"old_user_status without its member",
       R"({"use_status":[{"type":"old_user_status"},{"type":"update_url","url":"u"}]})", true,
       {R"(UpdateUrl("u"))"}},
      {"pipe-only and unknown types",
       R"({"use_status":[{"type":"quit"},{"type":"session_event"},{"type":"Is_Saas","saas":true},
                         {},{"type":"visible_window_application","visible":true}]})",
       true, {"VisibleWindowApplication(true)"}},
      {"wrong member types",
       R"({"use_status":[{"type":"first_boot","first":"yes"},{"type":"update_url","url":7},
                         {"type":"is_saas","saas":[true]},{"type":["first_boot"],"first":true},
                         {"type":"is_minimized_window_application","is_minimized":1}]})",
       true, {"IsMinimizedWindowApplication(true)"}},
      {"items that are not objects",
       R"({"use_status":[7,"first_boot",null,[1],{"type":"remote_desktop","enabled":false}]})",
       true, {"RemoteDesktopEnabled(false)"}},
      {"use_status not an array", R"({"use_status":{"type":"first_boot","first":true}})", false,
       {}},
      {"answer not an object", R"([{"type":"first_boot","first":true}])", false, {}},
  };
  for (const SnapshotCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Signals and log lines add up over the rows, since the fixture lives for the whole loop;
    // without clearing, a row would also see those of the rows before it.
    recorder_.Clear();
    logs_.Clear();
    SetAnswer("get_use_status", Parse(c.answer));
    EXPECT_EQ(server_.GetUseStatus(), c.result);
    EXPECT_EQ(recorder_.Lines(), c.emitted);
    // This line belongs to a request that got no answer. The two rows that return false did get
    // one, so it must be absent there too.
    EXPECT_EQ(logs_.Count("Get Velnor status: failed."), 0);
    const std::vector<Json::Value> commands = WaitForCommands(1);
    // Exactly one command: a repeated request after a malformed answer would show up here.
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(WriteCompactJson(commands.front()), R"({"type":"get_use_status"})");
    // Without this, the next row's wait for one command would be met at once by the old one, and
    // the count of one would no longer hold.
    core_.Clear();
  }
}

TEST_F(StatusSnapshotCaseTest, AnUnansweredRequestFailsAndAppliesNothing) {
  SetAnswer("get_use_status", Json::Value());  // closes without a word
  // The connection is made and the request is read, so this is the failure of a missing answer and
  // not of a missing core.
  EXPECT_FALSE(server_.GetUseStatus());
  EXPECT_TRUE(recorder_.Lines().isEmpty());
  EXPECT_EQ(logs_.Count("Get Velnor status: failed.", kLogError), 1);
}

TEST_F(StatusSnapshotTest, WithoutCoreTheRequestFailsWithinTheConnectionWindow) {
  // Nothing serves the pipe in this fixture, so sending already fails.
  EXPECT_FALSE(server_.GetUseStatus());
  EXPECT_TRUE(recorder_.Lines().isEmpty());
  // The whole list is compared, so the order counts: first the pipe client's own line, then the
  // one of the request that used it. A retry that logged again would break the match.
  EXPECT_EQ(logs_.At(kLogError),
            (std::vector<std::string>{"Velnor_Service_CP IPCClient send message: failed.",
                                      "Get Velnor status: failed."}));
}

}  // namespace
