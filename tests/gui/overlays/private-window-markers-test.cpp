#include <algorithm>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QMenu>

#include "gui/capture/grab-manager.h"
#include "gui/capture/local-mouse-shape-observer-linux.h"
#include "gui/capture/private-apps.h"
#include "gui/overlays/private-window-markers.h"
#include "overlays-test-support.h"
#include "support/capture-test-support.h"
#include "support/log-capture.h"
#include "support/private-display.h"
#include "support/process-events.h"
#include "support/test-windows.h"

namespace {

using overlaystest::App;
using testsupport::ProcessEventsUntil;

TEST(PrivateWindowMarkersTest, BadgePositionTable) {
  struct Case {
    QRect rect;
    QSize badge;
    std::optional<int> availableBottom;
    QPoint expected;
  };
  const std::vector<Case> cases = {
      // Straddling the lower edge, 12 pixels in from the right.
      {{100, 100, 800, 600}, {80, 24}, 1079, {807, 687}},
      // The lower edge 10 pixels above the taskbar: inside the window, 12 above its edge.
      {{100, 100, 800, 600}, {80, 24}, 709, {807, 663}},
      // Just fitting stays.
      {{100, 100, 800, 600}, {80, 24}, 711, {807, 687}},
      // No screen under the centre: the first rule.
      {{100, 100, 800, 600}, {80, 24}, std::nullopt, {807, 687}},
      // Odd height: h / 2 truncates.
      {{0, 0, 300, 200}, {75, 25}, 1079, {212, 187}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrivateWindowMarkers::BadgePosition(c.rect, c.badge, c.availableBottom), c.expected)
        << c.availableBottom.value_or(-1);
  }
}

TEST(PrivateWindowMarkersTest, DesktopToLogicalTable) {
  const std::vector<PrivateWindowMarkers::ScreenInfo> screens = {
      {{0, 0, 1920, 1080}, 1.0}, {{1920, 0, 1920, 1080}, 1.5}};
  struct Case {
    QRect desktop;
    QRect expected;
  };
  const std::vector<Case> cases = {
      {{100, 100, 800, 600}, {100, 100, 800, 600}},
      // On the second screen, whose desktop rectangle is (1920, 0, 2880, 1620).
      {{2020, 151, 801, 600}, {1986, 100, 534, 400}},
      // Its centre lies beyond every screen: unchanged.
      {{5000, 100, 100, 100}, {5000, 100, 100, 100}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrivateWindowMarkers::WindowRectToLogical(c.desktop, screens), c.expected)
        << c.desktop.x();
  }
}

// With the primary monitor away from the root's origin the outline still lands on the window:
// the list's desktop pixels are turned into root pixels.
TEST(PrivateWindowMarkersTest, OutlineOnTheWindowWithThePrimaryMonitorShifted) {
  testsupport::PrivateDisplay display;
  ASSERT_TRUE(display.Start(
      {.monitors = {QRect(640, 0, 640, 800), QRect(0, 0, 640, 800)}, .exportDisplay = true}));
  App();
  sharingtest::TestWindows secret;
  ASSERT_TRUE(secret.Start({sharingtest::WindowSpec("normal", "Secret")}, display.Name(),
                           sharingtest::CopyOfTestProgram("Vault.EXE")));
  PrivateAppsRegistry::Instance().SetPrivateAppIds({"vault.exe"});
  PrivateWindowMarkers markers;
  Json::Value status;
  status["in_call_state"] = "in_call_state_host";
  markers.InCallStatusChanged(status);
  markers.GrabberModeChanged(GrabMode::kDesktop);
  ASSERT_EQ(markers.Markers().size(), 1u);
  const uint32_t outline =
      static_cast<uint32_t>(markers.Markers().begin()->second.outline->winId());
  const QRect client = overlaystest::ServerGeometry(static_cast<uint32_t>(secret.Handle(0)));
  ASSERT_FALSE(client.isEmpty());
  EXPECT_TRUE(ProcessEventsUntil([&] {
    return overlaystest::ServerGeometry(outline).contains(client);
  })) << overlaystest::ServerGeometry(outline).x()
      << " client " << client.x();
  PrivateAppsRegistry::Instance().SetPrivateAppIds({});
}

// The root's children, top first, as xwininfo prints them.
std::vector<uint32_t> RootChildrenTopFirst(const testsupport::PrivateDisplay& display) {
  std::istringstream lines(display.Run("xwininfo -root -tree"));
  std::vector<uint32_t> ids;
  std::string line;
  while (std::getline(lines, line)) {
    // Direct children are indented by five spaces, deeper ones by more.
    if (line.rfind("     0x", 0) != 0) continue;
    ids.push_back(static_cast<uint32_t>(std::stoul(line.substr(5), nullptr, 16)));
  }
  return ids;
}

struct MarkersFixture : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(display.Start({.exportDisplay = true}));
    App();
    ASSERT_TRUE(other.Start({sharingtest::WindowSpec("normal", "Other")}, display.Name(),
                            sharingtest::CopyOfTestProgram("Editor.EXE")));
    ASSERT_TRUE(secret.Start({sharingtest::WindowSpec("normal", "Secret")}, display.Name(),
                             sharingtest::CopyOfTestProgram("Vault.EXE")));
    PrivateAppsRegistry::Instance().SetPrivateAppIds({"vault.exe"});
  }
  void TearDown() override {
    PrivateAppsRegistry::Instance().SetPrivateAppIds({});
    PrivateAppsRegistry::Instance().ClearRevealed();
  }
  static Json::Value InCall(const char* state) {
    Json::Value status;
    status["in_call_state"] = state;
    return status;
  }
  // Outline then badge directly above the window's frame, in the server's stacking order.
  bool StackedDirectlyAbove(const PrivateWindowMarkers::Pair& pair, int64_t window) {
    std::shared_ptr<X11Connection> x = X11Connection::Shared();
    const xcb_window_t frame = TopLevelAncestor(*x, static_cast<xcb_window_t>(window));
    const std::vector<uint32_t> top = RootChildrenTopFirst(display);
    for (size_t i = 0; i + 2 < top.size(); ++i) {
      if (top[i + 2] == frame) {
        return top[i + 1] == pair.outline->winId() && top[i] == pair.badge->winId();
      }
    }
    return false;
  }

  testsupport::PrivateDisplay display;
  sharingtest::TestWindows other, secret;
};

