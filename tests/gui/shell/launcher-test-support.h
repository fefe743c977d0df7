#pragma once

// Helpers of the launcher's tests: velnor-core's log pipe, and a runner for velnor-gui
// processes. Pipes of velnor-core, velnor-updater or a running velnor-gui are recording pipes.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"
#include "support/child-process.h"
#include "support/core-standin.h"
#include "support/recording-pipe.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace launchertest {

using namespace std::chrono_literals;

using testsupport::RecordingPipe;
using testsupport::TypeOf;

// velnor-core's log pipe: the text of every record velnor-gui forwards.
class LogRecorder : public RecordingPipe {
 public:
  LogRecorder() : RecordingPipe(kLogPipe) {}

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
    const std::vector<Json::Value> lines = testsupport::CoreRecordLines("argv");
    if (lines.empty() || !lines.front()["argv"].isArray()) return std::nullopt;
    std::vector<std::string> argv;
    for (const auto& word : lines.front()["argv"]) argv.push_back(word.asString());
    return argv;
  }
  // Ends every stand-in the launchers of this test started: each recorded one still running is
  // asked to end once it serves its pipes, and waited for until it is gone. A stand-in left
  // running keeps the test's output open, which holds the test past its end.
  static bool Stop() {
    const std::string service = testsupport::Dirs().runtime + "/" + kServicePipe;
    const auto serving = [&] { return access(service.c_str(), F_OK) == 0; };
    bool ended = true;
    for (const Json::Value& line : testsupport::CoreRecordLines("argv")) {
      const pid_t pid = line["pid"].isInt() ? line["pid"].asInt() : 0;
      if (pid <= 0 || !Running(pid)) continue;
      // One still starting serves its pipes soon.
      testsupport::WaitFor([&] { return serving() || !Running(pid); }, 30s, 20ms);
      if (Running(pid)) AskToExit();
      if (!testsupport::WaitFor([&] { return !Running(pid); }, 30s, 20ms)) {
        kill(pid, SIGKILL);
        ended = false;
      }
    }
    if (serving()) {
      AskToExit();
      ended = testsupport::WaitFor([&] { return !serving(); }, 30s, 20ms) && ended;
    }
    return ended;
  }

 private:
  static void AskToExit() {
    SendPipeRequest(testsupport::kCoreControlPipe, testsupport::CoreCommand("exit"), nullptr,
                    {.verbose = false, .retry = false});
  }
  // A velnor-core of that pid that has not ended (a zombie has).
  static bool Running(pid_t pid) {
    const std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') {
      return false;
    }
    return stat.find("(velnor-core)") != std::string::npos;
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
