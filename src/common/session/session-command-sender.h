#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <json/value.h>

// Delivers the viewer's session commands to velnor-core on kSessionPipe, one at a time
// on a worker thread of its own, each answered by one JSON message before the next is written.
// Send never waits for the pipe; beyond kMaxQueued waiting commands new ones are dropped.
class SessionCommandSender {
 public:
  static constexpr std::size_t kMaxQueued = 512;

  SessionCommandSender();
  ~SessionCommandSender();
  SessionCommandSender(const SessionCommandSender&) = delete;
  SessionCommandSender& operator=(const SessionCommandSender&) = delete;

  void Start();
  void Send(const Json::Value& command);
  // Ends the worker and closes the connection. A worker stuck in pipe I/O (a core that took a
  // command and never answers) is waited for at most kStopWait, then left to end by itself.
  void Stop();
  // Waits at most `deadline` until every command sent so far has been written and answered (or
  // has failed); true when none is left. For a last command before Stop.
  bool WaitUntilDelivered(std::chrono::milliseconds deadline);

  static constexpr std::chrono::milliseconds kStopWait{1000};

 private:
  struct Queue;
  struct Worker;
  static void Run(std::shared_ptr<Worker> worker);

  // Shared with the workers, so a worker left behind by Stop never touches a freed sender.
  std::shared_ptr<Queue> queue_;
  std::shared_ptr<Worker> worker_;
  std::thread thread_;
  bool started_ = false;
};
