/*
 * Keeps one record for the process behind a single mutex, and fills it from the "init" message.
 * Each public accessor locks for one copy or assignment; those for single keys of the local user
 * lock inside LocalUserKey and SetLocalUserKey. FillGlobalDataFromInit goes through the public
 * setters, so each field changes whole but the record does not change as one step.
 */
#include "gui/app/nc-global-data.h"

#include "common/foundation/json-checked.h"
#include "common/foundation/log-message.h"

namespace {

using Lock = std::lock_guard<std::mutex>;

}  // namespace

NCGlobalData* NCGlobalData::Instance() {
  static NCGlobalData* instance = nullptr;
  // Neither the test nor the assignment takes a lock, as the mutex belongs to the object being
  // created. This is why the first call is left to the main thread.
  if (!instance) instance = new NCGlobalData();
  return instance;
}

NCGlobalData::NCGlobalData() { VLOG(kLogVerbose) << "NCGlobalData: create"; }

NCGlobalData::~NCGlobalData() { VLOG(kLogVerbose) << "NCGlobalData: destroy"; }

Json::Value NCGlobalData::LocalUser() const {
  Lock lock(mutex_);
  // The copy is made before the lock is released. A returned reference would be used after the
  // unlock, while another thread might be assigning.
  return local_user_;
}

void NCGlobalData::SetLocalUser(const Json::Value& user) {
  Lock lock(mutex_);
  // Replaces the whole record, including keys set one by one before.
  local_user_ = user;
}

// The getters that call this must not lock mutex_ themselves: std::mutex is not recursive, and the
// same thread may not lock it twice.
QString NCGlobalData::LocalUserKey(const char* key) const {
  Lock lock(mutex_);
  JsonFields fields(local_user_);
  return QString::fromStdString(fields.String(key, JsonPresence::kOptional));
}

// The key changes in place under one lock, so two threads setting different keys do not undo each
// other, as they could with LocalUser() followed by SetLocalUser().
void NCGlobalData::SetLocalUserKey(const char* key, const QString& value) {
  Lock lock(mutex_);
  // A record that was never filled (or filled with something else) becomes an object.
  if (!local_user_.isObject()) local_user_ = Json::Value(Json::objectValue);
  // Adds the key when it is missing and replaces it otherwise. The text is stored as UTF-8, which
  // LocalUserKey turns back into a QString.
  local_user_[key] = value.toStdString();
}

// Each key here has to be spelled as in its setter below, or a stored value would read back as
// empty.
QString NCGlobalData::SessionToken() const { return LocalUserKey("session_token"); }
QString NCGlobalData::Privileges() const { return LocalUserKey("privileges"); }
QString NCGlobalData::Color() const { return LocalUserKey("color"); }

// These setters write into the local user's object only, so a later SetLocalUser, such as the one
// ending FillGlobalDataFromInit, discards their values.
void NCGlobalData::SetUserName(const QString& value) { SetLocalUserKey("username", value); }
void NCGlobalData::SetSessionToken(const QString& value) { SetLocalUserKey("session_token", value); }
void NCGlobalData::SetPrivateSessionToken(const QString& value) {
  SetLocalUserKey("private_session_token", value);
}
void NCGlobalData::SetConnectionType(const QString& value) {
  SetLocalUserKey("connection_type", value);
}
void NCGlobalData::SetAudioInputState(const QString& value) {
  SetLocalUserKey("audio_input_state", value);
}
void NCGlobalData::SetWebcamState(const QString& value) { SetLocalUserKey("webcam_state", value); }
void NCGlobalData::SetColor(const QString& value) { SetLocalUserKey("color", value); }
void NCGlobalData::SetInputMode(const QString& value) { SetLocalUserKey("input_mode", value); }
void NCGlobalData::SetContactEmail(const QString& value) { SetLocalUserKey("contact_email", value); }
void NCGlobalData::SetPrivileges(const QString& value) { SetLocalUserKey("privileges", value); }

Json::Value NCGlobalData::Host() const {
  Lock lock(mutex_);
  return host_;
}

