// The session tab keeps the local session's participants: their number is the presence's
// participant count, and the session hub hears who came and went.

#include <gtest/gtest.h>

#include "common/foundation/pipe-names.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/host-session/session-bar-widget.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/main/status-profile-widget.h"
#include "support/json.h"
#include "support/recording-pipe.h"
#include "support/signal-recorder.h"
#include "support/widget-app.h"

namespace {

using testsupport::Parse;

TEST(SessionTabTest, ParticipantsAreCountedLocalUserAndRepeatsAside) {
  ASSERT_NE(testsupport::OffscreenApp(), nullptr);
  PresenceState::Instance()->SetUsersCount(0);
  SessionTabWidget tab;
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&tab);
  const struct {
    const char* call;
    const char* user;
    int count;
    QStringList hub;
  } rows[] = {
      {"add", R"({"session_token":"t1","username":"Ada","email":"ada@example.com"})", 1,
       {R"(OutParticipant("t1","Ada","ada@example.com"))"}},
      {"add", R"({"session_token":"t1","username":"Ada"})", 1, {R"(OutParticipant("t1","Ada",""))"}},
      {"add", R"({"session_token":"0","username":"me"})", 1, {}},
      {"add", R"({"session_token":"t2","audio_input_state":"muted"})", 2,
       {R"(OutParticipant("t2","",""))", R"(OutAudioInputState("t2","muted"))"}},
      {"remove", R"({"session_token":"zz"})", 2, {R"(OutRemoveParticipant("zz"))"}},
      {"remove", R"({"session_token":"t1"})", 1, {R"(OutRemoveParticipant("t1"))"}},
      {"add", R"({"session_token":5})", 1, {}},
      {"add", R"("not an object")", 1, {}},
      {"remove", R"({"session_token":"t2"})", 0, {R"(OutRemoveParticipant("t2"))"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.call) + " " + row.user);
    recorder.Clear();
    if (std::string(row.call) == "add") {
      tab.AddRemoteUser(Parse(row.user));
    } else {
      tab.RemoveRemoteUser(Parse(row.user));
    }
    EXPECT_EQ(tab.RemoteUsersCount(), row.count);
    EXPECT_EQ(PresenceState::Instance()->UsersCount(), row.count);
    EXPECT_EQ(recorder.Lines(), row.hub);
  }
}

TEST(SessionTabTest, OthersChatMessagesWaitUntilTheChatIsCleared) {
  ASSERT_NE(testsupport::OffscreenApp(), nullptr);
  SessionTabWidget tab;
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&tab);
  const Json::Value info = Parse(R"({"current_tab":"session_tab","is_user_click":true})");
  const Json::Value text = Parse(R"({"text":"hello"})");
  const struct {
    const char* step;  // a sender's session token, or "clear"
    bool waiting;
    int refreshes;
  } rows[] = {{"clear", false, 0}, {"0", false, 0},     {"t1", true, 1},
              {"t2", true, 1},     {"clear", false, 1}, {"clear", false, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.step);
    recorder.Clear();
    if (std::string(row.step) == "clear") {
      tab.ClearChatMessages();
    } else {
      Json::Value user(Json::objectValue);
      user["session_token"] = row.step;
      tab.AddChatMessage(user, text);
    }
    EXPECT_EQ(tab.HasPendingNotification(info), row.waiting);
    EXPECT_EQ(recorder.Lines().count("OutRefreshNotificationBadge()"), row.refreshes);
  }
}

}  // namespace

namespace {

// The floating bar follows who joined, and the host call: shown only while the user hosts.
TEST(SessionTabTest, FloatingBarFollowsParticipantsAndTheHostCall) {
  ASSERT_NE(testsupport::OffscreenApp(), nullptr);
  Json::Value always;
  always["configuration_type"] = "session_bar";
  always["configuration_key"] = "always_show";
  always["configuration_value"] = true;
  ConfigManager::Instance()->ApplySetting(always);
  testsupport::RecordingPipe core(kServicePipe);
  core.Serve();
  {
    SessionTabWidget tab;
    SessionBarWidget* bar = tab.FloatingBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(tab.IsSessionBarVisible());
    StatusProfileWidget::Instance()->SetSessionId("session-9");
    EXPECT_TRUE(tab.IsSessionBarVisible());
    EXPECT_TRUE(bar->SessionActive());

    tab.AddRemoteUser(Parse(R"({"session_token":"t1","username":"Ann","email":"a@example.com"})"));
    EXPECT_EQ(bar->windowTitle(), "Sharing with Ann");
    tab.AddRemoteUser(Parse(R"({"session_token":"t2","username":"Bob"})"));
    EXPECT_EQ(bar->windowTitle(), "Sharing with 2 users");
    tab.RemoveRemoteUser(Parse(R"({"session_token":"t2"})"));
    EXPECT_EQ(bar->windowTitle(), "Sharing with Ann");

    StatusProfileWidget::Instance()->SetSessionId("");
    EXPECT_FALSE(tab.IsSessionBarVisible());
    EXPECT_FALSE(bar->SessionActive());
  }
  StatusProfileWidget::DeleteInstance();
  PresenceState::DeleteInstance();
  core.Stop();
}

}  // namespace
