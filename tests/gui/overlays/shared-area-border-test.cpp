#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QRect>

#include "gui/app/config-manager.h"
#include "gui/capture/extra-screen-grabs.h"
#include "gui/capture/grabber.h"
#include "gui/overlays/shared-area-border-linux.h"
#include "overlays-test-support.h"
#include "support/grab-fixture.h"
#include "support/log-capture.h"
#include "support/private-display.h"
#include "support/process-events.h"
#include "support/recording-pipe.h"
#include "support/test-windows.h"

namespace {

using overlaystest::App;
using testsupport::ProcessEventsUntil;

TEST(SharedAreaBorderTest, WindowRectangleTable) {
  struct Case {
    QRect screen;
    double ratio;
    QRect placement;
    QRect expected;
  };
  const std::vector<Case> cases = {
      {{0, 0, 1920, 1080}, 1, {100, 100, 800, 600}, {95, 95, 810, 610}},
      // m = trunc(5 x 1.5) = 7: R = (93, 93, 814, 614).
      {{0, 0, 2880, 1620}, 1.5, {100, 100, 800, 600}, {62, 62, 543, 410}},
      // A whole screen keeps its rectangle: the stroke lies inside its edge.
      {{0, 0, 1920, 1080}, 1, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
      {{1920, 0, 2880, 1620}, 1.5, {1920, 0, 2880, 1620}, {1920, 0, 1920, 1080}},
      // A window hanging over the screen's right edge is clipped to it first.
      {{0, 0, 1920, 1080}, 1, {1800, 100, 300, 200}, {1795, 95, 130, 210}},
      {{-1280, 0, 1280, 800}, 1, {-1000, 10, 100, 50}, {-1005, 5, 110, 60}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BorderWindowRect(c.screen, c.ratio, c.placement), c.expected)
        << c.placement.x() << "," << c.placement.y() << " ratio " << c.ratio;
  }
}

// Records what the base decides; places nothing.
class RecordingBorder : public SharedAreaBorder {
 public:
  void ShowBorder() override { shown = true; }
  void HideBorder() override { shown = false; }
  void ApplyPlacement() override { ++placements; }
  bool GetFrameOrigin(int64_t, QPoint* origin) override {
    if (!frame) return false;
    *origin = *frame;
    return true;
  }
  using SharedAreaBorder::FollowedDescription;
  bool shown = false;
  int placements = 0;
  std::optional<QPoint> frame;
};

void ApplyShowSetting(const Json::Value& value) {
  Json::Value record;
  record["configuration_type"] = "users_options";
  record["configuration_key"] = "show_shared_area_border";
  record["configuration_value"] = value;
  ConfigManager::Instance()->ApplySetting(record);
}

TEST(SharedAreaBorderTest, ShownByModeSettingAndSource) {
  testsupport::PrivateDisplay display;
  ASSERT_TRUE(display.Start({.windowManager = false, .exportDisplay = true}));
  App();
  RecordingBorder border;
  struct Step {
    const char* mode;
    bool shown;
  };
  // The defaults: screen false, window true, screen portion true; names compare exactly.
  for (const Step& step : std::vector<Step>{{"Desktop", false},
                                            {"Window", true},
                                            {"ScreenArea", true},
                                            {"None", false},
                                            {"window", false},
                                            {"", false}}) {
    border.SetGrabMode(step.mode);
    EXPECT_EQ(border.shown, step.shown) << step.mode;
  }
  border.SetGrabMode("Window");
  border.SetSourceUnavailable(true);
  EXPECT_FALSE(border.shown);
  border.SetSourceUnavailable(false);
  EXPECT_TRUE(border.shown);

  // A change of the setting reaches every border at once; a later border reads it at birth.
  RecordingBorder second;
  second.SetGrabMode("Desktop");
  EXPECT_FALSE(second.shown);
  Json::Value options;
  options["screen"] = true;
  options["window"] = false;
  ApplyShowSetting(options);
  EXPECT_FALSE(border.shown);
  EXPECT_TRUE(second.shown);
  RecordingBorder third;
  third.SetGrabMode("Desktop");
  EXPECT_TRUE(third.shown);
  third.SetGrabMode("ScreenArea");  // absent: true
  EXPECT_TRUE(third.shown);
  // Not an object: the defaults.
  ApplyShowSetting(Json::Value("yes"));
  EXPECT_FALSE(second.shown);
  EXPECT_TRUE(border.shown);
}

TEST(SharedAreaBorderTest, FollowsTheWindowFrameByItsOffset) {
  testsupport::PrivateDisplay display;
  ASSERT_TRUE(display.Start({.windowManager = false, .exportDisplay = true}));
  App();
  RecordingBorder border;
  SharableResourceDescription window;
  window.kind = ResourceKind::kWindow;
  window.handle = 77;
  window.screen_index = 0;
  window.left = 101;
  window.top = 121;
  window.left_on_screen = 101;
  window.top_on_screen = 121;
  window.left_on_desktop = 101;
  window.top_on_desktop = 121;
  window.width = 300;
  window.height = 200;
  window.is_placed = true;
  window.window_left = 100;
  window.window_top = 120;
  border.frame = QPoint(130, 110);
  border.UpdateGeometry(DesktopGeometry{}, window);
  const SharableResourceDescription& p = border.Placement();
  EXPECT_EQ(std::vector<int>({p.left, p.top, p.left_on_screen, p.top_on_screen, p.left_on_desktop,
                              p.top_on_desktop, p.window_left, p.window_top, p.width, p.height}),
            std::vector<int>({131, 111, 131, 111, 131, 111, 130, 110, 300, 200}));
  // Frame unreadable: where the last report put it.
  border.frame.reset();
  EXPECT_EQ(border.FollowedDescription().left, 101);
  // Not measured: never followed.
  window.is_placed = false;
  border.frame = QPoint(500, 500);
  border.UpdateGeometry(DesktopGeometry{}, window);
  EXPECT_EQ(border.Placement().left, 101);
}

// A managed window of another process, shared: the border surrounds it on the X server, stays
// click-through and out of capture, follows a move at the next tick, and does not make the
// window covered; with a compositor blending it and without one (its shape cut to the pen).
class SharedAreaBorderOnServerTest : public ::testing::TestWithParam<bool> {};

TEST_P(SharedAreaBorderOnServerTest, BorderAroundAMovingWindow) {
  const bool compositor = GetParam();
  testsupport::PrivateDisplay display;
  ASSERT_TRUE(display.Start({.compositor = compositor, .exportDisplay = true}));
  App();
  testsupport::LogCapture log;
  sharingtest::TestWindows app;
  ASSERT_TRUE(app.Start({sharingtest::WindowSpec("normal", "Shared")}, display.Name()));
  const int64_t handle = app.Handle(0);
  DesktopGeometry geometry;
  ASSERT_TRUE(ReadDesktopGeometry(&geometry));
  WindowMovementTracker tracker;
  SharableResourceDescription window;
  bool minimised = false;
  ASSERT_TRUE(ReadWindowDescription(handle, geometry, &tracker, &window, &minimised));

  SharedAreaBorderLinux border;
  border.UpdateGeometry(geometry, window);
  border.SetGrabMode("Window");
  ASSERT_TRUE(ProcessEventsUntil([&] { return border.isVisible(); }));
  const uint32_t id = static_cast<uint32_t>(border.winId());
  const QRect expected = BorderWindowRect(QRect(0, 0, 1280, 800), 1,
                                          QRect(window.left, window.top, window.width,
                                                window.height));
  ASSERT_TRUE(ProcessEventsUntil([&] { return overlaystest::ServerGeometry(id) == expected; }))
      << overlaystest::ServerGeometry(id).x();
  EXPECT_TRUE(overlaystest::OverrideRedirect(id));
  EXPECT_TRUE(overlaystest::EmptyInputShape(id));
  const std::string props = display.Run("xprop -id " + std::to_string(id));
  EXPECT_NE(props.find("_NET_WM_WINDOW_OPACITY(CARDINAL) = 4294967295"), std::string::npos)
      << props;
  EXPECT_NE(props.find("_VELNOR_EXCLUDE_FROM_CAPTURE(CARDINAL) = 1"), std::string::npos) << props;
  EXPECT_TRUE(log.Has("SharedAreaBorderLinux: create"));

  // The pen shows along the border's left edge, green; the window's inside is untouched.
  QImage shot;
  ASSERT_TRUE(ProcessEventsUntil([&] {
    shot = testsupport::ScreenShot();
    const QColor edge = shot.pixelColor(expected.left() + 1, expected.center().y());
    return edge.green() > 100 && edge.red() < 60 && edge.blue() < 60;
  }));
  testsupport::SaveScreenshot(shot,
                              compositor ? "shared-area-border-composited" : "shared-area-border");
  // Without a compositor only the pen's pixels belong to the window.
  EXPECT_EQ(border.mask().isEmpty(), compositor);

  // Moved by someone else: the border follows the frame without any new report.
  const QRect before = overlaystest::ServerGeometry(id);
  int32_t fromX = 0, fromY = 0, toX = 0, toY = 0;
  ASSERT_TRUE(ReadWindowFrameOrigin(handle, &fromX, &fromY));
  EXPECT_EQ(display.Status("xdotool windowmove " + std::to_string(handle) + " " +
                           std::to_string(window.left + 30) + " " +
                           std::to_string(window.top + 20)),
            0);
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return ReadWindowFrameOrigin(handle, &toX, &toY) && (toX != fromX || toY != fromY);
  }));
  EXPECT_TRUE(ProcessEventsUntil([&] {
    return overlaystest::ServerGeometry(id) == before.translated(toX - fromX, toY - fromY);
  })) << overlaystest::ServerGeometry(id).x()
      << "," << overlaystest::ServerGeometry(id).y() << " from " << before.x() << "," << before.y()
      << " by " << toX - fromX << "," << toY - fromY;

  // At rest under the border: not covered.
  EXPECT_FALSE(IsWindowOccluded(handle));

  border.SetSourceUnavailable(true);
  EXPECT_FALSE(border.isVisible());
}

