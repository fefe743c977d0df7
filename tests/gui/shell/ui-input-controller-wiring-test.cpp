// The input controller's wiring over the real Application pipe: each row's message reaches its
// receivers, in order, once.
#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QTimer>

#include "common/foundation/ipc-client.h"
#include "gui/account/profile-manager.h"
#include "gui/app/config-manager.h"
#include "gui/app/input-desktop-observer.h"
#include "gui/capture/local-mouse-shape-observer-linux.h"
#include "gui/input/shortcuts-manager.h"
#include "support/json.h"
#include "support/process-events.h"
#include "support/signal-recorder.h"
#include "ui-input-controller-test-support.h"

namespace {

using inputcontrollertest::InputControllerFixture;
using testsupport::Parse;

class WiringTest : public InputControllerFixture {
 protected:
  // The base class gives the controller only the common parts, so they are set again with the
  // services before Connect needs them. The server starts listening after Connect, so that the
  // first message already finds its receivers.
  void SetUp() override {
    InputControllerFixture::SetUp();
    controller_->SetParts(PartsWithServices(&profileManager_, &shapeObserver_));
    controller_->Connect();
    core_.Serve();
    appServer_.StartListening(false);
    windowSignals_.RecordEverySignal(&window_);
  }
  // The server stops before the base class destroys the controller, so no message can arrive for a
  // controller that is gone. Deleting the configuration instance keeps one test's settings out of
  // the next.
  void TearDown() override {
    appServer_.Stop();
    InputControllerFixture::TearDown();
    ConfigManager::DeleteInstance();
  }

  // The lines that begin with one of `prefixes`, in the order they were logged.
  std::vector<std::string> Logged(const std::vector<std::string>& prefixes) const {
    std::vector<std::string> found;
    // The log is the outer loop, so the result keeps the logged order whatever the order of the
    // prefixes. A line that matches two prefixes would be listed twice.
    for (const std::string& line : logs_.Texts()) {
      for (const std::string& prefix : prefixes) {
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
      }
    }
    return found;
  }
  // The expected lines serve as the prefixes too, so the wait ends only when each has been logged
  // in full, once and in the given order. A repeated line makes the lists differ and the wait
  // fail.
  bool WaitLogged(const std::vector<std::string>& lines) {
    return testsupport::ProcessEventsUntil([&] { return Logged(lines) == lines; },
                                           std::chrono::seconds(15));
  }

  // The controller is given pointers to these two. TearDown destroys it before the members go, so
  // the pointers stay valid for its whole life.
  ProfileManager profileManager_;
  LocalMouseShapeObserverLinux shapeObserver_;
  testsupport::SignalRecorder windowSignals_;
};

struct Row {
  const char* message;
  std::vector<std::string> logs;  // in this order, each once
};

TEST_F(WiringTest, CoreMessagesReachTheirReceiversInOrder) {
  // The rows share one controller and depend on their order: the removal carries only the token
  // t1, and its log line can name Ann because the row before added her.
  const std::vector<Row> rows = {
      {R"({"type":"maintenance","message":"m"})",
       {"Application: receipt of a maintenance message m"}},
      {R"({"type":"silently_close_client_application","call_over":true})",
       {"ClientApplication: silent closure, call over 1",
        "ClientApplication: request for a quit user silently, call over 1"}},
      {R"({"type":"add_remote_user","session_token":"t1","username":"Ann","color":"red","privileges":"control","inputToken":"","connection_type":"p2p"})",
       {"UiInputController: add remote user Ann", "Application: adding a remote user Ann"}},
      {R"({"type":"remove_remote_user","session_token":"t1"})",
       {"UiInputController: remove remote user t1", "Application: deleting a remote user Ann"}},
      {R"({"type":"join_user_by_native_client","data":{"data":{"type":"swap_session"}}})",
       {"Closing preferences window since we are swaping host->nc or nc->nc",
        "ClientApplication: launching the native client to join a session, swap_session",
        "Client application: in join user failed, swap_session"}},
      {R"({"type":"webcam_muted_state","muted":true})",
       {"ClientApplication: set native client gui webcam muted"}},
      {R"({"type":"second_launch_display_gui"})", {"UiInputController: Second launch display gui"}},
  };
  // The maintenance notice is a modal box: closed as soon as it shows.
  QTimer closer;
  // A modal box runs its own event loop, and the timer still fires inside it. Without the timer
  // the first row would wait for a click.
  QObject::connect(&closer, &QTimer::timeout, [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box && box->isVisible()) box->done(QMessageBox::Close);
  });
  closer.start(10);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    logs_.Clear();
    // The status covers only the exchange over the pipe. The receivers' work is awaited separately
    // below.
    ASSERT_EQ(SendPipeRequest(kApplicationPipe, Parse(row.message), nullptr),
              PipeRequestStatus::kOk);
    EXPECT_TRUE(WaitLogged(row.logs));
    // The wait gives only true or false; this comparison prints the lines actually logged when a
    // row fails.
    EXPECT_EQ(Logged(row.logs), row.logs);
  }
  EXPECT_EQ(windowSignals_.Lines().count("InWebcamMuted(true)"), 1);
}

