// Pointer echo: from a participant's "mousemove" written on velnor-gui's input pipe to the
// ConfigureNotify of that participant's pointer window as another X client sees it, beside a
// bare client moving a plain window with one configure request (xdotool would be the natural
// floor, but it reads a whole script from its standard input before it runs a line of it, so a
// move per line cannot be fed to it), alternating sample by sample on one private Xvfb in one
// run. velnor-gui runs against the core stand-in; nobody holds the input token, so the moves only
// move the pointer window. Goal: p50 at most 3 x the bare move's.
//   build/bench/pointer-echo-bench [samples]

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

#include "bench-support.h"
#include "common/foundation/ipc-client.h"
#include "common/foundation/named-event.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/runtime-places.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kGoal = 3.0;
constexpr int kWarmUp = 50;

// Another X client: every ConfigureNotify of the root's children, by window.
class ConfigureWatcher {
 public:
  struct Seen {
    uint64_t count = 0;
    int x = 0, y = 0;
    Clock::time_point last;
  };
  bool Start() {
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) return false;
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, screen_->root, XCB_CW_EVENT_MASK, &mask);
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  ~ConfigureWatcher() {
    if (thread_.joinable()) {
      shutdown(xcb_get_file_descriptor(c_), SHUT_RDWR);
      thread_.join();
    }
    if (c_) xcb_disconnect(c_);
  }
  // A plain override-redirect window of a pointer window's size, made on `c`, which moves it.
  uint32_t MakeWindow(xcb_connection_t* c) {
    const xcb_window_t w = xcb_generate_id(c);
    const uint32_t values[] = {0x336699, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen_->root, 10, 10, 113, 62, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, w);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return w;
  }
  std::map<uint32_t, Seen> Snapshot() {
    std::lock_guard<std::mutex> lock(mutex_);
    return windows_;
  }
  uint64_t Count(uint32_t window) {
    std::lock_guard<std::mutex> lock(mutex_);
    return windows_[window].count;
  }
  // Waits until `window` was configured more than `count` times; when the one that did it came.
  bool WaitBeyond(uint32_t window, uint64_t count, Clock::time_point* when) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(5),
                           [&] { return windows_[window].count > count; })) {
      return false;
    }
    *when = windows_[window].last;
    return true;
  }

 private:
  void Run() {
    while (xcb_generic_event_t* event = xcb_wait_for_event(c_)) {
      const auto now = Clock::now();
      if ((event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY) {
        auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
        std::lock_guard<std::mutex> lock(mutex_);
        Seen& seen = windows_[configure->window];
        ++seen.count;
        seen.x = configure->x;
        seen.y = configure->y;
        seen.last = now;
        changed_.notify_all();
      }
      free(event);
    }
  }
  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<uint32_t, Seen> windows_;
};


Json::Value Move(double x, double y) {
  Json::Value message(Json::objectValue);
  message["type"] = "message_event";
  message["data"]["session_token"] = "b";
  message["data"]["type"] = "mousemove";
  message["data"]["x"] = x;
  message["data"]["y"] = y;
  return message;
}

bool AddParticipant() {
  Json::Value command(Json::objectValue);
  command["type"] = "send";
  command["reply"] = false;
  Json::Value& user = command["message"];
  user["type"] = "add_remote_user";
  user["session_token"] = "b";
  user["username"] = "Bea";
  user["color"] = "#2E86DE";
  user["privileges"] = "control";
  user["inputToken"] = "";
  user["connection_type"] = "p2p";
  Json::Value reply;
  return SendPipeRequest("Velnor_CoreStandin_Control_CP", command, &reply, {.verbose = false}) ==
             PipeRequestStatus::kOk &&
         reply["status"].asString() == "ok";
}

// The participant's pointer window: the one that moved by exactly the pointer's step.
uint32_t FindPointerWindow(IPCClient& pipe, ConfigureWatcher& watcher) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Added again each time: the interface's first reading of the users list may clear it.
    if (!AddParticipant()) return 0;
    Json::Value reply;
    if (!pipe.WriteJsonMessage(Move(0.25, 0.25)) || !pipe.ReadJsonMessage(&reply)) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto before = watcher.Snapshot();
    if (!pipe.WriteJsonMessage(Move(0.5, 0.5)) || !pipe.ReadJsonMessage(&reply)) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (const auto& [window, seen] : watcher.Snapshot()) {
      const auto old = before.find(window);
      if (old != before.end() && seen.x - old->second.x == 960 - 480 &&
          seen.y - old->second.y == 540 - 270) {
        return window;
      }
    }
  }
  return 0;
}

