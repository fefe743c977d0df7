#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QSignalSpy>

#include "gui/app/config-manager.h"
#include "gui/overlays/annotation-overlay-linux.h"
#include "gui/overlays/annotation-widget.h"
#include "overlays-test-support.h"
#include "support/log-capture.h"
#include "support/process-events.h"

namespace {

using overlaystest::Report;

// 1920x1080 at ratio 1 beside a 1.5 screen whose logical geometry starts at (1920, 0).
const std::vector<LogicalScreen> kScreens = {{QRect(0, 0, 1920, 1080), 1},
                                             {QRect(1920, 0, 1920, 1080), 1.5}};

TEST(DesktopToLogicalTest, FirstScreenHoldingThePointConverts) {
  const struct {
    double x, y;
    bool found;
    double lx, ly, ratio;
  } cases[] = {
      {2220, 150, true, 2120, 100, 1.5},   // (300, 150) / 1.5 past the screen's corner
      {100, 50, true, 100, 50, 1},
      {1919, 1079, true, 1919, 1079, 1},
      {1920, 0, true, 1920, 0, 1.5},
      {1920 + 2879, 1619, true, 1920 + 1919, 1079, 1.5},  // the 1.5 screen spans 2880 x 1620
      {1920 + 2880, 0, false, 0, 0, 0},
      {2000, 1620, false, 0, 0, 0},
      {-1, 0, false, 0, 0, 0},
      {1920 + 2.9, 1.4, true, 1921, 0, 1.5},  // trunc(2) / 1.5 = 1.33, truncated
  };
  for (const auto& c : cases) {
    const LogicalPoint point = DesktopToLogicalOn(kScreens, c.x, c.y);
    EXPECT_EQ(point.found, c.found) << c.x << "," << c.y;
    EXPECT_DOUBLE_EQ(point.lx, c.lx) << c.x << "," << c.y;
    EXPECT_DOUBLE_EQ(point.ly, c.ly) << c.x << "," << c.y;
    EXPECT_DOUBLE_EQ(point.ratio, c.ratio) << c.x << "," << c.y;
  }
}

class AnnotationOverlayTest : public overlaystest::DisplayTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartDisplay({.monitors = {QRect(0, 0, 800, 600)}, .windowManager = false}));
    overlay_ = std::make_unique<AnnotationOverlayLinux>();
    QObject::connect(overlay_.get(), &AnnotationOverlay::DrawingOperationSignal,
                     [this](const QString& token, const QString& operation,
                            const QPointF& position, double width, const QColor& color) {
                       reports_.push_back({token, operation, position, width, color});
                     });
    Place(QRect(100, 50, 400, 200));
  }

  void Place(const QRect& rect) {
    SharableResourceDescription resource;
    resource.left = rect.x();
    resource.top = rect.y();
    resource.width = rect.width();
    resource.height = rect.height();
    overlay_->UpdateGeometry(DesktopGeometry(), resource);
  }

  std::unique_ptr<AnnotationOverlayLinux> overlay_;
  std::vector<Report> reports_;
};

TEST_F(AnnotationOverlayTest, PlacedOverTheResourceWithItsCanvases) {
  EXPECT_EQ(overlay_->geometry(), QRect(100, 50, 400, 200));
  overlay_->AddWidget("a", Qt::red);
  overlay_->Draw("a", 150, 60);
  ASSERT_NE(overlay_->Canvas("a"), nullptr);
  EXPECT_EQ(overlay_->Canvas("a")->size(), QSize(400, 200));
  Place(QRect(0, 0, 640, 480));
  EXPECT_EQ(overlay_->Canvas("a")->size(), QSize(640, 480));
  // A corner on no screen leaves an empty geometry.
  Place(QRect(900, 0, 100, 100));
  EXPECT_EQ(overlay_->geometry(), QRect(0, 0, 0, 0));
  EXPECT_EQ(overlay_->NormalizedPosition(QPointF(5, 5)), QPointF(0, 0));
}

