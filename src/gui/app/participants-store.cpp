/*
 * Holds one record per uuid in an ordered map that threads can search by session token, host flag
 * or presenter flag. Update merges one JSON record into the map. Reset drops what was there and
 * merges the items of an array under a single lock, so no reader sees a half-filled list. Lookups
 * fill the caller's struct with copies.
 */
#include "gui/app/participants-store.h"

#include "common/foundation/json-checked.h"

namespace {

// The member as text; false (and empty) when absent or of a type without text (array, object).
bool MemberText(const Json::Value& object, const char* name, std::string* text) {
  text->clear();
  if (!object.isMember(name)) return false;
  return JsonToText(object[name], text);
}

bool MemberBool(const Json::Value& object, const char* name, bool* flag) {
  *flag = false;
  if (!object.isMember(name)) return false;
  return JsonToBool(object[name], flag);
}

}  // namespace

void ParticipantsStore::Update(const Json::Value& user) {
  std::lock_guard<std::mutex> lock(mutex_);
  ApplyRecord(user);
}

void ParticipantsStore::Reset(const Json::Value& users) {
  std::lock_guard<std::mutex> lock(mutex_);
  participants_.clear();
  // The map is already empty here, so input that is not an array leaves no participants.
  if (!users.isArray()) return;
  for (const Json::Value& user : users) ApplyRecord(user);
}

void ParticipantsStore::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  participants_.clear();
  localUuid_.clear();
}

void ParticipantsStore::SetLocalUuid(const std::string& uuid) {
  std::lock_guard<std::mutex> lock(mutex_);
  localUuid_ = uuid;
}

void ParticipantsStore::SetPresenter(const std::string& uuid, bool presenter) {
  if (uuid.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // An unknown uuid gets a new record here. Its session token is empty, so Presenters leaves it
  // out until Update supplies one.
  participants_[uuid].presenter = presenter;
}

bool ParticipantsStore::FindBySessionToken(const std::string& session_token,
                                           ParticipantInfo& out) const {
  // A record made by SetPresenter may still have no token, and an empty search must not match it.
  if (session_token.empty()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [uuid, participant] : participants_) {
    if (participant.session_token == session_token) {
      out = {participant.privileges, participant.color, participant.host};
      return true;
    }
  }
  return false;
}

bool ParticipantsStore::FindHost(ParticipantInfo& out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [uuid, participant] : participants_) {
    if (participant.host) {
      out = {participant.privileges, participant.color, participant.host};
      return true;
    }
  }
  return false;
}

std::vector<std::pair<std::string, std::string>> ParticipantsStore::Presenters() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::pair<std::string, std::string>> presenters;
  for (const auto& [uuid, participant] : participants_) {
    if (participant.presenter && !participant.host && !participant.session_token.empty() &&
        uuid != localUuid_) {
      presenters.emplace_back(participant.session_token, participant.name);
    }
  }
  return presenters;
}

bool ParticipantsStore::HasUserPrivileges(const std::string& privileges) {
  return privileges == "administrator" || privileges == "super_user" || privileges == "user";
}

void ParticipantsStore::ApplyRecord(const Json::Value& user) {
  // JsonCpp's isMember, used by the readers below, must not be called on an array or a plain
  // value.
  if (!user.isObject()) return;
  std::string uuid;
  MemberText(user, "uuid", &uuid);
  if (uuid.empty()) return;
  Participant& participant = participants_[uuid];
  // Token, privileges and colour are read straight into the record, so a missing member empties
  // them. The name and the two flags keep their old value instead: {"uuid": "u1", "presenter":
  // true} for a known u1 keeps its name and host flag but clears the three texts.
  MemberText(user, "session_token", &participant.session_token);
  MemberText(user, "privileges", &participant.privileges);
  MemberText(user, "color", &participant.color);
  bool flag = false;
  if (MemberBool(user, "host", &flag)) participant.host = flag;
  std::string name;
  if (MemberText(user, "name", &name)) participant.name = name;
  if (MemberBool(user, "presenter", &flag)) participant.presenter = flag;
}
