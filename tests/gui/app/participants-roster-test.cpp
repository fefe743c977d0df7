// The roster of the session's participants: joins, updates and leaves as the main thread
// handles them, the count it tells the presence, and the privileges the input pipe admits,
// current on the Application pipe's thread before any other receiver hears the announcement.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "common/foundation/pipe-frame.h"
#include "common/foundation/runtime-places.h"
#include "core-link-test-support.h"
#include "gui/app/application-ipc-server.h"
#include "gui/app/participants-roster.h"
#include "gui/app/presence-state.h"
#include "support/json.h"
#include "support/signal-recorder.h"

namespace {

using testsupport::Parse;
using testsupport::SignalRecorder;

// Joins the tokens with commas in the order the roster lists them, so one comparison of strings
// checks both who is in the roster and in which order. An empty roster gives an empty string.
std::string Tokens(const ParticipantsRoster& roster) {
  std::string tokens;
  for (const Participant& participant : roster.Participants()) {
    tokens += (tokens.empty() ? "" : ",") + participant.token.toStdString();
  }
  return tokens;
}

// A case is a run of joins on one fresh roster. `joined` needs as many entries as `descriptions`,
// because the loop reads both with the same index.
struct JoinCase {
  const char* name;
  std::vector<const char*> descriptions;
  std::vector<bool> joined;  // Join's answer, one per description
  const char* tokens;        // in the order of the joins
  // May be smaller than the number of tokens: "0,t2,t3" shows 1, since the token "0" and the
  // connection type "local" are left out of the count and t3 alone remains.
  int shown;
};

TEST(ParticipantsRosterTest, JoinsKeepTheFirstDescriptionAndCountOnlyTheListedParticipants) {
  const std::vector<JoinCase> cases = {
      {"one", {R"({"session_token":"t1","username":"Ann"})"}, {true}, "t1", 1},
      {"announced again",
       {R"({"session_token":"t1","username":"Ann"})", R"({"session_token":"t1","username":"Bo"})"},
       {true, false},
       "t1",
       1},
      {"no token", {R"({"username":"Ann"})", R"({"session_token":7})"}, {false, false}, "", 0},
      {"the local user and a local connection",
       {R"({"session_token":"0","username":"Me"})",
        R"({"session_token":"t2","connection_type":"local"})",
        R"({"session_token":"t3","connection_type":"invitation_url"})"},
       {true, true, true},
       "0,t2,t3",
       1},
      {"not an object", {R"([1])", R"("t1")"}, {false, false}, "", 0},
  };
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(c.name);
    ParticipantsRoster roster;
    for (size_t i = 0; i < c.descriptions.size(); ++i) {
      // Later descriptions meet what earlier ones left behind, which is why "announced again"
      // expects true and then false for the same token.
      EXPECT_EQ(roster.Join(Parse(c.descriptions[i])), c.joined[i]) << i;
    }
    EXPECT_EQ(Tokens(roster), c.tokens);
    EXPECT_EQ(roster.ShownCount(), c.shown);
  }
  // The table sees tokens and counts, which would be the same if the second description replaced
  // the first. Reading the name back tells the two apart: "Ann" has to survive the join with "Bo".
  ParticipantsRoster roster;
  roster.Join(Parse(R"({"session_token":"t1","username":"Ann"})"));
  roster.Join(Parse(R"({"session_token":"t1","username":"Bo"})"));
  EXPECT_EQ(roster.Description("t1")["username"].asString(), "Ann");
}

