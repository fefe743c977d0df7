#pragma once

#include <string>

#include <json/value.h>

#include "common/foundation/ipc-server.h"

class UpdaterManager;

// The server of kUpdaterPipe: records a downloaded installer, tells whether an
// update is pending, starts the installer, and stops the service. Only root and members of the
// administrators' group are served; "stop_service" only from root.
class UpdaterIPCServer : public IPCServer {
 public:
  // `adminGroup` names the administrators' group; `manager` must outlive the server.
  UpdaterIPCServer(UpdaterManager* manager, std::string adminGroup);
  ~UpdaterIPCServer() override;

  bool HandleConnectionMessage(PipeHandle client) override;

  bool ReplyUpdateNeeded(const std::string& currentVersion, PipeHandle client);
  bool StopService(const Json::Value& message, PipeHandle client);

 private:
  // Answers {"status":"error","error":text}; the connection is closed afterwards.
  bool Refuse(PipeHandle client, const std::string& text);
  // The outcome of a record or an install for the client that asked: {"status":"ok"}, or
  // {"status":"error","error":text}. Whether the answer was written.
  bool ReplyOutcome(PipeHandle client, bool done, const std::string& refusal);

  UpdaterManager* manager_;
  std::string adminGroup_;
};

// "updater"/"administrators_group" of the updater's settings file, "sudo" by default.
std::string ReadAdministratorsGroupSetting();
