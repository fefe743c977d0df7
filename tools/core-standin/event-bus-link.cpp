/*
 * Turns chosen service commands into delayed connection messages, sent from a single worker
 * thread. A command puts its message at the back of a queue with the time it is due; the worker
 * sleeps until the front one is due, then hands it to the post callback. One mutex guards the
 * switches and the queue, and the worker starts with the first message.
 */
#include "event-bus-link.h"

#include "replies.h"

Json::Value EventBusLink::Control(const Json::Value& command) {
  const Json::Value& answer = command["answer"];
  const Json::Value& delay = command["delay_ms"];
  if (!answer.isBool()) return ErrorReply("\"answer\" must be a boolean");
  if (!delay.isNull() && (!delay.isUInt() || delay.asUInt() > 600000)) {
    return ErrorReply("\"delay_ms\" is milliseconds up to 600000");
  }
  std::lock_guard<std::mutex> lock(mutex_);
  answer_ = answer.asBool();
  // A missing or null delay_ms leaves the earlier delay in force.
  if (delay.isUInt()) delay_ = std::chrono::milliseconds(delay.asUInt());
  Json::Value reply = OkReply();
  reply["open"] = open_;
  return reply;
}

void EventBusLink::OnServiceCommand(const Json::Value& command) {
  if (!command.isObject() || command["type"] != "signaling_server") return;
  const Json::Value& what = command["command"];
  std::lock_guard<std::mutex> lock(mutex_);
  if (!answer_ || stopping_ || !what.isString()) return;
  Json::Value infos(Json::objectValue);
  if (what == "restart") {
    open_ = true;
    infos["type"] = "vertx_open";
    infos["is_signout"] = false;
  } else if (what == "stop" && open_) {
    open_ = false;
    infos["type"] = "vertx_close";
    infos["is_signout"] = command["is_signout"].isBool() && command["is_signout"].asBool();
  } else {
    return;
  }
  Json::Value message(Json::objectValue);
  message["type"] = "update_connection_infos";
  message["connection_infos"] = infos;
  due_.push_back({std::chrono::steady_clock::now() + delay_, message});
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  wake_.notify_all();
}

void EventBusLink::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    due_.clear();
  }
  wake_.notify_all();
  // Joined without the mutex, which Run needs to see stopping_ and leave.
  if (thread_.joinable()) thread_.join();
}

void EventBusLink::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (due_.empty()) {
      wake_.wait(lock);
      continue;
    }
    if (due_.front().at > std::chrono::steady_clock::now()) {
      wake_.wait_until(lock, due_.front().at);
      continue;
    }
    // Copied before the pop and the unlock, so commands can queue more while the callback runs.
    const Json::Value message = due_.front().message;
    due_.pop_front();
    lock.unlock();
    post_(message);  // queued for velnor-gui; never blocks on it
    lock.lock();
  }
}
