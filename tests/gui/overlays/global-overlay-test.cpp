/*
 * Runs the full-screen overlay on a private X display and judges it by what the X server and other
 * programs see: window attributes, stacking order, and a click received by xev beneath it. The
 * overlay has to put itself back on top when other windows rise, so those checks wait in
 * ProcessEventsUntil, which lets this process handle its events. Init enters the window in the
 * input handler's list of ignored windows and destruction takes it out, so the handler must
 * outlive the overlay. The last test adds an annotation overlay and asks the capture code whether
 * the shared window counts as covered.
 */
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include "common/platform/x11/x11-connection.h"
#include "gui/capture/grabber.h"
#include "gui/input/input-handler-linux.h"
#include "gui/overlays/annotation-overlay-linux.h"
#include "gui/overlays/global-overlay-linux.h"
#include "overlays-test-support.h"
#include "support/capture-test-support.h"
#include "support/child-process.h"
#include "support/log-capture.h"
#include "support/process-events.h"
#include "support/wait-for.h"

namespace {

// A file that does not exist yet reads as an empty string, so a caller can poll before the child
// process has written anything.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test starts the display itself, because the monitors and the window manager differ between
// them.
class GlobalOverlayTest : public overlaystest::DisplayTest {};

// Full screen over the primary monitor, unmanaged, click-through, listed among our windows,
// back on top after any window goes above it, and off the list when destroyed.
TEST_F(GlobalOverlayTest, StaysOnTopLetsClicksThroughAndLeavesTheListWhenDestroyed) {
  // The second monitor makes the desktop 1040 pixels wide, so an overlay spread over all of it
  // would fail the 640 by 480 geometry check.
  ASSERT_TRUE(StartDisplay({.monitors = {QRect(0, 0, 640, 480), QRect(640, 0, 400, 300)}}));
  testsupport::LogCapture log;
  InputHandlerLinux handler;
  // Held by pointer so that it can be destroyed in mid-test, while the log and the handler are
  // still there to be asked.
  auto overlay = std::make_unique<GlobalOverlayLinux>();
  ASSERT_TRUE(overlay->Init(&handler));
  // Kept because the window can no longer be asked for its id after the reset at the end.
  const WId id = overlay->Window()->winId();
  EXPECT_EQ(log.Count("GlobalOverlayLinux: create", kLogVerbose), 1);
  EXPECT_TRUE(handler.IsIgnoredWindow(id));
  EXPECT_EQ(overlay->Window()->geometry(), QRect(0, 0, 640, 480));

  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
      x->Get(), xcb_get_window_attributes(x->Get(), static_cast<xcb_window_t>(id)), nullptr));
  ASSERT_TRUE(attributes);
  // The window manager leaves such a window alone, so it will not keep it on top either.
  EXPECT_TRUE(attributes->override_redirect);
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return capturetest::OnTopOfStack(id); }));

  // An unmanaged window mapped later, then a managed one activated: each time it is back on top.
  capturetest::TestWindow later;
  ASSERT_TRUE(later.Create({.x = 10, .y = 10, .width = 100, .height = 100}));
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return capturetest::OnTopOfStack(id); }));
  capturetest::TestWindow managed;
  ASSERT_TRUE(managed.Create({.x = 50, .y = 50, .width = 200, .height = 150,
                              .overrideRedirect = false}));
  display_.Run("wmctrl -i -a " + std::to_string(managed.Id()));
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] {
    // The active window is checked together with the stacking: the overlay may still be on top
    // from before, and that alone would pass before the activation has taken effect.
    const auto active = ReadProperty32(*x, x->Root(), x->Atom("_NET_ACTIVE_WINDOW"),
                                       XCB_ATOM_WINDOW, 1);
    return active && !active->empty() && active->front() == managed.Id() && capturetest::OnTopOfStack(id);
  }));
  // This window is already mapped, so only the stacking changes, without the map event of the
  // first case.
  later.Raise();
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return capturetest::OnTopOfStack(id); }));

  // A click reaches the window beneath.
  const std::string output = ::testing::TempDir() + "/xev-global-" + std::to_string(getpid());
  testsupport::ChildProcess xev;
  testsupport::SpawnOptions options = display_.ChildOptions();
  options.stdoutPath = output;
  ASSERT_TRUE(xev.Start("/usr/bin/xev", {"-geometry", "300x200+300+200", "-event", "button"},
                        options));
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return display_.Status("xdotool search --name 'Event Tester' >/dev/null") == 0; }));
  // The overlay must be above xev before the click, or the click would prove nothing about passing
  // through it. Activating xev raises it again, hence the second wait below.
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return capturetest::OnTopOfStack(id); }));
  const std::string xevWindow = display_.Run("xdotool search --name 'Event Tester' | head -1");
  display_.Run("xdotool windowactivate --sync " + xevWindow + " 2>/dev/null; true");
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return capturetest::OnTopOfStack(id); }));
  // Lies inside the xev window, placed at 300 to 600 across and 200 to 400 down.
  display_.Run("xdotool mousemove 400 300 click 1");
  EXPECT_TRUE(testsupport::WaitFor(
      [&] { return ReadWholeFile(output).find("button 1,") != std::string::npos; }));

  overlay.reset();
  EXPECT_EQ(log.Count("GlobalOverlayLinux: destroy", kLogVerbose), 1);
  EXPECT_FALSE(handler.IsIgnoredWindow(id));
}

