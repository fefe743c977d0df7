// The session hub's camera tick against the core stand-in (a small program, no Google
// Benchmark): eight cameras (or the count given as the first argument) registered on the
// renderer pipe, each answering its frame requests at once. The renderer shows four of them (its
// four slots; the hub shows the others' avatars): the frames are counted for the cameras on
// screen, and the hidden ones must get none.
//   1. One tick (PullFrames: the shown cameras' frame requests and replies, then the callback
//      copying each frame into a tile's view, as the hub does) at the real period: on a thread
//      of its own, each tick 40 ms after the previous one returned, as the renderer's timer
//      runs it; p50 / p99 / max over 2000 ticks; goal p99 at most 4 ms, a tenth of the period.
//      The same ticks back to back (500), for reference: the caches and the stand-in's threads
//      stay warm there, as they never do at 40 ms.
//   2. The copy into a tile's view (ParticipantTile::UpdateFrame) against a memcpy of the same
//      1,228,800 bytes into a buffer of that size, interleaved in the same run; goal at most
//      1.5 x.
//   3. The frame timer running for 10 s: frames per camera on screen per second beside
//      1000 / (40 + the measured tick); goal: within 1 frame/s of it.
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QTimer>

#include <json/value.h>

#include "bench-support.h"
#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "gui/app/presence-state.h"
#include "gui/session/participant-tile.h"
#include "gui/session/video-conferencing-renderer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSlots = 4;
constexpr int kTicks = 2000;
constexpr size_t kFrameBytes = 640 * 480 * 4;

bool Control(const std::string& json) {
  Json::Value command;
  Json::Value reply;
  if (!ParseJsonBody(reinterpret_cast<const uint8_t*>(json.data()), json.size(), &command)) {
    return false;
  }
  return SendPipeRequest("Velnor_CoreStandin_Control_CP", command, &reply, {.verbose = false}) ==
             PipeRequestStatus::kOk &&
         reply["status"] == Json::Value("ok");
}

double Micro(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * values.size()));
  return values[index];
}

void Quiet(int, const std::string&) {}

double ThreadCpuMicro() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// `count` ticks on a thread of their own, each 40 ms after the previous one returned, while the
// main thread handles the views' events; each tick's wall time in us, and in `cpu` the tick
// thread's CPU time (the rest of the wall time it waited: for replies, or for a processor).
std::vector<double> TicksAtThePeriod(VideoConferencingRenderer& renderer, int count,
                                     std::vector<double>* cpu) {
  std::vector<double> ticks;
  std::atomic<bool> done{false};
  std::thread timer([&] {
    auto next = Clock::now() + std::chrono::milliseconds(40);
    for (int i = 0; i < count; ++i) {
      std::this_thread::sleep_until(next);
      const auto start = Clock::now();
      const double cpuStart = ThreadCpuMicro();
      renderer.PullFrames();
      const double cpuSpent = ThreadCpuMicro() - cpuStart;
      const auto end = Clock::now();
      ticks.push_back(Micro(end - start));
      cpu->push_back(cpuSpent);
      next = end + std::chrono::milliseconds(40);
    }
    done = true;
  });
  while (!done) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  timer.join();
  return ticks;
}

}  // namespace

