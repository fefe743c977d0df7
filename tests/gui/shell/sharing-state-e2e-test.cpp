// A share change in the running interface reaches the core: velnor-gui resumes a window share,
// the window closes, the core's next grab makes the interface fall back to sharing its voice
// only, and the core hears it as the sharing model's state goes through the output controller.

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"
#include "launcher-test-support.h"
#include "programs-fixture.h"
#include "support/core-standin.h"

using namespace launchertest;
using testsupport::Dirs;

namespace {

// The commands the stand-in recorded on its Service pipe.
std::vector<Json::Value> ServiceCommands() {
  std::vector<Json::Value> commands;
  for (const Json::Value& line : testsupport::CoreRecordLines("command")) {
    if (line["pipe"] == kServicePipe) commands.push_back(line["message"]);
  }
  return commands;
}

bool RecordedSharing(const Json::Value& wanted) {
  for (const Json::Value& command : ServiceCommands()) {
    if (command == wanted) return true;
  }
  return false;
}

// A top-level window of the test's X display, until Close.
class Window {
 public:
  Window() {
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    const uint32_t values[] = {0x00ff00, 1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 50, 50, 200, 150,
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection_, window_);
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }
  ~Window() { xcb_disconnect(connection_); }
  uint32_t Id() const { return window_; }
  void Close() {
    xcb_destroy_window(connection_, window_);
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }

 private:
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t window_ = 0;
};

class SharingStateEndToEnd : public ProgramsFixture {};

TEST_F(SharingStateEndToEnd, AClosedSharedWindowTellsTheCoreThatOnlyTheVoiceIsShared) {
  Window window;
  ASSERT_NE(window.Id(), 0u);
  // The core remembers a window share: the interface resumes it at start.
  Json::Value answers(Json::objectValue);
  Json::Value& restart = answers["get_grabber_restart_info"];
  restart["status"] = "ok";
  restart["first_boot"] = false;
  restart["grab_info"]["grab_mode"] = "Window";
  restart["grab_info"]["grab_index"] = static_cast<Json::UInt64>(window.Id());
  StartCore(answers);
  StartGui();
  ASSERT_TRUE(WaitReady());

  window.Close();
  Json::Value grab = testsupport::CoreCommand("grab_frame");
  grab["png"] = Dirs().root + "/frame.png";
  const Json::Value reply = testsupport::CoreControl(grab);
  ASSERT_FALSE(reply.isNull());
  EXPECT_EQ(reply["status"].asString(), "ok") << WriteCompactJson(reply);
  EXPECT_FALSE(reply["ok"].asBool());

  Json::Value audioOnly(Json::objectValue);
  audioOnly["type"] = "audio_only";
  audioOnly["is_audio_only"] = true;
  EXPECT_TRUE(testsupport::WaitFor([&] { return RecordedSharing(audioOnly); }, 60s, 20ms));
  bool toldNone = false;
  for (const Json::Value& command : ServiceCommands()) {
    if (command["type"] == "set_grabber_restart_info" &&
        command["data"]["grab_mode"] == "None") {
      toldNone = true;
    }
  }
  EXPECT_TRUE(toldNone);

  Json::Value quit(Json::objectValue);
  quit["type"] = "quit";
  Json::Value answer;
  SendPipeRequest(kApplicationPipe, quit, &answer, {.verbose = false});
  EXPECT_EQ(gui_.Wait(60s), 0);
}

}  // namespace
