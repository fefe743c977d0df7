#include "gui/app/application-ipc-server.h"

#include <cstring>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/ipc-test-helpers.h"
#include "common/foundation/runtime-places.h"
#include "core-link-test-support.h"
#include "gui/app/sentry-util-gui.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/signal-recorder.h"

namespace {

using testsupport::LogCapture;
using testsupport::Parse;
using testsupport::SignalRecorder;

constexpr char kUpdateProbe[] = R"({"type":"squirrel_update_is_available"})";
const QString kUpdateProbeSignal = "SquirrelUpdateIsAvailable()";

class ApplicationIPCServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<ApplicationIPCServer>();
    recorder_.RecordEverySignal(server_.get());
    server_->StartListening(false);
  }
  void TearDown() override {
    server_->Stop();
    server_.reset();
    SentryUtilGui::DeleteInstance();
  }

  // A connection whose reads give up rather than hang the test when the server keeps it open.
  static std::unique_ptr<IPCClient> Connect() {
    auto client = std::make_unique<IPCClient>(true);
    EXPECT_TRUE(client->Connect(kApplicationPipe, true));
    EXPECT_TRUE(client->SetReadTimeout(std::chrono::seconds(15)));
    return client;
  }

  // True when the server has closed the connection (the message was refused).
  static bool ClosedByServer(IPCClient* client) {
    uint8_t* body = nullptr;
    int32_t length = 0;
    const bool read = client->ReadMessage(&body, &length);
    delete[] body;
    return !read && errno != EAGAIN && errno != EWOULDBLOCK;
  }

  // The server still serves: a probe on a new connection is handled, and nothing else
  // arrived before it.
  void ExpectOnlyProbeAfterRefusal() {
    auto probe = Connect();
    ASSERT_TRUE(probe->WriteJsonMessage(Parse(kUpdateProbe)));
    ASSERT_TRUE(recorder_.WaitFor(kUpdateProbeSignal));
    EXPECT_EQ(recorder_.Lines(), QStringList{kUpdateProbeSignal});
  }

  corelinktest::ScopedApplication app_;
  LogCapture logs_;
  SignalRecorder recorder_;
  std::unique_ptr<ApplicationIPCServer> server_;
};

struct ServerMessageCase {
  const char* name;
  const char* message;
  // Signals it gives; empty for a refused message.
  std::vector<QString> emitted;
  // For a refused message: the start of its log line (null when it is refused without one).
  const char* refusal = nullptr;
  // Handled, keeping the connection open, without a signal.
  bool handledSilently = false;
};

class ApplicationMessageTest : public ApplicationIPCServerTest,
                               public ::testing::WithParamInterface<ServerMessageCase> {};

// One message written on the real socket: handled messages give their signal on the main thread
// and keep the connection open for the next one; refused ones give nothing, close it, and the
// server goes on serving.
TEST_P(ApplicationMessageTest, MessageGivesItsSignalOrIsRefused) {
  const ServerMessageCase& c = GetParam();
  auto client = Connect();
  ASSERT_TRUE(client->WriteJsonMessage(Parse(c.message)));
  if (c.emitted.empty() && !c.handledSilently) {
    EXPECT_TRUE(ClosedByServer(client.get()));
    ExpectOnlyProbeAfterRefusal();
    if (c.refusal) {
      EXPECT_TRUE(logs_.HasContaining(c.refusal)) << c.refusal;
    } else {
      EXPECT_FALSE(logs_.HasContaining("ApplicationIPCServer: refused"));
      EXPECT_FALSE(logs_.HasContaining("is unknown"));
    }
    return;
  }
  ASSERT_TRUE(client->WriteJsonMessage(Parse(kUpdateProbe)));
  QStringList expected(c.emitted.begin(), c.emitted.end());
  expected.append(kUpdateProbeSignal);
  ASSERT_TRUE(recorder_.WaitForCount(static_cast<int>(expected.size())));
  EXPECT_EQ(recorder_.Lines(), expected);
  EXPECT_FALSE(logs_.HasContaining("ApplicationIPCServer: refused"));
  // Crash reporting does not run here: a moved log file restarts nothing.
  EXPECT_FALSE(logs_.HasContaining("SentryUtilGui: log file path updated"));
}

