#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include <json/value.h>

// One participant of the session as the core announces it (`add_remote_user`).
struct Participant {
  QString token;  // "session_token"
  QString name;   // "username"
  QString email;
  QString colour;  // "color"
  QString privileges;
  bool inputToken = false;  // "inputToken"
  bool presenter = false;
  bool host = false;
  QString connectionType;  // "connection_type"
  QString userAgent;       // "user_agent"; "native" when absent

  // Members read as text only when they are text; a member of another type reads as absent.
  static Participant FromDescription(const Json::Value& description);
  bool Spectator() const { return privileges == QLatin1String("spectator"); }
  // A local connection has a pointer but no row in the session's list.
  bool Local() const { return connectionType == QLatin1String("local"); }
  // Joined from a browser or another program than ours.
  bool Guest() const { return userAgent != QLatin1String("native"); }
};

// The session's participants. Two moments of one roster: the input pipe admits a participant as
// soon as the core announces it (the core's next input event must find it, before the windows
// hear of the join), and the windows see the participants whose joins the main thread handled.
// The admitted privileges are taken under a lock from any thread; the rest is main thread only.
class ParticipantsRoster {
 public:
  // The local user's session token.
  static constexpr const char* kLocalToken = "0";

  // ---- Joined participants (main thread) ----
  // Keeps a new participant with its description; false for one without a token or already in.
  bool Join(const Json::Value& description);
  // Takes a participant out; its description, or null when it was not in.
  Json::Value Leave(const QString& token);
  // False for a participant not in.
  bool Rename(const QString& token, const QString& name);
  bool ChangePrivileges(const QString& token, const QString& privileges);
  void Clear();

  bool Contains(const QString& token) const { return Find(token) != nullptr; }
  const Participant* Find(const QString& token) const;
  // The description the participant joined with, its renames and privileges applied; null when
  // not in.
  Json::Value Description(const QString& token) const;
  // The descriptions in the order of the joins.
  Json::Value Descriptions() const;
  std::vector<Participant> Participants() const;
  size_t Size() const { return joined_.size(); }
  // The participants the session's list shows: neither the local user nor a local connection.
  int ShownCount() const;
  // Tells the presence the number of shown participants.
  void PublishCount() const;

  // ---- Admission (any thread) ----
  // The core's word on a participant's privileges; a new announcement replaces it.
  void Admit(const Json::Value& description);
  // Only an admitted participant's privileges change; a change admits nobody.
  void ChangeAdmittedPrivileges(const std::string& token, const std::string& privileges);
  void Revoke(const std::string& token);
  void RevokeAll();
  std::optional<std::string> AdmittedPrivileges(const std::string& token) const;

 private:
  struct Entry {
    Participant participant;
    Json::Value description;
  };
  Entry* FindEntry(const QString& token);

  std::vector<Entry> joined_;
  mutable std::mutex admittedMutex_;
  std::map<std::string, std::string> admitted_;  // privileges by session token
};
