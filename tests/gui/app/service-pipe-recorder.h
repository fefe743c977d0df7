#pragma once

// velnor-core's Service pipe served in the test process: every command the interface sends is
// recorded in arrival order and answered as the test says. Also an ordered log capture, for
// failure texts and the order of the lines around them.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

#include "common/foundation/ipc-server.h"
#include "common/foundation/log-message.h"
#include "support/wait-for.h"

namespace corelinktest {

class ServicePipeRecorder : public IPCServer {
 public:
  ServicePipeRecorder() { SetMaximumLength(kJsonMaximumLength); }
  ~ServicePipeRecorder() override { Stop(); }

  void Serve() { Start("Velnor_Service_CP", {.unlocked = true}); }

  // Commands of `type` are answered with `answer`; a null answer closes the connection without
  // a word. Commands without an answer are only read (the interface reads nothing for them).
  void SetAnswer(const std::string& type, const Json::Value& answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[type] = answer;
  }
  // The answer of every type that has none of its own.
  void SetDefaultAnswer(const Json::Value& answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    defaultAnswer_ = answer;
  }

  std::vector<Json::Value> Commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }
  // Waits until `count` commands have arrived, then gives them.
  std::vector<Json::Value> WaitForCommands(std::size_t count) const {
    testsupport::WaitFor([&] { return Commands().size() >= count; },
                         std::chrono::seconds(30));
    return Commands();
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.clear();
  }

  bool HandleConnectionMessage(PipeHandle client) override {
    Json::Value message;
    if (!ReadJsonMessage(client, &message)) return false;
    std::optional<Json::Value> answer;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      commands_.push_back(message);
      const std::string type = message.isObject() && message["type"].isString()
                                   ? message["type"].asString()
                                   : std::string();
      auto found = answers_.find(type);
      if (found != answers_.end()) {
        answer = found->second;
      } else {
        answer = defaultAnswer_;
      }
    }
    if (!answer) return true;  // the next read ends when the interface closes its end
    if (answer->isNull()) return false;
    return WriteJsonMessage(client, *answer);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Json::Value> answers_;
  std::optional<Json::Value> defaultAnswer_;
  std::vector<Json::Value> commands_;
};

inline Json::Value StatusAnswer(const char* status) {
  Json::Value answer(Json::objectValue);
  answer["status"] = status;
  return answer;
}

// Every log line of the process, in order, while an instance lives.
class OrderedLogCapture {
 public:
  OrderedLogCapture() {
    Clear();
    SetLogSink(&Sink);
  }
  ~OrderedLogCapture() { SetLogSink(nullptr); }
  OrderedLogCapture(const OrderedLogCapture&) = delete;
  OrderedLogCapture& operator=(const OrderedLogCapture&) = delete;

  using Line = std::pair<int, std::string>;  // severity, text

  static void Clear() {
    std::lock_guard<std::mutex> lock(Mutex());
    Store().clear();
  }
  static std::vector<Line> Lines() {
    std::lock_guard<std::mutex> lock(Mutex());
    return Store();
  }
  // Lines at `severity` (any when negative), in order.
  static std::vector<std::string> Texts(int severity = -1) {
    std::vector<std::string> texts;
    for (const auto& [level, text] : Lines()) {
      if (severity < 0 || level == severity) texts.push_back(text);
    }
    return texts;
  }
  static int Count(const std::string& text, int severity = -1) {
    int count = 0;
    for (const auto& [level, line] : Lines()) {
      if (line == text && (severity < 0 || level == severity)) ++count;
    }
    return count;
  }
  static bool HasContaining(const std::string& part) {
    for (const auto& entry : Lines()) {
      if (entry.second.find(part) != std::string::npos) return true;
    }
    return false;
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<Line>& Store() {
    static std::vector<Line> lines;
    return lines;
  }
  static void Sink(int severity, const std::string& text) {
    std::lock_guard<std::mutex> lock(Mutex());
    Store().emplace_back(severity, text);
  }
};

}  // namespace corelinktest
