// One flush of the cursors stream for viewers that draw our pointers: 10 participants whose
// pointers move between flushes over 3 extra shares side by side (the main share shows nothing
// here: no grabber runs), against the goal of 1 % of the stream's 33 ms period (0.33 ms). Beside
// it, messages of the same size built and written compactly without the controller, same run.
// Needs an X display (the pointer widgets are real windows).
//   build/bench/cursors-stream-bench [--benchmark_repetitions=5]

#include <cstdio>

#include <QApplication>

#include "common/foundation/pipe-frame.h"
#include "figure-reporter.h"
#include "gui/app/application-ipc-server.h"
#include "gui/capture/sharing-model.h"
#include "gui/input/input-handler-linux.h"
#include "gui/input/input-message-ipc-server.h"
#include "gui/main-window/application.h"
#include "gui/overlays/mouse-widget-manager.h"
#include "gui/overlays/spotlight-widget-manager.h"
#include "gui/shell/ui-input-controller.h"
#include "gui/viewer-app/client-application.h"

namespace {

constexpr int kParticipants = 10;
constexpr int kShares = 3;
constexpr double kGoalMs = 33 * 0.01;

UiInputController* g_controller = nullptr;
size_t g_bytes = 0;

SharableResourceDescription Share(int index) {
  SharableResourceDescription share;
  share.left = index * 480;
  share.width = 480;
  share.height = 1080;
  return share;
}

void BM_FlushCursors(benchmark::State& state) {
  int step = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int p = 0; p < kParticipants; ++p) {
      const QString token = QString("p%1").arg(p);
      g_controller->MovePeerMouse(token, (p * 190 + step) % 1920, 100 + p * 90);
    }
    ++step;
    state.ResumeTiming();
    g_controller->FlushCursorsNow();
  }
}

// The same message content, built and written without the controller's lookups.
void BM_PlainMessages(benchmark::State& state) {
  int step = 0;
  for (auto _ : state) {
    for (int s = 0; s <= kShares; ++s) {
      Json::Value message(Json::objectValue);
      message["share_id"] = "s" + std::to_string(s);
      message["cursors"] = Json::Value(Json::arrayValue);
      for (int p = 0; p < kParticipants / (kShares + 1) + 1; ++p) {
        Json::Value entry(Json::objectValue);
        entry["name"] = "Participant";
        entry["color"] = "#2E86DE";
        entry["active"] = false;
        entry["token"] = "p" + std::to_string(p);
        entry["x"] = (p * 190 + step) % 480 / 480.0;
        entry["y"] = 0.5;
        message["cursors"].append(entry);
      }
      benchmark::DoNotOptimize(WriteCompactJson(message));
    }
    ++step;
  }
}

BENCHMARK(BM_FlushCursors)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainMessages)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Application window;
  ClientApplication viewer;
  // The session pipe is left out: the envelope is what the stream costs here.
  viewer.SetCommandSinkForTesting([](const Json::Value& envelope) { g_bytes += envelope.size(); });
  ApplicationIPCServer appServer;
  InputMessageIPCServer inputServer;
  InputHandlerLinux inputHandler;
  MouseWidgetManager mice;
  SpotlightWidgetManager spotlights;
  SharedResourceManager sharing;
  UiInputController controller;
  UiInputController::Parts parts;
  parts.mainWindow = &window;
  parts.viewer = &viewer;
  parts.appServer = &appServer;
  parts.inputServer = &inputServer;
  parts.inputHandler = &inputHandler;
  parts.mice = &mice;
  parts.spotlights = &spotlights;
  parts.sharing = &sharing;
  controller.SetParts(parts);
  mice.SetPaused(false);
  mice.SetHiddenByGrabberMode(false);
  mice.SetMiceHiddenFromOS(false);
  DesktopGeometry screens;
  screens.width = 1920;
  screens.height = 1080;
  for (int p = 0; p < kParticipants; ++p) {
    Json::Value user(Json::objectValue);
    user["session_token"] = "p" + std::to_string(p);
    user["username"] = "Participant " + std::to_string(p + 1);
    user["color"] = "#2E86DE";
    user["privileges"] = "control";
    user["connection_type"] = "p2p";
    controller.AddRemoteUser(user);
  }
  for (int s = 0; s < kShares; ++s) {
    controller.ExtraGeometryChanged(QString("s%1").arg(s), screens, Share(s));
  }
  controller.CursorViewersChanged(true, true);
  g_controller = &controller;

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  FigureReporter reporter(FigureReporter::Clock::kCpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double flush = reporter.Time("BM_FlushCursors/") / 1000.0;
  const double plain = reporter.Time("BM_PlainMessages/") / 1000.0;
  std::printf("\nCursors flush, %d participants over %d extra shares (CPU time)\n", kParticipants,
              kShares);
  std::printf("  flush:           %.3f ms  %.2f of the %.2f ms goal %s\n", flush, flush / kGoalMs,
              kGoalMs, flush <= kGoalMs ? "(met)" : "(not met)");
  if (plain > 0) {
    std::printf("  plain messages:  %.3f ms  (flush / plain = %.2fx)\n", plain, flush / plain);
  }
  return 0;
}
