/*
 * Turns the local user's chat commands into the messages the GUI gets from a session.
 * OnServiceCommand chooses by type and holds the mutex throughout, which guards the name and the
 * file counter. The callbacks users_ and post_ therefore run with it held and must not call back
 * into OnServiceCommand on the same thread.
 */
#include "local-user-chat.h"

#include <cstring>

#include "common/foundation/log-message.h"

namespace {

constexpr const char kLocalToken[] = "0";

// Gives an empty string for a non-object, a missing member or one that is not a text, so callers
// can compare without checking first.
std::string Text(const Json::Value& object, const char* name) {
  const Json::Value* value = object.isObject() ? object.find(name, name + std::strlen(name)) : nullptr;
  return value && value->isString() ? value->asString() : std::string();
}

}  // namespace

void LocalUserChat::OnServiceCommand(const Json::Value& command) {
  const std::string type = Text(command, "type");
  const Json::Value& data = command.isObject() ? command["data"] : Json::Value::nullSingleton();
  std::lock_guard<std::mutex> lock(mutex_);
  if (type == "execute_host_command_on_peer" && Text(data, "command") == "change_name" &&
      Text(data, "session_token") == kLocalToken) {
    name_ = Text(data, "new_username");
  } else if (type == "send_local_user_chat_message") {
    EchoMessage(command);
  } else if (type == "send_local_user_chat_files" && Text(data, "type") == "list_files") {
    EchoFiles(data["array"]);
  }
}

void LocalUserChat::AnnounceUnlessKnown() {
  // The users are asked for at each call and nothing is remembered here, so the local user is
  // announced again if the list no longer has the token.
  for (const Json::Value& user : users_()) {
    if (Text(user, "session_token") == kLocalToken) return;
  }
  Json::Value user(Json::objectValue);
  user["type"] = "add_remote_user";
  user["session_token"] = kLocalToken;
  user["username"] = name_;
  user["email"] = "";
  user["color"] = "#3366ff";
  user["privileges"] = "administrator";
  user["inputToken"] = false;
  user["connection_type"] = "local";
  post_(user);
}

void LocalUserChat::EchoMessage(const Json::Value& command) {
  if (!command["data"].isString()) {
    VLOG(kLogWarning) << "LocalUserChat: a chat message without a text \"data\" is not sent back";
    return;
  }
  AnnounceUnlessKnown();
  Json::Value message(Json::objectValue);
  message["type"] = "chat_message";
  message["session_token"] = kLocalToken;
  message["data"] = command["data"];
  message["code_block"] = command["code_block"].isBool() && command["code_block"].asBool();
  post_(message);
}

void LocalUserChat::EchoFiles(const Json::Value& list) {
  if (!list.isArray()) return;
  for (const Json::Value& entry : list) {
    if (!entry.isObject()) continue;
    // Announced inside the loop, so a list without a single object in it announces nobody.
    AnnounceUnlessKnown();
    // The core names the host's files; every key begins with "id".
    Json::Value file = entry;
    // The entry's other members are kept; only the type and key are set here. The counter runs on
    // across commands: two files and then one more get id0-file-1, id0-file-2 and id0-file-3.
    file["type"] = "downloadable_file";
    file["key"] = "id0-file-" + std::to_string(++filesSent_);
    Json::Value message(Json::objectValue);
    message["type"] = "chat_file";
    message["session_token"] = kLocalToken;
    message["data"] = file;
    post_(message);
  }
}