const ServerMessageCase kApplicationMessages[] = {
    {"SecondLaunch", R"({"type":"second_launch_display_gui"})", {"SecondLaunchDisplayGui()"}},
    {"Command", R"({"type":"command","command":"velnor:join?id=1","extra":{}})",
     {"Command(\"velnor:join?id=1\")"}},
    {"CommandMissing", R"({"type":"command"})", {},
     "ApplicationIPCServer: refused message command, member \"command\" is missing"},
    {"CommandNumber", R"({"type":"command","command":5})", {},
     "ApplicationIPCServer: refused message command, member \"command\" is not a string"},
    {"UpdatedConfigurationValueOnly", R"({"type":"updated_configuration","configuration_value":[1]})",
     {R"(UpdateConfiguration({"configuration_value":[1],"type":"updated_configuration"}))"}},
    {"UpdatedConfigurationEmpty", R"({"type":"updated_configuration","value":1})", {},
     "ApplicationIPCServer: refused message updated_configuration, it names no setting"},
    {"ModificationReply", R"({"type":"configuration_modification_reply","value":"OK"})",
     {"ConfigurationModificationReply(\"OK\")"}},
    {"ModificationReplyNull", R"({"type":"configuration_modification_reply","value":null})", {},
     "ApplicationIPCServer: refused message configuration_modification_reply, member \"value\" is not a string"},
    {"LogFilePathUpdated", R"({"type":"log_file_path_updated","path":"/x"})", {}, nullptr, true},
    {"IsSaas", R"({"type":"is_saas","saas":true})", {"IsSaas(true)"}},
    {"IsSaasNumber", R"({"type":"is_saas","saas":2})", {"IsSaas(true)"}},
    {"IsSaasNull", R"({"type":"is_saas","saas":null})", {"IsSaas(false)"}},
    {"IsSaasText", R"({"type":"is_saas","saas":"yes"})", {},
     "ApplicationIPCServer: refused message is_saas, member \"saas\" is not a boolean"},
    {"IsSaasMissing", R"({"type":"is_saas"})", {},
     "ApplicationIPCServer: refused message is_saas, member \"saas\" is missing"},
    {"SaasTeamFlagOnly", R"({"type":"saas_team","saas_has_team":true})",
     {"SaasTeam(true,\"\",\"\")"}},
    {"SaasTeam",
     R"({"type":"saas_team","saas_has_team":false,"saas_team_name":"Blue","saas_team_role":"owner"})",
     {"SaasTeam(false,\"Blue\",\"owner\")"}},
    {"SaasTeamNameNumber", R"({"type":"saas_team","saas_has_team":true,"saas_team_name":3})", {},
     "member \"saas_team_name\" is not a string"},
    {"SaasTeamMissing", R"({"type":"saas_team","saas_team_name":"Blue"})", {},
     "member \"saas_has_team\" is missing"},
    {"MailIsEnabled", R"({"type":"mail_is_enabled","is_enabled":false})", {"MailIsEnabled(false)"}},
    {"MailIsEnabledMissing", R"({"type":"mail_is_enabled"})", {}, "member \"is_enabled\" is missing"},
    {"SignoutStatus", R"({"type":"signout_status","is_signout":true})", {"SignoutStatus(true)"}},
    {"SignoutStatusArray", R"({"type":"signout_status","is_signout":[]})", {},
     "member \"is_signout\" is not a boolean"},
    {"IgnoreReleaseVersion", R"({"type":"ignore_release_version","version":"3.8.0"})",
     {"IgnoreReleaseVersion(\"3.8.0\")"}},
    {"IgnoreReleaseVersionNumber", R"({"type":"ignore_release_version","version":3.8})", {},
     "member \"version\" is not a string"},
    {"RatingIsSent", R"({"type":"rating_is_sent","status":"sent"})", {"RatingIsSent(\"sent\")"}},
    {"RatingIsSentMissing", R"({"type":"rating_is_sent"})", {}, "member \"status\" is missing"},
    {"MaintenanceEmpty", R"({"type":"maintenance"})", {"Maintenance(\"\")"}},
    {"MaintenanceNumber", R"({"type":"maintenance","message":42})", {"Maintenance(\"42\")"}},
    {"MaintenanceObject", R"({"type":"maintenance","message":{}})", {},
     "member \"message\" is not a text"},
    {"Notification", R"({"type":"show_notification","message":"hi"})",
     {"ShowNotification(\"\",\"hi\",false)"}},
    {"NotificationFull",
     R"({"type":"show_notification","message":"hi","subtitle":"sub","always_show":true})",
     {"ShowNotification(\"sub\",\"hi\",true)"}},
    {"NotificationEmpty", R"({"type":"show_notification","message":""})", {},
     "member \"message\" is empty"},
    {"NotificationMissing", R"({"type":"show_notification","subtitle":"sub"})", {},
     "member \"message\" is missing"},
    {"NotificationSubtitleNumber", R"({"type":"show_notification","message":"hi","subtitle":1})",
     {}, "member \"subtitle\" is not a string"},
    {"VersionRejected", R"({"type":"vn_version_rejected","is_saas":true})",
     {"VNVersionRejected(true)"}},
    {"VersionRejectedMissing", R"({"type":"vn_version_rejected"})", {},
     "member \"is_saas\" is missing"},
    {"SquirrelUpdate", R"({"type":"squirrel_update_is_available"})",
     {"SquirrelUpdateIsAvailable()"}},
    {"OldUserStatus", R"({"type":"old_user_status","old_user_status":{}})", {}, nullptr},
    {"UnknownCase", R"({"type":"QUIT"})", {},
     "ApplicationIPCServer: handle communication type QUIT is unknown"},
    {"UnknownNearMiss", R"({"type":"add_remote_users","user":{}})", {},
     "ApplicationIPCServer: handle communication type add_remote_users is unknown"},
    {"EmptyType", R"({})", {}, "ApplicationIPCServer: handle communication type  is unknown"},
    {"NumberType", R"({"type":7})", {}, "ApplicationIPCServer: handle communication type 7 is unknown"},
    {"ObjectType", R"({"type":{"t":1}})", {},
     "ApplicationIPCServer: refused message, member \"type\" is not a text"},
    {"NotAnObject", R"(["quit"])", {},
     "ApplicationIPCServer: refused message, the message is not a JSON object"},
};

