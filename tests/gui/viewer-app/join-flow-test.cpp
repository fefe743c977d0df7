// Joining a screen over the pipes: the core's request, the join command, and every join result.

#include <algorithm>

#include <QScrollArea>

#include "gui/app/presence-state.h"
#include "gui/viewer-app/client-waiting-widget.h"
#include "gui/viewer/connection-timeout-dialog.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
#include "support/log-capture.h"
#include "viewer-test-support.h"

namespace viewerapptest {
namespace {

using testsupport::Parse;

// Takes one viewer through whole joins and checks what comes out of it. A request goes in, the
// session commands it causes are taken, then join results are fed back as core events and each
// test waits until the viewer has recorded the code. Tables state what a request or result must
// produce: commands, Service messages, notification, widgets and presence. The steps depend on
// order, because commands and notices left over from one step would be read as the effect of the
// next. Most rows of a table run on the same viewer, so a join must also work from whatever state
// the row before left.
constexpr char kAnn[] =
    R"({"data":{"type":"contact","sender_uid":"u-ann","sender_email":"ann@example.org",
        "sender_username":"Ann","token":"secret-token-1"},
        "ice_servers":[{"urls":"turn:turn.example.org","credential":"ice-secret"}]})";

class JoinFlowTest : public ViewerTest {
 protected:
  // A valid named join, its two commands taken.
  void JoinAnn() {
    Join(Parse(kAnn));
    // The two are set_ice_servers and join. Left untaken, they would be compared with the commands
    // of the result under test.
    SkipCommands(2);
    CloseNotification();
  }
  // Returning from here does not mean the viewer has handled the code. The tests wait for
  // LastJoinResultForTesting or a log line before they check anything.
  void Result(int code, const Json::Value& data = Json::Value(Json::objectValue)) {
    CoreEvent([&](SessionEventEncoder& e) { e.JoinResult(code, data); });
  }
  // The statistics and closure messages on the Service pipe since `from`, sorted: they travel
  // on separate connections. The presence's own session messages are left out.
  std::vector<std::string> ServiceSince(size_t from, size_t count) {
    // Reads the list afresh on each call, since messages keep arriving while the event loop runs.
    auto ours = [&] {
      std::vector<std::string> lines;
      const std::vector<Json::Value> received = service_.Received();
      for (size_t i = from; i < received.size(); ++i) {
        const std::string type = testsupport::TypeOf(received[i]);
        // Other message types would satisfy the count too early and break the exact comparison in
        // the callers.
        if (type == "send_statistics" || type == "native_client_closure") {
          lines.push_back(Compact(received[i]));
        }
      }
      // Callers must sort their expected lines too. A statistics line starts with {"data" and the
      // closure with {"type", so the statistics come first after sorting although the rows list
      // the closure first.
      std::sort(lines.begin(), lines.end());
      return lines;
    };
    // With a count of 0 the condition holds at once, so nothing is waited for. It is an EXPECT
    // because a function that returns a value cannot use ASSERT.
    EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return ours().size() >= count; }, 30s));
    // One more turn of the loop lets a surplus message that is already pending come in, so the
    // returned list can exceed `count` and fail the caller's comparison.
    QCoreApplication::processEvents();
    return ours();
  }
};

