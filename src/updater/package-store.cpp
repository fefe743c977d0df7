/*
 * Keeps copies of package files in a private folder below the local data folder. Each operation
 * first calls Folder, which creates and checks the folder and gives an empty string on failure,
 * and the operation then gives up. Keep copies into a temporary file and renames it, so that a
 * package's name appears only on a complete copy. Holds judges a path by its text alone, and
 * RemoveAllBut deletes the other files. Nothing is remembered between calls.
 */
#include "updater/package-store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/foundation/folders.h"
#include "common/foundation/log-message.h"
#include "common/foundation/string-utils.h"
#include "common/foundation/unique-fd.h"

namespace {

constexpr const char* kProductFolder = "Velnor";
constexpr const char* kPackagesFolder = "Packages";

bool WriteAll(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    ssize_t written = write(fd, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

bool CopyContents(int from, int to) {
  std::vector<char> buffer(1 << 16);
  while (true) {
    ssize_t got = read(from, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    if (!WriteAll(to, buffer.data(), static_cast<std::size_t>(got))) return false;
  }
}

std::string BaseName(const std::string& path) {
  // The path /tmp/a.bin gives a.bin, and /tmp/ gives an empty name, which Keep refuses.
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string PackageStore::Folder() const {
  std::string product;
  if (!GetFolderFilePath(kFolderLocalData, kProductFolder, "", product)) {
    VLOG(kLogError) << "PackageStore: the local data folder cannot be resolved";
    return {};
  }
  // The product folder may be shared with other files; only the packages folder must be ours.
  if (mkdir(product.c_str(), 0755) != 0 && errno != EEXIST) {
    VLOG(kLogError) << "PackageStore: cannot create " << product << ": " << std::strerror(errno);
    return {};
  }
  const std::string folder = product + kPackagesFolder;
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    VLOG(kLogError) << "PackageStore: cannot create " << folder << ": " << std::strerror(errno);
    return {};
  }
  struct stat st {};
  // EEXIST above does not say what exists. lstat does not follow a symbolic link, so a link in the
  // folder's place is refused even when it points to a directory.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    VLOG(kLogError) << "PackageStore: " << folder << " refused: not a folder of ours";
    return {};
  }
  // Any group or other bit counts: 0755 & 077 is 055, so the mode is set to 0700, while 0700
  // itself gives 0 and is left alone.
  if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) {
    VLOG(kLogError) << "PackageStore: cannot make " << folder << " private";
    return {};
  }
  return folder + "/";
}

bool PackageStore::Keep(const std::string& source, std::string* copy) const {
  const std::string folder = Folder();
  if (folder.empty()) return false;
  const std::string name = BaseName(source);
  if (name.empty() || name == "." || name == "..") {
    VLOG(kLogError) << "PackageStore: no file name in " << source;
    return false;
  }

  // Non-blocking, so that a FIFO cannot hold the updater; refused below anyway.
  UniqueFd in(open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat st {};
  // Checks the open descriptor, not the path, so the file judged is the one that gets copied.
  if (in.Get() < 0 || fstat(in.Get(), &st) != 0) {
    VLOG(kLogError) << "PackageStore: cannot open " << source << ": " << std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    VLOG(kLogError) << "PackageStore: " << source << " refused: not a regular file";
    return false;
  }
  const int flags = fcntl(in.Get(), F_GETFL);
  if (flags >= 0) fcntl(in.Get(), F_SETFL, flags & ~O_NONBLOCK);

  // Made in the target's own folder, so that rename stays within one file system and replaces an
  // older copy in one step. mkostemp writes the name it chose into this string.
  std::string incoming = folder + ".incoming-XXXXXX";
  UniqueFd out(mkostemp(incoming.data(), O_CLOEXEC));
  if (out.Get() < 0) {
    VLOG(kLogError) << "PackageStore: cannot create a file in " << folder << ": "
                    << std::strerror(errno);
    return false;
  }
  // Contents and mode are complete and flushed before rename gives the file its final name.
  const bool written =
      CopyContents(in.Get(), out.Get()) && fchmod(out.Get(), 0700) == 0 && fsync(out.Get()) == 0;
  const std::string target = folder + name;
  if (!written || rename(incoming.c_str(), target.c_str()) != 0) {
    VLOG(kLogError) << "PackageStore: cannot copy " << source << " to " << target << ": "
                    << std::strerror(errno);
    unlink(incoming.c_str());
    return false;
  }
  *copy = target;
  return true;
}

bool PackageStore::Holds(const std::string& path) const {
  const std::string folder = Folder();
  // With the folder /d/Packages/, the path /d/Packages/a passes this test and the folder itself
  // does not. Whether the file exists is not looked at.
  if (folder.empty() || path.size() <= folder.size() ||
      path.compare(0, folder.size(), folder) != 0) {
    return false;
  }
  const std::string name = path.substr(folder.size());
  return name.find('/') == std::string::npos && name != "." && name != "..";
}

// The path to keep must equal folder plus name, as Keep returns it; an empty one keeps nothing.
void PackageStore::RemoveAllBut(const std::string& keep) const {
  const std::string folder = Folder();
  if (folder.empty()) return;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  // Names are gathered first, so that the folder does not change while readdir walks it. Leftover
  // .incoming- files are among them; a subfolder stays, as unlink refuses directories.
  std::vector<std::string> doomed;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || folder + name == keep) continue;
    doomed.push_back(folder + name);
  }
  closedir(dir);
  for (const std::string& path : doomed) {
    if (unlink(path.c_str()) != 0) {
      VLOG(kLogWarning) << "PackageStore: cannot delete " << path << ": " << std::strerror(errno);
    }
  }
}

// Brings the spellings of a digest to one form, so " AB12\n" becomes "ab12". Length and characters
// are not checked.
std::string NormalizeDigest(const std::string& digest) {
  std::string text = Trim(digest, " \t\r\n");
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}
