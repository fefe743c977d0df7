// velnor-gui started by the core stand-in joins a screen: the core's request, the join command
// answered by "join_result", and the silent close with its closure message.

#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-frame.h"
#include "common/foundation/pipe-names.h"
#include "common/session/session-event.h"
#include "support/core-standin.h"
#include "support/json.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Parse;

std::string ScriptLine(const Json::Value& message, const std::string& wait_for) {
  Json::Value line(Json::objectValue);
  line["message"] = message;
  line["wait_for"] = wait_for;
  line["timeout_ms"] = 60000;
  line["reply"] = false;
  return WriteCompactJson(line) + "\n";
}

// The session commands velnor-gui sent, by name, in order.
std::vector<std::string> SessionCommands() {
  std::vector<std::string> names;
  // The list is built anew on each call, so a wait has to call this again inside its condition; a
  // list kept from earlier doesn't grow.
  for (const Json::Value& message : testsupport::CoreCommands("session_command")) {
    names.push_back(message["command"].asString());
  }
  return names;
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names) {
    if (n == name) return true;
  }
  return false;
}

TEST(ViewerEndToEnd, TheCoreAsksTheViewerJoinsAndClosesSilently) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "velnor-gui needs a display";
  // The encoder's callback fills this list through a reference, so it must outlive the encoder,
  // and JoinResult has to run before result.front() is read for the script.
  std::vector<Json::Value> result;
  SessionEventEncoder encoder([&](const Json::Value& event) { result.push_back(event); });
  encoder.JoinResult(0, Json::Value(Json::objectValue));
  // Each of the three lines waits for a different trigger: the join request for "gui_ready", its
  // result for the viewer's own join command, and the silent close for the "viewer_step_close"
  // that the test sends further down.
  const std::string script =
      ScriptLine(Parse(R"({"type":"join_user_by_native_client","data":{"data":{
                   "type":"contact","sender_uid":"u-ann","sender_email":"ann@example.org",
                   "sender_username":"Ann","token":"t-1"},"ice_servers":[]}})"),
                 "gui_ready") +
      ScriptLine(result.front(), "session:join") +
      ScriptLine(Parse(R"({"type":"silently_close_client_application","call_over":false})"),
                 "command:viewer_step_close");
  const std::string path = testsupport::Dirs().root + "/viewer-join.jsonl";
  testsupport::WriteFile(path, script);
  testsupport::CoreStandin core;
  ASSERT_TRUE(core.Start({"--script", path}));

  const auto delivered = [] {
    size_t count = 0;
    for (const Json::Value& line : testsupport::CoreRecordLines("script")) {
      // A recorded line counts only if its "delivered" flag is true, so an entry without delivery
      // can't satisfy the wait.
      count += line["delivered"].asBool() ? 1 : 0;
    }
    return count;
  };
  // The join command came and its result went back.
  ASSERT_TRUE(testsupport::WaitFor([&] { return delivered() >= 2; }, 90s, 20ms));
  const std::vector<std::string> joined = SessionCommands();
  ASSERT_TRUE(Has(joined, "set_ice_servers"));
  ASSERT_TRUE(Has(joined, "join"));
  EXPECT_TRUE(Has(joined, "open_session"));

  // This request releases the script's last line. It asks for no reply, which is why the send
  // below passes nullptr for one.
  Json::Value step(Json::objectValue);
  step["type"] = "viewer_step_close";
  step["need_reply"] = false;
  ASSERT_EQ(SendPipeRequest(kServicePipe, step, nullptr, {.verbose = false}),
            PipeRequestStatus::kOk);
  // The quit command and the closure message are awaited together, so neither order of arrival
  // matters, and "quit_gui" is sent only once both are recorded.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        return Has(SessionCommands(), "quit_silently") &&
               !testsupport::CoreCommands("native_client_closure").empty();
      },
      60s, 20ms));
  const Json::Value quit = testsupport::CoreControl(testsupport::CoreCommand("quit_gui"));
  EXPECT_EQ(quit["exit_code"].asInt(), 0) << WriteCompactJson(quit);
  // Leaving, the viewer closed its session.
  EXPECT_TRUE(Has(SessionCommands(), "close_session"));
  EXPECT_TRUE(core.Stop().has_value());
}

}  // namespace
