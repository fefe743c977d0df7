#pragma once

#include <mutex>
#include <string>

#include <QObject>
#include <QString>

#include <json/value.h>

#include "common/foundation/singleton.h"

// The viewer's process-wide record of the running viewer session: the local user's description
// as the core announced it in "init", the host's description, a few facts of the host's engine,
// the session id and the running duration. Data only. Every accessor holds the one mutex for its
// own copy or assignment, so the record may be read from any thread; getters return copies.
class NCGlobalData : public QObject, public Singleton<NCGlobalData> {
 public:
  // Created with new on the first call (main thread), never deleted while the program runs.
  static NCGlobalData* Instance();
  ~NCGlobalData() override;

  Json::Value LocalUser() const;
  void SetLocalUser(const Json::Value& user);

  // Keys of the local user; an absent key (or one that is not a string) reads as empty.
  QString SessionToken() const;
  QString Privileges() const;
  QString Color() const;

  void SetUserName(const QString& value);
  void SetSessionToken(const QString& value);
  void SetPrivateSessionToken(const QString& value);
  void SetConnectionType(const QString& value);
  void SetAudioInputState(const QString& value);
  void SetWebcamState(const QString& value);
  void SetColor(const QString& value);
  void SetInputMode(const QString& value);
  void SetContactEmail(const QString& value);
  void SetPrivileges(const QString& value);

  // One key of the host changes as copy, change, SetHost: the host has a single writer.
  Json::Value Host() const;
  void SetHost(const Json::Value& host);

  void SetMailIsEnabled(bool enabled);
  void SetOffererAddress(const QString& address);
  void SetSenderUid(const QString& uid);
  void SetHostVersion(const QString& version);
  void SetRunningAsAdmin(bool admin);

  QString UseEngineOs() const;
  void SetUseEngineOs(const QString& os);
  bool RunningAsService() const;
  void SetRunningAsService(bool service);
  std::string SessionId() const;
  void SetSessionId(const std::string& id);
  std::string SessionDuration() const;
  void SetSessionDuration(const std::string& duration);

  // For the tests of the "init" filling: the members nothing else reads back.
  bool MailIsEnabled() const;
  QString OffererAddress() const;
  QString SenderUid() const;
  QString HostVersion() const;
  bool RunningAsAdmin() const;

 private:
  NCGlobalData();

  QString LocalUserKey(const char* key) const;
  void SetLocalUserKey(const char* key, const QString& value);

  bool mail_is_enabled_ = false;
  QString offerer_address_;
  Json::Value local_user_;
  Json::Value host_;
  QString sender_uid_;
  QString use_engine_os_;
  QString host_version_;
  bool running_as_admin_ = false;
  bool running_as_service_ = false;
  mutable std::mutex mutex_;
  std::string session_id_;
  std::string session_duration_;
};

// What the core's "init" message puts into the record, one accessor call at a time: the flags,
// the engine's facts, the session id and a copy of the whole message as the local user. A member
// of the wrong type reads as absent (its default).
void FillGlobalDataFromInit(NCGlobalData* data, const Json::Value& init);
