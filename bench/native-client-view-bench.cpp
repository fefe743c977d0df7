// The viewer as it runs: velnor's viewer window (ClientApplication, its 40 ms pull of the host's
// screen from the core stand-in, its remote screen view) at 1920 x 1080 and 3840 x 2160 on a
// private Xvfb of 3840 x 2160, on a still host screen and on one that changes 25 times a
// second, against a bare program of the same window size that uploads the same frames into one
// texture and draws them (a new frame drawn when one comes, nothing else). Each runs in a
// process of its own, started by this one, in interleaved rounds (the order turned each round):
// after its start-up and a warm-up, the whole process's CPU time (every thread: Qt's, Mesa's
// llvmpipe threads, the pull) and its waits (voluntary context switches, a wake-up each) over
// the same time, with the ratios beside their goals and the load average of the run.
//   build/bench/native-client-view-bench [seconds per run, default 5] [--rounds N, default 3]
// Needs Xvfb and Mesa's GL (llvmpipe).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWindow>
#include <QTimer>

#include <json/value.h>

#include "bench-support.h"
#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "gui/viewer-app/client-application.h"
#include "gui/viewer/native-client-widget.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWarmUp = std::chrono::seconds(2);

Json::Value Control(Json::Value command) {
  Json::Value reply;
  SendPipeRequest("Velnor_CoreStandin_Control_CP", command, &reply, false, true);
  return reply;
}

// The host's screen in the core stand-in: one colour of two, in turn.
bool HostScreen(int width, int height, int frame) {
  Json::Value command(Json::objectValue);
  command["type"] = "screen_frame";
  command["id"] = 1;
  command["width"] = width;
  command["height"] = height;
  command["generation"] = 1;
  Json::Value color(Json::arrayValue);
  for (int i = 0; i < 4; ++i) color.append(frame % 2 == 0 ? 40 * (i + 1) : 200 - 40 * i);
  command["color"] = color;
  return Control(command)["status"] == "ok";
}

void Ready(const std::string& file) { std::ofstream(file) << "ready\n"; }

void Quiet(int, const std::string&) {}

// ---- The viewer, in its own process. ----

int RunViewer(int width, int height, const std::string& readyFile) {
  SetLogSink(&Quiet);
  int argc = 1;
  char name[] = "native-client-view-bench";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  if (!HostScreen(width, height, 0)) return 1;
  auto viewer = std::make_unique<ClientApplication>();
  viewer->Initialize();
  Json::Value announce(Json::objectValue);
  announce["type"] = "screen_register";
  announce["id"] = 1;
  announce["session_token"] = "0";
  announce["share_id"] = "";
  announce["display_name"] = "Host";
  if (Control(announce)["reply"]["status"] != "ok") {
    std::fprintf(stderr, "native-client-view-bench: the screen was not registered\n");
    return 1;
  }
  viewer->setGeometry(0, 0, width, height);
  viewer->show();
  QElapsedTimer wait;
  wait.start();
  while (viewer->ViewForTesting()->LastFrameSize().width != static_cast<unsigned>(width) &&
         wait.elapsed() < 20000) {
    app.processEvents(QEventLoop::AllEvents, 50);
  }
  if (viewer->ViewForTesting()->LastFrameSize().width != static_cast<unsigned>(width)) {
    std::fprintf(stderr, "native-client-view-bench: the viewer showed no frame\n");
    return 1;
  }
  Ready(readyFile);
  return app.exec();  // until SIGTERM
}

// ---- The bare peer, in its own process: one window, one texture, one quad. ----

class BareWindow : public QOpenGLWindow, protected QOpenGLFunctions {
 public:
  BareWindow(int width, int height, bool changing, std::string readyFile)
      : width_(width), height_(height), changing_(changing), readyFile_(std::move(readyFile)) {
    for (int f = 0; f < 2; ++f) {
      frames_[f].resize(static_cast<size_t>(width) * height * 4);
      for (size_t i = 0; i < frames_[f].size(); ++i) {
        frames_[f][i] = static_cast<uint8_t>(40 * (i % 4 + 1) + f * 77);
      }
    }
    // The same 40 ms pull as the viewer's; a frame is uploaded and drawn only when it is new.
    timer_.setInterval(40);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (!changing_ && shown_ > 0) return;
      next_ ^= 1;
      pending_ = true;
      update();
    });
    QObject::connect(this, &QOpenGLWindow::frameSwapped, [this] {
      if (++shown_ == 1) Ready(readyFile_);
    });
    timer_.start();
  }

 protected:
  void initializeGL() override {
    initializeOpenGLFunctions();
    program_.addShaderFromSourceCode(QOpenGLShader::Vertex,
                                     "attribute vec2 pos; varying vec2 tex;"
                                     "void main() { gl_Position = vec4(pos, 0.0, 1.0);"
                                     " tex = vec2(pos.x + 1.0, 1.0 - pos.y) / 2.0; }");
    program_.addShaderFromSourceCode(QOpenGLShader::Fragment,
                                     "uniform sampler2D frame; varying vec2 tex;"
                                     "void main() { gl_FragColor = texture2D(frame, tex).bgra; }");
    program_.link();
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  }
  void paintGL() override {
    glBindTexture(GL_TEXTURE_2D, texture_);
    if (pending_) {
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE,
                      frames_[next_].data());
      pending_ = false;
    }
    static const GLfloat quad[] = {-1, -1, -1, 1, 1, -1, 1, 1};
    program_.bind();
    program_.setUniformValue("frame", 0);
    program_.enableAttributeArray("pos");
    program_.setAttributeArray("pos", GL_FLOAT, quad, 2);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    program_.release();
  }

 private:
  const int width_, height_;
  const bool changing_;
  const std::string readyFile_;
  std::vector<uint8_t> frames_[2];
  int next_ = 0;
  bool pending_ = true;
  int shown_ = 0;
  QTimer timer_;
  QOpenGLShaderProgram program_;
  GLuint texture_ = 0;
};

