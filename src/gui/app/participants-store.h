#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

// The session's participants by uuid, shared between threads: their session token, name,
// presenter and host flags, privileges and colour, with the uuid of the local user. Every
// operation takes the one lock for its whole length and hands out copies.
class ParticipantsStore {
 public:
  struct Participant {
    std::string session_token;
    std::string name;
    bool presenter = false;
    std::string privileges;
    std::string color;
    bool host = false;
  };
  struct ParticipantInfo {
    std::string privileges;
    std::string color;
    bool host = false;
  };

  // Applies one participant record {"uuid", "session_token", "name", "presenter",
  // "privileges", "color", "host"}. A member of a type that cannot be read as the field's reads
  // as absent.
  void Update(const Json::Value& user);
  // Empties the registry (the local uuid stays) and applies each record of an array.
  void Reset(const Json::Value& users);
  // Empties the registry and the local uuid.
  void Clear();
  void SetLocalUuid(const std::string& uuid);
  void SetPresenter(const std::string& uuid, bool presenter);

  bool FindBySessionToken(const std::string& session_token, ParticipantInfo& out) const;
  bool FindHost(ParticipantInfo& out) const;
  // (session token, name) of the presenters other than the host and the local user, by uuid.
  std::vector<std::pair<std::string, std::string>> Presenters() const;
  static bool HasUserPrivileges(const std::string& privileges);

 private:
  // The lock is held by the caller.
  void ApplyRecord(const Json::Value& user);

  mutable std::mutex mutex_;
  std::map<std::string, Participant> participants_;
  std::string localUuid_;
};
