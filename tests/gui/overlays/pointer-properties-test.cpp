// What the X server and the desktop see of the pointer and ripple windows: unmanaged,
// click-through, the opacity property while dimmed, the capture mark while the viewers draw
// the pointers themselves; and the click sound as the setting asks.
#include <gtest/gtest.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include "common/media/sound-effects.h"
#include "common/platform/x11/x11-connection.h"
#include "gui/app/capture-exclusion.h"
#include "gui/app/config-manager.h"
#include "gui/overlays/mouse-widget-manager.h"
#include "gui/overlays/mouse-widget.h"
#include "gui/overlays/spotlight-widget-manager.h"
#include "gui/overlays/spotlight-widget.h"
#include "overlays-test-support.h"

namespace {

using testsupport::ProcessEventsUntil;

// "_NET_WM_WINDOW_OPACITY" / the capture mark as xprop prints them, or "" when absent.
std::string Xprop(const testsupport::PrivateDisplay& display, WId window, const char* property) {
  std::string text =
      display.Run("xprop -id " + std::to_string(window) + " " + property + " 2>/dev/null");
  if (text.find("not found") != std::string::npos || text.find('=') == std::string::npos) return "";
  text = text.substr(text.find('=') + 2);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

bool OverrideRedirectAndClickThrough(WId window) {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  const auto id = static_cast<xcb_window_t>(window);
  XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
      x->Get(), xcb_get_window_attributes(x->Get(), id), nullptr));
  XcbReply<xcb_shape_get_rectangles_reply_t> input(xcb_shape_get_rectangles_reply(
      x->Get(), xcb_shape_get_rectangles(x->Get(), id, XCB_SHAPE_SK_INPUT), nullptr));
  return attributes && attributes->override_redirect && input && input->rectangles_len == 0;
}

TEST(PointerPropertiesTest, UnmanagedClickThroughDimmedAndExcluded) {
  testsupport::PrivateDisplay display;
  ASSERT_TRUE(overlaystest::StartTwoMonitors(display));
  MouseWidgetManager pointers;
  pointers.SetPaused(false);
  pointers.SetHiddenByGrabberMode(false);
  pointers.SetMiceHiddenFromOS(false);
  pointers.AddMouseWidget("a", "Ann", QColor("#ff0000"), false);
  MouseWidget* a = pointers.Widget("a");
  ASSERT_TRUE(ProcessEventsUntil([&] { return a->isVisible(); }));
  EXPECT_TRUE(OverrideRedirectAndClickThrough(a->winId()));

  // Dimmed at creation: half opacity; raised: full.
  EXPECT_TRUE(ProcessEventsUntil(
      [&] { return Xprop(display, a->winId(), "_NET_WM_WINDOW_OPACITY") == "2147483648"; }))
      << Xprop(display, a->winId(), "_NET_WM_WINDOW_OPACITY");
  pointers.RaiseMouseWidget("a");
  EXPECT_TRUE(ProcessEventsUntil(
      [&] { return Xprop(display, a->winId(), "_NET_WM_WINDOW_OPACITY") == "4294967295"; }))
      << Xprop(display, a->winId(), "_NET_WM_WINDOW_OPACITY");

  // Excluded while the viewers draw the pointers: the existing window and a later one.
  EXPECT_EQ(Xprop(display, a->winId(), kCaptureExclusionProperty), "");
  pointers.SetExcludedFromCapture(true);
  pointers.AddMouseWidget("b", "Bob", QColor("#00ff00"), false);
  MouseWidget* b = pointers.Widget("b");
  for (MouseWidget* widget : {a, b}) {
    EXPECT_TRUE(ProcessEventsUntil(
        [&] { return Xprop(display, widget->winId(), kCaptureExclusionProperty) == "1"; }));
  }
  pointers.SetExcludedFromCapture(false);
  EXPECT_TRUE(ProcessEventsUntil(
      [&] { return Xprop(display, a->winId(), kCaptureExclusionProperty) != "1"; }));

  SpotlightWidgetManager ripples;
  ripples.SetPaused(false);
  ripples.SetHiddenByGrabberMode(false);
  ripples.SetMiceHiddenFromOS(false);
  ripples.SetExcludedFromCapture(true);
  ripples.AddSpotlight("a", 1, 300, 300);
  ASSERT_EQ(ripples.Spotlights().size(), 1);
  SpotlightWidget* ripple = ripples.Spotlights().front();
  EXPECT_TRUE(OverrideRedirectAndClickThrough(ripple->winId()));
  EXPECT_TRUE(ProcessEventsUntil(
      [&] { return Xprop(display, ripple->winId(), kCaptureExclusionProperty) == "1"; }));
}

void SetSpotlightSound(const Json::Value& value) {
  ConfigManager::DeleteInstance();
  if (value.isNull()) return;
  Json::Value record(Json::objectValue);
  record["configuration_type"] = "misc";
  record["configuration_key"] = "spotlight_with_sound";
  record["configuration_value"] = value;
  ConfigManager::Instance()->ApplySetting(record);
}

// "misc"/"spotlight_with_sound": the left click's sound or the right one's, or none.
TEST(SpotlightSoundTest, ClickSoundAsTheSettingAsks) {
  testsupport::PrivateDisplay display;
  ASSERT_TRUE(overlaystest::StartTwoMonitors(display));
  struct Case {
    Json::Value setting;
    int btn;
    bool left, right;
  };
  for (const Case& c : {Case{Json::Value(), 1, false, false}, Case{Json::Value(false), 3, false, false},
                        Case{Json::Value(true), 1, true, false}, Case{Json::Value(true), 3, false, true}}) {
    SCOPED_TRACE(c.setting.toStyledString() + " button " + std::to_string(c.btn));
    SetSpotlightSound(c.setting);
    SoundEffects::DeleteInstance();
    SpotlightWidgetManager ripples;
    ripples.SetPaused(false);
    ripples.SetHiddenByGrabberMode(false);
    ripples.SetMiceHiddenFromOS(false);
    ripples.AddSpotlight("a", c.btn, 300, 300);
    EXPECT_EQ(SoundEffects::Instance()->IsPlaying(SoundEffects::SpotlightLeft), c.left);
    EXPECT_EQ(SoundEffects::Instance()->IsPlaying(SoundEffects::SpotlightRight), c.right);
  }
  SoundEffects::DeleteInstance();
  ConfigManager::DeleteInstance();
}

}  // namespace
