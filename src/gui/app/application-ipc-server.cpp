#include "gui/app/application-ipc-server.h"

#include <string_view>
#include <unordered_map>

#include "common/foundation/log-message.h"
#include "gui/app/json-checked.h"

// Every message type the pipe understands, one row each. A type that is not here is unknown:
// logged and refused.
const ApplicationIPCServer::Row ApplicationIPCServer::kRows[] = {
    // Application, account and configuration.
    {"second_launch_display_gui", &ApplicationIPCServer::OnSecondLaunchDisplayGui},
    {"command", &ApplicationIPCServer::OnCommand},
    {"quit", &ApplicationIPCServer::OnQuit},
    {"updated_configuration", &ApplicationIPCServer::OnUpdatedConfiguration},
    {"configuration_modification_reply", &ApplicationIPCServer::OnConfigurationModificationReply},
    {"log_file_path_updated", &ApplicationIPCServer::OnLogFilePathUpdated},
    {"is_saas", &ApplicationIPCServer::OnIsSaas},
    {"saas_team", &ApplicationIPCServer::OnSaasTeam},
    {"mail_is_enabled", &ApplicationIPCServer::OnMailIsEnabled},
    {"signout_status", &ApplicationIPCServer::OnSignoutStatus},
    {"ignore_release_version", &ApplicationIPCServer::OnIgnoreReleaseVersion},
    {"rating_is_sent", &ApplicationIPCServer::OnRatingIsSent},
    {"maintenance", &ApplicationIPCServer::OnMaintenance},
    {"show_notification", &ApplicationIPCServer::OnShowNotification},
    {"vn_version_rejected", &ApplicationIPCServer::OnVNVersionRejected},
    {"squirrel_update_is_available", &ApplicationIPCServer::OnSquirrelUpdateIsAvailable},
    {"old_user_status", &ApplicationIPCServer::OnOldUserStatus},
};

ApplicationIPCServer::ApplicationIPCServer() {
  RegisterJsonMetaType();
  // The core's messages are small JSON documents: a frame announcing more is refused unread.
  SetMaximumLength(kJsonMaximumLength);
  VLOG(kLogVerbose) << "ApplicationIPCServer: create";
}

ApplicationIPCServer::~ApplicationIPCServer() {
  VLOG(kLogVerbose) << "ApplicationIPCServer: destroy";
  // The owner stops the server first; a handler must never outlive the signals it emits.
  Stop();
}

void ApplicationIPCServer::StartListening(bool systemLevel) {
  Start(kPipeName, systemLevel, /*unlocked=*/false, /*verbose=*/true);
}

bool ApplicationIPCServer::HandleConnectionMessage(PipeHandle client) {
  uint8_t* body = nullptr;
  int32_t length = 0;
  // A failed read is how a connection normally ends (the writer closed it); too long a frame
  // has been logged by the read.
  if (!ReadMessage(client, &body, &length)) return false;
  Json::Value message;
  const bool parsed = ParseJsonBody(body, static_cast<std::size_t>(length), &message);
  delete[] body;
  if (!parsed) {
    VLOG(kLogWarning) << "ApplicationIPCServer: refused a message that is not JSON (" << length
                      << " bytes)";
    return false;
  }
  return HandleMessage(message, client);
}

bool ApplicationIPCServer::HandleMessage(const Json::Value& message, PipeHandle client) {
  if (!message.isObject()) return Refuse("", "the message is not a JSON object");
  JsonFields fields(message);
  const std::string type = fields.Text("type", JsonPresence::kOptional);
  if (!fields.Ok()) return Refuse("", fields);
  Handler handler = FindHandler(type);
  if (!handler) {
    VLOG(kLogError) << "ApplicationIPCServer: handle communication type " << type << " is unknown";
    return false;
  }
  return (this->*handler)(message, client);
}

ApplicationIPCServer::Handler ApplicationIPCServer::FindHandler(const std::string& type) {
  static const std::unordered_map<std::string_view, Handler> byType = [] {
    std::unordered_map<std::string_view, Handler> rows;
    for (const Row& row : kRows) rows.emplace(row.type, row.handler);
    return rows;
  }();
  auto found = byType.find(type);
  return found == byType.end() ? nullptr : found->second;
}

bool ApplicationIPCServer::Refuse(const std::string& type, const std::string& problem) {
  VLOG(kLogWarning) << "ApplicationIPCServer: refused message"
                    << (type.empty() ? "" : " " + type) << ", " << problem;
  return false;
}

bool ApplicationIPCServer::Refuse(const std::string& type, const JsonFields& fields) {
  return Refuse(type, fields.Problem());
}
