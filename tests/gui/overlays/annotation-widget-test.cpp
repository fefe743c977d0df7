#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "gui/overlays/annotation-widget.h"
#include "overlays-test-support.h"
#include "support/process-events.h"

namespace {

using overlaystest::Alpha;

TEST(AnnotationWidgetWidthTest, WidthFollowsTheDistanceBetweenSamples) {
  const struct {
    double distance;
    double width;
  } cases[] = {{0, 6}, {-4, 6}, {15, 4.25}, {30, 2.5}, {100, 2.5}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(AnnotationWidget::WidthForDistance(c.distance), c.width) << c.distance;
}

class AnnotationWidgetTest : public overlaystest::DisplayTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartDisplay({.windowManager = false}));
    window_ = std::make_unique<QWidget>();
    window_->resize(400, 300);
    canvas_ = new AnnotationWidget("p1", QColor(255, 0, 0), false, window_.get());
    canvas_->setFixedSize(400, 300);
  }
  void TearDown() override { AnnotationWidget::SetTimeScaleForTesting(1); }

  std::unique_ptr<QWidget> window_;
  AnnotationWidget* canvas_ = nullptr;
};

// The first sample draws a round dot of the tool's diameter at the sample itself.
TEST_F(AnnotationWidgetTest, FirstSampleIsADotOfTheToolsWidth) {
  QSignalSpy started(canvas_, &AnnotationWidget::DrawStartedSignal);
  const AnnotationWidget::StrokePoint pen = canvas_->Draw(QPoint(100, 100));
  EXPECT_EQ(pen.position, QPointF(100, 100));
  EXPECT_DOUBLE_EQ(pen.width, 6);
  EXPECT_EQ(started.count(), 1);
  EXPECT_EQ(canvas_->Canvas().pixel(100, 100), qRgba(255, 0, 0, 255));
  EXPECT_EQ(Alpha(canvas_->Canvas(), 105, 100), 0);  // radius 3
  canvas_->EndStroke();

  canvas_->Draw(QPoint(200, 150));
  canvas_->EndStroke();
  const AnnotationWidget::StrokePoint eraser = canvas_->Erase(QPoint(220, 150));
  EXPECT_EQ(eraser.position, QPointF(220, 150));
  EXPECT_DOUBLE_EQ(eraser.width, 50);
  EXPECT_EQ(Alpha(canvas_->Canvas(), 200, 150), 0);  // within the eraser's 25 pixels
  EXPECT_EQ(started.count(), 3);
}

// Smoothing 0.4 of the distance and 0.3 of the width gap per sample.
TEST_F(AnnotationWidgetTest, PositionAndWidthAreSmoothed) {
  canvas_->Draw(QPoint(100, 100));
  const struct {
    QPoint sample;
    QPointF position;
    double width;
  } steps[] = {
      {{200, 100}, {140, 100}, 4.95},                    // 100 pixels: 6 + (2.5 - 6) * 0.3
      {{200, 100}, {164, 100}, 4.95 + (6 - 4.95) * 0.3},  // at rest: back towards 6
      {{200, 100}, {178.4, 100}, 5.265 + (6 - 5.265) * 0.3},
  };
  for (const auto& step : steps) {
    const AnnotationWidget::StrokePoint point = canvas_->Draw(step.sample);
    EXPECT_NEAR(point.position.x(), step.position.x(), 1e-9);
    EXPECT_NEAR(point.position.y(), step.position.y(), 1e-9);
    EXPECT_NEAR(point.width, step.width, 1e-9);
  }
}

// The pen's open half segment is closed in the pen's colour before the eraser goes on from
// the last stroke point.
TEST_F(AnnotationWidgetTest, ToolChangeClosesThePenPartFirst) {
  canvas_->Draw(QPoint(50, 50));
  canvas_->Draw(QPoint(150, 50));  // control point (90, 50), open from the midpoint (70, 50)
  EXPECT_EQ(Alpha(canvas_->Canvas(), 85, 50), 0);
  std::vector<std::pair<QRect, bool>> changes;
  QObject::connect(canvas_, &AnnotationWidget::CanvasChangedSignal,
                   [&](const QRect& area, bool added) { changes.emplace_back(area, added); });
  const AnnotationWidget::StrokePoint eraser = canvas_->Erase(QPoint(300, 200));
  EXPECT_DOUBLE_EQ(eraser.width, 50);
  EXPECT_EQ(eraser.position, QPointF(300, 200));
  ASSERT_EQ(changes.size(), 2u);
  // The straight pen segment (70, 50) to (90, 50), grown by its width 4.95.
  EXPECT_TRUE(changes[0].second);
  EXPECT_TRUE(changes[0].first.contains(QRect(70, 50, 20, 1)));
  EXPECT_LT(changes[0].first.width(), 40);
  // Then the eraser from (90, 50) towards the midpoint (195, 125).
  EXPECT_FALSE(changes[1].second);
  EXPECT_TRUE(changes[1].first.contains(QRect(90, 50, 105, 75)));
  EXPECT_EQ(canvas_->Canvas().pixel(60, 50), qRgba(255, 0, 0, 255));  // 30 from the eraser
  EXPECT_EQ(Alpha(canvas_->Canvas(), 85, 50), 0);
}

