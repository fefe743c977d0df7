// Replay latency of remote input, moves and keys: from the message written on the input pipe
// to the raw event that another X client sees, beside a bare XTest client and xdotool fed on
// its standard input, taking turns in the same run on the same private X server. Then a load
// of 4 participants x 250 moves/s for 10 s, watching the replay's queue.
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
#include <xcb/xtest.h>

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

enum RawKind { kMotion, kKeyPress, kKeyRelease, kKinds };

// Another X client: counts the raw pointer moves and key presses and releases of the server and
// notes when each arrived.
class RawEventWatcher {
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
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
                XCB_INPUT_XI_EVENT_MASK_RAW_MOTION | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS |
                    XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
    xcb_input_xi_select_events(connection_, screen->root, 1, &selection.header);
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  ~RawEventWatcher() {
    if (thread_.joinable()) {
      // Ends the thread's wait with a connection error; the connection goes after it.
      shutdown(xcb_get_file_descriptor(connection_), SHUT_RDWR);
      thread_.join();
    }
    if (connection_) xcb_disconnect(connection_);
  }
  uint64_t Count(RawKind kind = kMotion) {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_[kind];
  }
  // Waits until more than `count` events of the kind were seen; the time of the one that made
  // it so.
  bool WaitBeyond(uint64_t count, Clock::time_point* when, RawKind kind = kMotion) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!seen_.wait_for(lock, std::chrono::seconds(5), [&] { return count_[kind] > count; }))
      return false;
    *when = last_[kind];
    return true;
  }

 private:
  void Run() {
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection_)) {
      const auto now = Clock::now();
      auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
      if ((event->response_type & 0x7f) == XCB_GE_GENERIC && generic->extension == opcode_) {
        int kind = -1;
        if (generic->event_type == XCB_INPUT_RAW_MOTION) kind = kMotion;
        if (generic->event_type == XCB_INPUT_RAW_KEY_PRESS) kind = kKeyPress;
        if (generic->event_type == XCB_INPUT_RAW_KEY_RELEASE) kind = kKeyRelease;
        if (kind >= 0) {
          std::lock_guard<std::mutex> lock(mutex_);
          ++count_[kind];
          last_[kind] = now;
          seen_.notify_all();
        }
      }
      free(event);
    }
  }
  xcb_connection_t* connection_ = nullptr;
  uint8_t opcode_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable seen_;
  uint64_t count_[kKinds] = {};
  Clock::time_point last_[kKinds];
};

// The bare peer: an X client that only sends XTest requests, one flush each.
class BareXTest {
 public:
  bool Start() {
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) return false;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection_, &xcb_test_id);
    return xtest && xtest->present;
  }
  ~BareXTest() {
    if (connection_) xcb_disconnect(connection_);
  }
  // Plays the window manager: a window of this client becomes the active window, so that the
  // replay follows _NET_ACTIVE_WINDOW as it does on a desktop.
  void BecomeActive() {
    const xcb_window_t window = xcb_generate_id(connection_);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const char name[] = "_NET_ACTIVE_WINDOW";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, sizeof(name) - 1, name), nullptr);
    if (atom) {
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, atom->atom, XCB_ATOM_WINDOW,
                          32, 1, &window);
    }
    free(atom);
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }
  void Fake(uint8_t type, uint8_t detail, int16_t x = 0, int16_t y = 0) {
    xcb_test_fake_input(connection_, type, detail, XCB_CURRENT_TIME, root_, x, y, 0);
    xcb_flush(connection_);
  }

 private:
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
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

Json::Value Key(const std::string& token, const char* type) {
  Json::Value message(Json::objectValue);
  message["type"] = "message_event";
  message["data"]["session_token"] = token;
  message["data"]["type"] = type;
  message["data"]["key"] = 65;
  return message;
}

double Micros(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::micro>(to - from).count();
}

struct Figures {
  std::vector<double> ours, bare, xdotool;
};