TEST(ParticipantsRosterTest, TheDescriptionReadsAsOneTypedParticipant) {
  // Each member gets a value unlike its default, so a field that is not read shows up at once.
  // Spectator(), Local() and Guest() are answers drawn from the privileges, the connection type
  // and the user agent.
  const Participant full = Participant::FromDescription(Parse(
      R"({"session_token":"t1","username":"Ann","email":"ann@example.com","color":"#FF0000",
          "privileges":"spectator","inputToken":true,"presenter":true,"host":true,
          "connection_type":"local","user_agent":"web"})"));
  EXPECT_EQ(full.token, "t1");
  EXPECT_EQ(full.name, "Ann");
  EXPECT_EQ(full.email, "ann@example.com");
  EXPECT_EQ(full.colour, "#FF0000");
  EXPECT_TRUE(full.Spectator());
  EXPECT_TRUE(full.inputToken);
  EXPECT_TRUE(full.presenter);
  EXPECT_TRUE(full.host);
  EXPECT_TRUE(full.Local());
  EXPECT_TRUE(full.Guest());
  // Members of another type read as absent; without a user agent the participant is ours.
  const Participant odd = Participant::FromDescription(
      Parse(R"({"session_token":1,"username":["Ann"],"inputToken":"yes","host":1})"));
  // The number 1 is not turned into the text "1" here. The participants store differs: it reads a
  // numeric token as text and a numeric host as a boolean.
  EXPECT_TRUE(odd.token.isEmpty());
  EXPECT_TRUE(odd.name.isEmpty());
  EXPECT_FALSE(odd.inputToken);
  EXPECT_FALSE(odd.host);
  EXPECT_FALSE(odd.Guest());
}

// `token` names whom the update is for, while `username` and `privileges` describe t1, so the
// cases with a stranger also show that t1 is left alone.
struct UpdateCase {
  const char* name;
  const char* token;
  bool rename;  // else a change of privileges
  const char* value;
  bool known;
  const char* username;    // of t1 afterwards
  const char* privileges;  // of t1 afterwards
};

TEST(ParticipantsRosterTest, RenamesAndPrivilegesChangeKnownParticipantsOnly) {
  const std::vector<UpdateCase> cases = {
      {"rename", "t1", true, "Anna", true, "Anna", "user"},
      {"privileges", "t1", false, "spectator", true, "Ann", "spectator"},
      {"rename of a stranger", "zz", true, "Nobody", false, "Ann", "user"},
      {"privileges of a stranger", "zz", false, "administrator", false, "Ann", "user"},
  };
  for (const UpdateCase& c : cases) {
    SCOPED_TRACE(c.name);
    ParticipantsRoster roster;
    roster.Join(Parse(R"({"session_token":"t1","username":"Ann","privileges":"user"})"));
    // `value` is a name or a set of privileges depending on `rename`. Both calls answer whether
    // the token was known.
    const bool changed = c.rename ? roster.Rename(c.token, c.value)
                                  : roster.ChangePrivileges(c.token, c.value);
    EXPECT_EQ(changed, c.known);
    EXPECT_EQ(roster.Size(), 1u) << "an update adds nobody";
    // The roster can be read as JSON and as typed participants. An update has to reach both, so
    // the same two values are checked through Description and through Find.
    const Json::Value description = roster.Description("t1");
    EXPECT_EQ(description["username"].asString(), c.username);
    EXPECT_EQ(description["privileges"].asString(), c.privileges);
    // Asserted rather than expected, because the next lines dereference the pointer.
    ASSERT_NE(roster.Find("t1"), nullptr);
    EXPECT_EQ(roster.Find("t1")->name, c.username);
    EXPECT_EQ(roster.Find("t1")->privileges, c.privileges);
  }
}

TEST(ParticipantsRosterTest, ALeaveHandsBackTheDescriptionWithItsUpdates) {
  ParticipantsRoster roster;
  roster.Join(Parse(R"({"session_token":"t1","username":"Ann"})"));
  roster.Join(Parse(R"({"session_token":"t2","username":"Bo"})"));
  roster.Join(Parse(R"({"session_token":"t3","username":"Cy"})"));
  roster.Rename("t2", "Bob");
  // The caller gets the description as it stood at the leave, with the rename to "Bob" in it, and
  // not as it came with the join. A null value means that nobody had the token.
  const Json::Value left = roster.Leave("t2");
  EXPECT_EQ(left["username"].asString(), "Bob");
  EXPECT_TRUE(roster.Leave("t2").isNull()) << "a second leave finds nobody";
  EXPECT_TRUE(roster.Leave("zz").isNull());
  // The one who left stood in the middle; the others keep their order.
  EXPECT_EQ(Tokens(roster), "t1,t3");
  EXPECT_EQ(roster.Descriptions().size(), 2u);
  EXPECT_TRUE(roster.Description("t2").isNull());
  roster.Clear();
  EXPECT_EQ(roster.Size(), 0u);
  // An empty roster gives an empty array and not null. JsonCpp compares the types too, so a null
  // value would fail here.
  EXPECT_EQ(roster.Descriptions(), Json::Value(Json::arrayValue));
}

