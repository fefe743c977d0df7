// Screen sharing end to end: the core stand-in creates the frame segment and starts
// "velnor-gui --init" on the test's X display, then asks the interface's grabber pipe for one
// frame and saves it as a PNG.

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QColor>
#include <QImage>

#include "common/foundation/ipc-client.h"
#include "support/child-process.h"
#include "support/core-standin.h"
#include "support/test-env.h"
#include "support/wait-for.h"

using namespace std::chrono_literals;

namespace {

// A pure red window at a fixed place, left alone by the window manager.
class RedWindow {
 public:
  static constexpr int kLeft = 100, kTop = 100, kWidth = 300, kHeight = 200;

  RedWindow() {
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    screenWidth_ = screen->width_in_pixels;
    screenHeight_ = screen->height_in_pixels;
    window_ = xcb_generate_id(connection_);
    const uint32_t values[] = {0xff0000, 1};  // background pixel (24-bit TrueColor), override
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, kLeft, kTop,
                      kWidth, kHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection_, window_);
    // A round trip: the window is mapped and painted before anyone grabs.
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }
  ~RedWindow() { xcb_disconnect(connection_); }

  bool Shown() const { return window_ != 0; }
  int ScreenWidth() const { return screenWidth_; }
  int ScreenHeight() const { return screenHeight_; }

 private:
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t window_ = 0;
  int screenWidth_ = 0;
  int screenHeight_ = 0;
};

TEST(CaptureEndToEnd, TheCoreGrabsTheScreenThroughTheInterfacesGrabberPipe) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "the interface needs an X display";
  RedWindow window;
  ASSERT_TRUE(window.Shown());

  testsupport::CoreStandin core;
  ASSERT_TRUE(core.Start({"--exit-with-gui"}));
  ASSERT_TRUE(core.WaitGuiReady());

  const std::string png = testsupport::Dirs().root + "/frame.png";
  Json::Value grab = testsupport::CoreCommand("grab_frame");
  grab["png"] = png;
  Json::Value reply;
  QImage frame;
  // The first grabs may come before the window's pixels reach the screen.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        reply = testsupport::CoreControl(grab);
        if (!reply.get("saved", false).asBool() || !frame.load(QString::fromStdString(png))) {
          return false;
        }
        return frame.pixelColor(RedWindow::kLeft + RedWindow::kWidth / 2,
                                RedWindow::kTop + RedWindow::kHeight / 2) == QColor(255, 0, 0);
      },
      60s, 100ms))
      << WriteCompactJson(reply);

  EXPECT_EQ(reply["status"].asString(), "ok");
  EXPECT_TRUE(reply["ok"].asBool());
  EXPECT_EQ(reply["fourcc"].asUInt(), 0x42475241u);
  EXPECT_FALSE(reply["nothing_shared"].asBool());
  EXPECT_EQ(reply["width"].asInt(), window.ScreenWidth());
  EXPECT_EQ(reply["height"].asInt(), window.ScreenHeight());
  EXPECT_EQ(frame.width(), window.ScreenWidth());
  EXPECT_EQ(frame.height(), window.ScreenHeight());
  // Not one colour: the red window over a desktop that is not red.
  EXPECT_NE(frame.pixelColor(RedWindow::kLeft - 10, RedWindow::kTop - 10), QColor(255, 0, 0));

  Json::Value quit = testsupport::CoreCommand("quit_gui");
  EXPECT_EQ(testsupport::CoreControl(quit)["status"].asString(), "ok");
  EXPECT_TRUE(core.Wait(60s).has_value());
}

TEST(CaptureEndToEnd, GrabFrameWithoutAPathIsRefused) {
  testsupport::CoreStandin core;
  ASSERT_TRUE(core.Start());
  const Json::Value reply = testsupport::CoreControl(testsupport::CoreCommand("grab_frame"));
  EXPECT_EQ(reply["status"].asString(), "error");
  testsupport::CoreControl(testsupport::CoreCommand("exit"));
  EXPECT_TRUE(core.Wait(30s).has_value());
}

}  // namespace