TEST_F(GlobalOverlayTest, DeletedBeforeInitOnlyLogs) {
  ASSERT_TRUE(StartDisplay({.windowManager = false}));
  testsupport::LogCapture log;
  { GlobalOverlayLinux overlay; }
  // The whole log is compared, so destroying an overlay without a window may not add any other
  // line.
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"GlobalOverlayLinux: create",
                                                   "GlobalOverlayLinux: destroy"}));
}

}  // namespace

namespace {

// A shared window at rest under its annotation overlay and the full-screen layer is not
// covered; another application's window over it is.
TEST_F(GlobalOverlayTest, OverlaysDoNotCoverTheSharedWindow) {
  ASSERT_TRUE(StartDisplay({.monitors = {QRect(0, 0, 800, 600)}}));
  capturetest::TestWindow shared;
  // The process ids are made up and differ, 4242 here and 99 below, so the two windows count as
  // different applications.
  ASSERT_TRUE(shared.Create({.x = 120, .y = 90, .width = 320, .height = 240,
                             .overrideRedirect = false, .pid = 4242}));
  int x = 0, y = 0;
  // The window manager may shift the window for its frame, so the overlay is placed by the real
  // position instead of 120, 90.
  ASSERT_TRUE(shared.RootPosition(&x, &y));
  AnnotationOverlayLinux annotations;
  SharableResourceDescription resource;
  resource.left = x;
  resource.top = y;
  resource.width = 320;
  resource.height = 240;
  annotations.UpdateGeometry(DesktopGeometry(), resource);
  annotations.AddWidget("a", Qt::red);
  annotations.ShowOnCurrentResource();
  annotations.Draw("a", x + 20, y + 20);
  InputHandlerLinux handler;
  GlobalOverlayLinux global;
  ASSERT_TRUE(global.Init(&handler));
  // Both layers must be up first; otherwise the window would be uncovered simply because nothing
  // was over it yet.
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return annotations.isVisible() && capturetest::OnTopOfStack(global.Window()->winId()); }));
  EXPECT_FALSE(IsWindowOccluded(shared.Id()));

  capturetest::TestWindow other;
  // From 100, 100 its 120 by 80 pixels end at 220, 180, within the shared window's 320 by 240.
  ASSERT_TRUE(other.Create({.x = x + 100, .y = y + 100, .width = 120, .height = 80,
                            .overrideRedirect = false, .pid = 99}));
  ASSERT_TRUE(testsupport::WaitFor([&] { return IsWindowOccluded(shared.Id()); }));
}

}  // namespace
