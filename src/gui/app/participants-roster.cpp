/*
 * Keeps two separate records of who takes part in a session. Join fills an ordered list that pairs
 * the parsed participant with the JSON it came from, and Leave, Rename and ChangePrivileges edit
 * that list without a lock. Admit and its companions keep a map from token to privileges behind
 * admittedMutex_. Neither side updates the other, so a change of privileges or a departure has to
 * be applied to both for them to agree.
 */
#include "gui/app/participants-roster.h"

#include "common/foundation/json-read.h"
#include "gui/app/presence-state.h"

Participant Participant::FromDescription(const Json::Value& description) {
  const JsonMembers members(description);
  Participant participant;
  participant.token = members.QStringOf("session_token");
  participant.name = members.QStringOf("username");
  participant.email = members.QStringOf("email");
  participant.colour = members.QStringOf("color");
  participant.privileges = members.QStringOf("privileges");
  participant.inputToken = members.Bool("inputToken", false);
  participant.presenter = members.Bool("presenter", false);
  participant.host = members.Bool("host", false);
  participant.connectionType = members.QStringOf("connection_type");
  participant.userAgent = members.QStringOf("user_agent", QStringLiteral("native"));
  return participant;
}

// The other calls look entries up by token, so a second join with the same token is refused and
// the first entry stays as it was.
bool ParticipantsRoster::Join(const Json::Value& description) {
  Participant participant = Participant::FromDescription(description);
  if (participant.token.isEmpty() || Contains(participant.token)) return false;
  joined_.push_back({std::move(participant), description});
  return true;
}

Json::Value ParticipantsRoster::Leave(const QString& token) {
  for (auto it = joined_.begin(); it != joined_.end(); ++it) {
    if (it->participant.token != token) continue;
    // Copied out before the erase, which destroys the entry.
    Json::Value description = it->description;
    joined_.erase(it);
    return description;
  }
  return Json::Value();
}

bool ParticipantsRoster::Rename(const QString& token, const QString& name) {
  Entry* entry = FindEntry(token);
  if (!entry) return false;
  // The parsed name and the JSON member change together, so Find and Description keep giving the
  // same answer.
  entry->participant.name = name;
  entry->description["username"] = name.toStdString();
  return true;
}

bool ParticipantsRoster::ChangePrivileges(const QString& token, const QString& privileges) {
  Entry* entry = FindEntry(token);
  if (!entry) return false;
  entry->participant.privileges = privileges;
  entry->description["privileges"] = privileges.toStdString();
  return true;
}

void ParticipantsRoster::Clear() {
  joined_.clear();
}

ParticipantsRoster::Entry* ParticipantsRoster::FindEntry(const QString& token) {
  for (Entry& entry : joined_) {
    if (entry.participant.token == token) return &entry;
  }
  return nullptr;
}

// The pointer goes into joined_, so a later Join, Leave or Clear can leave it dangling. Copy
// whatever must outlive them.
const Participant* ParticipantsRoster::Find(const QString& token) const {
  for (const Entry& entry : joined_) {
    if (entry.participant.token == token) return &entry.participant;
  }
  return nullptr;
}

Json::Value ParticipantsRoster::Description(const QString& token) const {
  for (const Entry& entry : joined_) {
    if (entry.participant.token == token) return entry.description;
  }
  return Json::Value();
}

Json::Value ParticipantsRoster::Descriptions() const {
  Json::Value descriptions(Json::arrayValue);
  for (const Entry& entry : joined_) descriptions.append(entry.description);
  return descriptions;
}

std::vector<Participant> ParticipantsRoster::Participants() const {
  std::vector<Participant> participants;
  participants.reserve(joined_.size());
  for (const Entry& entry : joined_) participants.push_back(entry.participant);
  return participants;
}

// With tokens "0", "a" and "b", where "b" has the connection type "local", the count is 1.
int ParticipantsRoster::ShownCount() const {
  int count = 0;
  for (const Entry& entry : joined_) {
    if (!entry.participant.Local() && entry.participant.token != QLatin1String(kLocalToken)) {
      ++count;
    }
  }
  return count;
}

// Join, Leave and Clear do not call this, so the caller publishes once it has finished changing
// the list.
void ParticipantsRoster::PublishCount() const {
  PresenceState::Instance()->SetUsersCount(ShownCount());
}

void ParticipantsRoster::Admit(const Json::Value& description) {
  const JsonMembers members(description);
  const std::string token = members.Text("session_token", "");
  if (token.empty()) return;
  std::lock_guard<std::mutex> lock(admittedMutex_);
  // A description without privileges still admits its token, with an empty text.
  // AdmittedPrivileges then returns that empty text, which differs from the nullopt of a token
  // that was not admitted.
  admitted_[token] = members.Text("privileges", "");
}

void ParticipantsRoster::ChangeAdmittedPrivileges(const std::string& token,
                                                  const std::string& privileges) {
  std::lock_guard<std::mutex> lock(admittedMutex_);
  const auto it = admitted_.find(token);
  if (it != admitted_.end()) it->second = privileges;
}

void ParticipantsRoster::Revoke(const std::string& token) {
  std::lock_guard<std::mutex> lock(admittedMutex_);
  admitted_.erase(token);
}

void ParticipantsRoster::RevokeAll() {
  std::lock_guard<std::mutex> lock(admittedMutex_);
  admitted_.clear();
}

std::optional<std::string> ParticipantsRoster::AdmittedPrivileges(const std::string& token) const {
  std::lock_guard<std::mutex> lock(admittedMutex_);
  const auto it = admitted_.find(token);
  if (it == admitted_.end()) return std::nullopt;
  return it->second;
}
