// The display kept awake during a session: with a screen saver due after one idle second, none
// comes while the display is kept on, and it comes once released.
#include "gui/shell/display-keep-awake.h"

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "common/platform/x11/x11-connection.h"
#include "support/private-display.h"
#include "support/wait-for.h"

namespace {

int SaverState(X11Connection& x) {
  xcb_screensaver_query_info_reply_t* reply = xcb_screensaver_query_info_reply(
      x.Get(), xcb_screensaver_query_info(x.Get(), x.Root()), nullptr);
  if (!reply) return -1;
  const int state = reply->state;
  free(reply);
  return state;
}

TEST(DisplayKeepAwakeTest, NoScreenSaverWhileKeptOnThenItComes) {
  testsupport::PrivateDisplay display;
  ASSERT_TRUE(display.Start({.windowManager = false, .exportDisplay = true}));
  display.Run("xset s 1 0");
  std::shared_ptr<X11Connection> x = X11Connection::Open(display.Name());
  ASSERT_TRUE(x);
  std::unique_ptr<DisplayKeepAwake> awake = DisplayKeepAwake::Create();
  ASSERT_TRUE(awake->SetKeptOn(true));
  // A request repeated in the same state sends nothing: one release ends the suspension.
  ASSERT_TRUE(awake->SetKeptOn(true));
  // Idle well past the saver's timeout.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(SaverState(*x), XCB_SCREENSAVER_STATE_OFF);
  ASSERT_TRUE(awake->SetKeptOn(false));
  EXPECT_TRUE(testsupport::WaitFor([&] { return SaverState(*x) == XCB_SCREENSAVER_STATE_ON; },
                                   std::chrono::seconds(10)));
}

}  // namespace