// Compares the exact text of the commands. Their keys stand in alphabetical order whatever the
// order in the request, which is why "credential" comes before "urls" here and after it in kAnn.
TEST_F(JoinFlowTest, RequestsAreCheckedBeforeAnythingIsSent) {
  const struct {
    const char* name;
    const char* request;
    // An empty list marks a request that must be refused and selects the other branch of the loop
    // below.
    std::vector<std::string> commands;
    const char* waiting;       // the waiting widget's message, "" when the request is refused
    const char* title;         // the window title
    const char* notification;  // "none" when none
  } rows[] = {
      {"named", kAnn,
       {R"(set_ice_servers {"ice_servers":[{"credential":"ice-secret","urls":"turn:turn.example.org"}]})",
        R"(join {"auth_token":"secret-token-1","email":"","host_email":"ann@example.org","is_invitation":false,"is_remote_desktop":false,"room_name":"u-ann","uid":"","username":""})"},
       "Connecting to Ann...", "Ann's screen", "none"},
      {"anonymous invitation", R"({"data":{"sender_uid":"u-bob","token":"t2","invitation":true}})",
       {R"(set_ice_servers {"ice_servers":[]})",
        R"(join {"auth_token":"t2","email":"","host_email":"u-bob","is_invitation":true,"is_remote_desktop":false,"room_name":"u-bob","uid":"","username":""})"},
       "Connecting...", "Screen sharing session", "none"},
      {"uid stands for an empty e-mail",
       R"({"data":{"sender_uid":"cy@example.org","sender_email":"","sender_username":"Cy","token":"t3"}})",
       {R"(set_ice_servers {"ice_servers":[]})",
        R"(join {"auth_token":"t3","email":"","host_email":"cy@example.org","is_invitation":false,"is_remote_desktop":false,"room_name":"cy@example.org","uid":"","username":""})"},
       "Connecting to Cy...", "Cy's screen", "none"},
      {"no token",
       R"({"data":{"sender_uid":"u-dee","sender_email":"dee@example.org","sender_username":"Dee"}})",
       {}, "", "", "Dee's screen | Could not join Dee's screen, unexpected error, please contact support."},
      {"token of another type is still present, a wrong-typed name is empty",
       R"({"data":{"sender_uid":"u-eve","sender_email":"eve@example.org","sender_username":7,"token":5}})",
       {R"(set_ice_servers {"ice_servers":[]})",
        R"(join {"auth_token":"","email":"","host_email":"eve@example.org","is_invitation":false,"is_remote_desktop":false,"room_name":"u-eve","uid":"","username":""})"},
       "Connecting to ...", "'s screen", "none"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CloseNotification();
    testsupport::LogCapture log;
    // Taken before the request goes out: a refused one must leave the stored join data of the row
    // before, here Cy's, as it was.
    const Json::Value before = viewer_->JoinDataForTesting();
    Join(Parse(row.request));
    // A refusal sends no command that could be waited for, so its log line is the sign that the
    // request has been handled. Only then does finding no commands prove anything.
    if (row.commands.empty()) {
      ASSERT_TRUE(testsupport::ProcessEventsUntil(
          [&] { return log.HasPrefix("Client application: in join user failed"); }, 30s));
      EXPECT_EQ(NewCommands(0), std::vector<std::string>{});
      EXPECT_EQ(Compact(viewer_->JoinDataForTesting()), Compact(before));
    } else {
      EXPECT_EQ(NewCommands(row.commands.size()), row.commands);
      EXPECT_EQ(viewer_->WaitingWidgetForTesting()->Message().toStdString(), row.waiting);
      EXPECT_EQ(viewer_->WaitingWidgetForTesting()->ButtonText().toStdString(), "Cancel");
      EXPECT_FALSE(viewer_->WaitingWidgetForTesting()->isHidden());
      EXPECT_TRUE(viewer_->ViewContainerForTesting()->isHidden());
      EXPECT_EQ(viewer_->windowTitle().toStdString(), row.title);
      // An accepted request marks the presence as joining before any result has come, while the
      // viewer still waits for the first sharing state.
      EXPECT_TRUE(viewer_->WaitingForFirstSharingStateForTesting());
      EXPECT_TRUE(PresenceState::Instance()->JoinUser());
      // The window waits for the host's first picture.
      EXPECT_FALSE(viewer_->isVisible());
    }
    // Checked for both branches, since the refused row is the one that expects a text. The form is
    // the title, a bar and the message.
    EXPECT_EQ(ShownNotification(), row.notification);
    // No line tells the join's secrets.
    for (const std::string& line : log.Texts()) {
      // A prefix is enough to catch kAnn's "secret-token-1", also inside a line that dumps the
      // whole request.
      EXPECT_EQ(line.find("secret-token"), std::string::npos) << line;
      EXPECT_EQ(line.find("ice-secret"), std::string::npos) << line;
    }
  }
}

// Each row makes a fresh join, sends one result and compares its outward effects. One rule runs
// through the table: the rows that send the closure are exactly those that end with the join flag
// cleared, while the others leave the presence joining.
TEST_F(JoinFlowTest, EveryResultHasItsCommandsStatisticsNoticeAndState) {
  const std::string closure = R"({"type":"native_client_closure"})";
  // Builds the expected statistics text around one word, so stats("failed") holds
  // "result":"failed". The contact e-mail is the sender's from kAnn.
  auto stats = [](const char* word) {
    return std::string(
               R"({"data":{"data":{"contact_email":"ann@example.org","result":")") +
           word + R"("},"type":"join_user_failed_result"},"type":"send_statistics"})";
  };
  const struct {
    const char* name;
    int code;
    const char* data;
    // Some codes read differently once connected: 13 says "Cannot join Ann's screen, unexpected
    // error." before any result, but "Ann has ended the session." after a 0.
    bool connectFirst;  // result 0 before this one
    std::vector<std::string> commands;
    std::vector<std::string> service;
    const char* notification;
    bool joining;        // the presence's join flag afterwards
    bool viewShown;      // the main view replaced the waiting widget
    bool timeoutDialog;  // the connection time-out dialog is shown
  } rows[] = {
      {"0 connected", 0, "{}", false, {}, {}, "none", true, true, false},
      {"1 already joining", 1, "{}", false, {}, {stats("already_joining")},
       "Ann's screen | You are already joining someone else's screen.", true, true, false},
      {"2 signalling failed", 2, "{}", false, {}, {closure, stats("signaling_connection_failed")},
       "Ann's screen | Connection to the server failed, please check your Internet connection.",
       false, false, false},
      {"3 machine offline", 3, "{}", false, {}, {closure, stats("machine_offline")},
       "Ann's screen | Cannot join Ann's screen. If Ann is still online, please check your "
       "network settings.",
       false, false, false},
      {"4 auth failed", 4, "{}", false, {}, {closure, stats("auth_failed")},
       "Ann's screen | Cannot join Ann's screen, authentication has failed, please contact "
       "support.",
       false, false, false},
      {"6 remote desktop disabled", 6, "{}", false, {}, {closure, stats("remote_desktop_disabled")},
       "Screen sharing session | Remote desktop is disabled!", false, false, false},
      {"7 without quit sent", 7, "{}", true, {}, {}, "none", true, true, false},
      {"8 from host, no meeting", 8, "{}", true, {}, {closure},
       "Ann's screen | Ann has ended the session.", false, true, false},
      {"9 time-out", 9, "{}", false, {}, {closure, stats("connection_timeout")}, "none", false,
       false, true},
      {"10 failed", 10, "{}", false, {}, {closure, stats("failed")},
       "Ann's screen | Unexpected error, please contact support.", false, false, false},
      {"11 message to peer failed", 11, R"({"status":"s1","failure_type":5})", false, {},
       {R"({"data":{"data":{"contact_email":"ann@example.org","failure_type":"","result":"send_message_to_peer_failed","status":"s1"},"type":"join_user_failed_result"},"type":"send_statistics"})"},
       "none", true, false, false},
      {"12 event bus", 12, "{}", false, {"reconnect_vertx null"}, {}, "none", true, false, false},
      {"13 before any result", 13, "{}", false,
       {R"(quit_silently {"from_host":false,"swaping":false})"}, {},
       "Ann's screen | Cannot join Ann's screen, unexpected error.", true, false, false},
      {"13 after connected", 13, "{}", true,
       {R"(quit_silently {"from_host":false,"swaping":false})"}, {},
       "Ann's screen | Ann has ended the session.", true, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    JoinAnn();
    if (row.connectFirst) {
      Result(0);
      // The 0 has to be handled before the Service messages are counted and the row's own code
      // goes out, or its effects would be taken for those of the row.
      ASSERT_TRUE(testsupport::ProcessEventsUntil(
          [&] { return viewer_->LastJoinResultForTesting() == 0; }, 30s));
    }
    // Counted after the join and the optional 0, so only messages caused by the row's own result
    // are compared.
    const size_t serviceFrom = service_.Received().size();
    Result(row.code, Parse(row.data));
    // The condition could also be met by an equal code left from an earlier row. The two rows with
    // 13 avoid that because the second records a 0 in between.
    ASSERT_TRUE(testsupport::ProcessEventsUntil(
        [&] { return viewer_->LastJoinResultForTesting() == row.code; }, 30s));
    EXPECT_EQ(NewCommands(row.commands.size()), row.commands);
    std::vector<std::string> service = row.service;
    std::sort(service.begin(), service.end());
    EXPECT_EQ(ServiceSince(serviceFrom, service.size()), service);
    EXPECT_EQ(ShownNotification(), row.notification);
    EXPECT_EQ(PresenceState::Instance()->JoinUser(), row.joining);
    EXPECT_EQ(!viewer_->ViewContainerForTesting()->isHidden(), row.viewShown);
    auto* dialog = viewer_->TimeoutDialogForTesting();
    // The viewer may have no dialog yet, which counts as not shown.
    EXPECT_EQ(dialog && dialog->isVisible(), row.timeoutDialog);
    // The dialog of row 9 would otherwise still be up when later rows expect none.
    if (dialog) dialog->hide();
    CloseNotification();
  }
}

