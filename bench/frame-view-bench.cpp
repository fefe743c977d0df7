// The OpenGL frame view: OpenGLRenderer::UpdateFrame (lock, copy into the view's buffer, the
// repaint request) against a plain memcpy of the same bytes into a buffer of the same size, at
// 1920 x 1080 and 3840 x 2160, in the same run; then the frames shown per second while a
// producer thread hands in 1920 x 1080 frames as fast as it can (frameSwapped of the view,
// 1280 x 720 on the screen). Needs an X display with GLX (Xvfb: Mesa llvmpipe).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "figure-reporter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/toolkit/opengl-renderer.h"

namespace {

OpenGLRenderer* g_view = nullptr;
std::string g_renderer;  // the view's own log line naming the OpenGL renderer

void KeepRenderer(int, const std::string& text) {
  if (text.rfind("OpenGLRenderer: OpenGL Renderer: ", 0) == 0) g_renderer = text.substr(33);
}

std::vector<unsigned char> Frame(int64_t width, int64_t height, int seed = 0) {
  std::vector<unsigned char> bytes(static_cast<size_t>(width * height * 4));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + seed);
  return bytes;
}

void BM_UpdateFrame(benchmark::State& state) {
  const auto width = static_cast<unsigned>(state.range(0));
  const auto height = static_cast<unsigned>(state.range(1));
  // Two pictures in turn: the view leaves the same pixels again alone (a still screen).
  const std::vector<unsigned char> frames[2] = {Frame(width, height, 0), Frame(width, height, 1)};
  const auto& frame = frames[0];
  g_view->UpdateFrame(width, height, frame.data());  // the buffer for this size
  int i = 0;
  for (auto _ : state) {
    g_view->UpdateFrame(width, height, frames[++i & 1].data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.size()));
  QCoreApplication::processEvents();
}

void BM_Memcpy(benchmark::State& state) {
  const auto frame = Frame(state.range(0), state.range(1));
  std::unique_ptr<unsigned char[]> target(new unsigned char[frame.size()]);
  std::memcpy(target.get(), frame.data(), frame.size());
  for (auto _ : state) {
    std::memcpy(target.get(), frame.data(), frame.size());
    benchmark::DoNotOptimize(target.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.size()));
}

// Interleaved, so that both meet the same load on a shared machine.
BENCHMARK(BM_Memcpy)->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateFrame)->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy)->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateFrame)->Args({3840, 2160})->Unit(benchmark::kMicrosecond);

class RatioReporter : public FigureReporter {
 public:
  RatioReporter() : FigureReporter(Clock::kWall) {}

  void PrintRatios() const {
    std::printf("\nUpdateFrame / memcpy of the same bytes (wall time, same run)\n");
    for (const char* size : {"1920/1080", "3840/2160"}) {
      const double view = Time(std::string("BM_UpdateFrame/") + size);
      const double copy = Time(std::string("BM_Memcpy/") + size);
      if (view <= 0 || copy <= 0) continue;
      std::printf("  %s: %.0f us vs %.0f us  %.2fx   goal <= 1.25x %s\n", size, view, copy,
                  view / copy, view / copy <= 1.25 ? "(met)" : "(not met)");
    }
  }
};

// Frames shown per second with a producer at full speed, over `seconds`.
void ShownPerSecond(int seconds) {
  std::atomic<bool> stop{false};
  std::atomic<int64_t> produced{0};
  int shown = 0;
  QObject::connect(g_view, &QOpenGLWidget::frameSwapped, g_view, [&] { ++shown; });
  std::thread producer([&] {
    const std::vector<unsigned char> frames[2] = {Frame(1920, 1080, 0), Frame(1920, 1080, 1)};
    int i = 0;
    while (!stop) {
      g_view->UpdateFrame(1920, 1080, frames[++i & 1].data());
      ++produced;
    }
  });
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < seconds * 1000) QCoreApplication::processEvents(QEventLoop::AllEvents);
  stop = true;
  producer.join();
  QCoreApplication::processEvents();
  const double elapsed = static_cast<double>(timer.elapsed()) / 1000;
  std::printf("\nProducer at full speed, 1920 x 1080 frames into a 1280 x 720 view, %.1f s\n",
              elapsed);
  std::printf("  handed in: %.0f frames/s   shown: %.1f frames/s\n",
              static_cast<double>(produced) / elapsed, shown / elapsed);
}

}  // namespace

int main(int argc, char** argv) {
  SetLogSink(&KeepRenderer);
  QApplication app(argc, argv);
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  g_view = new OpenGLRenderer(false, &window);
  g_view->setFixedSize(1280, 720);
  layout->addWidget(g_view);
  window.show();
  QElapsedTimer wait;
  wait.start();
  while (!g_view->IsInitialized() && wait.elapsed() < 10000) QCoreApplication::processEvents();
  if (!g_view->IsInitialized()) {
    std::fprintf(stderr, "frame-view-bench: the view was not initialized (no GLX display?)\n");
    return 1;
  }
  std::printf("frame-view-bench: OpenGL renderer %s; goal: UpdateFrame <= 1.25x memcpy\n",
              g_renderer.c_str());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  ShownPerSecond(5);
  return 0;
}
