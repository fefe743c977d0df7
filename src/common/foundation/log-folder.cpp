#include "common/foundation/log-folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/foundation/folders.h"

namespace {

std::string WithoutTrailingSlashes(std::string path) {
  // "link/" would follow the link despite O_NOFOLLOW.
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path.empty() ? "." : path;
}

// Nobody but the running user can put a file or a link into it.
bool IsPrivateToUs(const struct stat& info) {
  return info.st_uid == geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int OpenFolder(const std::string& path) {
  return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void MakeMissingLevels(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
       slash = folder.find('/', slash + 1)) {
    mkdir(folder.substr(0, slash).c_str(), 0700);
  }
  mkdir(folder.c_str(), 0700);
}

bool IsRootsLevel(const struct stat& info, bool last) {
  if (info.st_uid != 0) return false;
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
  return !last && (info.st_mode & S_ISVTX) != 0;
}

// The walk of IsRootsPlace, from "/" level by level; `create` makes missing levels 0700 with
// mkdirat under the level above. The folder's descriptor, or -1 (with `missing` set when a
// level does not exist, as against one that is a link or not root's).
int OpenRootsFolder(const std::string& folder, bool create, bool* missing = nullptr) {
  if (folder.empty() || folder.front() != '/') return -1;
  int fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0 || !IsRootsLevel(info, folder == "/")) {
    if (fd >= 0) close(fd);
    return -1;
  }
  std::size_t start = 1;
  while (fd >= 0 && start < folder.size()) {
    std::size_t end = folder.find('/', start);
    if (end == std::string::npos) end = folder.size();
    const std::string name = folder.substr(start, end - start);
    const bool last = folder.find_first_not_of('/', end) == std::string::npos;
    start = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      close(fd);
      return -1;
    }
    if (create) mkdirat(fd, name.c_str(), 0700);
    const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && missing) *missing = true;
    close(fd);
    fd = next;
    if (fd >= 0 && (fstat(fd, &info) != 0 || !IsRootsLevel(info, last))) {
      close(fd);
      fd = -1;
    }
  }
  return fd;
}

}  // namespace

bool IsRootsPlace(const std::string& folder, bool create) {
  const int fd = OpenRootsFolder(folder, create);
  if (fd < 0) return false;
  close(fd);
  return true;
}

std::string RootLogsFolder() {
  std::string folder;
  if (!GetFolderFilePath(kFolderCommonData, "Velnor", "", folder)) return {};
  return folder + "Logs";
}

LogFolder OpenLogFolder(const std::string& folder, bool privateOnly, bool create) {
  LogFolder result;
  result.path = WithoutTrailingSlashes(folder);
  if (geteuid() == 0) {
    // Root never writes through another user's folder, nor below one: its logs then go to a
    // place of its own.
    char* absolute = realpath(result.path.c_str(), nullptr);
    const bool relative = result.path.front() != '/';
    bool missing = relative && !absolute;
    result.fd = OpenRootsFolder(relative && absolute ? absolute : result.path, create, &missing);
    free(absolute);
    // A folder that is not there is a failure as for anyone; only another's folder is replaced.
    if (result.fd >= 0 || missing) return result;
    const std::string own = RootLogsFolder();
    result.fd = OpenRootsFolder(own, true);
    if (result.fd < 0) return result;
    result.path = own;
    result.replaced = true;
    return result;
  }
  if (create && result.path.front() == '/') MakeMissingLevels(result.path);
  result.fd = OpenFolder(result.path);
  struct stat info {};
  if (result.fd >= 0 && privateOnly && (fstat(result.fd, &info) != 0 || !IsPrivateToUs(info))) {
    close(result.fd);
    result.fd = -1;
  }
  return result;
}

int OpenLogFileAt(int folderFd, const std::string& name, int mode) {
  // O_NONBLOCK: a FIFO at the name must not hang the opening.
  const int fd = openat(folderFd, name.c_str(),
                        O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode);
  if (fd < 0) return -1;
  struct stat info {};
  const bool root = geteuid() == 0;
  int flags = -1;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      (root && (info.st_uid != 0 || info.st_nlink != 1)) || (flags = fcntl(fd, F_GETFL)) < 0 ||
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}
