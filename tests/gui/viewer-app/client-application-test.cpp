#include "gui/viewer-app/client-application.h"

#include <QApplication>

#include "gui/chat/nc-chat-panel-widget.h"
#include "gui/session/participant-tile.h"
#include "gui/session/session-window.h"
#include "gui/viewer-app/native-session-control-bar.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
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

// The session hub shows the viewer bar's chat and hub bar, and its tiles follow the participants
// the bar reports.
TEST_F(ClientApplicationTest, TheSessionHubFollowsTheViewersBar) {
  SessionWindow* hub = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* found = qobject_cast<SessionWindow*>(widget)) hub = found;
  }
  ASSERT_NE(hub, nullptr);
  NCSessionBarWidget* bar = viewer_->SessionBarForTesting();
  EXPECT_EQ(bar->ChatPanel()->window(), hub);
  EXPECT_EQ(bar->SessionWindowBar()->window(), hub);
  const auto tile = [hub](const QString& token) -> ParticipantTile* {
    for (ParticipantTile* tile : hub->Tiles()) {
      if (tile->SessionToken() == token) return tile;
    }
    return nullptr;
  };
  const int before = hub->Tiles().size();
  emit bar->OutParticipantSignal("t1", "Ann", "ann@example.com");
  emit bar->OutParticipantSignal("t2", "Bob", "bob@example.com");
  ASSERT_NE(tile("t1"), nullptr);
  ASSERT_NE(tile("t2"), nullptr);
  emit bar->OutAudioInputStateSignal("t2", "muted");
  EXPECT_TRUE(tile("t2")->IsMuted());
  EXPECT_FALSE(tile("t1")->IsMuted());
  emit bar->OutRemoveParticipantSignal("t1");
  EXPECT_EQ(tile("t1"), nullptr);
  EXPECT_EQ(hub->Tiles().size(), before + 1);
  emit bar->OutClearParticipantsSignal();
  EXPECT_EQ(tile("t2"), nullptr);
}

}  // namespace
}  // namespace viewerapptest
