#pragma once

// The private chat window hosted in a process of its own, wired to the real pipes as the contact
// list and the main window will wire it: the core's "message_chat_contact" events (Application
// pipe) go to the one window, its actions to UiOutputController::ContactMessage (Service pipe).
// The host writes what the window shows into a JSON file whenever it changes, for the test to
// wait on.

#include <string>
#include <vector>

#include <json/value.h>

namespace chatwindowtest {

struct HostOptions {
  std::string ownEmail = "me@example.com";
  std::string ownName = "Me";
  std::string ownUid = "uid-me";
  std::string contactEmail = "ann@example.com";
  std::string contactName = "Ann";
  std::string contactUid = "uid-ann";
  std::string presence = "Offline";
  int retryMs = 300;
  std::string stateFile;
};

std::vector<std::string> HostArguments(const HostOptions& options);

// The conversation key of two uids: the smaller one first.
std::string ConversationKey(const std::string& a, const std::string& b);

}  // namespace chatwindowtest
