#include "gui/toolkit/beam-grid-widget.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/toolkit/color-manager.h"
#include "toolkit-test-support.h"

namespace {

using toolkittest::ProcessEventsUntil;
using toolkittest::ResetScheme;

TEST(BeamGridTest, SegmentsKeepTheirGoldenParameters) {
  struct Case {
    int column, row;
    bool vertical;
    uint32_t seed;
    BeamGridWidget::Beam beam;
  };
  // The seeds follow the hash spelled out by hand (h ^= qHash(v) + 0x9E3779B9 + (h << 6) +
  // (h >> 2) over column, row, vertical); the parameters, five draws of a generator seeded with
  // it, must be the same in every run and every build.
  const Case cases[] = {
      {0, 0, true, 0xe88e032au, {false, 1.7058214879862443, 37.594002083473477, 25.926965401596831, 0.6847540670225597}},
      {0, 0, false, 0xc84d221au, {false, 2.9512851738032935, 11.01982868038677, 17.557435223045516, 0.55452386616972082}},
      {1, -1, true, 0xfc47b88cu, {false, 3.4985109426095731, 5.7869536477298933, 21.467420076893113, 0.44205773841389256}},
      {-3, 2, false, 0x827fef78u, {true, 2.4685191804169251, 2.7488041416087494, 9.7216758199954167, 0.6354995193530999}},
      {40, -30, true, 0xedeef478u, {true, 1.534746821841009, 28.776575195870606, 25.50732593253278, 0.49431316578553902}},
      {2, 4, true, 0x152b73b3u, {false, 2.490495229032021, 27.002126184568237, 36.936676593499627, 0.72073387916093701}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.column << ", " << c.row << ", " << c.vertical);
    EXPECT_EQ(BeamGridWidget::BeamSeed(c.column, c.row, c.vertical), c.seed);
    for (int frame = 0; frame < 2; ++frame) {
      const auto beam = BeamGridWidget::BeamParameters(c.column, c.row, c.vertical);
      EXPECT_EQ(beam.active, c.beam.active);
      EXPECT_DOUBLE_EQ(beam.duration, c.beam.duration);
      EXPECT_DOUBLE_EQ(beam.offset, c.beam.offset);
      EXPECT_DOUBLE_EQ(beam.gap, c.beam.gap);
      EXPECT_DOUBLE_EQ(beam.length, c.beam.length);
    }
  }
}

TEST(BeamGridTest, AboutFourSegmentsInTenAreActiveWithinTheirRanges) {
  int active = 0, all = 0;
  for (int column = -40; column <= 40; ++column) {
    for (int row = -30; row <= 30; ++row) {
      for (const bool vertical : {true, false}) {
        const auto beam = BeamGridWidget::BeamParameters(column, row, vertical);
        ++all;
        active += beam.active ? 1 : 0;
        ASSERT_GE(beam.duration, 1.5);
        ASSERT_LT(beam.duration, 3.5);
        ASSERT_GE(beam.offset, 0);
        ASSERT_LT(beam.offset, 40);
        ASSERT_GE(beam.gap, 0);
        ASSERT_LT(beam.gap, 40);
        ASSERT_GE(beam.length, 0.4);
        ASSERT_LT(beam.length, 0.75);
      }
    }
  }
  // 9882 segments: 0.4 +- 0.03 is six standard deviations.
  EXPECT_NEAR(static_cast<double>(active) / all, 0.4, 0.03) << active << " of " << all;
}

// A band on the test's clock (`now` milliseconds), on a display of the test's own with the
// pointer parked in a corner: on the shared display a pointer over the band would light a cell.
class BeamGridWidgetTest : public toolkittest::OwnDisplayTest {
 protected:
  void SetUp() override {
    OwnDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(toolkittest::Xdo(display_, "mousemove --sync 0 0"));
    ResetScheme(ColorManager::kLight);
  }
  void TearDown() override { window_.reset(); }  // before the display goes

