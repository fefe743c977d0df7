#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

// A named periodic or single-shot timer whose callback runs on a thread of its own, so a slow
// callback holds back neither the main thread nor another timer. Expiries are counted on the
// monotonic clock: setting the machine's clock moves no pending expiry.
//
// The callback runs with the timer's lock held: Stop() from another thread returns only after a
// running callback has finished, and no callback of the stopped run starts afterwards.
class TimerEvent {
 public:
  explicit TimerEvent(const std::string& name);
  // Stops the timer and joins its thread; never call it from the timer's own callback.
  ~TimerEvent();
  TimerEvent(const TimerEvent&) = delete;
  TimerEvent& operator=(const TimerEvent&) = delete;

  // Refused (and logged) without a callback or with an interval below 1 ms. Does nothing while
  // running. The first expiry comes one interval after the start.
  void Start();
  void Stop();
  void Restart();
  // Sets the interval and restarts the run from now. A running single-shot timer only moves its
  // expiry: its thread is not woken (it sleeps on to the old expiry and then waits the rest), so
  // a timeout restarted on every event costs no hand-over.
  void Postpone(int32_t milliseconds);

  void SetCallback(std::function<void()> callback);
  // A running timer uses the new interval from its next arming on.
  void SetInterval(int32_t milliseconds);
  void SetSingleShot(bool singleShot);
  void SetName(const std::string& name);

  bool IsRunning() const;

 private:
  void SetExpiryFromNow(int32_t milliseconds);
  void Arm(int32_t generation);
  void OnTimer(const std::error_code& error, int32_t generation);

  std::string name_;
  // Shared so that a callback may replace itself while it runs.
  std::shared_ptr<const std::function<void()>> callback_;
  std::atomic<int32_t> interval_{0};
  // The run's next expiry, on the steady clock (nanoseconds since its epoch).
  std::atomic<int64_t> expiry_{0};
  bool singleShot_ = false;
  bool running_ = false;
  // Moves on at every stop; each armed wait carries the generation it was armed in, so waits of
  // a stopped run are recognised and ignored.
  int32_t generation_ = 0;
  // Stop calls waiting for the lock.
  std::atomic<int> pendingStops_{0};
  // Recursive so that a callback may stop, restart or reconfigure its own timer.
  mutable std::recursive_mutex lock_;

  // The event loop stays out of this header: asio is costly to compile in every includer.
  struct Loop;
  std::unique_ptr<Loop> loop_;
  std::thread thread_;
};
