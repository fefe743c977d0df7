#pragma once

// Test support for the core link: a Qt application for the test process, a recorder of signals
// delivered to the main thread, and a stand-in for the core's Service pipe.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <json/value.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/ipc-server.h"
#include "common/foundation/json-meta-type.h"

namespace corelinktest {

// An application for one test (none of the core link needs widgets); an application that
// already exists is used as it is.
class ScopedApplication {
 public:
  ScopedApplication() {
    if (!QCoreApplication::instance()) app_ = std::make_unique<QCoreApplication>(argc_, argv_);
    RegisterJsonMetaType();
  }

 private:
  inline static int argc_ = 1;
  inline static char name_[] = "app_tests";
  inline static char* argv_[] = {name_, nullptr};
  std::unique_ptr<QCoreApplication> app_;
};

// Runs the main thread's event loop until `condition` holds or `deadline` passes.
inline bool ProcessEventsUntil(const std::function<bool()>& condition,
                               std::chrono::milliseconds deadline = std::chrono::seconds(15)) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() >= deadline.count()) return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

inline QString Describe(bool value) { return value ? "true" : "false"; }
inline QString Describe(const QString& value) { return "\"" + value + "\""; }
inline QString Describe(const std::string& value) { return Describe(QString::fromStdString(value)); }
inline QString Describe(unsigned int value) { return QString::number(value); }
inline QString Describe(int value) { return QString::number(value); }
inline QString Describe(qlonglong value) { return QString::number(value); }
inline QString Describe(qulonglong value) { return QString::number(value); }
inline QString Describe(float value) { return QString::number(value); }
// {"id":"name",...} in the map's (id) order.
inline QString Describe(const QMap<QString, QString>& map) {
  QStringList entries;
  for (auto it = map.begin(); it != map.end(); ++it) {
    entries.append(Describe(it.key()) + ":" + Describe(it.value()));
  }
  return "{" + entries.join(",") + "}";
}
inline QString Describe(const Json::Value& value) {
  return QString::fromStdString(WriteCompactJson(value));
}

// Records signals as "Name(arg,arg)" in the order in which they reach the main thread. The
// recorder lives on the main thread, so signals emitted on other threads arrive queued, as
// they do for the program's own receivers.
class SignalRecorder : public QObject {
 public:
  template <typename Sender, typename... Args>
  void Record(const Sender* sender, void (Sender::*signal)(Args...), const QString& name) {
    connect(sender, signal, this, [this, name](std::decay_t<Args>... args) {
      const QStringList parts{Describe(args)...};
      lines.append(name + "(" + parts.join(",") + ")");
    });
  }
  bool WaitForCount(int count) {
    return ProcessEventsUntil([&] { return lines.size() >= count; });
  }
  bool WaitFor(const QString& line) {
    return ProcessEventsUntil([&] { return lines.contains(line); });
  }

  QStringList lines;
};

// The core's Service pipe, served in the test process: answers "get_config_file" as told and
// records every "update_config_file" it is sent.
class FakeServiceCore : public IPCServer {
 public:
  enum class ConfigAnswer { kReply, kNotJson, kClose, kSilent };

  ~FakeServiceCore() override { Stop(); }

  void Serve() { Start("Velnor_Service_CP", {.unlocked = true}); }

  void SetConfigAnswer(ConfigAnswer answer, const Json::Value& reply = Json::Value()) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = answer;
    configReply_ = reply;
  }
  void SetUpdateStatus(const std::string& status) {
    std::lock_guard<std::mutex> lock(mutex_);
    updateStatus_ = status;
  }
  std::vector<Json::Value> Updates() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return updates_;
  }

  bool HandleConnectionMessage(PipeHandle client) override {
    Json::Value message;
    if (!ReadJsonMessage(client, &message)) return false;
    const std::string type = message.isObject() && message["type"].isString()
                                 ? message["type"].asString()
                                 : std::string();
    std::unique_lock<std::mutex> lock(mutex_);
    if (type == "update_config_file") {
      updates_.push_back(message);
      Json::Value reply(Json::objectValue);
      reply["status"] = updateStatus_;
      lock.unlock();
      return WriteJsonMessage(client, reply);
    }
    if (type != "get_config_file") return false;
    const ConfigAnswer answer = answer_;
    const Json::Value reply = configReply_;
    lock.unlock();
    switch (answer) {
      case ConfigAnswer::kReply:
        return WriteJsonMessage(client, reply);
      case ConfigAnswer::kNotJson:
        return WriteMessage(client, "config?", 7);
      case ConfigAnswer::kClose:
        return false;
      case ConfigAnswer::kSilent: {
        // Holds the connection without a word until the asker gives up.
        Json::Value ignored;
        ReadJsonMessage(client, &ignored);
        return false;
      }
    }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  ConfigAnswer answer_ = ConfigAnswer::kReply;
  Json::Value configReply_;
  std::string updateStatus_ = "ok";
  std::vector<Json::Value> updates_;
};

}  // namespace corelinktest
