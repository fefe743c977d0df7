#pragma once

// Which application a window or process belongs to, what it is called, where its executable
// lies and what its icon looks like, and which top-level windows are ordinary application
// windows or parts of the desktop shell. An application is known by the lower-cased file name
// of its executable, so every process and window of one program maps to the same id.
// Every function may be called from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QImage>

struct ApplicationRecord {
  std::string id;    // the executable's file name, lower-cased
  std::string name;  // the desktop entry's Name, else the file name
  bool operator==(const ApplicationRecord& other) const {
    return id == other.id && name == other.name;
  }
};

// Never fails: the id and name of the executable at `path`.
ApplicationRecord ApplicationFromPath(const std::string& path);
// True, with the record, when `path` is an executable file.
bool ApplicationFromExecutablePath(const std::string& path, ApplicationRecord* record);
// False when the process is gone or its executable cannot be read.
bool ApplicationOfProcess(uint32_t pid, ApplicationRecord* record);
// The application id of a process; empty when it cannot be inspected. Answers are kept for
// about two seconds, failures included, so a busy caller does not read /proc every time.
std::string ApplicationIdOfProcess(uint32_t pid);
// The application id of a window's process (its _NET_WM_PID, else the X server's idea of the
// client's process); empty when there is none.
std::string ApplicationIdOfWindow(int64_t window);
// The process of a window, as above; 0 when unknown.
uint32_t ProcessOfWindow(int64_t window);
// One record per application owning an ordinary application window (this process left out),
// sorted by name byte-wise.
std::vector<ApplicationRecord> ListApplicationsWithWindows();
// Desktop entries first, then PATH; empty when none is found.
std::string ExecutablePathOfApplication(const ApplicationRecord& record);
// The executable of a running process of that application; empty when none runs.
std::string RunningExecutablePath(const ApplicationRecord& record);
bool ApplicationHasExecutable(const ApplicationRecord& record);
// The desktop entry's icon, else a running window's own icon, else the theme's generic program
// icon, at `size` pixels; null when there is none at all.
QImage ApplicationIcon(const ApplicationRecord& record, int size);
// Viewable, not transient, of type normal (or none), not skipping the taskbar, titled and on
// the current desktop: what a task switcher would show.
bool IsAltTabWindow(int64_t window);
// The root, the desktop and the panels.
bool IsShellWindow(int64_t window);

// The process-id cache behind ApplicationIdOfProcess, for callers that keep ids themselves.
std::optional<std::string> CachedApplicationId(uint32_t pid);
void CacheApplicationId(uint32_t pid, const std::string& id);
void DropApplicationIdCache();
