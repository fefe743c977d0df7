/*
 * Sends one JSON command over the control pipe and hands back the reply, with any status but kOk
 * turned into a null value.
 */
#include "support/core-control.h"

#include "common/foundation/ipc-client.h"

namespace testsupport {

Json::Value CoreControl(const Json::Value& command) {
  Json::Value reply;
  if (SendPipeRequest(kCoreControlPipe, command, &reply, false, true) != PipeRequestStatus::kOk) {
    return Json::Value();
  }
  return reply;
}

Json::Value CoreCommand(const char* type) {
  Json::Value command(Json::objectValue);
  command["type"] = type;
  return command;
}

}  // namespace testsupport
