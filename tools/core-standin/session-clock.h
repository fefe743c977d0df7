#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <json/value.h>

// The running time of the user's session, as the core tells velnor-gui while a session runs:
// "duration_session" with the time since the clock started ("00:00" at once, then "MM:SS",
// "H:MM:SS" past an hour), again and again until the session ends.
//
// Control command (on the stand-in's control pipe):
//   {"type":"session_clock","every_ms":N}  starts afresh from "00:00", one message every N ms
//                                          (default 1000)
//   {"type":"session_clock","stop":true}   stops it; so does the session's end ("session_id"
//                                          with the empty id on its way to velnor-gui)
// Answers "was_running" (whether the clock ran before the command) and "running" (whether it
// runs now).
class SessionClock {
 public:
  using Post = std::function<void(const Json::Value& message)>;

  explicit SessionClock(Post post) : post_(std::move(post)) {}
  ~SessionClock();

  Json::Value Control(const Json::Value& command);
  // A message on its way to velnor-gui.
  void Note(const Json::Value& message);
  // Stops the clock and waits for its thread: nothing is posted afterwards.
  void Stop();
  static std::string Text(std::chrono::seconds elapsed);

 private:
  void Run(std::chrono::milliseconds every, unsigned generation);
  // Asks the running clock to stop; the caller holds the mutex.
  void StopLocked();
  // Stops the clock and joins its thread; the caller holds the control mutex.
  void StopThread();

  Post post_;
  // Starts and stops one at a time.
  std::mutex controlMutex_;
  std::mutex mutex_;
  std::condition_variable wake_;
  // Each start is a generation of its own: a stopped one posts nothing more.
  unsigned generation_ = 0;
  bool running_ = false;
  std::thread thread_;
};
