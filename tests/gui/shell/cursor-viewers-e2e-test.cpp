// velnor-gui hosting a participant, on a display of the test's own: when the session says the
// viewers draw the cursors themselves, the participant's pointer leaves the shared frame (it
// stays on the screen) and travels as "broadcast_cursors" instead.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QRect>

#include "common/session/session-event.h"
#include "input-controller-e2e-support.h"

using namespace inputcontrollere2e;
using testsupport::Dirs;

namespace {

// A frame of the main share from velnor-gui's grabber pipe, as the core asks for one.
QImage GrabViewerFrame() {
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

// Pixels of the participant's pure red in `area`.
int RedPixels(const QImage& picture, const QRect& area) {
  int count = 0;
  const QRect inside = area.intersected(picture.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      if (c.red() > 200 && c.green() < 90 && c.blue() < 90) ++count;
    }
  }
  return count;
}

// The "broadcast_cursors" commands velnor-gui sent on the session pipe.
std::vector<Json::Value> Broadcasts() {
  std::vector<Json::Value> sent;
  for (const Json::Value& message : testsupport::CoreCommands("session_command")) {
    if (message["command"].asString() == "broadcast_cursors") sent.push_back(message);
  }
  return sent;
}

class CursorViewersEndToEnd : public InputControllerOwnDisplay {
 protected:
  // A session message of the core to velnor-gui.
  static bool Session(const std::string& type, const Json::Value& payload) {
    std::vector<Json::Value> events;
    SessionEventEncoder encoder([&](const Json::Value& event) { events.push_back(event); });
    encoder.Message(type, payload);
    for (const Json::Value& event : events) {
      if (testsupport::CoreSendToGui(event)["status"].asString() != "ok") return false;
    }
    return !events.empty();
  }
};

TEST_F(CursorViewersEndToEnd, ComposingViewersTakeThePointerOutOfTheFrame) {
  StartCore();
  StartGui();
  ASSERT_TRUE(WaitInitialised());
  ASSERT_TRUE(Send(User("b", "Bea", "#FF0000")));
  ASSERT_TRUE(WaitLog("UiInputController: the participants' drawings are shown over the share"));
  // Bea's pointer in the middle of the 1280 x 800 screen: its window lies below and right of it.
  ASSERT_TRUE(SendInput("b", "mousemove", 0.5, 0.5));
  const QRect pointer(640, 400, 40, 40);
  QImage frame;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        frame = GrabViewerFrame();
        return RedPixels(frame, pointer) > 20;
      },
      std::chrono::seconds(30)))
      << "the pointer window is not in the shared frame";
  testsupport::SaveScreenshot(frame, "cursor-viewers-frame-before");
  EXPECT_TRUE(Broadcasts().empty());

  ASSERT_TRUE(Session("cursor_viewers", Parse(R"({"compose":true,"watched":true})")));
  ASSERT_TRUE(WaitLog("UiInputController: our cursors are drawn by the viewers"));
  // The frame loses the pointer window; the screen keeps it.
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        frame = GrabViewerFrame();
        return !frame.isNull() && RedPixels(frame, pointer) == 0;
      },
      std::chrono::seconds(30)));
  testsupport::SaveScreenshot(frame, "cursor-viewers-frame-after");
  const QImage screen = testsupport::ScreenShot();
  testsupport::SaveScreenshot(screen, "cursor-viewers-screen-after");
  EXPECT_GT(RedPixels(screen, pointer), 20) << "the pointer window left the screen";

  // Bea's pointer travels to the viewers instead.
  ASSERT_TRUE(SendInput("b", "mousemove", 0.25, 0.75));
  Json::Value bea;
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        for (const Json::Value& sent : Broadcasts()) {
          for (const Json::Value& cursor : sent["payload"]["cursors"]["cursors"]) {
            if (cursor["token"].asString() == "b" && cursor["x"].asDouble() == 0.25) bea = cursor;
          }
        }
        return !bea.isNull();
      },
      std::chrono::seconds(30)));
  EXPECT_DOUBLE_EQ(bea["y"].asDouble(), 0.75);
  EXPECT_EQ(bea["name"].asString(), "Bea");

  // Back to the frame when the viewers no longer draw them.
  ASSERT_TRUE(Session("cursor_viewers", Parse(R"({"compose":false,"watched":true})")));
  ASSERT_TRUE(WaitLog("UiInputController: our cursors are kept in the shared screen"));
  const QRect moved(320, 600, 40, 40);
  EXPECT_TRUE(testsupport::WaitFor(
      [&] { return RedPixels(GrabViewerFrame(), moved) > 20; }, std::chrono::seconds(30)));
}

}  // namespace