  // The band inside a window with a margin, so that the pointer can leave it.
  BeamGridWidget* Show() {
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(20, 20, 20, 20);
    grid_ = new BeamGridWidget(window_.get(), [this] { return now_; });
    layout->addWidget(grid_);
    window_->resize(460, 150);
    window_->move(100, 100);
    EXPECT_TRUE(toolkittest::WaitExposed(window_.get()));
    return grid_;
  }

  bool MoveTo(QWidget* widget, QPointF point) {
    const QPoint global = widget->mapToGlobal(point.toPoint());
    return toolkittest::Xdo(display_, "mousemove --sync " + std::to_string(global.x()) + " " +
                                          std::to_string(global.y()));
  }

  QTimer* FrameTimer() const { return grid_->findChild<QTimer*>(); }

  // The band as painted now, at the test's clock.
  QColor At(QPointF point) {
    return toolkittest::PixelAt(grid_, qRound(point.x()), qRound(point.y()));
  }

  int64_t now_ = 100000;
  std::unique_ptr<QWidget> window_;
  BeamGridWidget* grid_ = nullptr;
};

TEST_F(BeamGridWidgetTest, NoFramesWhileTheWindowIsMinimisedOrCovered) {
  window_ = std::make_unique<QWidget>();
  grid_ = new BeamGridWidget(window_.get(), [this] { return now_; });
  grid_->resize(420, 110);
  ASSERT_TRUE(toolkittest::WaitExposed(window_.get()));
  EXPECT_TRUE(FrameTimer()->isActive());
  QWidget cover;
  cover.showFullScreen();
  EXPECT_TRUE(toolkittest::ProcessEventsUntil([&] { return !FrameTimer()->isActive(); }));
  cover.hide();
  EXPECT_TRUE(toolkittest::ProcessEventsUntil([&] { return FrameTimer()->isActive(); }));
  window_->showMinimized();
  EXPECT_TRUE(toolkittest::ProcessEventsUntil([&] { return !FrameTimer()->isActive(); }));
  window_->showNormal();
  EXPECT_TRUE(toolkittest::ProcessEventsUntil([&] { return FrameTimer()->isActive(); }));
}

TEST_F(BeamGridWidgetTest, TheClockStartsAtTheFirstShowAndKeepsRunningWhileHidden) {
  window_ = std::make_unique<QWidget>();
  grid_ = new BeamGridWidget(window_.get(), [this] { return now_; });
  EXPECT_EQ(grid_->sizeHint(), QSize(420, 110));
  EXPECT_EQ(grid_->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  EXPECT_EQ(grid_->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
  now_ = 5000;
  EXPECT_EQ(grid_->Time(), 0);
  ASSERT_TRUE(toolkittest::WaitExposed(window_.get()));
  EXPECT_TRUE(FrameTimer()->isActive());
  EXPECT_EQ(FrameTimer()->interval(), 16);
  now_ = 8000;
  EXPECT_DOUBLE_EQ(grid_->Time(), 3);
  window_->hide();
  EXPECT_FALSE(FrameTimer()->isActive());
  now_ = 20000;
  window_->show();
  EXPECT_TRUE(FrameTimer()->isActive());
  EXPECT_DOUBLE_EQ(grid_->Time(), 15);
}

// The timetable read at the band's own time on the test's clock, hidden from 10 s to 14.99 s.
TEST_F(BeamGridWidgetTest, ASegmentOfDurationTwoGapTenOffsetThreeLightsFromThreeToFiveAndFifteenToSeventeen) {
  const BeamGridWidget::Beam beam{true, 2, 3, 10, 0.5};
  struct Case {
    double t;
    bool lit;
    double head;
  };
  const Case cases[] = {
      {0, false, 0},   {2.99, false, 0}, {3, true, 0},      {4, true, 0.75},   {5, true, 1.5},
      {5.01, false, 0}, {10, false, 0},  {14.99, false, 0}, {15, true, 0},     {16, true, 0.75},
      {17, true, 1.5}, {17.01, false, 0}, {27, true, 0},    {123, true, 0},
  };
  const int64_t shown = now_;
  Show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    now_ = shown + std::llround(c.t * 1000);
    if (c.t == 10) window_->hide();
    if (c.t == 14.99) window_->show();
    const auto span = BeamGridWidget::BeamSpan(beam, grid_->Time());
    ASSERT_EQ(span.has_value(), c.lit);
    if (!span) continue;
    EXPECT_NEAR(span->head, c.head, 1e-9);
    EXPECT_NEAR(span->tail, c.head - 0.5, 1e-9);
  }
  // At phase = duration the tail is at the segment's end: the beam has just left it.
  EXPECT_NEAR(BeamGridWidget::BeamSpan(beam, 5)->tail, 1, 1e-9);
  EXPECT_FALSE(BeamGridWidget::BeamSpan({false, 2, 3, 10, 0.5}, 4));
}

TEST_F(BeamGridWidgetTest, ABeamIsPaintedOnItsSegmentOnlyWhileItsCycleLightsIt) {
  Show();
  ASSERT_EQ(grid_->size(), QSize(420, 110));
  // An active vertical segment near the centre, where the vignette is clear.
  int column = INT_MIN, row = 0;
  BeamGridWidget::Beam beam;
  for (const int c : {0, 2, -2, 4, -4}) {
    for (const int r : {0, -1, 1, -2}) {
      beam = BeamGridWidget::BeamParameters(c, r, true);
      if (beam.active) {
        column = c, row = r;
        break;
      }
    }
    if (column != INT_MIN) break;
  }
  ASSERT_NE(column, INT_MIN);
  // Half way through its pass: the head at (1 + length) / 2, the brightest stop at 0.95 of the
  // span. One cycle later it is the same; just after the pass it is dark.
  const double cycle = beam.duration + beam.gap;
  const double lit = beam.offset + beam.duration / 2 + cycle;
  const auto span = BeamGridWidget::BeamSpan(beam, lit);
  ASSERT_TRUE(span);
  const double along = span->tail + 0.95 * (span->head - span->tail);
  const QPointF point =
      grid_->GridTransform().map(QPointF(64.0 * column, 32.0 * (row + along)));
  const auto bright = [&](double t) {
    now_ = 100000 + static_cast<int64_t>(std::llround(t * 1000));
    const QImage image = toolkittest::Render(grid_);
    int blue = 0;
    for (int dx = -1; dx <= 1; ++dx) {
      for (int dy = -1; dy <= 1; ++dy) {
        blue = std::max(blue, image.pixelColor(qRound(point.x()) + dx, qRound(point.y()) + dy).blue());
      }
    }
    return blue;
  };
  EXPECT_GT(bright(lit), 180);
  EXPECT_GT(bright(lit + cycle), 180);
  EXPECT_LT(bright(lit + beam.duration), 130);
  EXPECT_LT(bright(beam.offset + beam.duration + beam.gap / 2), 130);
  const auto beams = grid_->Beams(lit);
  EXPECT_TRUE(std::any_of(beams.begin(), beams.end(), [&](const auto& b) {
    return b.column == column && b.row == row && b.vertical;
  }));
}

// Counts the band's paints and the area they cover.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;
  int64_t largest = 0;  // pixels of the largest paint since the last Reset
  void Reset() { paints = 0, largest = 0; }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++paints;
      int64_t area = 0;
      for (const QRect& rect : static_cast<QPaintEvent*>(event)->region()) {
        area += int64_t{rect.width()} * rect.height();
      }
      largest = std::max(largest, area);
    }
    return false;
  }
};

