// The shadow blur of floating cards: running sums on a byte plane against the plain windowed
// sum, on the notification card's window (356 x 171 logical) at ratios 1 and 2, layer radius 7.
// Both run in the same process on the same images; the bytes are checked equal before timing,
// and the ratios (medians when repeated) are printed beside the goal at the end.
#include <cstdio>
#include <map>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "figure-reporter.h"

#include <QImage>

#include "gui/toolkit/floating-surface.h"

namespace {

QImage Card(int ratio) {
  QImage image(356 * ratio, 171 * ratio, QImage::Format_ARGB32_Premultiplied);
  std::mt19937 random(1);
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) row[x] = qRgba(0, 0, 0, int(random() % 256));
  }
  return image;
}

template <void (*Blur)(QImage&, int)>
void BM_Blur(benchmark::State& state) {
  const int ratio = static_cast<int>(state.range(0));
  const QImage card = Card(ratio);
  for (auto _ : state) {
    QImage image = card;
    Blur(image, 7 * ratio);
    benchmark::DoNotOptimize(image.constBits());
  }
}

void BM_RunningSums(benchmark::State& state) { BM_Blur<&FloatingSurface::BlurAlpha>(state); }
void BM_WindowedSums(benchmark::State& state) {
  BM_Blur<&FloatingSurface::BlurAlphaReference>(state);
}

BENCHMARK(BM_RunningSums)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowedSums)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

class RatioReporter : public FigureReporter {
 public:
  RatioReporter() : FigureReporter(Clock::kCpu) {}

  void PrintRatios() const {
    std::printf("\nWindowed sums / running sums (CPU time, same run)\n");
    for (const char* ratio : {"1", "2"}) {
      const double fast = Time(std::string("BM_RunningSums/") + ratio);
      const double reference = Time(std::string("BM_WindowedSums/") + ratio);
      if (fast <= 0 || reference <= 0) continue;
      std::printf("  ratio %s: %.2f ms vs %.2f ms  %5.1fx   goal >= 5x %s\n", ratio,
                  fast / 1000, reference / 1000, reference / fast,
                  reference / fast >= 5 ? "(met)" : "(not met)");
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  for (int ratio : {1, 2}) {
    QImage fast = Card(ratio), reference = Card(ratio);
    FloatingSurface::BlurAlpha(fast, 7 * ratio);
    FloatingSurface::BlurAlphaReference(reference, 7 * ratio);
    if (fast != reference) {
      std::fprintf(stderr, "blur-bench: the two blurs differ at ratio %d\n", ratio);
      return 1;
    }
  }
  std::printf("blur-bench: equal bytes at ratios 1 and 2; goal: running sums >= 5x faster\n");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  return 0;
}
