/*
 * Follows the messages to velnor-gui and keeps from them the participants, the session id and the
 * captions state, all under one mutex, for List and EndMessages to answer from. EndMessages only
 * builds messages and leaves the state as it is; the state changes when such messages are given to
 * Note.
 */
#include "session-users.h"

#include <string>

namespace {

// A member that is missing or not a string reads as empty, which no kept user has as its token, so
// a removal or rename without a token touches nobody.
std::string Text(const Json::Value& message, const char* name) {
  const Json::Value& value = message[name];
  return value.isString() ? value.asString() : std::string();
}

// The users whose token `drop` is false for, in their order.
template <typename Drop>
Json::Value Without(const Json::Value& users, Drop drop) {
  Json::Value kept(Json::arrayValue);
  for (const Json::Value& user : users) {
    if (!drop(Text(user, "session_token"))) kept.append(user);
  }
  return kept;
}

}  // namespace

void SessionUsers::Note(const Json::Value& message) {
  if (!message.isObject()) return;
  const std::string type = Text(message, "type");
  std::lock_guard<std::mutex> lock(mutex_);
  if (type == "add_remote_user") {
    const std::string token = Text(message, "session_token");
    // velnor-gui refuses a description without a token; the core has none such.
    if (token.empty()) return;
    Json::Value user = message;
    user.removeMember("type");
    // A known token is replaced in its place, so the list keeps its order and holds each token
    // once.
    for (Json::Value& known : users_) {
      if (Text(known, "session_token") == token) {
        known = user;
        return;
      }
    }
    users_.append(user);
  } else if (type == "remove_remote_user") {
    const std::string token = Text(message, "session_token");
    users_ = Without(users_, [&](const std::string& known) { return known == token; });
  } else if (type == "remove_all_remote_users") {
    users_ = Json::Value(Json::arrayValue);
  } else if (type == "remove_all_remote_users_except_local_user") {
    users_ = Without(users_, [](const std::string& known) { return known != "0"; });
  } else if (type == "session_id") {
    sessionId_ = Text(message, "session_id");
  } else if (type == "captions_state") {
    const Json::Value& ended = message["ended"];
    // "ended" wins over "enabled". "enabled": false alone leaves the flag set, as captions have
    // still been on since the last end.
    if (ended.isBool() && ended.asBool()) {
      captionsOn_ = false;
    } else if (message["enabled"].isBool() && message["enabled"].asBool()) {
      captionsOn_ = true;
    }
  } else if (type == "change_name" || type == "change_privileges") {
    const std::string token = Text(message, "from");
    // A rename brings the new name in "to", while new privileges come under the member's own name.
    const char* member = type == "change_name" ? "username" : "privileges";
    const Json::Value& value = message[type == "change_name" ? "to" : "privileges"];
    if (!value.isString()) return;
    for (Json::Value& known : users_) {
      if (Text(known, "session_token") == token) known[member] = value;
    }
  }
}

Json::Value SessionUsers::List() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return users_;
}

std::vector<Json::Value> SessionUsers::EndMessages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Json::Value> messages;
  // The reference points into the vector and holds only until the next call of say adds a message.
  const auto say = [&](const char* type) -> Json::Value& {
    Json::Value message(Json::objectValue);
    message["type"] = type;
    return messages.emplace_back(std::move(message));
  };
  if (!users_.empty()) say("remove_all_remote_users");
  if (!sessionId_.empty()) say("session_id")["session_id"] = "";
  // Once hosting has ended: velnor-gui's transcript page then comes up over the tab the end
  // returned to, instead of being covered by it.
  if (captionsOn_) {
    Json::Value& captions = say("captions_state");
    captions["enabled"] = false;
    captions["ended"] = true;
  }
  return messages;
}
