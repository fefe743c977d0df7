// The cursor overlay on a test clock: labels that fade after their cursor stops, ripples that
// play and expire, strokes built from drawing operations and their fade, the scale from the
// remote width, and pictures of it all in both colour schemes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>

#include "gui/toolkit/color-manager.h"
#include "gui/viewer/cursor-overlay.h"
#include "support/widget-app.h"

namespace {

using testsupport::App;

RemoteCursor Cursor(const char* token, double x, double y, const char* name = "") {
  RemoteCursor cursor;
  cursor.token = token;
  cursor.x = x;
  cursor.y = y;
  cursor.name = name;
  cursor.color = QColor("#e0457b");
  return cursor;
}

DrawingPoint Point(const char* token, const char* op, double x = 0, double y = 0,
                   double width = 0, QColor color = QColor()) {
  return DrawingPoint{token, op, x, y, width, color};
}

class CursorOverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    parent_ = std::make_unique<QWidget>();
    parent_->resize(800, 600);
    overlay_ = new CursorOverlay(parent_.get());
    overlay_->SetClock([this] { return now_; });
  }
  // A paint at the test clock's time: the ageing runs there.
  void Paint() { overlay_->grab(); }

  std::unique_ptr<QWidget> parent_;
  CursorOverlay* overlay_ = nullptr;
  qint64 now_ = 10000;
};

TEST_F(CursorOverlayTest, LabelsFadeAfterTheirCursorStops) {
  overlay_->SetNamesMode("display_cursors");
  overlay_->SetCursors({Cursor("a", 0.5, 0.5, "Ann"), Cursor("b", 0.2, 0.2, "Bo")});
  EXPECT_TRUE(overlay_->RepaintTimerActive());
  struct Step {
    qint64 at;
    double a;
  };
  for (const Step& step : {Step{0, 1}, Step{1000, 1}, Step{1250, 0.5}, Step{1500, 0}}) {
    now_ = 10000 + step.at;
    EXPECT_DOUBLE_EQ(overlay_->LabelOpacity("a"), step.a) << step.at;
  }
  // The same place again (within the fuzzy tolerance) keeps the time; b moves and starts over.
  now_ = 11250;
  overlay_->SetCursors({Cursor("a", 0.5 * (1 + 1e-15), 0.5, "Ann"), Cursor("b", 0.3, 0.2, "Bo")});
  EXPECT_DOUBLE_EQ(overlay_->LabelOpacity("a"), 0.5);
  EXPECT_DOUBLE_EQ(overlay_->LabelOpacity("b"), 1);
  // a leaves the list and comes back at the same place: a fresh label.
  overlay_->SetCursors({Cursor("b", 0.3, 0.2, "Bo")});
  now_ = 11300;
  overlay_->SetCursors({Cursor("a", 0.5, 0.5, "Ann"), Cursor("b", 0.3, 0.2, "Bo")});
  EXPECT_DOUBLE_EQ(overlay_->LabelOpacity("a"), 1);
  // Labels settled: the paint stops the timer.
  now_ = 13000;
  Paint();
  EXPECT_FALSE(overlay_->RepaintTimerActive());
}

TEST_F(CursorOverlayTest, NamesModes) {
  overlay_->SetCursors({Cursor("a", 0.5, 0.5, "Ann")});
  overlay_->SetNamesMode("always_display_cursors");
  now_ += 60000;
  EXPECT_DOUBLE_EQ(overlay_->LabelOpacity("a"), 1);
  Paint();  // one paint; nothing fades
  EXPECT_FALSE(overlay_->RepaintTimerActive());
  overlay_->SetNamesMode("always_hide_cursors");
  overlay_->SetCursors({Cursor("a", 0.6, 0.5, "Ann")});
  EXPECT_DOUBLE_EQ(overlay_->LabelOpacity("a"), 0);
}