// A shared window reported moving or covered: the pen turns orange; the next report of it at
// rest turns it green again.
TEST(SharedAreaBorderTest, OrangeWhileTheWindowMovesOrIsCovered) {
  testsupport::PrivateDisplay display;
  ASSERT_TRUE(display.Start({.windowManager = false, .exportDisplay = true}));
  App();
  DesktopGeometry geometry;
  ASSERT_TRUE(ReadDesktopGeometry(&geometry));
  SharableResourceDescription window;
  window.kind = ResourceKind::kWindow;
  window.handle = 1;
  window.screen_index = 0;
  window.left = 100;
  window.top = 100;
  window.width = 300;
  window.height = 200;
  window.is_covered = true;
  SharedAreaBorderLinux border;
  border.UpdateGeometry(geometry, window);
  border.SetGrabMode("Window");
  // (95, 95, 310, 210): the pen's outer four pixels; one inside them.
  const QPoint pen(96, 200);
  QColor seen;
  EXPECT_TRUE(ProcessEventsUntil([&] {
    seen = testsupport::ScreenShot().pixelColor(pen);
    return seen == QColor(255, 165, 0);
  })) << seen.name().toStdString();
  window.is_covered = false;
  border.UpdateGeometry(geometry, window);
  EXPECT_TRUE(ProcessEventsUntil([&] {
    seen = testsupport::ScreenShot().pixelColor(pen);
    return seen == QColor(0, 255, 0);
  })) << seen.name().toStdString();
  // Inside the gap and the shared content: the root beneath, untouched.
  EXPECT_EQ(testsupport::ScreenShot().pixelColor(100, 200), QColor(0, 0, 0));
}

