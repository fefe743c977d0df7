#pragma once

#include <functional>
#include <thread>

// SIGTERM (the service manager's stop control) and SIGINT (Ctrl-C in the foreground) reach
// the program as a call of `onStop` on a thread of their own, where it may lock and log.
// One watcher per process.
class ControlSignalWatcher {
 public:
  ControlSignalWatcher() = default;
  ~ControlSignalWatcher();
  ControlSignalWatcher(const ControlSignalWatcher&) = delete;
  ControlSignalWatcher& operator=(const ControlSignalWatcher&) = delete;

  bool Start(std::function<void()> onStop);
  // Ends the thread; later signals are ignored, so that the shutdown under way completes.
  void Stop();

 private:
  void Watch();

  std::function<void()> onStop_;
  std::thread thread_;
};
