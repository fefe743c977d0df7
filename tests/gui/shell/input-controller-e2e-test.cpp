// The running interface's input controller against the core stand-in: its start-up requests and
// the chat history replay, participants bringing the overlays and the display's power, the
// command-line tool's share commands and a second start.

#include <gtest/gtest.h>

#include <string>

#include "input-controller-e2e-support.h"

using namespace inputcontrollere2e;
using testsupport::Dirs;

namespace {

Json::Value Chat(const std::string& token, const std::string& text) {
  return Parse(R"({"session_token":")" + token + R"(","type":"chat_message","data":{"text":")" +
               text + R"("}})");
}

TEST_F(InputControllerEndToEnd, StartupAsksOnceAndReplaysTheHistoryOfKnownSenders) {
  Json::Value users = Parse(R"({"status":"ok","users_list":[]})");
  users["users_list"].append(User("a", "Ann"));
  users["users_list"].append(User("b", "Bea"));
  Json::Value answers(Json::objectValue);
  answers["get_users_list"] = users;
  StartCore(answers);
  Json::Value script(Json::objectValue);
  script["type"] = "set_chat_history";
  script["script"]["entries"].append(Chat("a", "one"));
  script["script"]["entries"].append(Chat("zz", "two"));
  script["script"]["entries"].append(Chat("b", "three"));
  ASSERT_EQ(testsupport::CoreControl(script)["status"].asString(), "ok");
  StartGui();
  ASSERT_TRUE(WaitReady());
  ASSERT_TRUE(
      testsupport::WaitFor([] { return testsupport::CoreCommands("next_message").size() >= 3; },
                           std::chrono::seconds(30)));
  ASSERT_TRUE(WaitLog("UiInputController: initialization of input controller"));
  for (const char* type : {"get_invitations_list", "get_users_list", "get_chat_history"}) {
    EXPECT_EQ(testsupport::CoreCommands(type).size(), 1u) << type;
  }
  // Two of the three senders are in the session: the entry of "zz" is left out.
  ASSERT_TRUE(WaitLog("Application: adding a message in chat", 2));
  EXPECT_EQ(CountLog("Application: adding a message in chat"), 2);
  EXPECT_EQ(CountLog("Init chat history: failed"), 0);
}

TEST_F(InputControllerEndToEnd, AParticipantBringsTheOverlaysAndKeepsTheDisplayOn) {
  StartCore();
  StartGui();
  ASSERT_TRUE(WaitInitialised());
  ASSERT_FALSE(testsupport::CoreSendToGui(User("p1", "Pia")).isNull());
  ASSERT_TRUE(WaitLog("UiInputController: the participants' drawings are shown over the share"));
  EXPECT_EQ(CountLog("UiInputController: display and system kept on"), 1);
  EXPECT_EQ(CountLog("UiInputController: the local user's input is watched"), 1);
  ASSERT_FALSE(
      testsupport::CoreSendToGui(Parse(R"({"type":"remove_remote_user","session_token":"p1"})"))
          .isNull());
  ASSERT_TRUE(WaitLog("UiInputController: the participants' drawings are no longer shown"));
  ASSERT_TRUE(WaitLog("UiInputController: display and system released"));
  EXPECT_TRUE(WaitLog("UiInputController: the local user's input is no longer watched"));
}

// A frame of the main share from velnor-gui's grabber pipe, as the core asks for one.
QImage GrabFrame() {
  const std::string png = Dirs().root + "/frame.png";
  Json::Value grab = testsupport::CoreCommand("grab_frame");
  grab["png"] = png;
  QImage frame;
  if (!testsupport::CoreControl(grab).get("saved", false).asBool() ||
      !frame.load(QString::fromStdString(png))) {
    return QImage();
  }
  return frame;
}

// Viewers see the participants' drawings inside the shared picture unless they draw them
// themselves: the overlay is on the screen and in the core's frame.
TEST_F(InputControllerOwnDisplay, AParticipantsStrokeShowsOnTheScreenAndInTheSharedFrame) {
  // A stroke fades 2 s after its last point: a screenshot late on a loaded machine would find
  // it gone. This test is about where it shows, not how long.
  StartCore(Json::Value(Json::objectValue),
            {"--config-set", "drawing/automatically_fade_away=false"});
  StartGui();
  ASSERT_TRUE(WaitInitialised());
  ASSERT_TRUE(Send(User("b", "Bea", "#FF0000")));
  ASSERT_TRUE(WaitLog("UiInputController: the participants' drawings are shown over the share"));
  ASSERT_TRUE(Stroke("b", QPointF(0.25, 0.25), QPointF(0.5, 0.5)));

  const QSize screen = testsupport::ScreenShot().size();
  const QPoint middle(static_cast<int>(screen.width() * 0.375),
                      static_cast<int>(screen.height() * 0.375));
  QImage shot;
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        shot = testsupport::ScreenShot();
        return RedNear(shot, middle);
      },
      std::chrono::seconds(20)));
  testsupport::SaveScreenshot(shot, "input-controller-stroke-root");
  QImage frame;
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        frame = GrabFrame();
        return RedNear(frame, middle);
      },
      std::chrono::seconds(20)));
  if (!frame.isNull()) testsupport::SaveScreenshot(frame, "input-controller-stroke-frame");

  ASSERT_TRUE(Send(Parse(R"({"type":"remove_remote_user","session_token":"b"})")));
  ASSERT_TRUE(WaitLog("UiInputController: the participants' drawings are no longer shown"));
  EXPECT_TRUE(testsupport::WaitFor([&] { return !RedNear(testsupport::ScreenShot(), middle); },
                                   std::chrono::seconds(20)));
}

TEST_F(InputControllerEndToEnd, ShareCommandsAreAnsweredAndASecondStartRaisesTheWindow) {
  StartCore();
  StartGui();
  ASSERT_TRUE(WaitReady());
  ASSERT_FALSE(testsupport::CoreSendToGui(Parse(R"({"type":"cli_share","action":"dance","id":7})"))
                   .isNull());
  ASSERT_TRUE(testsupport::WaitFor([] { return !testsupport::CoreCommands("cli_reply").empty(); },
                                   std::chrono::seconds(30)));
  EXPECT_EQ(WriteCompactJson(testsupport::CoreCommands("cli_reply").front()),
            R"({"id":7,"result":{"error":"Unknown share action","ok":false},"type":"cli_reply"})");
  ASSERT_FALSE(
      testsupport::CoreSendToGui(Parse(R"({"type":"second_launch_display_gui"})")).isNull());
  EXPECT_TRUE(WaitLog("UiInputController: Second launch display gui"));
}

}  // namespace
