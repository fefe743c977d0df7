// The call's camera at 1280 x 720: the stand-in's wide pattern reaches B's camera sink at that
// size when its sender keeps the size; sizes and flags it does not know are refused.

#include "call-test-support.h"
#include "common/foundation/json-checked.h"
#include "common/foundation/pipe-frame.h"
#include "support/wait-for.h"

namespace {

using namespace std::chrono_literals;
using calltest::CallTest;

class CallCameraSizeTest : public CallTest {};

Json::Value CameraReceived(const Json::Value& status) {
  for (const Json::Value& sink : status["video"]["sinks"])
    if (sink["track"] == "camera") return sink["received"];
  return Json::Value();
}

TEST_F(CallCameraSizeTest, AWideCameraThatKeepsItsSizeReachesBAt1280x720) {
  Json::Value extra(Json::objectValue);
  extra["camera"] = true;
  extra["camera_size"] = "1280x720";
  extra["camera_hold_size"] = true;
  ASSERT_EQ(StartCall(extra)["status"], "ok");
  ASSERT_TRUE(WaitConnected()) << WriteCompactJson(Status());
  // The engine keeps the size on a loaded machine by sending fewer frames a second (seen: the
  // first frame 20 s after the start, then about one a second at load 70 on 15 cores).
  Json::Value received;
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        received = CameraReceived(Status());
        return received["frames"].asUInt64() >= 25;
      },
      60s, 100ms))
      << WriteCompactJson(received);
  EXPECT_EQ(received["width"], 1280);
  EXPECT_EQ(received["height"], 720);
}

TEST_F(CallCameraSizeTest, SizesAndFlagsItDoesNotKnowAreRefused) {
  const char* const commands[] = {
      R"({"camera":true,"camera_size":"1920x1080"})",
      R"({"camera":true,"camera_size":720})",
      R"({"camera":true,"camera_hold_size":"yes"})",
  };
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    Json::Value extra;
    ASSERT_TRUE(ParseJsonText(command, &extra));
    const Json::Value reply = StartCall(extra);
    EXPECT_EQ(reply["status"], "error") << WriteCompactJson(reply);
    EXPECT_FALSE(Status()["running"].asBool());
  }
}

}  // namespace