// Frames repaint where beams are or were, not the whole band, and what reaches the screen is
// what a whole paint at the same time shows; from one time to the next the picture moves.
TEST_F(BeamGridWidgetTest, FramesRepaintWhereBeamsMoveAndTheScreenShowsTheWholePicture) {
  Show();
  PaintWatch watch(grid_);
  int ticks = 0;
  QObject::connect(FrameTimer(), &QTimer::timeout, [&] { ++ticks; });
  const QRect band(grid_->mapTo(window_.get(), QPoint(0, 0)), grid_->size());
  const auto onScreen = [&] {
    return window_->screen()
        ->grabWindow(window_->winId(), band.x(), band.y(), band.width(), band.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  };
  const int64_t whole = int64_t{grid_->width()} * grid_->height();
  QImage previous;
  int moved = 0, steps = 0;
  for (int step = 0; step < 10; ++step) {
    SCOPED_TRACE(step);
    now_ += 400;
    // Two frames at this time: the first may still repaint where the last time's beams were.
    ticks = 0;
    ASSERT_TRUE(ProcessEventsUntil([&] { return ticks >= 2; }));
    watch.Reset();
    const std::vector<BeamGridWidget::LitBeam> lit = grid_->Beams(grid_->Time());
    if (lit.empty()) continue;
    ++steps;
    ASSERT_TRUE(ProcessEventsUntil([&] { return watch.paints >= 2; }));
    EXPECT_LT(watch.largest, whole / 2);
    const QImage shown = onScreen();
    const QImage full = toolkittest::Render(grid_).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), full.size());
    EXPECT_TRUE(shown == full);
    if (!previous.isNull() && shown != previous) ++moved;
    previous = shown;
  }
  ASSERT_GE(steps, 5);
  EXPECT_GE(moved, steps - 2);
}

