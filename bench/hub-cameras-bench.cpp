// Hosting with four cameras and the session hub shown: the whole velnor-gui process's CPU (all
// threads, utime + stime from /proc/<pid>/stat) and wake-ups (voluntary + nonvoluntary context
// switches of all its threads) over a steady window, beside bare-camera-grid (a bare Qt program
// that asks the same four cameras for a frame every 40 ms and draws the four pictures stretched
// into a window of the hub's size), in interleaved rounds on a private Xvfb with openbox.
//
// velnor-gui signs in to the server stand-in's demo account through the form (the signed-in
// main window is what a host has behind the hub), then the core stand-in starts a session with
// three participants and offers four cameras on the hub's renderer pipe: the user's own ("local",
// mirrored) and one per participant. Every camera's picture moves in every pixel from one frame
// to the next, as a real camera's does. The hub opens by itself as the first camera comes on
// screen; the pointer is moved off it; after kSettleSeconds the sample runs for kSampleSeconds.
// Frames per camera per second are the frames the stand-in wrote for the requests it got.
//   build/bench/hub-cameras-bench [rounds, default 3] [--against OTHER-VELNOR-GUI] [--size W H]
// --against adds another build of velnor-gui to the rounds; --size resizes the hub (and the bare
// window) to W x H before the sample.

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>

#include "bench-support.h"
#include "common/foundation/ipc-client.h"
#include "common/foundation/named-event.h"
#include "common/foundation/pipe-frame.h"
#include "common/foundation/pipe-names.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSettleSeconds = 5;
constexpr int kSampleSeconds = 10;
constexpr int kCameras = 4;
constexpr double kCpuGoal = 25;       // % of a core
constexpr double kWakeupGoal = 1000;  // per second

struct Usage {
  double cpuSeconds = 0;  // the process's utime + stime, ended threads included
  long voluntary = 0;     // the living threads' switches
  long nonvoluntary = 0;
  std::map<std::string, long> switchesByThread;  // by name
  std::map<std::string, double> cpuByThread;     // seconds, by name
};

