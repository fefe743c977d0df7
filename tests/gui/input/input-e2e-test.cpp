// Remote control end to end: the core stand-in starts velnor-gui on a private display, gives
// the input token to a participant, and the participant's events written on the input pipe are
// replayed on the display.

#include <gtest/gtest.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"
#include "support/xev.h"
#include "input-test-support.h"
#include "support/child-process.h"
#include "support/core-standin.h"
#include "support/test-env.h"
#include "support/wait-for.h"

using namespace inputtest;
using namespace std::chrono_literals;

namespace {

using testsupport::kCoreControlPipe;

Json::Value SendToInterface(const std::string& message) {
  Json::Value command(Json::objectValue);
  command["type"] = "send";
  command["message"] = Parse(message);
  command["reply"] = false;  // the interface answers nothing to these messages
  return testsupport::CoreControl(command);
}

bool Click(float x, float y) {
  for (const char* type : {"mousedown", "mouseup"}) {
    Json::Value message(Json::objectValue);
    message["type"] = "message_event";
    message["data"]["session_token"] = "A";
    message["data"]["type"] = type;
    message["data"]["btn"] = 1;
    message["data"]["x"] = x;
    message["data"]["y"] = y;
    Json::Value reply;
    if (SendPipeRequest(kInputMessagePipe, message, &reply) != PipeRequestStatus::kOk ||
        reply["status"].asString() != "ok") {
      return false;
    }
  }
  return true;
}

TEST(InputEndToEnd, TheTokenHoldersEventsOnTheInputPipeAreReplayed) {
  PrivateDisplay display;
  ASSERT_TRUE(display.Start(
      {.monitors = {QRect(0, 0, 1024, 768)}, .windowManager = false, .exportDisplay = true}));
  Xev xev;
  ASSERT_TRUE(xev.Start(display, 100, 100, 400, 300));

  testsupport::CoreStandin core;
  ASSERT_TRUE(core.Start({"--exit-with-gui"}, display.ChildOptions()));
  ASSERT_TRUE(core.WaitGuiReady());

  // Participant "A" joins: only announced participants are heard on the input pipe.
  EXPECT_EQ(
      SendToInterface(
          R"({"type":"add_remote_user","username":"Ann","color":"#f00","privileges":"","inputToken":false,"session_token":"A","connection_type":"native"})")
          ["status"]
              .asString(),
      "ok");
  // Token mode (the stand-in's document): nobody holds the token, nothing is replayed.
  ASSERT_TRUE(Click(0.25f, 0.25f));
  EXPECT_EQ(SendToInterface(R"({"type":"input_token","to":"A","token_moving":false})")["status"]
                .asString(),
            "ok");
  // The share's geometry reaches the input objects with the grabber's first report: until
  // then a click lands at the screen's corner, outside xev.
  // velnor-gui's own windows (its main window shows at start) may lie over xev: raised first.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        display.Run("xdotool windowraise " + xev.WindowId());
        return Click(0.25f, 0.25f) && xev.WaitFor("ButtonRelease event", 1, 200ms);
      },
      30s, 10ms));
  EXPECT_EQ(xev.Count("ButtonPress event"), 1) << xev.Output();
  EXPECT_NE(xev.Output().find("root:(256,192)"), std::string::npos) << xev.Output();

  Json::Value quit(Json::objectValue);
  quit["type"] = "quit_gui";
  EXPECT_EQ(testsupport::CoreControl(quit)["status"].asString(), "ok");
  EXPECT_TRUE(core.Wait(60s).has_value());
}

}  // namespace