void PrintFigures(const char* what, int samples, const Figures& f) {
  using benchsupport::Percentile;
  std::printf("%s latency, %d samples each (microseconds)\n", what, samples);
  std::printf("  input pipe -> XTest -> raw event   p50 %8.1f  p99 %8.1f\n",
              Percentile(f.ours, 0.5), Percentile(f.ours, 0.99));
  std::printf("  bare XTest client -> raw event     p50 %8.1f  p99 %8.1f\n",
              Percentile(f.bare, 0.5), Percentile(f.bare, 0.99));
  std::printf("  xdotool stdin -> raw event         p50 %8.1f  p99 %8.1f\n",
              Percentile(f.xdotool, 0.5), Percentile(f.xdotool, 0.99));
  std::printf("  ours/bare p50 %.2f p99 %.2f (goal <= 1.50); ours/xdotool p50 %.2f p99 %.2f "
              "(goal <= 1.00)\n",
              Percentile(f.ours, 0.5) / Percentile(f.bare, 0.5),
              Percentile(f.ours, 0.99) / Percentile(f.bare, 0.99),
              Percentile(f.ours, 0.5) / Percentile(f.xdotool, 0.5),
              Percentile(f.ours, 0.99) / Percentile(f.xdotool, 0.99));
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

  RawEventWatcher watcher;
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
  BareXTest bare;
  if (!bare.Start()) return Fail("no XTest");
  bare.BecomeActive();
  // Warm up every path; the core keeps its connection, as velnor-core does. The three peers
  // take turns sample by sample.
  Figures moves, keys;
  constexpr uint8_t kKeycodeA = 38;
  for (int i = 0; i < samples + 20; ++i) {
    const bool kept = i >= 20;
    const int x = 100 + (i % 2) * 800;
    const int y = 100 + (i % 3) * 300;
    Clock::time_point seen;
    Json::Value reply;
    // Ours: the message on the pipe to the raw event.
    uint64_t before = watcher.Count();
    auto t0 = Clock::now();
    if (!core.WriteJsonMessage(Move("A", x / 1920.0, y / 1080.0)) ||
        !core.ReadJsonMessage(&reply)) {
      return Fail("the input pipe failed");
    }
    if (!watcher.WaitBeyond(before, &seen)) return Fail("a replayed move was not seen");
    if (kept) moves.ours.push_back(Micros(t0, seen));
    // The bare client: one XTest motion.
    before = watcher.Count();
    t0 = Clock::now();
    bare.Fake(XCB_MOTION_NOTIFY, 0, static_cast<int16_t>(x + 3), static_cast<int16_t>(y + 3));
    if (!watcher.WaitBeyond(before, &seen)) return Fail("a bare move was not seen");
    if (kept) moves.bare.push_back(Micros(t0, seen));
    // xdotool: the line on its standard input to the raw event.
    before = watcher.Count();
    t0 = Clock::now();
    // xdotool's absolute moves warp the pointer, which raises no raw event: its relative moves
    // go through XTest as ours do. It runs a line once the next one has arrived: a no-op line
    // follows each move.
    std::fprintf(xdotoolInput, "mousemove_relative -- %d %d\nsleep 0\n", (i % 2) ? -7 : 7, 5);
    std::fflush(xdotoolInput);
    if (!watcher.WaitBeyond(before, &seen)) return Fail("a move of xdotool was not seen");
    if (kept) moves.xdotool.push_back(Micros(t0, seen));

    // Keys: the press is timed, the release waited for untimed, so that no key is held when
    // the next peer presses it.
    before = watcher.Count(kKeyPress);
    uint64_t released = watcher.Count(kKeyRelease);
    t0 = Clock::now();
    if (!core.WriteJsonMessage(Key("A", "keydown")) || !core.ReadJsonMessage(&reply)) {
      return Fail("the input pipe failed");
    }
    if (!watcher.WaitBeyond(before, &seen, kKeyPress)) return Fail("a replayed key was not seen");
    if (kept) keys.ours.push_back(Micros(t0, seen));
    if (!core.WriteJsonMessage(Key("A", "keyup")) || !core.ReadJsonMessage(&reply) ||
        !watcher.WaitBeyond(released, &seen, kKeyRelease)) {
      return Fail("a replayed key was not released");
    }
    before = watcher.Count(kKeyPress);
    released = watcher.Count(kKeyRelease);
    t0 = Clock::now();
    bare.Fake(XCB_KEY_PRESS, kKeycodeA);
    if (!watcher.WaitBeyond(before, &seen, kKeyPress)) return Fail("a bare key was not seen");
    if (kept) keys.bare.push_back(Micros(t0, seen));
    bare.Fake(XCB_KEY_RELEASE, kKeycodeA);
    if (!watcher.WaitBeyond(released, &seen, kKeyRelease)) {
      return Fail("a bare key was not released");
    }
    before = watcher.Count(kKeyPress);
    released = watcher.Count(kKeyRelease);
    t0 = Clock::now();
    std::fprintf(xdotoolInput, "keydown --delay 0 a\nkeyup --delay 0 a\nsleep 0\n");
    std::fflush(xdotoolInput);
    if (!watcher.WaitBeyond(before, &seen, kKeyPress)) return Fail("a key of xdotool was not seen");
    if (kept) keys.xdotool.push_back(Micros(t0, seen));
    if (!watcher.WaitBeyond(released, &seen, kKeyRelease)) {
      return Fail("a key of xdotool was not released");
    }
  }
  PrintFigures("move", samples, moves);
  PrintFigures("key", samples, keys);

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
