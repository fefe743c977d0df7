#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/foundation/process-launch.h"

// The user of the machine's active console session, and starting programs for them: how a
// velnor-gui started by a system service hands the interface back to the person at the screen.

struct ConsoleSessionUser {
  ProcessUser account;  // uid, primary group and supplementary groups
  // The user's own environment ("NAME=value"), not the starter's.
  std::vector<std::string> environment;
};

// The user of the active session on seat0 (logind), with their login environment. Only a root
// process may start programs as another user, so any other caller gets nothing, as does a
// machine without logind or without an active session.
std::optional<ConsoleSessionUser> FindConsoleSessionUser();

using ConsoleUserLookup = std::function<std::optional<ConsoleSessionUser>()>;

// Starts argv[0] (an absolute path) with the arguments argv[1...] in a session of its own, in
// our working folder, keeping our standard streams and none of our other descriptors; nobody
// waits for it. With `user`, it runs as that user (their groups, group and uid) in their
// environment; otherwise in ours. True only once the program itself runs (exec succeeded);
// otherwise `*error` holds the errno of the step that failed.
bool StartDetachedProcess(const std::vector<std::string>& argv, const ConsoleSessionUser* user,
                          int* error);