// Clear wipes but keeps the stroke; a new size discards the drawing, the same size keeps it.
TEST_F(AnnotationWidgetTest, ClearAndResize) {
  QSignalSpy started(canvas_, &AnnotationWidget::DrawStartedSignal);
  canvas_->Draw(QPoint(100, 100));
  canvas_->Draw(QPoint(120, 100));
  canvas_->Clear();
  EXPECT_EQ(Alpha(canvas_->Canvas(), 100, 100), 0);
  canvas_->Draw(QPoint(140, 100));
  EXPECT_EQ(started.count(), 1);  // the stroke went on
  EXPECT_GT(Alpha(canvas_->Canvas(), 115, 100), 0);

  canvas_->setFixedSize(400, 300);
  EXPECT_GT(Alpha(canvas_->Canvas(), 115, 100), 0);
  canvas_->setFixedSize(401, 300);
  EXPECT_EQ(canvas_->Canvas().size(), QSize(401, 300));
  EXPECT_EQ(Alpha(canvas_->Canvas(), 115, 100), 0);
}

// Twenty single-precision steps of 0.05 reach zero: the wipe comes at the twentieth.
TEST(AnnotationWidgetFadeStepsTest, TwentyStepsReachZero) {
  float opacity = 1.0f;
  int steps = 0;
  while (opacity > 0.0f) {
    opacity = opacity - 0.05f;
    ++steps;
  }
  EXPECT_EQ(steps, 20);
}

// Fade on: stopped after the pause, wiped after the steps; fade off: never stopped. The
// canvas without fade is checked once the other has been wiped, so the order is the proof.
TEST_F(AnnotationWidgetTest, FadeThenWipeAndNoFadeWhenOff) {
  AnnotationWidget::SetTimeScaleForTesting(0.05);  // 100 ms pause, 5 ms steps
  auto* fading = new AnnotationWidget("p2", QColor(0, 0, 255), true, window_.get());
  fading->setFixedSize(400, 300);
  std::vector<std::string> order;
  QObject::connect(fading, &AnnotationWidget::DrawStoppedSignal,
                   [&] { order.push_back("stopped"); });
  QSignalSpy keptStopped(canvas_, &AnnotationWidget::DrawStoppedSignal);
  canvas_->Draw(QPoint(10, 10));
  fading->Draw(QPoint(10, 10));
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] {
    if (Alpha(fading->Canvas(), 10, 10) == 0 && order.size() == 1) order.push_back("wiped");
    return order.size() == 2;
  }));
  EXPECT_EQ(order, (std::vector<std::string>{"stopped", "wiped"}));
  EXPECT_LE(fading->Opacity(), 0.0f);
  EXPECT_EQ(keptStopped.count(), 0);
  EXPECT_EQ(canvas_->Opacity(), 1.0f);
  EXPECT_EQ(Alpha(canvas_->Canvas(), 10, 10), 255);

  // A sample while fading starts a new stroke at full opacity.
  AnnotationWidget::SetTimeScaleForTesting(0.5);
  auto* again = new AnnotationWidget("p3", QColor(0, 255, 0), true, window_.get());
  again->setFixedSize(400, 300);
  QSignalSpy started(again, &AnnotationWidget::DrawStartedSignal);
  QSignalSpy stopped(again, &AnnotationWidget::DrawStoppedSignal);
  again->Draw(QPoint(20, 20));
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return again->Opacity() < 1.0f; }));
  again->Draw(QPoint(30, 20));
  EXPECT_EQ(again->Opacity(), 1.0f);
  EXPECT_EQ(started.count(), 2);
  EXPECT_GT(Alpha(again->Canvas(), 20, 20), 0);

  // Off while fading: full opacity at once.
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return again->Opacity() < 1.0f; }));
  again->SetFadeAway(false);
  EXPECT_EQ(again->Opacity(), 1.0f);
}

// Fade switched on later makes an existing drawing fade; switching it on again while on does
// not restart the pause (the first canvas still stops before one drawn after it).
TEST_F(AnnotationWidgetTest, FadeSwitchedOnLaterAndNotRestarted) {
  AnnotationWidget::SetTimeScaleForTesting(0.05);
  auto* first = new AnnotationWidget("a", QColor(0, 0, 255), true, window_.get());
  auto* second = new AnnotationWidget("b", QColor(0, 0, 255), true, window_.get());
  first->setFixedSize(400, 300);
  second->setFixedSize(400, 300);
  std::vector<std::string> order;
  for (AnnotationWidget* w : {first, second, canvas_})
    QObject::connect(w, &AnnotationWidget::DrawStoppedSignal,
                     [&order](const QString& token) { order.push_back(token.toStdString()); });
  canvas_->Draw(QPoint(5, 5));  // fade off so far
  first->Draw(QPoint(5, 5));
  second->Draw(QPoint(5, 5));
  first->SetFadeAway(true);
  canvas_->SetFadeAway(true);  // starts its pause now, after the other two
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "p1"}));
}

}  // namespace
