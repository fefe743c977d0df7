// Participants' strokes on a 3840x2160 annotation overlay: 10 participants sending 1000
// samples a second each, the overlay drawing them and, without a compositor, cutting its
// window's shape to the painted pixels as it repaints. Measured: the CPU the drawing process
// uses in its steady state, beside the goal of half a core; and the same with a compositor
// (no shape updates), on the same server in the same run.
//   build/bench/strokes-bench [seconds]

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include "common/platform/x11/x11-connection.h"
#include "gui/overlays/annotation-overlay-linux.h"
#include "gui/toolkit/overlay-window-linux.h"

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr int kParticipants = 10;
constexpr int kRateHz = 1000;
constexpr double kGoalCores = 0.5;

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// utime + stime of another process, in seconds.
double ProcessCpuSeconds(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return 0;
  char buffer[2048] = {};
  const size_t read = std::fread(buffer, 1, sizeof(buffer) - 1, file);
  std::fclose(file);
  buffer[read] = 0;
  const char* after = std::strrchr(buffer, ')');
  if (!after) return 0;
  unsigned long utime = 0, stime = 0;
  // Fields 14 and 15 count from the process name's closing parenthesis (field 2).
  if (std::sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime,
                  &stime) != 2)
    return 0;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A child program; killed when the object goes.
class Child {
 public:
  Child(const char* program, std::initializer_list<const char*> args, bool displayFd) {
    int fds[2] = {-1, -1};
    if (displayFd && pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<const char*> argv{program};
      const std::string fd = std::to_string(fds[1]);
      if (displayFd) {
        close(fds[0]);
        argv.push_back("-displayfd");
        argv.push_back(fd.c_str());
      }
      for (const char* arg : args) argv.push_back(arg);
      argv.push_back(nullptr);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      execvp(program, const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    if (!displayFd) return;
    close(fds[1]);
    char c;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') display_ += c;
    close(fds[0]);
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

struct Result {
  long samples = 0;
  long repaints = 0;
  double seconds = 0;
  double cores = 0;        // this process
  double serverCores = 0;  // the X server
};

// Counts the overlay's repaints, each one a shape update without a compositor.
class RepaintCounter : public QObject {
 public:
  long count = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};

Result Run(double seconds, pid_t server) {
  AnnotationOverlayLinux overlay;
  SharableResourceDescription resource;
  resource.width = kWidth;
  resource.height = kHeight;
  overlay.UpdateGeometry(DesktopGeometry(), resource);
  overlay.FadeAwayDrawings(false);
  for (int i = 0; i < kParticipants; ++i)
    overlay.AddWidget(QString::number(i + 1), QColor::fromHsv(i * 36, 255, 255));
  overlay.ShowOnCurrentResource();
  RepaintCounter repaints;
  overlay.installEventFilter(&repaints);

  // Each participant writes in its own band: loops of 120 pixels that drift to the right, the
  // pen lifted every 2000 samples and put down again at the band's start.
  long sent = 0;
  QElapsedTimer clock;
  clock.start();
  auto sample = [&](int participant, long n) {
    const double t = static_cast<double>(n % 2000) / 1000.0;
    const double cx = 200 + t * 1700;
    const double cy = 110 + participant * 200;
    const int x = static_cast<int>(cx + 60 * std::cos(t * 25));
    const int y = static_cast<int>(cy + 60 * std::sin(t * 31));
    const QString token = QString::number(participant + 1);
    if (n % 2000 == 1999) {
      overlay.StopDrawing(token);
    } else {
      overlay.Draw(token, x, y);
    }
  };
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(1);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const long due = clock.elapsed() * kRateHz / 1000;
    for (; sent < due; ++sent)
      for (int p = 0; p < kParticipants; ++p) sample(p, sent);
  });
  tick.start();

  auto runFor = [&](double s) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(s * 1000), &loop, &QEventLoop::quit);
    loop.exec();
  };
  runFor(1.0);  // warm-up
  const long sentBefore = sent;
  const long repaintsBefore = repaints.count;
  const double cpuBefore = CpuSeconds();
  const double serverBefore = ProcessCpuSeconds(server);
  QElapsedTimer span;
  span.start();
  runFor(seconds);
  Result result;
  result.seconds = span.elapsed() / 1000.0;
  result.samples = (sent - sentBefore) * kParticipants;
  result.repaints = repaints.count - repaintsBefore;
  result.cores = (CpuSeconds() - cpuBefore) / result.seconds;
  result.serverCores = (ProcessCpuSeconds(server) - serverBefore) / result.seconds;
  tick.stop();
  overlay.HideOverlay();
  return result;
}

void Print(const char* name, const Result& r) {
  std::printf("%-34s %9.0f %10.1f %8.3f %9.3f\n", name, r.samples / r.seconds,
              r.repaints / r.seconds, r.cores, r.serverCores);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  const std::string screen = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
  Child xvfb("Xvfb", {"-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset"}, true);
  if (xvfb.display().empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  const std::string display = ":" + xvfb.display();
  setenv("DISPLAY", display.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication app(argc, argv);

  std::printf("%dx%d overlay on Xvfb %s, %d participants at %d Hz, %.1f s after 1 s warm-up\n",
              kWidth, kHeight, display.c_str(), kParticipants, kRateHz, seconds);
  std::printf("%-34s %9s %10s %8s %9s\n", "", "samples/s", "repaints/s", "cores", "X cores");
  const Result shaped = Run(seconds, xvfb.pid());
  Print("no compositor (shape updates)", shaped);

  Child compositor("xcompmgr", {}, false);
  QElapsedTimer wait;
  wait.start();
  while (!CompositingManagerRunning() && wait.elapsed() < 10000) usleep(10000);
  if (CompositingManagerRunning()) {
    const Result composited = Run(seconds, xvfb.pid());
    Print("xcompmgr (no shape updates)", composited);
    std::printf("shape updates cost %.3f cores more\n", shaped.cores - composited.cores);
  }
  std::printf("goal: at most %.2f cores with shape updates: %.3f (%s), %.0f%% of the goal\n",
              kGoalCores, shaped.cores, shaped.cores <= kGoalCores ? "met" : "NOT met",
              100 * shaped.cores / kGoalCores);
  return 0;
}
