/*
 * Exercises the process-wide registry of private applications at three levels: parsing a
 * configuration, following ConfigManager change records, and working out hidden regions from real
 * windows on a private X display. The registry is a singleton, so its contents would otherwise
 * pass from one test to the next. The window test lets one helper program partly cover another and
 * then steps through configured, activated, revealed and minimised states; the order matters, as
 * later stages build on the stacking and registry state left by earlier ones.
 */
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <QRect>
#include <QRegion>

#include <gtest/gtest.h>

#include "common/platform/x11/x11-connection.h"
#include "gui/app/config-manager.h"
#include "gui/capture/private-apps.h"
#include "sharing-test-support.h"
#include "support/capture-test-support.h"
#include "support/json.h"
#include "support/test-windows.h"
#include "support/wait-for.h"

using sharingtest::WindowSpec;

namespace {

// Scope guard: the destructor also runs when an ASSERT_ returns early, so ids and revealed marks
// do not leak into the next test.
class RegistryReset {
 public:
  RegistryReset() { Clear(); }
  ~RegistryReset() { Clear(); }

 private:
  static void Clear() {
    // A null document configures no applications, but loading leaves the revealed marks alone,
    // hence the second call.
    PrivateAppsRegistry::Instance().LoadConfiguration(Json::Value());
    PrivateAppsRegistry::Instance().ClearRevealed();
  }
};

// Merges rectangles so that comparisons depend on the area covered, not on how it was cut into
// pieces.
QRegion Union(const std::vector<QRect>& rects) {
  QRegion region;
  for (const QRect& r : rects) region += r;
  return region;
}

}  // namespace

TEST(PrivateAppsRegistryTest, ConfigurationAndRevealedApplications) {
  RegistryReset reset;
  PrivateAppsRegistry& registry = PrivateAppsRegistry::Instance();
  registry.LoadConfiguration(testsupport::Parse(R"({
    "private_apps": [
      {"id": "chrome.exe", "name": "Chrome", "enabled": true},
      {"id": "chrome.exe", "enabled": 1},
      {"id": "off.exe", "enabled": false},
      {"id": "missing-flag.exe"},
      {"id": 7, "enabled": true},
      {"id": "null-flag.exe", "enabled": null},
      {"id": "Upper.EXE", "enabled": true},
      "not an entry"
    ],
    "hide_notifications": true})"));
  // Of the eight entries only these ids count: a disabled, missing or null flag, a numeric id and
  // a bare string are dropped without spoiling the rest. Loading keeps the case of "Upper.EXE".
  EXPECT_EQ(registry.PrivateAppIds(), (std::set<std::string>{"Upper.EXE", "chrome.exe"}));
  EXPECT_TRUE(registry.HideNotifications());

  registry.SetRevealed("chrome.exe", true);
  EXPECT_TRUE(registry.IsRevealed("chrome.exe"));
  // Effective means configured minus revealed: {Upper.EXE, chrome.exe} without chrome.exe.
  EXPECT_EQ(registry.EffectivePrivateApps(), (std::set<std::string>{"Upper.EXE"}));
  // A new configuration keeps what was revealed; clearing hides everything again.
  registry.LoadConfiguration(
      testsupport::Parse(R"({"private_apps": {"a": {"id": "chrome.exe", "enabled": true}}})"));
  // The new document lacks "hide_notifications", so the flag falls back to false instead of
  // keeping the earlier true.
  EXPECT_FALSE(registry.HideNotifications());
  EXPECT_TRUE(registry.EffectivePrivateApps().empty());
  registry.ClearRevealed();
  EXPECT_EQ(registry.EffectivePrivateApps(), (std::set<std::string>{"chrome.exe"}));
  // A null document, a missing key and a value of the wrong type each empty the list; the ids
  // loaded before do not linger.
  for (const char* empty : {"null", "{}", R"({"private_apps": 3})"}) {
    registry.LoadConfiguration(testsupport::Parse(empty));
    EXPECT_TRUE(registry.PrivateAppIds().empty()) << empty;
  }
}

