#pragma once

// The core stand-in (tools/core-standin, build/bin/velnor-core) as a test's core: a real process
// the test starts, steers through its control pipe, and whose record of what it received the
// test reads back.

#include <chrono>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include <json/value.h>

#include "support/child-process.h"

namespace testsupport {

inline constexpr const char kCoreControlPipe[] = "Velnor_CoreStandin_Control_CP";

// One control command and the stand-in's answer; null when it could not be sent or answered.
Json::Value CoreControl(const Json::Value& command);
// The same for a command written as JSON text; bad text fails the test at the caller's line.
Json::Value CoreControl(const std::string& json,
                        std::source_location where = std::source_location::current());
Json::Value CoreControl(const char* json,
                        std::source_location where = std::source_location::current());
// {"type": type}
Json::Value CoreCommand(const char* type);
// Has the stand-in write `message` on velnor-gui's Application pipe without reading an answer
// ("send" with "reply": false); the stand-in's answer, null when it gave none.
Json::Value CoreSendToGui(const Json::Value& message);

class CoreStandin {
 public:
  CoreStandin() = default;
  ~CoreStandin();  // stops a stand-in still running
  CoreStandin(const CoreStandin&) = delete;
  CoreStandin& operator=(const CoreStandin&) = delete;

  // Starts the stand-in with `args` and waits until it serves its pipes (Service, control and
  // session pipes); false, with a test failure, otherwise.
  bool Start(const std::vector<std::string>& args = {"--no-gui"}, const SpawnOptions& options = {});
  // Started with the interface (without --no-gui): waits until velnor-gui has said it is ready.
  bool WaitGuiReady(std::chrono::milliseconds deadline = std::chrono::seconds(60));
  // Its exit code once it has ended by itself (nullopt: still running after `deadline`).
  std::optional<int> Wait(std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    return process_.Wait(deadline);
  }
  // SIGTERM, then its exit code (nullopt: still running after `deadline`).
  std::optional<int> Stop(std::chrono::milliseconds deadline = std::chrono::seconds(30));
  // Ends it at once, as a crashing core would.
  void Kill();
  bool Running() { return process_.Running(); }
  ChildProcess& Process() { return process_; }

 private:
  ChildProcess process_;
};

// Where the stand-in records by default: <runtime>/velnor-core-commands.jsonl.
std::string CoreRecordPath();
// The record's lines (JSON lines, read as ReadJsonLines reads them) of one "type" ("command",
// "script", "argv", "preview_camera" ...).
std::vector<Json::Value> CoreRecordLines(const std::string& lineType,
                                         const std::string& path = CoreRecordPath());
// The messages the stand-in received (the "message" of its "command" lines) of `type`, or of
// every type when it is empty, in order.
std::vector<Json::Value> CoreCommands(const std::string& type = {},
                                      const std::string& path = CoreRecordPath());

}  // namespace testsupport