// Every operation's report: token, operation, normalized position, width and colour.
TEST_F(AnnotationOverlayTest, ReportsOfEveryOperation) {
  overlay_->AddWidget("a", QColor(255, 0, 0));
  overlay_->AddWidget("0", QColor(0, 0, 255));
  overlay_->Draw("a", 300, 150);   // overlay-local (200, 100)
  overlay_->Erase("a", 200, 100);  // (100, 50)
  overlay_->StopDrawing("a");
  overlay_->EraseWholeDrawing("a");
  overlay_->EraseHostWholeDrawing();
  overlay_->RemoveWidget("a");
  overlay_->EraseAllDrawings();
  overlay_->Draw("0", 700, 590);  // on the screen, outside the overlay: still drawn
  overlay_->Draw("0", 900, 10);   // on no screen: dropped
  const QColor red(255, 0, 0), blue(0, 0, 255);
  const std::vector<Report> expected = {
      {"a", "draw", {0.5, 0.5}, 6, red},
      {"a", "erase", {0.25, 0.25}, 50, red},
      {"a", "stop", {0, 0}, 0, red},
      {"a", "clear", {0, 0}, 0, red},
      {"0", "clear", {0, 0}, 0, blue},
      {"a", "clear", {0, 0}, 0, QColor()},
      {"", "clear_all", {0, 0}, 0, QColor()},
      {"0", "draw", {600.0 / 400, 540.0 / 200}, 6, blue},
  };
  ASSERT_EQ(reports_.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(reports_[i].token, expected[i].token) << i;
    EXPECT_EQ(reports_[i].operation, expected[i].operation) << i;
    EXPECT_EQ(reports_[i].position, expected[i].position) << i;
    EXPECT_DOUBLE_EQ(reports_[i].width, expected[i].width) << i;
    EXPECT_EQ(reports_[i].color.isValid(), expected[i].color.isValid()) << i;
    if (expected[i].color.isValid()) {
      EXPECT_EQ(reports_[i].color, expected[i].color) << i;
    }
  }
  // The erase in the middle of the stroke goes on from its last point.
  EXPECT_EQ(overlay_->Canvas("a"), nullptr);
}

TEST_F(AnnotationOverlayTest, EraseAllWithoutCanvasesStillReportsOnce) {
  overlay_->EraseAllDrawings();
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].operation, "clear_all");
  EXPECT_TRUE(reports_[0].token.isEmpty());
}

// Operations without a canvas, or on a canvas deleted behind the overlay's back: a log line
// each, nothing reported, nothing changed.
TEST_F(AnnotationOverlayTest, MissingAndNullCanvasesAreLoggedNotReported) {
  testsupport::LogCapture log;
  overlay_->AddWidget("gone", Qt::green);
  overlay_->FadeAwayDrawings(false);
  overlay_->Draw("gone", 150, 60);
  reports_.clear();
  delete overlay_->Canvases().front();
  const struct {
    std::function<void(AnnotationOverlay&, const QString&)> call;
    int severity;
    std::string absent;
    std::string null;
  } cases[] = {
      {[](AnnotationOverlay& o, const QString& t) { o.Draw(t, 150, 60); }, kLogVerbose,
       "AnnotationOverlay: can't draw, user x has no widget",
       "AnnotationOverlay: can't draw, user gone widget is null"},
      {[](AnnotationOverlay& o, const QString& t) { o.Erase(t, 150, 60); }, kLogVerbose,
       "AnnotationOverlay: can't erase drawing, user x has no widget",
       "AnnotationOverlay: can't erase drawing, user gone widget is null"},
      {[](AnnotationOverlay& o, const QString& t) { o.EraseWholeDrawing(t); }, kLogVerbose,
       "AnnotationOverlay: can't erase whole drawing, user x has no widget",
       "AnnotationOverlay: can't erase whole drawing, user gone widget is null"},
      {[](AnnotationOverlay& o, const QString& t) { o.StopDrawing(t); }, kLogError,
       "AnnotationOverlay: StopDrawing user x has no widget",
       "AnnotationOverlay: StopDrawing user gone null widget"},
  };
  for (const auto& c : cases) {
    log.Clear();
    c.call(*overlay_, "x");
    c.call(*overlay_, "gone");
    EXPECT_EQ(log.At(c.severity), (std::vector<std::string>{c.absent, c.null}));
  }
  EXPECT_TRUE(reports_.empty());

  log.Clear();
  overlay_->RemoveWidget("x");
  EXPECT_EQ(log.At(kLogError),
            (std::vector<std::string>{"AnnotationOverlay: can't remove widget, user x has no widget"}));
  EXPECT_TRUE(reports_.empty());
  overlay_->RemoveWidget("gone");  // a null entry is removed and reported
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].operation, "clear");
  EXPECT_FALSE(reports_[0].color.isValid());
}

TEST_F(AnnotationOverlayTest, FadeAwayReachesEveryCanvasAndTheSettingIsRead) {
  Json::Value record(Json::objectValue);
  record["configuration_type"] = "drawing";
  record["configuration_key"] = "automatically_fade_away";
  record["configuration_value"] = false;
  ConfigManager::Instance()->ApplySetting(record);
  ASSERT_TRUE(overlay_->ReadFadeAwaySetting());
  EXPECT_FALSE(overlay_->FadeAway());
  overlay_->AddWidget("a", Qt::red);
  overlay_->AddWidget("b", Qt::blue);
  overlay_->Draw("a", 150, 60);
  overlay_->Draw("b", 150, 60);
  EXPECT_FALSE(overlay_->Canvas("a")->FadeAway());
  overlay_->FadeAwayDrawings(true);
  EXPECT_TRUE(overlay_->Canvas("a")->FadeAway());
  EXPECT_TRUE(overlay_->Canvas("b")->FadeAway());
  overlay_->AddWidget("c", Qt::green);
  overlay_->Draw("c", 150, 60);
  EXPECT_TRUE(overlay_->Canvas("c")->FadeAway());
}