TEST_F(CursorOverlayTest, EmptyCursorLists) {
  overlay_->SetCursors({});
  EXPECT_FALSE(overlay_->RepaintTimerActive());
  overlay_->SetCursors({Cursor("a", 0.5, 0.5)});
  EXPECT_TRUE(overlay_->RepaintTimerActive());
  overlay_->SetCursors({});
  EXPECT_FALSE(overlay_->RepaintTimerActive());
  // With a drawing left the timer keeps running.
  overlay_->SetCursors({Cursor("a", 0.5, 0.5)});
  overlay_->SetDrawing({Point("a", "draw", 0.1, 0.1)}, true);
  overlay_->SetCursors({});
  EXPECT_TRUE(overlay_->RepaintTimerActive());
}

// A ripple shows four different frames 50 ms apart, holds the last and expires after 1199 ms.
TEST_F(CursorOverlayTest, RipplesPlayAndExpire) {
  overlay_->AddSpotlights({});
  EXPECT_FALSE(overlay_->RepaintTimerActive());
  overlay_->AddSpotlights({RemoteSpotlight{0.5, 0.5, false}, RemoteSpotlight{1.5, 0.5, true}});
  EXPECT_TRUE(overlay_->RepaintTimerActive());
  const QRect around(400 - 20, 300 - 20, 40, 40);
  std::vector<QImage> frames;
  for (qint64 at : {0, 49, 50, 100, 150, 1199}) {
    now_ = 10000 + at;
    frames.push_back(overlay_->grab().toImage().copy(around));
  }
  EXPECT_EQ(frames[0], frames[1]);
  EXPECT_NE(frames[1], frames[2]);
  EXPECT_NE(frames[2], frames[3]);
  EXPECT_NE(frames[3], frames[4]);
  EXPECT_EQ(frames[4], frames[5]);
  EXPECT_EQ(overlay_->SpotlightCount(), 2);  // the one outside is kept, not drawn
  now_ = 11200;
  Paint();
  EXPECT_EQ(overlay_->SpotlightCount(), 0);
  EXPECT_FALSE(overlay_->RepaintTimerActive());
}

std::string Describe(const std::vector<CursorOverlay::DrawingStroke>& strokes) {
  std::string text;
  for (const CursorOverlay::DrawingStroke& stroke : strokes) {
    text += stroke.eraser ? "erase" : "draw";
    text += stroke.startsWithDot ? "." : "";
    for (int i = 0; i < stroke.points.size(); ++i) {
      text += " " + QString::number(stroke.points[i].x()).toStdString() + "," +
              QString::number(stroke.points[i].y()).toStdString() + "w" +
              QString::number(stroke.widths[i]).toStdString();
    }
    text += ";";
  }
  return text;
}

