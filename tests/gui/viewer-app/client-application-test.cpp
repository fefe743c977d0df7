#include "gui/viewer-app/client-application.h"

#include "support/json.h"
#include "viewer-test-support.h"

namespace viewerapptest {
namespace {

using testsupport::Parse;

using ClientApplicationTest = ViewerTest;

// The cursors stream and the cursor shapes leave as session commands on the core's session pipe,
// in the order they were given.
TEST_F(ClientApplicationTest, CursorsAndShapesReachTheSessionPipe) {
  viewer_->BroadcastCursors(Parse(R"({"cursors":[],"names":"always"})"));
  viewer_->SendCursorShape("t1", Json::Value());
  viewer_->SendCursorShape("t2", Parse(R"({"tool":"pen","color":"#FF0000"})"));
  EXPECT_EQ(NewCommands(3),
            (std::vector<std::string>{
                R"(broadcast_cursors {"cursors":{"cursors":[],"names":"always"}})",
                R"(send_cursor_shape {"session_token":"t1","shape":null})",
                R"(send_cursor_shape {"session_token":"t2","shape":{"color":"#FF0000","tool":"pen"}})"}));
}

// Built, the viewer has opened its session and stays hidden; gone, it has closed it.
TEST_F(ClientApplicationTest, OpensItsSessionAndClosesItWhenDestroyed) {
  const std::vector<Json::Value> first = session_.Received();
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(CommandLine(first[0]), "open_session null");
  EXPECT_EQ(CommandLine(first[1]), R"(enable_modifier_keys {"enable":false})");
  EXPECT_FALSE(viewer_->IsVisible());
  EXPECT_FALSE(viewer_->UnderPointer());
  EXPECT_EQ(viewer_->OwnScreenRestriction(), "control");
  viewer_->SetUserData(Parse(R"({"username":"Ann"})"));
  EXPECT_EQ(viewer_->UserData()["username"].asString(), "Ann");
  viewer_.reset();
  EXPECT_EQ(NewCommands(1), std::vector<std::string>{"close_session null"});
}

}  // namespace
}  // namespace viewerapptest