// The beams as the band's frames draw them against the same picture stroked directly, as the
// band is described: the gradient along the segment's line, at 0.9 opacity, under the vignette.
TEST_F(BeamGridWidgetTest, BeamsLookAsTheirStrokesWould) {
  Show();
  int checked = 0;
  for (int step = 0; step < 40 && checked < 6; ++step) {
    now_ += 700;
    const double t = grid_->Time();
    const std::vector<BeamGridWidget::LitBeam> lit = grid_->Beams(t);
    if (lit.empty()) continue;
    ++checked;
    const QImage drawn = toolkittest::Render(grid_).convertToFormat(QImage::Format_RGB32);
    QImage expected(grid_->size(), QImage::Format_RGB32);
    expected.fill(QColor(0x26, 0x26, 0x26));
    {
      QPainter painter(&expected);
      painter.drawPixmap(0, 0, grid_->GridPixmap());
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setOpacity(0.9);
      const QTransform transform = grid_->GridTransform();
      for (const BeamGridWidget::LitBeam& beam : lit) {
        const QPointF corner(64.0 * beam.column, 32.0 * beam.row);
        const QPointF start = transform.map(corner);
        const QPointF end =
            transform.map(corner + (beam.vertical ? QPointF(0, 32) : QPointF(64, 0)));
        QLinearGradient gradient(start + (end - start) * beam.span.tail,
                                 start + (end - start) * beam.span.head);
        gradient.setColorAt(0, QColor(0xAE, 0x48, 0xFF, 0));
        gradient.setColorAt(0.675, QColor(0x63, 0x44, 0xF5));
        gradient.setColorAt(0.95, QColor(0x18, 0xCC, 0xFC));
        gradient.setColorAt(1, QColor(0x18, 0xCC, 0xFC, 0));
        painter.setPen(QPen(QBrush(gradient),
                            BeamGridWidget::PenWidth(transform, beam.vertical,
                                                     beam.vertical ? 3 : 2, 1),
                            Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(start, end);
      }
      painter.setOpacity(1);
      QRadialGradient vignette(expected.rect().center(),
                               std::hypot(expected.width(), expected.height()) / 2);
      vignette.setColorAt(0, QColor(0x26, 0x26, 0x26, 0));
      vignette.setColorAt(0.55, QColor(0x26, 0x26, 0x26, 0));
      vignette.setColorAt(1, QColor(0x26, 0x26, 0x26));
      painter.fillRect(expected.rect(), vignette);
    }
    int worst = 0;
    for (int y = 0; y < drawn.height(); ++y) {
      for (int x = 0; x < drawn.width(); ++x) {
        const QRgb a = drawn.pixel(x, y), b = expected.pixel(x, y);
        worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                          std::abs(qBlue(a) - qBlue(b))});
      }
    }
    EXPECT_LE(worst, 6) << "at " << t << " s";  // rounding of coverage times gradient
  }
  EXPECT_GE(checked, 3);
}

