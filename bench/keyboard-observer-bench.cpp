// From an XTest key press to the viewer's keyboard observer announcing the character (its key
// callback, on the hook thread), beside a bare XInput2 client that only waits for the raw key
// press, on the same keys in the same run: p50 of the observer at most 5 ms above the bare one.
// Runs on an Xvfb of its own ($DISPLAY is never used); the viewer window is made the active
// window by setting _NET_ACTIVE_WINDOW as a window manager would.
//   build/bench/keyboard-observer-bench [presses]

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include "bench-support.h"
#include "gui/viewer/native-client-input-observer-linux.h"
#include "raw-key-clock.h"

namespace {

using Clock = rawkeys::Clock;
using rawkeys::BareClient;
using benchsupport::Percentile;
using rawkeys::Seen;
constexpr double kGoalMs = 5;
constexpr xcb_keycode_t kKeyA = 38;

// A child program; killed when the object goes.
class Child {
 public:
  Child(const char* program, std::initializer_list<const char*> args) {
    int fds[2] = {-1, -1};
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<const char*> argv{program};
      const std::string fd = std::to_string(fds[1]);
      close(fds[0]);
      argv.push_back("-displayfd");
      argv.push_back(fd.c_str());
      for (const char* arg : args) argv.push_back(arg);
      argv.push_back(nullptr);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      execvp(program, const_cast<char* const*>(argv.data()));
      _exit(127);
    }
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
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

bool WaitUntil(const std::function<bool()>& condition, int ms) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  while (!condition()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int presses = argc > 1 ? std::atoi(argv[1]) : 500;
  Child xvfb("Xvfb", {"-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"});
  if (xvfb.display().empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  const std::string display = ":" + xvfb.display();
  setenv("DISPLAY", display.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication app(argc, argv);

  QWidget window;
  window.setGeometry(100, 100, 400, 300);
  window.show();
  QElapsedTimer wait;
  wait.start();
  while (!window.isVisible() && wait.elapsed() < 5000) QCoreApplication::processEvents();

  // The driver's connection: XTest keys, and the active window as a window manager sets it.
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  rawkeys::SetActiveWindow(c, static_cast<uint32_t>(window.winId()));

  Seen observed;
  NativeClientInputObserverLinux observer(&window);
  QObject::connect(
      &observer, &NativeClientInputObserver::KeyPressSignal, &observer,
      [&observed](int, const Json::Value&) { observed.Add(); }, Qt::DirectConnection);
  observer.SetModifierKeysEnabled(true);
  observer.Start();
  Seen bare;
  std::atomic<bool> bareReady{false};
  std::atomic<bool> stop{false};
  std::thread bareThread(BareClient, display, &bare, &bareReady, &stop);
  if (!WaitUntil([&] { return bareReady.load() && observer.IsActive(); }, 10000)) {
    std::fprintf(stderr, "the observer did not become active\n");
    stop = true;
    bareThread.join();
    return 1;
  }

  std::vector<Clock::time_point> sent;
  int lost = 0;
  for (int i = 0; i < presses + 20; ++i) {
    sent.push_back(Clock::now());
    xcb_test_fake_input(c, XCB_KEY_PRESS, kKeyA, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
    const size_t want = sent.size();
    if (!WaitUntil([&] { return observed.Count() >= want && bare.Count() >= want; }, 2000)) {
      ++lost;
      break;
    }
    xcb_test_fake_input(c, XCB_KEY_RELEASE, kKeyA, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  stop = true;
  bareThread.join();
  observer.Stop();
  xcb_disconnect(c);
  if (lost) {
    std::fprintf(stderr, "a key press was not seen by both within 2 s\n");
    return 1;
  }

  // The first 20 presses warm up (the shortcut table, the keymap) and are left out.
  std::vector<double> observerMs, bareMs, differenceMs;
  for (size_t i = 20; i < sent.size(); ++i) {
    const double o = std::chrono::duration<double, std::milli>(observed.times[i] - sent[i]).count();
    const double b = std::chrono::duration<double, std::milli>(bare.times[i] - sent[i]).count();
    observerMs.push_back(o);
    bareMs.push_back(b);
    differenceMs.push_back(o - b);
  }
  const double observerP50 = Percentile(observerMs, 0.5);
  const double bareP50 = Percentile(bareMs, 0.5);
  std::printf("keyboard-observer-bench: %zu XTest key presses on Xvfb %s\n", observerMs.size(),
              display.c_str());
  std::printf("                         p50 ms   p90 ms   p99 ms\n");
  std::printf("observer key callback   %7.3f  %7.3f  %7.3f\n", observerP50,
              Percentile(observerMs, 0.9), Percentile(observerMs, 0.99));
  std::printf("bare XI2 client         %7.3f  %7.3f  %7.3f\n", bareP50, Percentile(bareMs, 0.9),
              Percentile(bareMs, 0.99));
  std::printf("per key, observer-bare  %7.3f  %7.3f  %7.3f\n", Percentile(differenceMs, 0.5),
              Percentile(differenceMs, 0.9), Percentile(differenceMs, 0.99));
  std::printf("p50 difference %.3f ms, goal <= %.0f ms %s\n", observerP50 - bareP50, kGoalMs,
              observerP50 - bareP50 <= kGoalMs ? "(met)" : "(not met)");
  return 0;
}