int RunBare(int width, int height, bool changing, const std::string& readyFile) {
  int argc = 1;
  char name[] = "native-client-view-bench";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  BareWindow window(width, height, changing, readyFile);
  window.setGeometry(0, 0, width, height);
  window.show();
  return app.exec();
}

// ---- The measuring parent. ----

struct Usage {
  double cpuSeconds = 0;
  long long waits = 0;  // voluntary context switches of every thread
};

Usage ProcessUsage(pid_t pid) {
  Usage usage;
  const std::string base = "/proc/" + std::to_string(pid);
  if (FILE* f = std::fopen((base + "/stat").c_str(), "r")) {
    char buffer[2048];
    const size_t n = std::fread(buffer, 1, sizeof(buffer) - 1, f);
    std::fclose(f);
    buffer[n] = 0;
    // utime and stime, fields 14 and 15, after the command name's closing parenthesis.
    if (const char* p = std::strrchr(buffer, ')')) {
      unsigned long utime = 0, stime = 0;
      int field = 2;
      for (const char* q = p + 1; *q && field < 15; ++q) {
        if (*q != ' ') continue;
        ++field;
        if (field == 14) utime = std::strtoul(q + 1, nullptr, 10);
        if (field == 15) stime = std::strtoul(q + 1, nullptr, 10);
      }
      usage.cpuSeconds = static_cast<double>(utime + stime) / sysconf(_SC_CLK_TCK);
    }
  }
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(base + "/task", error)) {
    if (FILE* f = std::fopen((task.path().string() + "/status").c_str(), "r")) {
      char line[256];
      long long n = 0;
      while (std::fgets(line, sizeof(line), f)) {
        if (std::sscanf(line, "voluntary_ctxt_switches: %lld", &n) == 1) usage.waits += n;
      }
      std::fclose(f);
    }
  }
  return usage;
}

long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string word;
  long kib = 0;
  while (status >> word) {
    if (word == "VmRSS:") {
      status >> kib;
      break;
    }
  }
  return kib;
}

std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string a, b, c;
  file >> a >> b >> c;
  return a + " " + b + " " + c;
}

struct Result {
  bool ok = false;
  double corePercent = 0;  // of one core
  double wakeUpsPerSecond = 0;
  double changesPerSecond = 0;  // host screen changes made while it ran
  long residentKiB = 0;
};

Result Run(const std::string& self, const std::string& folder, bool viewer, int width,
           int height, bool changing, double seconds) {
  static int serial = 0;
  const std::string readyFile = folder + "/ready-" + std::to_string(++serial);
  const pid_t pid = benchsupport::Spawn({self, viewer ? "--viewer" : "--bare",
                                         std::to_string(width), std::to_string(height),
                                         changing ? "1" : "0", readyFile});
  Result result;
  if (!benchsupport::WaitForFile(readyFile)) {
    std::fprintf(stderr, "native-client-view-bench: a %s of %dx%d did not start\n",
                 viewer ? "viewer" : "bare window", width, height);
    benchsupport::Stop(pid);
    return result;
  }
  // The host's screen changes 25 times a second for the viewer, from this process (the bare
  // program changes its own frames at its pull).
  std::atomic<bool> stop{false};
  std::atomic<int> changes{0};
  std::thread changer;
  if (viewer && changing) {
    changer = std::thread([&] {
      auto next = Clock::now();
      for (int frame = 1; !stop; ++frame) {
        if (HostScreen(width, height, frame)) ++changes;
        next += std::chrono::milliseconds(40);
        std::this_thread::sleep_until(next);
      }
    });
  }
  std::this_thread::sleep_for(kWarmUp);
  const Usage before = ProcessUsage(pid);
  const int changesBefore = changes;
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const Usage after = ProcessUsage(pid);
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const int changesAfter = changes;
  result.residentKiB = ResidentKiB(pid);
  stop = true;
  if (changer.joinable()) changer.join();
  benchsupport::Stop(pid);
  result.ok = after.cpuSeconds >= before.cpuSeconds && elapsed > 0;
  result.corePercent = (after.cpuSeconds - before.cpuSeconds) * 100.0 / elapsed;
  result.wakeUpsPerSecond = static_cast<double>(after.waits - before.waits) / elapsed;
  // The bare program's frames change at each of its 40 ms pulls.
  result.changesPerSecond = !changing ? 0 : viewer ? (changesAfter - changesBefore) / elapsed : 25;
  return result;
}

