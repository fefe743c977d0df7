// The running interface answers the core's "cli_check" on the core's Service pipe.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-frame.h"
#include "common/platform/x11/x11-connection.h"
#include "programs-fixture.h"
#include "support/core-standin.h"
#include "support/test-env.h"
#include "support/wait-for.h"

using namespace launchertest;
using testsupport::Dirs;

namespace {

class DeviceCheckEndToEnd : public ProgramsFixture {};

TEST_F(DeviceCheckEndToEnd, TheCoresCheckIsAnsweredOnce) {
  StartCore();
  StartGui();
  ASSERT_TRUE(WaitReady());

  // Two checks that need no server: an unknown action, and a server URL the probe refuses.
  const std::vector<std::pair<std::string, std::string>> checks = {{"verify", ""},
                                                                     {"prepare", "file:///etc"}};
  for (size_t i = 0; i < checks.size(); ++i) {
    Json::Value check = testsupport::CoreCommand("cli_check");
    check["id"] = static_cast<int>(i);
    check["action"] = checks[i].first;
    check["server_url"] = checks[i].second;
    ASSERT_FALSE(testsupport::CoreSendToGui(check).isNull());
    ASSERT_TRUE(
        testsupport::WaitFor([&] { return testsupport::CoreCommands("cli_reply").size() == i + 1; },
                             std::chrono::seconds(30)));
  }
  const std::vector<Json::Value> replies = testsupport::CoreCommands("cli_reply");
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
