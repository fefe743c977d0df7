#include "gui/toolkit/indicators.h"

#include <memory>

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPropertyAnimation>
#include <QTimer>

#include "gui/toolkit/color-manager.h"
#include "toolkit-test-support.h"

namespace {

using toolkittest::Palette;

using toolkittest::ProcessEventsUntil;
using toolkittest::Render;
using toolkittest::ResetScheme;

// ---- Badges ---------------------------------------------------------------------------------

class BadgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    toolkittest::App();
    NotificationBadgeWidget::InitBlinking();
  }
  void TearDown() override { NotificationBadgeWidget::ReleaseBlinking(); }
  static bool Shown(const NotificationBadgeWidget& badge) { return badge.Label()->isVisibleTo(&badge); }
};

TEST_F(BadgeTest, TheCountSetsTextSizeAndRadius) {
  const struct {
    int count;
    const char* text;
    int height;
  } kCases[] = {{5, "5", 14}, {99, "99", 14}, {100, "99+", 14}, {-1, "99+", 14}, {0, "", 6}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.count);
    NotificationBadgeWidget badge;
    badge.SetCount(c.count);
    EXPECT_EQ(badge.Label()->text(), c.text);
    EXPECT_EQ(badge.height(), c.height);
    EXPECT_EQ(badge.Label()->height(), c.height);
    const int width = c.count == 0 ? 6
                                   : std::max(14, QFontMetrics(badge.Label()->font())
                                                          .horizontalAdvance(c.text) + 8);
    EXPECT_EQ(badge.width(), width);
    EXPECT_EQ(badge.Label()->width(), width);
    EXPECT_TRUE(badge.Label()->styleSheet().contains(
        QString("border-radius: %1px").arg(c.height / 2)));
    EXPECT_TRUE(badge.Label()->styleSheet().contains(Palette(Critical).name()));
  }
}

// A list refills its rows' badges at every scroll and keystroke: a refill that leaves the
// look as it was re-styles nothing; one that changes the height (the radius) does, once.
TEST_F(BadgeTest, ARefillWithoutChangeSetsNoStyleSheet) {
  struct StyleChanges : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::StyleChange) ++count;
      return false;
    }
  };
  const struct {
    int before;
    int after;
    int changes;
  } kCases[] = {{5, 5, 0}, {5, 7, 0}, {0, 0, 0}, {3, 120, 0}, {0, 4, 1}, {4, 0, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.before << " -> " << c.after);
    NotificationBadgeWidget badge;
    badge.SetCount(c.before);
    badge.ShowSteady();
    badge.show();
    QCoreApplication::processEvents();
    StyleChanges changes;
    badge.Label()->installEventFilter(&changes);
    badge.SetCount(c.after);
    badge.ShowSteady();
    QCoreApplication::processEvents();
    EXPECT_EQ(changes.count, c.changes);
    EXPECT_TRUE(badge.Label()->styleSheet().contains(
        QString("border-radius: %1px").arg(badge.Label()->height() / 2)));
    badge.Label()->removeEventFilter(&changes);
  }
}

// All blinking dots follow one timer and one phase, whenever they started.
TEST_F(BadgeTest, DotsBlinkInPhaseOnTheSharedTimer) {
  QTimer* timer = NotificationBadgeWidget::BlinkTimer();
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->interval(), 1000);
  EXPECT_FALSE(timer->isActive());
  NotificationBadgeWidget first, second;
  first.StartBlinking();
  EXPECT_TRUE(timer->isActive());
  EXPECT_TRUE(Shown(first));  // at once, not after the first second

  NotificationBadgeWidget::BlinkStep();  // a tick
  EXPECT_FALSE(Shown(first));
  second.StartBlinking();  // joins at the next tick
  for (bool on : {true, false, true, false}) {
    NotificationBadgeWidget::BlinkStep();
    EXPECT_EQ(Shown(first), on);
    EXPECT_EQ(Shown(second), on);
  }
  first.StopBlinking();
  EXPECT_FALSE(Shown(first));
  EXPECT_TRUE(timer->isActive());
  second.StopBlinking();
  EXPECT_FALSE(timer->isActive());
}