TEST_F(MarkersFixture, OnlyWhileSharingInACall) {
  testsupport::LogCapture log;
  PrivateWindowMarkers markers;
  markers.GrabberModeChanged(GrabMode::kDesktop);
  EXPECT_TRUE(markers.Markers().empty());
  markers.InCallStatusChanged(InCall("in_call_state_none"));
  EXPECT_TRUE(markers.Markers().empty());
  markers.InCallStatusChanged(InCall("in_call_state_native_client"));
  ASSERT_EQ(markers.Markers().size(), 1u);
  EXPECT_EQ(markers.Markers().begin()->first, secret.Handle(0));
  markers.InCallStatusChanged(Json::Value());  // no state: not in a call
  EXPECT_TRUE(markers.Markers().empty());
  EXPECT_FALSE(markers.Active());
  markers.InCallStatusChanged(InCall("in_call_state_host"));
  EXPECT_EQ(markers.Markers().size(), 1u);
  markers.GrabberModeChanged(GrabMode::kNone);
  EXPECT_TRUE(markers.Markers().empty());
  markers.GrabberModeChanged(kGrabModeUnknown);
  EXPECT_TRUE(markers.Markers().empty());
  EXPECT_EQ(log.Count("PrivateWindowBadge: destroy"), 2);
}