TEST_F(BeamGridWidgetTest, OddColumnLinesCarryNoVerticalBeamsAndOddRowLinesNoHorizontalOnes) {
  Show();
  grid_->resize(2560, 110);
  int shown = 0;
  for (double t = 0; t < 80; t += 0.25) {
    for (const auto& beam : grid_->Beams(t)) {
      ++shown;
      if (beam.vertical) EXPECT_EQ(beam.column % 2, 0) << beam.column << ", " << beam.row;
      else EXPECT_EQ(beam.row % 2, 0) << beam.column << ", " << beam.row;
      EXPECT_TRUE(BeamGridWidget::BeamParameters(beam.column, beam.row, beam.vertical).active);
    }
  }
  EXPECT_GT(shown, 0);
}

// A segment whose beam would be drawn off the band (more than a beam's width past its edge)
// carries none; the cells' box around the slanted band holds many such.
TEST_F(BeamGridWidgetTest, SegmentsOffTheBandCarryNoBeams) {
  Show();
  const QTransform transform = grid_->GridTransform();
  const auto reach = [&](int column, int row, bool vertical) {
    const QPointF start(64.0 * column, 32.0 * row);
    const QPointF end = start + (vertical ? QPointF(0, 32) : QPointF(64, 0));
    return QRectF(transform.map(start), transform.map(end)).normalized().adjusted(-8, -8, 8, 8);
  };
  const QRectF band(grid_->rect());
  std::set<std::tuple<int, int, bool>> lit;
  for (double t = 0; t < 80; t += 0.25) {
    for (const auto& beam : grid_->Beams(t)) {
      EXPECT_TRUE(band.intersects(reach(beam.column, beam.row, beam.vertical)))
          << beam.column << ", " << beam.row;
      lit.insert({beam.column, beam.row, beam.vertical});
    }
  }
  EXPECT_FALSE(lit.empty());
  int offBand = 0;
  const BeamGridWidget::Cells cells = grid_->VisibleCells();
  for (int r = cells.firstRow; r <= cells.lastRow; ++r) {
    for (int c = cells.firstColumn; c <= cells.lastColumn; ++c) {
      // Vertical beams run along even column lines only.
      if ((c & 1) || !BeamGridWidget::BeamParameters(c, r, true).active) continue;
      if (band.intersects(reach(c, r, true))) continue;
      ++offBand;
      EXPECT_EQ(lit.count({c, r, true}), 0u) << c << ", " << r;
    }
  }
  EXPECT_GT(offBand, 0);
}