// The same on the real timer: every tick flips both dots together.
TEST_F(BadgeTest, TheRealTimerFlipsBothDotsTogether) {
  NotificationBadgeWidget first, second;
  first.StartBlinking();
  second.StartBlinking();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !Shown(first); }, std::chrono::seconds(5)));
  EXPECT_FALSE(Shown(second));
  ASSERT_TRUE(ProcessEventsUntil([&] { return Shown(first); }, std::chrono::seconds(5)));
  EXPECT_TRUE(Shown(second));
}

TEST_F(BadgeTest, ANumberNeverBlinksAndSteadyLeavesTheList) {
  NotificationBadgeWidget badge;
  badge.SetCount(3);
  badge.StartBlinking();
  for (int i = 0; i < 3; ++i) {
    NotificationBadgeWidget::BlinkStep();
    EXPECT_TRUE(Shown(badge));
  }
  badge.SetCount(0);  // a blinking dot now
  NotificationBadgeWidget::BlinkStep();
  const bool first = Shown(badge);
  NotificationBadgeWidget::BlinkStep();
  EXPECT_NE(Shown(badge), first);
  EXPECT_EQ(badge.height(), 6);

  badge.ShowSteady();
  EXPECT_TRUE(Shown(badge));
  EXPECT_FALSE(NotificationBadgeWidget::BlinkTimer()->isActive());
  for (int i = 0; i < 2; ++i) {
    NotificationBadgeWidget::BlinkStep();
    EXPECT_TRUE(Shown(badge));
  }
}

TEST_F(BadgeTest, ADestroyedBadgeLeavesTheList) {
  auto* badge = new NotificationBadgeWidget();
  NotificationBadgeWidget other;
  badge->StartBlinking();
  other.StartBlinking();
  delete badge;
  NotificationBadgeWidget::BlinkStep();  // would touch the deleted badge
  other.StopBlinking();
  EXPECT_FALSE(NotificationBadgeWidget::BlinkTimer()->isActive());
}

// ---- Red dot --------------------------------------------------------------------------------

TEST(RedDotTest, ACircleFlushLeftAndCentredVertically) {
  toolkittest::App();
  RedDotLabel dot(8);
  dot.setText("not drawn");
  dot.resize(30, 20);
  const QImage image = Render(&dot);
  const QColor background = image.pixelColor(29, 0);
  EXPECT_NE(background, QColor("#e5484d"));
  EXPECT_EQ(image.pixelColor(4, 10), QColor("#e5484d"));  // the centre
  EXPECT_EQ(image.pixelColor(4, 4), background);          // above it
  EXPECT_EQ(image.pixelColor(20, 10), background);        // right of it: no text
}

// ---- Progress bar ---------------------------------------------------------------------------

TEST(ProgressBarTest, TheHighlightRunsOnlyWhileVisibleWithProgress) {
  toolkittest::App();
  QWidget window;
  auto* bar = new ProgressBarWidget(&window);
  bar->resize(200, 8);
  QPropertyAnimation* shimmer = bar->ShimmerAnimation();
  EXPECT_EQ(shimmer->duration(), 2200);
  EXPECT_EQ(shimmer->loopCount(), -1);
  EXPECT_EQ(shimmer->endValue().toDouble(), 1.6);
  const auto running = [&] { return shimmer->state() == QAbstractAnimation::Running; };
  bar->SetProgress(30, 100);
  EXPECT_FALSE(running());  // not visible yet
  ASSERT_TRUE(toolkittest::WaitExposed(&window));
  EXPECT_TRUE(running());
  bar->SetProgress(30, 0);
  EXPECT_FALSE(running());
  bar->SetProgress(30, 100);
  EXPECT_TRUE(running());
  bar->hide();
  EXPECT_FALSE(running());
  bar->show();
  EXPECT_TRUE(running());
  bar->SetProgress(0, 100);
  EXPECT_FALSE(running());
}

