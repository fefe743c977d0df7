#pragma once

#include <mutex>
#include <string>

// A process's own log file for records that have nowhere else to go:
// "<folder><prefix>_%Y-%m-%d_%H-%M-%S.log", one line per record,
// "%Y/%m/%d %H:%M:%S | <severity word> | <text>". The folder must belong to the running user
// and be writable by nobody else, and is never reached through a link at its place; the file is
// created private (0600) and never followed through a symlink. Root logs only in a root's place:
// another folder gives root's own logs folder instead (OpenLogFolder).
class LocalLogFile {
 public:
  LocalLogFile() = default;
  ~LocalLogFile();
  LocalLogFile(const LocalLogFile&) = delete;
  LocalLogFile& operator=(const LocalLogFile&) = delete;

  // Creates the folder's missing levels (0700), opens a new file named with the local time
  // and removes this prefix's files older than `maximumDays` days. False (nothing open) when
  // the folder is refused or the file cannot be made.
  bool Open(const std::string& folder, const std::string& prefix, int maximumDays);
  bool IsOpen() const;
  std::string Path() const;
  // One line in one write; false when the file is not open or the write failed.
  bool WriteLine(int severity, const std::string& text);
  // Why the last Open failed, or why the first write that failed did (an errno), 0 for none: a
  // file named to the user must not be an empty one that quietly lost every line.
  int Error() const;

 private:
  mutable std::mutex mutex_;
  int fd_ = -1;
  std::string path_;
  int error_ = 0;
};

// The user's logs folder: the local data folder "Velnor" followed by "Logs/"; empty when it
// cannot be resolved.
std::string UserLogsFolder();
