// The presence between the core's two pipes, connected as the main window relays it: the core
// stand-in announces a session, hears the presence's requests and answers one of them.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-frame.h"
#include "gui/app/application-ipc-server.h"
#include "gui/app/presence-state.h"
#include "gui/shell/ui-output-controller.h"
#include "programs-fixture.h"
#include "support/core-standin.h"
#include "support/log-capture.h"
#include "support/process-events.h"
#include "support/test-env.h"

using namespace launchertest;
using testsupport::Dirs;

namespace {

// The commands the stand-in recorded, compact, of the given types, in recording order.
std::vector<std::string> Recorded(const std::vector<std::string>& types) {
  std::vector<std::string> found;
  for (const Json::Value& message : testsupport::CoreCommands()) {
    if (std::find(types.begin(), types.end(), message["type"].asString()) != types.end()) {
      found.push_back(WriteCompactJson(message));
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

class PresenceOverThePipes : public ProgramsFixture {
 protected:
  void SetUp() override {
    ProgramsFixture::SetUp();
    if (IsSkipped()) return;
    if (QCoreApplication::instance()) GTEST_SKIP() << "needs a process of its own";
    static int argc = 1;
    static char name[] = "shell_tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override {
    server_.Stop();
    PresenceState::DeleteInstance();
    app_.reset();
    ProgramsFixture::TearDown();
  }

  std::unique_ptr<QApplication> app_;
  ApplicationIPCServer server_;
  UiOutputController controller_;
};

TEST_F(PresenceOverThePipes, HostingWhileBusyThenBack) {
  // The core stand-in answers each presence request as the core does, with the presence it then
  // keeps for the user (a second answer of a test's own would race with the next request's).
  StartCore(Json::Value(Json::objectValue));

  // What the main window will relay.
  PresenceState* presence = PresenceState::Instance();
  QObject::connect(presence, &PresenceState::OutContactMessageSignal, &controller_,
                   &UiOutputController::ContactMessage);
  QObject::connect(presence, &PresenceState::OutSaveOldUserStatusSignal, &controller_,
                   &UiOutputController::SaveOldUserStatus);
  QObject::connect(&server_, &ApplicationIPCServer::MessageContactSignal, presence,
                   &PresenceState::InMessageContact);
  QObject::connect(&server_, &ApplicationIPCServer::SessionIdSignal, presence,
                   &PresenceState::SetSessionId);
  server_.StartListening(false);
  testsupport::LogCapture logs;

  Json::Value busy(Json::objectValue);
  busy["input"]["action"] = "set_user_status";
  busy["input"]["user_status"] = "Busy";
  busy["output"]["status"] = "ok";
  presence->InMessageContact(busy);

  Json::Value session(Json::objectValue);
  session["type"] = "session_id";
  session["session_id"] = "s-9";
  ASSERT_FALSE(testsupport::CoreSendToGui(session).isNull());
  // The core's answer to the InCall request is applied.
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return logs.Has("StatusProfileWidget: set user status InCall"); }));
  const std::vector<std::string> types{"save_old_user_status", "contact_message",
                                       "session_started", "session_stopped"};
  // Each command has a connection of its own: the record holds all three once each is taken.
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return Recorded(types).size() == 3; }));
  EXPECT_EQ(Recorded(types),
            (std::vector<std::string>{
                R"({"data":{"action":"set_user_status","user_status":"InCall"},)"
                R"("need_reply":false,"type":"contact_message"})",
                R"({"from_native_client":false,"type":"session_started"})",
                R"({"old_user_status":"Busy","type":"save_old_user_status"})"}));
  EXPECT_EQ(presence->UserStatusText(), "InCall");

  session["session_id"] = "";
  ASSERT_FALSE(testsupport::CoreSendToGui(session).isNull());
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return Recorded(types).size() == 5; }));
  EXPECT_EQ(Recorded({"contact_message", "session_stopped"}),
            (std::vector<std::string>{
                R"({"data":{"action":"set_user_status","user_status":"Busy"},)"
                R"("need_reply":false,"type":"contact_message"})",
                R"({"data":{"action":"set_user_status","user_status":"InCall"},)"
                R"("need_reply":false,"type":"contact_message"})",
                R"({"is_swaping_session":false,"type":"session_stopped"})"}));
  EXPECT_EQ(presence->UserStatusText(), "Busy");
}

}  // namespace