TEST_F(JoinFlowTest, WhileHostingOnlyASwapJoins) {
  PresenceState* presence = PresenceState::Instance();
  // Having a session id without a join is what puts the presence into the host's call state, as
  // the next line confirms.
  presence->SetSessionId("s-hosted");
  ASSERT_EQ(presence->InCallStatus()["in_call_state"].asString(), "in_call_state_host");
  testsupport::LogCapture log;
  Join(Parse(kAnn));
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return log.Has("ClientApplication: close native client because in call state host"); },
      30s));
  EXPECT_EQ(NewCommands(0), std::vector<std::string>{});
  // The viewer has not joined before, so null shows that the request was turned away before its
  // data was stored.
  EXPECT_TRUE(viewer_->JoinDataForTesting().isNull());

  Json::Value swap = Parse(kAnn);
  // Only data.type changes, from "contact" to "swap_session", so the type alone decides that this
  // join passes while hosting.
  swap["data"]["type"] = "swap_session";
  Join(swap);
  const std::vector<std::string> commands = NewCommands(2);
  // Stops the test here if a command is lacking, since the next line reads the second element.
  ASSERT_EQ(commands.size(), 2u);
  // Searching backwards from position 0 can only match at the start, so this tests the prefix. The
  // command's arguments are left to the request table.
  EXPECT_EQ(commands[1].rfind("join ", 0), 0u) << commands[1];
  // Ends the hosting state again, since with a session id set a plain join is refused, as above.
  presence->SetSessionId("");
}

