/*
 * Answers the updater's JSON requests over a local pipe and turns them into calls on the manager.
 * Each message passes the same gates in order: it is read, the peer is identified by the kernel,
 * membership is checked, and only then are its fields looked at. Packages, the pending flag and
 * the stop event belong to the manager; this class keeps only a pointer to it and the group name.
 * The bool a handler returns decides whether the connection goes on.
 */
#include "updater/updater-ipc-server.h"

#include "common/foundation/folders.h"
#include "common/foundation/json-checked.h"
#include "common/foundation/json-settings-file.h"
#include "common/foundation/log-message.h"
#include "common/foundation/system-utils.h"
#include "updater/peer-access.h"
#include "updater/updater-logger.h"
#include "updater/updater-manager.h"

// An unloadable file, a section that is not an object, and a name that is missing, empty or not a
// string all fall back to kAdministratorGroup, so the result is not an empty name as long as that
// constant is not. ServiceMain reads it once per run, so a changed setting counts from the next
// start.
std::string ReadAdministratorsGroupSetting() {
  JsonSettingsFile settings;
  if (!settings.Load(kFolderLocalData, kUpdaterSettingsFolder, kUpdaterSettingsFile, nullptr,
                     Json::Value(Json::objectValue))) {
    return kAdministratorGroup;
  }
  const Json::Value updater = settings.Get("updater", Json::Value(Json::objectValue));
  if (!updater.isObject()) return kAdministratorGroup;
  const Json::Value& group = updater["administrators_group"];
  return group.isString() && !group.asString().empty() ? group.asString() : kAdministratorGroup;
}

UpdaterIPCServer::UpdaterIPCServer(UpdaterManager* manager, std::string adminGroup)
    : manager_(manager), adminGroup_(std::move(adminGroup)) {
  SetMaximumLength(kJsonMaximumLength);
  VLOG(kLogVerbose) << "UpdaterIPCServer: create";
}

UpdaterIPCServer::~UpdaterIPCServer() {
  // Serving has to end here, while adminGroup_ and this class's HandleConnectionMessage still
  // exist; by the time the base destructor runs, both are gone.
  Stop();
  VLOG(kLogVerbose) << "UpdaterIPCServer: destroy";
}

// Returns false even when the reply was written, so a caller can refuse and end the connection in
// one return statement.
bool UpdaterIPCServer::Refuse(PipeHandle client, const std::string& text) {
  Json::Value reply(Json::objectValue);
  reply["status"] = "error";
  reply["error"] = text;
  WriteJsonMessage(client, reply);
  return false;
}

