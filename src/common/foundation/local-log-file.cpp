/*
 * Writes log records to a private, dated file in a folder that OpenLogFolder has accepted. Open
 * removes this prefix's outdated files, creates the new one relative to the folder's descriptor
 * and stores its own descriptor in fd_; until that has succeeded, WriteLine returns false. The
 * mutex guards the descriptor, path and error, so threads may share one object.
 */
#include "common/foundation/local-log-file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "common/foundation/folders.h"
#include "common/foundation/log-folder.h"
#include "common/foundation/log-message.h"

namespace {

// RemoveOlderThan parses the same pattern back out of the names, so the two must change together
// or old files are no longer recognised.
constexpr char kNameFormat[] = "_%Y-%m-%d_%H-%M-%S.log";
constexpr char kStampFormat[] = "%Y/%m/%d %H:%M:%S";

std::string FormatLocal(std::time_t when, const char* format) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[64];
  return std::string(text, std::strftime(text, sizeof(text), format, &local));
}

// Removes "<prefix>_<time>.log" files of the folder dated before `cutoff`.
void RemoveOlderThan(int folderFd, const std::string& prefix, std::time_t cutoff) {
  // closedir closes the descriptor the listing was made from, so it gets a duplicate; folderFd is
  // still needed for unlinkat.
  const int listFd = dup(folderFd);
  if (listFd < 0) return;
  DIR* listing = fdopendir(listFd);
  if (listing == nullptr) {
    close(listFd);
    return;
  }
  const std::string head = prefix + "_";
  // Names are collected first and deleted after the listing, so the folder does not change while
  // it is being read.
  std::vector<std::string> old;
  while (dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.compare(0, head.size(), head) != 0) continue;
    std::tm local{};
    // With the prefix "app", "app_notes.log" passes the head test but fails here, and a dated name
    // ending in ".log.gz" fails the comparison below; both stay.
    const char* end = strptime(name.c_str() + head.size(), "%Y-%m-%d_%H-%M-%S", &local);
    if (end == nullptr || std::strcmp(end, ".log") != 0) continue;  // not one of ours
    // Lets mktime work out whether daylight saving time applied on that date.
    local.tm_isdst = -1;
    const std::time_t dated = mktime(&local);
    if (dated != static_cast<std::time_t>(-1) && dated < cutoff) old.push_back(name);
  }
  closedir(listing);
  for (const std::string& name : old) unlinkat(folderFd, name.c_str(), 0);
}

}  // namespace

LocalLogFile::~LocalLogFile() {
  // No lock is taken here, so no other thread may still be using the object.
  if (fd_ >= 0) close(fd_);
}

bool LocalLogFile::Open(const std::string& folder, const std::string& prefix, int maximumDays) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ >= 0 || folder.empty() || folder.front() != '/') return false;
  // The folder's place is never a link; root logs only in a root's place, else in its own.
  const LogFolder opened = OpenLogFolder(folder, true, true);
  const int folderFd = opened.fd;
  if (folderFd < 0) {
    error_ = errno != 0 ? errno : EACCES;
    return false;
  }
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  // Zero or fewer days keeps everything. The cast comes before the multiplication, since 30000
  // days are 2592000000 seconds, too many for a 32-bit int.
  if (maximumDays > 0) {
    RemoveOlderThan(folderFd, prefix, now - static_cast<std::time_t>(maximumDays) * 24 * 3600);
  }
  const std::string name = prefix + FormatLocal(now, kNameFormat);
  const int fd = OpenLogFileAt(folderFd, name, 0600);
  // Saved at once, because close may change errno.
  error_ = errno;
  close(folderFd);
  if (fd < 0) return false;
  struct stat info {};
  if (fstat(fd, &info) != 0 || info.st_uid != geteuid()) {
    close(fd);
    error_ = EPERM;
    return false;
  }
  error_ = 0;
  fd_ = fd;
  // OpenLogFolder may have chosen another folder than the one asked for, so the path is built from
  // its answer.
  path_ = opened.path + "/" + name;
  return true;
}

bool LocalLogFile::IsOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fd_ >= 0;
}

std::string LocalLogFile::Path() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return path_;
}

bool LocalLogFile::WriteLine(int severity, const std::string& text) {
  static const char* const kWords[] = {"sensitive", "verbose", "info", "warning", "error"};
  const char* word = severity >= kLogSensitive && severity <= kLogError ? kWords[severity] : "?";
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  // Built before the lock is taken, so other threads wait only for the write itself.
  const std::string line = FormatLocal(now, kStampFormat) + " | " + word + " | " + text + "\n";
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ < 0) return false;
  // O_APPEND: one write is one line, whole, even beside another writer of the same file.
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t wrote = write(fd_, line.data() + done, line.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a full disk; trying again could loop forever with the lock
    // held.
    if (wrote <= 0) {
      if (error_ == 0) error_ = wrote < 0 ? errno : ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

int LocalLogFile::Error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

std::string UserLogsFolder() {
  std::string folder;
  if (!GetFolderFilePath(kFolderLocalData, "Velnor", "", folder)) return {};
  return folder + "Logs/";
}
