// The running interface's presence hears the core's session id and name changes, and what it
// then tells the core reaches the core's Service pipe.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-frame.h"
#include "programs-fixture.h"
#include "support/core-control.h"
#include "support/test-env.h"
#include "support/wait-for.h"

using namespace launchertest;
using testsupport::Dirs;

namespace {

using testsupport::kCoreControlPipe;

// The commands of `type` the core stand-in recorded, compact.
std::vector<std::string> Recorded(const std::string& type) {
  std::vector<std::string> found;
  const std::string text = testsupport::ReadFile(Dirs().runtime + "/velnor-core-commands.jsonl");
  std::string::size_type start = 0;
  for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    Json::Value line;
    const std::string one = text.substr(start, end - start);
    if (ParseJsonBody(reinterpret_cast<const uint8_t*>(one.data()), one.size(), &line) &&
        line["type"] == "command" && line["message"]["type"] == type) {
      found.push_back(WriteCompactJson(line["message"]));
    }
    start = end + 1;
  }
  return found;
}

bool Send(const Json::Value& message) {
  Json::Value send(Json::objectValue);
  send["type"] = "send";
  send["message"] = message;
  send["reply"] = false;
  Json::Value reply;
  return SendPipeRequest(kCoreControlPipe, send, &reply, false, true) == PipeRequestStatus::kOk;
}

class PresenceWiringEndToEnd : public ProgramsFixture {};

TEST_F(PresenceWiringEndToEnd, SessionIdAndNameChangeReachThePresence) {
  StartCore();
  StartGui();
  ASSERT_TRUE(WaitReady());

  Json::Value session(Json::objectValue);
  session["type"] = "session_id";
  session["session_id"] = "wire-1";
  ASSERT_TRUE(Send(session));
  ASSERT_TRUE(testsupport::WaitFor([] { return !Recorded("session_started").empty(); },
                                   std::chrono::seconds(30)));
  EXPECT_EQ(Recorded("session_started"),
            std::vector<std::string>{R"({"from_native_client":false,"type":"session_started"})"});

  // The presence hands the new name on; the output controller tells the session.
  Json::Value name(Json::objectValue);
  name["type"] = "event_change_username";
  name["new_username"] = "Nora";
  ASSERT_TRUE(Send(name));
  ASSERT_TRUE(testsupport::WaitFor(
      [] { return !Recorded("execute_host_command_on_peer").empty(); },
      std::chrono::seconds(30)));
  EXPECT_EQ(Recorded("execute_host_command_on_peer"),
            std::vector<std::string>{
                R"({"data":{"command":"change_name","new_username":"Nora","session_token":"0"},)"
                R"("type":"execute_host_command_on_peer"})"});

  session["session_id"] = "";
  ASSERT_TRUE(Send(session));
  ASSERT_TRUE(testsupport::WaitFor([] { return !Recorded("session_stopped").empty(); },
                                   std::chrono::seconds(30)));
  EXPECT_EQ(Recorded("session_stopped"),
            std::vector<std::string>{R"({"is_swaping_session":false,"type":"session_stopped"})"});
}

}  // namespace