int Fail(const char* what) {
  std::fprintf(stderr, "pointer-echo-bench: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int samples = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
  signal(SIGPIPE, SIG_IGN);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string folder = benchsupport::MakeFolder("pointer-echo-bench");
  benchsupport::PrivateHome(folder);
  pid_t xvfb = -1;
  const int display = benchsupport::StartXvfb(&xvfb);
  if (display < 0) return Fail("no Xvfb");
  setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
  ConfigureWatcher watcher;
  if (!watcher.Start()) return Fail("no X connection");

  const std::string bin = benchsupport::BinFolder();
  const pid_t core = benchsupport::Spawn({bin + "/velnor-core", "--no-gui"});
  benchsupport::WaitForFile(PipePath(kServicePipe));
  const pid_t gui = benchsupport::Spawn({bin + "/velnor-gui", "--init"});
  NamedEvent ready;
  IPCClient pipe(false);
  uint32_t pointer = 0;
  if (!ready.Create(kGuiReadyEvent, false) || !ready.Wait(60000)) {
    std::fprintf(stderr, "pointer-echo-bench: velnor-gui never ready\n");
  } else if (!pipe.Connect(kInputMessagePipe, true)) {
    std::fprintf(stderr, "pointer-echo-bench: no input pipe\n");
  } else if ((pointer = FindPointerWindow(pipe, watcher)) == 0) {
    std::fprintf(stderr, "pointer-echo-bench: no pointer window moved\n");
  }
  std::vector<double> ours, theirs;
  xcb_connection_t* bare = xcb_connect(nullptr, nullptr);
  if (pointer != 0 && !xcb_connection_has_error(bare)) {
    const uint32_t plain = watcher.MakeWindow(bare);
    for (int i = 0; i < samples + kWarmUp; ++i) {
      const int step = i % 2;
      // Ours: the message on the kept connection (as velnor-core keeps one) to the move seen.
      uint64_t before = watcher.Count(pointer);
      auto t0 = Clock::now();
      Json::Value reply;
      Clock::time_point seen;
      if (!pipe.WriteJsonMessage(Move(0.3 + 0.01 * step, 0.3)) || !pipe.ReadJsonMessage(&reply) ||
          !watcher.WaitBeyond(pointer, before, &seen)) {
        std::fprintf(stderr, "pointer-echo-bench: a move of ours was not seen\n");
        break;
      }
      if (i >= kWarmUp) ours.push_back(std::chrono::duration<double, std::micro>(seen - t0).count());
      // Bare: one configure request, flushed, to the move seen.
      before = watcher.Count(plain);
      t0 = Clock::now();
      const uint32_t position[] = {static_cast<uint32_t>(576 + 19 * step), 300};
      xcb_configure_window(bare, plain, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
      xcb_flush(bare);
      if (!watcher.WaitBeyond(plain, before, &seen)) {
        std::fprintf(stderr, "pointer-echo-bench: a bare move was not seen\n");
        break;
      }
      if (i >= kWarmUp) {
        theirs.push_back(std::chrono::duration<double, std::micro>(seen - t0).count());
      }
    }
  }
  xcb_disconnect(bare);
  benchsupport::Stop(gui);
  benchsupport::Stop(core);
  benchsupport::Stop(xvfb);
  if (ours.size() < static_cast<size_t>(samples) || theirs.size() < static_cast<size_t>(samples)) {
    return Fail("the run did not finish");
  }
  const double ratio = benchsupport::Percentile(ours, 0.5) / benchsupport::Percentile(theirs, 0.5);
  std::printf("pointer echo, %d samples each after %d warm-up pairs (microseconds)\n", samples,
              kWarmUp);
  std::printf("  input pipe -> pointer window ConfigureNotify   p50 %8.1f  p99 %8.1f\n",
              benchsupport::Percentile(ours, 0.5), benchsupport::Percentile(ours, 0.99));
  std::printf("  bare configure request -> ConfigureNotify      p50 %8.1f  p99 %8.1f\n",
              benchsupport::Percentile(theirs, 0.5), benchsupport::Percentile(theirs, 0.99));
  std::printf("  ratio of the p50s %.2f   goal <= %.1f   %s\n", ratio, kGoal,
              ratio <= kGoal ? "met" : "not met");
  return 0;
}
