// Click ripples: where they land on screens of two ratios, their pictures, their timeline
// through pauses, the cap on a flood, and their end with the manager.
#include <gtest/gtest.h>

#include <QScreen>

#include "gui/overlays/spotlight-widget-linux.h"
#include "gui/overlays/spotlight-widget-manager.h"
#include "gui/toolkit/color-manager.h"
#include "overlays-test-support.h"
#include "support/log-capture.h"

namespace {

using testsupport::ProcessEventsUntil;

class SpotlightTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(overlaystest::StartTwoMonitors(display_));
    QObject::connect(&manager_, &SpotlightWidgetManager::SpotlightWidgetAddedSignal,
                     [this](WId window, const QString& token) {
                       events_ << QString("added %1 count %2")
                                      .arg(token)
                                      .arg(manager_.CountSpotlights(token));
                       windows_ << window;
                     });
    QObject::connect(&manager_, &SpotlightWidgetManager::SpotlightWidgetRemovedSignal,
                     [this](WId window, const QString& token) {
                       events_ << QString("removed %1 count %2")
                                      .arg(token)
                                      .arg(manager_.CountSpotlights(token));
                       removed_ << window;
                     });
  }
  void ClearFlags() {
    manager_.SetHiddenByGrabberMode(false);
    manager_.SetPaused(false);
    manager_.SetMiceHiddenFromOS(false);
  }
  bool WaitForRemoved(int count) {
    return ProcessEventsUntil([&] { return removed_.size() >= count; },
                              std::chrono::seconds(15));
  }

  testsupport::PrivateDisplay display_;
  // Before the manager: its end still reports the ripples left.
  QStringList events_;
  QList<WId> windows_;
  QList<WId> removed_;
  SpotlightWidgetManager manager_;
};

// Desktop pixels to the logical point of the screen holding them: the second screen starts at
// (1920, 0) and shows 1920 × 1080 pixels at ratio 1.5 (1280 × 720 logical).
TEST_F(SpotlightTest, DesktopToLogical) {
  struct Case {
    double x, y;
    bool found;
    double lx, ly, ratio;
  };
  for (const Case& c : {
           Case{0, 0, true, 0, 0, 1},
           Case{1919.9, 1079.5, true, 1919, 1079, 1},
           Case{1920, 0, true, 1920, 0, 1.5},
           Case{2220, 150, true, 2120, 100, 1.5},
           Case{2220.7, 150.9, true, 2120, 100, 1.5},
           Case{3839, 1079, true, 3199, 719, 1.5},
           Case{3840, 0, false, 0, 0, 1},
           Case{-1, 10, false, 0, 0, 1},
           Case{10, 1080, false, 0, 0, 1},
       }) {
    const SpotlightWidgetManager::Logical point = SpotlightWidgetManager::DesktopToLogical(c.x, c.y);
    EXPECT_EQ(point.found, c.found) << c.x << "," << c.y;
    if (!c.found) continue;
    EXPECT_EQ(point.x, c.lx) << c.x << "," << c.y;
    EXPECT_EQ(point.y, c.ly) << c.x << "," << c.y;
    EXPECT_EQ(point.ratio, c.ratio) << c.x << "," << c.y;
  }
}

// The ripple's window: 36 × 36 logical centred on the click, 54 × 54 pictures at ratio 1.5; the
// button's colour; unknown buttons and points off every screen make nothing.
TEST_F(SpotlightTest, RippleWindowAndPictures) {
  testsupport::LogCapture log;
  ClearFlags();
  manager_.AddSpotlight("p", 2, 100, 100);
  manager_.AddSpotlight("p", 1, 5000, 100);
  EXPECT_TRUE(manager_.Spotlights().isEmpty());
  EXPECT_TRUE(events_.isEmpty());
  EXPECT_TRUE(log.Has(
      "SpotlightWidgetManager: could not add spotlight widget, button is unknown 2",
      kLogVerbose));

  manager_.AddSpotlight("p", 3, 2220, 150);
  ASSERT_EQ(manager_.Spotlights().size(), 1);
  SpotlightWidget* ripple = manager_.Spotlights().front();
  EXPECT_EQ(ripple->geometry(), QRect(2102, 82, 36, 36));
  EXPECT_EQ(ripple->Button(), "right");
  // 36 logical pixels at ratio 1.5 from (2102, 82) logical: (2193, 123) in root pixels.
  EXPECT_TRUE(ProcessEventsUntil([&] {
    return overlaystest::XwininfoTopLeft(display_, ripple->winId()) == QPoint(2193, 123);
  }));

  for (int frame = 0; frame < 4; ++frame) {
    const QImage right = SpotlightWidget::RenderClickRipple(true, frame, 1.5);
    EXPECT_EQ(right.size(), QSize(54, 54));
    EXPECT_EQ(right.devicePixelRatio(), 1.5);
  }
  EXPECT_EQ(SpotlightWidget::RenderClickRipple(false, 0, 1.0).size(), QSize(36, 36));
  EXPECT_EQ(SpotlightWidget::RenderClickRipple(false, 0, 1.25).size(), QSize(45, 45));
  // Frame 0 is a ring of radius 9.1, 6 wide: (18 + 9, 18) lies on it, the centre does not.
  const QColor critical(ColorManager::Instance()->Color(PaletteColor::Critical));
  const QColor accent(ColorManager::Instance()->Color(PaletteColor::Accent));
  const QImage right = SpotlightWidget::RenderClickRipple(true, 0, 1.0);
  const QImage left = SpotlightWidget::RenderClickRipple(false, 0, 1.0);
  EXPECT_EQ(right.pixelColor(27, 18).rgb(), critical.rgb());
  EXPECT_EQ(left.pixelColor(27, 18).rgb(), accent.rgb());
  EXPECT_EQ(left.pixelColor(18, 18).alpha(), 0);
  // Frame 3's outer ring (radius 16.1) at full strength.
  EXPECT_EQ(SpotlightWidget::RenderClickRipple(false, 3, 1.0).pixelColor(34, 18).rgb(),
            accent.rgb());
}