std::vector<std::string> StatFields(const std::string& path) {
  std::ifstream stat(path);
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(text.substr(close + 2));
  // [0] is field 3 (state): utime is [11], stime [12].
  return {std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
}

double StatCpuSeconds(const std::string& path) {
  const std::vector<std::string> f = StatFields(path);
  if (f.size() < 13) return 0;
  return (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

Usage ReadUsage(pid_t pid) {
  Usage usage;
  const std::string process = "/proc/" + std::to_string(pid);
  usage.cpuSeconds = StatCpuSeconds(process + "/stat");
  DIR* dir = opendir((process + "/task").c_str());
  if (!dir) return usage;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string task = process + "/task/" + entry->d_name;
    std::string name;
    std::getline(std::ifstream(task + "/comm"), name);
    usage.cpuByThread[name] += StatCpuSeconds(task + "/stat");
    std::ifstream status(task + "/status");
    for (std::string line; std::getline(status, line);) {
      const bool voluntary = line.rfind("voluntary_ctxt_switches:", 0) == 0;
      if (!voluntary && line.rfind("nonvoluntary_ctxt_switches:", 0) != 0) continue;
      const long switches = std::stol(line.substr(voluntary ? 24 : 27));
      (voluntary ? usage.voluntary : usage.nonvoluntary) += switches;
      usage.switchesByThread[name] += switches;
    }
  }
  closedir(dir);
  return usage;
}

bool Control(const Json::Value& command, Json::Value* reply = nullptr) {
  Json::Value answer;
  const bool sent = SendPipeRequest("Velnor_CoreStandin_Control_CP", command, &answer,
                                    {.verbose = false}) == PipeRequestStatus::kOk;
  if (reply) *reply = answer;
  return sent && answer["status"] == Json::Value("ok");
}

bool Control(const std::string& json, Json::Value* reply = nullptr) {
  Json::Value command;
  if (!ParseJsonBody(reinterpret_cast<const uint8_t*>(json.data()), json.size(), &command)) {
    std::fprintf(stderr, "hub-cameras-bench: bad command %s\n", json.c_str());
    return false;
  }
  return Control(command, reply);
}

bool Say(const std::string& message) {
  return Control(R"({"type":"send","reply":false,"message":)" + message + "}");
}

double CameraFrames(int id) {
  Json::Value reply;
  if (!Control(R"({"type":"camera_status","id":)" + std::to_string(id) + "}", &reply)) return 0;
  return reply["frames"].asDouble();
}

double CameraFramesAll() {
  double frames = 0;
  for (int id = 1; id <= kCameras; ++id) frames += CameraFrames(id);
  return frames;
}

std::string LoadAverage() {
  std::string load;
  std::getline(std::ifstream("/proc/loadavg"), load);
  return load.substr(0, load.find(' ', load.find(' ', load.find(' ') + 1) + 1));
}

struct Sample {
  double cpuPercent = 0;
  double wakeups = 0;
  double voluntary = 0;
  double framesPerCamera = 0;
  std::string busiest;    // threads by wake-ups
  std::string costliest;  // threads by CPU
};

template <typename Value>
std::string Top(const std::map<std::string, Value>& before,
                const std::map<std::string, Value>& after, double seconds, double scale,
                const char* unit) {
  std::vector<std::pair<double, std::string>> rates;
  for (const auto& [name, value] : after) {
    const auto earlier = before.find(name);
    const double from = earlier == before.end() ? 0 : static_cast<double>(earlier->second);
    rates.emplace_back(scale * (static_cast<double>(value) - from) / seconds, name);
  }
  std::sort(rates.rbegin(), rates.rend());
  std::string text;
  for (std::size_t i = 0; i < rates.size() && i < 5 && rates[i].first >= 0.05; ++i) {
    char part[96];
    std::snprintf(part, sizeof(part), "%s%s %.1f%s", i ? ", " : "", rates[i].second.c_str(),
                  rates[i].first, unit);
    text += part;
  }
  return text;
}

Sample Measure(pid_t pid) {
  std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
  const Usage before = ReadUsage(pid);
  const double framesBefore = CameraFramesAll();
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(kSampleSeconds));
  const Usage after = ReadUsage(pid);
  const double framesAfter = CameraFramesAll();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  Sample sample;
  sample.cpuPercent = 100 * (after.cpuSeconds - before.cpuSeconds) / seconds;
  sample.voluntary = static_cast<double>(after.voluntary - before.voluntary) / seconds;
  sample.wakeups =
      sample.voluntary + static_cast<double>(after.nonvoluntary - before.nonvoluntary) / seconds;
  sample.framesPerCamera = (framesAfter - framesBefore) / kCameras / seconds;
  sample.busiest = Top(before.switchesByThread, after.switchesByThread, seconds, 1, "/s");
  sample.costliest = Top(before.cpuByThread, after.cpuByThread, seconds, 100, " %");
  return sample;
}

std::string HubWindow() {
  return benchsupport::FirstLine(
      "xdotool search --onlyvisible --name '^Velnor session hub' 2>/dev/null");
}

// velnor-gui signed in, hosting the session with the four cameras and its hub shown; the hub's
// window id, or empty.
std::string Host(const std::string& folder, std::optional<std::pair<int, int>> size) {
  NamedEvent ready;
  const bool signedIn = ready.Create(kGuiReadyEvent, false) && ready.Wait(60000) &&
                        benchsupport::SignInThroughForm(folder);
  if (!signedIn) {
    std::fprintf(stderr, "hub-cameras-bench: velnor-gui did not sign in\n");
    return {};
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the contacts' first paint
  bool hosting = Say(R"({"type":"session_id","session_id":"hub-cameras-bench"})");
  std::string registrations;
  for (int id = 1; id <= kCameras; ++id) {
    const std::string token = id == 1 ? "local" : "peer-" + std::to_string(id);
    const std::string name = id == 1 ? "local" : "Peer " + std::to_string(id);
    if (id > 1) {
      hosting = hosting && Say(R"({"type":"add_remote_user","username":")" + name +
                               R"(","email":"peer)" + std::to_string(id) +
                               R"(@velnor.example","color":"#3366ff","privileges":"user",)"
                               R"("inputToken":false,"session_token":")" +
                               token + R"(","connection_type":"contact"})");
    }
    registrations += std::string(id > 1 ? "," : "") + R"({"type":"register_webcam","id":)" +
                     std::to_string(id) + R"(,"username":")" + name + R"(","session_token":")" +
                     token + "\"}";
  }
  // The participants reach the hub before their cameras: a picture without a tile is dropped.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  hosting = hosting && Control(R"({"type":"renderer_send","renderer":"main","messages":[)" +
                               registrations + "]}");
  std::string hub;
  hosting = hosting && benchsupport::WaitFor([&] { return !(hub = HubWindow()).empty(); }, 30);
  if (!hosting) {
    std::fprintf(stderr, "hub-cameras-bench: the session or its hub did not come\n");
    return {};
  }
  if (size)
    benchsupport::Run("xdotool windowsize " + hub + " " + std::to_string(size->first) + " " +
        std::to_string(size->second));
  benchsupport::Run("xdotool mousemove 1910 1070");
  return hub;
}