TEST_F(BeamGridWidgetTest, TheHoveredCellFadesOverTwoSecondsAfterThePointerLeaves) {
  Show();
  // The centre of cell (1, 0); the window's margin is outside the band.
  const QPointF centre = grid_->GridTransform().map(QPointF(96, 16));
  const QPointF margin(5, 5);
  const QColor plain = At(centre);
  EXPECT_EQ(plain, QColor(0x26, 0x26, 0x26));
  ASSERT_TRUE(MoveTo(grid_, centre));
  ASSERT_TRUE(ProcessEventsUntil([&] { return grid_->HoverColumn() == 1; }));
  EXPECT_EQ(grid_->HoverRow(), 0);
  // #525252 at alpha 160 over #262626, then fading linearly.
  const int lit = 0x26 + qRound((0x52 - 0x26) * 160 / 255.0);
  EXPECT_NEAR(At(centre).red(), lit, 1);
  ASSERT_TRUE(MoveTo(window_.get(), margin));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !grid_->underMouse(); }));
  struct Case {
    int64_t after;
    int red;
  };
  const int64_t left = now_;
  for (const Case& c : {Case{0, lit}, Case{1000, 0x26 + qRound((0x52 - 0x26) * 80 / 255.0)},
                        Case{1500, 0x26 + qRound((0x52 - 0x26) * 40 / 255.0)}}) {
    now_ = left + c.after;
    EXPECT_NEAR(At(centre).red(), c.red, 1) << c.after;
    EXPECT_EQ(grid_->HoverColumn(), 1);
  }
  // Back in before the fade ends: at full strength at once.
  ASSERT_TRUE(MoveTo(grid_, centre));
  ASSERT_TRUE(ProcessEventsUntil([&] { return grid_->underMouse(); }));
  EXPECT_NEAR(At(centre).red(), lit, 1);
  now_ += 5000;
  EXPECT_NEAR(At(centre).red(), lit, 1);
  ASSERT_TRUE(MoveTo(window_.get(), margin));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !grid_->underMouse(); }));
  now_ += 2000;
  EXPECT_EQ(At(centre), plain);
  EXPECT_EQ(grid_->HoverColumn(), INT_MIN);
  now_ += 1;
  EXPECT_EQ(At(centre), plain);
}

TEST_F(BeamGridWidgetTest, TheBandIsDarkGreyInTheLightSchemeAndTakesThePaletteInTheDark) {
  Show();
  const QPointF centre = grid_->GridTransform().map(QPointF(96, 16));
  EXPECT_EQ(At(centre), QColor(0x26, 0x26, 0x26));
  EXPECT_EQ(At(QPointF(0, 0)), QColor(0x26, 0x26, 0x26));
  ResetScheme(ColorManager::kDark);
  const QColor surface(ColorManager::Instance()->Color(Surface));
  EXPECT_EQ(At(centre), surface);
  EXPECT_EQ(At(QPointF(0, 0)), surface);
  // A grid line: Border at alpha 110 over Surface, somewhere on the vertical line x = 0.
  const QColor border(ColorManager::Instance()->Color(Border));
  const QPointF onLine = grid_->GridTransform().map(QPointF(0, 16));
  const QImage image = toolkittest::Render(grid_);
  bool found = false;
  for (int dx = -1; dx <= 1 && !found; ++dx) {
    const QColor seen = image.pixelColor(qRound(onLine.x()) + dx, qRound(onLine.y()));
    found = seen != surface;
  }
  EXPECT_TRUE(found);
  ResetScheme(ColorManager::kLight);
}

// The grid's picture is drawn once per size and scheme: a switch back to the scheme drawn before
// shows the same picture again, a new size draws a new one, and the pixels are those of a band
// drawn afresh.
TEST_F(BeamGridWidgetTest, TheGridIsDrawnOncePerSizeAndSchemeAndKeptForASwitchBack) {
  Show();
  const qint64 light = grid_->GridPixmap().cacheKey();
  const QImage lightPixels = grid_->GridPixmap().toImage();
  EXPECT_EQ(grid_->GridPixmap().cacheKey(), light);
  ResetScheme(ColorManager::kDark);
  const qint64 dark = grid_->GridPixmap().cacheKey();
  EXPECT_NE(dark, light);
  ResetScheme(ColorManager::kLight);
  EXPECT_EQ(grid_->GridPixmap().cacheKey(), light);
  EXPECT_EQ(grid_->GridPixmap().toImage(), lightPixels);
  ResetScheme(ColorManager::kDark);
  EXPECT_EQ(grid_->GridPixmap().cacheKey(), dark);
  ResetScheme(ColorManager::kLight);
  BeamGridWidget fresh;
  fresh.resize(grid_->size());
  EXPECT_EQ(fresh.GridPixmap().toImage(), lightPixels);
  const int narrower = grid_->width() - 10;
  grid_->setFixedWidth(narrower);
  ASSERT_TRUE(ProcessEventsUntil([&] { return grid_->width() == narrower; }));
  EXPECT_EQ(grid_->GridPixmap().width(), qRound(narrower * grid_->devicePixelRatioF()));
  EXPECT_NE(grid_->GridPixmap().cacheKey(), light);
}