// Main and extra share each keep their own canvas for one participant.
TEST_F(AnnotationOverlayTest, TwoOverlaysKeepTheirOwnCanvases) {
  AnnotationOverlayLinux extra;
  SharableResourceDescription resource;
  resource.left = 500;
  resource.top = 300;
  resource.width = 200;
  resource.height = 200;
  extra.UpdateGeometry(DesktopGeometry(), resource);
  overlay_->AddWidget("a", Qt::red);
  extra.AddWidget("a", Qt::red);
  overlay_->Draw("a", 150, 100);
  EXPECT_GT(overlaystest::Alpha(overlay_->Canvas("a")->Canvas(), 50, 50), 0);
  // Nothing was drawn on the extra share: it holds no canvas for the participant.
  EXPECT_TRUE(extra.HasParticipant("a"));
  EXPECT_EQ(extra.Canvas("a"), nullptr);
}

// The canvases of an overlay, counted among its children (a canvas let go may wait for the
// event loop to delete it).
int CanvasChildren(const AnnotationOverlay& overlay) {
  int count = 0;
  for (AnnotationWidget* child : overlay.findChildren<AnnotationWidget*>())
    count += !child->isHidden();
  return count;
}

// The canvas is deleted once the loop gets to it (a test runs no loop of its own).
bool Deleted(const QPointer<AnnotationWidget>& canvas) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return canvas.isNull();
}

// A participant holds a canvas from its first sample on, and only until its drawing is gone
// and nothing waits on it: after the fade's wipe, or once cleared with fade away off (at once,
// or when the stroke ends).
TEST_F(AnnotationOverlayTest, ACanvasLivesOnlyWhileItsDrawingDoes) {
  AnnotationWidget::SetTimeScaleForTesting(0.05);  // 100 ms pause, 5 ms steps
  const struct {
    const char* name;
    bool fade;
    std::function<void(AnnotationOverlay&)> stroke;
    std::function<void(AnnotationOverlay&)> end;
  } cases[] = {
      {"faded out", true,
       [](AnnotationOverlay& o) {
         o.Draw("a", 150, 60);
         o.Draw("a", 200, 60);
       },
       [](AnnotationOverlay&) {}},
      {"cleared", false,
       [](AnnotationOverlay& o) {
         o.Draw("a", 150, 60);
         o.StopDrawing("a");
       },
       [](AnnotationOverlay& o) { o.EraseWholeDrawing("a"); }},
      {"all cleared", false,
       [](AnnotationOverlay& o) {
         o.Draw("a", 150, 60);
         o.StopDrawing("a");
       },
       [](AnnotationOverlay& o) { o.EraseAllDrawings(); }},
      {"cleared while drawing", false,
       [](AnnotationOverlay& o) {
         o.Draw("a", 150, 60);
         o.EraseWholeDrawing("a");  // the stroke goes on: the canvas stays
       },
       [](AnnotationOverlay& o) {
         o.StopDrawing("a");  // closes the stroke with its last half segment
         o.EraseWholeDrawing("a");
       }},
      {"only erased", false, [](AnnotationOverlay& o) { o.Erase("a", 150, 60); },
       [](AnnotationOverlay& o) { o.StopDrawing("a"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    overlay_ = std::make_unique<AnnotationOverlayLinux>();
    Place(QRect(100, 50, 400, 200));
    overlay_->FadeAwayDrawings(c.fade);
    overlay_->AddWidget("a", Qt::red);
    overlay_->AddWidget("b", Qt::blue);
    EXPECT_EQ(overlay_->Canvas("a"), nullptr);
    EXPECT_EQ(overlay_->Canvas("b"), nullptr);
    EXPECT_EQ(CanvasChildren(*overlay_), 0);
    c.stroke(*overlay_);
    QPointer<AnnotationWidget> canvas = overlay_->Canvas("a");
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->size(), QSize(400, 200));
    EXPECT_EQ(overlay_->Canvas("b"), nullptr);
    EXPECT_EQ(CanvasChildren(*overlay_), 1);
    c.end(*overlay_);
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return Deleted(canvas); }));
    EXPECT_EQ(overlay_->Canvas("a"), nullptr);
    EXPECT_TRUE(overlay_->Canvases().empty());
    EXPECT_TRUE(overlay_->HasParticipant("a"));
    // The next sample makes a canvas again, the stroke starting anew.
    QSignalSpy started(overlay_.get(), &AnnotationOverlay::DrawStartedSignal);
    overlay_->Draw("a", 160, 70);
    ASSERT_NE(overlay_->Canvas("a"), nullptr);
    EXPECT_EQ(started.count(), 1);
    EXPECT_GT(overlaystest::Alpha(overlay_->Canvas("a")->Canvas(), 60, 20), 0);
  }
  AnnotationWidget::SetTimeScaleForTesting(1);
}

