#pragma once

#include <sys/types.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>

#include "common/foundation/pipe-names.h"

// What the stand-in does toward velnor-gui: run its process and write on its Application pipe.

// One velnor-gui process at a time, started from an argv vector (never through a shell). A
// reaper thread collects its exit; a second thread waits for its ready event.
class GuiProcess {
 public:
  struct Handlers {
    std::function<void()> ready;           // the interface set kGuiReadyEvent
    std::function<void(int code)> exited;  // exit code, or 128 + signal
  };

  GuiProcess() = default;
  ~GuiProcess();  // the process must be gone by then (see Stop)
  GuiProcess(const GuiProcess&) = delete;
  GuiProcess& operator=(const GuiProcess&) = delete;

  // `readyEventSystemLevel`: the interface makes its ready event a system-level object when
  // the configuration says the core runs as a service.
  bool Start(const std::string& program, const std::vector<std::string>& args,
             bool readyEventSystemLevel, Handlers handlers);
  bool Running() const;
  bool Ready() const;
  pid_t Pid() const;
  std::optional<int> LastExitCode() const;
  // True when no process runs (any more) within `timeout`.
  bool WaitExit(std::chrono::milliseconds timeout);
  // Ends a process that does not leave by itself: SIGTERM, then SIGKILL; joins the threads.
  void Stop(std::chrono::milliseconds grace);

 private:
  void Reap(pid_t pid);
  void WatchReady(pid_t pid, bool systemLevel);
  void JoinThreads();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  pid_t pid_ = -1;
  bool running_ = false;
  bool ready_ = false;
  std::optional<int> exitCode_;
  Handlers handlers_;
  std::thread reaper_;
  std::thread readyWatcher_;
};

// Writes `messages` on one connection of kApplicationPipe, reading one answer after the
// last when `reply` is given, then closes our side and waits until velnor-gui has read them all.
// velnor-gui serves each connection on a thread of its own, so without that wait a later
// connection could overtake an earlier one. Connecting is retried while the pipe is absent,
// for up to `connectFor` or until `stop` is set.
bool DeliverToGui(const std::vector<Json::Value>& messages, Json::Value* reply,
                  std::chrono::milliseconds connectFor, const std::atomic<bool>* stop = nullptr);

// Messages to velnor-gui on kApplicationPipe. Posted messages leave in order from one
// thread; Send writes at once from the caller's thread. `told` hears of every message as it is
// posted or sent, delivered or not: what the core has said stays said.
class ApplicationSender {
 public:
  explicit ApplicationSender(std::function<void(const Json::Value&)> told = nullptr);
  ~ApplicationSender();  // Stop
  ApplicationSender(const ApplicationSender&) = delete;
  ApplicationSender& operator=(const ApplicationSender&) = delete;

  // Queued; what is queued together leaves on one connection. Dropped with a log line when
  // nobody serves the pipe within 5 s.
  void Post(const Json::Value& message);
  // Writes one message; with `reply`, reads the gui's answer. Connecting is retried for up to
  // `connectFor` while the pipe is absent.
  bool Send(const Json::Value& message, Json::Value* reply, std::chrono::milliseconds connectFor);
  // True once everything posted so far has left (delivered or dropped) within `limit`.
  bool WaitPosted(std::chrono::milliseconds limit);
  // Drops what is still queued and ends the thread.
  void Stop();

 private:
  void Run();

  std::function<void(const Json::Value&)> told_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable left_;  // the queue is empty and no batch is on its way
  std::deque<Json::Value> queue_;
  bool delivering_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
