// The running interface hears the core's "peer_connecting" in its hold music.

#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/named-event.h"
#include "common/foundation/pipe-names.h"
#include "launcher-test-support.h"
#include "support/core-standin.h"

using namespace launchertest;
using testsupport::Dirs;

namespace {

bool CoreLogHas(const std::string& text) {
  const std::string log = testsupport::ReadFile(Dirs().runtime + "/velnor-core.log");
  return log.find("\"" + text + "\"") != std::string::npos;
}

class HoldMusicEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "the interface needs an X display";
  }
  void TearDown() override {
    if (gui_.Running()) {
      gui_.Kill(SIGTERM);
      gui_.Wait(30s);
    }
    if (core_.Running()) {
      EXPECT_TRUE(core_.Stop().has_value());
    }
  }
  testsupport::CoreStandin core_;
  testsupport::ChildProcess gui_;
};

TEST_F(HoldMusicEndToEnd, PeerConnectingReachesTheHoldMusic) {
  ASSERT_TRUE(core_.Start());
  ASSERT_TRUE(gui_.Start(testsupport::BinPath("velnor-gui"), {"--init"}));
  NamedEvent ready;
  ASSERT_TRUE(ready.Create(kGuiReadyEvent, false) && ready.Wait(60000));

  ASSERT_FALSE(testsupport::CoreSendToGui(testsupport::CoreCommand("peer_connecting")).isNull());
  EXPECT_TRUE(testsupport::WaitFor(
      [] { return CoreLogHas("HoldMusicController: someone is connecting"); }, 30s, 20ms));

  Json::Value quit(Json::objectValue);
  quit["type"] = "quit";
  Json::Value reply;
  SendPipeRequest(kApplicationPipe, quit, &reply, false, true);
  EXPECT_EQ(gui_.Wait(30s), 0);
}

}  // namespace