int main(int argc, char** argv) {
  SetLogSink(&Quiet);
  const int cameras = argc > 1 ? std::atoi(argv[1]) : 8;
  if (cameras < 1 || cameras > 64) {
    std::fprintf(stderr, "usage: camera-tick-bench [cameras, 1 to 64]\n");
    return 2;
  }
  const int shownCount = std::min(cameras, kSlots);
  const std::string folder = benchsupport::MakeFolder("camera-tick-bench");
  const pid_t core = benchsupport::Spawn({benchsupport::BinFolder() + "/velnor-core", "--no-gui"});
  if (!benchsupport::WaitForFile(folder + "/run/Velnor_CoreStandin_Control_CP")) {
    std::fprintf(stderr, "the core stand-in did not start\n");
    return 1;
  }
  QApplication app(argc, argv);
  PresenceState presence;
  std::vector<std::unique_ptr<ParticipantTile>> tiles;
  for (int i = 0; i < kSlots; ++i) tiles.push_back(std::make_unique<ParticipantTile>(&presence));

  std::mutex mutex;
  std::map<QString, int> frames;
  bool copy = true;
  // The callback's own time (the copies into the views) in each tick, beside the whole tick:
  // the rest is the frame requests.
  std::vector<double> callbacks;
  bool timeCallbacks = false;
  VideoConferencingRenderer renderer(false);
  renderer.Init([&](const VideoFrameCollection& collection) {
    const auto start = Clock::now();
    std::lock_guard<std::mutex> lock(mutex);
    for (int i = 0; i < collection.size(); ++i) {
      if (!collection[i].has_frame) continue;
      ++frames[collection[i].id];
      if (copy) tiles[static_cast<size_t>(i)]->UpdateFrame(collection[i].frame);
    }
    if (timeCallbacks) callbacks.push_back(Micro(Clock::now() - start));
  });
  bool ready = true;
  for (int id = 1; id <= cameras; ++id) {
    ready = ready && Control(R"({"type":"camera_add","id":)" + std::to_string(id) +
                             R"(,"pattern":true})");
    ready = ready && Control(R"({"type":"renderer_send","renderer":"main","messages":[)"
                             R"({"type":"register_webcam","id":)" +
                             std::to_string(id) + R"(,"username":"u","session_token":"t)" +
                             std::to_string(id) + "\"}]}");
  }
  if (!ready) {
    std::fprintf(stderr, "the cameras were not set up\n");
    return 1;
  }

  // 1. The tick, back to back (reference), then at the real period.
  for (int i = 0; i < 50; ++i) renderer.PullFrames();  // connections open, pages touched
  std::vector<double> backToBack;
  for (int i = 0; i < 500; ++i) {
    const auto start = Clock::now();
    renderer.PullFrames();
    backToBack.push_back(Micro(Clock::now() - start));
    QCoreApplication::processEvents();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    frames.clear();
    timeCallbacks = true;
  }
  std::vector<double> tickCpu;
  const std::vector<double> ticks = TicksAtThePeriod(renderer, kTicks, &tickCpu);
  std::vector<double> waited;
  for (size_t i = 0; i < ticks.size(); ++i) waited.push_back(ticks[i] - tickCpu[i]);
  std::vector<double> requests;
  {
    std::lock_guard<std::mutex> lock(mutex);
    timeCallbacks = false;
    for (size_t i = 0; i < ticks.size() && i < callbacks.size(); ++i) {
      requests.push_back(ticks[i] - callbacks[i]);
    }
  }
  const double p50 = Percentile(ticks, 0.50);
  const double p99 = Percentile(ticks, 0.99);
  const double max = Percentile(ticks, 1.0);
  // Every camera on screen has a frame at every tick; a hidden one is never asked.
  const std::vector<std::string> slotIds = renderer.SlotIds();
  const std::vector<std::string> hiddenIds = renderer.HiddenIds();
  bool complete = std::count_if(slotIds.begin(), slotIds.end(), [](const std::string& id) {
                    return !id.empty();
                  }) == shownCount &&
                  static_cast<int>(hiddenIds.size()) == cameras - shownCount;
  int hiddenFrames = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (const std::string& id : slotIds) {
      complete = complete && !id.empty() && frames[QString::fromStdString(id)] >= kTicks;
    }
    for (const std::string& id : hiddenIds) hiddenFrames += frames[QString::fromStdString(id)];
  }

  // 2. The copy into a tile's view against memcpy, interleaved.
  std::vector<unsigned char> source(kFrameBytes);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<unsigned char>(i * 7);
  std::unique_ptr<unsigned char[]> target(new unsigned char[kFrameBytes]);
  std::vector<double> viewCopies;
  std::vector<double> memcpys;
  tiles[0]->UpdateFrame(source.data());
  for (int round = 0; round < 400; ++round) {
    auto start = Clock::now();
    tiles[0]->UpdateFrame(source.data());
    viewCopies.push_back(Micro(Clock::now() - start));
    start = Clock::now();
    std::memcpy(target.get(), source.data(), kFrameBytes);
    asm volatile("" : : "r"(target.get()) : "memory");
    memcpys.push_back(Micro(Clock::now() - start));
    QCoreApplication::processEvents();
  }
  const double viewMedian = benchsupport::Median(viewCopies);
  const double memcpyMedian = benchsupport::Median(memcpys);

  // 3. The timer for 10 s.
  {
    std::lock_guard<std::mutex> lock(mutex);
    frames.clear();
  }
  renderer.StartFrameTimer();
  QTimer::singleShot(10000, &app, &QCoreApplication::quit);
  app.exec();
  renderer.StopFrameTimer();
  renderer.Release();
  double perCamera = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (const std::string& id : slotIds) perCamera += frames[QString::fromStdString(id)];
    for (const std::string& id : hiddenIds) hiddenFrames += frames[QString::fromStdString(id)];
    perCamera /= shownCount * 10.0;
  }
  const double expected = 1000.0 / (40.0 + p50 / 1000.0);

  std::printf("camera-tick-bench: %d cameras answering at once (core stand-in), %d on screen, %zu "
              "hidden\n",
              cameras, shownCount, hiddenIds.size());
  std::printf("tick every 40 ms, over %d: p50 %.0f us, p99 %.0f us, max %.0f us; goal p99 <= 4000 us "
              "(%s)%s%s\n",
              kTicks, p50, p99, max, p99 <= 4000 ? "met" : "NOT met",
              complete ? "" : "; SOME FRAMES MISSING",
              hiddenFrames == 0 ? "" : "; A HIDDEN CAMERA WAS PULLED");
  std::printf("  of which the callback (a copy into a view per camera on screen): p50 %.0f us, "
              "p99 %.0f us; the rest (frame requests, replies): p50 %.0f us, p99 %.0f us\n",
              Percentile(callbacks, 0.50), Percentile(callbacks, 0.99), Percentile(requests, 0.50),
              Percentile(requests, 0.99));
  std::printf("  the tick thread's CPU time: p50 %.0f us, p99 %.0f us; its wall time beyond it "
              "(waiting for replies or for a processor): p50 %.0f us, p99 %.0f us\n",
              Percentile(tickCpu, 0.50), Percentile(tickCpu, 0.99), Percentile(waited, 0.50),
              Percentile(waited, 0.99));
  std::printf("tick back to back (reference), over %zu: p50 %.0f us, p99 %.0f us, max %.0f us\n",
              backToBack.size(), Percentile(backToBack, 0.50), Percentile(backToBack, 0.99),
              Percentile(backToBack, 1.0));
  std::printf("copy into a tile's view: median %.0f us, memcpy %.0f us, ratio %.2fx; goal <= 1.5x "
              "(%s)\n",
              viewMedian, memcpyMedian, viewMedian / memcpyMedian,
              viewMedian <= 1.5 * memcpyMedian ? "met" : "NOT met");
  std::printf("timer for 10 s: %.1f frames per camera on screen per second; 1000 / (40 + %.2f ms) "
              "= %.1f; goal within 1 frame/s (%s); hidden cameras' frames: %d\n",
              perCamera, p50 / 1000.0, expected,
              perCamera >= expected - 1.0 ? "met" : "NOT met", hiddenFrames);
  tiles.clear();
  benchsupport::Stop(core);
  return 0;
}
