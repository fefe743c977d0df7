#include "common/session/session-command-sender.h"

#include <future>

#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/system-utils.h"

struct SessionCommandSender::Queue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Json::Value> commands;
  bool dropping = false;
  bool busy = false;  // the worker holds a command taken from the queue
  std::condition_variable idle;
};

// One run of the worker, from Start to Stop: its own stop flag and pipe connection.
struct SessionCommandSender::Worker {
  explicit Worker(std::shared_ptr<Queue> q) : queue(std::move(q)) {}
  std::shared_ptr<Queue> queue;
  std::atomic<bool> stop{false};
  IPCClient client{false};  // our three log lines only, not the client's own
  bool connected = false;
  std::promise<void> ended;
};

SessionCommandSender::SessionCommandSender() : queue_(std::make_shared<Queue>()) {
  VLOG(kLogVerbose) << "SessionCommandSender: create";
}

SessionCommandSender::~SessionCommandSender() {
  VLOG(kLogVerbose) << "SessionCommandSender: destroy";
  Stop();
  std::lock_guard<std::mutex> lock(queue_->mutex);
  queue_->commands.clear();
}

void SessionCommandSender::Start() {
  if (started_) return;
  started_ = true;
  worker_ = std::make_shared<Worker>(queue_);
  thread_ = std::thread(&SessionCommandSender::Run, worker_);
  SetThreadName(thread_.native_handle(), "SessionCommandSender");
}

void SessionCommandSender::Send(const Json::Value& command) {
  std::lock_guard<std::mutex> lock(queue_->mutex);
  if (queue_->commands.size() >= kMaxQueued) {
    if (!queue_->dropping) {
      queue_->dropping = true;
      VLOG(kLogError) << "SessionCommandSender: the core is not taking its commands, dropping them "
                         "from here on";
    }
    return;
  }
  if (queue_->dropping) {
    queue_->dropping = false;
    VLOG(kLogInfo) << "SessionCommandSender: the core is taking its commands again";
  }
  queue_->commands.push_back(command);
  queue_->wake.notify_one();
}

bool SessionCommandSender::WaitUntilDelivered(std::chrono::milliseconds deadline) {
  std::unique_lock<std::mutex> lock(queue_->mutex);
  if (!started_) return queue_->commands.empty();
  return queue_->idle.wait_for(lock, deadline,
                               [&] { return queue_->commands.empty() && !queue_->busy; });
}

void SessionCommandSender::Stop() {
  if (!started_) return;
  if (std::this_thread::get_id() == thread_.get_id()) {
    // Never reached in practice: the worker runs no code of its callers.
    VLOG(kLogError) << "SessionCommandSender: stop refused on its own worker thread";
    return;
  }
  {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    worker_->stop.store(true);
    // All: a worker left behind by an earlier Stop may wait here too.
    queue_->wake.notify_all();
  }
  std::future<void> ended = worker_->ended.get_future();
  if (ended.wait_for(kStopWait) == std::future_status::ready) {
    thread_.join();
    if (worker_->connected) {
      worker_->client.Disconnect();
      worker_->connected = false;
    }
  } else {
    // Blocked in a read or write on a core that does not answer. It owns its connection and
    // ends when the pipe fails; it takes nothing more from the queue.
    VLOG(kLogError) << "SessionCommandSender: the core does not answer, leaving its connection";
    thread_.detach();
  }
  worker_.reset();
  started_ = false;
}

void SessionCommandSender::Run(std::shared_ptr<Worker> worker) {
  Queue& queue = *worker->queue;
  while (!worker->stop.load()) {
    Json::Value command;
    {
      std::unique_lock<std::mutex> lock(queue.mutex);
      queue.wake.wait(lock, [&] { return !queue.commands.empty() || worker->stop.load(); });
      if (worker->stop.load()) break;
      command = queue.commands.front();
      queue.commands.pop_front();
      queue.busy = true;
    }

    bool delivered = false;
    for (int attempt = 0; attempt < 2 && !delivered; ++attempt) {
      if (!worker->connected) {
        if (!worker->client.Connect(kSessionPipe, false)) break;
        worker->connected = true;
      }
      Json::Value reply;
      if (worker->client.WriteJsonMessage(command) && worker->client.ReadJsonMessage(&reply)) {
        delivered = true;  // any JSON answer will do
      } else {
        worker->client.Disconnect();
        worker->connected = false;
      }
    }
    if (!delivered) {
      VLOG(kLogError) << "SessionCommandSender: a session command did not reach the core";
    }
    {
      std::lock_guard<std::mutex> lock(queue.mutex);
      queue.busy = false;
    }
    queue.idle.notify_all();
  }
  worker->ended.set_value();
}
