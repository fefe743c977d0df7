// The viewer's 40 ms pull of shared screens against the least it could cost: one pass of
// ScreenShareRenderer over 1, 4 and 8 screens of 1920 x 1080 served by the core stand-in, each
// ready frame handed to its shown window by the windows manager (which copies it once into the
// window's view), then the manager's sync with the registered sources; beside the same number of
// bare round trips on the same frame pipes plus a memcpy of each frame from a mapping of our
// own. The two alternate, pass by pass, after a warm-up; the windows paint between passes.
// Then one silent screen among four: its pass against the others'. Runs on $DISPLAY.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>

#include <json/value.h>

#include "bench-support.h"
#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/shared-memory.h"
#include "gui/viewer/screen-share-renderer.h"
#include "gui/viewer/screen-share-window.h"
#include "gui/viewer/screen-share-windows.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kWidth = 1920, kHeight = 1080, kBytes = kWidth * kHeight * 4;

Json::Value Control(Json::Value command) {
  Json::Value reply;
  SendPipeRequest("Velnor_CoreStandin_Control_CP", command, &reply, {.verbose = false});
  return reply;
}

bool AddScreen(uint32_t id) {
  Json::Value frame(Json::objectValue);
  frame["type"] = "screen_frame";
  frame["id"] = id;
  frame["width"] = kWidth;
  frame["height"] = kHeight;
  frame["generation"] = 1;
  Json::Value announce(Json::objectValue);
  announce["type"] = "screen_register";
  announce["id"] = id;
  announce["session_token"] = "bench";
  // An extra share each, so that each has a window of its own.
  announce["share_id"] = "bench-screen-s" + std::to_string(id);
  announce["display_name"] = "Bench";
  return Control(frame)["status"] == "ok" && Control(announce)["reply"]["status"] == "ok";
}

void RemoveScreen(uint32_t id) {
  for (const char* type : {"screen_unregister", "screen_stop"}) {
    Json::Value command(Json::objectValue);
    command["type"] = type;
    command["id"] = id;
    Control(command);
  }
}

void SetMode(uint32_t id, const char* mode) {
  Json::Value command(Json::objectValue);
  command["type"] = "screen_reply";
  command["id"] = id;
  command["mode"] = mode;
  Control(command);
}

double Milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// The viewer application's pass: every ready frame to its window, then the sync.
double RendererPass(ScreenShareRenderer& renderer, ScreenShareWindows& windows, size_t* ready) {
  *ready = 0;
  const auto start = Clock::now();
  renderer.ForEachReadySource([&](ScreenShareSource& source) {
    ++*ready;
    windows.OnFrame(source);
  });
  windows.SyncWithSources(renderer.Sources());
  return Milliseconds(Clock::now() - start);
}

// The windows paint what they were handed (not timed).
void Paint() { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }

struct Bare {
  std::unique_ptr<IPCClient> pipe = std::make_unique<IPCClient>(false);
  std::unique_ptr<SharedMemory> segment = std::make_unique<SharedMemory>();
};

double BarePass(std::vector<Bare>& bare, std::vector<std::vector<uint8_t>>& copies) {
  const auto start = Clock::now();
  Json::Value request(Json::objectValue);
  request["type"] = "frame_request";
  for (size_t i = 0; i < bare.size(); ++i) {
    Json::Value reply;
    bare[i].pipe->WriteJsonMessage(request);
    bare[i].pipe->ReadJsonMessage(&reply);
    std::memcpy(copies[i].data(), bare[i].segment->View(), kBytes);
  }
  return Milliseconds(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const std::string folder = benchsupport::MakeFolder("screen-pull-bench");
  const pid_t core = benchsupport::StartCoreStandin(folder);
  if (core < 0) return 1;
  ScreenShareRenderer renderer;
  renderer.Start();
  auto windows = std::make_unique<ScreenShareWindows>();
  std::vector<std::vector<uint8_t>> copies(8, std::vector<uint8_t>(kBytes, 0));
  constexpr int kWarmUp = 20, kRounds = 150;
  bool met = true;

  std::printf("pull pass of N screens of %ux%u, medians of %d alternating passes\n", kWidth,
              kHeight, kRounds);
  std::printf("%-8s %12s %12s %8s %s\n", "screens", "renderer ms", "bare ms", "ratio", "goal");
  for (uint32_t count : {1u, 4u, 8u}) {
    std::vector<Bare> bare(count);
    for (uint32_t id = 1; id <= count; ++id) {
      if (!AddScreen(id)) {
        std::fprintf(stderr, "screen %u was not served\n", id);
        return 1;
      }
      Bare& one = bare[id - 1];
      one.pipe->Connect(kScreenPipePrefix + std::to_string(id), true);
      one.segment->Init(kScreenSegmentPrefix + std::to_string(id) + "_1", kBytes, false, true);
      one.segment->Map();
    }
    size_t ready = 0;
    for (int i = 0; i < kWarmUp; ++i) {
      RendererPass(renderer, *windows, &ready);
      Paint();
      BarePass(bare, copies);
    }
    const size_t shown = windows->VisibleWindows().size();
    if (shown != count) std::fprintf(stderr, "%zu windows shown for %u screens\n", shown, count);
    std::vector<double> passes, bares;
    for (int i = 0; i < kRounds; ++i) {
      passes.push_back(RendererPass(renderer, *windows, &ready));
      Paint();
      bares.push_back(BarePass(bare, copies));
      if (ready != count) std::fprintf(stderr, "a pass read %zu of %u screens\n", ready, count);
    }
    const double pass = benchsupport::Median(passes), plain = benchsupport::Median(bares);
    const double ratio = pass / plain;
    met = met && ratio <= 1.5;
    std::printf("%-8u %12.3f %12.3f %7.2fx %s\n", count, pass, plain, ratio, "<= 1.5x");
    bare.clear();
    for (uint32_t id = 1; id <= count; ++id) RemoveScreen(id);
  }

  // One screen of four stops answering: a pass waits at most its wait for replies for it.
  for (uint32_t id = 1; id <= 4; ++id) AddScreen(id);
  size_t ready = 0;
  for (int i = 0; i < kWarmUp; ++i) {
    RendererPass(renderer, *windows, &ready);
    Paint();
  }
  std::vector<double> others;
  for (int i = 0; i < 30; ++i) {
    others.push_back(RendererPass(renderer, *windows, &ready));
    Paint();
  }
  SetMode(4, "silence");
  std::vector<double> silent;
  for (int i = 0; i < 30; ++i) {
    silent.push_back(RendererPass(renderer, *windows, &ready));
    Paint();
  }
  const double extra = benchsupport::Median(silent) - benchsupport::Median(others);
  met = met && extra <= 100.5;
  std::printf("one silent screen of 4: pass %.3f ms, the others' pass %.3f ms, +%.1f ms "
              "(goal <= +100 ms)\n",
              benchsupport::Median(silent), benchsupport::Median(others), extra);

  // As the viewer application ends: the windows before the renderer.
  windows.reset();
  renderer.Stop();
  benchsupport::Stop(core);
  std::printf("%s\n", met ? "goals met" : "a goal was missed");
  return 0;
}
