/*
 * Runs one child process and writes JSON messages to its pipe. Starting the process also starts a
 * reaper thread, which waits for its exit, and where possible a watcher for its ready event; both
 * publish what they learn under one mutex and wake the waiters. Messages go out either on the
 * caller's thread or through a queue that a single worker empties in batches. Both ways end in
 * DeliverToGui, which waits for the reader to close its side, and this keeps successive batches in
 * order.
 */
#include "gui-link.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/named-event.h"
#include "common/foundation/process-launch.h"
#include "common/foundation/runtime-places.h"
#include "common/foundation/system-utils.h"

namespace {

constexpr auto kPostConnectWindow = std::chrono::seconds(5);
constexpr auto kDrainLimit = std::chrono::milliseconds(10000);
constexpr auto kConnectPause = std::chrono::milliseconds(20);
constexpr uint32_t kReadyPollMs = 200;

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

}  // namespace

GuiProcess::~GuiProcess() {
  // With no grace, a process still running gets SIGTERM at once. The threads have to be joined
  // here, as destroying a joinable std::thread ends the program.
  Stop(std::chrono::milliseconds(0));
}

bool GuiProcess::Start(const std::string& program, const std::vector<std::string>& args,
                       bool readyEventSystemLevel, Handlers handlers) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) {
      VLOG(kLogError) << "GuiProcess: velnor-gui already runs (pid " << pid_ << ")";
      return false;
    }
  }
  // Done before the mutex is taken again: both threads lock it on their way out, so joining under
  // it would deadlock.
  JoinThreads();  // those of the earlier process, which has ended
  std::unique_lock<std::mutex> lock(mutex_);

  // Opened before the process exists, so that its "set" cannot come before our wait.
  auto readyEvent = std::make_unique<NamedEvent>();
  if (!readyEvent->Create(kGuiReadyEvent, readyEventSystemLevel)) {
    VLOG(kLogWarning) << "GuiProcess: cannot open the ready event; readiness is not watched";
    readyEvent.reset();
  }

  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  // Reaped by our own thread below; it starts with the default signal handling, whatever the
  // stand-in blocks or ignores.
  ProcessLaunch launch;
  launch.argv = words;
  launch.wait = LaunchWait::kChild;
  const LaunchResult started = StartProcess(launch);
  if (!started.ok) {
    VLOG(kLogError) << "GuiProcess: could not start " << Joined(words) << ": "
                    << std::strerror(started.error);
    return false;
  }
  const pid_t pid = started.pid;

  VLOG(kLogInfo) << "GuiProcess: started " << Joined(words) << " (pid " << pid << ")";
  pid_ = pid;
  running_ = true;
  ready_ = false;
  exitCode_.reset();
  handlers_ = std::move(handlers);
  // The mutex is still held, so even a process that exits at once finds its handlers and state in
  // place before Reap touches them.
  reaper_ = std::thread(&GuiProcess::Reap, this, pid);
  if (readyEvent) {
    readyWatcher_ = std::thread([this, pid, event = std::move(readyEvent)]() mutable {
      SetThreadName("gui-ready");
      while (true) {
        // Waits in slices of 200 ms to notice an exit in between; otherwise a process that never
        // gets ready would leave this thread waiting and JoinThreads stuck.
        if (event->Wait(kReadyPollMs)) {
          std::function<void()> ready;
          {
            std::lock_guard<std::mutex> guard(mutex_);
            if (!running_ || pid_ != pid) return;
            ready_ = true;
            // Copied and called without the mutex, so the handler may call methods such as Pid
            // that lock it.
            ready = handlers_.ready;
          }
          changed_.notify_all();
          if (ready) ready();
          return;
        }
        std::lock_guard<std::mutex> guard(mutex_);
        if (!running_ || pid_ != pid) return;
      }
    });
  }
  return true;
}

void GuiProcess::Reap(pid_t pid) {
  SetThreadName("gui-reaper");
  int status = 0;
  pid_t done;
  do {
    done = waitpid(pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  // An exit with status 3 gives 3, death by SIGKILL (9) gives 137, and a failed waitpid gives -1.
  const int code = done < 0              ? -1
                   : WIFEXITED(status)   ? WEXITSTATUS(status)
                   : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                         : -1;
  VLOG(kLogInfo) << "GuiProcess: velnor-gui (pid " << pid << ") exited with code " << code;
  // Told before the waiters wake, so that what the handler records is there when they look.
  std::function<void(int)> exited;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    exited = handlers_.exited;
  }
  // running_ is still true during the handler, so a Start made from it is refused.
  if (exited) exited(code);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    ready_ = false;
    exitCode_ = code;
  }
  changed_.notify_all();
}

bool GuiProcess::Running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

bool GuiProcess::Ready() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ready_;
}

pid_t GuiProcess::Pid() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_ ? pid_ : -1;
}

std::optional<int> GuiProcess::LastExitCode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return exitCode_;
}

bool GuiProcess::WaitExit(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Returns true at once when no process was ever started.
  return changed_.wait_for(lock, timeout, [this] { return !running_; });
}