// Refresh requests (the hooks') queue one refresh while active, however many arrive before the
// loop turns; none while inactive.
TEST_F(MarkersFixture, RequestsBeforeTheLoopTurnsGiveOneRefresh) {
  PrivateWindowMarkers markers;
  markers.RequestRefresh();
  QCoreApplication::sendPostedEvents(&markers, QEvent::MetaCall);
  EXPECT_EQ(markers.RefreshCount(), 0);
  markers.GrabberModeChanged(GrabMode::kScreenArea);
  markers.InCallStatusChanged(InCall("in_call_state_host"));
  EXPECT_EQ(markers.RefreshCount(), 1);  // at once on activation
  markers.RequestRefresh();
  markers.RequestRefresh();
  // Only the queued calls, not the 250 ms timer.
  QCoreApplication::sendPostedEvents(&markers, QEvent::MetaCall);
  EXPECT_EQ(markers.RefreshCount(), 2);
  markers.RequestRefresh();
  QCoreApplication::sendPostedEvents(&markers, QEvent::MetaCall);
  EXPECT_EQ(markers.RefreshCount(), 3);
  // Stopped before the queued call runs: it does nothing.
  markers.RequestRefresh();
  markers.GrabberModeChanged(GrabMode::kNone);
  QCoreApplication::sendPostedEvents(&markers, QEvent::MetaCall);
  EXPECT_EQ(markers.RefreshCount(), 3);
}

// Outline and badge sit right above the private window, are override-redirect and out of
// capture; the outline lets clicks through, the badge takes them and its menu reveals the
// application.
TEST_F(MarkersFixture, OutlineAndBadgeAboveTheWindowAndTheBadgeMenu) {
  PrivateWindowMarkers markers;
  markers.GrabberModeChanged(GrabMode::kDesktop);
  markers.InCallStatusChanged(InCall("in_call_state_host"));
  ASSERT_EQ(markers.Markers().size(), 1u);
  const PrivateWindowMarkers::Pair pair = markers.Markers().begin()->second;
  const uint32_t outline = static_cast<uint32_t>(pair.outline->winId());
  const uint32_t badge = static_cast<uint32_t>(pair.badge->winId());
  EXPECT_TRUE(ProcessEventsUntil([&] { return StackedDirectlyAbove(pair, secret.Handle(0)); }))
      << display.Run("xwininfo -root -tree");

  PrivateWindowList list;
  ASSERT_EQ(list.Records().size(), 1u);
  const PrivateWindowRecord& record = list.Records()[0];
  const QRect frame(record.x, record.y, record.width, record.height);
  EXPECT_TRUE(ProcessEventsUntil([&] {
    return overlaystest::ServerGeometry(outline) == frame &&
           overlaystest::ServerGeometry(badge).topLeft() ==
               PrivateWindowMarkers::BadgePosition(frame, pair.badge->size(), 799);
  }));
  EXPECT_TRUE(overlaystest::OverrideRedirect(outline));
  EXPECT_TRUE(overlaystest::OverrideRedirect(badge));
  EXPECT_TRUE(overlaystest::EmptyInputShape(outline));
  EXPECT_FALSE(overlaystest::EmptyInputShape(badge));
  for (uint32_t id : {outline, badge}) {
    const std::string props = display.Run("xprop -id " + std::to_string(id));
    EXPECT_NE(props.find("_VELNOR_EXCLUDE_FROM_CAPTURE(CARDINAL) = 1"), std::string::npos)
        << props;
    EXPECT_NE(props.find("_NET_WM_WINDOW_OPACITY(CARDINAL) = 4294967295"), std::string::npos)
        << props;
  }
  EXPECT_TRUE(pair.badge->Hidden());
  EXPECT_EQ(pair.badge->Text(), QString("Hidden \u25BE"));

  // The badge's red pill, left of its text, on the screen.
  QImage shot;
  const QRect badgeOnScreen = overlaystest::ServerGeometry(badge);
  EXPECT_TRUE(ProcessEventsUntil([&] {
    shot = testsupport::ScreenShot();
    const QColor fill = shot.pixelColor(badgeOnScreen.left() + 8, badgeOnScreen.center().y());
    return fill.red() > 150 && fill.green() < 100;
  })) << shot.pixelColor(badgeOnScreen.left() + 8, badgeOnScreen.center().y()).name().toStdString();
  testsupport::SaveScreenshot(shot, "private-window-marker");

  // A real click on the badge opens its menu; choosing its one item reveals the application.
  const QRect badgeRect = overlaystest::ServerGeometry(badge);
  ASSERT_EQ(display.Status("xdotool mousemove " + std::to_string(badgeRect.center().x()) + " " +
                           std::to_string(badgeRect.center().y()) + " click 1"),
            0);
  QMenu* menu = nullptr;
  ASSERT_TRUE(ProcessEventsUntil([&] {
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return menu != nullptr && menu->isVisible();
  }));
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->actions()[0]->text(), QString("Show to participants"));
  const QRect item = menu->actionGeometry(menu->actions()[0]);
  const QPoint at = menu->mapToGlobal(item.center());
  ASSERT_EQ(display.Status("xdotool mousemove " + std::to_string(at.x()) + " " +
                           std::to_string(at.y()) + " click 1"),
            0);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !pair.badge->Hidden(); }));
  EXPECT_TRUE(PrivateAppsRegistry::Instance().IsRevealed("vault.exe"));
  EXPECT_FALSE(pair.outline->Hidden());
  EXPECT_EQ(pair.badge->Text(), QString("Visible \u25BE"));
}