// In a meeting the host's end opens the waiting room again, and a time-out or failure keeps the
// window; a failure that clears the join first still closes it.
TEST_F(JoinFlowTest, AMeetingKeepsItsWindow) {
  Json::Value meeting = Parse(kAnn);
  // The flag sits at the top level of the request, beside "data" and not inside it.
  meeting["meeting_started"] = true;
  const struct {
    const char* name;
    int code;
    bool closed;           // "native_client_closure" was sent
    const char* waiting;   // the waiting widget's message afterwards
  } rows[] = {
      {"8 from host", 8, false, "Waiting for the host..."},
      {"9 time-out", 9, false, "Connecting to Ann..."},
      {"10 failed", 10, false, "Connecting to Ann..."},
      {"2 clears first", 2, true, "Connecting to Ann..."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Join(meeting);
    SkipCommands(2);
    CloseNotification();
    ASSERT_TRUE(PresenceState::Instance()->MeetingStarted());
    viewer_->OnShareAudioOnlyChanged(false);  // the host's picture: the window shows
    // The window must be up before the result arrives, or finding it visible or hidden afterwards
    // would say nothing about the result.
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return viewer_->isVisible(); }, 30s));
    const size_t serviceFrom = service_.Received().size();
    Result(row.code);
    ASSERT_TRUE(testsupport::ProcessEventsUntil(
        [&] { return viewer_->LastJoinResultForTesting() == row.code; }, 30s));
    if (row.closed) {
      // The closing row stands last, and the rows before it are checked to send no closure, so the
      // one waited for belongs to this row.
      ASSERT_TRUE(service_.WaitForCount("native_client_closure", 1));
      EXPECT_FALSE(viewer_->isVisible());
    } else {
      EXPECT_TRUE(viewer_->isVisible());
      for (size_t i = serviceFrom; i < service_.Received().size(); ++i) {
        EXPECT_NE(testsupport::TypeOf(service_.Received()[i]), "native_client_closure");
      }
    }
    // Only result 8 changes the text to the waiting room's. The other rows keep the one the join
    // itself set.
    EXPECT_EQ(viewer_->WaitingWidgetForTesting()->Message().toStdString(), row.waiting);
    if (auto* dialog = viewer_->TimeoutDialogForTesting()) dialog->hide();
    // Hides the window so that the next row's wait for it to appear is not met at once.
    viewer_->hide();
  }
}

