#pragma once

#include <string>

#include <QObject>
#include <QString>

#include <json/value.h>

#include "common/foundation/ipc-server.h"
#include "gui/app/json-meta-type.h"

class JsonFields;

// The receiving end of the core link: serves "Velnor_Application_CP", reads one JSON message at
// a time and turns each message type into its Qt signal. It decides nothing and keeps no state.
//
// Signals are emitted on the connection's thread; receivers on the main thread get them as
// queued calls (the automatic connection type), so every argument type is a registered type.
class ApplicationIPCServer : public QObject, public IPCServer {
  Q_OBJECT

 public:
  static constexpr const char* kPipeName = "Velnor_Application_CP";

  ApplicationIPCServer();
  ~ApplicationIPCServer() override;

  // Starts serving kPipeName with serialised handler calls and verbose logging; system level
  // when velnor-core runs as a service.
  void StartListening(bool systemLevel);

  bool HandleConnectionMessage(PipeHandle client) override;
  // Runs the handler of one message's type. `client` is the connection a reply goes to.
  // True when the message was handled; false refuses it (the connection then ends).
  bool HandleMessage(const Json::Value& message, PipeHandle client);

 signals:
  // Application, account and configuration.
  void SecondLaunchDisplayGuiSignal();
  void CommandSignal(const QString& command);
  void QuitApplicationSignal(bool to_restart);
  void UpdateConfigurationSignal(Json::Value configuration);
  void ConfigurationModificationReplySignal(const QString& value);
  void IsSaasSignal(bool saas);
  void SaasTeamSignal(bool saas_has_team, const QString& saas_team_name,
                      const QString& saas_team_role);
  void MailIsEnabledSignal(bool mail_is_enabled);
  void SignoutStatusSignal(bool is_signout);
  void IgnoreReleaseVersionSignal(const QString& release_version);
  void RatingIsSentSignal(const QString& rating_is_sent);
  void MaintenanceSignal(const QString& message);
  void ShowNotificationSignal(const QString& subtitle, const QString& message, bool always_show);
  void VNVersionRejectedSignal(bool is_saas);
  void SquirrelUpdateIsAvailableSignal();

 private:
  // One message type's handler: reads its fields and emits, or refuses.
  using Handler = bool (ApplicationIPCServer::*)(const Json::Value& message, PipeHandle client);
  struct Row {
    const char* type;
    Handler handler;
  };
  static const Row kRows[];
  static Handler FindHandler(const std::string& type);

  // Logs why a message was refused (never its values) and returns false.
  static bool Refuse(const std::string& type, const std::string& problem);
  static bool Refuse(const std::string& type, const JsonFields& fields);

  // Application, account and configuration (application-messages.cpp).
  bool OnSecondLaunchDisplayGui(const Json::Value& message, PipeHandle client);
  bool OnCommand(const Json::Value& message, PipeHandle client);
  bool OnQuit(const Json::Value& message, PipeHandle client);
  bool OnUpdatedConfiguration(const Json::Value& message, PipeHandle client);
  bool OnConfigurationModificationReply(const Json::Value& message, PipeHandle client);
  bool OnLogFilePathUpdated(const Json::Value& message, PipeHandle client);
  bool OnIsSaas(const Json::Value& message, PipeHandle client);
  bool OnSaasTeam(const Json::Value& message, PipeHandle client);
  bool OnMailIsEnabled(const Json::Value& message, PipeHandle client);
  bool OnSignoutStatus(const Json::Value& message, PipeHandle client);
  bool OnIgnoreReleaseVersion(const Json::Value& message, PipeHandle client);
  bool OnRatingIsSent(const Json::Value& message, PipeHandle client);
  bool OnMaintenance(const Json::Value& message, PipeHandle client);
  bool OnShowNotification(const Json::Value& message, PipeHandle client);
  bool OnVNVersionRejected(const Json::Value& message, PipeHandle client);
  bool OnSquirrelUpdateIsAvailable(const Json::Value& message, PipeHandle client);
  // Known on the pipe, but only the status snapshot acts on it.
  bool OnOldUserStatus(const Json::Value& message, PipeHandle client);
};