// Two clicks of one participant: added twice (count 1 then 2), removed twice (1 then 0); the
// windows shown while they play and gone after.
TEST_F(SpotlightTest, RipplesAddedThenRemoved) {
  ClearFlags();
  manager_.AddSpotlight("p", 1, 200, 200);
  ASSERT_EQ(manager_.Spotlights().size(), 1);
  SpotlightWidget* first = manager_.Spotlights().front();
  EXPECT_TRUE(first->isVisible());
  ASSERT_TRUE(ProcessEventsUntil([&] { return first->Frame() >= 1; }));
  manager_.AddSpotlight("p", 3, 260, 200);
  ASSERT_TRUE(WaitForRemoved(2));
  EXPECT_EQ(events_, QStringList({"added p count 1", "added p count 2", "removed p count 1",
                                  "removed p count 0"}));
  EXPECT_EQ(removed_, windows_);
  EXPECT_TRUE(manager_.Spotlights().isEmpty());
  EXPECT_TRUE(ProcessEventsUntil([&] {
    return overlaystest::XwininfoTopLeft(display_, windows_[0]) == QPoint(-100000, -100000);
  }));
}

// Paused in mid-play: the window goes at once, the timeline runs on and the ripple still ends.
// One made while hidden never shows and ends too.
TEST_F(SpotlightTest, HiddenRipplesStillEnd) {
  ClearFlags();
  manager_.AddSpotlight("p", 1, 200, 200);
  SpotlightWidget* ripple = manager_.Spotlights().front();
  ASSERT_TRUE(ProcessEventsUntil([&] { return ripple->Frame() == 4; }));
  ASSERT_TRUE(removed_.isEmpty());
  manager_.SetPaused(true);
  EXPECT_FALSE(ripple->isVisible());
  manager_.SetPaused(true);
  manager_.AddSpotlight("q", 3, 400, 200);
  SpotlightWidget* hidden = manager_.Spotlights().back();
  EXPECT_FALSE(hidden->isVisible());
  EXPECT_EQ(hidden->Frame(), 0);
  ASSERT_TRUE(WaitForRemoved(2));
  EXPECT_EQ(events_, QStringList({"added p count 1", "added q count 1", "removed p count 0",
                                  "removed q count 0"}));
}

// A flood: eight live ripples per participant and 32 in all; the rest are dropped and logged.
TEST_F(SpotlightTest, FloodCapped) {
  testsupport::LogCapture log;
  for (int click = 0; click < 10; ++click) manager_.AddSpotlight("a", 1, 100 + click, 100);
  EXPECT_EQ(manager_.CountSpotlights("a"), 8);
  EXPECT_EQ(log.CountPrefix("SpotlightWidgetManager: click dropped"), 2);
  for (const char* token : {"b", "c", "d", "e"}) {
    for (int click = 0; click < 8; ++click) manager_.AddSpotlight(token, 3, 300, 300);
  }
  EXPECT_EQ(manager_.Spotlights().size(), SpotlightWidgetManager::kMaximumLive);
  EXPECT_EQ(manager_.CountSpotlights("e"), 0);
  EXPECT_EQ(log.CountPrefix("SpotlightWidgetManager: click dropped"), 10);
  EXPECT_TRUE(log.Has("SpotlightWidgetManager: click dropped, 0 ripples of this participant and "
                      "32 in all still play"));
  // Once they have ended, clicks are taken again.
  ASSERT_TRUE(WaitForRemoved(32));
  manager_.AddSpotlight("e", 1, 300, 300);
  EXPECT_EQ(manager_.CountSpotlights("e"), 1);
}

// The manager's end takes its live ripples, reporting each first.
TEST(SpotlightManagerLifeTest, LiveRipplesReportedAndDeleted) {
  testsupport::PrivateDisplay display;
  ASSERT_TRUE(overlaystest::StartTwoMonitors(display));
  QStringList seen;
  {
    SpotlightWidgetManager manager;
    QObject::connect(&manager, &SpotlightWidgetManager::SpotlightWidgetRemovedSignal,
                     [&](WId, const QString& token) { seen << token; });
    manager.AddSpotlight("a", 1, 10, 10);
    manager.AddSpotlight("b", 3, 20, 10);
  }
  EXPECT_EQ(seen, QStringList({"a", "b"}));
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

}  // namespace
