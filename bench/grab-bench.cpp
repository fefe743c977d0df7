// Full-screen grabs at 1920x1080 and 3840x2160, each size on one private Xvfb, by four
// grabbers on that server, each for the same time in its steady state (start-up and the first
// second excluded): velnor's grabber pipe into the frame segment with the basic engine (grab
// type 1) and with the push back-end (grab type 3), a raw xcb MIT-SHM GetImage loop
// (raw-shm-grab.cpp), and ffmpeg's x11grab with an uncapped frame rate. Three scenes per size:
// a still screen, a window over the whole screen changing colour 60 times a second (a video's
// load), and the whole screen repainted as fast as the server takes it (every grab finds a
// change). Velnor's two back-ends, the raw loop and ffmpeg run in interleaved rounds (the
// order turned each round); medians are printed, frames/s and CPU ms per frame of the grabber
// and of the X server, with the ratios beside their goals, and the load average of the run.
// Beside them, per frame of the grabbing process and the X server together: the waits
// (voluntary context switches: one per hand-off between threads or processes), the preemptions,
// and the time spent queued for a CPU after a wake-up or a preemption, which is what a loaded
// machine adds. The push back-end's answers are split: those that read the whole screen or
// copied its capture thread's newest copy (full frames) apart from those that only read again
// the rectangles painted over the frame (the cursor's): on a still or slowly changing screen
// most answers are of that kind, and its frames/s is no count of full frames.
//   build/bench/grab-bench [seconds per grabber, default 3] [--rounds N, default 3]
//       [--busy N: N busy processes beside the grabbers] [--size 1080|2160] [--no-damage]
#include <algorithm>
#include <cinttypes>
#include <vector>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <string>
#include <utility>
#include <sys/resource.h>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"
#include "gui/capture/grab-protocol.h"
#include "common/foundation/shared-memory.h"
#include "gui/capture/grab-manager.h"
#include "gui/capture/private-apps.h"
#include "gui/capture/x11-push-capture.h"
#include "raw-shm-grab.h"
#include "screen-changer.h"

#include <xcb/xcb.h>

