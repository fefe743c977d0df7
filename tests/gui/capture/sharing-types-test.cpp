/*
 * Checks three calculations behind screen sharing with literal inputs: the mapping between grab
 * modes and their names, the size of a scaled frame, and the assignment of a rectangle to a
 * screen. The tests share no state and can run in any order.
 */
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
  // A number outside the named modes must still give a printable name.
  EXPECT_EQ(GrabModeName(static_cast<GrabMode>(7)), "Unknown");
  EXPECT_EQ(GrabModeFromName("Unknown"), kGrabModeUnknown);
  // Names are matched with their case, so a lower-case spelling is unknown.
  EXPECT_EQ(GrabModeFromName("desktop"), kGrabModeUnknown);
  EXPECT_EQ(static_cast<int32_t>(GrabModeFromName("")), -1);
}

TEST(SharingTypes, ScaledFrameSizes) {
  // Sizes are divided by the factor and cut down, not rounded: 2560 / 1.5 = 1706.67 gives 1706. A
  // factor very close to 1 leaves the size alone: 1921 / 1.005 would be about 1911, yet 1921 is
  // expected.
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
  // The desktop spans x from -1280 to 1920, with the two screens meeting at 0.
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
  // The rectangle spans x from -100 to 400, so its centre at 150 is on the right screen. Clipping
  // removes 100 pixels and leaves 400, and the new left edge 0 is 1280 from the desktop's edge.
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
  // The centre is at y 1040. The left screen ends at 1024 although the desktop reaches 1080, so
  // being inside the desktop is not enough.
  below.left = -600;
  below.top = 1030;
  below.width = 100;
  below.height = 20;
  EXPECT_FALSE(PlaceOnScreen(g, &below));
  EXPECT_EQ(below.screen_index, -1);
}

}  // namespace
}  // namespace capturetest
