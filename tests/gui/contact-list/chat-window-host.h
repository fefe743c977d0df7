#pragma once

// The private chat window reached through the real contact list, in a host process of its own
// wired to the real pipes as the main window wires the list: the core's "message_contact" and
// "message_chat_contact" (Application pipe) go to the list, its actions to
// UiOutputController::ContactMessage (Service pipe). The list asks the core for its contacts;
// once the contact's row shows, the host opens the conversation from the row's chat button.
// The host writes what the window and the row show into a JSON file whenever it changes, for
// the test to wait on.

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
