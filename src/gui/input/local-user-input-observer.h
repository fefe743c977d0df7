#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <QObject>

class InputMessageIPCServer;

// Watches the local user's own keyboard and mouse while participants may drive the desktop, so
// that the person at the machine keeps priority. The neutral half: the thread, its start and
// stop, and the notices that bracket a replay of the local user's input.
class LocalUserInputObserver : public QObject {
 public:
  LocalUserInputObserver();
  ~LocalUserInputObserver() override;

  // Main thread. Start is false when already running; Stop when already stopped.
  bool Start();
  bool Stop();
  bool IsRunning() const { return !stopped_.load(); }
  void SetInputMessageServer(InputMessageIPCServer* server) { server_ = server; }

  virtual void Quit() {}
  virtual void Run() = 0;
  virtual void OnBeginFakeEvent();
  virtual void OnEndFakeEvent();

 protected:
  // Joins a thread that ended by itself (a failed attach) before anything starts it again.
  void JoinEndedThread();

  std::thread thread_;
  std::atomic<bool> stopped_{true};
  std::atomic<bool> replayInProgress_{false};
  InputMessageIPCServer* server_ = nullptr;
};
