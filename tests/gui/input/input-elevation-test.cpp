// The elevation warning: a foreground window of another user's process, seen by a program that
// does not run as root, is warned about once.

#include <unistd.h>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "gui/input/input-handler-linux.h"
#include "support/xev.h"
#include "support/child-process.h"

using testsupport::PrivateDisplay;
using testsupport::Xev;

namespace {

// Makes `window` the active window by the EWMH root property, as a window manager would.
void SetActiveWindow(const std::string& window) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const char name[] = "_NET_ACTIVE_WINDOW";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof(name) - 1, name), nullptr);
  const uint32_t id = static_cast<uint32_t>(std::stoul(window, nullptr, 16));
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, atom->atom, XCB_ATOM_WINDOW, 32, 1,
                      &id);
  free(atom);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

VELNOR_CHILD(elevation_check) {
  InputHandlerLinux handler;
  int warnings = 0;
  for (int i = 0; i < 3; ++i) warnings += handler.ElevationIsRequired() ? 1 : 0;
  return warnings;
}

TEST(InputElevationTest, AnotherUsersForegroundWindowIsWarnedAboutOnce) {
  PrivateDisplay display;
  ASSERT_TRUE(display.Start(
      {.monitors = {QRect(0, 0, 800, 600)}, .windowManager = false, .exportDisplay = true}));
  Xev xev;  // runs as root
  ASSERT_TRUE(xev.Start(display, 0, 0, 200, 200));
  display.Run("xprop -id " + xev.WindowId() + " -f _NET_WM_PID 32c -set _NET_WM_PID " +
              std::to_string(xev.Pid()));
  SetActiveWindow(xev.WindowId());

  testsupport::ChildProcess child;
  testsupport::SpawnOptions options = display.ChildOptions();
  options.uid = testsupport::NobodyUid();
  ASSERT_TRUE(child.StartChild("elevation_check", {}, options));
  EXPECT_EQ(child.Wait(std::chrono::seconds(30)), 1);

  // The same window for a program of its own user, or for root: no warning.
  if (geteuid() == 0) {
    InputHandlerLinux handler;
    EXPECT_FALSE(handler.ElevationIsRequired());
  }
}

}  // namespace