TEST_F(CursorOverlayTest, StrokesFromOperations) {
  struct Case {
    const char* name;
    std::vector<DrawingPoint> points;
    std::string strokes;
  };
  const std::vector<Case> cases = {
      {"default widths", {Point("a", "draw", .1, .1), Point("a", "stop"),
                          Point("a", "erase", .2, .2, -1)},
       "draw. 0.1,0.1w5;erase. 0.2,0.2w50;"},
      {"draw then erase without stop goes on from the last point",
       {Point("a", "draw", .1, .1, 20), Point("a", "draw", .2, .1, 20),
        Point("a", "erase", .3, .1)},
       "draw. 0.1,0.1w20 0.2,0.1w20;erase 0.2,0.1w50 0.3,0.1w50;"},
      {"stop starts a stroke with a dot",
       {Point("a", "draw", .1, .1), Point("a", "stop"), Point("a", "draw", .5, .5, 0)},
       "draw. 0.1,0.1w5;draw. 0.5,0.5w5;"},
      {"unknown ops and empty tokens are skipped",
       {Point("a", "draw", .1, .1), Point("", "draw", .9, .9), Point("a", "paint", .8, .8),
        Point("a", "clear", 0, 0), Point("a", "draw", .4, .4), Point("zz", "clear")},
       "draw. 0.4,0.4w5;"},
      {"clear_all whatever its token",
       {Point("a", "draw", .1, .1), Point("b", "draw", .2, .2), Point("", "clear_all"),
        Point("a", "draw", .3, .3)},
       "draw. 0.3,0.3w5;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CursorOverlay overlay(parent_.get());
    overlay.SetClock([this] { return now_; });
    overlay.SetDrawing(c.points, true);
    EXPECT_EQ(Describe(overlay.Strokes("a")), c.strokes);
  }
  // The layer keeps the last valid colour; an invalid one changes nothing.
  overlay_->SetDrawing({Point("c", "draw", .1, .1, 0, Qt::red), Point("c", "draw", .2, .2)},
                       true);
  EXPECT_EQ(overlay_->LayerTokens(), QStringList{"c"});
}

TEST_F(CursorOverlayTest, DrawingsFadeAndGo) {
  overlay_->SetDrawing({Point("a", "draw", .1, .1)}, true);
  struct Step {
    qint64 at;
    double opacity;
  };
  for (const Step& step : {Step{0, 1}, Step{2000, 1}, Step{3000, 0.5}, Step{3999, 0.0005}}) {
    now_ = 10000 + step.at;
    EXPECT_NEAR(overlay_->LayerOpacity("a"), step.opacity, 1e-9) << step.at;
  }
  // Idle for 2000 ms: the next point starts a new stroke even without "stop".
  now_ = 12000;
  Paint();
  EXPECT_FALSE(overlay_->LayerOpen("a"));
  overlay_->SetDrawing({Point("a", "draw", .2, .2)}, true);
  EXPECT_EQ(Describe(overlay_->Strokes("a")), "draw. 0.1,0.1w5;draw. 0.2,0.2w5;");
  EXPECT_DOUBLE_EQ(overlay_->LayerOpacity("a"), 1);
  now_ = 16000;
  Paint();
  EXPECT_TRUE(overlay_->LayerTokens().isEmpty());
  EXPECT_FALSE(overlay_->RepaintTimerActive());
}

TEST_F(CursorOverlayTest, WithoutFadingDrawingsStay) {
  overlay_->SetDrawing({Point("a", "draw", .1, .1)}, false);
  overlay_->SetCursors({Cursor("b", 0.5, 0.5, "Bo")});
  now_ += 100000;
  Paint();
  EXPECT_EQ(overlay_->LayerTokens(), QStringList{"a"});
  EXPECT_DOUBLE_EQ(overlay_->LayerOpacity("a"), 1);
  // Labels and ripples settled: the timer stops though the drawing stays.
  EXPECT_FALSE(overlay_->RepaintTimerActive());
  // Turning fading on restarts the fade from full opacity.
  overlay_->SetDrawing({}, true);
  now_ += 2500;
  EXPECT_DOUBLE_EQ(overlay_->LayerOpacity("a"), 0.75);
  overlay_->SetDrawing({Point("a", "clear")}, true);
  EXPECT_TRUE(overlay_->LayerTokens().isEmpty());
}

TEST_F(CursorOverlayTest, ScaleAndFrame) {
  EXPECT_EQ(overlay_->EffectiveFrame(), QRect(0, 0, 800, 600));
  EXPECT_DOUBLE_EQ(overlay_->OverlayScale(), 1);  // no remote width
  overlay_->SetFrameRect(QRect(0, 59, 800, 450));
  overlay_->SetRemoteWidth(1600);
  EXPECT_DOUBLE_EQ(overlay_->OverlayScale(), 0.5);
  overlay_->SetRemoteWidth(1);  // a peer's tiny width
  EXPECT_DOUBLE_EQ(overlay_->OverlayScale(), 32);
  overlay_->SetRemoteWidth(1e9);
  EXPECT_DOUBLE_EQ(overlay_->OverlayScale(), 1.0 / 32);
  overlay_->SetRemoteWidth(-5);
  EXPECT_DOUBLE_EQ(overlay_->OverlayScale(), 1);
  // Without a frame rect the overlay follows its parent.
  overlay_->SetFrameRect(QRect());
  parent_->show();
  parent_->resize(1000, 700);
  EXPECT_EQ(overlay_->geometry(), QRect(0, 0, 1000, 700));
  EXPECT_EQ(overlay_->EffectiveFrame(), QRect(0, 0, 1000, 700));
}

// Pictures are cached per colour and render scale, 64 of each kind at most.
TEST_F(CursorOverlayTest, PictureCachesKeep64) {
  std::vector<RemoteCursor> cursors;
  for (int i = 0; i < 100; ++i) {
    RemoteCursor cursor = Cursor("t", 0.01 * i, 0.5);
    cursor.token = QString::number(i);
    cursor.color = QColor::fromRgb(i, 0, 0);
    cursors.push_back(cursor);
  }
  overlay_->SetCursors(cursors);
  Paint();
  EXPECT_EQ(overlay_->IconCacheSize(), 64);
  overlay_->SetCursors({});
  overlay_->AddSpotlights({{0.2, 0.5, false}, {0.4, 0.5, true}});
  for (int step = 1; step <= 40; ++step) {
    overlay_->SetRemoteWidth(800.0 * 4 / (step + 4));  // a new render scale each time
    Paint();
  }
  EXPECT_EQ(overlay_->RippleCacheSize(), 64);
}

// A drawing follows the frame: the same stroke lands at the same fraction of the picture.
TEST_F(CursorOverlayTest, DrawingFollowsTheFrame) {
  overlay_->SetDrawing({Point("a", "draw", .5, .5, 20, QColor(0, 0, 255))}, false);
  overlay_->SetRemoteWidth(800);
  for (const QRect& frame : {QRect(0, 0, 800, 600), QRect(100, 150, 400, 300)}) {
    overlay_->SetFrameRect(frame);
    const QImage picture = overlay_->grab().toImage();
    const QPoint centre = frame.center() + QPoint(1, 1);
    EXPECT_EQ(picture.pixelColor(centre), QColor(0, 0, 255)) << frame.x();
    EXPECT_EQ(qAlpha(picture.pixel(centre + QPoint(0, frame.height() / 4))), 0) << frame.x();
  }
}

// Points painted as they arrive give the same picture as all of them painted at once: a paint
// adds only the new pieces, and the closing segment of the last stroke is redrawn each time.
TEST_F(CursorOverlayTest, PaintingAsPointsArriveMatchesOnePaint) {
  std::vector<DrawingPoint> points;
  for (int i = 0; i < 60; ++i) {
    const char* op = (i / 10) % 3 == 2 ? "erase" : "draw";
    points.push_back(Point("a", op, 0.1 + i * 0.013, 0.5 + 0.2 * std::sin(i / 4.0),
                           (i % 7) * 3, QColor("#2f9e44")));
    points.push_back(Point("b", "draw", 0.9 - i * 0.012, 0.3 + 0.1 * std::cos(i / 3.0), 8,
                           QColor("#1c7ed6")));
    if (i == 25) points.push_back(Point("a", "stop"));
  }
  // A long last step: only the closing segment reaches this point.
  points.push_back(Point("b", "draw", 0.5, 0.95, 8, QColor("#1c7ed6")));
  for (double opacityAt : {0.0, 3000.0}) {
    SCOPED_TRACE(opacityAt);
    CursorOverlay stepwise(parent_.get());
    CursorOverlay whole(parent_.get());
    qint64 now = 10000;
    for (CursorOverlay* overlay : {&stepwise, &whole}) {
      overlay->SetClock([&now] { return now; });
      overlay->SetRemoteWidth(640);
      overlay->SetFrameRect(QRect(20, 40, 700, 500));
    }
    for (const DrawingPoint& point : points) {
      stepwise.SetDrawing({point}, true);
      stepwise.grab();
    }
    whole.SetDrawing(points, true);
    now += static_cast<qint64>(opacityAt);
    const QImage a = stepwise.grab().toImage();
    const QImage b = whole.grab().toImage();
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
      for (int x = 0; x < a.width(); ++x) differing += a.pixel(x, y) != b.pixel(x, y);
    }
    EXPECT_EQ(differing, 0);
    // And there is a drawing to compare, up to the last point.
    EXPECT_GT(b.pixelColor(QPoint(20 + 700 * 0.1, 40 + 500 * 0.5)).alpha(), 0);
    EXPECT_GT(a.pixelColor(QPoint(20 + 700 * 0.5, 40 + 500 * 0.95)).alpha(), 0);
  }
}