TEST(ParticipantsRosterTest, TheCountOnThePresenceIsTheRostersShownParticipants) {
  PresenceState* presence = PresenceState::Instance();
  // The presence is an instance shared with other code of the process. Its count is zeroed before
  // the spies are attached, so that this call is not counted, and once more at the end so that no
  // count is left behind.
  presence->SetUsersCount(0);
  QSignalSpy changed(presence, &PresenceState::UsersListCountChangedSignal);
  QSignalSpy first(presence, &PresenceState::FirstUserHasJoinedSignal);
  ParticipantsRoster roster;
  struct Step {
    const char* name;
    std::function<void()> act;
    int count;
  };
  const std::vector<Step> steps = {
      {"the local user", [&] { roster.Join(Parse(R"({"session_token":"0"})")); }, 0},
      {"a participant", [&] { roster.Join(Parse(R"({"session_token":"t1"})")); }, 1},
      {"a local connection",
       [&] { roster.Join(Parse(R"({"session_token":"t2","connection_type":"local"})")); },
       1},
      {"another", [&] { roster.Join(Parse(R"({"session_token":"t3"})")); }, 2},
      {"one leaves", [&] { roster.Leave("t1"); }, 1},
      {"the last leaves", [&] { roster.Leave("t3"); }, 0},
  };
  // The steps build on one roster and depend on their order: "one leaves" needs t1 from the second
  // step, and "the last leaves" needs t3 from the fourth.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const int before = changed.count();
    step.act();
    // The roster's changes are published by this explicit call. Each publication gives exactly one
    // signal, even when the number stays the same, as with the local user (0 to 0) and the local
    // connection (1 to 1).
    roster.PublishCount();
    EXPECT_EQ(presence->UsersCount(), step.count);
    EXPECT_EQ(changed.count(), before + 1);
  }
  // The counts run 0, 1, 1, 2, 1, 0, so there is a single step from nobody to somebody.
  EXPECT_EQ(first.count(), 1);
  presence->SetUsersCount(0);
}

