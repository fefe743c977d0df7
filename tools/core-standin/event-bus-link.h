#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <json/value.h>

// The core's event-bus link as velnor-gui sees it: once asked to answer, every
// "signaling_server" "restart" is followed by the link's opening ("update_connection_infos"
// "vertx_open"), and a "stop" while it is open by its closing ("vertx_close", with the
// command's "is_signout"), each after the delay, as the core reports them when the server
// accepts or lets go of the session.
//
// Control command (on the stand-in's control pipe):
//   {"type":"event_bus","answer":bool,"delay_ms":N}  answers from now on (N: 200 by default),
//                                                    or no more
// Answers "open" (whether the link counts as open).
class EventBusLink {
 public:
  using Post = std::function<void(const Json::Value& message)>;

  explicit EventBusLink(Post post) : post_(std::move(post)) {}
  ~EventBusLink() { Stop(); }

  Json::Value Control(const Json::Value& command);
  // A command of the Service pipe.
  void OnServiceCommand(const Json::Value& command);
  // Nothing is posted afterwards.
  void Stop();

 private:
  void Run();

  Post post_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool answer_ = false;
  bool open_ = false;
  bool stopping_ = false;
  std::chrono::milliseconds delay_{200};
  struct Due {
    std::chrono::steady_clock::time_point at;
    Json::Value message;
  };
  std::deque<Due> due_;  // in order: every entry has the same delay
  std::thread thread_;
};