// The primary monitor to the right of another: desktop pixels are root pixels minus its origin,
// and the border lands in root pixels around the window.
TEST(SharedAreaBorderTest, PrimaryMonitorAwayFromTheRootOrigin) {
  testsupport::PrivateDisplay display;
  ASSERT_TRUE(display.Start(
      {.monitors = {QRect(640, 0, 640, 800), QRect(0, 0, 640, 800)}, .exportDisplay = true}));
  App();
  sharingtest::TestWindows app;
  ASSERT_TRUE(app.Start({sharingtest::WindowSpec("normal", "Shared")}, display.Name()));
  DesktopGeometry geometry;
  ASSERT_TRUE(ReadDesktopGeometry(&geometry));
  WindowMovementTracker tracker;
  SharableResourceDescription window;
  bool minimised = false;
  ASSERT_TRUE(ReadWindowDescription(app.Handle(0), geometry, &tracker, &window, &minimised));
  ASSERT_GE(window.screen_index, 0);
  const SharableResourceDescription& screen = geometry.screens.at(window.screen_index);

  SharedAreaBorderLinux border;
  border.UpdateGeometry(geometry, window);
  border.SetGrabMode("Window");
  const QPoint origin(640, 0);
  const QRect expected = BorderWindowRect(
      QRect(screen.left, screen.top, screen.width, screen.height).translated(origin), 1,
      QRect(window.left, window.top, window.width, window.height).translated(origin));
  const uint32_t id = static_cast<uint32_t>(border.winId());
  EXPECT_TRUE(ProcessEventsUntil([&] { return overlaystest::ServerGeometry(id) == expected; }))
      << overlaystest::ServerGeometry(id).x() << " expected " << expected.x();
  // The frame's root position, seen by the server, lies inside the border.
  const QRect client = overlaystest::ServerGeometry(static_cast<uint32_t>(app.Handle(0)));
  EXPECT_TRUE(expected.contains(client)) << client.x() << "," << client.y();
}

