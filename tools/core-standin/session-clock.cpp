/*
 * Runs a thread that posts the time since its start at a fixed interval. Control, Stop and the
 * destructor join the old thread, one caller at a time under controlMutex_, while Note only
 * signals it to end. A rise of generation_ under mutex_ is what ends a thread, so each one
 * compares the number it was started with.
 */
#include "session-clock.h"

#include <cstdio>

#include "replies.h"

SessionClock::~SessionClock() {
  Stop();
}

void SessionClock::Stop() {
  std::lock_guard<std::mutex> control(controlMutex_);
  StopThread();
}

void SessionClock::StopThread() {
  std::thread ended;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    StopLocked();
    // Joined only after the mutex is released: Run needs it to wake, see the new generation and
    // return, so joining under it would deadlock.
    ended = std::move(thread_);
  }
  if (ended.joinable()) ended.join();
}

std::string SessionClock::Text(std::chrono::seconds elapsed) {
  const long long total = elapsed.count() < 0 ? 0 : elapsed.count();
  char text[32];
  // 3599 seconds give "59:59", 3725 give "1:02:05".
  if (total < 3600) {
    std::snprintf(text, sizeof text, "%02lld:%02lld", total / 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                  total % 60);
  }
  return text;
}

void SessionClock::StopLocked() {
  running_ = false;
  ++generation_;
  wake_.notify_all();
}

Json::Value SessionClock::Control(const Json::Value& command) {
  const Json::Value& stop = command["stop"];
  const Json::Value& every = command["every_ms"];
  if (!stop.isNull() && !stop.isBool()) return ErrorReply("\"stop\" must be a boolean");
  if (!every.isNull() && (!every.isUInt() || every.asUInt() < 10 || every.asUInt() > 3600000)) {
    return ErrorReply("\"every_ms\" is milliseconds from 10 to 3600000");
  }
  std::lock_guard<std::mutex> control(controlMutex_);
  bool wasRunning = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wasRunning = running_;
  }
  // Also joins a thread that Note ended, which leaves thread_ joinable; assigning over a joinable
  // std::thread would terminate the program.
  StopThread();
  std::lock_guard<std::mutex> lock(mutex_);
  if (!stop.asBool()) {
    running_ = true;
    const std::chrono::milliseconds interval(every.isNull() ? 1000 : every.asUInt());
    thread_ = std::thread(&SessionClock::Run, this, interval, generation_);
  }
  Json::Value reply = OkReply();
  reply["was_running"] = wasRunning;
  reply["running"] = running_;
  return reply;
}

void SessionClock::Note(const Json::Value& message) {
  if (!message.isObject() || message["type"] != "session_id") return;
  const Json::Value& id = message["session_id"];
  if (!id.isString() || !id.asString().empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  StopLocked();
}

void SessionClock::Run(std::chrono::milliseconds every, unsigned generation) {
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> lock(mutex_);
  // The first due time has already come, so "00:00" goes out at once. Later ones count from the
  // start, not from the last post, so delays do not add up.
  for (auto due = start; generation_ == generation; due += every) {
    if (wake_.wait_until(lock, due, [&] { return generation_ != generation; })) return;
    Json::Value message(Json::objectValue);
    message["type"] = "duration_session";
    message["duration_session"]["duration"] = Text(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start));
    lock.unlock();
    post_(message);  // queued for velnor-gui; never blocks on it
    lock.lock();
  }
}