// The registry follows the configuration mirror by itself: a change record of one of its two
// settings reloads the whole "screen_sharing" section; other records leave it alone; revealed
// applications stay.
TEST(PrivateAppsRegistryTest, ChangeRecordsOfItsTwoSettingsReloadIt) {
  RegistryReset reset;
  PrivateAppsRegistry& registry = PrivateAppsRegistry::Instance();
  registry.SetRevealed("vault.exe", true);
  // Rows build on each other, and ids and hide are the state expected after the record. Row three
  // sends only the notification flag yet expects vault.exe from row two, because the reload takes
  // in the whole section.
  const struct {
    const char* section;
    const char* key;
    const char* value;
    std::set<std::string> ids;
    bool hide;
  } steps[] = {
      {"screen_sharing", "hide_notifications", "false", {}, false},
      {"screen_sharing", "private_apps", R"([{"id":"vault.exe","enabled":true}])", {"vault.exe"},
       false},
      {"screen_sharing", "hide_notifications", "true", {"vault.exe"}, true},
      // Not its settings: what the registry holds stays, even when set by hand.
      {"screen_sharing", "full_resolution_capture", "true", {"by-hand.exe"}, true},
      {"misc", "private_apps", "[]", {"by-hand.exe"}, true},
      {"screen_sharing", "private_apps", "[]", {}, true},
      {"screen_sharing", "hide_notifications", "false", {}, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.section) + "/" + step.key + " " + step.value);
    // Replaces the loaded vault.exe, so an unwanted reload would show up by bringing the
    // configured list back.
    if (step.ids.count("by-hand.exe") != 0) registry.SetPrivateAppIds({"by-hand.exe"});
    Json::Value record(Json::objectValue);
    record["configuration_type"] = step.section;
    record["configuration_key"] = step.key;
    record["configuration_value"] = testsupport::Parse(step.value);
    // The record goes to ConfigManager, not to the registry, and the checks follow without
    // waiting: the reload has to be finished when this call returns.
    ConfigManager::Instance()->ApplySetting(record);
    EXPECT_EQ(registry.PrivateAppIds(), step.ids);
    EXPECT_EQ(registry.HideNotifications(), step.hide);
    EXPECT_TRUE(registry.IsRevealed("vault.exe"));
  }
}