void NCGlobalData::SetHost(const Json::Value& host) {
  Lock lock(mutex_);
  // Replaces the whole host; keys missing from the new value are gone.
  host_ = host;
}

void NCGlobalData::SetMailIsEnabled(bool enabled) {
  Lock lock(mutex_);
  mail_is_enabled_ = enabled;
}

void NCGlobalData::SetOffererAddress(const QString& address) {
  Lock lock(mutex_);
  offerer_address_ = address;
}

void NCGlobalData::SetSenderUid(const QString& uid) {
  Lock lock(mutex_);
  sender_uid_ = uid;
}

void NCGlobalData::SetHostVersion(const QString& version) {
  Lock lock(mutex_);
  host_version_ = version;
}

void NCGlobalData::SetRunningAsAdmin(bool admin) {
  Lock lock(mutex_);
  running_as_admin_ = admin;
}

QString NCGlobalData::UseEngineOs() const {
  Lock lock(mutex_);
  return use_engine_os_;
}

void NCGlobalData::SetUseEngineOs(const QString& os) {
  Lock lock(mutex_);
  use_engine_os_ = os;
}

bool NCGlobalData::RunningAsService() const {
  Lock lock(mutex_);
  return running_as_service_;
}

void NCGlobalData::SetRunningAsService(bool service) {
  Lock lock(mutex_);
  running_as_service_ = service;
}

std::string NCGlobalData::SessionId() const {
  Lock lock(mutex_);
  return session_id_;
}

void NCGlobalData::SetSessionId(const std::string& id) {
  Lock lock(mutex_);
  session_id_ = id;
}

std::string NCGlobalData::SessionDuration() const {
  Lock lock(mutex_);
  return session_duration_;
}

void NCGlobalData::SetSessionDuration(const std::string& duration) {
  Lock lock(mutex_);
  session_duration_ = duration;
}

bool NCGlobalData::MailIsEnabled() const {
  Lock lock(mutex_);
  return mail_is_enabled_;
}

QString NCGlobalData::OffererAddress() const {
  Lock lock(mutex_);
  return offerer_address_;
}

QString NCGlobalData::SenderUid() const {
  Lock lock(mutex_);
  return sender_uid_;
}

QString NCGlobalData::HostVersion() const {
  Lock lock(mutex_);
  return host_version_;
}

bool NCGlobalData::RunningAsAdmin() const {
  Lock lock(mutex_);
  return running_as_admin_;
}

// The lock is taken anew for each setter, so a reader on another thread can see the new flags next
// to the old local user. The host, the sender uid and the session duration are not touched and
// keep their values if "init" is applied again.
void FillGlobalDataFromInit(NCGlobalData* data, const Json::Value& init) {
  // Each member is read on its own: one of the wrong type falls back alone.
  const auto flag = [&init](const char* name) {
    JsonFields fields(init);
    return fields.Bool(name, JsonPresence::kOptional, false);
  };
  const auto text = [&init](const char* name) {
    JsonFields fields(init);
    return fields.Text(name, JsonPresence::kOptional);
  };
  data->SetMailIsEnabled(flag("mail_is_enabled"));
  data->SetOffererAddress(QString::fromStdString(text("offerer_address")));
  data->SetUseEngineOs(QString::fromStdString(text("use_engine_os")));
  JsonFields fields(init);
  JsonFields headers(fields.Object("headers", JsonPresence::kOptional));
  // The version sits one level down, in "headers"; without a usable one there, the host version
  // becomes 2.1.6.
  data->SetHostVersion(
      QString::fromStdString(headers.Text("VN_VERSION", JsonPresence::kOptional, "2.1.6")));
  data->SetRunningAsAdmin(flag("running_as_admin"));
  data->SetRunningAsService(flag("running_as_service"));
  data->SetSessionId(text("session_id"));
  // The whole message is stored, so SessionToken(), Privileges() and Color() answer from its
  // top-level keys. The fields set above are copies: changing one later leaves the local user as
  // it was.
  data->SetLocalUser(init);
}