// One raw connection to the Application pipe, written to as the core does.
class CoreConnection {
 public:
  // A failure does not stop the constructor; it is kept in `connected_`, which the test has to
  // check before it writes.
  CoreConnection() {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = PipePath(kApplicationPipe);
    // The address starts zeroed and at most its size less one is copied, so the path stays
    // terminated; a longer path would be cut short.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    connected_ = fd_ >= 0 &&
                 connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~CoreConnection() {
    if (fd_ >= 0) close(fd_);
  }
  bool connected() const { return connected_; }
  // The text is parsed before it is framed, so the line breaks in the raw strings of the cases do
  // not matter.
  bool Write(const std::string& json) { return WritePipeJsonFrame(fd_, Parse(json)); }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// The messages are sent over one connection in the order given, and `token` is then looked up
// once, after the last of them.
struct AdmissionCase {
  const char* name;
  std::vector<const char*> messages;
  const char* token;
  const char* privileges;  // nullptr: not admitted
};

TEST(ParticipantsRosterTest, TheAdmissionFollowsTheCoresMessagesOnThePipesThread) {
  const char* kAnn =
      R"({"type":"add_remote_user","username":"Ann","color":"#FF0000","privileges":"user",
          "inputToken":false,"session_token":"t1","connection_type":"invitation_url"})";
  // Differs from kAnn in the privileges alone. Sent second, it has to replace the admitted
  // privileges, whereas a second Join on the roster keeps the first description.
  const char* kAnnAsAdmin =
      R"({"type":"add_remote_user","username":"Ann","color":"#FF0000",
          "privileges":"administrator","inputToken":false,"session_token":"t1",
          "connection_type":"invitation_url"})";
  const std::vector<AdmissionCase> cases = {
      {"announced", {kAnn}, "t1", "user"},
      {"a stranger", {kAnn}, "t2", nullptr},
      {"privileges changed",
       {kAnn, R"({"type":"change_privileges","from":"t1","privileges":"spectator"})"},
       "t1",
       "spectator"},
      {"privileges of a stranger admit nobody",
       {R"({"type":"change_privileges","from":"t2","privileges":"user"})"},
       "t2",
       nullptr},
      {"announced again", {kAnn, kAnnAsAdmin}, "t1", "administrator"},
      {"removed", {kAnn, R"({"type":"remove_remote_user","session_token":"t1"})"}, "t1", nullptr},
      {"all removed", {kAnn, R"({"type":"remove_all_remote_users"})"}, "t1", nullptr},
      {"all but the local user removed",
       {kAnn, R"({"type":"remove_all_remote_users_except_local_user"})"},
       "t1",
       nullptr},
  };
  corelinktest::ScopedApplication application;
  for (const AdmissionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, so that no admission carries over to the next one.
    ApplicationIPCServer server;
    // Runs on the pipe's thread after the roster's own receivers.
    std::atomic<int> announcedAndAdmitted{0};
    // The direct connection runs the lambda on the emitting thread, before the signal returns; a
    // queued one would look at the admission later and prove nothing about the order. The counter
    // is atomic because the test reads it from its own thread.
    QObject::connect(
        &server, &ApplicationIPCServer::AddRemoteUserSignal, &server,
        [&server, &announcedAndAdmitted](const Json::Value& user) {
          const std::string token = user["session_token"].asString();
          // An empty optional never equals a string, so a participant who is not admitted yet is
          // not counted.
          if (server.Participants().AdmittedPrivileges(token) == user["privileges"].asString()) {
            ++announcedAndAdmitted;
          }
        },
        Qt::DirectConnection);
    SignalRecorder recorder;
    recorder.RecordEverySignal(&server);
    // Listening starts after the lambda and the recorder are connected, so neither can miss a
    // message.
    server.StartListening(false);
    {
      CoreConnection core;
      ASSERT_TRUE(core.connected());
      for (const char* message : c.messages) ASSERT_TRUE(core.Write(message));
      // A marker behind the messages of the case. The connection keeps their order, so once this
      // removal is recorded the earlier messages have been handled. No case uses its token, so it
      // changes no result.
      ASSERT_TRUE(core.Write(R"({"type":"remove_remote_user","session_token":"probe"})"));
      ASSERT_TRUE(recorder.WaitFor("RemoveRemoteUser(\"probe\")"));
    }
    const std::optional<std::string> admitted = server.Participants().AdmittedPrivileges(c.token);
    if (c.privileges) {
      ASSERT_TRUE(admitted.has_value());
      EXPECT_EQ(*admitted, c.privileges);
    } else {
      EXPECT_FALSE(admitted.has_value());
    }
    // Counts the announcements by adding booleans: 2 for "announced again", 0 for the privileges
    // of a stranger.
    int announcements = 0;
    for (const char* message : c.messages) {
      announcements += Parse(message)["type"].asString() == "add_remote_user";
    }
    EXPECT_EQ(announcedAndAdmitted.load(), announcements);
    // The main thread's roster is fed by the handling of the joins, not by the pipe.
    EXPECT_EQ(server.Participants().Size(), 0u);
    // The counter is declared after the server and so destroyed before it. The server is stopped
    // here while the counter that the lambda writes to still exists.
    server.Stop();
  }
}

}  // namespace
