#pragma once

// Helpers of the tray application's tests: the process log in memory, a stand-in for the
// core's Service pipe, an application object for tests that need one, and a private X server.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <json/value.h>

#include "common/foundation/ipc-server.h"
#include "common/foundation/log-message.h"
#include "support/child-process.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace traytest {

// Every log statement of the process, and events the test adds itself, in order.
class EventLog {
 public:
  EventLog() {
    Clear();
    SetLogSink(&Sink);
  }
  ~EventLog() { SetLogSink(nullptr); }
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  static void Add(const std::string& text) { Sink(-1, text); }
  static void Clear() {
    std::lock_guard<std::mutex> lock(Mutex());
    Lines().clear();
  }
  static std::vector<std::string> Snapshot() {
    std::lock_guard<std::mutex> lock(Mutex());
    return Lines();
  }
  static int Count(const std::string& text) {
    int count = 0;
    for (const auto& line : Snapshot()) count += line == text ? 1 : 0;
    return count;
  }
  static int CountPrefix(const std::string& prefix) {
    int count = 0;
    for (const auto& line : Snapshot()) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static void Sink(int, const std::string& text) {
    std::lock_guard<std::mutex> lock(Mutex());
    Lines().push_back(text);
  }
};

// Stands in for the core's "Velnor_Service_CP": records every message and answers the types it
// was given a reply for.
class ServicePipeStub : public IPCServer {
 public:
  ServicePipeStub() { SetMaximumLength(kJsonMaximumLength); }
  ~ServicePipeStub() override { Stop(); }

  void Answer(const std::string& type, const Json::Value& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[type] = reply;
  }
  void Listen() { Start("Velnor_Service_CP", {}); }

  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
  }
  std::vector<Json::Value> Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  std::vector<Json::Value> ReceivedOfType(const std::string& type) const {
    std::vector<Json::Value> out;
    for (const auto& message : Received()) {
      if (message.get("type", "").asString() == type) out.push_back(message);
    }
    return out;
  }

  bool HandleConnectionMessage(PipeHandle client) override {
    Json::Value message;
    if (!ReadJsonMessage(client, &message)) return false;
    Json::Value reply;
    bool answer = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.push_back(message);
      auto it = replies_.find(message.get("type", "").asString());
      if (it != replies_.end()) {
        reply = it->second;
        answer = true;
      }
    }
    return answer ? WriteJsonMessage(client, reply) : true;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Json::Value> replies_;
  std::vector<Json::Value> received_;
};

// The test's application object, unless the process already has one.
template <typename App>
class ScopedApp {
 public:
  ScopedApp() {
    if (!QCoreApplication::instance()) app_ = std::make_unique<App>(argc_, argv_);
  }

 private:
  inline static int argc_ = 1;
  inline static char name_[] = "app_tests";
  inline static char* argv_[] = {name_, nullptr};
  std::unique_ptr<App> app_;
};

// Runs the Qt event loop until `condition` holds or `deadline` passes.
template <typename Condition>
bool ProcessEventsUntil(Condition&& condition, std::chrono::milliseconds deadline) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() >= deadline.count()) return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// A private X server, so that a test may change the screen saver or stack windows without
// touching anybody else's display.
class PrivateXServer {
 public:
  bool Start() {
    const std::string displayFile = testsupport::Dirs().root + "/xvfb-display";
    // Xvfb writes the display number to the descriptor it is given.
    const std::string command = "exec Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>" +
                                displayFile + " 2>/dev/null";
    if (!process_.Start("/bin/sh", {"-c", command})) return false;
    std::string number;
    testsupport::WaitFor(
        [&] {
          number = testsupport::ReadFile(displayFile);
          return !number.empty() && number.back() == '\n';
        },
        std::chrono::seconds(20), std::chrono::milliseconds(20));
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    if (number.empty()) return false;
    display_ = ":" + number;
    return true;
  }
  const std::string& Display() const { return display_; }
  // Runs an X client tool (xset, xprop ...) against this server; its exit code.
  int Run(const std::string& program, const std::vector<std::string>& args) {
    testsupport::ChildProcess tool;
    testsupport::SpawnOptions options;
    options.env["DISPLAY"] = display_;
    if (!tool.Start(program, args, options)) return -1;
    return tool.Wait(std::chrono::seconds(30)).value_or(-1);
  }

 private:
  testsupport::ChildProcess process_;
  std::string display_;
};

}  // namespace traytest