// Pixels of the fill and of the band at fixed shimmer positions.
TEST(ProgressBarTest, FillAndBandFollowValueAndShimmer) {
  toolkittest::App();
  ResetScheme(ColorManager::kLight);
  ProgressBarWidget bar;
  bar.resize(200, 10);
  const QColor accent = Palette(Accent);
  const QColor track = Palette(Border);

  bar.SetProgress(5, 0);  // maximum 0: the track only
  EXPECT_EQ(Render(&bar).pixelColor(100, 5), track);

  bar.SetProgress(200, 100);  // over the maximum: the whole track filled
  bar.SetShimmer(1.3);        // the band outside the fill
  EXPECT_EQ(Render(&bar).pixelColor(195, 5), accent);

  // Fill 50 px: the band is 24 px wide; at shimmer 0.5 its centre is (24 + 50) × 0.5 − 12 = 25.
  bar.SetProgress(25, 100);
  bar.SetShimmer(0.5);
  QImage image = Render(&bar);
  const QColor centre = image.pixelColor(25, 5);
  EXPECT_GT(centre.red(), accent.red());  // lightened by white
  EXPECT_EQ(image.pixelColor(45, 5), accent);  // beyond the band's 12 px half width
  EXPECT_EQ(image.pixelColor(100, 5), track);  // the band stays clipped to the fill
  // Fill 160 px: the band is 0.35 × 160 = 56 px; at shimmer 0.5 its centre is 80.
  bar.SetProgress(80, 100);
  image = Render(&bar);
  EXPECT_GT(image.pixelColor(80, 5).red(), accent.red());
  EXPECT_GT(image.pixelColor(100, 5).red(), accent.red());  // within 28 px of the centre
  EXPECT_EQ(image.pixelColor(112, 5), accent);
  // Shimmer 0: the band sits wholly left of the fill.
  bar.SetShimmer(0.0);
  EXPECT_EQ(Render(&bar).pixelColor(5, 5), accent);
}

// ---- Spinner --------------------------------------------------------------------------------

// A window out of sight repaints nothing: the ring turns only while started and on screen. On a
// display of the test's own: the full-screen cover would take the shared display's focus.
class SpinnerOnScreenTest : public toolkittest::OwnDisplayTest {};

TEST_F(SpinnerOnScreenTest, PausesWhileHiddenMinimisedOrCovered) {
  if (IsSkipped() || HasFatalFailure()) return;
  QWidget window;
  window.resize(120, 120);
  auto* spinner = new SpinnerWidget(&window);
  spinner->setGeometry(30, 30, 60, 60);
  QPropertyAnimation* rotation = spinner->Rotation();
  const auto turning = [&] { return rotation->state() == QAbstractAnimation::Running; };
  spinner->Start();
  EXPECT_FALSE(turning());
  window.show();
  ASSERT_TRUE(toolkittest::WaitExposed(&window));
  EXPECT_TRUE(turning());

  QWidget cover;
  cover.setWindowTitle("cover");
  cover.showFullScreen();
  EXPECT_TRUE(ProcessEventsUntil([&] { return !turning(); })) << "covered";
  cover.hide();
  EXPECT_TRUE(ProcessEventsUntil(turning)) << "uncovered";

  window.showMinimized();
  EXPECT_TRUE(ProcessEventsUntil([&] { return !turning(); })) << "minimised";
  window.showNormal();
  EXPECT_TRUE(ProcessEventsUntil(turning)) << "restored";

  window.hide();
  EXPECT_FALSE(turning());
  spinner->Stop();
  window.show();
  ASSERT_TRUE(toolkittest::WaitExposed(&window));
  EXPECT_EQ(rotation->state(), QAbstractAnimation::Stopped);
}

TEST(SpinnerTest, TurnsBetweenStartAndStopAndTakesTheSchemesColours) {
  toolkittest::App();
  ResetScheme(ColorManager::kLight);
  QWidget window;
  auto* spinner = new SpinnerWidget(&window);
  spinner->resize(36, 36);
  QPropertyAnimation* rotation = spinner->Rotation();
  EXPECT_EQ(rotation->duration(), 900);
  EXPECT_EQ(rotation->state(), QAbstractAnimation::Stopped);
  EXPECT_FALSE(window.isVisible());
  spinner->Start();
  EXPECT_FALSE(window.isVisible());  // starting shows nothing
  window.show();
  ASSERT_TRUE(toolkittest::WaitExposed(&window));
  ASSERT_TRUE(ProcessEventsUntil([&] { return spinner->Angle() > 0; }));
  spinner->Stop();
  const double kept = spinner->Angle();
  EXPECT_GT(kept, 0);

  // The arc runs over the top at angle 0; the track is everywhere else on the ring.
  spinner->SetAngle(0);
  for (int scheme : {ColorManager::kLight, ColorManager::kDark}) {
    SCOPED_TRACE(scheme);
    ResetScheme(scheme);
    const QImage image = Render(spinner);
    EXPECT_EQ(image.pixelColor(18, 2), Palette(SpinnerArc));    // top of the ring
    EXPECT_EQ(image.pixelColor(18, 33), Palette(SpinnerTrack)); // bottom of the ring
    EXPECT_EQ(image.pixelColor(18, 18), image.pixelColor(0, 0));  // the hole: background
  }
  spinner->SetAngle(180);  // the arc now at the bottom
  const QImage turned = Render(spinner);
  EXPECT_EQ(turned.pixelColor(18, 33), Palette(SpinnerArc));
  ResetScheme(ColorManager::kLight);
}

