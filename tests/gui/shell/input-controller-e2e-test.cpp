// The running interface's input controller against the core stand-in: its start-up requests and
// the chat history replay, participants bringing the overlays and the display's power, the
// command-line tool's share commands and a second start.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QCoreApplication>
#include <QImage>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-frame.h"
#include "common/foundation/pipe-names.h"
#include "programs-fixture.h"
#include "support/core-standin.h"
#include "support/json.h"
#include "support/private-display.h"
#include "support/test-env.h"
#include "support/wait-for.h"
#include "support/widget-app.h"

using namespace launchertest;
using testsupport::Dirs;
using testsupport::Parse;

namespace {

// The messages of velnor-gui's log records, as the stand-in kept them.
std::vector<std::string> GuiLog() {
  std::vector<std::string> lines;
  for (const Json::Value& record :
       testsupport::ReadJsonLines(Dirs().runtime + "/velnor-core.log")) {
    lines.push_back(record["msg"].asString());
  }
  return lines;
}

int CountLog(const std::string& prefix) {
  int count = 0;
  for (const std::string& line : GuiLog()) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return count;
}

bool WaitLog(const std::string& prefix, int count = 1) {
  return testsupport::WaitFor([&] { return CountLog(prefix) >= count; }, std::chrono::seconds(30));
}

Json::Value User(const std::string& token, const std::string& name) {
  return Parse(
      R"({"type":"add_remote_user","session_token":")" + token + R"(","username":")" + name +
      R"(","color":"#2E86DE","privileges":"control","inputToken":"","connection_type":"p2p"})");
}

Json::Value Chat(const std::string& token, const std::string& text) {
  return Parse(R"({"session_token":")" + token + R"(","type":"chat_message","data":{"text":")" +
               text + R"("}})");
}

class InputControllerEndToEnd : public ProgramsFixture {
 protected:
  // The interface is ready and its start-up requests are answered: a participant added from now
  // on is not cleared by the users list's initialisation.
  static bool WaitInitialised() {
    return WaitReady() && testsupport::WaitFor(
                              [] { return !testsupport::CoreCommands("get_chat_history").empty(); },
                              std::chrono::seconds(30));
  }
};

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
  ASSERT_TRUE(WaitLog("Application: chat message from b "));
  EXPECT_EQ(CountLog("Application: chat message from a "), 1);
  EXPECT_EQ(CountLog("Application: chat message from zz"), 0);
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

// Whether a pixel of the pen's red lies within 6 pixels of `at`.
bool RedNear(const QImage& picture, QPoint at) {
  for (int dy = -6; dy <= 6; ++dy) {
    for (int dx = -6; dx <= 6; ++dx) {
      const QPoint p = at + QPoint(dx, dy);
      if (!picture.rect().contains(p)) continue;
      const QColor c = picture.pixelColor(p);
      if (c.red() > 200 && c.green() < 90 && c.blue() < 90) return true;
    }
  }
  return false;
}

// Other tests' windows on a shared display may lie over the stroke: a display of its own.
class InputControllerOwnDisplay : public InputControllerEndToEnd {
 protected:
  void SetUp() override {
    InputControllerEndToEnd::SetUp();
    if (IsSkipped()) return;
    if (QCoreApplication::instance()) {
      GTEST_SKIP() << "needs a display of its own: run this test in a process of its own (as "
                      "ctest does)";
    }
    ASSERT_TRUE(display_.Start({.exportDisplay = true}));
    ASSERT_NE(testsupport::App(), nullptr);
  }
  testsupport::PrivateDisplay display_;
};

TEST_F(InputControllerOwnDisplay, AParticipantsStrokeShowsOnTheScreen) {
  StartCore();
  StartGui();
  ASSERT_TRUE(WaitInitialised());
  Json::Value bea = User("b", "Bea");
  bea["color"] = "#FF0000";
  ASSERT_FALSE(testsupport::CoreSendToGui(bea).isNull());
  ASSERT_TRUE(WaitLog("UiInputController: the participants' drawings are shown over the share"));
  auto pen = [](const char* type, double x, double y) {
    Json::Value event = Parse(R"({"type":"message_event","data":{"session_token":"b",)"
                              R"("interaction_mode":{"type":"draw"}}})");
    event["data"]["type"] = type;
    event["data"]["btn"] = 1;
    event["data"]["x"] = x;
    event["data"]["y"] = y;
    Json::Value reply;
    return SendPipeRequest(kInputMessagePipe, event, &reply) == PipeRequestStatus::kOk;
  };
  ASSERT_TRUE(pen("mousedown", 0.25, 0.25));
  for (int i = 1; i <= 20; ++i) ASSERT_TRUE(pen("mousemove", 0.25 + 0.0125 * i, 0.25 + 0.0125 * i));
  ASSERT_TRUE(pen("mouseup", 0.5, 0.5));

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

  ASSERT_FALSE(
      testsupport::CoreSendToGui(Parse(R"({"type":"remove_remote_user","session_token":"b"})"))
          .isNull());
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
