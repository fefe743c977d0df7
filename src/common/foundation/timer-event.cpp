#include "common/foundation/timer-event.h"

#include <chrono>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "common/foundation/log-message.h"
#include "common/foundation/system-utils.h"

struct TimerEvent::Loop {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{asio::make_work_guard(io)};
  asio::steady_timer timer{io};  // used on the timer thread only
};

// The thread comes with the first start: many timers of the client are never started.
TimerEvent::TimerEvent(const std::string& name) : name_(name), loop_(std::make_unique<Loop>()) {}

TimerEvent::~TimerEvent() {
  Stop();
  loop_->io.stop();
  if (thread_.joinable()) thread_.join();
}

void TimerEvent::Start() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (running_) return;
  if (!callback_) {
    VLOG(kLogError) << "TimerEvent::Start failed, no event defined.";
    return;
  }
  const int32_t interval = interval_.load();
  // A negative interval would expire at once, again and again.
  if (interval <= 0) {
    VLOG(kLogError) << "TimerEvent::Start: timer interval = " << interval;
    return;
  }
  if (!thread_.joinable()) {
    thread_ = std::thread([this] { loop_->io.run(); });
    SetThreadName(thread_.native_handle(), name_);
  }
  running_ = true;
  SetExpiryFromNow(interval);
  const int32_t generation = generation_;
  asio::post(loop_->io, [this, generation] { Arm(generation); });
}

void TimerEvent::SetExpiryFromNow(int32_t milliseconds) {
  const auto expiry = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  expiry_.store(std::chrono::duration_cast<std::chrono::nanoseconds>(expiry.time_since_epoch())
                    .count());
}

void TimerEvent::Stop() {
  // Announced before the lock is taken: a callback that ends while Stop waits for the lock
  // must not be followed by another one that wins the lock first.
  ++pendingStops_;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  --pendingStops_;
  if (!running_) return;
  asio::post(loop_->io, [this] { loop_->timer.cancel(); });
  running_ = false;
  ++generation_;
}

void TimerEvent::Restart() {
  Stop();
  Start();
}

void TimerEvent::Postpone(int32_t milliseconds) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (running_ && singleShot_ && milliseconds > 0 && pendingStops_.load() == 0) {
    interval_.store(milliseconds);
    SetExpiryFromNow(milliseconds);
    return;
  }
  Stop();
  SetInterval(milliseconds);
  Start();
}

void TimerEvent::SetCallback(std::function<void()> callback) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  callback_ =
      callback ? std::make_shared<const std::function<void()>>(std::move(callback)) : nullptr;
}

void TimerEvent::SetInterval(int32_t milliseconds) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  interval_.store(milliseconds);
}

void TimerEvent::SetSingleShot(bool singleShot) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  singleShot_ = singleShot;
}

void TimerEvent::SetName(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  name_ = name;
  if (thread_.joinable()) SetThreadName(thread_.native_handle(), name_);
}

bool TimerEvent::IsRunning() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return running_;
}

// On the timer thread. Setting the expiry cancels a wait still pending.
void TimerEvent::Arm(int32_t generation) {
  loop_->timer.expires_at(std::chrono::steady_clock::time_point(
      std::chrono::nanoseconds(expiry_.load())));
  loop_->timer.async_wait(
      [this, generation](const std::error_code& error) { OnTimer(error, generation); });
}

void TimerEvent::OnTimer(const std::error_code& error, int32_t generation) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (generation != generation_) return;  // a wait of a stopped run
  if (pendingStops_.load() > 0) return;   // a stop is on its way; it ends this run
  if (error || !callback_) {
    running_ = false;
    return;
  }
  // Postponed while it slept: the rest of the wait.
  if (std::chrono::steady_clock::now().time_since_epoch() <
      std::chrono::nanoseconds(expiry_.load())) {
    Arm(generation);
    return;
  }
  const auto callback = callback_;
  (*callback)();
  // The callback stopped or restarted its own timer: that run is over.
  if (generation != generation_ || !running_) return;
  if (singleShot_) {
    running_ = false;
    return;
  }
  // The period is the interval plus the callback's time; missed expiries do not catch up.
  SetExpiryFromNow(interval_.load());
  Arm(generation);
}
