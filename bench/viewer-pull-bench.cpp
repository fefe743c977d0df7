// The viewer controller's 40 ms tick with the host's screen registered by the core stand-in, at
// 1920 x 1080 and 3840 x 2160: the tick (the renderer's frame request, the copy into the main
// view's buffer, the hand-over to the view, the windows' sync) against a memcpy of the same bytes,
// rounds alternating after a warm-up. Then the delay of an event posted to the main thread while
// the ticks run from the timer. Runs on $DISPLAY.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <json/value.h>

#include "bench-support.h"
#include "viewer-bench-support.h"
#include "gui/viewer-app/client-application.h"
#include "gui/viewer/native-client-widget.h"

namespace {

using Clock = std::chrono::steady_clock;

using viewerbench::Control;

bool HostScreen(uint32_t width, uint32_t height, int generation) {
  Json::Value frame = viewerbench::ScreenFrame(static_cast<int>(width), static_cast<int>(height));
  frame["generation"] = generation;
  return Control(frame)["status"] == "ok";
}

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}


}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const std::string folder = benchsupport::MakeFolder("viewer-pull-bench");
  const pid_t core = benchsupport::StartCoreStandin(folder);
  if (core < 0) return 1;
  auto viewer = std::make_unique<ClientApplication>();
  viewer->Initialize();

  bool met = true;
  std::printf("size         tick ms  memcpy ms  ratio goal\n");
  const struct {
    uint32_t width, height;
  } sizes[] = {{1920, 1080}, {3840, 2160}};
  int generation = 0;
  for (const auto& size : sizes) {
    HostScreen(size.width, size.height, ++generation);
    if (generation == 1 && !viewerbench::RegisterHostScreen()) {
      std::fprintf(stderr, "the screen was not registered\n");
      return 1;
    }
    const size_t bytes = size_t{size.width} * size.height * 4;
    std::vector<uint8_t> from(bytes, 1), to(bytes, 0);
    std::vector<double> ticks, copies;
    constexpr int kWarmUp = 20, kRounds = 150;
    for (int round = 0; round < kWarmUp + kRounds; ++round) {
      Clock::time_point start = Clock::now();
      QMetaObject::invokeMethod(viewer.get(), "PullScreenShares", Qt::DirectConnection);
      const double tick = Milliseconds(Clock::now() - start);
      start = Clock::now();
      std::memcpy(to.data(), from.data(), bytes);
      const double copy = Milliseconds(Clock::now() - start);
      if (round >= kWarmUp) {
        ticks.push_back(tick);
        copies.push_back(copy);
      }
      app.processEvents();
    }
    const NativeClientWidget::FrameSize shown = viewer->ViewForTesting()->LastFrameSize();
    const double tick = benchsupport::Median(ticks), copy = benchsupport::Median(copies);
    const bool ok = tick <= 1.5 * copy;
    met = met && ok && shown.width == size.width;
    std::printf("%ux%u %9.3f %10.3f %6.2fx <= 1.5x%s\n", size.width, size.height, tick, copy,
                tick / copy, shown.width == size.width ? "" : " (frame not shown)");
  }

  // A posted event's delay while the timer pulls 2160p frames.
  std::vector<double> delays;
  QTimer poster;
  poster.setInterval(7);
  QObject::connect(&poster, &QTimer::timeout, [&] {
    const Clock::time_point posted = Clock::now();
    QMetaObject::invokeMethod(
        &poster, [&delays, posted] { delays.push_back(Milliseconds(Clock::now() - posted)); },
        Qt::QueuedConnection);
  });
  poster.start();
  QElapsedTimer elapsed;
  elapsed.start();
  while (elapsed.elapsed() < 10000) app.processEvents(QEventLoop::WaitForMoreEvents, 50);
  poster.stop();
  const double p99 = benchsupport::Percentile(delays, 0.99);
  met = met && p99 <= 10;
  std::printf("posted event delay while pulling 3840x2160: p50 %.3f ms, p99 %.3f ms (goal <= 10 "
              "ms), %zu events\n",
              benchsupport::Percentile(delays, 0.5), p99, delays.size());
  std::printf("%s\n", met ? "goals met" : "goals missed");
  viewer.reset();
  benchsupport::Stop(core);
  return 0;
}