// ---- Sparkline ------------------------------------------------------------------------------

// The row (in a column clear of other strokes) where the line is most opaque.
int LineRow(const QImage& image, int x) {
  int best = -1, alpha = -1;
  for (int y = 0; y < image.height(); ++y) {
    if (image.pixelColor(x, y).alpha() > alpha) alpha = image.pixelColor(x, y).alpha(), best = y;
  }
  return best;
}

class SparklineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    toolkittest::App();
    spark_ = std::make_unique<SparklineWidget>();
    spark_->resize(100, 54);
    spark_->SetColors(QColor(0, 0, 255), QColor(0, 255, 0));
  }
  std::unique_ptr<SparklineWidget> spark_;
};

// The chart spans rows 2 to 53; a value v is drawn at 53 − 51 × min(c, v) / c.
TEST_F(SparklineTest, TheScaleSetsTheLinesHeight) {
  EXPECT_EQ(spark_->height(), 54);
  const struct {
    std::vector<double> samples;
    double ceiling;
    int row;  // the line's centre is row + 0.5
  } kCases[] = {
      {{10}, 0, 10},          // automatic scale 12: five sixths of the height
      {{0, 5, 10}, 0, 10},    // the same at the right end
      {{10}, 20, 27},         // half the height
      {{2, 2, 2, 2}, 12, 44}, // one sixth
      {{5, 5}, 6, 10},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.row);
    spark_->SetSamples(c.samples, c.ceiling);
    const QImage image = Render(spark_.get());
    EXPECT_EQ(LineRow(image, 99), c.row);
    EXPECT_GT(image.pixelColor(99, c.row).alpha(), 200);
    EXPECT_LT(image.pixelColor(99, c.row).red(), 5);
    // The area below the line in the line's colour at alpha 0.14; nothing above it.
    const QColor area = image.pixelColor(99, (c.row + 52) / 2 + 1);
    EXPECT_NEAR(area.alpha(), 36, 2);
    EXPECT_NEAR(area.blue(), 255, 8);
    EXPECT_EQ(image.pixelColor(99, c.row - 3).alpha(), 0);
  }
  // One sample: flat across the full width.
  spark_->SetSamples({10}, 0);
  const QImage flat = Render(spark_.get());
  EXPECT_EQ(LineRow(flat, 0), 10);
  EXPECT_EQ(LineRow(flat, 50), 10);
}

TEST_F(SparklineTest, BaselineAlwaysAndThresholdsOnlyBelowTheScale) {
  const QColor amber(255, 160, 0);
  const QColor red(200, 0, 0);
  spark_->SetThresholds({{6, amber}, {20, red}});
  spark_->SetSamples({}, 12);
  QImage image = Render(spark_.get());
  EXPECT_EQ(image.pixelColor(50, 53).green(), 255);  // the baseline without samples
  EXPECT_GT(image.pixelColor(50, 53).alpha(), 0);
  EXPECT_EQ(image.pixelColor(1, 27).alpha(), 0);     // no samples: no thresholds either

  spark_->SetSamples({2}, 12);  // the line at row 44, clear of the threshold
  image = Render(spark_.get());
  // 6 of 12: row 27, dashed 3 on and 3 off; 20 is above the scale and not drawn.
  EXPECT_EQ(image.pixelColor(1, 27), amber);
  EXPECT_EQ(image.pixelColor(4, 27).alpha(), 0);
  EXPECT_EQ(image.pixelColor(7, 27), amber);
  for (int y = 0; y < 27; ++y) EXPECT_EQ(image.pixelColor(1, y).alpha(), 0) << y;
  EXPECT_EQ(LineRow(image, 99), 44);
}

}  // namespace