struct Figures {
  std::vector<double> cpu, wakeups, voluntary, frames;
  std::string busiest, costliest;
  void Add(const Sample& s) {
    cpu.push_back(s.cpuPercent);
    wakeups.push_back(s.wakeups);
    voluntary.push_back(s.voluntary);
    frames.push_back(s.framesPerCamera);
    busiest = s.busiest;
    costliest = s.costliest;
  }
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  std::string against;
  std::optional<std::pair<int, int>> size;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--against" && i + 1 < argc) {
      against = argv[++i];
    } else if (word == "--size" && i + 2 < argc) {
      size = std::make_pair(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]));
      i += 2;
    } else {
      rounds = std::max(1, std::atoi(argv[i]));
    }
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string folder = benchsupport::MakeFolder("hub-cameras-bench");
  benchsupport::PrivateHome(folder);
  const std::optional<benchsupport::Desktop> desktop = benchsupport::StartDesktop(folder);
  if (!desktop) {
    std::fprintf(stderr, "hub-cameras-bench: Xvfb did not start\n");
    return 1;
  }

  const std::string tools = VELNOR_TOOLS_DIR;
  const std::string bin = benchsupport::BinFolder();
  if (!benchsupport::TrustSelfSignedCertificate(folder)) return 1;
  const std::string script = benchsupport::DemoServerScript();
  const std::optional<benchsupport::ServerStandin> server =
      benchsupport::StartServerStandin(folder, script);
  if (!server) {
    std::fprintf(stderr, "hub-cameras-bench: the server stand-in did not start\n");
    return 1;
  }
  // Each run meets a core of its own, with no participant of an earlier run, and a home of its
  // own, with nothing remembered of an earlier sign-in.
  int runs = 0;
  const auto startCore = [&]() -> pid_t {
    benchsupport::PrivateHome(folder + "/home-" + std::to_string(++runs));
    const pid_t core = benchsupport::StartCoreStandin(
        folder, {"--script", tools + "/core-standin/demo-script.jsonl", "--config-set",
                 "server/url=\"" + server->base + "/eventbus\""});
    for (int id = 1; core > 0 && id <= kCameras; ++id) {
      if (!Control(R"({"type":"camera_add","id":)" + std::to_string(id) +
                   R"(,"pattern":true,"moving":true})")) {
        std::fprintf(stderr, "hub-cameras-bench: camera %d not made\n", id);
        benchsupport::Stop(core);
        return -1;
      }
    }
    return core;
  };

  std::vector<std::string> builds{bin + "/velnor-gui"};
  if (!against.empty()) builds.push_back(against);
  std::vector<Figures> guis(builds.size());
  Figures bare;
  std::pair<int, int> hubSize{720, 540};
  std::pair<int, int> barePicture{0, 0};
  const std::string loadBefore = LoadAverage();
  const std::string log = std::string(std::getenv("VELNOR_RUNTIME_DIR")) + "/velnor-core.log";
  for (int round = 0; round < rounds; ++round) {
    std::vector<int> order;
    for (int i = 0; i <= static_cast<int>(builds.size()); ++i) order.push_back(i);
    if (round % 2) std::reverse(order.begin(), order.end());
    for (const int i : order) {
      const pid_t core = startCore();
      if (core < 0) return 1;
      if (i == static_cast<int>(builds.size())) {
        // The floor, in a window of the hub's size.
        const std::string readyFile = folder + "/bare-ready";
        std::filesystem::remove(readyFile);
        // Four pictures of 4:3 with the room the hub leaves around them (its bar below).
        const int pictureWidth =
            std::min(hubSize.first / 2 - 64, (hubSize.second - 96) / 2 * 4 / 3);
        barePicture = {pictureWidth, pictureWidth * 3 / 4};
        std::vector<std::string> args{
            bin + "/../bench/bare-camera-grid",   "--size",    std::to_string(hubSize.first),
            std::to_string(hubSize.second),       "--picture", std::to_string(pictureWidth),
            std::to_string(pictureWidth * 3 / 4), "--ready",   readyFile};
        for (int id = 1; id <= kCameras; ++id) args.push_back(std::to_string(id));
        const pid_t peer = benchsupport::Spawn(args);
        if (benchsupport::WaitForFile(readyFile)) {
          benchsupport::Run("xdotool mousemove 1910 1070");
          bare.Add(Measure(peer));
        } else {
          std::fprintf(stderr, "hub-cameras-bench: bare-camera-grid drew nothing\n");
        }
        benchsupport::Stop(peer);
        benchsupport::Stop(core);
        continue;
      }
      std::ofstream(log, std::ios::trunc).flush();  // each start finds its own lines
      const pid_t gui = benchsupport::Spawn({builds[i], "--init"});
      const std::string hub = Host(folder, size);
      if (!hub.empty()) {
        const std::string geometry = benchsupport::FirstLine("xdotool getwindowgeometry " + hub +
                                               " 2>/dev/null | sed -n 's/.*Geometry: //p'");
        int w = 0, h = 0;
        if (std::sscanf(geometry.c_str(), "%dx%d", &w, &h) == 2 && w > 0 && h > 0) {
          hubSize = {w, h};
        }
        guis[i].Add(Measure(gui));
      }
      benchsupport::Stop(gui);
      benchsupport::Stop(core);
    }
  }

  std::printf(
      "hub-cameras-bench: hosting, %d cameras (pictures moving in every pixel) in the "
      "session hub shown at %dx%d, %d interleaved rounds of %d s after %d s; load %s "
      "before, %s after\n",
      kCameras, hubSize.first, hubSize.second, rounds, kSampleSeconds, kSettleSeconds,
      loadBefore.c_str(), LoadAverage().c_str());
  std::printf(
      "(whole process: utime + stime; wake-ups: voluntary + nonvoluntary switches of "
      "all threads; medians)\n");
  const auto line = [](const char* name, const Figures& f, bool judged) {
    if (f.cpu.empty()) {
      std::printf("  %-18s no sample\n", name);
      return;
    }
    const double cpu = benchsupport::Median(f.cpu), wakeups = benchsupport::Median(f.wakeups);
    std::printf(
        "  %-18s %6.1f %% of a core  %7.0f wake-ups/s (voluntary %.0f)  %.1f frames per "
        "camera per second",
        name, cpu, wakeups, benchsupport::Median(f.voluntary), benchsupport::Median(f.frames));
    if (judged) {
      std::printf("   goal <= %.0f %% %s, <= %.0f/s %s", kCpuGoal,
                  cpu <= kCpuGoal ? "met" : "NOT met", kWakeupGoal,
                  wakeups <= kWakeupGoal ? "met" : "NOT met");
    }
    std::printf("\n      last round, CPU by thread: %s\n      wake-ups by thread: %s\n",
                f.costliest.c_str(), f.busiest.c_str());
  };
  for (std::size_t i = 0; i < builds.size(); ++i) {
    line(i == 0 ? "velnor-gui" : builds[i].c_str(), guis[i], true);
  }
  line("bare-camera-grid", bare, false);
  std::printf("      (its pictures %dx%d in a window of %dx%d)\n", barePicture.first,
              barePicture.second, hubSize.first, hubSize.second);
  if (!bare.cpu.empty()) {
    for (std::size_t i = 0; i < builds.size(); ++i) {
      if (guis[i].cpu.empty()) continue;
      std::printf("  %s against bare-camera-grid: CPU %.2fx, wake-ups %.2fx\n",
                  i == 0 ? "velnor-gui" : builds[i].c_str(),
                  benchsupport::Median(guis[i].cpu) / benchsupport::Median(bare.cpu),
                  benchsupport::Median(guis[i].wakeups) / benchsupport::Median(bare.wakeups));
    }
  }
  benchsupport::Stop(server->pid);
  benchsupport::StopDesktop(*desktop);
  return 0;
}
