#include "updater/control-signals.h"

#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>

#include "common/foundation/log-message.h"
#include "common/foundation/system-utils.h"

namespace {

constexpr char kStopByte = 'T';
constexpr char kQuitByte = 'Q';

// The handler may only write: the byte wakes the watcher, which does the real work. Once the
// watcher has ended, a late signal finds no pipe and changes nothing: the shutdown under way
// finishes (and writes the log out) undisturbed. The pipe is never closed, so that a handler
// running late can never write into a reused descriptor.
int g_readEnd = -1;
std::atomic<int> g_writeEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "used from a signal handler");

void OnControlSignal(int) {
  const int saved = errno;
  const int fd = g_writeEnd.load();
  if (fd >= 0) {
    ssize_t ignored = write(fd, &kStopByte, 1);
    (void)ignored;
  }
  errno = saved;
}

void SetHandler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace

ControlSignalWatcher::~ControlSignalWatcher() {
  Stop();
}

bool ControlSignalWatcher::Start(std::function<void()> onStop) {
  if (thread_.joinable()) return true;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    VLOG(kLogError) << "ControlSignalWatcher: cannot watch the stop signals";
    return false;
  }
  fcntl(ends[1], F_SETFL, O_NONBLOCK);  // a handler never waits
  g_readEnd = ends[0];
  g_writeEnd.store(ends[1]);
  onStop_ = std::move(onStop);
  thread_ = std::thread(&ControlSignalWatcher::Watch, this);
  SetHandler(OnControlSignal);
  return true;
}

void ControlSignalWatcher::Stop() {
  if (!thread_.joinable()) return;
  const int writeEnd = g_writeEnd.exchange(-1);
  ssize_t ignored = write(writeEnd, &kQuitByte, 1);
  (void)ignored;
  thread_.join();
}

void ControlSignalWatcher::Watch() {
  SetThreadName("ControlSignals");
  char byte = 0;
  while (true) {
    ssize_t got = read(g_readEnd, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || byte == kQuitByte) return;
    onStop_();
  }
}
