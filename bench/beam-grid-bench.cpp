// One frame of the beam grid band (BeamGridWidget::paintEvent: background, the grid pixmap,
// the hovered cell, the lit beams, the vignette) rendered into an image of the widget's size,
// at 420 x 110 (its size hint) and 2560 x 110. The widget's clock advances 16 ms per frame, so
// the frames walk through the beams' cycles as on the screen; a cell is hovered. Goal: at most
// 4 ms, a quarter of the 16 ms frame period. Needs an X display (the widget is shown once, which
// starts its clock).
#include <cstdio>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "figure-reporter.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include "common/foundation/log-message.h"
#include "gui/toolkit/beam-grid-widget.h"

namespace {

int64_t g_now = 0;

void BM_BeamGridPaint(benchmark::State& state) {
  BeamGridWidget grid(nullptr, [] { return g_now; });
  grid.resize(static_cast<int>(state.range(0)), 110);
  grid.show();
  QCoreApplication::processEvents();
  const QPointF centre(grid.width() / 2.0 + 20, 55);
  QMouseEvent move(QEvent::MouseMove, centre, grid.mapToGlobal(centre), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&grid, &move);
  QImage image(grid.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    g_now += 16;
    grid.render(&image);
  }
  // Beams lit in an average frame, over a minute of the animation.
  size_t beams = 0;
  for (int second = 0; second < 60; ++second) beams += grid.Beams(second).size();
  state.counters["beams"] = static_cast<double>(beams) / 60;
  grid.hide();
}

// What recomputing every segment's parameters on each frame would add (the widget gathers the
// active segments once per size instead): five draws from a generator seeded per segment.
void BM_ParametersOfEverySegment(benchmark::State& state) {
  BeamGridWidget grid(nullptr, [] { return g_now; });
  grid.resize(static_cast<int>(state.range(0)), 110);
  const BeamGridWidget::Cells cells = grid.VisibleCells();
  for (auto _ : state) {
    int active = 0;
    for (int r = cells.firstRow; r <= cells.lastRow; ++r) {
      for (int c = cells.firstColumn; c <= cells.lastColumn; ++c) {
        if ((c & 1) && (r & 1)) continue;
        if (!(c & 1)) active += BeamGridWidget::BeamParameters(c, r, true).active;
        if (!(r & 1)) active += BeamGridWidget::BeamParameters(c, r, false).active;
      }
    }
    benchmark::DoNotOptimize(active);
  }
}

BENCHMARK(BM_BeamGridPaint)->Arg(420)->Arg(2560)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParametersOfEverySegment)->Arg(420)->Arg(2560)->Unit(benchmark::kMillisecond);

class GoalReporter : public FigureReporter {
 public:
  GoalReporter() : FigureReporter(Clock::kWall) {}

  void PrintGoals() const {
    std::printf("\nOne frame (wall time)\n");
    for (const char* width : {"420", "2560"}) {
      const double ms = Time(std::string("BM_BeamGridPaint/") + width);
      if (ms <= 0) continue;
      std::printf("  %s x 110: %.2f ms   goal <= 4 ms %s\n", width, ms,
                  ms <= 4 ? "(met)" : "(not met)");
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  SetLogSink([](int, const std::string&) {});
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  GoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintGoals();
  return 0;
}