// A drawing that is still to fade keeps its canvas when cleared: the stop is still said.
TEST_F(AnnotationOverlayTest, AClearedDrawingStillStopsBeforeItsCanvasGoes) {
  AnnotationWidget::SetTimeScaleForTesting(0.05);
  overlay_->FadeAwayDrawings(true);
  overlay_->AddWidget("a", Qt::red);
  std::vector<std::string> order;
  QObject::connect(overlay_.get(), &AnnotationOverlay::DrawStoppedSignal,
                   [&] { order.push_back("stopped"); });
  overlay_->Draw("a", 150, 60);
  overlay_->EraseWholeDrawing("a");
  QPointer<AnnotationWidget> canvas = overlay_->Canvas("a");
  ASSERT_NE(canvas, nullptr);
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] {
    if (Deleted(canvas) && order.size() == 1) order.push_back("gone");
    return order.size() == 2;
  }));
  EXPECT_EQ(order, (std::vector<std::string>{"stopped", "gone"}));
  AnnotationWidget::SetTimeScaleForTesting(1);
}

// Shutdown leaves the window click-through and hidden, the host's drawing cleared and reported.
TEST_F(AnnotationOverlayTest, ShutdownClearsTheHostsDrawingAndHides) {
  overlay_->AddWidget("0", Qt::blue);
  overlay_->ShowOnCurrentResource();
  ASSERT_TRUE(overlay_->isVisible());
  overlay_->GrabInput(true);
  EXPECT_TRUE(overlay_->InputGrabbed());
  overlay_->Draw("0", 120, 60);
  reports_.clear();
  overlay_->Shutdown();
  EXPECT_FALSE(overlay_->InputGrabbed());
  EXPECT_FALSE(overlay_->isVisible());
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].token, "0");
  EXPECT_EQ(reports_[0].operation, "clear");
  EXPECT_EQ(overlaystest::Alpha(overlay_->Canvas("0")->Canvas(), 20, 10), 0);
}

}  // namespace

namespace {

// Two monitors, the primary at root (1920, 0) at scale 1, the other left of it at scale 1.5:
// desktop pixels start at the primary's corner, the 1.5 screen lies at negative desktop x.
class ScaledScreensTest : public overlaystest::DisplayTest {};

TEST_F(ScaledScreensTest, PlacesAndMapsThroughTheScreensScale) {
  qputenv("QT_SCREEN_SCALE_FACTORS", "M0=1;M1=1.5");
  ASSERT_TRUE(StartDisplay({.monitors = {QRect(1920, 0, 1280, 800), QRect(0, 0, 1920, 1080)},
                            .windowManager = false}));
  std::vector<std::string> screens;
  for (const LogicalScreen& s : ApplicationScreens()) {
    screens.push_back(std::to_string(s.geometry.x()) + "," + std::to_string(s.geometry.y()) +
                      " " + std::to_string(s.geometry.width()) + "x" +
                      std::to_string(s.geometry.height()) + "@" + std::to_string(s.ratio));
  }
  ASSERT_EQ(screens.size(), 2u);

  AnnotationOverlayLinux overlay;
  SharableResourceDescription resource;  // the 1.5 screen, in desktop pixels
  resource.left = -1920;
  resource.top = 0;
  resource.width = 1920;
  resource.height = 1080;
  overlay.UpdateGeometry(DesktopGeometry(), resource);
  EXPECT_EQ(overlay.geometry(), QRect(0, 0, 1280, 720)) << ::testing::PrintToString(screens);
  QPoint local;
  ASSERT_TRUE(overlay.MapFromDesktop(-1920 + 300, 150, &local));
  EXPECT_EQ(local, QPoint(200, 100));

  resource.left = 100;  // on the primary screen at scale 1
  resource.top = 50;
  resource.width = 640;
  resource.height = 480;
  overlay.UpdateGeometry(DesktopGeometry(), resource);
  EXPECT_EQ(overlay.geometry(), QRect(2020, 50, 640, 480));
  ASSERT_TRUE(overlay.MapFromDesktop(110, 60, &local));
  EXPECT_EQ(local, QPoint(10, 10));
  EXPECT_FALSE(overlay.MapFromDesktop(1280, 0, &local));  // right of every screen
}

}  // namespace