// The grid is drawn on the screen's axes; its lines must lie where one-unit lines drawn under
// the slanted transform lie, with as much ink, at every band size.
TEST(BeamGridTest, TheGridLiesWhereTheSlantedLinesLie) {
  toolkittest::App();
  for (const QSize size : {QSize(420, 110), QSize(1280, 110), QSize(300, 400), QSize(37, 9)}) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    BeamGridWidget grid;
    grid.resize(size);
    const QImage drawn = grid.GridPixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(drawn.size(), size);
    QImage slanted(size, QImage::Format_ARGB32_Premultiplied);
    slanted.fill(Qt::transparent);
    {
      QPainter painter(&slanted);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setWorldTransform(grid.GridTransform());
      painter.setPen(QPen(QColor(0x73, 0x73, 0x73, 110), 1, Qt::SolidLine, Qt::SquareCap));
      const BeamGridWidget::Cells cells = grid.VisibleCells();
      for (int x = cells.firstColumn; x <= cells.lastColumn + 1; ++x) {
        painter.drawLine(QPointF(64.0 * x, 32.0 * cells.firstRow),
                         QPointF(64.0 * x, 32.0 * (cells.lastRow + 1)));
      }
      for (int y = cells.firstRow; y <= cells.lastRow + 1; ++y) {
        painter.drawLine(QPointF(64.0 * cells.firstColumn, 32.0 * y),
                         QPointF(64.0 * (cells.lastColumn + 1), 32.0 * y));
      }
    }
    slanted = slanted.convertToFormat(QImage::Format_ARGB32);
    // The most ink of a picture within a pixel of (x, y).
    const auto near = [&](const QImage& image, int x, int y) {
      int most = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          if (image.valid(x + dx, y + dy)) most = std::max(most, qAlpha(image.pixel(x + dx, y + dy)));
        }
      }
      return most;
    };
    int64_t inkDrawn = 0, inkSlanted = 0;
    int strayDrawn = 0, missing = 0;
    for (int y = 0; y < size.height(); ++y) {
      for (int x = 0; x < size.width(); ++x) {
        const int a = qAlpha(drawn.pixel(x, y));
        const int b = qAlpha(slanted.pixel(x, y));
        inkDrawn += a;
        inkSlanted += b;
        // Well inside a line in one picture, and no line within a pixel in the other.
        if (a >= 66 && near(slanted, x, y) < 33) ++strayDrawn;
        if (b >= 66 && near(drawn, x, y) < 33) ++missing;
      }
    }
    EXPECT_EQ(strayDrawn, 0);
    EXPECT_EQ(missing, 0);
    EXPECT_NEAR(static_cast<double>(inkDrawn), static_cast<double>(inkSlanted),
                0.05 * static_cast<double>(inkSlanted) + 1000);
  }
}

TEST_F(BeamGridWidgetTest, ABandWithoutAreaHasNoGridButItsTimerRuns) {
  Show();
  EXPECT_FALSE(grid_->GridPixmap().isNull());
  grid_->setFixedHeight(0);
  ASSERT_TRUE(ProcessEventsUntil([&] { return grid_->height() == 0; }));
  EXPECT_TRUE(grid_->GridPixmap().isNull());
  EXPECT_TRUE(FrameTimer()->isActive());
  grid_->setFixedHeight(110);
  ASSERT_TRUE(ProcessEventsUntil([&] { return grid_->height() == 110; }));
  EXPECT_EQ(grid_->GridPixmap().size(), QSize(grid_->width(), 110));
}

}  // namespace
