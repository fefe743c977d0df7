#include "support/core-standin.h"

#include <unistd.h>
#include <csignal>

#include <gtest/gtest.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/runtime-places.h"
#include "support/json.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace testsupport {

Json::Value CoreControl(const Json::Value& command) {
  Json::Value reply;
  if (SendPipeRequest(kCoreControlPipe, command, &reply, {.verbose = false}) !=
      PipeRequestStatus::kOk) {
    return Json::Value();
  }
  return reply;
}

Json::Value CoreControl(const std::string& json, std::source_location where) {
  return CoreControl(Parse(json, where));
}

Json::Value CoreControl(const char* json, std::source_location where) {
  return CoreControl(std::string(json), where);
}

Json::Value CoreCommand(const char* type) {
  Json::Value command(Json::objectValue);
  command["type"] = type;
  return command;
}

Json::Value CoreSendToGui(const Json::Value& message) {
  Json::Value send = CoreCommand("send");
  send["message"] = message;
  send["reply"] = false;
  return CoreControl(send);
}

CoreStandin::~CoreStandin() {
  if (process_.Running()) Stop();
}

bool CoreStandin::Start(const std::vector<std::string>& args, const SpawnOptions& options) {
  if (!process_.Start(BinPath("velnor-core"), args, options)) {
    ADD_FAILURE() << "cannot start the core stand-in";
    return false;
  }
  // The session pipe is the last the stand-in serves before it starts anything else.
  const std::string sessionPipe = PipePath(kSessionPipe);
  const bool ready = WaitFor(
      [&] {
        // The socket file is looked for first, so no command is sent before it exists. A null
        // reply has no "status" and just means another try.
        return access(sessionPipe.c_str(), F_OK) == 0 &&
               CoreControl(CoreCommand("status"))["status"] == "ok";
      },
      std::chrono::seconds(30), std::chrono::milliseconds(20));
  if (!ready) ADD_FAILURE() << "the core stand-in does not serve its pipes";
  return ready;
}

bool CoreStandin::WaitGuiReady(std::chrono::milliseconds deadline) {
  // The default covers a null reply as well as one without the field.
  return WaitFor([] { return CoreControl(CoreCommand("status")).get("gui_ready", false).asBool(); },
                 deadline, std::chrono::milliseconds(50));
}

std::optional<int> CoreStandin::Stop(std::chrono::milliseconds deadline) {
  // Already ended: no signal is sent, and the zero deadline only asks for the exit code.
  if (!process_.Running()) return process_.Wait(std::chrono::milliseconds(0));
  process_.Kill(SIGTERM);
  return process_.Wait(deadline);
}

void CoreStandin::Kill() {
  if (!process_.Running()) return;
  process_.Kill(SIGKILL);
  process_.Wait(std::chrono::seconds(30));
}

std::string CoreRecordPath() {
  return Dirs().runtime + "/velnor-core-commands.jsonl";
}

std::vector<Json::Value> CoreRecordLines(const std::string& lineType, const std::string& path) {
  std::vector<Json::Value> found;
  for (Json::Value& line : ReadJsonLines(path)) {
    // Lines that are not objects are passed over before they are indexed by name. The type is
    // compared before the line is moved from.
    if (line.isObject() && line["type"] == lineType) found.push_back(std::move(line));
  }
  return found;
}

std::vector<Json::Value> CoreCommands(const std::string& type, const std::string& path) {
  std::vector<Json::Value> found;
  for (Json::Value& line : CoreRecordLines("command", path)) {
    if (type.empty() || line["message"]["type"] == type) found.push_back(line["message"]);
  }
  return found;
}

}  // namespace testsupport
