// How the window answers while shared screens are broken: the viewer's 40 ms pass (the real
// ScreenShareRenderer and windows manager on the main thread) over 1, 4 and 16 screens whose pipe
// refuses every connection (what a crashed core leaves) or takes the connection and never
// answers, with or without one live screen of 640 x 360 served by the core stand-in. A probe
// thread queues a call on the main thread every 10 ms; its latency (queued to run) is the
// window's response, against a goal of 50 ms. The live screen's frames per second are counted
// beside those it gets alone. Each case runs from the registrations on, while the broken screens
// are still tried (they are dropped after their failures in a row). Runs on $DISPLAY.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QTimer>

#include <json/value.h>

#include "bench-support.h"
#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/runtime-places.h"
#include "gui/viewer/screen-share-renderer.h"
#include "gui/viewer/screen-share-windows.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kLiveId = 100;
constexpr uint32_t kLiveWidth = 640, kLiveHeight = 360;
constexpr auto kCaseLength = std::chrono::seconds(6);
constexpr double kGoalMs = 50;

Json::Value Control(Json::Value command) {
  Json::Value reply;
  SendPipeRequest("Velnor_CoreStandin_Control_CP", command, &reply, {.verbose = false});
  return reply;
}

bool Serve(uint32_t id, uint32_t width, uint32_t height) {
  Json::Value frame(Json::objectValue);
  frame["type"] = "screen_frame";
  frame["id"] = id;
  frame["width"] = width;
  frame["height"] = height;
  frame["generation"] = 1;
  return Control(frame)["status"] == "ok";
}

bool Announce(uint32_t id) {
  Json::Value announce(Json::objectValue);
  announce["type"] = "screen_register";
  announce["id"] = id;
  announce["session_token"] = "bench";
  announce["share_id"] = "bench-screen-s" + std::to_string(id);
  announce["display_name"] = "Bench";
  return Control(announce)["reply"]["status"] == "ok";
}

void SetMode(uint32_t id, const char* mode) {
  Json::Value command(Json::objectValue);
  command["type"] = "screen_reply";
  command["id"] = id;
  command["mode"] = mode;
  Control(command);
}

void Remove(uint32_t id) {
  for (const char* type : {"screen_unregister", "screen_stop"}) {
    Json::Value command(Json::objectValue);
    command["type"] = type;
    command["id"] = id;
    Control(command);
  }
  unlink(ClientPipePath(kScreenPipePrefix + std::to_string(id)).c_str());
}

// A socket file nobody listens on: every connection is refused.
bool DeadPipe(uint32_t id) {
  const std::string path = ClientPipePath(kScreenPipePrefix + std::to_string(id));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  unlink(path.c_str());
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return bound;
}

struct Result {
  std::vector<double> probes;
  int liveFrames = 0;
  double seconds = 0;
  size_t left = 0;  // broken screens still registered at the end
};