TEST(PrivateAppsRegistryTest, HiddenWindowsWhereNothingOpaqueLiesAbove) {
  RegistryReset reset;
  capturetest::PrivateDisplay display;
  ASSERT_TRUE(display.Start({.monitors = {QRect(0, 0, 3200, 1080)}, .exportDisplay = true}));
  sharingtest::TestWindows secret, cover;
  // A program name no other test runs: the application inspection scans every process.
  ASSERT_TRUE(secret.Start({WindowSpec("normal", "Secret")}, display.Name(),
                           sharingtest::CopyOfTestProgram("Vault.EXE")));
  ASSERT_TRUE(cover.Start({WindowSpec("normal", "Cover")}, display.Name(),
                          sharingtest::CopyOfTestProgram("cover")));
  const int64_t secretWindow = secret.Handle(0);
  const int64_t coverWindow = cover.Handle(0);
  display.Run("xdotool windowmove " + std::to_string(secretWindow) + " 100 100");
  display.Run("xdotool windowmove " + std::to_string(coverWindow) + " 220 150");
  display.Run("xdotool windowactivate --sync " + std::to_string(coverWindow));
  // The window manager restacks in its own time, so the order is polled before any frame is
  // measured.
  ASSERT_TRUE(testsupport::WaitFor([&] { return capturetest::StackedAbove(coverWindow, secretWindow); }));
  const QRect secretFrame = capturetest::FrameOfWindow(display, secretWindow);
  const QRect coverFrame = capturetest::FrameOfWindow(display, coverWindow);
  ASSERT_TRUE(secretFrame.intersects(coverFrame));

  PrivateAppsRegistry& registry = PrivateAppsRegistry::Instance();
  // Nothing configured: nothing at all.
  EXPECT_TRUE(registry.PrivateRegions().empty());
  EXPECT_TRUE(PrivateWindowList().Records().empty());

  // The program file is called Vault.EXE, but running programs are matched by the lower-case form.
  registry.SetPrivateAppIds({"vault.exe"});
  const std::vector<QRect> regions = registry.PrivateRegions();
  // With the frames at the requested corners (100,100) and (220,150), and the cover reaching past
  // the lower right, a strip 50 high at the top and one 120 wide at the left remain.
  EXPECT_EQ(Union(regions), QRegion(secretFrame) - QRegion(coverFrame));
  // The union above would look the same if rectangles overlapped, so each pair is checked
  // separately.
  for (size_t i = 0; i < regions.size(); ++i) {
    for (size_t j = i + 1; j < regions.size(); ++j) EXPECT_FALSE(regions[i].intersects(regions[j]));
  }
  const std::vector<PrivateWindowRecord> records = PrivateWindowList().Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].window, secretWindow);
  EXPECT_EQ(records[0].app_id, "vault.exe");
  EXPECT_TRUE(records[0].hidden);
  // A record holds the full frame, although part of the window is covered.
  EXPECT_EQ(QRect(records[0].x, records[0].y, records[0].width, records[0].height), secretFrame);

  // The point and the foreground tests.
  const QPoint uncovered = secretFrame.topLeft() + QPoint(10, 40);
  // The point is 10 right of and 40 below the corner, short of the cover's offsets of 120 and 50.
  EXPECT_TRUE(registry.IsPointOverPrivateApp(uncovered.x(), uncovered.y()));
  EXPECT_FALSE(registry.IsPointOverPrivateApp(coverFrame.center().x(), coverFrame.center().y()));
  EXPECT_FALSE(registry.IsPointOverPrivateApp(3000, 1000));

  // A window of ours above it: it hides the application, unless clicks pass through it (the
  // outline of a marked window, the overlays), which lies over the application without hiding it.
  {
    std::shared_ptr<X11Connection> x = X11Connection::Open(display.Name());
    ASSERT_TRUE(x);
    const xcb_window_t outline = xcb_generate_id(x->Get());
    // Override-redirect keeps the window manager from reparenting or moving the window, so its
    // 20x20 square stays around the tested point.
    const uint32_t overrideRedirect = 1;
    xcb_create_window(x->Get(), XCB_COPY_FROM_PARENT, outline, x->Root(),
                      static_cast<int16_t>(uncovered.x() - 10),
                      static_cast<int16_t>(uncovered.y() - 10), 20, 20, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    xcb_map_window(x->Get(), outline);
    // Waiting for a reply forces a round trip: the server has handled the create and map requests
    // before the check. The reply is heap memory that the caller frees.
    free(xcb_get_input_focus_reply(x->Get(), xcb_get_input_focus(x->Get()), nullptr));
    EXPECT_FALSE(registry.IsPointOverPrivateApp(uncovered.x(), uncovered.y()));
    // Setting zero rectangles makes the input shape empty: the window stays mapped, but clicks
    // fall through it.
    xcb_shape_rectangles(x->Get(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                         XCB_CLIP_ORDERING_UNSORTED, outline, 0, 0, 0, nullptr);
    free(xcb_get_input_focus_reply(x->Get(), xcb_get_input_focus(x->Get()), nullptr));
    EXPECT_TRUE(registry.IsPointOverPrivateApp(uncovered.x(), uncovered.y()));
    xcb_destroy_window(x->Get(), outline);
    xcb_flush(x->Get());
  }
  // The cover was activated last, so the private application is not in the foreground yet.
  EXPECT_FALSE(registry.IsForegroundAppPrivate());
  display.Run("xdotool windowactivate --sync " + std::to_string(secretWindow));
  ASSERT_TRUE(testsupport::WaitFor([&] { return registry.IsForegroundAppPrivate(); }));
  // Now on top: the whole frame is hidden.
  EXPECT_EQ(Union(registry.PrivateRegions()), QRegion(secretFrame));
  EXPECT_EQ(registry.RunningPrivateApps(),
            (std::vector<ApplicationRecord>{{"vault.exe", "Vault"}}));

  // Revealed: listed, not hidden, not masked, not private in the foreground.
  registry.SetRevealed("vault.exe", true);
  EXPECT_TRUE(registry.PrivateRegions().empty());
  EXPECT_FALSE(registry.IsForegroundAppPrivate());
  ASSERT_EQ(PrivateWindowList().Records().size(), 1u);
  EXPECT_FALSE(PrivateWindowList().Records()[0].hidden);
  EXPECT_EQ(registry.RunningPrivateApps().size(), 1u);

  // Minimised: neither record nor region.
  registry.ClearRevealed();
  // The revealed mark is cleared first, so an empty result can come only from minimising.
  display.Run("xdotool windowminimize --sync " + std::to_string(secretWindow));
  EXPECT_TRUE(testsupport::WaitFor([&] { return registry.PrivateRegions().empty(); }));
  EXPECT_TRUE(PrivateWindowList().Records().empty());
}
