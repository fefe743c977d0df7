// The running interface answers the core's "cli_check" on the core's Service pipe.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-frame.h"
#include "common/platform/x11/x11-connection.h"
#include "programs-fixture.h"
#include "support/core-control.h"
#include "support/test-env.h"
#include "support/wait-for.h"

using namespace launchertest;
using testsupport::Dirs;

namespace {

using testsupport::kCoreControlPipe;

// The "cli_reply" messages the core stand-in recorded.
std::vector<Json::Value> Replies() {
  std::vector<Json::Value> replies;
  const std::string text = testsupport::ReadFile(Dirs().runtime + "/velnor-core-commands.jsonl");
  std::string::size_type start = 0;
  for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    Json::Value line;
    const std::string one = text.substr(start, end - start);
    if (ParseJsonBody(reinterpret_cast<const uint8_t*>(one.data()), one.size(), &line) &&
        line["type"] == "command" && line["message"]["type"] == "cli_reply") {
      replies.push_back(line["message"]);
    }
    start = end + 1;
  }
  return replies;
}

class DeviceCheckEndToEnd : public ProgramsFixture {};

TEST_F(DeviceCheckEndToEnd, TheCoresCheckIsAnsweredOnce) {
  StartCore();
  StartGui();
  ASSERT_TRUE(WaitReady());

  // Two checks that need no server: an unknown action, and a server URL the probe refuses.
  const std::vector<std::pair<std::string, std::string>> checks = {{"verify", ""},
                                                                     {"prepare", "file:///etc"}};
  for (size_t i = 0; i < checks.size(); ++i) {
    Json::Value send(Json::objectValue);
    send["type"] = "send";
    send["message"]["type"] = "cli_check";
    send["message"]["id"] = static_cast<int>(i);
    send["message"]["action"] = checks[i].first;
    send["message"]["server_url"] = checks[i].second;
    send["reply"] = false;
    Json::Value reply;
    ASSERT_EQ(SendPipeRequest(kCoreControlPipe, send, &reply, false, true), PipeRequestStatus::kOk);
    ASSERT_TRUE(testsupport::WaitFor([&] { return Replies().size() == i + 1; },
                                     std::chrono::seconds(30)));
  }
  const std::vector<Json::Value> replies = Replies();
  EXPECT_EQ(replies[0]["id"], 0);
  EXPECT_EQ(replies[0]["result"]["error"], "Unknown check action");

  EXPECT_EQ(replies[1]["id"], 1);
  const Json::Value& result = replies[1]["result"];
  EXPECT_EQ(result["http"]["ok"], false);
  EXPECT_EQ(result["http"]["status"], 0);
  EXPECT_EQ(result["ice"], "unavailable");
  EXPECT_EQ(result["permissions"], Json::Value(Json::objectValue));
  EXPECT_TRUE(result["language"].isString());
  // The test's X display: one screen the size of the root, at ratio 1.
  std::shared_ptr<X11Connection> x = X11Connection::Open();
  ASSERT_TRUE(x);
  EXPECT_EQ(result["screen"]["width"], x->Screen()->width_in_pixels);
  EXPECT_EQ(result["screen"]["height"], x->Screen()->height_in_pixels);
}

}  // namespace