bool UpdaterIPCServer::HandleConnectionMessage(PipeHandle client) {
  Json::Value message;
  if (!ReadJsonMessage(client, &message)) return false;

  // Whoever may record or start an installer has it run as the updater's account.
  PeerIdentity peer;
  // Checked again for each message, though the credentials stay those of the moment the peer
  // connected.
  if (!ReadPeerIdentity(client, &peer)) {
    VLOG(kLogError) << "UpdaterIPCServer: request refused: the client cannot be identified";
    return Refuse(client, "access denied");
  }
  if (!IsAdministrator(peer, adminGroup_)) {
    VLOG(kLogError) << "UpdaterIPCServer: request refused: uid " << peer.uid << " (pid " << peer.pid
                    << ") is neither root nor a member of " << adminGroup_;
    return Refuse(client, "access denied");
  }
  if (!message.isObject()) {
    VLOG(kLogError) << "UpdaterIPCServer: request refused: the message is not a JSON object";
    return Refuse(client, "invalid message");
  }
  // Texts as JsonToText reads them: missing or null is the empty text, a number or boolean its
  // JSON text; arrays and objects are refused.
  JsonFields fields(message);
  const std::string type = fields.Text("type", JsonPresence::kOptional);
  // One Ok() check after a group of reads covers them all, so it must come before any of the texts
  // is used.
  if (!fields.Ok()) {
    VLOG(kLogError) << "UpdaterIPCServer: request refused: \"type\" is not a text";
    return Refuse(client, "invalid message");
  }
  VLOG(kLogSensitive) << "UpdaterIPCServer: received in service ipc server: "
                      << message.toStyledString();

  if (type == "stop_service") {
    // Group members got through the check above, but stopping the service takes uid 0.
    if (peer.uid != 0) {
      VLOG(kLogError) << "UpdaterIPCServer: stop_service refused: uid " << peer.uid << " (pid "
                      << peer.pid << ") is not root";
      return Refuse(client, "access denied");
    }
    return StopService(message, client);
  }
  if (type == "new_install_package") {
    const std::string path = fields.Text("package_full_path", JsonPresence::kOptional);
    const std::string version = fields.Text("package_target_version", JsonPresence::kOptional);
    const std::string digest = fields.Text("package_sha256", JsonPresence::kOptional);
    if (!fields.Ok()) {
      VLOG(kLogError) << "UpdaterIPCServer: new_install_package refused: a field is not a text";
      return Refuse(client, "invalid message");
    }
    // The overload with three arguments records a package; the one with two, used below, starts
    // the recorded one.
    const bool recorded = manager_->NewPackageReadyToInstall(path, version, digest);
    // Unlike a failed start, a refused recording keeps the connection open as long as the answer
    // could be written.
    return ReplyOutcome(client, recorded, "the package was not recorded");
  }
  if (type == "is_update_needed") {
    const std::string current = fields.Text("current_version", JsonPresence::kOptional);
    if (!fields.Ok()) {
      VLOG(kLogError) << "UpdaterIPCServer: is_update_needed refused: a field is not a text";
      return Refuse(client, "invalid message");
    }
    return ReplyUpdateNeeded(current, client);
  }
  if (type == "start_update_install") {
    const std::string user = fields.Text("user", JsonPresence::kOptional);
    const std::string display = fields.Text("display", JsonPresence::kOptional);
    if (!fields.Ok()) {
      VLOG(kLogError) << "UpdaterIPCServer: start_update_install refused: a field is not a text";
      return Refuse(client, "invalid message");
    }
    const bool started = manager_->NewPackageReadyToInstall(user, display);
    // A failed install still closes the connection, once its client has been told.
    return ReplyOutcome(client, started, "the installer was not started") && started;
  }
  VLOG(kLogError) << "UpdaterIPCServer: handle communication type " << type << " is unknown";
  // An unknown type gets no reply; the client only sees the connection close.
  return false;
}

bool UpdaterIPCServer::ReplyOutcome(PipeHandle client, bool done, const std::string& refusal) {
  Json::Value reply(Json::objectValue);
  reply["status"] = done ? "ok" : "error";
  // The reason stays in the updater's log: a client only needs to know it was refused.
  if (!done) reply["error"] = refusal;
  return WriteJsonMessage(client, reply);
}

bool UpdaterIPCServer::ReplyUpdateNeeded(const std::string& currentVersion, PipeHandle client) {
  Json::Value reply(Json::objectValue);
  reply["update_needed"] = manager_->PackageNeedsToBeInstalled(currentVersion);
  return WriteJsonMessage(client, reply);
}

bool UpdaterIPCServer::StopService(const Json::Value& message, PipeHandle client) {
  // A flag as JsonToBool reads it: missing or null is false, a number true when not zero.
  JsonFields fields(message);
  const bool needReply = fields.Bool("need_reply", JsonPresence::kOptional);
  if (!fields.Ok()) {
    VLOG(kLogError) << "UpdaterIPCServer: stop_service refused: \"need_reply\" is not a flag";
    return Refuse(client, "invalid message");
  }
  // Stays true when no reply is wanted, so only a failed write makes the result false.
  bool result = true;
  if (needReply) {
    Json::Value reply(Json::objectValue);
    reply["status"] = "ok";
    result = WriteJsonMessage(client, reply);
  }
  // Comes after the reply because it wakes ServiceMain, which then stops this server; the other
  // way round the client could lose its answer. The stop happens even if the reply could not be
  // written.
  manager_->Stop();
  return result;
}
