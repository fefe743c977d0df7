// The viewer as it runs: velnor's viewer window (ClientApplication, its 40 ms pull of the host's
// screen from the core stand-in, its remote screen view) at 1920 x 1080 and 3840 x 2160 on a
// private Xvfb of 3840 x 2160, in a session with the host's video shown, on a still host screen
// and on one that changes 25 times a second; beside it the same window before the join (its
// waiting page, the spinner turning), and peers of the same window size that each show the same
// frames: a bare QOpenGLWindow (one texture, a new frame uploaded and drawn when one comes,
// nothing else), and two widget windows with a label that changes once a second as the session
// bar's duration does, one whose picture is a QOpenGLWidget and one whose picture is a plain
// QWidget painting a QImage (raster). Each runs in a process of its own, started by this one, in
// interleaved rounds (the order turned each round): after its start-up and a warm-up, the whole
// process's CPU time (every thread: Qt's, Mesa's llvmpipe threads, the pull) and its waits
// (voluntary context switches, a wake-up each) over the same time, with the ratios beside their
// goals and the load average of the run. A screen-share window of the same size (frames handed in
// at the 40 ms pass, as the viewer's pass hands them) runs beside them; --share-only measures it
// and the bare window only.
//   build/bench/native-client-view-bench [seconds per run, default 5] [--rounds N, default 3]
//       [--share-only]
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
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>
#include <QOpenGLWindow>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <json/value.h>

#include "bench-support.h"
#include "viewer-bench-support.h"
#include "common/foundation/log-message.h"
#include "gui/viewer-app/client-application.h"
#include "gui/viewer/native-client-widget.h"
#include "gui/viewer/screen-share-window.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWarmUp = std::chrono::seconds(2);

using viewerbench::Control;

// The host's screen in the core stand-in: one colour of two, in turn.
bool HostScreen(int width, int height, int frame) {
  Json::Value command = viewerbench::ScreenFrame(width, height);
  command["generation"] = 1;
  Json::Value color(Json::arrayValue);
  for (int i = 0; i < 4; ++i) color.append(frame % 2 == 0 ? 40 * (i + 1) : 200 - 40 * i);
  command["color"] = color;
  return Control(command)["status"] == "ok";
}

void Ready(const std::string& file) { std::ofstream(file) << "ready\n"; }

void Quiet(int, const std::string&) {}

// The frames the peers show: two pictures of the host screen's two colours, B, G, R, A bytes.
std::vector<uint8_t> PeerFrame(int width, int height, int frame) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < pixels.size(); ++i) {
    const int channel = static_cast<int>(i % 4);
    pixels[i] = static_cast<uint8_t>(frame % 2 == 0 ? 40 * (channel + 1) : 200 - 40 * channel);
  }
  return pixels;
}

// ---- The viewer, in its own process. ----

// In a session (`joined`): the host's video shown, frames let through, as after a join. Before
// the join the window shows its waiting page over the view.
int RunViewer(int width, int height, bool joined, const std::string& readyFile) {
  SetLogSink(&Quiet);
  int argc = 1;
  char name[] = "native-client-view-bench";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  if (!HostScreen(width, height, 0)) return 1;
  auto viewer = std::make_unique<ClientApplication>();
  viewer->Initialize();
  viewer->InStartAsFullScreen(false);
  NativeClientWidget* view = viewer->ViewForTesting();
  if (joined) viewerbench::JoinHost(app, viewer.get());
  if (!viewerbench::RegisterHostScreen()) {
    std::fprintf(stderr, "native-client-view-bench: the screen was not registered\n");
    return 1;
  }
  viewer->setGeometry(0, 0, width, height);
  viewer->show();
  // In a session the view shows the host's frame; before the join only its size is taken.
  const auto shown = [&] {
    return view->LastFrameSize().width == static_cast<unsigned>(width) &&
           (!joined || view->FramesUploaded() > 0);
  };
  QElapsedTimer wait;
  wait.start();
  while (!shown() && wait.elapsed() < 20000) app.processEvents(QEventLoop::AllEvents, 50);
  if (!shown()) {
    std::fprintf(stderr, "native-client-view-bench: the viewer showed no frame\n");
    return 1;
  }
  if (joined && (viewer->width() != width || viewer->height() != height)) {
    std::fprintf(stderr, "native-client-view-bench: the viewer window is %dx%d\n",
                 viewer->width(), viewer->height());
  }
  Ready(readyFile);
  return app.exec();  // until SIGTERM
}