// The join's state follows a real flow, and none of its moves is refused.
TEST_F(JoinFlowTest, TheJoinsStateFollowsTheFlow) {
  // Captures from the start, so the count at the end covers the moves of both joins.
  testsupport::LogCapture log;
  // Gives back whether the code was recorded, so the test body can stop on a failure. Consecutive
  // calls here use different codes (0, 2, 0, 8), so an old value cannot satisfy the wait.
  const auto resultIs = [&](int code) {
    Result(code);
    return testsupport::ProcessEventsUntil(
        [&] { return viewer_->LastJoinResultForTesting() == code; }, 30s);
  };
  EXPECT_EQ(viewer_->JoinStateForTesting(), JoinState::kIdle);
  JoinAnn();
  EXPECT_EQ(viewer_->JoinStateForTesting(), JoinState::kConnecting);
  ASSERT_TRUE(resultIs(0));
  EXPECT_EQ(viewer_->JoinStateForTesting(), JoinState::kConnected);
  // A failure that closes the viewer: through closing to idle.
  ASSERT_TRUE(resultIs(2));
  EXPECT_EQ(viewer_->JoinStateForTesting(), JoinState::kIdle);
  CloseNotification();

  // In a meeting the host's end is the waiting room, and its "Leave" closes the viewer.
  Json::Value meeting = Parse(kAnn);
  meeting["meeting_started"] = true;
  Join(meeting);
  SkipCommands(2);
  viewer_->OnShareAudioOnlyChanged(false);
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return viewer_->isVisible(); }, 30s));
  ASSERT_TRUE(resultIs(0));
  ASSERT_TRUE(resultIs(8));
  EXPECT_EQ(viewer_->JoinStateForTesting(), JoinState::kWaitingRoom);
  emit viewer_->WaitingWidgetForTesting()->OutCancelSignal();
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !viewer_->isVisible(); }, 30s));
  EXPECT_EQ(viewer_->JoinStateForTesting(), JoinState::kIdle);

  // A move the state machine turns down is logged with this prefix, so a count of zero means that
  // every step above was an allowed one.
  EXPECT_EQ(log.CountPrefix("ClientApplication: the join cannot go"), 0);
}

