// One paint of the cursor overlay over a 1920 x 1080 picture with 5 drawing layers of 2,000
// points each and 10 cursors with their names, against the goal of 8 ms (a quarter of its 33 ms
// repaint period). Cases: all 5 participants drawing (each layer got a point since the last
// paint), nobody drawing (layers reused; only cursors and labels), and every layer drawn anew
// (the frame's size or scale changed). Beside them, the same strokes as bare polylines on a
// QPainter, in the same run.
//   build/bench/cursor-overlay-bench [--benchmark_repetitions=5]

#include <cmath>
#include <cstdio>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "figure-reporter.h"
#include "gui/viewer/cursor-overlay.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kLayers = 5;
constexpr int kPoints = 2000;
constexpr int kCursors = 10;
constexpr double kGoalMs = 8;

QWidget* g_parent = nullptr;
CursorOverlay* g_overlay = nullptr;

QPointF StrokePoint(int layer, int i) {
  // Loops drifting across the picture, one band per layer.
  const double t = i / 40.0;
  return QPointF(0.05 + 0.9 * i / kPoints + 0.03 * std::cos(t),
                 (layer + 0.5) / kLayers + 0.05 * std::sin(t));
}

void Fill(CursorOverlay* overlay) {
  std::vector<DrawingPoint> points;
  for (int layer = 0; layer < kLayers; ++layer) {
    const QColor colour = QColor::fromHsv(layer * 60, 200, 220);
    for (int i = 0; i < kPoints; ++i) {
      const QPointF p = StrokePoint(layer, i);
      // A pen lift every 500 points, an eraser pass every 1,000.
      const char* op = (i / 250) % 4 == 3 ? "erase" : "draw";
      points.push_back({QString("p%1").arg(layer), op, p.x(), p.y(), 0, colour});
      if (i % 500 == 499) points.push_back({QString("p%1").arg(layer), "stop", 0, 0, 0, {}});
    }
  }
  overlay->SetDrawing(points, true);
  std::vector<RemoteCursor> cursors;
  for (int c = 0; c < kCursors; ++c) {
    RemoteCursor cursor;
    cursor.token = QString("p%1").arg(c);
    cursor.x = 0.08 + 0.09 * c;
    cursor.y = 0.1 + 0.08 * c;
    cursor.name = QString("Participant number %1").arg(c + 1);
    cursor.color = QColor::fromHsv(c * 36, 200, 220);
    cursor.tool = c % 3 == 0 ? "pen" : (c % 3 == 1 ? "eraser" : "");
    cursors.push_back(cursor);
  }
  overlay->SetNamesMode("always_display_cursors");
  overlay->SetCursors(cursors);
}

void BM_PaintWhileAllDraw(benchmark::State& state) {
  QImage target(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  g_overlay->render(&target);
  int i = 0;
  for (auto _ : state) {
    std::vector<DrawingPoint> points;
    for (int layer = 0; layer < kLayers; ++layer) {
      const QPointF p = StrokePoint(layer, i % kPoints);
      points.push_back({QString("p%1").arg(layer), "draw", p.x(), p.y(), 0, {}});
    }
    ++i;
    g_overlay->SetDrawing(points, true);
    target.fill(Qt::transparent);
    g_overlay->render(&target);
    benchmark::DoNotOptimize(target.bits());
  }
}

void BM_PaintLayersAgain(benchmark::State& state) {
  QImage target(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  bool toggle = false;
  for (auto _ : state) {
    // A new remote width makes every layer render again, as a new point would.
    g_overlay->SetRemoteWidth(toggle ? kWidth : kWidth + 1);
    toggle = !toggle;
    target.fill(Qt::transparent);
    g_overlay->render(&target);
    benchmark::DoNotOptimize(target.bits());
  }
}

void BM_PaintLayersKept(benchmark::State& state) {
  QImage target(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  g_overlay->render(&target);
  for (auto _ : state) {
    target.fill(Qt::transparent);
    g_overlay->render(&target);
    benchmark::DoNotOptimize(target.bits());
  }
}

// The same strokes as plain polylines of one width, no smoothing, no layers, no labels.
void BM_BarePolylines(benchmark::State& state) {
  QImage target(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  std::vector<QPolygonF> lines;
  for (int layer = 0; layer < kLayers; ++layer) {
    QPolygonF line;
    for (int i = 0; i < kPoints; ++i) {
      const QPointF p = StrokePoint(layer, i);
      line << QPointF(p.x() * kWidth, p.y() * kHeight);
    }
    lines.push_back(line);
  }
  for (auto _ : state) {
    target.fill(Qt::transparent);
    QPainter painter(&target);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int layer = 0; layer < kLayers; ++layer) {
      painter.setPen(QPen(QColor::fromHsv(layer * 60, 200, 220), 5, Qt::SolidLine, Qt::RoundCap,
                          Qt::RoundJoin));
      painter.drawPolyline(lines[layer]);
    }
    painter.end();
    benchmark::DoNotOptimize(target.bits());
  }
}

BENCHMARK(BM_PaintLayersKept)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintWhileAllDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintLayersAgain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePolylines)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The paint is the raster engine's either way; no display is needed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QWidget parent;
  parent.resize(kWidth, kHeight);
  g_parent = &parent;
  g_overlay = new CursorOverlay(&parent);
  // A still clock: nothing fades or expires while measured.
  g_overlay->SetClock([] { return qint64{1000}; });
  g_overlay->SetRemoteWidth(kWidth);
  Fill(g_overlay);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  FigureReporter reporter(FigureReporter::Clock::kWall);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double drawing = reporter.Time("BM_PaintWhileAllDraw/");
  const double again = reporter.Time("BM_PaintLayersAgain/");
  const double kept = reporter.Time("BM_PaintLayersKept/");
  const double bare = reporter.Time("BM_BarePolylines/");
  std::printf("\nOverlay paint, %d layers of %d points, %d cursors with names (wall time)\n",
              kLayers, kPoints, kCursors);
  std::printf("  all 5 drawing:      %.2f ms  %.2f of the 8 ms goal %s\n", drawing,
              drawing / kGoalMs, drawing <= kGoalMs ? "(met)" : "(not met)");
  std::printf("  nobody drawing:     %.2f ms  %.2f of the 8 ms goal %s\n", kept, kept / kGoalMs,
              kept <= kGoalMs ? "(met)" : "(not met)");
  std::printf("  layers drawn anew:  %.2f ms  (after a resize or a new scale; no goal)\n", again);
  if (bare > 0) {
    std::printf("  bare polylines:     %.2f ms  (layers drawn anew / bare = %.2fx)\n", bare,
                again / bare);
  }
  return 0;
}
