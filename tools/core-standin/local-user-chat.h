#pragma once

#include <functional>
#include <mutex>
#include <string>

#include <json/value.h>

// The local user's own chat as the core plays it back: each message and each file that the user
// sends from the main window comes back to velnor-gui as the session's, from the session token
// "0". velnor-gui shows only senders it knows, so the local user (connection type "local", which
// the participants list leaves out) is announced first when velnor-gui has not been told of it.
class LocalUserChat {
 public:
  using Post = std::function<void(const Json::Value& message)>;
  using Users = std::function<Json::Value()>;  // the users velnor-gui was told of

  LocalUserChat(Post post, Users users) : post_(std::move(post)), users_(std::move(users)) {}

  // A command of velnor-gui on the Service pipe; those of no chat change nothing but the local
  // user's name ("change_name" for the token "0").
  void OnServiceCommand(const Json::Value& command);

 private:
  void AnnounceUnlessKnown();
  void EchoMessage(const Json::Value& command);
  void EchoFiles(const Json::Value& list);

  Post post_;
  Users users_;
  std::mutex mutex_;  // commands arrive on the pipe's client threads
  std::string name_;
  unsigned filesSent_ = 0;
};