// Another window brought over the private one covers its outline and badge too; once the
// private window is raised again they follow it on top.
TEST_F(MarkersFixture, MarkersFollowTheWindowInTheStackingOrder) {
  PrivateWindowMarkers markers;
  markers.GrabberModeChanged(GrabMode::kDesktop);
  markers.InCallStatusChanged(InCall("in_call_state_host"));
  ASSERT_EQ(markers.Markers().size(), 1u);
  const PrivateWindowMarkers::Pair pair = markers.Markers().begin()->second;
  ASSERT_TRUE(ProcessEventsUntil([&] { return StackedDirectlyAbove(pair, secret.Handle(0)); }));
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  const xcb_window_t otherFrame = TopLevelAncestor(*x, static_cast<xcb_window_t>(other.Handle(0)));
  for (int64_t raised : {other.Handle(0), secret.Handle(0)}) {
    ASSERT_EQ(display.Status("wmctrl -i -a " + std::to_string(raised)), 0);
    EXPECT_TRUE(ProcessEventsUntil([&] {
      if (!StackedDirectlyAbove(pair, secret.Handle(0))) return false;
      const std::vector<uint32_t> top = RootChildrenTopFirst(display);
      const auto otherAt = std::find(top.begin(), top.end(), otherFrame);
      const auto badgeAt = std::find(top.begin(), top.end(), pair.badge->winId());
      return raised == other.Handle(0) ? otherAt < badgeAt : badgeAt < otherAt;
    })) << display.Run("xwininfo -root -tree");
  }
}