INSTANTIATE_TEST_SUITE_P(Messages, ApplicationMessageTest,
                         ::testing::ValuesIn(kApplicationMessages),
                         [](const auto& info) { return std::string(info.param.name); });

// "quit" is the one message answered: the signal first, then {"status":"ok"} on the connection.
TEST_F(ApplicationIPCServerTest, QuitIsAnswered) {
  struct Case {
    const char* message;
    QString signal;
  } cases[] = {
      {R"({"type":"quit"})", "QuitApplication(false)"},
      {R"({"type":"quit","to_restart":true})", "QuitApplication(true)"},
      {R"({"type":"quit","to_restart":0})", "QuitApplication(false)"},
  };
  for (const Case& c : cases) {
    recorder_.Clear();
    auto client = Connect();
    ASSERT_TRUE(client->WriteJsonMessage(Parse(c.message)));
    Json::Value reply;
    ASSERT_TRUE(client->ReadJsonMessage(&reply));
    EXPECT_EQ(reply, Parse(R"({"status":"ok"})"));
    ASSERT_TRUE(client->WriteJsonMessage(Parse(kUpdateProbe)));
    ASSERT_TRUE(recorder_.WaitForCount(2));
    EXPECT_EQ(recorder_.Lines(), (QStringList{c.signal, kUpdateProbeSignal}));
  }
}

TEST_F(ApplicationIPCServerTest, QuitWithUnreadableFlagIsNotAnswered) {
  auto client = Connect();
  ASSERT_TRUE(client->WriteJsonMessage(Parse(R"({"type":"quit","to_restart":"yes"})")));
  EXPECT_TRUE(ClosedByServer(client.get()));
  ExpectOnlyProbeAfterRefusal();
}