Result Median(std::vector<Result> results) {
  results.erase(std::remove_if(results.begin(), results.end(),
                               [](const Result& r) { return !r.ok; }),
                results.end());
  if (results.empty()) return {};
  auto median = [&](auto field) {
    std::vector<double> v;
    for (const Result& r : results) v.push_back(static_cast<double>(r.*field));
    return benchsupport::Median(v);
  };
  Result m;
  m.ok = true;
  m.corePercent = median(&Result::corePercent);
  m.wakeUpsPerSecond = median(&Result::wakeUpsPerSecond);
  m.changesPerSecond = median(&Result::changesPerSecond);
  m.residentKiB = static_cast<long>(median(&Result::residentKiB));
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 &&
      (std::strcmp(argv[1], "--viewer") == 0 || std::strcmp(argv[1], "--bare") == 0)) {
    const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
    const bool changing = std::strcmp(argv[4], "1") == 0;
    return std::strcmp(argv[1], "--viewer") == 0 ? RunViewer(width, height, argv[5])
                                                 : RunBare(width, height, changing, argv[5]);
  }
  double seconds = 5;
  int rounds = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else {
      seconds = std::atof(argv[i]);
    }
  }
  if (seconds <= 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: native-client-view-bench [seconds per run] [--rounds N]\n");
    return 2;
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string folder = benchsupport::MakeFolder("native-client-view-bench");
  // A screen that holds a 2160p window.
  int fds[2];
  if (pipe(fds) != 0) return 1;
  const pid_t xvfb = benchsupport::Spawn(
      {"/bin/sh", "-c",
       "exec Xvfb -displayfd " + std::to_string(fds[1]) +
           " -screen 0 3840x2160x24 -nolisten tcp -noreset 2>/dev/null"});
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    std::fprintf(stderr, "native-client-view-bench: Xvfb did not start\n");
    return 1;
  }
  setenv("DISPLAY", (":" + number).c_str(), 1);
  const pid_t core = benchsupport::StartCoreStandin(folder);
  if (core < 0) {
    benchsupport::Stop(xvfb);
    return 1;
  }

  std::printf("native-client-view-bench: each process %.1f s after its start and a %d s warm-up, "
              "%d rounds, medians; load average at the start %s\n",
              seconds, static_cast<int>(kWarmUp.count()), rounds, LoadAverage().c_str());
  int goals = 0, met = 0;
  const auto verdict = [&](const char* what, double value, const char* unit, double goal) {
    ++goals;
    const bool ok = value <= goal;
    if (ok) ++met;
    std::printf("  %-48s %8.2f%s  goal <= %.2f%s  %s\n", what, value, unit, goal, unit,
                ok ? "met" : "NOT met");
  };
  const struct {
    int width, height;
  } sizes[] = {{1920, 1080}, {3840, 2160}};
  for (const auto& size : sizes) {
    for (const bool changing : {false, true}) {
      std::vector<Result> viewers, bares;
      for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
          const bool viewer = (round + k) % 2 == 0;
          (viewer ? viewers : bares)
              .push_back(Run(self, folder, viewer, size.width, size.height, changing, seconds));
        }
      }
      const Result viewer = Median(viewers), bare = Median(bares);
      std::printf("\n%dx%d window, host screen %s (load average now %s)\n", size.width,
                  size.height, changing ? "changing 25 times a second" : "still",
                  LoadAverage().c_str());
      std::printf("  %-28s %10s %12s %14s %10s\n", "process", "% of a core", "wake-ups/s",
                  "new frames/s", "RSS MiB");
      for (const auto& [name, r] :
           {std::pair{"velnor viewer", viewer}, std::pair{"bare upload+draw", bare}}) {
        if (!r.ok) {
          std::printf("  %-28s failed\n", name);
          continue;
        }
        std::printf("  %-28s %10.1f %12.0f %14.1f %10.1f\n", name, r.corePercent,
                    r.wakeUpsPerSecond, r.changesPerSecond, r.residentKiB / 1024.0);
      }
      if (!viewer.ok || !bare.ok) continue;
      if (changing) {
        verdict("viewer / bare CPU", viewer.corePercent / std::max(bare.corePercent, 0.01), "x",
                1.25);
        if (size.width == 1920) {
          verdict("viewer CPU, 1080p changing", viewer.corePercent, " %", 60);
        }
      } else {
        std::printf("  %-48s (no ratio: the bare program draws nothing on a still screen)\n",
                    "viewer / bare CPU");
        verdict("viewer CPU, still screen", viewer.corePercent, " %", 5);
      }
      std::fflush(stdout);
    }
  }
  std::printf("\nnative-client-view-bench: %d of %d goals met; load average at the end %s\n", met,
              goals, LoadAverage().c_str());
  benchsupport::Stop(core);
  benchsupport::Stop(xvfb);
  return 0;
}