// Sharing a private window itself drops its pair at the next refresh; the other private
// window keeps its own. Without a grab manager no window counts as shared.
TEST_F(MarkersFixture, TheSharedWindowKeepsNoPair) {
  sharingtest::TestWindows second;
  ASSERT_TRUE(second.Start({sharingtest::WindowSpec("normal", "Second")}, display.Name(),
                           sharingtest::CopyOfTestProgram("vault.exe")));
  PrivateAppsRegistry::Instance().SetRevealed("vault.exe", true);
  PrivateWindowMarkers markers;
  markers.InCallStatusChanged(InCall("in_call_state_host"));
  markers.GrabberModeChanged(GrabMode::kWindow);
  EXPECT_EQ(markers.Markers().size(), 2u);

  capturetest::CoreStandIn core(kGrabSegment);
  ASSERT_TRUE(core.CreateSegment());
  GrabManager manager;
  ASSERT_TRUE(manager.Init(nullptr, GrabMode::kWindow, secret.Handle(0), kGrabSegment));
  manager.Start(kGrabberPipe, {.unlocked = true, .verbose = true});
  ASSERT_EQ(manager.GetSharedWindowIndex(), secret.Handle(0));
  markers.SetGrabManager(&manager);
  markers.Refresh();
  ASSERT_EQ(markers.Markers().size(), 1u);
  EXPECT_EQ(markers.Markers().begin()->first, second.Handle(0));
  markers.GrabberModeChanged(GrabMode::kDesktop);
  markers.Refresh();
  EXPECT_EQ(markers.Markers().size(), 2u);
  manager.Stop();
  manager.ReleaseGrabber();
}

// The local cursor observer reports the standard arrow over the private window and the real
// shape elsewhere, whether or not the window's outline (ours, click-through) lies over it.
TEST_F(MarkersFixture, TheCursorObserverShowsTheArrowOverThePrivateWindowUnderItsOutline) {
  display.Run("xdotool windowmove --sync " + std::to_string(secret.Handle(0)) + " 100 100");
  display.Run("xdotool windowmove --sync " + std::to_string(other.Handle(0)) + " 600 100");
  const QPoint overSecret = capturetest::FrameOfWindow(display, secret.Handle(0)).center();
  const QPoint overOther = capturetest::FrameOfWindow(display, other.Handle(0)).center();

  std::mutex mutex;
  std::vector<QImage> shapes;
  LocalMouseShapeObserverLinux observer;
  ASSERT_TRUE(observer.Init());
  QObject::connect(&observer, &LocalMouseShapeObserver::UpdateLocalMouseCursorSignal, &observer,
                   [&](const MouseCursor& cursor, int) {
                     std::lock_guard<std::mutex> lock(mutex);
                     shapes.push_back(cursor.image);
                   },
                   Qt::DirectConnection);
  const auto count = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return shapes.size();
  };
  display.Run("xdotool mousemove " + std::to_string(overOther.x()) + " " +
              std::to_string(overOther.y()));
  ASSERT_TRUE(observer.Start());
  ASSERT_TRUE(ProcessEventsUntil([&] { return count() == 1; }));

  QPoint offset;
  const QImage arrow = cursorshape::CropToOpaqueBounds(cursorshape::StandardArrow(), &offset);
  PrivateWindowMarkers markers;
  struct Row {
    const char* name;
    bool outline;
    QPoint at;
    bool expectArrow;
  };
  // Each row changes the shape, so each gives one report.
  for (const Row& row : {Row{"private window", false, overSecret, true},
                         Row{"other window", false, overOther, false},
                         Row{"private window under its outline", true, overSecret, true},
                         Row{"other window beside the outline", true, overOther, false}}) {
    SCOPED_TRACE(row.name);
    if (row.outline && markers.Markers().empty()) {
      markers.GrabberModeChanged(GrabMode::kDesktop);
      markers.InCallStatusChanged(InCall("in_call_state_host"));
      ASSERT_EQ(markers.Markers().size(), 1u);
      const PrivateWindowMarkers::Pair pair = markers.Markers().begin()->second;
      ASSERT_TRUE(ProcessEventsUntil([&] {
        return StackedDirectlyAbove(pair, secret.Handle(0)) &&
               overlaystest::ServerGeometry(static_cast<uint32_t>(pair.outline->winId()))
                   .contains(overSecret);
      }));
    }
    const size_t before = count();
    display.Run("xdotool mousemove " + std::to_string(row.at.x()) + " " +
                std::to_string(row.at.y()));
    ASSERT_TRUE(ProcessEventsUntil([&] { return count() > before; }));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(shapes.back() == arrow, row.expectArrow);
  }
  observer.Stop();
}

}  // namespace
