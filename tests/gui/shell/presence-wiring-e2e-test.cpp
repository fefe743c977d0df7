// The running interface's presence hears the core's session id and name changes, and what it
// then tells the core reaches the core's Service pipe.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-frame.h"
#include "programs-fixture.h"
#include "support/core-standin.h"
#include "support/test-env.h"
#include "support/wait-for.h"

using namespace launchertest;
using testsupport::Dirs;

namespace {

// The commands of `type` the core stand-in recorded, compact.
std::vector<std::string> RecordedWiring(const std::string& type) {
  std::vector<std::string> found;
  for (const Json::Value& message : testsupport::CoreCommands(type)) {
    found.push_back(WriteCompactJson(message));
  }
  return found;
}

class PresenceWiringEndToEnd : public ProgramsFixture {};

TEST_F(PresenceWiringEndToEnd, SessionIdAndNameChangeReachThePresence) {
  StartCore();
  StartGui();
  ASSERT_TRUE(WaitReady());

  Json::Value session(Json::objectValue);
  session["type"] = "session_id";
  session["session_id"] = "wire-1";
  ASSERT_FALSE(testsupport::CoreSendToGui(session).isNull());
  ASSERT_TRUE(testsupport::WaitFor([] { return !RecordedWiring("session_started").empty(); },
                                   std::chrono::seconds(30)));
  EXPECT_EQ(RecordedWiring("session_started"),
            std::vector<std::string>{R"({"from_native_client":false,"type":"session_started"})"});

  // The presence hands the new name on; the output controller tells the session.
  Json::Value name(Json::objectValue);
  name["type"] = "event_change_username";
  name["new_username"] = "Nora";
  ASSERT_FALSE(testsupport::CoreSendToGui(name).isNull());
  ASSERT_TRUE(testsupport::WaitFor(
      [] { return !RecordedWiring("execute_host_command_on_peer").empty(); },
      std::chrono::seconds(30)));
  EXPECT_EQ(RecordedWiring("execute_host_command_on_peer"),
            std::vector<std::string>{
                R"({"data":{"command":"change_name","new_username":"Nora","session_token":"0"},)"
                R"("type":"execute_host_command_on_peer"})"});

  session["session_id"] = "";
  ASSERT_FALSE(testsupport::CoreSendToGui(session).isNull());
  ASSERT_TRUE(testsupport::WaitFor([] { return !RecordedWiring("session_stopped").empty(); },
                                   std::chrono::seconds(30)));
  EXPECT_EQ(RecordedWiring("session_stopped"),
            std::vector<std::string>{R"({"is_swaping_session":false,"type":"session_stopped"})"});
}

}  // namespace
