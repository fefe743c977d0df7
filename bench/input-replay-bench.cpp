// Replay latency of remote input: from the message written on the input pipe to the raw event
// that another X client sees, beside xdotool fed on its standard input in the same run, on the
// same private X server. Then a load of 4 participants x 250 moves/s for 10 s, watching the
// replay's queue.
//   build/bench/input-replay-bench [samples]

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include "bench-support.h"
#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"
#include "common/platform/x11/desktop-geometry.h"
#include "gui/app/input-desktop-observer.h"
#include "gui/input/input-handler-linux.h"
#include "gui/input/input-message-ipc-server.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Another X client: counts the raw pointer moves of the server and notes when each arrived.
class RawMotionWatcher {
 public:
  bool Start() {
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) return false;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const xcb_query_extension_reply_t* xi = xcb_get_extension_data(connection_, &xcb_input_id);
    if (!xi || !xi->present) return false;
    opcode_ = xi->major_opcode;
    free(xcb_input_xi_query_version_reply(connection_,
                                          xcb_input_xi_query_version(connection_, 2, 2), nullptr));
    struct {
      xcb_input_event_mask_t header;
      uint32_t mask;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
    xcb_input_xi_select_events(connection_, screen->root, 1, &selection.header);
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  ~RawMotionWatcher() {
    if (thread_.joinable()) {
      // Ends the thread's wait with a connection error; the connection goes after it.
      shutdown(xcb_get_file_descriptor(connection_), SHUT_RDWR);
      thread_.join();
    }
    if (connection_) xcb_disconnect(connection_);
  }
  uint64_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }
  // Waits until more than `count` moves were seen; the time of the one that made it so.
  bool WaitBeyond(uint64_t count, Clock::time_point* when) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!seen_.wait_for(lock, std::chrono::seconds(5), [&] { return count_ > count; }))
      return false;
    *when = last_;
    return true;
  }

 private:
  void Run() {
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection_)) {
      const auto now = Clock::now();
      auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
      if ((event->response_type & 0x7f) == XCB_GE_GENERIC && generic->extension == opcode_ &&
          generic->event_type == XCB_INPUT_RAW_MOTION) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
        last_ = now;
        seen_.notify_all();
      }
      free(event);
    }
  }
  xcb_connection_t* connection_ = nullptr;
  uint8_t opcode_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable seen_;
  uint64_t count_ = 0;
  Clock::time_point last_;
};