TEST_F(WiringTest, MovedConnectionsFireOnce) {
  ASSERT_EQ(SendPipeRequest(kApplicationPipe, Parse(R"({"type":"session_id","session_id":"s-1"})"),
                            nullptr),
            PipeRequestStatus::kOk);
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [] { return PresenceState::Instance()->SessionId() == "s-1"; }, std::chrono::seconds(15)));
  EXPECT_EQ(logs_.Count("StatusProfileWidget: receive new session id s-1"), 1);
  // The presence is shared by the tests in the process, and the fixture doesn't reset the session
  // id, so it is cleared here.
  PresenceState::Instance()->SetSessionId("");

  // The signal is emitted by hand in place of an account reply, which tests the connections
  // without any request to a server.
  emit profileManager_.OutConnectionStatusSignal("user_data", Parse(R"({"username":"Ann"})"));
  const std::vector<std::string> lines = {"UiInputController: receive user data connection",
                                          "Application: initialization of the local user name Ann"};
  ASSERT_TRUE(WaitLogged(lines));
  EXPECT_EQ(viewer_.UserData()["username"].asString(), "Ann");
  EXPECT_TRUE(windowSignals_.WaitForSignal("InConnectionStatusSignal"));

  Json::Value record(Json::objectValue);
  record["configuration_type"] = "server";
  record["configuration_key"] = "url";
  record["configuration_value"] = "https://velnor.example";
  ConfigManager::Instance()->ApplySetting(record);
  // No events are processed in between, so the window must have raised its signal before
  // ApplySetting returned.
  EXPECT_EQ(windowSignals_.Lines().count(R"(InSignalingUrl("https://velnor.example"))"), 1);

  // The command-line tool's answer leaves for the core.
  ASSERT_EQ(SendPipeRequest(kApplicationPipe, Parse(R"({"type":"cli_share","action":"x","id":4})"),
                            nullptr),
            PipeRequestStatus::kOk);
  EXPECT_TRUE(testsupport::ProcessEventsUntil([this] { return !core_.OfType("cli_reply").empty(); },
                                              std::chrono::seconds(15)));
}

// Every change record of the mirror applies the proxy settings as they now stand, for the whole
// process.
TEST_F(WiringTest, ChangeRecordsOfTheMirrorApplyTheProxy) {
  // Each row changes one key, and its expected values include the earlier rows: the port row still
  // expects the host set before it. Switching the proxy off gives an empty host and port 0,
  // although both settings were made.
  const struct {
    const char* key;
    const char* value;
    QNetworkProxy::ProxyType type;
    const char* host;
    quint16 port;
  } steps[] = {
      {"enabled", "true", QNetworkProxy::HttpProxy, "", 0},
      {"hostname", R"("127.0.0.1")", QNetworkProxy::HttpProxy, "127.0.0.1", 0},
      {"port", "3128", QNetworkProxy::HttpProxy, "127.0.0.1", 3128},
      {"enabled", "false", QNetworkProxy::NoProxy, "", 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.key) + "=" + step.value);
    Json::Value record(Json::objectValue);
    record["configuration_type"] = "proxy";
    record["configuration_key"] = step.key;
    // The value is parsed as JSON, so "true" becomes a boolean and "3128" a number, while the host
    // needs its inner quotes to become a string.
    record["configuration_value"] = Parse(step.value);
    ConfigManager::Instance()->ApplySetting(record);
    // This proxy belongs to the whole process. The last row leaves it at NoProxy, so later tests
    // don't inherit the one set here.
    const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
    EXPECT_EQ(proxy.type(), step.type);
    EXPECT_EQ(proxy.hostName().toStdString(), step.host);
    EXPECT_EQ(proxy.port(), step.port);
  }
}

}  // namespace
