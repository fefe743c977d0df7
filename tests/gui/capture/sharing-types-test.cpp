#include <gtest/gtest.h>

#include "support/capture-test-support.h"
#include "gui/capture/frame-scaling.h"
#include "gui/capture/grabber.h"
#include "gui/capture/sharing-types.h"

namespace capturetest {
namespace {

TEST(SharingTypes, GrabModeNamesRoundTrip) {
  const struct {
    GrabMode mode;
    const char* name;
  } cases[] = {{GrabMode::kNone, "None"},
               {GrabMode::kDesktop, "Desktop"},
               {GrabMode::kWindow, "Window"},
               {GrabMode::kScreenArea, "ScreenArea"}};
  for (const auto& c : cases) {
    EXPECT_EQ(GrabModeName(c.mode), c.name);
    EXPECT_EQ(GrabModeFromName(c.name), c.mode);
  }
  EXPECT_EQ(GrabModeName(kGrabModeUnknown), "Unknown");
  EXPECT_EQ(GrabModeName(static_cast<GrabMode>(7)), "Unknown");
  EXPECT_EQ(GrabModeFromName("Unknown"), kGrabModeUnknown);
  EXPECT_EQ(GrabModeFromName("desktop"), kGrabModeUnknown);
  EXPECT_EQ(static_cast<int32_t>(GrabModeFromName("")), -1);
}

TEST(SharingTypes, DefaultDescriptionAndGeometry) {
  const SharableResourceDescription d;
  EXPECT_TRUE(d.title.empty());
  EXPECT_EQ(d.handle, -1);
  EXPECT_EQ(d.screen_index, -1);
  EXPECT_EQ(d.kind, ResourceKind::kScreen);
  EXPECT_EQ(d.width, 0);
  EXPECT_FALSE(d.is_covered);
  const DesktopGeometry g;
  EXPECT_EQ(g.primary_screen_index, 0);
  EXPECT_TRUE(g.screens.empty());
}

TEST(SharingTypes, DescriptionEqualityIgnoresTheTransientFields) {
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

TEST(SharingTypes, GeometryDifferences) {
  DesktopGeometry a;
  a.width = 1920;
  a.height = 1080;
  SharableResourceDescription screen;
  screen.handle = 0;
  screen.screen_index = 0;
  screen.width = 1920;
  screen.height = 1080;
  a.screens.push_back(screen);

  DesktopGeometry b = a;
  b.screens[0].title = "DP-1";
  b.screens[0].screen_index = 4;
  b.screens[0].left_on_screen = 3;
  EXPECT_FALSE(DesktopGeometryDiffers(a, b));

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

TEST(SharingTypes, ScaledFrameSizes) {
  const struct {
    int w, h;
    double factor;
    int ow, oh;
  } cases[] = {
      {2560, 1440, 1.5, 1706, 960},    {3, 3, 1.25, 2, 2},
      {1921, 1081, 1.005, 1921, 1081}, {3840, 2160, 1.5, 2560, 1440},
      {1920, 1080, 1.0, 1920, 1080},   {5, 5, 2.0, 2, 2},
  };
  for (const auto& c : cases) {
    int ow = 0, oh = 0;
    ComputeScaledFrameSize(c.w, c.h, &ow, &oh, c.factor);
    EXPECT_EQ(ow, c.ow) << c.w << " / " << c.factor;
    EXPECT_EQ(oh, c.oh) << c.h << " / " << c.factor;
  }
}

TEST(SharingTypes, PlacingOnTheScreenThatHoldsTheCentre) {
  DesktopGeometry g;
  g.x = -1280;
  g.width = 3200;
  g.height = 1080;
  SharableResourceDescription left;
  left.handle = 0;
  left.left = -1280;
  left.width = 1280;
  left.height = 1024;
  SharableResourceDescription right;
  right.handle = 1;
  right.width = 1920;
  right.height = 1080;
  g.screens = {left, right};
  g.primary_screen_index = 1;

  // Mostly on the right screen: clipped to it.
  SharableResourceDescription d;
  d.left = -100;
  d.top = 50;
  d.width = 500;
  d.height = 200;
  ASSERT_TRUE(PlaceOnScreen(g, &d));
  EXPECT_EQ(d.screen_index, 1);
  EXPECT_EQ(d.left, 0);
  EXPECT_EQ(d.width, 400);
  EXPECT_EQ(d.left_on_screen, 0);
  EXPECT_EQ(d.left_on_desktop, 1280);

  // Centre on the left screen, below its bottom edge: nothing holds it.
  SharableResourceDescription below;
  below.left = -600;
  below.top = 1030;
  below.width = 100;
  below.height = 20;
  EXPECT_FALSE(PlaceOnScreen(g, &below));
  EXPECT_EQ(below.screen_index, -1);
}

TEST(SharingTypes, DesktopGeometryFromTwoMonitorsWithThePrimaryOnTheRight) {
  PrivateDisplay display;
  ASSERT_TRUE(display.Start(
      {.monitors = {QRect(0, 0, 3200, 1080)}, .windowManager = false, .exportDisplay = true}));
  ASSERT_EQ(display.Status("xrandr --setmonitor LEFT 1280/338x1024/270+0+0 none"), 0);
  ASSERT_EQ(display.Status("xrandr --setmonitor '*RIGHT' 1920/508x1080/286+1280+0 screen"), 0);
  DesktopGeometry g;
  ASSERT_TRUE(ReadDesktopGeometry(&g));
  ASSERT_EQ(g.screens.size(), 2u);
  const SharableResourceDescription& primary =
      g.screens[static_cast<size_t>(g.primary_screen_index)];
  EXPECT_EQ(primary.left, 0);
  EXPECT_EQ(primary.top, 0);
  EXPECT_EQ(primary.width, 1920);
  const SharableResourceDescription& other =
      g.screens[static_cast<size_t>(1 - g.primary_screen_index)];
  EXPECT_EQ(other.left, -1280);
  EXPECT_EQ(other.width, 1280);
  EXPECT_EQ(other.height, 1024);
  EXPECT_EQ(other.left_on_desktop, 0);
  EXPECT_EQ(g.x, -1280);
  EXPECT_EQ(g.y, 0);
  EXPECT_EQ(g.width, 3200);
  EXPECT_EQ(g.height, 1080);
  for (size_t i = 0; i < g.screens.size(); ++i) {
    EXPECT_EQ(g.screens[i].handle, static_cast<int64_t>(i));
    EXPECT_EQ(g.screens[i].kind, ResourceKind::kScreen);
  }
}

}  // namespace
}  // namespace capturetest
