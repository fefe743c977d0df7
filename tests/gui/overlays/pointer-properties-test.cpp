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
#include "support/test-env.h"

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

QColor RootPixel(const testsupport::PrivateDisplay& display, QPoint at) {
  const std::string file = testsupport::Dirs().root + "/pixel.png";
  display.Run("import -window root -crop 1x1+" + std::to_string(at.x()) + "+" +
              std::to_string(at.y()) + " " + file);
  return QImage(QString::fromStdString(file)).pixelColor(0, 0);
}

// The pen's body (white in the icon, so the participant's colour) lies at (12, 12) of the
// window. Hidden, moved and shown again, the window is painted where it now is.
TEST(PointerPropertiesTest, PaintedWhereItIsAfterHidingAndMoving) {
  testsupport::PrivateDisplay display;
  ASSERT_TRUE(overlaystest::StartTwoMonitors(display));
  const QColor colour("#2f9e44");
  MouseWidgetManager pointers;
  pointers.SetPaused(false);
  pointers.SetHiddenByGrabberMode(false);
  pointers.SetMiceHiddenFromOS(false);
  pointers.HostInteractionChanged([] {
    Json::Value draw(Json::objectValue);
    draw["type"] = "draw";
    return draw;
  }());
  pointers.AddMouseWidget("a", "Ann", colour, false);
  pointers.MovePeerMouse("a", 300, 300);
  // Tip at (300, 300): the window's top-left at (298, 278).
  EXPECT_TRUE(ProcessEventsUntil([&] { return RootPixel(display, {310, 290}) == colour; }))
      << RootPixel(display, {310, 290}).name().toStdString();
  pointers.SetPaused(true);
  EXPECT_TRUE(ProcessEventsUntil([&] { return RootPixel(display, {310, 290}) != colour; }));
  pointers.MovePeerMouse("a", 600, 500);
  pointers.SetPaused(false);
  EXPECT_TRUE(ProcessEventsUntil([&] { return RootPixel(display, {610, 490}) == colour; }))
      << RootPixel(display, {610, 490}).name().toStdString();
  // Moved while shown, many times: it keeps up, each move without a reply awaited.
  for (int x = 600; x <= 900; x += 3) pointers.MovePeerMouse("a", x, 500);
  EXPECT_TRUE(ProcessEventsUntil([&] { return RootPixel(display, {910, 490}) == colour; }))
      << RootPixel(display, {910, 490}).name().toStdString();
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
