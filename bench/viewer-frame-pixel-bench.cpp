// From a frame written by the core stand-in into the host's screen to its pixel on the X screen
// in the viewer window: the controller's own 40 ms timer pulls, the view paints, the root window
// is read back until the frame's number shows. The stand-in's pattern carries the number in each
// pixel (red = 7 x blue + 13 x green + the number, modulo 256), so one pixel tells which frame is
// on the screen. Runs on $DISPLAY.
#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <json/value.h>

#include "bench-support.h"
#include "viewer-bench-support.h"
#include "gui/viewer-app/client-application.h"
#include "gui/viewer/native-client-widget.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPullPeriodMs = 40;

using viewerbench::Control;

// Writes the next frame of the host's screen; its number, or -1.
int HostFrame(int width, int height) {
  const Json::Value reply = Control(viewerbench::ScreenFrame(width, height));
  return reply["status"] == "ok" ? reply["frame"].asInt() : -1;
}

// The number (modulo 256) of the stand-in's frame whose pixel is at `at` on the screen.
int FrameOnScreen(QPoint at) {
  const QImage pixel =
      QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage();
  if (pixel.isNull()) return -1;
  const QColor c = pixel.pixelColor(0, 0);
  return (c.red() - 7 * c.blue() - 13 * c.green()) & 0xff;
}

bool RunUntil(QApplication& app, const std::function<bool()>& done, int deadlineMs) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!done()) {
    if (elapsed.elapsed() > deadlineMs) return false;
    app.processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}


}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const std::string folder = benchsupport::MakeFolder("viewer-frame-pixel-bench");
  const pid_t core = benchsupport::StartCoreStandin(folder);
  if (core < 0) return 1;
  auto viewer = std::make_unique<ClientApplication>();
  viewer->Initialize();
  viewer->InStartAsFullScreen(false);
  viewerbench::JoinHost(app, viewer.get());
  NativeClientWidget* view = viewer->ViewForTesting();
  if (!RunUntil(app, [&] { return viewer->isVisible() && view->isVisible(); }, 30000)) {
    std::fprintf(stderr, "the viewer window did not show\n");
    benchsupport::Stop(core);
    return 1;
  }
  // Let the window take its size, then send frames of the view's size: shown one to one.
  RunUntil(app, [] { return false; }, 1000);
  const int width = view->width();
  const int height = view->height();
  const QPoint middle = view->mapToGlobal(QPoint(width / 2, height / 2));
  HostFrame(width, height);
  if (!viewerbench::RegisterHostScreen()) {
    std::fprintf(stderr, "the screen was not registered\n");
    benchsupport::Stop(core);
    return 1;
  }

  // Each frame is written at another point of the pull period; warm-up rounds are left out.
  constexpr int kWarmUp = 20, kRounds = 200;
  std::vector<double> delays;
  int missed = 0;
  for (int round = 0; round < kWarmUp + kRounds; ++round) {
    RunUntil(app, [] { return false; }, (round * 17) % kPullPeriodMs);
    const int frame = HostFrame(width, height);
    const Clock::time_point written = Clock::now();
    if (frame < 0 ||
        !RunUntil(app, [&] { return FrameOnScreen(middle) == (frame & 0xff); }, 5000)) {
      ++missed;
      continue;
    }
    if (round >= kWarmUp) {
      delays.push_back(std::chrono::duration<double, std::milli>(Clock::now() - written).count());
    }
  }
  const double p50 = benchsupport::Percentile(delays, 0.5);
  const bool met = missed == 0 && p50 <= 2 * kPullPeriodMs;
  std::printf("host's screen %dx%d, %zu frames (after %d warm-up), %d not seen within 5 s\n",
              width, height, delays.size(), kWarmUp, missed);
  std::printf("frame written to pixel seen: p50 %.1f ms, p90 %.1f ms, p99 %.1f ms, max %.1f ms\n",
              p50, benchsupport::Percentile(delays, 0.9), benchsupport::Percentile(delays, 0.99), benchsupport::Percentile(delays, 1.0));
  std::printf("p50 %.2fx the goal of two pull periods (%d ms)\n", p50 / (2 * kPullPeriodMs),
              2 * kPullPeriodMs);
  std::printf("%s\n", met ? "goal met" : "goal missed");
  viewer.reset();
  benchsupport::Stop(core);
  return 0;
}
