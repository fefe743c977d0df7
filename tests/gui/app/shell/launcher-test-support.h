#pragma once

// Helpers of the launcher's tests: pipe servers that play velnor-core, velnor-updater or a
// running velnor-gui and record what they are sent, and a runner for velnor-gui processes.

#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/ipc-server.h"
#include "support/child-process.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace launchertest {

using namespace std::chrono_literals;

inline std::string TypeOf(const Json::Value& message) {
  return message.isObject() && message["type"].isString() ? message["type"].asString() : "";
}

// Serves one pipe: records every JSON message and answers the types it was given a reply for.
class PipeRecorder : public IPCServer {
 public:
  explicit PipeRecorder(std::string name) : name_(std::move(name)) {
    SetMaximumLength(kJsonMaximumLength);
  }
  ~PipeRecorder() override { Stop(); }

  void Listen() { Start(name_, {}); }
  void Answer(const std::string& type, const Json::Value& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[type] = reply;
  }
  // After a message of `type`, the socket file goes: later connections find nobody.
  void VanishAfter(const std::string& type) {
    std::lock_guard<std::mutex> lock(mutex_);
    vanishAfter_ = type;
  }

  std::vector<Json::Value> Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  std::vector<std::string> Types() const {
    std::vector<std::string> types;
    for (const auto& message : Received()) types.push_back(TypeOf(message));
    return types;
  }
  bool WaitForCount(std::size_t count, std::chrono::milliseconds deadline = 20s) const {
    return testsupport::WaitFor([&] { return Received().size() >= count; }, deadline);
  }

  bool HandleConnectionMessage(PipeHandle client) override {
    Json::Value message;
    if (!ReadJsonMessage(client, &message)) return false;
    std::optional<Json::Value> reply;
    bool vanish = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.push_back(message);
      auto it = replies_.find(TypeOf(message));
      if (it != replies_.end()) reply = it->second;
      vanish = !vanishAfter_.empty() && vanishAfter_ == TypeOf(message);
    }
    if (vanish) unlink((testsupport::Dirs().runtime + "/" + name_).c_str());
    return reply ? WriteJsonMessage(client, *reply) : true;
  }

 private:
  std::string name_;
  mutable std::mutex mutex_;
  std::map<std::string, Json::Value> replies_;
  std::string vanishAfter_;
  std::vector<Json::Value> received_;
};

// velnor-core's log pipe: the text of every record velnor-gui forwards.
class LogRecorder : public PipeRecorder {
 public:
  LogRecorder() : PipeRecorder("Velnor_Log_CP") {}

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const auto& record : Received()) {
      if (record.isObject() && record["msg"].isString()) lines.push_back(record["msg"].asString());
    }
    return lines;
  }
  bool Has(const std::string& line) const {
    for (const auto& text : Lines()) {
      if (text == line) return true;
    }
    return false;
  }
  bool WaitFor(const std::string& line, std::chrono::milliseconds deadline = 30s) const {
    return testsupport::WaitFor([&] { return Has(line); }, deadline, 20ms);
  }
};

// One run of build/bin/velnor-gui with its standard error kept.
struct GuiRun {
  std::optional<int> code;
  std::string standardError;
};

struct GuiRunOptions {
  std::map<std::string, std::string> env;
  std::optional<uid_t> uid;
  std::string program = testsupport::BinPath("velnor-gui");
  std::string standardErrorPath = testsupport::Dirs().root + "/gui-stderr";
  std::chrono::milliseconds deadline = 60s;
};

inline GuiRun RunGui(const std::vector<std::string>& words, const GuiRunOptions& how) {
  std::vector<std::string> args{"-c", "exec \"$0\" \"$@\" 2>\"$VELNOR_TEST_STDERR\"", how.program};
  args.insert(args.end(), words.begin(), words.end());
  testsupport::SpawnOptions options;
  options.env = how.env;
  options.env["VELNOR_TEST_STDERR"] = how.standardErrorPath;
  options.uid = how.uid;
  testsupport::ChildProcess gui;
  GuiRun run;
  if (!gui.Start("/bin/sh", args, options)) return run;
  run.code = gui.Wait(how.deadline);
  run.standardError = testsupport::ReadFile(how.standardErrorPath);
  return run;
}

inline GuiRun RunGui(const std::vector<std::string>& words,
                     const std::map<std::string, std::string>& env = {}) {
  GuiRunOptions how;
  how.env = env;
  return RunGui(words, how);
}

// The stand-in velnor-core that a launcher started: what it recorded, and its end.
class StartedCore {
 public:
  // The argv of the first velnor-core started in this test's runtime folder, once recorded.
  static std::optional<std::vector<std::string>> WaitForArgv(std::chrono::milliseconds deadline = 20s) {
    std::optional<std::vector<std::string>> argv;
    testsupport::WaitFor(
        [&] {
          argv = RecordedArgv();
          return argv.has_value();
        },
        deadline, 20ms);
    return argv;
  }
  static std::optional<std::vector<std::string>> RecordedArgv() {
    const std::string text = testsupport::ReadFile(RecordPath());
    const std::string::size_type end = text.find('\n');
    if (end == std::string::npos) return std::nullopt;
    Json::Value line;
    if (!ParseJsonBody(reinterpret_cast<const uint8_t*>(text.data()), end, &line) ||
        !line.isObject() || !line["argv"].isArray()) {
      return std::nullopt;
    }
    std::vector<std::string> argv;
    for (const auto& word : line["argv"]) argv.push_back(word.asString());
    return argv;
  }
  static std::string RecordPath() {
    return testsupport::Dirs().runtime + "/velnor-core-commands.jsonl";
  }
  // Asks a stand-in that serves this runtime folder to end, and waits until its pipes are gone.
  static bool Stop() {
    const std::string service = testsupport::Dirs().runtime + "/Velnor_Service_CP";
    if (access(service.c_str(), F_OK) != 0) return true;
    SendPipeRequest("Velnor_CoreStandin_Control_CP", Message("exit"), nullptr, false, false);
    return testsupport::WaitFor([&] { return access(service.c_str(), F_OK) != 0; }, 30s, 20ms);
  }

 private:
  static Json::Value Message(const std::string& type) {
    Json::Value message(Json::objectValue);
    message["type"] = type;
    return message;
  }
};

// The environment of a launcher whose velnor-core must not start an interface of its own.
inline std::map<std::string, std::string> CoreWithoutGui() {
  return {{"VELNOR_CORE_STANDIN_ARGS", "--no-gui"}};
}

inline Json::Value Message(const std::string& type) {
  Json::Value message(Json::objectValue);
  message["type"] = type;
  return message;
}

}  // namespace launchertest
