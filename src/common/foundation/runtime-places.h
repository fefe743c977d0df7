#pragma once

#include <string>

// The fixed places through which the processes of one instance meet. Every instance is
// isolated by VELNOR_RUNTIME_DIR and VELNOR_SYSTEM_DATA_DIR; peers written by others (the
// stand-ins, tests) find the same files.

// $VELNOR_RUNTIME_DIR, else $XDG_RUNTIME_DIR/velnor, else /dev/shm/velnor-<uid>. Created 0700;
// empty (and logged) when it cannot be made or another user owns it.
std::string RuntimeDir();

// "Global\NAME" (system-level objects) becomes "Global-NAME": a file name of its own.
std::string RuntimeObjectName(const std::string& name);

std::string PipePath(const std::string& name);          // <runtime>/NAME
std::string SharedMemoryPath(const std::string& name);  // <runtime>/shm/NAME
std::string NamedEventPath(const std::string& name);    // <runtime>/event/NAME

// What a root service serves to users (the updater's pipe): $VELNOR_SYSTEM_RUNTIME_DIR, else
// /run/velnor. Root-owned 0755 (made by root); empty when missing or not root's alone.
std::string SystemRuntimeDir();
std::string SystemPipePath(const std::string& name);  // <system runtime>/NAME
// Where a client finds pipe NAME: a root service's socket in the system runtime folder when
// there is one, else <runtime>/NAME.
std::string ClientPipePath(const std::string& name);

// $VELNOR_SYSTEM_DATA_DIR; default /var/lib as root, else $XDG_STATE_HOME (~/.local/state).
std::string SystemDataDir();