// The gallery: arrows, a pen, an eraser, a picture cursor, an inactive one, names, both
// ripples and fading strokes over a patterned picture in a letterboxed frame.
TEST_F(CursorOverlayTest, Gallery) {
  for (const auto& [scheme, schemeName] : {std::pair{1, "light"}, std::pair{2, "dark"}}) {
    if (ColorManager::Instance()->Scheme() != scheme) ColorManager::Instance()->SetScheme(scheme);
    QWidget view;
    view.resize(900, 600);
    view.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::black);
    view.setPalette(palette);
    QWidget picture(&view);
    const QRect frame(0, 47, 900, 506);  // 960 x 540 fitted
    picture.setGeometry(frame);
    picture.setAutoFillBackground(true);
    palette.setColor(QPalette::Window, scheme == 1 ? QColor("#eef1f6") : QColor("#2b2f36"));
    picture.setPalette(palette);
    CursorOverlay overlay(&view);
    overlay.SetClock([this] { return now_; });
    overlay.SetFrameRect(frame);
    overlay.SetRemoteWidth(960);
    overlay.SetNamesMode("display_cursors");

    // An older drawing half faded, a fresh one at full strength with a part erased.
    std::vector<DrawingPoint> old;
    for (int i = 0; i <= 20; ++i) {
      old.push_back(Point("b", "draw", 0.55 + i * 0.02, 0.8 - 0.1 * std::sin(i / 3.0), 14,
                          QColor("#2f9e44")));
    }
    overlay.SetDrawing(old, true);
    now_ += 3000;
    std::vector<DrawingPoint> fresh;
    for (int i = 0; i <= 20; ++i) {
      fresh.push_back(Point("c", "draw", 0.1 + i * 0.02, 0.85 - 0.08 * std::cos(i / 2.0), 18,
                            QColor("#1c7ed6")));
    }
    fresh.push_back(Point("c", "stop"));
    fresh.push_back(Point("c", "erase", 0.2, 0.7, 40));
    fresh.push_back(Point("c", "erase", 0.2, 0.95, 40));
    overlay.SetDrawing(fresh, true);
    std::vector<RemoteCursor> cursors = {Cursor("a", 0.1, 0.15, "Ann (arrow)")};
    RemoteCursor pen = Cursor("b", 0.35, 0.15, "Bob (pen)");
    pen.tool = "pen";
    pen.color = QColor("#2f9e44");
    RemoteCursor eraser = Cursor("c", 0.6, 0.15, "Cy (eraser)");
    eraser.tool = "eraser";
    eraser.color = QColor("#1c7ed6");
    RemoteCursor custom = Cursor("d", 0.1, 0.6, "Dee (picture)");
    custom.image = QImage(16, 24, QImage::Format_ARGB32);
    custom.image.fill(QColor("#f08c00"));
    custom.hotspot = QPointF(8, 12);
    RemoteCursor inactive = Cursor("e", 0.35, 0.6, "Eve (inactive)");
    inactive.active = false;
    inactive.color = QColor("#7048e8");
    cursors.insert(cursors.end(), {pen, eraser, custom, inactive});
    overlay.SetCursors(cursors);
    overlay.AddSpotlights({{0.8, 0.5, false}, {0.9, 0.5, true}});

    now_ += 150;  // ripples at their widest frame, labels still shown

    const QImage shot = view.grab().toImage();
    testsupport::SaveScreenshot(shot, std::string("cursor-overlay-") + schemeName);
    // The bars stay black; the old stroke is lighter than the fresh one's colour.
    EXPECT_EQ(shot.pixelColor(450, 10), QColor(Qt::black));
    EXPECT_NEAR(overlay.LayerOpacity("b"), 0.5 - 150.0 / 2000, 1e-9);
    now_ += 10000;
  }
}

}  // namespace