INSTANTIATE_TEST_SUITE_P(Compositor, SharedAreaBorderOnServerTest, ::testing::Bool());

// An extra share gets its border from the factory the tray application installs: shown around
// the shared window while borders are on, gone with the share.
TEST(SharedAreaBorderTest, ExtraShareBorderFromTheFactory) {
  testsupport::PrivateDisplay display;
  ASSERT_TRUE(display.Start({.exportDisplay = true}));
  App();
  testsupport::RecordingPipe service{kServicePipe};
  std::map<std::string, std::unique_ptr<capturetest::CoreStandIn>> cores;
  std::mutex mutex;
  service.OnMessage([&](const Json::Value& message) {
    if (testsupport::TypeOf(message) != "prepare_extra_screen") return;
    const std::string id = message["data"]["share_id"].asString();
    auto core = std::make_unique<capturetest::CoreStandIn>(kGrabSegmentPrefix + id);
    ASSERT_TRUE(core->CreateSegment());
    std::lock_guard<std::mutex> lock(mutex);
    cores[id] = std::move(core);
  });
  service.SetReply("prepare_extra_screen", testsupport::StatusReply("ok"));
  service.Serve();
  sharingtest::TestWindows app;
  ASSERT_TRUE(app.Start({sharingtest::WindowSpec("normal", "Extra")}, display.Name(),
                        sharingtest::CopyOfTestProgram("Editor.EXE")));

  ExtraScreenGrabs* grabs = ExtraScreenGrabs::Instance();
  std::vector<SharedAreaBorderLinux*> made;
  grabs->SetBorderFactory([&made] {
    std::unique_ptr<ExtraShareBorder> border = MakeExtraShareBorder();
    made.push_back(static_cast<ExtraShareBorderLinux*>(border.get())->Border());
    return border;
  });
  grabs->SetShowSharedAreaBorder(true);
  ASSERT_TRUE(grabs->ToggleWindow(app.Handle(0)));
  ASSERT_EQ(made.size(), 1u);
  const std::string id = grabs->FindShareId(ResourceKind::kWindow, app.Handle(0));
  // The core asks for a frame: the grab reports the window's place, the border takes it.
  capturetest::CoreStandIn* core = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex);
    core = cores.at(id).get();
  }
  ASSERT_TRUE(core->Connect(kGrabberPipePrefix + id));
  EXPECT_EQ(core->Grab().ok, 1);
  SharableResourceDescription description;
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return grabs->GetDescription(id, &description) && made[0]->isVisible() &&
           made[0]->Placement().handle == app.Handle(0);
  }));
  const uint32_t border = static_cast<uint32_t>(made[0]->winId());
  const QRect expected =
      BorderWindowRect(QRect(0, 0, 1280, 800), 1,
                       QRect(description.left, description.top, description.width,
                             description.height));
  EXPECT_TRUE(ProcessEventsUntil([&] { return overlaystest::ServerGeometry(border) == expected; }));
  EXPECT_TRUE(overlaystest::OverrideRedirect(border));

  grabs->SetShowSharedAreaBorder(false);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !made[0]->isVisible(); }));
  testsupport::LogCapture log;
  grabs->StopAll();
  EXPECT_TRUE(ProcessEventsUntil([&] { return log.Has("SharedAreaBorderLinux: destroy"); }));
  grabs->SetBorderFactory({});
}

}  // namespace
