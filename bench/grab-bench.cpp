// Full-screen grabs through the grabber pipe into the frame segment, at 1920x1080 and
// 3840x2160, each on a private Xvfb of that size; beside them ffmpeg's x11grab on the same
// server. Counters: frames per second, CPU per frame of the grabbing process and of the X
// server (MIT-SHM work is done by the server).
//   build/bench/grab-bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"
#include "gui/capture/grab-protocol.h"
#include "common/foundation/shared-memory.h"
#include "gui/capture/grab-manager.h"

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

char runtimeDir[] = "/tmp/velnor-grab-bench-XXXXXX";
bool runtimeDirMade = false;

// Pipes and segments of the bench stay out of every real instance's way.
void PrepareRuntimeDir() {
  if (runtimeDirMade) return;
  runtimeDirMade = mkdtemp(runtimeDir) != nullptr;
  chmod(runtimeDir, 0700);
  setenv("VELNOR_RUNTIME_DIR", runtimeDir, 1);
}

void BM_GrabFullScreen(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  PrepareRuntimeDir();
  Server server(width, height);
  if (!server.ok()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  SharedMemory segment;  // the core's side
  if (!segment.Init(kGrabSegment, kFrameSegmentSize, false, false) ||
      !segment.Map()) {
    state.SkipWithError("no segment");
    return;
  }
  GrabManager manager;
  if (!manager.Init(nullptr, GrabMode::kDesktop, 0, kGrabSegment)) {
    state.SkipWithError("no grabber");
    return;
  }
  manager.Start(kGrabberPipe, {.unlocked = true});
  IPCClient core(true);
  if (!core.Connect(kGrabberPipe, true)) {
    state.SkipWithError("no pipe");
    return;
  }
  const auto request = EncodeGrabRequest(kGrabRequestFrame);
  auto grab = [&] {
    core.WriteMessage(request.data(), static_cast<int32_t>(request.size()));
    uint8_t* raw = nullptr;
    int32_t length = 0;
    if (!core.ReadMessage(&raw, &length)) return false;
    std::unique_ptr<uint8_t[]> body(raw);
    const auto reply = GrabFrameReply::Decode(body.get(), static_cast<size_t>(length));
    return reply && reply->ok == 1;
  };
  for (int i = 0; i < 5; ++i) grab();  // attach, first configuration

  const double ownStart = OwnCpuSeconds();
  const double serverStart = ProcessCpuSeconds(server.pid());
  int64_t frames = 0;
  for (auto _ : state) {
    if (!grab()) {
      state.SkipWithError("grab failed");
      break;
    }
    ++frames;
  }
  const double own = OwnCpuSeconds() - ownStart;
  const double xserver = ProcessCpuSeconds(server.pid()) - serverStart;
  state.SetItemsProcessed(frames);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  if (frames > 0) {
    state.counters["client_cpu_ms_per_frame"] = own * 1000.0 / static_cast<double>(frames);
    state.counters["xserver_cpu_ms_per_frame"] = xserver * 1000.0 / static_cast<double>(frames);
  }
  core.Disconnect();
  manager.Stop();
  manager.ReleaseGrabber();
  segment.Release();
}
BENCHMARK(BM_GrabFullScreen)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// ffmpeg's x11grab on the same kind of server: as many frames as it can take.
void BM_FfmpegX11Grab(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const int frames = width > 2000 ? 300 : 1000;
  Server server(width, height);
  if (!server.ok()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  for (auto _ : state) {
    const double serverStart = ProcessCpuSeconds(server.pid());
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      const std::string size = std::to_string(width) + "x" + std::to_string(height);
      const std::string count = std::to_string(frames);
      execlp("ffmpeg", "ffmpeg", "-nostdin", "-f", "x11grab", "-framerate", "1000", "-video_size",
             size.c_str(), "-i", server.display().c_str(), "-frames:v", count.c_str(), "-f",
             "null", "-", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("ffmpeg failed");
      break;
    }
    state.SetIterationTime(seconds);
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    const double xserver = ProcessCpuSeconds(server.pid()) - serverStart;
    state.counters["fps"] = frames / seconds;
    state.counters["ffmpeg_cpu_ms_per_frame"] = cpu * 1000.0 / frames;
    state.counters["xserver_cpu_ms_per_frame"] = xserver * 1000.0 / frames;
  }
}
BENCHMARK(BM_FfmpegX11Grab)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (runtimeDirMade) std::filesystem::remove_all(runtimeDir);
  return 0;
}