// ---- The bare peer, in its own process: one window, one texture, one quad. ----

// One texture of the frame's size drawn as one quad with the viewer's colour swizzle, and the
// two peer frames it shows in turn: the next one is uploaded once, at the paint after Next().
struct FrameQuad {
  FrameQuad(int width, int height) : width_(width), height_(height) {
    for (int f = 0; f < 2; ++f) frames_[f] = PeerFrame(width, height, f);
  }
  void Next() {
    next_ ^= 1;
    pending_ = true;
  }
  void Init(QOpenGLFunctions* gl) {
    program_.addShaderFromSourceCode(QOpenGLShader::Vertex,
                                     "attribute vec2 pos; varying vec2 tex;"
                                     "void main() { gl_Position = vec4(pos, 0.0, 1.0);"
                                     " tex = vec2(pos.x + 1.0, 1.0 - pos.y) / 2.0; }");
    program_.addShaderFromSourceCode(
        QOpenGLShader::Fragment,
        "uniform sampler2D frame; varying vec2 tex;"
        "void main() { gl_FragColor = texture2D(frame, tex).bgra; }");
    program_.link();
    gl->glGenTextures(1, &texture_);
    gl->glBindTexture(GL_TEXTURE_2D, texture_);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  }
  void Paint(QOpenGLFunctions* gl) {
    if (pending_) {
      gl->glBindTexture(GL_TEXTURE_2D, texture_);
      gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE,
                          frames_[next_].data());
      pending_ = false;
    }
    static const GLfloat quad[] = {-1, -1, -1, 1, 1, -1, 1, 1};
    gl->glBindTexture(GL_TEXTURE_2D, texture_);
    program_.bind();
    program_.setUniformValue("frame", 0);
    program_.enableAttributeArray("pos");
    program_.setAttributeArray("pos", GL_FLOAT, quad, 2);
    gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    program_.release();
  }
  const int width_, height_;
  std::vector<uint8_t> frames_[2];
  int next_ = 0;
  bool pending_ = true;
  QOpenGLShaderProgram program_;
  GLuint texture_ = 0;
};

class BareWindow : public QOpenGLWindow, protected QOpenGLFunctions {
 public:
  BareWindow(int width, int height, bool changing, std::string readyFile)
      : changing_(changing), readyFile_(std::move(readyFile)), quad_(width, height) {
    // The same 40 ms pull as the viewer's; a frame is uploaded and drawn only when it is new.
    timer_.setInterval(40);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (!changing_ && shown_ > 0) return;
      quad_.Next();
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
    quad_.Init(this);
  }
  void paintGL() override { quad_.Paint(this); }

 private:
  const bool changing_;
  const std::string readyFile_;
  int shown_ = 0;
  QTimer timer_;
  FrameQuad quad_;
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

// ---- The widget peers, in their own processes: a window of widgets whose picture fills it,
// with a label over it that changes once a second (the session bar's duration). ----

class GlPicture : public QOpenGLWidget, protected QOpenGLFunctions {
 public:
  GlPicture(int width, int height, QWidget* parent)
      : QOpenGLWidget(parent), quad_(width, height) {}
  void Next() {
    quad_.Next();
    update();
  }

 protected:
  void initializeGL() override {
    initializeOpenGLFunctions();
    quad_.Init(this);
  }
  void paintGL() override { quad_.Paint(this); }

 private:
  FrameQuad quad_;
};

class RasterPicture : public QWidget {
 public:
  RasterPicture(int width, int height, QWidget* parent) : QWidget(parent) {
    for (int f = 0; f < 2; ++f) {
      pixels_[f] = PeerFrame(width, height, f);
      // B, G, R, A bytes are a 32-bit 0xAARRGGBB pixel: read in place, no conversion.
      images_[f] = QImage(pixels_[f].data(), width, height, width * 4, QImage::Format_RGB32);
    }
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  void Next() {
    next_ ^= 1;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), images_[next_]);
    if (++painted_ == 1 && onFirstPaint) onFirstPaint();
  }

 public:
  std::function<void()> onFirstPaint;

 private:
  std::vector<uint8_t> pixels_[2];
  QImage images_[2];
  int next_ = 0;
  int painted_ = 0;
};