// The viewer's timer for kCaseLength, with the probe thread queueing calls beside it.
Result Run(ScreenShareRenderer& renderer, ScreenShareWindows& windows,
           std::chrono::milliseconds length) {
  Result result;
  QTimer pass;
  pass.setTimerType(Qt::PreciseTimer);
  QObject::connect(&pass, &QTimer::timeout, [&] {
    renderer.ForEachReadySource([&](ScreenShareSource& source) {
      if (source.Id() == std::to_string(kLiveId)) ++result.liveFrames;
      windows.OnFrame(source);
    });
    windows.SyncWithSources(renderer.Sources());
  });
  pass.start(40);
  std::atomic<bool> probing{true};
  std::thread probe([&] {
    while (probing) {
      const auto queued = Clock::now();
      QMetaObject::invokeMethod(
          qApp,
          [&result, queued] {
            result.probes.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - queued).count());
          },
          Qt::QueuedConnection);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const auto start = Clock::now();
  QTimer::singleShot(length, qApp, &QCoreApplication::quit);
  QCoreApplication::exec();
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  probing = false;
  probe.join();
  pass.stop();
  // The calls still queued.
  QCoreApplication::processEvents();
  for (const std::string& id : renderer.Sources()) result.left += id != std::to_string(kLiveId);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const std::string folder = benchsupport::MakeFolder("screen-dead-bench");
  const pid_t core = benchsupport::StartCoreStandin(folder);
  if (core < 0) return 1;
  ScreenShareRenderer renderer;
  renderer.Start();
  auto windows = std::make_unique<ScreenShareWindows>();
  bool met = true;

  std::printf("probe latency on the main thread (queued call, every 10 ms) over %lld s from the "
              "registrations; goal max <= %.0f ms\n",
              static_cast<long long>(kCaseLength.count()), kGoalMs);
  std::printf("%-8s %-7s %5s %8s %8s %8s %5s %9s %5s\n", "broken", "kind", "live", "p50 ms",
              "p99 ms", "max ms", "goal", "live fps", "left");
  struct Case {
    uint32_t broken;
    const char* kind;
    bool live;
  };
  // The live screen stays from the first case to the last that has it; its window is shown
  // and painted once before anything is measured.
  const Case cases[] = {{0, "-", true},       {1, "refuse", true},  {4, "refuse", true},
                        {15, "refuse", true}, {1, "silent", true},  {4, "silent", true},
                        {15, "silent", true}, {16, "refuse", false}, {16, "silent", false}};
  if (!(Serve(kLiveId, kLiveWidth, kLiveHeight) && Announce(kLiveId))) {
    std::fprintf(stderr, "the live screen was not served\n");
    return 1;
  }
  Run(renderer, *windows, std::chrono::seconds(1));
  double aloneFps = 0;
  for (const Case& one : cases) {
    if (!one.live && !renderer.Sources().empty()) {
      Remove(kLiveId);
      windows->SyncWithSources(renderer.Sources());
      QCoreApplication::processEvents();
    }
    for (uint32_t id = 1; id <= one.broken; ++id) {
      const bool refusing = std::strcmp(one.kind, "refuse") == 0;
      if (refusing ? !DeadPipe(id) : !Serve(id, 64, 64)) {
        std::fprintf(stderr, "screen %u could not be set up\n", id);
        return 1;
      }
      if (!refusing) SetMode(id, "silence");
      Announce(id);
    }
    const Result result =
        Run(renderer, *windows, std::chrono::duration_cast<std::chrono::milliseconds>(kCaseLength));
    const double p50 = benchsupport::Percentile(result.probes, 0.5);
    const double p99 = benchsupport::Percentile(result.probes, 0.99);
    const double max = benchsupport::Percentile(result.probes, 1.0);
    const bool ok = max <= kGoalMs;
    met = met && ok;
    const double fps = result.liveFrames / result.seconds;
    if (one.broken == 0) aloneFps = fps;
    char live[32] = "-";
    if (one.live) std::snprintf(live, sizeof(live), "%.1f", fps);
    std::printf("%-8u %-7s %5s %8.2f %8.2f %8.2f %5s %9s %5zu\n", one.broken, one.kind,
                one.live ? "yes" : "no", p50, p99, max, ok ? "met" : "MISS", live, result.left);
    if (one.live && one.broken > 0 && fps < aloneFps * 0.95) {
      met = false;
      std::printf("  the live screen lost frames: %.1f fps against %.1f alone\n", fps, aloneFps);
    }
    for (uint32_t id = 1; id <= one.broken; ++id) Remove(id);
    // The windows of the removed screens close before the next case.
    windows->SyncWithSources(renderer.Sources());
    QCoreApplication::processEvents();
  }

  // As the viewer application ends: the windows before the renderer.
  windows.reset();
  renderer.Stop();
  benchsupport::Stop(core);
  std::printf("%s\n", met ? "goals met" : "a goal was missed");
  return 0;
}
