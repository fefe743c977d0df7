// The desktop's geometry and the description of a shared resource: defaults, what equality and
// a change of geometry compare, and the geometry read from a private X server's RandR monitors.

#include "common/platform/x11/desktop-geometry.h"

#include <gtest/gtest.h>

#include <QRect>

#include "support/private-display.h"

namespace {

using testsupport::PrivateDisplay;

TEST(DesktopGeometry, DefaultDescriptionAndGeometry) {
  const SharableResourceDescription d;
  EXPECT_TRUE(d.title.empty());
  // -1 marks a handle or screen index that is not set, because 0 is a valid value for both.
  EXPECT_EQ(d.handle, -1);
  EXPECT_EQ(d.screen_index, -1);
  EXPECT_EQ(d.kind, ResourceKind::kScreen);
  EXPECT_EQ(d.width, 0);
  EXPECT_FALSE(d.is_covered);
  const DesktopGeometry g;
  // The default index is 0 although the list is empty, so code must check screens before it uses
  // the index.
  EXPECT_EQ(g.primary_screen_index, 0);
  EXPECT_TRUE(g.screens.empty());
}

// The changes are lambdas without captures, which convert to plain function pointers and so fit in
// one vector. A change is applied to a new copy of a, so a failure points to a single field.
TEST(DesktopGeometry, DescriptionEqualityIgnoresTheTransientFields) {
  SharableResourceDescription a;
  a.title = "Editor";
  a.handle = 77;
  a.kind = ResourceKind::kWindow;
  a.width = 300;
  // Fields that do not take part in equality.
  const std::vector<void (*)(SharableResourceDescription&)> ignored = {
      [](SharableResourceDescription& d) { d.is_moving = true; },
      [](SharableResourceDescription& d) { d.is_placed = true; },
      [](SharableResourceDescription& d) { d.left_on_screen = 5; },
      [](SharableResourceDescription& d) { d.top_on_screen = 5; },
      [](SharableResourceDescription& d) { d.window_left = 5; },
      [](SharableResourceDescription& d) { d.window_top = 5; },
  };
  for (auto change : ignored) {
    SharableResourceDescription b = a;
    change(b);
    EXPECT_TRUE(a == b);
  }
  // The new values must differ from those of a, such as 78 against 77 or kScreenArea against
  // kWindow; an equal value would leave the copy equal and fail the test.
  const std::vector<void (*)(SharableResourceDescription&)> compared = {
      [](SharableResourceDescription& d) { d.title = "Editor 2"; },
      [](SharableResourceDescription& d) { d.handle = 78; },
      [](SharableResourceDescription& d) { d.screen_index = 1; },
      [](SharableResourceDescription& d) { d.kind = ResourceKind::kScreenArea; },
      [](SharableResourceDescription& d) { d.left = 1; },
      [](SharableResourceDescription& d) { d.top = 1; },
      [](SharableResourceDescription& d) { d.top_on_desktop = 1; },
      [](SharableResourceDescription& d) { d.left_on_desktop = 1; },
      [](SharableResourceDescription& d) { d.width = 1; },
      [](SharableResourceDescription& d) { d.height = 1; },
      [](SharableResourceDescription& d) { d.is_covered = true; },
  };
  for (auto change : compared) {
    SharableResourceDescription b = a;
    change(b);
    EXPECT_FALSE(a == b);
  }
}

TEST(DesktopGeometry, GeometryDifferences) {
  DesktopGeometry a;
  a.width = 1920;
  a.height = 1080;
  SharableResourceDescription screen;
  screen.handle = 0;
  screen.screen_index = 0;
  screen.width = 1920;
  screen.height = 1080;
  a.screens.push_back(screen);

  // The title and screen_index count for description equality but not here, so
  // DesktopGeometryDiffers cannot simply compare the screens with ==. A renamed output alone is no
  // change of geometry.
  DesktopGeometry b = a;
  b.screens[0].title = "DP-1";
  b.screens[0].screen_index = 4;
  b.screens[0].left_on_screen = 3;
  EXPECT_FALSE(DesktopGeometryDiffers(a, b));

  // One changed field is enough to differ, whether it belongs to the desktop or to a screen, and
  // so is an added screen. The lambdas that use screens[0] rely on the one screen pushed above.
  const std::vector<void (*)(DesktopGeometry&)> differing = {
      [](DesktopGeometry& g) { g.primary_screen_index = 1; },
      [](DesktopGeometry& g) { g.x = -10; },
      [](DesktopGeometry& g) { g.height = 1; },
      [](DesktopGeometry& g) { g.screens.push_back({}); },
      [](DesktopGeometry& g) { g.screens[0].handle = 3; },
      [](DesktopGeometry& g) { g.screens[0].left = 3; },
      [](DesktopGeometry& g) { g.screens[0].top_on_desktop = 3; },
      [](DesktopGeometry& g) { g.screens[0].width = 3; },
  };
  for (auto change : differing) {
    DesktopGeometry c = a;
    change(c);
    EXPECT_TRUE(DesktopGeometryDiffers(a, c));
  }
}

TEST(DesktopGeometry, ReadFromTwoMonitorsWithThePrimaryOnTheRight) {
  PrivateDisplay display;
  // The screen is 3200 wide to hold both monitors side by side. ReadDesktopGeometry takes no
  // display name, hence exportDisplay.
  ASSERT_TRUE(display.Start(
      {.monitors = {QRect(0, 0, 3200, 1080)}, .windowManager = false, .exportDisplay = true}));
  ASSERT_EQ(display.Status("xrandr --setmonitor LEFT 1280/338x1024/270+0+0 none"), 0);
  // The asterisk makes this monitor primary; the quotes keep a shell from expanding it. It takes
  // the output named "screen", since RandR reports an automatic monitor for an active output that
  // no defined monitor claims, and the count would then be 3.
  ASSERT_EQ(display.Status("xrandr --setmonitor '*RIGHT' 1920/508x1080/286+1280+0 screen"), 0);
  DesktopGeometry g;
  ASSERT_TRUE(ReadDesktopGeometry(&g));
  ASSERT_EQ(g.screens.size(), 2u);
  // The position of the primary in the list is left open, so it is looked up by its index.
  const SharableResourceDescription& primary =
      g.screens[static_cast<size_t>(g.primary_screen_index)];
  EXPECT_EQ(primary.left, 0);
  EXPECT_EQ(primary.top, 0);
  EXPECT_EQ(primary.width, 1920);
  // With the size asserted to be 2, 1 - index is the other monitor: 0 gives 1 and 1 gives 0.
  const SharableResourceDescription& other =
      g.screens[static_cast<size_t>(1 - g.primary_screen_index)];
  // left is measured from the primary's corner: 0 - 1280 = -1280. left_on_desktop is measured from
  // the desktop's own left edge and stays 0.
  EXPECT_EQ(other.left, -1280);
  EXPECT_EQ(other.width, 1280);
  EXPECT_EQ(other.height, 1024);
  EXPECT_EQ(other.left_on_desktop, 0);
  EXPECT_EQ(g.x, -1280);
  EXPECT_EQ(g.y, 0);
  // The bounding box of both monitors: 1280 + 1920 = 3200 wide, and as high as the taller one,
  // 1080 against 1024.
  EXPECT_EQ(g.width, 3200);
  EXPECT_EQ(g.height, 1080);
  for (size_t i = 0; i < g.screens.size(); ++i) {
    // A screen's handle is its position in the list, not an id from the X server.
    EXPECT_EQ(g.screens[i].handle, static_cast<int64_t>(i));
    EXPECT_EQ(g.screens[i].kind, ResourceKind::kScreen);
  }
}

}  // namespace