int RunWidgetPeer(bool gl, int width, int height, bool changing, const std::string& readyFile) {
  int argc = 1;
  char name[] = "native-client-view-bench";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QWidget window;
  window.setGeometry(0, 0, width, height);
  GlPicture* glPicture = gl ? new GlPicture(width, height, &window) : nullptr;
  RasterPicture* rasterPicture = gl ? nullptr : new RasterPicture(width, height, &window);
  QWidget* picture = gl ? static_cast<QWidget*>(glPicture) : rasterPicture;
  picture->setGeometry(0, 0, width, height);
  auto* duration = new QLabel("00:00", &window);
  duration->setGeometry(width / 2 - 30, 16, 60, 20);
  duration->raise();
  int seconds = 0;
  QTimer clock;
  QObject::connect(&clock, &QTimer::timeout, [&] {
    ++seconds;
    duration->setText(QString::asprintf("%02d:%02d", seconds / 60, seconds % 60));
  });
  clock.start(1000);
  QTimer pull;
  pull.setInterval(40);
  QObject::connect(&pull, &QTimer::timeout, [&] {
    if (gl) {
      glPicture->Next();
    } else {
      rasterPicture->Next();
    }
  });
  if (changing) pull.start();
  if (gl) {
    QObject::connect(glPicture, &QOpenGLWidget::frameSwapped, [&, once = false]() mutable {
      if (!once) Ready(readyFile);
      once = true;
    });
  } else {
    rasterPicture->onFirstPaint = [&] { Ready(readyFile); };
  }
  window.show();
  return app.exec();
}

// ---- A screen-share window, in its own process: frames of the given size handed in at the
// viewer's 40 ms pass, as the pass hands them (the same pixels again on a still screen). ----

int RunShareWindow(int width, int height, bool changing, const std::string& readyFile) {
  SetLogSink(&Quiet);
  int argc = 1;
  char name[] = "native-client-view-bench";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  const std::vector<uint8_t> frames[2] = {PeerFrame(width, height, 0),
                                          PeerFrame(width, height, 1)};
  ScreenShareWindow window("Ann");
  window.setGeometry(0, 0, width, height);
  window.show();
  int pass = 0;
  QTimer pull;
  pull.setInterval(40);
  QObject::connect(&pull, &QTimer::timeout, [&] {
    const int frame = changing ? (pass++ % 2) : 0;
    window.UpdateFrame(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                       frames[frame].data());
  });
  pull.start();
  // Shown and painted by then; the warm-up follows.
  QTimer::singleShot(1500, [&] { Ready(readyFile); });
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

// Where each thread of a process that never got ready waits (its name and kernel wait channel).
std::string ThreadWaits(pid_t pid) {
  std::string waits;
  std::error_code error;
  const std::string base = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(base, error)) {
    std::string name, channel;
    std::ifstream(task.path() / "comm") >> name;
    std::ifstream(task.path() / "wchan") >> channel;
    waits += " " + name + "=" + channel;
  }
  return waits;
}

// The measured programs, in the order their rows are printed.
enum class Kind { kViewer, kWaitingPage, kShareWindow, kBareWindow, kGlWidget, kRasterWidget };

struct KindInfo {
  Kind kind;
  const char* option;
  const char* row;
};

constexpr KindInfo kKinds[] = {
    {Kind::kViewer, "--viewer", "velnor viewer in a session"},
    {Kind::kWaitingPage, "--waiting", "velnor viewer before a join"},
    {Kind::kShareWindow, "--share-window", "velnor screen-share window"},
    {Kind::kBareWindow, "--bare", "bare upload+draw (GL window)"},
    {Kind::kGlWidget, "--gl-widget", "GL widget + 1 s label"},
    {Kind::kRasterWidget, "--raster-widget", "raster widget + 1 s label"},
};

bool IsViewer(Kind kind) { return kind == Kind::kViewer || kind == Kind::kWaitingPage; }