void GuiProcess::Stop(std::chrono::milliseconds grace) {
  if (!WaitExit(grace)) {
    // Each signal gets up to 5 s to work. With a grace of 2 s, SIGTERM goes out after 2 s and
    // SIGKILL after about 7 s.
    for (int signal : {SIGTERM, SIGKILL}) {
      {
        // Only while running: an unreaped pid cannot have been given to another process.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_) break;
        VLOG(kLogWarning) << "GuiProcess: velnor-gui (pid " << pid_ << ") is still running, "
                          << (signal == SIGTERM ? "terminating" : "killing") << " it";
        kill(pid_, signal);
      }
      if (WaitExit(std::chrono::seconds(5))) break;
    }
  }
  JoinThreads();
}

// Must not be reached from the ready or exited handler: they run on the very threads joined here.
void GuiProcess::JoinThreads() {
  if (reaper_.joinable()) reaper_.join();
  if (readyWatcher_.joinable()) readyWatcher_.join();
}

bool DeliverToGui(const std::vector<Json::Value>& messages, Json::Value* reply,
                  std::chrono::milliseconds connectFor, const std::atomic<bool>* stop) {
  std::string types;
  for (const Json::Value& message : messages) {
    types += (types.empty() ? "\"" : ", \"") +
             (message["type"].isString() ? message["type"].asString() : "") + "\"";
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = PipePath(kApplicationPipe);
  // A path as long as sun_path is refused too, as the closing zero needs a byte.
  if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  int fd = -1;
  const auto deadline = std::chrono::steady_clock::now() + connectFor;
  while (true) {
    // Each try gets a new socket, because the state of one whose connect failed is unspecified.
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) break;
    close(fd);
    fd = -1;
    // Checked only after a failed try, so one attempt is made even with a zero connectFor or with
    // stop already set.
    if ((stop && stop->load()) || std::chrono::steady_clock::now() >= deadline) {
      VLOG(kLogWarning) << "DeliverToGui: nobody serves " << kApplicationPipe << ", " << types
                        << " dropped";
      return false;
    }
    std::this_thread::sleep_for(kConnectPause);
  }

  // The limit applies to each read, not to the whole exchange. 1500 ms becomes 1 s and 500000 us.
  auto waitAtMost = [fd](std::chrono::milliseconds limit) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  };
  bool ok = true;
  for (const Json::Value& message : messages) {
    if (!WritePipeJsonFrame(fd, message)) {
      VLOG(kLogWarning) << "DeliverToGui: writing " << types << " failed";
      ok = false;
      break;
    }
  }
  if (ok && reply) {
    waitAtMost(std::chrono::duration_cast<std::chrono::milliseconds>(kPipeReplyTimeout));
    uint8_t* body = nullptr;
    int32_t length = 0;
    ok = ReadPipeFrame(fd, 0, &body, &length) == PipeReadResult::kOk &&
         ParseJsonBody(body, static_cast<std::size_t>(length), reply);
    // body stays null when no frame was read, and delete[] on null does nothing.
    delete[] body;
    if (!ok) VLOG(kLogWarning) << "DeliverToGui: no answer to " << types;
  }
  // End of our messages; velnor-gui closes its side once it has read them all.
  shutdown(fd, SHUT_WR);
  waitAtMost(kDrainLimit);
  char rest[256];
  // What arrives is thrown away; the loop ends when the other side closes, on an error, or after
  // 10 s of silence. None of these changes the result.
  while (read(fd, rest, sizeof(rest)) > 0) {
  }
  close(fd);
  if (ok) VLOG(kLogVerbose) << "DeliverToGui: sent " << types;
  return ok;
}

ApplicationSender::ApplicationSender(std::function<void(const Json::Value&)> told)
    : told_(std::move(told)), thread_(&ApplicationSender::Run, this) {}

ApplicationSender::~ApplicationSender() {
  Stop();
}

void ApplicationSender::Post(const Json::Value& message) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_.load()) return;
    queue_.push_back(message);
    // Under the queue's lock: heard in the order they leave.
    if (told_) told_(message);
  }
  queued_.notify_one();
}

bool ApplicationSender::Send(const Json::Value& message, Json::Value* reply,
                             std::chrono::milliseconds connectFor) {
  if (told_) told_(message);
  // Goes past the queue, so it can overtake messages posted earlier; call WaitPosted first where
  // the order matters.
  return DeliverToGui({message}, reply, connectFor, &stop_);
}

bool ApplicationSender::WaitPosted(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  // An empty queue is not enough, since Run empties it before delivering. Messages posted during
  // the wait prolong it.
  return left_.wait_for(lock, limit, [this] { return queue_.empty() && !delivering_; });
}

void ApplicationSender::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so the worker cannot miss it between testing its condition and falling
    // asleep. A batch on its way also sees the flag and gives up retrying to connect.
    stop_.store(true);
    queue_.clear();
  }
  queued_.notify_all();
  left_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ApplicationSender::Run() {
  SetThreadName("app-sender");
  while (true) {
    std::vector<Json::Value> batch;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      queued_.wait(lock, [this] { return stop_.load() || !queue_.empty(); });
      if (stop_.load()) return;
      // Takes all that is queued: three messages posted during one delivery leave together on the
      // next connection.
      batch.assign(queue_.begin(), queue_.end());
      queue_.clear();
      delivering_ = true;
    }
    // The result is not looked at: a batch that fails is dropped, not queued again.
    DeliverToGui(batch, nullptr, kPostConnectWindow, &stop_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      delivering_ = false;
    }
    left_.notify_all();
  }
}