pid_t Spawn(const std::vector<std::string>& argv, int stdin_fd, int stdout_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Ends the helper programs however the run ends.
struct Children {
  std::vector<pid_t> pids;
  ~Children() {
    for (pid_t pid : pids) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

int Fail(const char* what) {
  std::fprintf(stderr, "input-replay-bench: %s\n", what);
  return 1;
}


Json::Value Move(const std::string& token, double x, double y) {
  Json::Value message(Json::objectValue);
  message["type"] = "message_event";
  message["data"]["session_token"] = token;
  message["data"]["type"] = "mousemove";
  message["data"]["x"] = x;
  message["data"]["y"] = y;
  return message;
}

}  // namespace

int main(int argc, char** argv) {
  const int samples = argc > 1 ? std::atoi(argv[1]) : 1000;
  signal(SIGPIPE, SIG_IGN);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string root = benchsupport::MakeFolder("velnor-input-bench");
  setenv("VELNOR_SYSTEM_DATA_DIR", root.c_str(), 1);

  Children children;
  int displayPipe[2];
  if (pipe(displayPipe) != 0) return 1;
  const pid_t xvfb = Spawn(
      {"Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"},
      -1, displayPipe[1]);
  close(displayPipe[1]);
  if (xvfb > 0) children.pids.push_back(xvfb);
  char number[16] = {};
  if (xvfb < 0 || read(displayPipe[0], number, sizeof(number) - 1) <= 0) return Fail("no Xvfb");
  const std::string display = ":" + std::to_string(std::atoi(number));
  setenv("DISPLAY", display.c_str(), 1);

  RawMotionWatcher watcher;
  if (!watcher.Start()) return Fail("no raw events");
  DesktopGeometry geometry;
  if (!ReadDesktopGeometry(&geometry)) return Fail("no screens");
  InputHandlerLinux handler;
  handler.SetSharedResource(geometry, geometry.screens[0]);
  InputMessageIPCServer server;
  server.Init(DesktopChangeObserver::Instance(), &handler, nullptr);
  server.InputMode("synchronized");
  server.UpdateMetrics(geometry, geometry.screens[0]);
  // Only participants the core announced are heard: A, then the four of the load.
  for (const char* token : {"A", "P0", "P1", "P2", "P3"}) {
    Json::Value participant(Json::objectValue);
    participant["session_token"] = token;
    participant["privileges"] = "";
    server.AddRemoteUser(participant);
  }
  server.Start(kInputMessagePipe, {});

  int xdotoolPipe[2];
  if (pipe(xdotoolPipe) != 0) return 1;
  const pid_t xdotool = Spawn({"xdotool", "-"}, xdotoolPipe[0], -1);
  close(xdotoolPipe[0]);
  if (xdotool > 0) children.pids.insert(children.pids.begin(), xdotool);
  FILE* xdotoolInput = fdopen(xdotoolPipe[1], "w");

  IPCClient core(false);
  if (!core.Connect(kInputMessagePipe, true)) return Fail("no input pipe");
  // Warm up both paths; the core keeps its connection, as velnor-core does.
  std::vector<double> ours, theirs;
  for (int i = 0; i < samples + 20; ++i) {
    const int x = 100 + (i % 2) * 800;
    const int y = 100 + (i % 3) * 300;
    // Ours: the message on the pipe to the raw event.
    uint64_t before = watcher.Count();
    auto t0 = Clock::now();
    Json::Value reply;
    if (!core.WriteJsonMessage(Move("A", x / 1920.0, y / 1080.0)) ||
        !core.ReadJsonMessage(&reply)) {
      return Fail("the input pipe failed");
    }
    Clock::time_point seen;
    if (!watcher.WaitBeyond(before, &seen)) return Fail("a replayed move was not seen");
    if (i >= 20) ours.push_back(std::chrono::duration<double, std::micro>(seen - t0).count());
    // xdotool: the line on its standard input to the raw event.
    before = watcher.Count();
    t0 = Clock::now();
    // xdotool's absolute moves warp the pointer, which raises no raw event: its relative moves
    // go through XTest as ours do. It runs a line once the next one has arrived: a no-op line
    // follows each move.
    std::fprintf(xdotoolInput, "mousemove_relative -- %d %d\nsleep 0\n", (i % 2) ? -7 : 7, 5);
    std::fflush(xdotoolInput);
    if (!watcher.WaitBeyond(before, &seen)) return Fail("a move of xdotool was not seen");
    if (i >= 20) theirs.push_back(std::chrono::duration<double, std::micro>(seen - t0).count());
  }
  std::printf("replay latency, %d samples each (microseconds)\n", samples);
  std::printf("  input pipe -> XTest -> raw event   p50 %8.1f  p99 %8.1f\n", benchsupport::Percentile(ours, 0.5),
              benchsupport::Percentile(ours, 0.99));
  std::printf("  xdotool stdin -> raw event         p50 %8.1f  p99 %8.1f\n",
              benchsupport::Percentile(theirs, 0.5), benchsupport::Percentile(theirs, 0.99));
  std::printf("  ratio p50 ours/xdotool %.2f (goal <= 1.00)\n",
              benchsupport::Percentile(ours, 0.5) / benchsupport::Percentile(theirs, 0.5));

  // Load: four participants, 250 moves per second each, for 10 seconds.
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> sent{0};
  std::vector<std::thread> participants;
  for (int p = 0; p < 4; ++p) {
    participants.emplace_back([&, p] {
      IPCClient client(false);
      if (!client.Connect(kInputMessagePipe, true)) return;
      const std::string token = "P" + std::to_string(p);
      auto next = Clock::now();
      for (int i = 0; i < 2500 && !stop; ++i) {
        Json::Value reply;
        if (!client.WriteJsonMessage(Move(token, (i % 100) / 100.0, (p * 25 + i % 25) / 100.0)) ||
            !client.ReadJsonMessage(&reply)) {
          return;
        }
        ++sent;
        next += std::chrono::milliseconds(4);
        std::this_thread::sleep_until(next);
      }
    });
  }
  const uint64_t motionBefore = watcher.Count();
  size_t maxQueue = 0;
  std::vector<size_t> queueBySecond;
  const auto start = Clock::now();
  while (Clock::now() - start < std::chrono::seconds(10)) {
    maxQueue = std::max(maxQueue, handler.PendingEvents());
    const size_t second = static_cast<size_t>(
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count());
    if (queueBySecond.size() <= second) queueBySecond.push_back(handler.PendingEvents());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop = true;
  for (std::thread& t : participants) t.join();
  std::printf(
      "load: 4 participants x 250 moves/s for 10 s: %llu messages answered, %llu raw moves "
      "replayed, replay queue at most %zu, at each second:",
      static_cast<unsigned long long>(sent.load()),
      static_cast<unsigned long long>(watcher.Count() - motionBefore), maxQueue);
  for (size_t q : queueBySecond) std::printf(" %zu", q);
  std::printf("\n");

  fclose(xdotoolInput);
  server.Stop();
  server.StopWorker();
  handler.StopWorker();
  return 0;
}
