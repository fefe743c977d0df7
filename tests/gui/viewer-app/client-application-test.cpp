#include "gui/viewer-app/client-application.h"

#include <gtest/gtest.h>

#include "common/foundation/pipe-frame.h"
#include "common/foundation/pipe-names.h"
#include "gui/app/core-link-test-support.h"
#include "support/json.h"
#include "support/recording-pipe.h"

namespace {

using testsupport::Parse;
using testsupport::RecordingPipe;

// The cursors stream and the cursor shapes leave as session commands on the core's session pipe,
// in the order they were given.
TEST(ClientApplicationTest, CursorsAndShapesReachTheSessionPipe) {
  corelinktest::ScopedApplication app;
  RecordingPipe core(kSessionPipe);
  core.SetDefaultReply(testsupport::PipeReply::Json(testsupport::StatusReply("ok")));
  core.Serve();
  ClientApplication viewer;
  ASSERT_TRUE(viewer.Initialize());
  viewer.BroadcastCursors(Parse(R"({"cursors":[],"names":"always"})"));
  viewer.SendCursorShape("t1", Json::Value());
  viewer.SendCursorShape("t2", Parse(R"({"tool":"pen","color":"#FF0000"})"));
  ASSERT_TRUE(core.WaitForCount(3));
  std::vector<std::string> lines;
  for (const Json::Value& message : core.Received()) lines.push_back(WriteCompactJson(message));
  EXPECT_EQ(
      lines,
      (std::vector<std::string>{
          R"({"command":"broadcast_cursors","payload":{"cursors":{"cursors":[],"names":"always"}},"type":"session_command"})",
          R"({"command":"send_cursor_shape","payload":{"session_token":"t1","shape":null},"type":"session_command"})",
          R"({"command":"send_cursor_shape","payload":{"session_token":"t2","shape":{"color":"#FF0000","tool":"pen"}},"type":"session_command"})"}));
}

TEST(ClientApplicationTest, TheViewerOfNoWindowAnswersAsOneThatShowsNothing) {
  corelinktest::ScopedApplication app;
  ClientApplication viewer;
  EXPECT_FALSE(viewer.UnderPointer());
  EXPECT_TRUE(viewer.OwnScreenRestriction().isEmpty());
  EXPECT_FALSE(viewer.IsVisible());
  viewer.SetUserData(Parse(R"({"username":"Ann"})"));
  EXPECT_EQ(viewer.UserData()["username"].asString(), "Ann");
}

}  // namespace