TEST_F(JoinFlowTest, AnUnknownResultOnlyLogs) {
  JoinAnn();
  testsupport::LogCapture log;
  // Records a known result first, so that finding 99 below shows the unknown code is stored as
  // well as logged.
  Result(0);
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return viewer_->LastJoinResultForTesting() == 0; }, 30s));
  // The core's parser refuses codes past 13; the controller still logs one it does not know.
  QMetaObject::invokeMethod(viewer_.get(), "OnJoinUserResult", Q_ARG(int, 99),
                            Q_ARG(Json::Value, Json::Value()));
  // No wait is needed: invokeMethod without a connection type calls the slot directly for an
  // object of the calling thread.
  EXPECT_TRUE(log.Has("ClientApplication: result unknown of join result"));
  EXPECT_EQ(viewer_->LastJoinResultForTesting(), 99);
  EXPECT_EQ(ShownNotification(), "none");
}

// Contrasts two ways of leaving. A kick sends a plain quit, shows a notice and clears the join
// flag, while a swap stops the webcam preview, quits silently with "swaping" true and hands the
// request on as a signal.
TEST_F(JoinFlowTest, KickAndSwap) {
  NCSessionBarWidget* bar = viewer_->SessionBarForTesting();
  JoinAnn();
  emit bar->OutKickSignal();
  EXPECT_EQ(NewCommands(1), std::vector<std::string>{R"(quit {"from_host":false})"});
  EXPECT_EQ(ShownNotification(), "Ann's screen | You have been kicked.");
  EXPECT_FALSE(PresenceState::Instance()->JoinUser());
  CloseNotification();

  // Leaving to swap roles: the first "connection stopped" belongs to the session left.
  JoinAnn();
  Result(0);
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return viewer_->LastJoinResultForTesting() == 0; }, 30s));
  testsupport::SignalRecorder recorder;
  // Starts recording after the connection is up, so the lines hold what the swap emits and not the
  // signals of the join.
  recorder.RecordEverySignal(viewer_.get());
  emit bar->OutSwapSessionSignal(Parse(R"({"type":"swap_session","sender_uid":"u-zed"})"));
  EXPECT_EQ(NewCommands(2),
            (std::vector<std::string>{"stop_preview_webcam_capture_before_swap null",
                                      R"(quit_silently {"from_host":false,"swaping":true})"}));
  EXPECT_TRUE(recorder.Lines().contains(
      R"(OutJoinUserIsSwaping({"sender_uid":"u-zed","type":"swap_session"}))"))
      << recorder.Lines().join("\n").toStdString();
  EXPECT_TRUE(PresenceState::Instance()->IsSwapingSession());
  testsupport::LogCapture log;
  Result(7);
  // This first 7 is swallowed, so LastJoinResultForTesting cannot be waited for. The log line
  // shows it was handled, and the recorded result stays 0.
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return log.Has("ClientApplication: the session left for a swap has stopped"); },
      30s));
  EXPECT_EQ(viewer_->LastJoinResultForTesting(), 0);
  // The swallowing works once: the second 7 is recorded like an ordinary result.
  Result(7);
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return viewer_->LastJoinResultForTesting() == 7; }, 30s));

  // Becoming the presenter after a swap.
  recorder.Clear();
  Json::Value connectAll(Json::objectValue);
  // An empty list of peers, so no command addressed to a peer is expected among the three below.
  connectAll["users_list"] = Json::Value(Json::arrayValue);
  viewer_->InConnectAllPeersForSwapSession(connectAll);
  // Without peers the hand-over only asks to close and reopen.
  EXPECT_EQ(NewCommands(3),
            (std::vector<std::string>{
                "stop_preview_webcam_capture_before_swap null",
                R"(send_data_channel_message {"message":{"type":"close_session_and_open_native_client"}})",
                R"(quit_silently {"from_host":false,"swaping":true})"}));
  EXPECT_TRUE(recorder.Lines().contains("OutSwapAccepted()"));
}

}  // namespace
}  // namespace viewerapptest
