#pragma once

#include <string>

// A log folder held open: files are made, listed and removed relative to its descriptor, so a
// link planted at the folder's place or in it is never followed.
struct LogFolder {
  int fd = -1;       // owned by the caller; -1 when no folder could be opened
  std::string path;  // the folder actually opened, without a trailing "/"
  bool replaced = false;  // true when root's own logs folder stands in for the one asked for
};

// Opens `folder` (the working folder when empty) with O_NOFOLLOW|O_DIRECTORY. A root process
// writes only into a root's place (IsRootsPlace): any other folder gives root's logs folder
// instead, RootLogsFolder(), made when missing. For other users, `privateOnly` refuses a folder
// that is not theirs alone. `create` makes missing levels first (0700; for root only through a
// root's place).
LogFolder OpenLogFolder(const std::string& folder, bool privateOnly, bool create);

// True when the absolute folder is reached from "/" through no link and only through levels
// owned by root that nobody else can change (not writable by others, or sticky like /tmp), and
// the folder itself is root's alone. `create` makes its missing levels (0700) on the way.
bool IsRootsPlace(const std::string& folder, bool create = false);

// "<the program data folder>Logs" ($VELNOR_SYSTEM_DATA_DIR/Velnor/Logs); empty when the data
// folder cannot be resolved.
std::string RootLogsFolder();

// Opens `name` in the folder for appending, created `mode` when missing; never through a link,
// never a file that is not regular, and for root never a file of another owner or with a second
// name (a hard link). -1 on refusal.
int OpenLogFileAt(int folderFd, const std::string& name, int mode);
