#pragma once

#include <string>

#include "common/foundation/system-reports.h"

class X11Connection;

// The display server's part of the system reports: velnor-gui reads these here and hands them to
// GetMonitorsReport and GetSystemInfoJson.

// Each RandR monitor as an attached display device named after the monitor, described by its
// outputs, in desktop coordinates (the primary monitor's top-left is (0, 0)).
MonitorFacts ReadMonitorFacts(X11Connection& x);
// The active keyboard layout's name (the layout of _XKB_RULES_NAMES), or "error".
std::string ReadKeyboardLayoutName(X11Connection& x);

// Both from the process-wide connection; without a reachable server: no monitors and "error".
DisplayFacts ReadDisplayFacts();