Result Run(const std::string& self, const std::string& folder, const KindInfo& kind, int width,
           int height, bool changing, double seconds) {
  static int serial = 0;
  const std::string readyFile = folder + "/ready-" + std::to_string(++serial);
  const pid_t pid = benchsupport::Spawn({self, kind.option, std::to_string(width),
                                         std::to_string(height), changing ? "1" : "0",
                                         readyFile});
  Result result;
  if (!benchsupport::WaitForFile(readyFile)) {
    std::fprintf(stderr, "native-client-view-bench: a %s of %dx%d did not start; its threads wait"
                 " in:%s\n", kind.row, width, height, ThreadWaits(pid).c_str());
    benchsupport::Stop(pid);
    return result;
  }
  // The host's screen changes 25 times a second for the viewer, from this process (the peers
  // change their own frames at their pull).
  const bool viewer = IsViewer(kind.kind);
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
  if (argc == 6) {
    const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
    const bool changing = std::strcmp(argv[4], "1") == 0;
    for (const KindInfo& kind : kKinds) {
      if (std::strcmp(argv[1], kind.option) != 0) continue;
      switch (kind.kind) {
        case Kind::kViewer:
        case Kind::kWaitingPage:
          return RunViewer(width, height, kind.kind == Kind::kViewer, argv[5]);
        case Kind::kShareWindow:
          return RunShareWindow(width, height, changing, argv[5]);
        case Kind::kBareWindow:
          return RunBare(width, height, changing, argv[5]);
        case Kind::kGlWidget:
        case Kind::kRasterWidget:
          return RunWidgetPeer(kind.kind == Kind::kGlWidget, width, height, changing, argv[5]);
      }
    }
  }
  double seconds = 5;
  int rounds = 3;
  bool shareOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--share-only") == 0) {
      shareOnly = true;
    } else {
      seconds = std::atof(argv[i]);
    }
  }
  if (seconds <= 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: native-client-view-bench [seconds per run] [--rounds N] "
                         "[--share-only]\n");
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
      // Before a join nothing is shown of the host's screen: measured on the still one only.
      // --share-only: the screen-share window beside the bare GL window.
      std::vector<const KindInfo*> kinds;
      for (const KindInfo& kind : kKinds) {
        if (changing && kind.kind == Kind::kWaitingPage) continue;
        if (shareOnly && kind.kind != Kind::kShareWindow && kind.kind != Kind::kBareWindow) {
          continue;
        }
        kinds.push_back(&kind);
      }
      std::vector<std::vector<Result>> results(kinds.size());
      for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < kinds.size(); ++k) {
          const size_t at = (k + static_cast<size_t>(round)) % kinds.size();
          results[at].push_back(
              Run(self, folder, *kinds[at], size.width, size.height, changing, seconds));
        }
      }
      std::vector<Result> medians;
      for (const auto& runs : results) medians.push_back(Median(runs));
      std::printf("\n%dx%d window, host screen %s (load average now %s)\n", size.width,
                  size.height, changing ? "changing 25 times a second" : "still",
                  LoadAverage().c_str());
      std::printf("  %-30s %10s %12s %14s %10s\n", "process", "% of a core", "wake-ups/s",
                  "new frames/s", "RSS MiB");
      for (size_t k = 0; k < kinds.size(); ++k) {
        const Result& r = medians[k];
        if (!r.ok) {
          std::printf("  %-30s failed\n", kinds[k]->row);
          continue;
        }
        std::printf("  %-30s %10.1f %12.0f %14.1f %10.1f\n", kinds[k]->row, r.corePercent,
                    r.wakeUpsPerSecond, r.changesPerSecond, r.residentKiB / 1024.0);
      }
      const auto row = [&](Kind kind) -> const Result* {
        for (size_t k = 0; k < kinds.size(); ++k) {
          if (kinds[k]->kind == kind) return &medians[k];
        }
        return nullptr;
      };
      const Result* share = row(Kind::kShareWindow);
      const Result* bareRow = row(Kind::kBareWindow);
      if (share && bareRow && share->ok && bareRow->ok && changing) {
        verdict("share window / bare CPU",
                share->corePercent / std::max(bareRow->corePercent, 0.01), "x", 1.25);
        if (size.width == 1920) {
          verdict("share window CPU, 1080p changing", share->corePercent, " %", 60);
        }
      }
      const Result* viewerRow = row(Kind::kViewer);
      if (!viewerRow || !bareRow || !viewerRow->ok || !bareRow->ok) continue;
      const Result& viewer = *viewerRow;
      const Result& bare = *bareRow;
      if (changing) {
        verdict("viewer / bare CPU", viewer.corePercent / std::max(bare.corePercent, 0.01), "x",
                1.25);
        if (size.width == 1920) {
          verdict("viewer CPU, 1080p changing", viewer.corePercent, " %", 60);
        }
      } else {
        std::printf("  %-48s (no ratio: the bare program draws nothing on a still screen)\n",
                    "viewer / bare CPU");
        verdict("viewer CPU in a session, still screen", viewer.corePercent, " %", 5);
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