namespace {

double ProcessCpuSeconds(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  FILE* f = fopen(path.c_str(), "r");
  if (!f) return 0;
  char buffer[2048];
  const size_t n = fread(buffer, 1, sizeof(buffer) - 1, f);
  fclose(f);
  buffer[n] = 0;
  // Fields after the command name's closing parenthesis; utime and stime are 14 and 15.
  const char* p = strrchr(buffer, ')');
  if (!p) return 0;
  unsigned long utime = 0, stime = 0;
  int field = 2;
  for (const char* q = p + 1; *q && field < 15; ++q) {
    if (*q == ' ') {
      ++field;
      if (field == 14) utime = strtoul(q + 1, nullptr, 10);
      if (field == 15) stime = strtoul(q + 1, nullptr, 10);
    }
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double OwnCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Summed over a process's threads: the time they waited on a run queue after they were woken or
// preempted (schedstat's second field) and their context switches, voluntary (a wait: one
// hand-off each) and involuntary (preempted).
struct Sched {
  double waitSeconds = 0;
  int64_t voluntary = 0;
  int64_t involuntary = 0;
};

Sched ProcessSched(pid_t pid) {
  Sched sched;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    const std::string path = task.path().string();
    if (FILE* f = fopen((path + "/schedstat").c_str(), "r")) {
      unsigned long long run = 0, wait = 0;
      if (std::fscanf(f, "%llu %llu", &run, &wait) == 2) sched.waitSeconds += wait / 1e9;
      fclose(f);
    }
    if (FILE* f = fopen((path + "/status").c_str(), "r")) {
      char line[256];
      long long n = 0;
      while (fgets(line, sizeof(line), f)) {
        if (std::sscanf(line, "voluntary_ctxt_switches: %lld", &n) == 1) sched.voluntary += n;
        if (std::sscanf(line, "nonvoluntary_ctxt_switches: %lld", &n) == 1) sched.involuntary += n;
      }
      fclose(f);
    }
  }
  return sched;
}

using Clock = std::chrono::steady_clock;

// A private Xvfb of one size; DISPLAY points at it while it lives.
class Server {
 public:
  Server(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
             "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) {
      display_ = ":" + number;
      setenv("DISPLAY", display_.c_str(), 1);
    }
  }
  ~Server() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ok() const { return !display_.empty(); }
  pid_t pid() const { return pid_; }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// A window over the whole screen that changes colour `rate` times a second: the bench itself,
// run again with "--paint" (a fresh process: the bench has threads when it forks).
int Paint(int width, int height, int rate) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  const uint32_t values[] = {1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0,
                    static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT,
                    values);
  xcb_map_window(c, window);
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, window, 0, nullptr);
  const xcb_rectangle_t all{0, 0, static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
  const auto period = std::chrono::nanoseconds(1000000000 / rate);
  auto next = Clock::now();
  for (uint32_t n = 0;; ++n) {
    const uint32_t colour = (n & 1) ? 0x204060 : 0x604020;
    xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
    xcb_poly_fill_rectangle(c, window, gc, 1, &all);
    // Each change is done before the next one starts.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (xcb_connection_has_error(c)) return 1;
    next += period;
    std::this_thread::sleep_until(next);
  }
}

class Painter {
 public:
  Painter(int width, int height, int rate) {
    const std::string w = std::to_string(width), h = std::to_string(height),
                      r = std::to_string(rate);
    pid_ = fork();
    if (pid_ == 0) {
      execl("/proc/self/exe", "grab-bench", "--paint", w.c_str(), h.c_str(), r.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Painter() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

 private:
  pid_t pid_ = -1;
};

char runtimeDir[] = "/tmp/velnor-grab-bench-XXXXXX";
bool runtimeDirMade = false;

// Pipes and segments of the bench stay out of every real instance's way.
void PrepareRuntimeDir() {
  if (runtimeDirMade) return;
  runtimeDirMade = mkdtemp(runtimeDir) != nullptr;
  chmod(runtimeDir, 0700);
  setenv("VELNOR_RUNTIME_DIR", runtimeDir, 1);
}

constexpr auto kWarmUp = std::chrono::seconds(1);

struct Result {
  bool ok = false;
  double fps = 0;
  double cpuMsPerFrame = 0;      // the grabbing process
  double serverMsPerFrame = 0;   // the X server
  // Per frame, the grabbing process and the X server together: voluntary context switches
  // (hand-offs between threads and processes) and the time spent waiting for a CPU once woken.
  double switchesPerFrame = 0;
  double serverSwitchesPerFrame = 0;  // the X server's part of switchesPerFrame
  double preemptionsPerFrame = 0;
  double waitMsPerFrame = 0;
  // The push back-end's answers per second by kind (see X11PushCapture::Answers).
  bool split = false;
  double fullReadsPerSecond = 0;
  double bufferCopiesPerSecond = 0;
  double paintedOnlyPerSecond = 0;
};

// Runs `grab` for the warm-up, then measures it for `seconds`.
// `atStart` and `atEnd` run right where the measured time starts and ends.
template <typename Grab, typename Cpu>
Result Measure(Grab&& grab, Cpu&& cpu, pid_t server, double seconds,
               const std::function<void()>& atStart = {},
               const std::function<void(Result*, double)>& atEnd = {}) {
  Result result;
  const auto warm = Clock::now() + kWarmUp;
  while (Clock::now() < warm) {
    if (!grab()) return result;
  }
  const double cpuStart = cpu();
  const double serverStart = ProcessCpuSeconds(server);
  const Sched ownStart = ProcessSched(getpid()), serverSchedStart = ProcessSched(server);
  if (atStart) atStart();
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  int64_t frames = 0;
  while (Clock::now() < end) {
    if (!grab()) return result;
    ++frames;
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  if (atEnd) atEnd(&result, elapsed);
  result.ok = frames > 0;
  result.fps = static_cast<double>(frames) / elapsed;
  result.cpuMsPerFrame = (cpu() - cpuStart) * 1000.0 / static_cast<double>(frames);
  result.serverMsPerFrame =
      (ProcessCpuSeconds(server) - serverStart) * 1000.0 / static_cast<double>(frames);
  const Sched own = ProcessSched(getpid()), serverSched = ProcessSched(server);
  const double n = static_cast<double>(frames);
  result.switchesPerFrame = static_cast<double>(own.voluntary - ownStart.voluntary +
                                                serverSched.voluntary - serverSchedStart.voluntary) / n;
  result.serverSwitchesPerFrame =
      static_cast<double>(serverSched.voluntary - serverSchedStart.voluntary) / n;
  result.preemptionsPerFrame =
      static_cast<double>(own.involuntary - ownStart.involuntary + serverSched.involuntary -
                          serverSchedStart.involuntary) / n;
  result.waitMsPerFrame = (own.waitSeconds - ownStart.waitSeconds + serverSched.waitSeconds -
                           serverSchedStart.waitSeconds) * 1000.0 / n;
  return result;
}

Result MeasureVelnor(const Server& server, double seconds, int32_t grabType) {
  PrepareRuntimeDir();
  SharedMemory segment;  // the core's side
  if (!segment.Init(kGrabSegment, kFrameSegmentSize, false, false) || !segment.Map()) return {};
  GrabManager::LimitToGrabType(grabType);
  GrabManager manager;
  const bool started = manager.Init(nullptr, GrabMode::kDesktop, 0, kGrabSegment);
  GrabManager::LimitToGrabType(GrabManager::kGrabTypeNone);
  if (!started || manager.GetGrabType() != grabType) return {};
  manager.Start(kGrabberPipe, {.unlocked = true});
  Result result;
  {
    IPCClient core(true);
    if (core.Connect(kGrabberPipe, true)) {
      const auto request = EncodeGrabRequest(kGrabRequestFrame);
      auto grab = [&] {
        const uint8_t* body = nullptr;
        int32_t length = 0;
        if (!core.WriteMessage(request.data(), static_cast<int32_t>(request.size())) ||
            !core.ReadMessageView(&body, &length)) {
          return false;
        }
        const auto reply = GrabFrameReply::Decode(body, static_cast<size_t>(length));
        return reply && reply->ok == 1;
      };
      X11PushCapture::Answers before;
      const auto atStart = [&] { before = X11PushCapture::AnswersSoFar(); };
      const auto atEnd = [&](Result* r, double elapsed) {
        if (grabType != GrabManager::kGrabTypePushCapture) return;
        const X11PushCapture::Answers after = X11PushCapture::AnswersSoFar();
        r->split = true;
        r->fullReadsPerSecond = static_cast<double>(after.fullReads - before.fullReads) / elapsed;
        r->bufferCopiesPerSecond =
            static_cast<double>(after.bufferCopies - before.bufferCopies) / elapsed;
        r->paintedOnlyPerSecond =
            static_cast<double>(after.paintedOnly - before.paintedOnly) / elapsed;
      };
      result = Measure(grab, OwnCpuSeconds, server.pid(), seconds, atStart, atEnd);
    }
  }
  manager.Stop();
  manager.ReleaseGrabber();
  segment.Release();
  return result;
}

Result MeasureRaw(const Server& server, double seconds) {
  RawShmGrabLoop loop;
  if (!loop.Ok()) return {};
  return Measure([&] { return loop.Grab(); }, OwnCpuSeconds, server.pid(), seconds);
}

// ffmpeg's own frame count from its progress reports, with our clock and its CPU at each.
struct FfmpegSample {
  int64_t frames = 0;
  Clock::time_point at;
  double cpu = 0;
  double serverCpu = 0;
};

Result MeasureFfmpeg(const Server& server, int width, int height, double seconds) {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    dup2(out[1], 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // No frame-rate cap worth the name: x11grab never waits.
    execlp("ffmpeg", "ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-stats_period", "0.1",
           "-progress", "pipe:1", "-f", "x11grab", "-framerate", "100000", "-video_size",
           size.c_str(), "-i", server.display().c_str(), "-f", "null", "-",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  FILE* progress = fdopen(out[0], "r");
  const auto started = Clock::now();
  const auto measureFrom = started + std::chrono::seconds(2) + kWarmUp;  // start-up excluded
  const auto measureTo = measureFrom + std::chrono::duration<double>(seconds);
  std::optional<FfmpegSample> first;
  FfmpegSample last;
  char line[256];
  int64_t frames = 0;
  while (fgets(line, sizeof(line), progress)) {
    if (std::sscanf(line, "frame=%" SCNd64, &frames) == 1) continue;
    if (std::strncmp(line, "progress=", 9) != 0) continue;
    // One report is complete.
    FfmpegSample sample{frames, Clock::now(), ProcessCpuSeconds(pid),
                        ProcessCpuSeconds(server.pid())};
    if (sample.at < measureFrom) continue;
    if (!first) {
      first = sample;
      continue;
    }
    last = sample;
    if (sample.at >= measureTo) break;
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  fclose(progress);
  Result result;
  if (!first || last.frames <= first->frames) return result;
  const double elapsed = std::chrono::duration<double>(last.at - first->at).count();
  const double n = static_cast<double>(last.frames - first->frames);
  result.ok = true;
  result.fps = n / elapsed;
  result.cpuMsPerFrame = (last.cpu - first->cpu) * 1000.0 / n;
  result.serverMsPerFrame = (last.serverCpu - first->serverCpu) * 1000.0 / n;
  return result;
}

void PrintRow(const char* name, const Result& r) {
  if (!r.ok) {
    std::printf("  %-26s failed\n", name);
    return;
  }
  std::printf("  %-26s %9.1f %14.3f %18.3f", name, r.fps, r.cpuMsPerFrame, r.serverMsPerFrame);
  // ffmpeg is another process, measured from its reports: no scheduler figures.
  if (r.switchesPerFrame > 0) {
    char waits[32];
    std::snprintf(waits, sizeof(waits), "%.2f+%.2f", r.switchesPerFrame - r.serverSwitchesPerFrame,
                  r.serverSwitchesPerFrame);
    std::printf(" %12s %10.2f %12.3f", waits, r.preemptionsPerFrame, r.waitMsPerFrame);
  }
  std::printf("\n");
}

void PrintHeader() {
  // waits/fr: the grabbing process's + the X server's.
  std::printf("  %-26s %9s %14s %18s %12s %10s %12s\n", "grabber", "frames/s", "CPU ms/frame",
              "X server ms/frame", "waits/fr", "preempt/fr", "queued ms/fr");
}

// The damage-driven back-end (grab type 2). It hands over a frame when the screen changed, or
// after 100 ms without change, so it is measured while something changes: a second process
// repaints the whole screen as fast as the server takes it (beside ffmpeg and the basic engine,
// under the same load), or the bench itself changes one 64 x 64 square before each grab.
Result MeasureGrabType(const Server& server, double seconds, int32_t type,
                       const std::function<void()>& beforeGrab) {
  PrepareRuntimeDir();
  GrabManager::LimitToGrabType(type);
  SharedMemory segment;
  if (!segment.Init(kGrabSegment, kFrameSegmentSize, false, false) || !segment.Map()) return {};
  GrabManager manager;
  const bool ok =
      manager.Init(nullptr, GrabMode::kDesktop, 0, kGrabSegment) && manager.GetGrabType() == type;
  GrabManager::LimitToGrabType(GrabManager::kGrabTypeNone);
  if (!ok) return {};
  manager.Start(kGrabberPipe, {.unlocked = true});
  Result result;
  {
    IPCClient core(true);
    if (core.Connect(kGrabberPipe, true)) {
      const auto request = EncodeGrabRequest(kGrabRequestFrame);
      auto grab = [&] {
        if (beforeGrab) beforeGrab();
        const uint8_t* body = nullptr;
        int32_t length = 0;
        if (!core.WriteMessage(request.data(), static_cast<int32_t>(request.size())) ||
            !core.ReadMessageView(&body, &length)) {
          return false;
        }
        const auto reply = GrabFrameReply::Decode(body, static_cast<size_t>(length));
        return reply && reply->ok == 1;
      };
      result = Measure(grab, OwnCpuSeconds, server.pid(), seconds);
    }
  }
  manager.Stop();
  manager.ReleaseGrabber();
  segment.Release();
  return result;
}

// Time of one call of `call`, averaged over `seconds`.
double MicrosecondsPerCall(const std::function<void()>& call, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  const auto start = Clock::now();
  int64_t calls = 0;
  while (Clock::now() < end) {
    call();
    ++calls;
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
         static_cast<double>(calls);
}

int RunDamagePullBench(const char* self, double seconds) {
  int failures = 0;
  for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
    Server server(width, height);
    if (!server.ok()) return failures + 1;
    std::printf("Damage back-end, %dx%d on Xvfb %s, %.1f s each after a %d s warm-up\n", width,
                height, server.display().c_str(), seconds, static_cast<int>(kWarmUp.count()));
    PrintHeader();
    Result pull, basic, raw, ffmpeg;
    {
      ScreenChanger changer(self, server.display());
      if (!changer.Ok()) return failures + 1;
      pull = MeasureGrabType(server, seconds, GrabManager::kGrabTypeDamagePull, nullptr);
      basic = MeasureGrabType(server, seconds, GrabManager::kGrabTypeX11Shm, nullptr);
      raw = MeasureRaw(server, seconds);
      ffmpeg = MeasureFfmpeg(server, width, height, seconds);
      const double changes = changer.ChangesPerSecond();
      PrintRow("pull, screen changing", pull);
      PrintRow("basic, screen changing", basic);
      PrintRow("raw xcb-shm, changing", raw);
      PrintRow("ffmpeg, screen changing", ffmpeg);
      std::printf("  (the screen changed %.0f times/s meanwhile)\n", changes);
    }
    if (pull.ok && ffmpeg.ok) {
      std::printf("  damage pull / ffmpeg:     %.2fx   goal >= 1.00x   %s\n", pull.fps / ffmpeg.fps,
                  pull.fps >= ffmpeg.fps ? "met" : "not met");
    } else {
      ++failures;
    }

    // One 64 x 64 square changes before every grab, against full grabs of the basic engine.
    SquarePainter square(server.display(), 100, 100, 64);
    if (!square.Ok()) return failures + 1;
    const Result small =
        MeasureGrabType(server, seconds, GrabManager::kGrabTypeDamagePull, [&] { square.Paint(); });
    const Result full =
        MeasureGrabType(server, seconds, GrabManager::kGrabTypeX11Shm, [&] { square.Paint(); });
    PrintRow("pull, 64x64 change/grab", small);
    PrintRow("basic, 64x64 change/grab", full);
    if (small.ok && full.ok) {
      const double ratio = (1000.0 / small.fps) / (1000.0 / full.fps);
      std::printf("  64x64 change / full grab: %.3f ms / %.3f ms = 1/%.1f   goal <= 1/10   %s\n",
                  1000.0 / small.fps, 1000.0 / full.fps, 1.0 / ratio,
                  ratio <= 0.1 ? "met" : "not met");
    } else {
      ++failures;
    }

    if (width == 1920) {
      // The private applications' regions, read on every frame: none configured against a
      // scan of 50 windows.
      WindowStack windows(server.display(), 50, static_cast<uint32_t>(server.pid()));
      if (!windows.Ok()) return failures + 1;
      PrivateAppsRegistry& registry = PrivateAppsRegistry::Instance();
      registry.SetPrivateAppIds({});
      const double none = MicrosecondsPerCall([&] { (void)registry.PrivateRegions(); }, seconds);
      registry.SetPrivateAppIds({"grab-bench-private.exe"});
      const double scan = MicrosecondsPerCall([&] { (void)registry.PrivateRegions(); }, seconds);
      registry.SetPrivateAppIds({});
      std::printf("  PrivateRegions, none configured: %.3f us; 50 windows scanned: %.1f us\n", none,
                  scan);
      std::printf("  none / 50 windows:        1/%.0f   goal <= 1/100   %s\n", scan / none,
                  none * 100 <= scan ? "met" : "not met");
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  return failures;
}

// The median of each figure over the rounds; failed rounds left out.
Result Median(std::vector<Result> results) {
  results.erase(std::remove_if(results.begin(), results.end(),
                               [](const Result& r) { return !r.ok; }),
                results.end());
  if (results.empty()) return {};
  auto median = [&](double Result::*field) {
    std::vector<double> v;
    for (const Result& r : results) v.push_back(r.*field);
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  };
  Result m;
  m.ok = true;
  m.fps = median(&Result::fps);
  m.cpuMsPerFrame = median(&Result::cpuMsPerFrame);
  m.serverMsPerFrame = median(&Result::serverMsPerFrame);
  m.switchesPerFrame = median(&Result::switchesPerFrame);
  m.serverSwitchesPerFrame = median(&Result::serverSwitchesPerFrame);
  m.preemptionsPerFrame = median(&Result::preemptionsPerFrame);
  m.waitMsPerFrame = median(&Result::waitMsPerFrame);
  m.split = results.front().split;
  m.fullReadsPerSecond = median(&Result::fullReadsPerSecond);
  m.bufferCopiesPerSecond = median(&Result::bufferCopiesPerSecond);
  m.paintedOnlyPerSecond = median(&Result::paintedOnlyPerSecond);
  return m;
}

std::string LoadAverage() {
  char text[128] = {};
  FILE* f = fopen("/proc/loadavg", "r");
  if (!f) return "unknown";
  const size_t n = fread(text, 1, sizeof(text) - 1, f);
  fclose(f);
  std::string s(text, n);
  // The three averages only.
  size_t end = 0;
  for (int fields = 0; fields < 3 && end != std::string::npos; ++fields) {
    end = s.find(' ', end + (fields ? 1 : 0));
  }
  return end == std::string::npos ? s : s.substr(0, end);
}

// `count` processes that only spin, for a loaded machine's figures; gone with the object.
class BusyProcesses {
 public:
  explicit BusyProcesses(int count) {
    for (int i = 0; i < count; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        volatile uint64_t n = 0;
        for (;;) n = n + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyProcesses() {
    for (const pid_t pid : pids_) kill(pid, SIGKILL);
    for (const pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  BusyProcesses(const BusyProcesses&) = delete;
  BusyProcesses& operator=(const BusyProcesses&) = delete;

 private:
  std::vector<pid_t> pids_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--paint") == 0) {
    return Paint(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
  }
  if (argc > 2 && std::strcmp(argv[1], "--change-screen") == 0) return RunScreenChanger(argv[2]);
  double seconds = 3.0;
  int rounds = 3, busy = 0, onlySize = 0;
  bool damage = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (a == "--busy" && i + 1 < argc) {
      busy = std::atoi(argv[++i]);
    } else if (a == "--size" && i + 1 < argc) {
      onlySize = std::atoi(argv[++i]);
    } else if (a == "--no-damage") {
      damage = false;
    } else {
      seconds = std::atof(argv[i]);
    }
  }
  if (seconds <= 0 || rounds <= 0 || busy < 0) {
    std::fprintf(stderr,
                 "usage: grab-bench [seconds per grabber] [--rounds N] [--busy N] "
                 "[--size 1080|2160] [--no-damage]\n");
    return 2;
  }
  BusyProcesses burners(busy);
  std::printf("load average at the start: %s; %d busy processes of the bench beside it\n\n",
              LoadAverage().c_str(), busy);
  struct Size {
    int width, height;
    double rawGoal;
  };
  enum class Scene { kStill, kVideo, kFlat };
  int failures = 0, goals = 0, met = 0;
  auto verdict = [&](const char* name, double value, double goal, bool atLeast) {
    const bool ok = atLeast ? value >= goal : value <= goal;
    ++goals;
    if (ok) ++met;
    std::printf("  %-34s %6.2fx   goal %s %.2fx   %s\n", name, value, atLeast ? ">=" : "<=",
                goal, ok ? "met" : "not met");
  };
  for (const Size& size : {Size{1920, 1080, 0.8}, Size{3840, 2160, 0.95}}) {
    if (onlySize != 0 && onlySize != size.height) continue;
    Server server(size.width, size.height);
    if (!server.ok()) {
      std::fprintf(stderr, "Xvfb did not start\n");
      return 1;
    }
    for (const Scene scene : {Scene::kStill, Scene::kVideo, Scene::kFlat}) {
      std::optional<Painter> painter;
      std::optional<ScreenChanger> changer;
      if (scene == Scene::kVideo) painter.emplace(size.width, size.height, 60);
      if (scene == Scene::kFlat) changer.emplace(argv[0], server.display());
      const char* title = scene == Scene::kStill   ? "still screen"
                          : scene == Scene::kVideo ? "whole screen changing 60 times a second"
                                                   : "whole screen repainted as fast as the server paints";
      std::printf("%dx%d on Xvfb %s, %s, %.1f s each after a %d s warm-up, %d rounds, medians\n",
                  size.width, size.height, server.display().c_str(), title, seconds,
                  static_cast<int>(kWarmUp.count()), rounds);
      std::vector<Result> basics, pushes, raws, ffmpegs;
      for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 4; ++k) {
          switch ((round + k) % 4) {
            case 0:
              basics.push_back(MeasureVelnor(server, seconds, GrabManager::kGrabTypeX11Shm));
              break;
            case 1:
              pushes.push_back(MeasureVelnor(server, seconds, GrabManager::kGrabTypePushCapture));
              break;
            case 2:
              raws.push_back(MeasureRaw(server, seconds));
              break;
            default:
              ffmpegs.push_back(MeasureFfmpeg(server, size.width, size.height, seconds));
          }
        }
      }
      const double changes = changer ? changer->ChangesPerSecond() : 0;
      const Result basic = Median(basics), push = Median(pushes), raw = Median(raws),
                   ffmpeg = Median(ffmpegs);
      PrintHeader();
      PrintRow("velnor basic (type 1)", basic);
      PrintRow("velnor push (type 3)", push);
      if (push.ok && push.split) {
        std::printf("    push answers/s: %.1f full reads + %.1f copies of its newest buffer (full "
                    "frames %.1f/s) + %.1f painted-over rectangles read again only (cursor)\n",
                    push.fullReadsPerSecond, push.bufferCopiesPerSecond,
                    push.fullReadsPerSecond + push.bufferCopiesPerSecond,
                    push.paintedOnlyPerSecond);
      }
      PrintRow("raw xcb-shm loop", raw);
      PrintRow("ffmpeg x11grab (uncapped)", ffmpeg);
      if (changer) std::printf("  (the screen changed %.0f times/s meanwhile)\n", changes);
      std::printf("  load average at the end: %s\n", LoadAverage().c_str());
      if (basic.ok && raw.ok) {
        verdict("basic / raw xcb-shm frames/s", basic.fps / raw.fps, size.rawGoal, true);
      } else {
        ++failures;
      }
      if (basic.ok && ffmpeg.ok) {
        verdict("basic / ffmpeg frames/s", basic.fps / ffmpeg.fps, 1.2, true);
      } else {
        ++failures;
      }
      if (push.ok && basic.ok) {
        if (scene != Scene::kFlat) {
          // Most of these answers are the cursor's rectangle read again, not a full frame.
          verdict("push / basic answers/s (its lead)", push.fps / basic.fps, 1.0, true);
          std::printf("  %-34s %6.2fx   (no goal: the screen changes %s)\n",
                      "push full frames / basic frames/s",
                      (push.fullReadsPerSecond + push.bufferCopiesPerSecond) / basic.fps,
                      scene == Scene::kStill ? "never" : "60 times a second");
        } else {
          verdict("push / basic frames/s", push.fps / basic.fps, 0.95, true);
          verdict("push / basic CPU ms/frame", push.cpuMsPerFrame / basic.cpuMsPerFrame, 1.2,
                  false);
        }
      } else {
        ++failures;
      }
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  if (damage) failures += RunDamagePullBench(argv[0], seconds);
  if (runtimeDirMade) std::filesystem::remove_all(runtimeDir);
  std::printf("grab-bench: %d of %d goals met%s\n", met, goals,
              failures == 0 ? "" : ", some grabbers failed");
  return failures == 0 ? 0 : 1;
}