// After a refused message the connection ends: what follows it on that connection is never read.
TEST_F(ApplicationIPCServerTest, NothingIsReadAfterARefusal) {
  auto client = Connect();
  ASSERT_TRUE(client->WriteJsonMessage(Parse(R"({"type":"command"})")));
  client->WriteJsonMessage(Parse(R"({"type":"second_launch_display_gui"})"));
  EXPECT_TRUE(ClosedByServer(client.get()));
  ExpectOnlyProbeAfterRefusal();
}

TEST_F(ApplicationIPCServerTest, MessagesOfOneConnectionKeepTheirOrder) {
  auto client = Connect();
  for (const char* message : {R"({"type":"is_saas","saas":true})", R"({"type":"is_saas","saas":false})",
                              R"({"type":"command","command":"c"})"}) {
    ASSERT_TRUE(client->WriteJsonMessage(Parse(message)));
  }
  ASSERT_TRUE(recorder_.WaitForCount(3));
  EXPECT_EQ(recorder_.Lines(), (QStringList{"IsSaas(true)", "IsSaas(false)", "Command(\"c\")"}));
}

// Raw frames as a broken or hostile writer sends them.
struct FrameCase {
  const char* name;
  std::string bytes;
  const char* log;  // a line the refusal leaves, or null
};

std::string Frame(int32_t length, const std::string& body) {
  std::string frame(4, '\0');
  std::memcpy(frame.data(), &length, 4);  // little-endian on every machine we build for
  return frame + body;
}

class ApplicationFrameTest : public ApplicationIPCServerTest,
                             public ::testing::WithParamInterface<FrameCase> {};

TEST_P(ApplicationFrameTest, BadFrameEndsOnlyItsConnection) {
  const FrameCase& c = GetParam();
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = PipePath(kApplicationPipe);
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(c.bytes.size()));
  shutdown(fd, SHUT_WR);
  timeval timeout{15, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  char byte = 0;
  // Closed by the server, nothing answered (a reset when unread bytes were left behind).
  const ssize_t got = recv(fd, &byte, 1, 0);
  EXPECT_TRUE(got == 0 || (got < 0 && errno == ECONNRESET)) << got << " " << errno;
  close(fd);
  ExpectOnlyProbeAfterRefusal();
  if (c.log) {
    EXPECT_TRUE(logs_.HasContaining(c.log)) << c.log;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ApplicationFrameTest,
    ::testing::Values(
        FrameCase{"NotJson", Frame(6, std::string("hello\0", 6)),
                  "ApplicationIPCServer: refused a message that is not JSON (6 bytes)"},
        FrameCase{"ZeroLength", Frame(0, ""), nullptr},
        FrameCase{"NegativeLength", Frame(-5, "abc"), nullptr},
        FrameCase{"AboveTheMaximum", Frame(16 * 1024 * 1024 + 1, "{}"),
                  "Velnor_Application_CP IPCServer read message refused, 16777217 bytes announced"},
        FrameCase{"Truncated", Frame(100, R"({"type":"second_launch_display_gui"})"), nullptr},
        FrameCase{"ShortLength", std::string("\x02\x00", 2), nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApplicationIPCServerTest, BodyIsReadUpToItsFirstNul) {
  auto client = Connect();
  const std::string body = std::string(R"({"type":"signout_status","is_signout":true})") +
                           std::string("\0garbage", 8);
  ASSERT_TRUE(client->WriteMessage(body.data(), static_cast<int32_t>(body.size())));
  ASSERT_TRUE(recorder_.WaitForCount(1));
  EXPECT_EQ(recorder_.Lines(), QStringList{"SignoutStatus(true)"});
}

TEST_F(ApplicationIPCServerTest, CreateAndDestroyAreLogged) {
  EXPECT_TRUE(logs_.Has("ApplicationIPCServer: create", kLogVerbose));
  server_->Stop();
  server_.reset();
  EXPECT_TRUE(logs_.Has("ApplicationIPCServer: destroy", kLogVerbose));
  server_ = std::make_unique<ApplicationIPCServer>();
}

}  // namespace
