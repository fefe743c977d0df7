// From an XTest key press to the viewer's "key_press" session command arriving on the session
// pipe (the view's keyboard observer, the queued signal to the GUI thread, the view's key slot,
// the command encoder and the session command sender), beside a bare XInput2 client that only
// waits for the raw key press, on the same keys in the same run: p50 of the view at most 5 ms
// above the bare one. Runs on $DISPLAY (an Xvfb); the viewer window is made the active window by
// setting _NET_ACTIVE_WINDOW as a window manager would. The session pipe is served in this
// process, in a runtime folder of its own.
//   DISPLAY=:N build/bench/view-key-latency-bench [presses]

#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include "bench-support.h"
#include "common/foundation/ipc-server.h"
#include "common/foundation/pipe-names.h"
#include "common/session/session-command-sender.h"
#include "common/session/session-command.h"
#include "gui/viewer/native-client-input-observer-linux.h"
#include "raw-key-clock.h"
#include "gui/viewer/native-client-widget.h"

namespace {

using Clock = rawkeys::Clock;
using rawkeys::BareClient;
using benchsupport::Percentile;
using rawkeys::Seen;
constexpr double kGoalMs = 5;
constexpr xcb_keycode_t kKeyA = 38;

// velnor-core's side of the session pipe: notes each "key_press" and answers every command.
class SessionPipe : public IPCServer {
 public:
  explicit SessionPipe(Seen* seen) : seen_(seen) {
    SetMaximumLength(kJsonMaximumLength);
    Start(kSessionPipe, {.unlocked = true});
  }
  ~SessionPipe() override { Stop(); }
  bool HandleConnectionMessage(PipeHandle client) override {
    Json::Value command;
    if (!ReadJsonMessage(client, &command)) return false;
    if (command["command"].asString() == "key_press") seen_->Add();
    Json::Value reply(Json::objectValue);
    reply["status"] = "ok";
    return WriteJsonMessage(client, reply);
  }

 private:
  Seen* seen_;
};

// Runs the GUI thread's events (the view's key slot runs there) until the condition holds.
bool RunUntil(const std::function<bool()>& condition, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int presses = argc > 1 ? std::atoi(argv[1]) : 500;
  const char* displayName = std::getenv("DISPLAY");
  if (!displayName) {
    std::fprintf(stderr, "view-key-latency-bench: needs DISPLAY (an Xvfb)\n");
    return 1;
  }
  const std::string display = displayName;
  // A runtime folder of its own: the session pipe never meets another instance's.
  char runtime[] = "/tmp/velnor-key-bench-XXXXXX";
  if (!mkdtemp(runtime)) return 1;
  setenv("VELNOR_RUNTIME_DIR", runtime, 1);
  QApplication app(argc, argv);

  Seen piped;
  SessionPipe pipe(&piped);
  SessionCommandSender sender;
  sender.Start();
  SessionCommandEncoder encoder([&sender](const Json::Value& command) { sender.Send(command); });

  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* view = new NativeClientWidget(&encoder, &window);
  layout->addWidget(view);
  view->SetMainWindow(&window);
  view->EnableModifierKeys(true);
  window.setGeometry(100, 100, 640, 360);
  window.show();
  RunUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 10000);

  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  rawkeys::SetActiveWindow(c, static_cast<uint32_t>(window.winId()));

  auto* observer = dynamic_cast<NativeClientInputObserverLinux*>(view->InputObserver());
  Seen bare;
  std::atomic<bool> bareReady{false};
  std::atomic<bool> stop{false};
  std::thread bareThread(BareClient, display, &bare, &bareReady, &stop);
  if (!observer || !RunUntil([&] { return bareReady.load() && observer->IsActive(); }, 10000)) {
    std::fprintf(stderr, "the view's observer did not become active\n");
    stop = true;
    bareThread.join();
    return 1;
  }

  std::vector<Clock::time_point> sent;
  bool lost = false;
  for (int i = 0; i < presses + 20 && !lost; ++i) {
    sent.push_back(Clock::now());
    xcb_test_fake_input(c, XCB_KEY_PRESS, kKeyA, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
    const size_t want = sent.size();
    lost = !RunUntil([&] { return piped.Count() >= want && bare.Count() >= want; }, 2000);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, kKeyA, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
    RunUntil([] { return false; }, 3);
  }
  stop = true;
  bareThread.join();
  xcb_disconnect(c);
  delete view;
  sender.Stop();
  pipe.Stop();
  std::filesystem::remove_all(runtime);
  if (lost) {
    std::fprintf(stderr, "a key press did not reach both within 2 s\n");
    return 1;
  }

  // The first 20 presses warm up (the shortcut table, the keymap, the pipe's connection).
  std::vector<double> viewMs, bareMs;
  for (size_t i = 20; i < sent.size(); ++i) {
    viewMs.push_back(std::chrono::duration<double, std::milli>(piped.times[i] - sent[i]).count());
    bareMs.push_back(std::chrono::duration<double, std::milli>(bare.times[i] - sent[i]).count());
  }
  const double viewP50 = Percentile(viewMs, 0.5);
  const double bareP50 = Percentile(bareMs, 0.5);
  std::printf("view-key-latency-bench: %zu XTest key presses on %s\n", viewMs.size(),
              display.c_str());
  std::printf("                               p50 ms   p90 ms   p99 ms\n");
  std::printf("key_press on the session pipe %7.3f  %7.3f  %7.3f\n", viewP50,
              Percentile(viewMs, 0.9), Percentile(viewMs, 0.99));
  std::printf("bare XI2 client               %7.3f  %7.3f  %7.3f\n", bareP50,
              Percentile(bareMs, 0.9), Percentile(bareMs, 0.99));
  std::printf("p50 difference %.3f ms, goal <= %.0f ms %s\n", viewP50 - bareP50, kGoalMs,
              viewP50 - bareP50 <= kGoalMs ? "(met)" : "(not met)");
  return 0;
}
