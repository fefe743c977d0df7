// The participants list, its start-up requests and the chat history replay, against a recording
// Service pipe in place of the core.
#include <functional>

#include <QSignalSpy>

#include "support/json.h"
#include "ui-input-controller-test-support.h"

namespace {

using inputcontrollertest::InputControllerFixture;
using inputcontrollertest::User;
using testsupport::Parse;
using testsupport::PipeReply;
using testsupport::StatusReply;

// No test in this group serves the core pipe, so the roster changes only through the direct calls
// each test makes on the controller.
class ParticipantsTest : public InputControllerFixture {};

TEST_F(ParticipantsTest, AUserAddedTwiceHasOneEntryOneWidgetAndOneMainWindowCall) {
  controller_->AddRemoteUser(User("t1", "Ann"));
  // The same token comes back under a different name, so the log shows which call got through: the
  // line for "Ann" appears once and the one for "Ann again" never does. The token, not the name,
  // decides whether a participant is already listed.
  controller_->AddRemoteUser(User("t1", "Ann again"));
  EXPECT_EQ(controller_->UsersList().size(), 1u);
  EXPECT_NE(mice_.Widget("t1"), nullptr);
  EXPECT_EQ(logs_.Count("Application: adding a remote user Ann"), 1);
  EXPECT_EQ(logs_.Count("Application: adding a remote user Ann again"), 0);
  // The main window's count is the presence's: the session is active.
  EXPECT_EQ(PresenceState::Instance()->UsersCount(), 1);
}

TEST_F(ParticipantsTest, ALocalConnectionGetsAPointerButStaysOutOfTheMainWindow) {
  // The connection type "local" is what sets this user apart from the default "p2p". The pointer
  // and the roster entry are made as usual, while the main window's count stays 0.
  controller_->AddRemoteUser(User("t2", "Bea", "local"));
  EXPECT_NE(mice_.Widget("t2"), nullptr);
  EXPECT_EQ(window_.RemoteUsersCount(), 0);
  EXPECT_FALSE(controller_->GetUserDescription("t2").isNull());
}

TEST_F(ParticipantsTest, EveryoneButTheLocalUserLeavesLastListedFirst) {
  controller_->AddRemoteUser(User("t1", "Ann"));
  // The token "0" marks the local user. It is added between the two others, so the removal has to
  // step over an entry in the middle of the list rather than stop at it.
  controller_->AddRemoteUser(User("0", "Me"));
  controller_->AddRemoteUser(User("t2", "Bea"));
  logs_.Clear();
  controller_->RemoveAllRemoteUsersExceptLocalUser();
  const std::vector<std::string> removed = {"UiInputController: remove remote user t2",
                                            "UiInputController: remove remote user t1"};
  std::vector<std::string> seen;
  for (const std::string& line : logs_.Texts()) {
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test.
    if (line.rfind("UiInputController: remove remote user ", 0) == 0) seen.push_back(line);
  }
  EXPECT_EQ(seen, removed);
  ASSERT_EQ(controller_->UsersList().size(), 1u);
  EXPECT_EQ(controller_->UsersList()[0]["session_token"].asString(), "0");
  EXPECT_EQ(mice_.Widget("t1"), nullptr);
  EXPECT_EQ(window_.RemoteUsersCount(), 0);
}

TEST_F(ParticipantsTest, TheListFollowsRenamesAndPrivilegesOfKnownParticipantsOnly) {
  controller_->AddRemoteUser(User("t1", "Ann"));
  controller_->ChangeUsername("t1", "Anna");
  controller_->ChangePrivileges("t1", "spectator");
  // An unknown token must change nothing and log nothing, which the zero count for "Nobody" checks
  // below.
  controller_->ChangeUsername("zz", "Nobody");
  const Json::Value user = controller_->GetUserDescription("t1");
  EXPECT_EQ(user["username"].asString(), "Anna");
  EXPECT_EQ(user["privileges"].asString(), "spectator");
  // The user starts with "control", so the move to "spectator" is a real change, and it hides the
  // pointer without removing the participant.
  EXPECT_TRUE(mice_.IsHidden("t1"));
  EXPECT_EQ(logs_.Count("Application: change of user name to Anna"), 1);
  EXPECT_EQ(logs_.Count("Application: change of user name to Nobody"), 0);
}

TEST_F(ParticipantsTest, ThePresenceCountsTheRostersListedParticipantsAsTheRowsShowThem) {
  // Each time the count changes, the rows already show the change.
  std::vector<std::pair<int, int>> published;  // (count, rows)
  // The controller is the context object, so the connection ends when TearDown destroys it.
  // TearDown then sets the presence's count once more, and by that time the vector this handler
  // refers to is gone.
  QObject::connect(PresenceState::Instance(), &PresenceState::UsersListCountChangedSignal,
                   controller_.get(), [this, &published] {
                     // Both numbers are read inside the handler, so a pair shows what the window
                     // held at the moment of the signal. A count published before its row was
                     // added would give {1, 0} instead of {1, 1}.
                     published.emplace_back(PresenceState::Instance()->UsersCount(),
                                            window_.RemoteUsersCount());
                   });
  // `count` is the presence's value after the action, and `published` holds the pairs signalled
  // during it. An empty list means that the step must raise no signal.
  struct Step {
    const char* name;
    std::function<void()> act;
    int count;
    std::vector<std::pair<int, int>> published;
  };
  // The steps build on each other and must keep their order. The local user isn't counted, yet
  // adding it publishes {1, 1} again. At the last step t2 and t3 remain beside the local user: t3
  // goes first and takes the count from 1 to 0, then t2 goes and publishes 0 a second time.
  const std::vector<Step> steps = {
      {"a participant", [this] { controller_->AddRemoteUser(User("t1", "Ann")); }, 1, {{1, 1}}},
      {"announced again", [this] { controller_->AddRemoteUser(User("t1", "Ann")); }, 1, {}},
      {"the local user", [this] { controller_->AddRemoteUser(User("0", "Me")); }, 1, {{1, 1}}},
      {"a local connection",
       [this] { controller_->AddRemoteUser(User("t2", "Bea", "local")); },
       1,
       {}},
      {"another", [this] { controller_->AddRemoteUser(User("t3", "Cid")); }, 2, {{2, 2}}},
      {"a rename", [this] { controller_->ChangeUsername("t3", "Cyd"); }, 2, {}},
      {"one leaves", [this] { controller_->RemoveRemoteUser("t1"); }, 1, {{1, 1}}},
      // The local connection's leave reaches the main window too.
      {"everyone but us leaves",
       [this] { controller_->RemoveAllRemoteUsersExceptLocalUser(); },
       0,
       {{0, 0}, {0, 0}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Without this, a step's pairs would be compared together with those of the steps before it.
    published.clear();
    step.act();
    EXPECT_EQ(PresenceState::Instance()->UsersCount(), step.count);
    EXPECT_EQ(published, step.published);
  }
  EXPECT_EQ(controller_->UsersList().size(), 1u) << "the local user stays";
}

// ---- Start-up requests. ----

class InitTest : public InputControllerFixture {
 protected:
  // Sets the replies for the three start-up requests and then serves the pipe. The invitations
  // hold one e-mail and one contact, the user list is the caller's, and the plain "ok" for the
  // chat history ends the replay with no entries.
  void ServeCore(const Json::Value& users) {
    Json::Value invitations = StatusReply("ok");
    invitations["invitations_list"] = Parse(
        R"({"invitations_url_email":[{"email":"a@b.c"}],"invitations_contact":[{"uid":"u9"}]})");
    core_.SetReply("get_invitations_list", invitations);
    Json::Value list = StatusReply("ok");
    list["users_list"] = users;
    core_.SetReply("get_users_list", list);
    core_.SetReply("get_chat_history", StatusReply("ok"));
    core_.Serve();
  }
};

TEST_F(InitTest, TwoInitsSendEachRequestOnceAndACorruptedUserStopsTheList) {
  Json::Value users(Json::arrayValue);
  users.append(User("t1", "Ann"));
  Json::Value corrupted = User("t2", "Bea");
  // The entry without a colour stands between two well-formed ones. One listed user at the end
  // means that t1, taken before the fault, is kept and that t3, after it, is never reached.
  corrupted.removeMember("color");
  users.append(corrupted);
  users.append(User("t3", "Cid"));
  ServeCore(users);
  QSignalSpy invitations(controller_.get(), &UiInputController::MessageInvitationSignal);
  EXPECT_TRUE(controller_->Init());
  // The second call also returns true and logs its line, but sends nothing: the pipe still shows
  // three requests and the signal count stays at two.
  EXPECT_TRUE(controller_->Init());
  EXPECT_EQ(core_.Types(), (std::vector<std::string>{"get_invitations_list", "get_users_list",
                                                     "get_chat_history"}));
  // One signal is raised for each invitation, the e-mail list before the contacts.
  ASSERT_EQ(invitations.count(), 2);
  EXPECT_EQ(invitations[0][0].value<Json::Value>()["email"].asString(), "a@b.c");
  EXPECT_EQ(invitations[1][0].value<Json::Value>()["uid"].asString(), "u9");
  ASSERT_EQ(controller_->UsersList().size(), 1u);
  EXPECT_TRUE(logs_.Has("UiInputController: can't init user list, user list is corrupted"));
  EXPECT_TRUE(logs_.Has("Init user list: failed"));
  EXPECT_EQ(logs_.Count("UiInputController: initialization of input controller"), 2);
}

TEST_F(InitTest, WithoutACoreEachRequestFailsAndTheControllerIsStillInitialised) {
  // The pipe was never served, so each request fails, but Init still returns true.
  EXPECT_TRUE(controller_->Init());
  EXPECT_TRUE(controller_->Initialised());
  EXPECT_TRUE(logs_.Has("Init invitation url and email list: failed"));
  EXPECT_TRUE(logs_.Has("Init user list: failed"));
  EXPECT_TRUE(logs_.Has("Init chat history: failed"));
  // Later events are handled as usual.
  controller_->AddRemoteUser(User("t1", "Ann"));
  EXPECT_EQ(controller_->UsersList().size(), 1u);
}

// ---- The chat history replay. ----

Json::Value Pending(const Json::Value& entry) {
  // This status announces an attached entry and makes the controller ask for the next one, where
  // "ok" ends the replay.
  Json::Value reply = StatusReply("message_pending");
  reply["message"] = entry;
  return reply;
}

Json::Value ChatEntry(const std::string& token, const std::string& text) {
  Json::Value entry(Json::objectValue);
  entry["session_token"] = token;
  entry["type"] = "chat_message";
  entry["data"]["text"] = text;
  return entry;
}

class ChatHistoryTest : public InputControllerFixture {
 protected:
  void SetUp() override {
    InputControllerFixture::SetUp();
    controller_->AddRemoteUser(User("a", "Ann"));
    controller_->AddRemoteUser(User("b", "Bea"));
  }
  // The core's replies in turn to "get_chat_history" and each "next_message".
  static void Serve(testsupport::RecordingPipe& core, std::vector<PipeReply> steps) {
    // The counter is shared because the replier outlives this call and has to advance the same
    // position on every request.
    auto step = std::make_shared<std::size_t>(0);
    core.SetReplier([step, steps](const Json::Value& message, std::size_t) {
      const std::string type = testsupport::TypeOf(message);
      // A new history request starts the script from its first reply.
      if (type == "get_chat_history") *step = 0;
      if (type != "get_chat_history" && type != "next_message") return PipeReply::Close();
      const std::size_t at = (*step)++;
      // Past the end of the script the answer is "ok", so a replay always comes to an end.
      return at < steps.size() ? steps[at] : PipeReply::Json(StatusReply("ok"));
    });
    core.Serve();
  }
};

TEST_F(ChatHistoryTest, EntriesOfKnownSendersAreReplayedAndTheLoopEndsOnTheStatus) {
  Json::Value file(Json::objectValue);
  file["session_token"] = "b";
  file["type"] = "chat_file";
  file["data"] =
      Parse(R"({"type":"downloadable_file","key":"k1","file_name":"n.txt","file_size":12})");
  // Four replies take one "get_chat_history" and three "next_message" requests. The entry from
  // "gone" is skipped but still followed by a request, or the file behind it would never arrive.
  Serve(core_, {PipeReply::Json(Pending(ChatEntry("a", "hello"))),
                PipeReply::Json(Pending(ChatEntry("gone", "left"))), PipeReply::Json(Pending(file)),
                PipeReply::Json(StatusReply("ok"))});
  EXPECT_TRUE(controller_->InitChatHistory());
  // The entry of the participant who has gone is left out.
  EXPECT_EQ(logs_.Count("Application: adding a message in chat"), 1);
  EXPECT_EQ(logs_.Count("Application: adding a downloadable file in chat"), 1);
  EXPECT_EQ(core_.OfType("next_message").size(), 3u);
  EXPECT_TRUE(logs_.Has("Application: clearing the  chat"));
}

struct FailureRow {
  const char* name;
  std::vector<PipeReply> steps;
  const char* line;
};

TEST_F(ChatHistoryTest, EveryFailureEndsTheReplayWithItsLine) {
  // The first three rows fail on the first reply. The last two deliver a valid entry first, so
  // their failure comes from the answer to "next_message".
  const std::vector<FailureRow> rows = {
      {"error", {PipeReply::Json(StatusReply("error"))}, "Receive chat history: failed."},
      {"no message",
       {PipeReply::Json(StatusReply("message_pending"))},
       "Malformed chat message JSON. 3"},
      {"entry without data",
       {PipeReply::Json(Pending(Parse(R"({"session_token":"a","type":"chat_message"})")))},
       "Malformed chat message JSON. 2"},
      {"closed at the second step",
       {PipeReply::Json(Pending(ChatEntry("a", "x"))), PipeReply::Close()},
       "Send next chat message request: failed."},
      {"reply without status",
       {PipeReply::Json(Pending(ChatEntry("a", "x"))), PipeReply::Json(Parse(R"({"x":1})"))},
       "Malformed chat message JSON. 1"},
  };
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row serves its own pipe under the core's name. The fixture's pipe is not served in this
    // test, and this one goes at the end of the row, before the next takes the name.
    testsupport::RecordingPipe core(kServicePipe);
    logs_.Clear();
    Serve(core, row.steps);
    EXPECT_FALSE(controller_->InitChatHistory());
    EXPECT_TRUE(logs_.Has(row.line));
  }
}

}  // namespace
