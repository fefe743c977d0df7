// A's camera in the core stand-in's call at 1280 x 720 (the stand-in's pattern camera of that
// size: the capturer itself asks for 640 x 480) with background "blur" against "none": frames
// per second that reach B's camera sink, which hands them to the session hub, over 10 s of
// steady state. The sender keeps the size ("camera_hold_size"), so what the blur costs shows in
// frames, not in a smaller picture. The two kinds of call alternate (A B B A ...) in the same
// run. Goal >= 0.8x.
//   build/bench/call-camera-bench [calls of each kind]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "bench-support.h"
#include "call-bench-support.h"

namespace {

using namespace std::chrono_literals;

struct Received {
  double frames = -1;  // -1: B has no camera sink
  int width = 0;
  int height = 0;
};

Received CameraAtB(const callbench::Core& core) {
  Received received;
  const Json::Value status = callbench::Control(core, R"({"type":"call_status"})");
  for (const Json::Value& sink : status["video"]["sinks"]) {
    if (sink["track"] != "camera") continue;
    received.frames = sink["received"]["frames"].asDouble();
    received.width = sink["received"]["width"].asInt();
    received.height = sink["received"]["height"].asInt();
  }
  return received;
}

// Frames per second at B's camera sink with `background`; -1 (said on standard error) when
// the call did not start or no frame arrived.
double CameraFps(const callbench::Core& core, const std::string& background) {
  if (!callbench::StartCall(core, R"({"type":"call_start","audio":false,"camera":true,)"
                            R"("camera_size":"1280x720","camera_hold_size":true,"background":")" + background + R"("})"))
    return -1;
  std::this_thread::sleep_for(5s);  // the encoder's rate settled
  const Received first = CameraAtB(core);
  const auto begin = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(10s);
  const Received last = CameraAtB(core);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  callbench::StopCall(core);
  if (first.frames < 0 || last.frames <= first.frames) {
    std::fprintf(stderr, "no camera frames reached B's sink with \"%s\" (%.0f, then %.0f)\n",
                 background.c_str(), first.frames, last.frames);
    return -1;
  }
  const double fps = (last.frames - first.frames) / seconds;
  std::printf("  %-4s %5.1f fps, frames of %dx%d\n", background.c_str(), fps, last.width,
              last.height);
  std::fflush(stdout);
  return fps;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string folder = benchsupport::MakeFolder("call-camera-bench");
  callbench::Core core;
  bool measured =
      callbench::StartPulse(folder, {"quiet"}, {}) && callbench::StartCore(folder, "core", &core);
  std::map<std::string, std::vector<double>> fps;
  for (int c = 0; measured && c < calls * 2; ++c) {
    // A B B A: a drift over the run weighs on both kinds alike.
    const char* background = (c % 4 == 1) || (c % 4 == 2) ? "blur" : "none";
    const double value = CameraFps(core, background);
    measured = value > 0;
    fps[background].push_back(value);
  }
  callbench::StopAll();
  if (!measured) return 1;
  const double none = benchsupport::Median(fps["none"]), blur = benchsupport::Median(fps["blur"]);
  std::printf("camera 1280x720 at B's sink, median of %d calls each: none %.1f fps, blur %.1f fps: "
              "ratio %.2fx (goal >= 0.8x)\n", calls, none, blur, blur / none);
  return 0;
}
