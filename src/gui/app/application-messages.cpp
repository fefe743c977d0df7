// Messages of the Application pipe that concern the program as a whole: a second start,
// quitting, configuration changes, account and deployment facts, notices and updates.

#include "gui/app/application-ipc-server.h"

#include "common/foundation/log-message.h"
#include "common/foundation/message-fields.h"
#include "gui/app/sentry-util-gui.h"

// Checks program-wide messages and hands them to the rest of the GUI as Qt signals, with the
// members read through JsonFields and refused as a whole when a read fails. Three handlers leave
// that pattern: quitting also writes a reply to the client's pipe, a changed log file path calls
// the crash reporter directly, and the old user status emits nothing. Two of the signals feed
// ConfigManager, which connects to them in ConnectSignals: the setting changes and the replies to
// a configuration change. No state is kept between messages.
bool ApplicationIPCServer::OnSecondLaunchDisplayGui(const Json::Value&, PipeHandle) {
  emit SecondLaunchDisplayGuiSignal();
  return true;
}

bool ApplicationIPCServer::OnCommand(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const std::string command = fields.String("command", kRequired);
  if (!fields.Ok()) return Refuse("command", fields);
  emit CommandSignal(FromUtf8(command));
  return true;
}

bool ApplicationIPCServer::OnQuit(const Json::Value& message, PipeHandle client) {
  JsonFields fields(message);
  // Without "to_restart" the request is a plain quit.
  const bool toRestart = fields.Bool("to_restart", kOptional, false);
  if (!fields.Ok()) return Refuse("quit", fields);
  // The reply does not wait for the main thread to act on the signal.
  emit QuitApplicationSignal(toRestart);
  Json::Value reply(Json::objectValue);
  reply["status"] = "ok";
  // This handler's result is that of the write: it can be false although the quit signal has
  // already gone out, so false does not mean that the quit was called off.
  return WriteJsonMessage(client, reply);
}

bool ApplicationIPCServer::OnUpdatedConfiguration(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  // Refused only when all three members are missing. A message with just "configuration_key", for
  // example, passes here and is left to ConfigManager::ApplySetting.
  if (!fields.Has("configuration_type") && !fields.Has("configuration_key") &&
      !fields.Has("configuration_value")) {
    return Refuse("updated_configuration", "it names no setting");
  }
  // The whole message is the change record; the mirror checks its members.
  emit UpdateConfigurationSignal(message);
  return true;
}

bool ApplicationIPCServer::OnConfigurationModificationReply(const Json::Value& message,
                                                            PipeHandle) {
  JsonFields fields(message);
  const std::string value = fields.String("value", kRequired);
  if (!fields.Ok()) return Refuse("configuration_modification_reply", fields);
  // ConfigManager::ConfigurationModificationReply receives this text and reacts to exactly "ok"
  // and "error"; other values are passed on from here all the same.
  emit ConfigurationModificationReplySignal(FromUtf8(value));
  return true;
}

bool ApplicationIPCServer::OnLogFilePathUpdated(const Json::Value&, PipeHandle) {
  // Called on this pipe thread: the crash reporter serialises its own start and stop.
  SentryUtilGui::Instance()->LogFilePathUpdated();
  return true;
}

bool ApplicationIPCServer::OnIsSaas(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  // Required, so that a message without the flag is not mistaken for an on-premises deployment.
  const bool saas = fields.Bool("saas", kRequired);
  if (!fields.Ok()) return Refuse("is_saas", fields);
  emit IsSaasSignal(saas);
  return true;
}

bool ApplicationIPCServer::OnSaasTeam(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  // Only the flag is required. A message with "saas_has_team" alone is accepted, so receivers
  // should go by the flag before they use the name or the role.
  const bool hasTeam = fields.Bool("saas_has_team", kRequired);
  const std::string name = fields.String("saas_team_name", kOptional);
  const std::string role = fields.String("saas_team_role", kOptional);
  if (!fields.Ok()) return Refuse("saas_team", fields);
  emit SaasTeamSignal(hasTeam, FromUtf8(name), FromUtf8(role));
  return true;
}

bool ApplicationIPCServer::OnMailIsEnabled(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const bool enabled = fields.Bool("is_enabled", kRequired);
  if (!fields.Ok()) return Refuse("mail_is_enabled", fields);
  emit MailIsEnabledSignal(enabled);
  return true;
}

bool ApplicationIPCServer::OnSignoutStatus(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const bool signout = fields.Bool("is_signout", kRequired);
  if (!fields.Ok()) return Refuse("signout_status", fields);
  emit SignoutStatusSignal(signout);
  return true;
}

bool ApplicationIPCServer::OnIgnoreReleaseVersion(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const std::string version = fields.String("version", kRequired);
  if (!fields.Ok()) return Refuse("ignore_release_version", fields);
  emit IgnoreReleaseVersionSignal(FromUtf8(version));
  return true;
}

bool ApplicationIPCServer::OnRatingIsSent(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const std::string status = fields.String("status", kRequired);
  if (!fields.Ok()) return Refuse("rating_is_sent", fields);
  emit RatingIsSentSignal(FromUtf8(status));
  return true;
}

bool ApplicationIPCServer::OnMaintenance(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  // The text is optional: a maintenance message without one still emits the signal.
  const std::string text = fields.Text("message", kOptional);
  if (!fields.Ok()) return Refuse("maintenance", fields);
  emit MaintenanceSignal(FromUtf8(text));
  return true;
}

bool ApplicationIPCServer::OnShowNotification(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const std::string text = fields.Text("message", kRequired);
  if (!fields.Ok()) return Refuse("show_notification", fields);
  // A present but empty text passes the check above, so it is refused separately and with its own
  // reason; otherwise a notice with nothing to say would be shown.
  if (text.empty()) return Refuse("show_notification", "member \"message\" is empty");
  const bool alwaysShow = fields.Bool("always_show", kOptional, false);
  const std::string subtitle = fields.String("subtitle", kOptional);
  // The second check covers the two optional members, which are read only after the text has been
  // accepted.
  if (!fields.Ok()) return Refuse("show_notification", fields);
  // The subtitle comes first in the signal, before the text, although it is read last.
  emit ShowNotificationSignal(FromUtf8(subtitle), FromUtf8(text), alwaysShow);
  return true;
}

bool ApplicationIPCServer::OnVNVersionRejected(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const bool isSaas = fields.Bool("is_saas", kRequired);
  if (!fields.Ok()) return Refuse("vn_version_rejected", fields);
  emit VNVersionRejectedSignal(isSaas);
  return true;
}

bool ApplicationIPCServer::OnSquirrelUpdateIsAvailable(const Json::Value&, PipeHandle) {
  emit SquirrelUpdateIsAvailableSignal();
  return true;
}

bool ApplicationIPCServer::OnOldUserStatus(const Json::Value&, PipeHandle) {
  // Accepted without a word; the item matters only in the status snapshot.
  return false;
}
